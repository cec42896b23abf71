#include "scraper/builder.h"

#include <re2/re2.h>

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "base/hash.h"
#include "base/strings.h"
#include "html/content.h"
#include "html/linkscan.h"
#include "html/nesting.h"
#include "html/readability.h"
#include "html/selector.h"
#include "netutil/netutil.h"
#include "schema/validator.h"
#include "security/security.h"
#include "seo/hreflang.h"
#include "seo/links.h"
#include "seo/verify.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace scraper {
namespace {

using base::json::Value;

// The "content" attribute of the first element matching the selector.
std::string firstContent(const html::Node* root, const html::Selector& sel) {
  const html::Node* n = sel.First(root);
  return n ? std::string(n->AttrOr("content")) : std::string();
}

struct Selectors {
  html::Selector description, ogTitle, ogDescription, ogImage;
  html::Selector twCard, twSite, twTitle, twDescription, twImage;
  html::Selector canonical, anchors, webmcp;
};

html::Selector compile(std::string_view text) {
  auto s = html::Selector::Compile(text);
  return std::move(*s);  // the fixed selectors above always compile
}

const Selectors& selectors() {
  static const Selectors s{
      compile("meta[name='description']"),
      compile("meta[property='og:title']"),
      compile("meta[property='og:description']"),
      compile("meta[property='og:image']"),
      compile("meta[name='twitter:card']"),
      compile("meta[name='twitter:site']"),
      compile("meta[name='twitter:title']"),
      compile("meta[name='twitter:description']"),
      compile("meta[name='twitter:image']"),
      compile("link[rel='canonical']"),
      compile("a[href]"),
      compile("form[data-webmcp-tool], form[rel='webmcp-tool']"),
  };
  return s;
}

// The resolved target of one anchor, or nullopt for the links the link walks
// leave out (empty, fragment-only, "javascript:", unresolvable, host-less,
// infrastructure paths).
std::optional<urls::URL> anchorTarget(std::string_view href, const urls::URL& page) {
  if (href.empty() || href.front() == '#' || base::HasPrefix(href, "javascript:")) return std::nullopt;
  auto resolved = urls::ResolveHref(page, href);
  if (!resolved) return std::nullopt;
  urls::URL& target = *resolved;
  if (target.Host.empty() || urls::IsNonContentURL(target)) return std::nullopt;
  return target;
}

// JSON numbers of a decoded block become doubles, so they are written back the
// way a float64 is (1.0 as 1, huge integers rounded).
void numbersToDoubles(Value& root) {
  std::vector<Value*> stack{&root};
  while (!stack.empty()) {
    Value* v = stack.back();
    stack.pop_back();
    switch (v->type()) {
      case Value::Type::Number:
        *v = Value(v->asDouble());
        break;
      case Value::Type::Array:
        for (auto& e : v->array()) stack.push_back(&e);
        break;
      case Value::Type::Object:
        for (auto& m : v->object()) stack.push_back(&m.second);
        break;
      default:
        break;
    }
  }
}

const RE2& jsonldScriptPattern() {
  static const RE2 re(R"re(<script[^>]*type\s*=\s*["']application/ld\+json["'][^>]*>([\s\S]*?)</script>)re");
  return re;
}

// Text of a block after the markers templates and CDATA sections leave around it.
std::string blockText(std::string_view captured) {
  std::string_view t = base::TrimSpace(captured);
  if (t.size() >= 4 && base::HasPrefix(t, "{%") && base::HasSuffix(t, "%}")) t = base::TrimSpace(t.substr(2, t.size() - 4));
  if (base::HasPrefix(t, "<![CDATA[")) t.remove_prefix(9);
  if (base::HasSuffix(t, "]]>")) t.remove_suffix(3);
  std::string s = unescapeHTML(base::TrimSpace(t));
  size_t first = s.find_first_of("{[");
  size_t last = s.find_last_of("}]");
  if (first != std::string::npos && last != std::string::npos && last > first)
    s = std::string(base::TrimSpace(std::string_view(s).substr(first, last - first + 1)));
  return s;
}

