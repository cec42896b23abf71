/*
 * Runs a depth-first crawl from an explicit stack of byte records instead of by recursion. Visit
 * queues an address and, unless a walk is already running, pops records until none are left: a
 * visit record leads to fetch, an element record to its callback, and a page record brings back
 * the addresses of the page beneath. fetch makes the request, turns the body into text, copies the
 * matching elements into records, runs the response callbacks and only then pushes those records.
 * A Visit made inside a callback only adds to asked_, which pushAsked moves to the stack, so the
 * order of pushes decides the order of the crawl.
 */
#include "scraper/collector.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/strings.h"
#include "html/linkscan.h"
#include "html/selector.h"
#include "net/decode.h"
#include "scraper/charset.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace scraper {

struct Collector::HTMLHandler {
  // Empty when the selector did not compile; fetch then skips the handler, which still keeps its
  // index.
  std::optional<html::Selector> selector;
  HTMLCallback cb;
  bool linksOnly = false;  // OnLinks: a[href], the href alone
};

namespace {

// The walk's records: a kind byte, then the fields.
constexpr char kVisitRecord = 'V';    // the address
// The href carries no length, since it runs to the end of the record.
constexpr char kLinkRecord = 'L';     // handler, the href
constexpr char kElementRecord = 'E';  // handler, the attributes
constexpr char kPageRecord = 'P';     // the page address and base of the page below

void putU32(std::string& out, uint32_t n) {
  char b[4];
  std::memcpy(b, &n, 4);
  out.append(b, 4);
}
void putText(std::string& out, std::string_view t) {
  putU32(out, static_cast<uint32_t>(t.size()));
  out.append(t);
}
// With fewer than four bytes left it gives 0 and consumes nothing, so a short record reads as a
// zero count or length.
uint32_t takeU32(std::string_view& in) {
  uint32_t n = 0;
  if (in.size() < 4) return 0;
  std::memcpy(&n, in.data(), 4);
  in.remove_prefix(4);
  return n;
}
// The length is cut to what remains, so a wrong one cannot read past the record. The view returned
// points into the record's buffer and lasts only as long as that does.
std::string_view takeText(std::string_view& in) {
  const uint32_t n = std::min<size_t>(takeU32(in), in.size());
  std::string_view t = in.substr(0, n);
  in.remove_prefix(n);
  return t;
}

bool isHTMLType(std::string_view mediaType) {
  return mediaType == "text/html" || mediaType == "application/xhtml+xml";
}

// Works on a lower-cased copy, so the value comes back in lower case too: charset="UTF-8" gives
// utf-8, without its quotes. The first parameter of that name wins, and "" means there is none.
std::string contentTypeParam(std::string_view contentType, std::string_view param) {
  std::string lower = base::AsciiLower(contentType);
  size_t semi = lower.find(';');
  while (semi != std::string::npos) {
    size_t next = lower.find(';', semi + 1);
    std::string_view part = std::string_view(lower).substr(semi + 1, next == std::string::npos ? std::string::npos
                                                                                                 : next - semi - 1);
    part = base::TrimSpace(part);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && base::TrimSpace(part.substr(0, eq)) == param) {
      std::string_view v = base::Trim(base::TrimSpace(part.substr(eq + 1)), "\"'");
      return std::string(v);
    }
    semi = next;
  }
  return {};
}

bool gzipLeft(const CollectorResponse& resp) {
  std::string enc = base::AsciiLower(resp.headers.Get("Content-Encoding"));
  // A Content-Encoding, when present, decides alone; the type and the .xml.gz path count only
  // without one.
  if (!enc.empty()) return enc.find("gzip") != std::string::npos;
  if (base::AsciiLower(resp.headers.Get("Content-Type")).find("gzip") != std::string::npos) return true;
  auto u = urls::Parse(resp.url);
  return u && base::HasSuffix(base::AsciiLower(u->Path), ".xml.gz");
}

}  // namespace

