/*
 * Picks the pages fit for a sitemap and packs them into a zip archive held in memory. Candidates
 * pass one by one through IndexableFilter, which drops unfit pages and duplicates and then hands
 * over the rest sorted by address. BuildSitemapArchive slices such a list into documents of at
 * most kMaxURLs entries, adds an index that names them, and returns the archive's bytes. The
 * archive borrows the documents' text instead of copying it, so they have to stay in place until
 * it is closed.
 */
#include "sitemap/sitemap.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/strings.h"
#include "urls/href.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace sitemap {

bool hasNoindex(std::string_view xRobotsTag) {
  std::string v(xRobotsTag);
  for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
  // A substring match over the whole header, so "googlebot: noindex" counts too, though it
  // addresses one crawler. "none" is the shorthand for noindex plus nofollow.
  return v.find("noindex") != std::string::npos || v.find("none") != std::string::npos;
}

namespace {

// An absolute http(s) address that resolves to itself and writes back as
// it reads: lower-case scheme and host (letters, digits, dots, hyphens), a
// path of unreserved bytes and slashes with no empty, "." or ".." segment,
// no port, user, query or fragment.
bool plainAbsolute(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) rest = url.substr(8);
  else if (url.starts_with("http://")) rest = url.substr(7);
  else return false;
  size_t slash = rest.find('/');
  // Without a slash the host is all of rest and the path is empty, which skips both path loops.
  std::string_view host = rest.substr(0, slash), path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (host.empty()) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  for (char c : path)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '~' || c == '.' || c == '/'))
      return false;
  // Every segment after a "/": none empty but the last, none "." or "..".
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at + 1);
    std::string_view seg = path.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    if (seg == "." || seg == "..") return false;
    if (seg.empty() && end != std::string_view::npos) return false;
    if (end == std::string_view::npos) break;
    at = end;
  }
  return true;
}

// A plain address without the one trailing "/" its stored form drops.
std::string_view withoutTrailingSlash(std::string_view plain) {
  if (plain.ends_with('/')) plain.remove_suffix(1);
  return plain;
}

}  // namespace

bool isSelfCanonical(std::string_view pageURL, std::string_view canonical) {
  // Most pages name themselves or another page by a plain address: such a
  // canonical resolves to itself, and two plain addresses have the same
  // stored form exactly when they agree but for one trailing "/" (a plain
  // path has no other empty segment), so neither needs parsing to tell.
  std::string_view canon = base::TrimSpace(canonical);
  if (canon.empty()) return true;
  // Both sides must be plain for the text comparison to hold; otherwise the slower parsing
  // decides. The scheme is part of the text, so an http page with an https canonical is not its
  // own.
  if (plainAbsolute(pageURL) && plainAbsolute(canon))
    return withoutTrailingSlash(canon) == withoutTrailingSlash(pageURL);
  return isSelfCanonicalByParsing(pageURL, canonical);
}

bool isSelfCanonicalByParsing(std::string_view pageURL, std::string_view canonical) {
  std::string canon(base::TrimSpace(canonical));
  if (canon.empty()) return true;
  auto page = urls::Parse(pageURL);
  // With no base to resolve against, the canonical is compared as it stands.
  if (!page) return urls::Equal(pageURL, canon);
  auto ref = urls::Parse(urls::BrowserHref(canon, page->Scheme));
  if (!ref) return false;
  return urls::Equal(pageURL, page->ResolveReference(*ref).String());
}

void IndexableFilter::Offer(const Candidate& c) {
  if (c.StatusCode != 200 || c.RedirectCount > 0 || hasNoindex(c.XRobotsTag)) return;
  std::string_view loc = base::TrimSpace(c.URL);
  if (loc.empty() || !isSelfCanonical(loc, c.CanonicalURL)) return;
  std::string key = urls::MergeKey(loc);
  // The key is claimed only after the other tests pass, so a redirected or noindex candidate
  // cannot block a later good one with the same key. Among good ones the first offered wins.
  if (key.empty() || !seen_.tryEmplace(key).second) return;
  ++count_;
  // Without keepEntries_ the filter only counts, and Take() returns an empty list.
  if (keepEntries_) kept_.push_back({std::string(loc), c.UpdatedAt});
}