std::vector<models::WebMCPTool> declaredTools(const html::Node* root) {
  std::vector<models::WebMCPTool> tools;
  for (const html::Node* f : selectors().webmcp.All(root)) {
    models::WebMCPTool t;
    auto tool = f->Attr("data-webmcp-tool");
    if (tool && !tool->empty())
      t.Name = *tool;
    else if (auto name = f->Attr("name"))
      t.Name = *name;
    else
      t.Name = "unnamed_tool";
    if (auto title = f->Attr("title"))
      t.Description = *title;
    else if (auto label = f->Attr("aria-label"))
      t.Description = *label;
    else
      t.Description = "Declarative WebMCP form tool";
    t.InputSchema = "declarative";
    tools.push_back(std::move(t));
  }
  return tools;
}

int64_t wordCount(std::string_view text) { return static_cast<int64_t>(base::Fields(text).size()); }

}  // namespace

std::string unescapeHTML(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  // The HTML parser decodes references inside a <title> (raw text with
  // references); a "<" could end that element early, so every run between
  // two "<" is decoded on its own ("<" plays no part in a reference).
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t lt = s.find('<', pos);
    std::string_view run = s.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
    if (run.find('&') == std::string_view::npos) {
      out += run;
    } else {
      std::string doc = "<title>";
      doc += run;
      auto parsed = html::Parse(doc);
      const html::Node* title = parsed ? html::QueryFirst(parsed->root(), "title") : nullptr;
      out += title ? html::Text(title) : std::string(run);
    }
    if (lt == std::string_view::npos) break;
    out += '<';
    pos = lt + 1;
  }
  return out;
}

std::string computeContentHash(std::string_view text) {
  std::string words = base::CollapseSpace(text);
  if (words.empty()) return {};
  return base::SHA256Hex(words);
}

namespace {

struct PageLinks {
  std::vector<std::string> sameDomain;
  LinkCounts counts;
};

// What makes two links one in the counts: the target's stored form, or the
// target as written when it has none.
std::string countKey(const std::string& text, const std::string& norm) { return norm.empty() ? text : norm; }

// The page's links read once for both uses: the same-domain links the crawl
// follows, and the counts of distinct internal and external links (each with
// its own notion of "the same link").
PageLinks pageLinks(const html::Document& doc, std::string_view pageURL, std::string_view domain) {
  PageLinks out;
  auto page = urls::ParseLenient(pageURL);
  if (!page) return out;
  std::unordered_set<std::string> followed, counted;
  for (const html::Node* a : selectors().anchors.All(doc.root())) {
    auto target = anchorTarget(a->AttrOr("href"), *page);
    if (!target) continue;
    std::string text = target->String();
    std::string norm = urls::NormalizeURL(text);
    const bool same = netutil::SameRegistrableDomain(target->Hostname(), domain);
    // Counted once per stored form (or as written, when it has none).
    if (counted.insert(countKey(text, norm)).second) {
      if (same)
        ++out.counts.internal;
      else
        ++out.counts.external;
    }
    // One entry per page (by its stored form), in the form the page wrote it
    // minus the fragment, so the crawler requests what the site links to.
    if (!same || norm.empty() || !followed.insert(std::move(norm)).second) continue;
    target->Fragment.clear();
    target->RawFragment.clear();
    out.sameDomain.push_back(target->String());
  }
  return out;
}

// How much of an anchor's markup its text is read from: enough for the
// stored text bound however the text is marked up.
constexpr size_t kAnchorMarkupBytes = 4 * models::kStoredTextBytes;

// An anchor's text as the link store keeps it (its content's text, white
// space collapsed), read from the start of its content, cut to the bound.
std::string anchorText(std::string_view content) {
  content = content.substr(0, kAnchorMarkupBytes);
  std::string text;
  if (content.find_first_of(std::string_view("<&\r\0", 4)) == std::string_view::npos) {
    text = seo::normalizeAnchorText(content);
  } else if (auto doc = html::Parse(content)) {
    text = seo::textContent(doc->root());
  }
  if (text.size() > models::kStoredTextBytes) text = base::CutMarked(text, models::kStoredTextBytes);
  return text;
}

// The rel tokens a list of links marks (ASCII case-insensitive).
void relFlags(std::string_view rel, models::PageExternalLink& l) {
  for (std::string_view token : base::Fields(rel)) {
    if (base::AsciiEqualFold(token, "nofollow")) l.Nofollow = true;
    else if (base::AsciiEqualFold(token, "sponsored")) l.Sponsored = true;
    else if (base::AsciiEqualFold(token, "ugc")) l.UGC = true;
  }
}

}  // namespace

