/*
 * Supplies the Help menu's link table, normalises addresses for the system browser, and adds the
 * application's own entries to the standard desktop menu. setupMenu takes that menu, rewrites its
 * File and Help submenus in place and installs the result. A File entry emits a navigation event
 * carrying a route, while a Help entry calls openExternalURL with an address built by HelpURL.
 * openExternalURL passes what it gets through toShellSafeHTTPURL, and an empty answer there means
 * nothing is opened. Both service methods need app_ to be set and otherwise return without effect.
 */
#include "app/menu.h"

#include <re2/re2.h>

#include "app/service.h"
#include "base/strings.h"
#include "urls/url.h"

namespace app {

// Built once, on the first call, and kept for the life of the program, so callers may hold the
// reference. The entries are string views: text added here must be a literal or live as long.
const std::vector<HelpSection>& HelpSections() {
  static const std::vector<HelpSection> sections = {
      {"Page Guides",
       {{"Action Plan", "/blog/action-plan-page-guide"},
        {"Analytics", "/blog/analytics-page-guide"},
        {"Chat", "/blog/chat-page-guide"},
        {"Compare Crawls", "/blog/compare-crawls-page-guide"},
        {"Dashboard", "/blog/dashboard-page-guide"},
        {"Entities", "/blog/entities-page-guide"},
        {"In Search", "/blog/in-search-page-guide"},
        {"LLMs.txt", "/blog/llm-txt-page-guide"},
        {"Page Viewer", "/blog/page-viewer-guide"},
        {"Property Settings", "/blog/property-settings-guide"},
        {"Reports", "/blog/reports-page-complete-guide"},
        {"Robots.txt", "/blog/robots-txt-page-guide"},
        {"Search Console", "/blog/search-console-page-guide"},
        {"Site Graph", "/blog/site-graph-page-guide"},
        {"Sitemaps", "/blog/sitemaps-page-guide"},
        {"Verifications", "/blog/verifications-page-guide"},
        {"Webpages", "/blog/webpages-page-guide"}}},
      {"Features & Configuration",
       {{"Entity Extraction with Gemini", "/blog/entity-extraction-with-gemini"},
        {"Exporting Audit Data", "/blog/exporting-your-audit-data"},
        {"Managing Multiple Properties", "/blog/managing-multiple-properties"},
        {"Using a Proxy", "/blog/when-to-use-a-proxy-for-crawling"},
        {"Searching Crawled Pages", "/blog/searching-your-crawled-pages"}}},
      {"Glossary",
       {{"Canonical URL", "/glossary/canonical-url"},
        {"Compression (Gzip & Brotli)", "/glossary/compression-gzip-brotli"},
        {"Core Web Vitals", "/glossary/core-web-vitals"},
        {"CSS Selectors", "/glossary/css-selectors"},
        {"Duplicate Content", "/glossary/duplicate-content"},
        {"Google Search Console", "/glossary/google-search-console"},
        {"Hreflang", "/glossary/hreflang"},
        {"HTTP Status Codes", "/glossary/http-status-codes"},
        {"Image Alt Text", "/glossary/image-alt-text"},
        {"Internal Links", "/glossary/internal-links"},
        {"JSON-LD & Structured Data", "/glossary/json-ld-structured-data"},
        {"Keyword Cannibalization", "/glossary/keyword-cannibalization"},
        {"Meta Title & Description", "/glossary/meta-title-and-description"},
        {"Open Graph & Twitter Cards", "/glossary/open-graph-twitter-cards"},
        {"Redirect Chains", "/glossary/redirect-chains"},
        {"Robots.txt", "/glossary/robots-txt"},
        {"Security Headers", "/glossary/security-headers"},
        {"Thin Content", "/glossary/thin-content"},
        {"WebMCP", "/glossary/webmcp"},
        {"X-Robots-Tag", "/glossary/x-robots-tag"},
        {"XML Sitemap", "/glossary/xml-sitemap"}}},
  };
  return sections;
}

// Joins the three parts as they are, so a path must be empty or begin with "/", and must bring no
// query of its own because the suffix starts with "?". An empty path gives the site's front page.
std::string HelpURL(std::string_view path) {
  std::string u(kVendorSiteURL);
  u += path;
  u += kHelpLinkQuery;
  return u;
}

// Parses first and escapes the serialised result, not the input, so the scheme test and the output
// concern the same address. "%" is not in the escaped set, which keeps escapes already present
// from being encoded twice.
std::string toShellSafeHTTPURL(std::string_view address) {
  std::string_view trimmed = base::TrimSpace(address);
  if (trimmed.empty() || trimmed == "#") return {};
  auto parsed = urls::Parse(trimmed);
  if (!parsed) return {};
  if (parsed->Scheme != "http" && parsed->Scheme != "https") return {};
  std::string text = parsed->String();
  // Characters a desktop opener or a shell could take as syntax. "$" and "~"
  // are in the set too but stay as they are: a path segment keeps them.
  static const RE2 risky(R"([;|`\\<>*{}\[\]()!$~ \t])");
  std::string out;
  re2::StringPiece in(text);
  re2::StringPiece match;
  size_t pos = 0;
  while (pos < text.size() && risky.Match(in, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    // match points into text's own buffer, since in is a view of it, so the pointer difference is
    // the index of the character. text must therefore stay unchanged during the loop.
    size_t at = match.data() - text.data();
    out.append(text, pos, at - pos);
    char c = text[at];
    if (c == '$' || c == '~') {
      out.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out.push_back('%');
      // High half of the byte, then the low half: ")" is 0x29 and becomes "%29". The cast to
      // unsigned keeps the table index within 0 to 15.
      out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
      out.push_back(kHex[static_cast<unsigned char>(c) & 15]);
    }
    pos = at + 1;
  }
  // Copies what follows the last match, or the whole text when nothing matched and pos is still 0.
  out.append(text, pos, std::string::npos);
  return out;
}

// Hands over the escaped form, not the address as given. A refused address is dropped silently, so
// callers learn nothing of it.
void AppService::openExternalURL(const std::string& address) {
  if (!app_) return;
  std::string safe = toShellSafeHTTPURL(address);
  if (safe.empty()) return;
  app_->OpenInBrowser(safe);
}

// Submenus are found by their exact label, and other top-level items pass through unchanged. The
// property entries are a copy taken now: a property added later shows up only after another call.
void AppService::setupMenu() {
  if (!app_) return;
  Menu menu = app_->StandardMenu();
  if (menu.empty()) return;
  // Makes a click handler that owns its route. emitter_ is tested at the click, so it may be set
  // after the menu is built, but the service must outlive the menu.
  auto navigate = [this](std::string route) {
    return [this, route = std::move(route)] {
      if (emitter_) emitter_->EmitValue(events::kNavigate, route);
    };
  };

  for (auto& top : menu) {
    if (top.kind != MenuItem::Kind::Submenu) continue;
    if (top.label == "File") {
      // The standard File entries are set aside and appended again at the end, which puts the
      // application's entries above them. The clear matters because a moved-from vector has no
      // guaranteed content.
      std::vector<MenuItem> own = std::move(top.children);
      top.children.clear();
      top.children.push_back(MenuItem::Entry("Add new property…", navigate("/add-property")));
      top.children.push_back(MenuItem::Entry("Settings…", navigate("/settings")));
      top.children.push_back(MenuItem::Separator());
      if (auto props = menuProperties()) {
        for (const auto& [id, label] : *props)
          top.children.push_back(MenuItem::Entry(label, navigate("/property/" + std::to_string(id))));
      }
      top.children.push_back(MenuItem::Separator());
      for (auto& m : own) top.children.push_back(std::move(m));
    } else if (top.label == "Help") {
      // Unlike File, the standard Help entries are dropped for good.
      top.children.clear();
      top.children.push_back(MenuItem::Entry("Quorvatel Website", [this] { openExternalURL(HelpURL("")); }));
      top.children.push_back(MenuItem::Separator());
      for (const auto& section : HelpSections()) {
        MenuItem sub = MenuItem::Submenu(std::string(section.title));
        for (const auto& link : section.links) {
          std::string url = HelpURL(link.path);
          sub.children.push_back(MenuItem::Entry(std::string(link.label), [this, url] { openExternalURL(url); }));
        }
        top.children.push_back(std::move(sub));
      }
    }
  }

  // The lambda borrows the local menu by reference, so this call has to wait: returning earlier
  // would leave it with a destroyed object.
  if (menuOnMainThread_) {
    app_->RunOnMainThreadAndWait([this, &menu] { app_->SetApplicationMenu(std::move(menu)); });
  } else {
    app_->SetApplicationMenu(std::move(menu));
  }
}

}  // namespace app
