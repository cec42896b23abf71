// Result parsers of the engines' HTML pages and the decoders of their
// redirect links. A page that does not parse gives no results.
#include <array>
#include <map>

#include "base/strings.h"
#include "html/selector.h"
#include "insearch/insearch.h"
#include "urls/url.h"

namespace insearch {

namespace {

constexpr std::string_view kDuckDuckGoDomain = "duckduckgo.com";
constexpr std::string_view kBingDomain = "bing.com";
constexpr std::string_view kGoogleDomain = "google.com";
constexpr std::string_view kGoogleRedirectPrefix = "https://www.google.com/url?";

// Selectors are compiled once per thread (all of them are constants).
const html::Selector& sel(std::string_view text) {
  // Being per thread, the cache needs no lock, and map entries do not move, so a returned
  // reference survives later insertions. The text must be a valid selector, because value() is
  // taken without a check, and each distinct text stays cached until the thread ends.
  thread_local std::map<std::string, html::Selector, std::less<>> cache;
  if (auto it = cache.find(text); it != cache.end()) return it->second;
  return cache.emplace(std::string(text), html::Selector::Compile(text).value()).first->second;
}

// Null gives an empty string, so the parsers can pass the result of First straight in.
std::string trimmedText(const html::Node* n) { return n ? std::string(base::TrimSpace(html::Text(n))) : ""; }

// The text of every match inside root, joined without separator, trimmed.
std::string joinedText(const html::Node* root, std::string_view selector) {
  std::string out;
  for (const html::Node* n : sel(selector).All(root)) html::AppendText(n, out);
  return std::string(base::TrimSpace(out));
}

std::string hrefOf(const html::Node* link) { return link ? std::string(link->AttrOr("href")) : ""; }

// Node pointers taken from the document are valid only while it lives; the parsers keep it in a
// local and return copied strings.
std::optional<html::Document> parsePage(std::string_view page) {
  auto doc = html::Parse(page);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// Trims any of the runes in cutset from both ends.
std::string_view trimRunes(std::string_view s, const std::array<std::string_view, 3>& cutset) {
  // Passes repeat until one strips nothing, since removing one rune can expose another that was
  // already tried. With the cutset of bingCiteURL, "|›x" loses "|" in the first pass and "›" in
  // the second. Whole UTF-8 sequences are compared, so no rune is cut in half.
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    for (auto c : cutset) {
      if (base::HasPrefix(s, c)) s.remove_prefix(c.size()), changed = true;
      if (base::HasSuffix(s, c)) s.remove_suffix(c.size()), changed = true;
    }
  }
  return s;
}

// RFC 4648 section 5, "=" padding required to a multiple of 4.
std::optional<std::string> base64URLDecode(std::string_view in) {
  // Empty input passes this test and decodes to an empty string, which is not a failure.
  if (in.size() % 4 != 0) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      if (c == '=') {
        // Padding only at the very end, and at most two.
        if (i + 4 != in.size() || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
        continue;
      }
      // Once a "=" was seen, the rest of the group must be "=" too: "ab=c" is refused.
      if (pad) return std::nullopt;
      v[k] = val(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values form 24 bits, written as three bytes: "aHR0" has the values 26, 7, 17, 52
    // and gives "htt". Each "=" drops one byte from the end, so "aA==" gives just "h".
    uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out.push_back(char(n >> 16));
    if (pad < 2) out.push_back(char((n >> 8) & 0xff));
    if (pad < 1) out.push_back(char(n & 0xff));
  }
  return out;
}

}  // namespace

// ---- DuckDuckGo ---------------------------------------------------------------

std::string resolveDuckDuckGoRedirectURL(std::string_view link, const std::string* base) {
  // An empty return means that the link is no decodable redirect; parseDuckDuckGoHTMLResults then
  // keeps the href as it stands.
  if (link.empty() || !base) return "";
  auto b = urls::Parse(*base);
  if (!b) return "";
  auto resolved = b->Parse(link);
  if (!resolved) return "";
  if (!base::HasPrefix(resolved->Path, "/l")) return "";
  std::string target = resolved->Query().Get("uddg");
  if (target.empty()) return "";
  // The parameter may be escaped twice: "%253A" is "%3A" after the query is read and ":" after
  // this step. If the second decoding fails, the once-decoded target is returned.
  auto twice = urls::QueryUnescape(target);
  return twice ? *twice : target;
}

std::vector<WebResult> parseDuckDuckGoHTMLResults(std::string_view page, std::string_view pageAddress) {
  std::vector<WebResult> out;
  auto doc = parsePage(page);
  if (!doc) return out;
  std::optional<std::string> base;
  // With an unparsable page address base stays unset, so no redirect is decoded and each result
  // keeps its raw href.
  if (urls::Parse(pageAddress)) base = std::string(pageAddress);
  const std::string redirectMark = std::string(kDuckDuckGoDomain) + "/l/";
  for (const html::Node* block : sel("#links .result, div.result, div.web-result").All(doc->root())) {
    const html::Node* link = sel(".result__a").First(block);
    // Without the usual title class, the first anchor whose href looks like a redirect stands in.
    if (!link) {
      for (const html::Node* a : sel("a").All(block)) {
        std::string_view href = a->AttrOr("href");
        if (base::Contains(href, redirectMark) || base::Contains(href, "/l/?")) {
          link = a;
          break;
        }
      }
    }
    std::string title = trimmedText(link);
    std::string href = hrefOf(link);
    // A block is dropped only when both are empty, so a result with a title may still carry an
    // empty URL.
    if (title.empty() && href.empty()) continue;
    WebResult r;
    r.Title = std::move(title);
    r.DisplayURL = trimmedText(sel(".result__url").First(block));
    r.Snippet = trimmedText(sel(".result__snippet").First(block));
    r.URL = resolveDuckDuckGoRedirectURL(href, base ? &*base : nullptr);
    if (r.URL.empty()) r.URL = href;
    out.push_back(std::move(r));
  }
  return out;
}

// ---- Bing ------------------------------------------------------------------------

std::string httpURLOrEmpty(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  // The lower-case copy serves the scheme test alone; the returned address keeps its letter case.
  std::string lower = base::AsciiLower(t);
  if (!base::HasPrefix(lower, "http://") && !base::HasPrefix(lower, "https://")) return "";
  auto u = urls::Parse(t);
  if (!u || u->Host.empty()) return "";
  return std::string(t);
}

// Brings the text into the form base64URLDecode demands: old padding off, "+" and "/" mapped to
// "-" and "_", new padding on. Six characters get two "=", seven get one; five would need three,
// which the decoder refuses. Decoded text that is not an http(s) address also gives "".
std::string decodeBingBase64URL(std::string_view text) {
  std::string s(text);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (s.size() % 4 != 0) s.push_back('=');
  auto decoded = base64URLDecode(s);
  if (!decoded) return "";
  return httpURLOrEmpty(*decoded);
}

std::string decodeBingUParam(std::string_view value) {
  std::string cur(base::TrimSpace(value));
  if (cur.empty()) return "";
  if (auto dec = urls::QueryUnescape(cur); dec && *dec != cur) {
    if (auto u = httpURLOrEmpty(*dec); !u.empty()) return u;
    cur = std::move(*dec);
  }
  if (auto u = httpURLOrEmpty(cur); !u.empty()) return u;
  if (base::HasPrefix(cur, "a1") && cur.size() > 2) cur.erase(0, 2);
  return decodeBingBase64URL(cur);
}

std::string resolveBingResultURL(std::string_view link) {
  std::string_view t = base::TrimSpace(link);
  if (t.empty()) return "";
  auto u = urls::Parse(t);
  if (!u) return "";
  std::string host = base::AsciiLower(u->Hostname());
  // The dot in the suffix keeps a host such as "notbing.com" from counting as Bing.
  bool bingHost = host == kBingDomain || base::HasSuffix(host, "." + std::string(kBingDomain));
  std::string path = base::AsciiLower(u->Path);
  if (bingHost && (base::Contains(path, "/ck/") || base::Contains(path, "/aclick")))
    return decodeBingUParam(u->Query().Get("u"));
  // Links that are not click wrappers pass through unchanged, while relative ones give "" and let
  // the caller fall back to the cite text.
  if ((u->Scheme == "http" || u->Scheme == "https") && !u->Host.empty()) return std::string(t);
  return "";
}

std::string bingCiteURL(const html::Node* block) {
  std::string text = trimmedText(sel("cite").First(block));
  if (text.empty()) return "";
  auto words = base::Fields(text);
  if (words.empty()) return "";
  std::string word(trimRunes(words[0], {"\u203A", "\u00B7", "|"}));
  std::string lower = base::AsciiLower(word);
  if (!base::HasPrefix(lower, "http://") && !base::HasPrefix(lower, "https://")) {
    if (base::HasPrefix(word, "//")) word.erase(0, 2);
    word = "https://" + word;
  }
  auto u = urls::Parse(word);
  if (!u || (u->Scheme != "http" && u->Scheme != "https") || u->Host.empty()) return "";
  return u->String();
}

std::vector<WebResult> parseBingHTMLResults(std::string_view page) {
  std::vector<WebResult> out;
  auto doc = parsePage(page);
  if (!doc) return out;
  for (const html::Node* block : sel("li.b_algo").All(doc->root())) {
    const html::Node* h2 = sel("h2").First(block);
    // Anchors outside the first h2 are not considered. Without a link, title and href are empty
    // and the address can still come from the cite text.
    const html::Node* link = h2 ? sel("a").First(h2) : nullptr;
    WebResult r;
    r.Title = trimmedText(link);
    r.URL = resolveBingResultURL(hrefOf(link));
    if (r.URL.empty()) r.URL = bingCiteURL(block);
    // The address is required here, the title is not.
    if (r.URL.empty()) continue;
    r.Snippet = trimmedText(sel(".b_caption p").First(block));
    out.push_back(std::move(r));
  }
  return out;
}

// ---- Google --------------------------------------------------------------------------

std::vector<WebResult> parseGoogleHTMLResults(std::string_view page) {
  std::vector<WebResult> out;
  auto doc = parsePage(page);
  if (!doc) return out;
  const std::string intoGoogle = std::string(kGoogleDomain) + "/";
  const std::string googleRedirect = std::string(kGoogleDomain) + "/url?";
  for (const html::Node* block : sel("div.g").All(doc->root())) {
    // Any div.g ancestor makes the block nested. The outer block already searches its whole
    // subtree for a link, so handling the inner one as well could list the same link twice.
    bool nested = false;
    for (const html::Node* p = block->parent(); p && !nested; p = p->parent())
      nested = p->IsElement() && sel("div.g").Matches(p);
    if (nested) continue;
    const html::Node* link = sel("a[href^='http']").First(block);
    if (!link) continue;
    std::string href = hrefOf(link);
    if (href.empty()) continue;
    // The test covers the whole string, so subdomains such as "maps.google.com/" are dropped too;
    // redirects are spared because they carry the real target.
    if (base::Contains(href, intoGoogle) && !base::Contains(href, googleRedirect)) continue;
    if (base::HasPrefix(href, kGoogleRedirectPrefix)) {
      if (auto u = urls::Parse(href); u) {
        // An empty q leaves the redirect address itself as the result.
        if (std::string q = u->Query().Get("q"); !q.empty()) href = std::move(q);
      }
    }
    // Checked again because href may now be the q value, which the selector's "http" test never
    // saw.
    if (!base::HasPrefix(base::AsciiLower(href), "http")) continue;
    WebResult r;
    r.Title = trimmedText(sel("h3").First(link));
    // The link's full text replaces a missing or blank h3.
    if (r.Title.empty()) r.Title = trimmedText(link);
    r.URL = std::move(href);
    r.Snippet = trimmedText(sel("div[data-sncf], .VwiC3b, span[data-sncf]").First(block));
    out.push_back(std::move(r));
  }
  return out;
}

// ---- SearXNG, Brave, Mojeek -------------------------------------------------------

std::vector<WebResult> parseSearxngHTMLResults(std::string_view page) {
  std::vector<WebResult> out;
  auto doc = parsePage(page);
  if (!doc) return out;
  for (const html::Node* block : sel("article.result, div.result").All(doc->root())) {
    const html::Node* link = sel("a.url").First(block);
    // The fallback takes whichever of the two kinds comes first in document order; an "h4 a" has
    // no precedence.
    if (!link) link = sel("h4 a, a[href^='http']").First(block);
    std::string href = hrefOf(link);
    // A missing link ends here as well, since hrefOf turns null into "".
    if (href.empty() || !base::HasPrefix(base::AsciiLower(href), "http")) continue;
    out.push_back({.Title = trimmedText(link),
                   .URL = std::move(href),
                   .Snippet = trimmedText(sel("p.content").First(block))});
  }
  return out;
}

std::vector<WebResult> parseBraveHTMLResults(std::string_view page) {
  std::vector<WebResult> out;
  auto doc = parsePage(page);
  if (!doc) return out;
  for (const html::Node* block : sel(".snippet").All(doc->root())) {
    const html::Node* link = sel("a.result-header").First(block);
    if (!link) link = sel("a").First(block);
    // The text is trimmed, so the last double space searched for below is followed by text and the
    // cut cannot leave an empty title: "Site  Blog  My page" becomes "My page".
    std::string title = joinedText(block, ".snippet-title");
    if (title.empty()) title = trimmedText(link);
    // "Site name  Page title": the page title is what the result is called.
    if (auto pos = title.rfind("  "); pos != std::string::npos)
      title = std::string(base::TrimSpace(std::string_view(title).substr(pos)));
    std::string href = hrefOf(link);
    // An href starting with "/" points back into the engine's own site and is no result.
    if (title.empty() || href.empty() || base::HasPrefix(href, "/")) continue;
    out.push_back({.Title = std::move(title), .URL = std::move(href), .Snippet = joinedText(block, ".snippet-description")});
  }
  return out;
}

std::vector<WebResult> parseMojeekHTMLResults(std::string_view page) {
  std::vector<WebResult> out;
  auto doc = parsePage(page);
  if (!doc) return out;
  // The child combinator limits results to direct items of the list, so an li nested deeper in an
  // item is not taken for a result.
  for (const html::Node* block : sel("ul.results-standard > li").All(doc->root())) {
    // There is no fallback link: without an "a.ob" both title and href are empty and the item is
    // skipped.
    const html::Node* link = sel("a.ob").First(block);
    std::string title = trimmedText(link);
    std::string href = hrefOf(link);
    if (title.empty() || href.empty() || base::HasPrefix(href, "/")) continue;
    out.push_back({.Title = std::move(title), .URL = std::move(href), .Snippet = joinedText(block, "p.s")});
  }
  return out;
}

}  // namespace insearch