models::PageExternalLinks ExternalLinksOf(std::string_view pageHTML, std::string_view pageURL, std::string_view domain,
                                          int32_t page, int32_t limit) {
  models::PageExternalLinks out{.Page = page, .Limit = limit};
  auto pageAddr = urls::ParseLenient(pageURL);
  if (!pageAddr || base::TrimSpace(pageHTML).empty()) return out;
  html::AnchorScan scan = html::ScanAnchors(pageHTML);
  urls::URL base = *pageAddr;
  if (scan.base)
    if (auto resolved = urls::ResolveHref(*pageAddr, *scan.base)) base = std::move(*resolved);
  const int64_t first = (int64_t(page) - 1) * int64_t(limit), last = first + int64_t(limit);
  // Every distinct target's key, and for those on the page asked for, where
  // its row is (later links to it add to its count); hrefs seen before skip
  // the resolving (menus repeat theirs on every page). kNone: not external.
  constexpr int64_t kOffPage = -1, kNone = -2;
  std::unordered_map<std::string, int64_t> seen;
  std::unordered_map<std::string_view, int64_t> byHref;
  byHref.reserve(scan.anchors.size());
  for (const html::ScannedAnchor& a : scan.anchors) {
    auto [h, newHref] = byHref.try_emplace(a.href, kNone);
    if (!newHref) {
      if (h->second >= 0) ++out.Links[static_cast<size_t>(h->second)].Count;
      continue;
    }
    auto target = anchorTarget(a.href, base);
    if (!target || netutil::SameRegistrableDomain(target->Hostname(), domain)) continue;
    std::string text = target->String();
    std::string norm = urls::NormalizeURL(text);
    auto [it, added] = seen.try_emplace(countKey(text, norm), kOffPage);
    h->second = it->second;
    if (!added) {
      if (it->second >= 0) ++out.Links[static_cast<size_t>(it->second)].Count;
      continue;
    }
    const int64_t at = out.Total++;
    if (at < first || at >= last) continue;
    it->second = h->second = static_cast<int64_t>(out.Links.size());
    target->Fragment.clear();
    target->RawFragment.clear();
    models::PageExternalLink& l = out.Links.emplace_back();
    l.URL = target->String();
    l.Count = 1;
    relFlags(a.rel, l);
    l.AnchorText = anchorText(pageHTML.substr(a.textBegin, a.textEnd - a.textBegin));
  }
  return out;
}

std::vector<std::string> extractSameDomainLinks(const html::Document& doc, std::string_view pageURL,
                                                std::string_view domain) {
  return pageLinks(doc, pageURL, domain).sameDomain;
}

LinkCounts countLinksByDomain(const html::Document& doc, std::string_view pageURL, std::string_view domain) {
  return pageLinks(doc, pageURL, domain).counts;
}

namespace {

// The page address the extractors make links absolute against: the readable
// article needs one, the main content does without.
template <class Page>
base::Result<std::string> readableContent(const Page& page, std::string_view pageURL) {
  auto base = urls::Parse(pageURL);
  if (!base) return base::Fail(base.error());
  auto article = html::ExtractReadable(page, &*base);
  if (!article) return base::Fail(article.error());
  return std::move(article->html);
}

template <class Page>
MainContentFields mainContent(const Page& page, std::string_view pageURL) {
  auto base = urls::Parse(pageURL);
  auto content = html::ExtractMainContent(page, base ? &*base : nullptr);
  if (!content) return {};
  MainContentFields f;
  f.html = std::string(base::TrimSpace(content->html));
  f.author = std::string(base::TrimSpace(content->author));
  f.language = std::string(base::TrimSpace(content->language));
  f.date = content->date;
  f.sitename = std::string(base::TrimSpace(content->sitename));
  f.text = std::string(base::TrimSpace(content->text));
  return f;
}

}  // namespace

base::Result<std::string> extractReadableContent(std::string_view pageHTML, std::string_view pageURL) {
  return readableContent(pageHTML, pageURL);
}