std::string SniffContentType(std::string_view body) {
  size_t i = 0;
  while (i < body.size() && (body[i] == '\t' || body[i] == '\n' || body[i] == '\x0c' || body[i] == '\r' ||
                             body[i] == ' '))
    ++i;
  std::string_view rest = body.substr(i);
  static const char* kHTML[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV",
                                "<FONT",          "<TABLE", "<A",   "<STYLE",  "<TITLE",  "<B",  "<BODY",
                                "<BR",            "<P",     "<!--"};
  for (const char* sig : kHTML) {
    std::string_view s(sig);
    // The byte after the signature must be a space or ">", so "<b>" matches "<B" but "<br>" does
    // not and goes on to "<BR". The strict size test keeps that byte inside the body.
    if (rest.size() > s.size() && base::AsciiEqualFold(rest.substr(0, s.size()), s) &&
        (rest[s.size()] == ' ' || rest[s.size()] == '>'))
      return "text/html; charset=utf-8";
  }
  if (base::HasPrefix(rest, "<?xml")) return "text/xml; charset=utf-8";
  // Read as unsigned, bytes from 0x80 up do not count as control characters, so text in any 8-bit
  // encoding stays text.
  for (unsigned char c : body.substr(0, 512))
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\x0c' && c != 0x1b) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

std::string MediaType(const http::Headers& headers, std::string_view body) {
  std::string ct = headers.Get("Content-Type");
  if (ct.empty()) ct = SniffContentType(body);
  std::string_view mt = ct;
  if (size_t semi = mt.find(';'); semi != std::string_view::npos) mt = mt.substr(0, semi);
  return base::AsciiLower(base::TrimSpace(mt));
}

std::string ToUTF8(const http::Headers& headers, std::string body) {
  std::string mt = MediaType(headers, body);
  for (const char* skip : {"image/", "video/", "audio/", "font/"})
    if (base::HasPrefix(mt, skip)) return body;
  std::string charset = contentTypeParam(headers.Get("Content-Type"), "charset");
  SniffedEncoding enc;
  if (mt == "text/html") {
    // A page is read as browsers read it: mark, HTTP charset, the page's own
    // declaration, else UTF-8 when it is valid UTF-8 and windows-1252 when not.
    enc = SniffHTMLEncoding(body, charset);
  } else {
    // Other bodies (feeds, text, files) change only when a mark or the
    // header names an encoding: anything else may be bytes that no text
    // encoding describes.
    enc = SniffBOM(body);
    // A byte-order mark wins over the header's charset, which is looked up only when no mark was
    // found.
    if (enc.encoding.empty()) enc.encoding = EncodingForLabel(charset);
    if (enc.encoding.empty() || (enc.encoding == "UTF-8" && enc.bomLength == 0)) return body;
  }
  // The sniffing has already checked these bytes, so they need neither a second check nor a copy.
  if (enc.validUTF8) return body;
  // A view into body, which must stay unchanged until the decoder has run. For other encodings the
  // mark is cut off here.
  std::string_view bytes = std::string_view(body).substr(enc.bomLength);
  // The mark of a UTF-8 page stays, as before: the parser skips it.
  if (enc.encoding == "UTF-8" && enc.bomLength) bytes = body;
  // Valid UTF-8 passes through as it is; malformed UTF-8 goes on to the decoder, which puts U+FFFD
  // for the bad sequences.
  if (enc.encoding == "UTF-8" && base::ValidUTF8(bytes) && bytes.size() == body.size()) return body;
  return DecodeToUTF8(bytes, enc.encoding);
}

const base::Result<html::Document>& CollectorResponse::ParsedBody() {
  // A failed parse is kept as well, so later calls return the same error without trying again.
  if (!parsed_) parsed_.emplace(html::Parse(body, ctx));
  return *parsed_;
}

base::Result<html::Document> CollectorResponse::TakeParsedBody() {
  if (!parsed_) return html::Parse(body, ctx);
  base::Result<html::Document> out = std::move(*parsed_);
  // Without the reset, ParsedBody would go on handing out the moved-from result.
  parsed_.reset();
  return out;
}

std::string HTMLElement::Attr(std::string_view name) const {
  if (attrs)
    for (const auto& a : *attrs)
      if (a.name == name) return a.value;
  return {};
}

std::string HTMLElement::AbsoluteURL(std::string_view ref) const {
  if (base::HasPrefix(base::TrimSpace(ref), "#")) return {};
  auto base = urls::ParseLenient(baseURL.empty() ? pageURL : baseURL);
  if (!base) return {};
  auto resolved = urls::ResolveHref(*base, ref);
  if (!resolved) return {};
  urls::URL& abs = *resolved;
  abs.Fragment.clear();
  abs.RawFragment.clear();
  return abs.String();
}

Collector::Collector(http::Client client) : client_(std::move(client)) {}
Collector::~Collector() = default;

void Collector::OnHTML(std::string_view selector, HTMLCallback cb) {
  auto h = std::make_shared<HTMLHandler>();
  if (auto s = html::Selector::Compile(selector)) h->selector = std::move(*s);
  h->cb = std::move(cb);
  // The handler's position in this vector is the number written into records, so handlers may be
  // added during a walk but not removed or reordered.
  onHTML_.push_back(std::move(h));
}

void Collector::OnLinks(HTMLCallback cb) {
  OnHTML("a[href]", std::move(cb));
  // Relies on OnHTML having just appended its handler at the back.
  onHTML_.back()->linksOnly = true;
}

std::string Collector::VisitKey(std::string_view url) {
  auto u = urls::ResourceURL(url);
  if (!u || (u->Scheme != "http" && u->Scheme != "https") || u->Hostname().empty()) return {};
  // One key for every spelling of one resource (host case, port, dot
  // segments, numeric IPv4 forms) with the stored form's slashes (no trailing
  // slash, "https://h/" as "https://h"), so all are one visit; the fetch
  // still uses the spelling the site wrote.
  if (u->RawPath.empty()) {
    if (u->Path == "/") u->Path.clear();
    else if (u->Path.back() == '/') u->Path.pop_back();
  } else if (u->RawPath.back() == '/') {
    // An escaped slash at the end is part of the name, not a trailing slash.
    u->RawPath.pop_back();
    // Path is the decoded form of RawPath, so both lose the slash together to stay in step.
    u->Path.pop_back();
  }
  return u->String();
}

base::Status Collector::Visit(std::string_view url) {
  std::string key = VisitKey(url);
  if (key.empty()) return base::Fail("invalid address: " + std::string(url), base::ErrorKind::Invalid);
  // The key goes in before the fetch, so an address whose request fails or is aborted is refused
  // the next time as well.
  if (!visited_.Insert(key)) return base::Fail("already visited: " + std::string(url));
  std::string target(base::TrimSpace(url));
  // Inside a callback, success means the visit is queued, not that the page was fetched. Fetching
  // here would change pageURL_ and baseURL_ while the callback's element still points at them.
  if (walking_) {
    asked_.push_back(std::move(target));
    return {};
  }
  walking_ = true;
  asked_.push_back(std::move(target));
  pushAsked();
  std::string rec;
  std::vector<html::Attribute> attrs;
  while (stack_.Pop(rec)) {
    if (rec.empty()) continue;
    std::string_view in(rec);
    const char kind = in.front();
    in.remove_prefix(1);
    if (kind == kVisitRecord) {
      fetch(std::string(in));
      continue;
    }
    // Reached once all records of the page above are used up; the elements that follow belong to
    // the page restored here.
    if (kind == kPageRecord) {
      pageURL_ = std::string(takeText(in));
      baseURL_ = std::string(in);
      continue;
    }
    const uint32_t handler = takeU32(in);
    if (handler >= onHTML_.size()) continue;
    if (kind == kLinkRecord) {
      // One attribute, its buffers kept from element to element.
      attrs.resize(1);
      attrs[0].name = "href";
      attrs[0].value.assign(in);
    } else {
      attrs.clear();
      // The test for an empty rest ends the loop early when the count promises more attributes
      // than the record holds.
      for (uint32_t n = takeU32(in); n > 0 && !in.empty(); --n) {
        std::string name(takeText(in));
        attrs.push_back({std::move(name), std::string(takeText(in))});
      }
    }
    // The element only borrows attrs and the two addresses, so a callback must copy whatever it
    // wants to keep.
    HTMLElement el;
    el.attrs = &attrs;
    el.pageURL = pageURL_;
    el.baseURL = baseURL_;
    onHTML_[handler]->cb(el);
    // Pushed above the elements still waiting, so the pages this callback asked for are walked
    // before the next element.
    pushAsked();
  }
  walking_ = false;
  return {};
}

void Collector::pushAsked() {
  std::string rec;
  // Pushed in reverse because the stack gives back the newest first: asked A then B, it pushes B
  // then A, and A is fetched first.
  for (auto it = asked_.rbegin(); it != asked_.rend(); ++it) {
    rec.assign(1, kVisitRecord);
    rec += *it;
    stack_.Push(rec);
  }
  asked_.clear();
}

void Collector::fetch(const std::string& url) {
  CollectorRequest req;
  req.url = url;
  // Set before the request callbacks, so they can replace it.
  if (!userAgent.empty()) req.headers.Set("User-Agent", userAgent);
  for (auto& cb : onRequest_) {
    cb(req);
    if (req.aborted) return;
  }

  http::Request hr;
  // Taken after the callbacks, so an edited address is the one fetched, while the visited set
  // keeps the key of the address first asked for.
  hr.url = req.url;
  hr.headers = req.headers;
  auto got = client_.Do(std::move(hr));
  CollectorResponse resp;
  resp.request = &req;
  resp.ctx = ctx;
  if (!got) {
    resp.url = req.url;
    for (auto& cb : onError_) cb(resp, got.error());
    return;
  }
  resp.status = got->status;
  resp.url = got->url.empty() ? req.url : got->url;
  resp.headers = got->headers;
  for (auto& cb : onHeaders_) cb(resp);
  if (resp.status >= 203) {
    (void)got->body->Close();
    base::Error err(std::string(http::StatusText(resp.status)));
    for (auto& cb : onError_) cb(resp, err);
    return;
  }

  std::unique_ptr<http::Body> body = std::move(got->body);
  auto bodyFailed = [&](const base::Error& err) {
    for (auto& cb : onBodyError_) cb(resp, err);
  };
  // Needs resp.headers and resp.url, both filled in above. The unzipping body takes over the one
  // it reads from.
  if (gzipLeft(resp)) {
    auto unzipped = http::NewGzipBody(std::move(body));
    if (!unzipped) return bodyFailed(unzipped.error());
    body = std::move(*unzipped);
  }
  // The limit applies after unzipping, so it counts decoded bytes.
  auto data = http::ReadAll(*body, maxBodySize);
  // Closed before either result is looked at, so a failed read closes the body too; the read error
  // is reported first.
  auto closed = body->Close();
  if (!data) return bodyFailed(data.error());
  if (!closed) return bodyFailed(closed.error());

  // Must come before the next line, which moves the data away.
  std::string mediaType = MediaType(resp.headers, *data);
  resp.body = ToUTF8(resp.headers, std::move(*data));

  // The elements the HTML callbacks will see are copied out of the tree
  // first (as the walk's records, in document order), so the response
  // callbacks may take the tree and the body with them.
  std::string records;
  // Where each record ends in records. Hrefs "a/b" and "/c" take 1+4+3 and 1+4+2 bytes, so ends
  // holds 8 and 15.
  std::vector<uint32_t> ends;
  std::string baseURL;
  if (!onHTML_.empty() && isHTMLType(mediaType)) {
    auto setBase = [&](std::string_view href) {
      auto page = urls::ParseLenient(resp.url);
      if (!page) return;
      // When the base does not resolve, baseURL stays empty and AbsoluteURL falls back to the page
      // address.
      if (auto resolved = urls::ResolveHref(*page, href)) baseURL = resolved->String();
    };
    auto addHref = [&](std::string_view href, uint32_t handler) {
      records += kLinkRecord;
      putU32(records, handler);
      records += href;
      ends.push_back(static_cast<uint32_t>(records.size()));
    };
    auto addAttrs = [&](const std::vector<html::Attribute>& attrs, uint32_t handler) {
      records += kElementRecord;
      putU32(records, handler);
      putU32(records, static_cast<uint32_t>(attrs.size()));
      for (const auto& a : attrs) {
        putText(records, a.name);
        putText(records, a.value);
      }
      ends.push_back(static_cast<uint32_t>(records.size()));
    };
    // A single handler with a selector of its own forces the full parse for all of them.
    bool linksOnly = std::all_of(onHTML_.begin(), onHTML_.end(), [](const auto& h) { return h->linksOnly; });
    std::optional<html::LinkScan> scan;
    if (linksOnly) scan = html::ScanLinks(resp.body);
    if (scan) {
      if (scan->base) setBase(*scan->base);
      for (uint32_t h = 0; h < onHTML_.size(); ++h)
        for (const std::string& href : scan->hrefs) addHref(href, h);
    } else if (const auto& parsed = resp.ParsedBody()) {
      const html::Document& doc = *parsed;
      if (const html::Node* b = html::QueryFirst(doc.root(), "base[href]")) setBase(b->AttrOr("href"));
      for (uint32_t h = 0; h < onHTML_.size(); ++h) {
        const HTMLHandler& handler = *onHTML_[h];
        if (!handler.selector) continue;
        for (const html::Node* n : handler.selector->All(doc.root())) {
          if (handler.linksOnly) addHref(n->AttrOr("href"), h);
          else addAttrs(n->attrs(), h);
        }
      }
    }
  }
  for (auto& cb : onResponse_) cb(resp);
  // Visits the response callbacks asked for come after the walk below this
  // page.
  pushAsked();
  // With no elements there is no page to enter, so pageURL_ and baseURL_ stay as they are and no
  // page record is needed.
  if (ends.empty()) return;
  // The page's elements go on the stack last first, above the page the walk
  // comes back to once they are done.
  std::string rec(1, kPageRecord);
  // The page address needs its length because the base follows it; the base takes the rest. Both
  // must be saved before they are overwritten below.
  putText(rec, pageURL_);
  rec += baseURL_;
  stack_.Push(rec);
  pageURL_ = resp.url;
  baseURL_ = std::move(baseURL);
  // For elements 1, 2, 3 the pushes run 3, 2, 1, so 1 is popped first and the page record last.
  for (size_t i = ends.size(); i-- > 0;) {
    const size_t from = i == 0 ? 0 : ends[i - 1];
    stack_.Push(std::string_view(records).substr(from, ends[i] - from));
  }
}

}  // namespace scraper