std::vector<Entry> IndexableFilter::Take() {
  // Resets the filter for another round. The table is built on the arena keys_, so the two are
  // replaced together. count_ goes back to zero, so read the count before calling this.
  keys_ = base::TextArena();
  seen_ = base::TextTable<char>(0, &keys_);
  count_ = 0;
  std::vector<Entry> out = std::exchange(kept_, {});
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.Loc < b.Loc; });
  return out;
}

std::vector<Entry> FilterIndexable(const std::vector<Candidate>& candidates) {
  IndexableFilter filter;
  for (const auto& c : candidates) filter.Offer(c);
  return filter.Take();
}

std::string escapeXML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    char32_t cp = base::DecodeRune(text, i, &n);
    std::string_view raw = text.substr(i, n);
    // i moves on before the switch, because the cases leave through continue.
    i += n;
    switch (cp) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&#34;"; continue;
      case '\'': out += "&#39;"; continue;
      case '\t': out += "&#x9;"; continue;
      case '\n': out += "&#xA;"; continue;
      // A parser turns a raw carriage return into a line feed; the character reference keeps it.
      case '\r': out += "&#xD;"; continue;
      default: break;
    }
    // Characters XML cannot hold at all, and broken UTF-8, become U+FFFD.
    bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                   (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    // U+FFFD decoded from any bytes but its own encoding marks broken input. A control byte such
    // as 0x01 fails the allowed test and is replaced as well.
    if (!allowed || (cp == 0xFFFD && raw != "\xEF\xBF\xBD"))
      out += "\xEF\xBF\xBD";
    else
      out.append(raw);
  }
  return out;
}

namespace {

constexpr std::string_view kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// An unset time gives an empty string, which makes marshalXML leave out lastmod.
std::string utcDate(base::SysTime t) { return t == base::SysTime{} ? std::string() : base::FormatDate(t); }

// root with one child element per item, each holding loc and, when not
// empty, lastmod; two spaces per level.
std::string marshalXML(std::string_view root, std::string_view item,
                       const std::vector<std::pair<std::string_view, std::string>>& items) {
  // Only loc is escaped below; root, item and lastmod are written as they are, so they must need
  // no escaping.
  std::string out(kHeader);
  out += "<";
  out += root;
  out += " xmlns=\"";
  out += kNamespace;
  out += "\">\n";
  for (const auto& [loc, lastmod] : items) {
    out += "  <";
    out += item;
    out += ">\n    <loc>";
    out += escapeXML(loc);
    out += "</loc>\n";
    if (!lastmod.empty()) {
      out += "    <lastmod>";
      out += lastmod;
      out += "</lastmod>\n";
    }
    out += "  </";
    out += item;
    out += ">\n";
  }
  out += "</";
  out += root;
  out += ">\n";
  return out;
}

}  // namespace

base::Result<std::string> BuildURLSetXML(std::span<const Entry> entries) {
  if (entries.size() > kMaxURLs) return base::Fail("urlset exceeds " + std::to_string(kMaxURLs) + " URLs");
  std::vector<std::pair<std::string_view, std::string>> items;
  items.reserve(entries.size());
  // The items hold views into the entries' Loc strings, which must outlive the marshalXML call.
  for (const auto& e : entries) items.emplace_back(e.Loc, utcDate(e.LastMod));
  return marshalXML("urlset", "url", items);
}

base::Result<std::string> BuildSitemapIndexXML(const std::vector<std::string>& locations, base::SysTime at) {
  std::vector<std::pair<std::string_view, std::string>> items;
  std::string date = utcDate(at);
  for (const auto& l : locations) items.emplace_back(l, date);
  return marshalXML("sitemapindex", "sitemap", items);
}