base::Result<std::string> extractReadableContent(const html::Document& doc, std::string_view pageURL) {
  return readableContent(doc, pageURL);
}

MainContentFields extractMainContent(std::string_view pageHTML, std::string_view pageURL) {
  return mainContent(pageHTML, pageURL);
}

MainContentFields extractMainContent(const html::Document& doc, std::string_view pageURL) {
  return mainContent(doc, pageURL);
}

JSONLDBlocks extractJSONLD(std::string_view pageHTML) {
  JSONLDBlocks out;
  re2::StringPiece input(pageHTML.data(), pageHTML.size());
  re2::StringPiece captured;
  int index = 0;
  while (RE2::FindAndConsume(&input, jsonldScriptPattern(), &captured)) {
    ++index;
    std::string text = blockText(std::string_view(captured.data(), captured.size()));
    if (text.empty()) continue;
    auto value = base::json::Parse(text);
    if (!value) {
      out.issues.push_back({"jsonld", "parse",
                            fmt::format("JSON-LD script {} is not valid JSON: {}", index, value.error().message()),
                            models::kSeverityError});
      continue;
    }
    numbersToDoubles(*value);
    out.values.push_back(std::move(*value));
  }
  return out;
}

AccessibilityFindings axeResultToAccessibility(const AxeResult* report) {
  AccessibilityFindings out;
  if (!report || report->Violations.empty()) return out;
  models::AccessibilityResult result;
  result.Passes = static_cast<int64_t>(report->Passes.size());
  for (const auto& v : report->Violations) {
    std::string summary = v.Nodes.empty() ? std::string() : v.Nodes.front().HTML;
    if (summary.size() > 200) summary = summary.substr(0, 200) + "...";
    result.Violations.push_back({v.ID, v.Impact, v.Description, std::move(summary)});
    std::string message = v.ID.empty() ? v.Description : "[" + v.ID + "] " + v.Description;
    const char* severity =
        (v.Impact == "critical" || v.Impact == "serious") ? models::kSeverityError : models::kSeverityWarning;
    out.issues.push_back({"accessibility", v.ID, std::move(message), severity});
  }
  out.result = std::move(result);
  return out;
}

base::Result<BuildOutput> BuildResultFromHTML(std::string_view pageHTML, std::string_view pageURL,
                                              std::string_view domain,
                                              const std::vector<ExtractorConfig>& extractors,
                                              const ResponseFacts& facts) {
  auto parsed = html::Parse(pageHTML);
  if (!parsed) return base::Fail(parsed.error());
  return BuildResultFromHTML(*parsed, pageHTML, pageURL, domain, extractors, facts);
}

BuildOutput BuildResultFromHTML(const html::Document& doc, std::string_view pageHTML, std::string_view pageURL,
                                std::string_view domain, const std::vector<ExtractorConfig>& extractors,
                                const ResponseFacts& facts, const base::Context* ctx) {
  auto stopped = [ctx] { return ctx && ctx->Done(); };
  // The markup checks read nothing from a blank page.
  const html::Document* markup = base::TrimSpace(pageHTML).empty() ? nullptr : &doc;
  const html::Node* root = doc.root();
  const Selectors& sel = selectors();

  models::Result r;
  for (const html::Node* t : html::ElementsByTag(root, "title")) html::AppendText(t, r.Title);
  r.Description = firstContent(root, sel.description);
  r.Text = html::Text(doc.body());

  JSONLDBlocks jsonld = extractJSONLD(pageHTML);

  r.OpenGraph = {firstContent(root, sel.ogTitle), firstContent(root, sel.ogDescription),
                 firstContent(root, sel.ogImage), std::string(pageURL)};
  r.TwitterGraph = {firstContent(root, sel.twCard),        firstContent(root, sel.twSite),
                    firstContent(root, sel.twTitle),       firstContent(root, sel.twDescription),
                    firstContent(root, sel.twImage),       std::string(pageURL)};

  r.ID = base::UUIDv5URL(pageURL);
  r.URL = std::string(pageURL);
  r.HTML = std::string(pageHTML);

  if (stopped()) return {};
  if (auto readable = extractReadableContent(doc, pageURL)) r.ReadableHTML = std::move(*readable);
  if (stopped()) return {};
  MainContentFields main = extractMainContent(doc, pageURL);
  r.ContentHTML = std::move(main.html);
  r.ContentAuthor = std::move(main.author);
  r.ContentLanguage = std::move(main.language);
  r.ContentDate = std::move(main.date);
  r.ContentSitename = std::move(main.sitename);

  r.H1Count = static_cast<int64_t>(html::ElementsByTag(root, "h1").size());
  if (const html::Node* c = sel.canonical.First(root)) r.CanonicalURL = c->AttrOr("href");

  if (!main.text.empty()) {
    r.WordCount = wordCount(main.text);
  } else {
    models::Result textOnly;
    textOnly.ReadableHTML = r.ReadableHTML;
    textOnly.Text = r.Text;
    r.WordCount = wordCount(textOnly.BestExtractedText());
  }

  r.ImageCount = static_cast<int64_t>(html::ElementsByTag(root, "img").size());
  PageLinks links = pageLinks(doc, pageURL, domain);
  r.InternalLinksCount = links.counts.internal;
  r.ExternalLinksCount = links.counts.external;
  r.ContentHash = computeContentHash(r.Text);
  r.WebMCPTools = declaredTools(root);

  if (stopped()) return {};
  std::vector<models::VerificationIssue> jsonldIssues = std::move(jsonld.issues);
  if (!jsonld.values.array().empty()) {
    auto found = schema::ToVerificationIssues(schema::Validate(jsonld.values, {facts.jsonldMode}));
    jsonldIssues.insert(jsonldIssues.end(), found.begin(), found.end());
  }
  r.JSONLD = std::move(jsonld.values);

  std::string scheme = "https";
  if (auto page = urls::Parse(pageURL); page && !page->Scheme.empty()) scheme = page->Scheme;
  r.SecurityVerificationErrors = security::VerifySecurityHeaders(facts.securityHeaders, scheme);
  r.SecurityGrade = security::ComputeSecurityGrade(facts.securityHeaders, scheme, r.SecurityVerificationErrors);
  auto hreflangIssues = seo::VerifyHreflang(markup, pageURL);
  r.HreflangLinks = seo::ExtractHreflang(markup, pageURL);

  r.StatusCode = facts.statusCode;
  r.RedirectCount = facts.redirectCount;
  r.RedirectChain = facts.redirectChain;
  r.ResponseTimeMs = facts.responseTimeMs;
  r.ContentEncoding = facts.contentEncoding;
  r.XRobotsTag = facts.xRobotsTag;
  r.SecurityHeaders = facts.securityHeaders;
  r.RobotsDisallowed = facts.robotsDisallowed;

  if (!extractors.empty()) {
    if (auto values = runCustomExtractors(doc, pageHTML, extractors)) r.CustomExtractions = std::move(*values);
  }

  if (stopped()) return {};
  r.SEOVerificationErrors = seo::Verify(r, markup);
  r.SEOVerificationErrors.insert(r.SEOVerificationErrors.end(), jsonldIssues.begin(), jsonldIssues.end());
  r.SEOVerificationErrors.insert(r.SEOVerificationErrors.end(), hreflangIssues.begin(), hreflangIssues.end());
  if (doc.NestingCapped())
    r.SEOVerificationErrors.push_back(
        {"html", "nesting",
         fmt::format("Markup nests elements more than {} deep; deeper elements were read as part of the element at "
                     "that depth, as browsers do",
                     html::kMaxTreeDepth),
         models::kSeverityWarning});

  BuildOutput out;
  out.links = std::move(links.sameDomain);
  // No browser or server takes an address this long, and fetching and
  // storing pages under such names only fills the store: the links are
  // dropped, and the page says how many it had.
  const size_t tooLong = std::erase_if(out.links, [](const std::string& l) { return l.size() > kMaxURLLength; });
  if (tooLong)
    r.SEOVerificationErrors.push_back({"links", "url_length",
                                       fmt::format("Links to {} address{} longer than {} bytes, not requested",
                                                   tooLong, tooLong == 1 ? "" : "es", kMaxURLLength),
                                       models::kSeverityWarning});
  out.result = std::move(r);
  return out;
}

}  // namespace scraper