namespace {

base::Error zipError(std::string_view what, zip_error_t* err) {
  return base::Error(std::string(what) + ": " + zip_error_strerror(err));
}

// An archive written into memory.
class MemoryZip {
 public:
  base::Status open() {
    zip_error_init(&err_);
    src_ = zip_source_buffer_create(nullptr, 0, 0, &err_);
    if (!src_) return std::unexpected(zipError("create zip buffer", &err_));
    // The archive takes over one reference to the source when it opens and drops it on closing.
    // This extra one keeps src_ alive so that close() can read the finished bytes back.
    zip_source_keep(src_);
    za_ = zip_open_from_source(src_, ZIP_TRUNCATE, &err_);
    if (!za_) return std::unexpected(zipError("open zip", &err_));
    return base::Ok();
  }
  // data must stay alive until close().
  base::Status add(const std::string& name, const std::string& data) {
    zip_source_t* s = zip_source_buffer(za_, data.data(), data.size(), 0);
    if (!s) return std::unexpected(zipError("zip entry " + name, zip_get_error(za_)));
    // On success the archive owns s; on failure it is still ours and is freed below. An entry with
    // the same name is replaced.
    zip_int64_t idx = zip_file_add(za_, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(s);
      return std::unexpected(zipError("zip entry " + name, zip_get_error(za_)));
    }
    if (zip_set_file_compression(za_, zip_uint64_t(idx), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(za_, zip_uint64_t(idx), 0, 0, 0) != 0)
      return std::unexpected(zipError("zip entry " + name, zip_get_error(za_)));
    return base::Ok();
  }
  base::Result<std::string> close() {
    // za_ is cleared first so that the destructor does not discard an archive already closed. No
    // add() or second close() may follow.
    zip_t* za = std::exchange(za_, nullptr);
    if (zip_close(za) != 0) {
      // A failed zip_close leaves the archive open, so it still has to be discarded, and the error
      // text is copied before that frees it.
      auto e = zipError("close zip", zip_get_error(za));
      zip_discard(za);
      return std::unexpected(e);
    }
    std::string out;
    if (zip_source_open(src_) != 0) return std::unexpected(zipError("read zip", zip_source_error(src_)));
    char buf[1 << 16];
    for (;;) {
      zip_int64_t n = zip_source_read(src_, buf, sizeof buf);
      if (n < 0) {
        zip_source_close(src_);
        return std::unexpected(zipError("read zip", zip_source_error(src_)));
      }
      if (n == 0) break;
      out.append(buf, size_t(n));
    }
    zip_source_close(src_);
    return out;
  }
  ~MemoryZip() {
    // Reached with za_ set when an earlier step returned early; the pending entries are dropped
    // unwritten.
    if (za_) zip_discard(za_);
    if (src_) zip_source_free(src_);
    zip_error_fini(&err_);
  }

 private:
  zip_error_t err_{};
  zip_source_t* src_ = nullptr;
  zip_t* za_ = nullptr;
};

}  // namespace

base::Result<std::string> BuildSitemapArchive(const std::vector<Entry>& entries, std::string_view indexBase,
                                              base::SysTime now) {
  MemoryZip zip;
  TRY(zip.open());
  std::vector<std::string> docs;  // alive until the archive is closed
  std::vector<std::string> locations;
  // Reserved for all the parts and the index, because a reallocation could move short strings and
  // leave the archive with stale pointers. For kMaxURLs + 1 entries this gives 1 + 2 = 3 slots:
  // two parts and the index.
  docs.reserve(entries.size() / kMaxURLs + 2);
  for (size_t at = 0, part = 1; at < entries.size(); at += kMaxURLs, ++part) {
    docs.push_back(TRY(BuildURLSetXML(std::span(entries).subspan(at, std::min(kMaxURLs, entries.size() - at)))));
    std::string name = "sitemap-" + std::to_string(part) + ".xml";
    TRY(zip.add(name, docs.back()));
    // indexBase is joined without a separator, so it must bring its own trailing "/".
    locations.push_back(std::string(indexBase) + name);
  }
  // Built last, once the part names are known. With no entries the archive holds just an index
  // without children.
  docs.push_back(TRY(BuildSitemapIndexXML(locations, now)));
  TRY(zip.add("sitemap-index.xml", docs.back()));
  return zip.close();
}

}  // namespace sitemap
