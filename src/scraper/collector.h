// A small crawling framework over the program's HTTP client: a collector
// that fetches pages one at a time and calls back at fixed points of each
// fetch (request, response headers, response or error, HTML elements).
//
// Visits are synchronous and depth-first: a Visit made from an HTML callback
// fetches that page, and the pages it links to, before the walk moves on to
// the next element. The walk keeps its pending work (each open page's
// elements not yet walked) on a stack of its own that spills to disk past a
// byte budget (scraper/frontier.h), so link chains of any depth and pages of
// any number of links keep the walk's memory flat.
//
// Per fetch, in this order:
//   1. request callbacks (they may edit the address and headers, or Abort);
//   2. response-headers callbacks, before the body is read (final address);
//   3. for a status of 203 or above: error callbacks, and nothing else;
//      for a fetch without response, or whose body could not be read: body
//      error callbacks when a response had arrived, else error callbacks;
//   4. response callbacks with the body (at most maxBodySize bytes, further
//      bytes dropped; a declared non-UTF-8 character set converted to UTF-8;
//      a gzip body left by the transport decoded);
//   5. for HTML (text/html, application/xhtml+xml; sniffed when no type is
//      given): the HTML callbacks, per registered selector, per matching
//      element in document order.
// Each address is fetched at most once per collector (the visited set holds
// digests of the address's stored form with the host lower-cased, so
// "https://h/" and "https://h", "/blog" and "/blog/" are one page, fetched in
// the form met first);
// redirect targets are not added to it.
// One collector is used from one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "html/dom.h"
#include "net/http.h"
#include "scraper/frontier.h"
#include "urls/url.h"

namespace scraper {

inline constexpr size_t kMaxBodySize = 10 * 1024 * 1024;

struct CollectorRequest {
  std::string url;  // absolute address; request callbacks may edit it
  http::Headers headers;
  std::map<std::string, std::string> ctx;  // per-request values shared by the callbacks of one fetch
  bool aborted = false;
  void Abort() { aborted = true; }
};

struct CollectorResponse {
  int status = 0;          // 0 when no response arrived
  std::string url;         // the final address (after redirects)
  http::Headers headers;
  std::string body;        // empty in the headers and error callbacks
  CollectorRequest* request = nullptr;
  // The crawl's: the parse below gives up once it is done.
  base::Context ctx = base::Context::Background();

  // The body parsed as HTML, made on the first call and kept: the response
  // callbacks and the HTML callbacks share one parse. A change to body after
  // the first call is not seen by it.
  const base::Result<html::Document>& ParsedBody();
  // The parse of ParsedBody handed over to the caller (parsed now when it was
  // not yet); a later ParsedBody parses again. The HTML callbacks' elements
  // were taken from the tree before the response callbacks ran, so a response
  // callback may take it.
  base::Result<html::Document> TakeParsedBody();
  // True when the body has been parsed and the parse not taken.
  bool HasParsedBody() const { return parsed_.has_value(); }

 private:
  friend class Collector;
  std::optional<base::Result<html::Document>> parsed_;
};

// One HTML element matched by a selector: its attributes, copied out of the
// page's tree when the page arrived (onto the walk's stack), so a page whose
// links are still being walked keeps neither its body nor its tree.
struct HTMLElement {
  const std::vector<html::Attribute>* attrs = nullptr;
  std::string_view pageURL;  // the response's final address
  std::string_view baseURL;  // the base element's address, resolved, or ""
  // The href (or other attribute) resolved against the document's base
  // element when there is one, else the page address; "" for a reference that
  // is only a fragment, or one that does not resolve.
  std::string AbsoluteURL(std::string_view ref) const;
  // The first attribute of that name; "" when there is none.
  std::string Attr(std::string_view name) const;
};

class Collector {
 public:
  using RequestCallback = std::function<void(CollectorRequest&)>;
  using ResponseCallback = std::function<void(CollectorResponse&)>;
  using ErrorCallback = std::function<void(CollectorResponse&, const base::Error&)>;
  using HTMLCallback = std::function<void(const HTMLElement&)>;

  explicit Collector(http::Client client);
  ~Collector();

  std::string userAgent;  // sent unless a request already carries a User-Agent
  size_t maxBodySize = kMaxBodySize;
  // The run's context, handed to each response: a stop ends a page's parse.
  base::Context ctx = base::Context::Background();

  void OnRequest(RequestCallback cb) { onRequest_.push_back(std::move(cb)); }
  void OnResponseHeaders(ResponseCallback cb) { onHeaders_.push_back(std::move(cb)); }
  void OnResponse(ResponseCallback cb) { onResponse_.push_back(std::move(cb)); }
  // A fetch without response, or a status of 203 or more (error text: the
  // status's standard text).
  void OnError(ErrorCallback cb) { onError_.push_back(std::move(cb)); }
  // The body of a response that had arrived could not be read (or decoded).
  void OnBodyError(ErrorCallback cb) { onBodyError_.push_back(std::move(cb)); }
  // An invalid selector matches nothing.
  void OnHTML(std::string_view selector, HTMLCallback cb);
  // The a elements that have an href, as OnHTML("a[href]") gives them but
  // with the href as their only attribute. While every HTML callback is one
  // of these, the links come from a quick scan of the markup
  // (html::ScanLinks) and a page is parsed only where the scan cannot stand
  // for the tree; the response callbacks then find no parse to take
  // (HasParsedBody) and may parse elsewhere.
  void OnLinks(HTMLCallback cb);

  // Fetches the address, or refuses it ("already visited", an address that
  // is not absolute http(s)). From inside a callback the fetch happens when
  // the callback returns, before the walk goes on; otherwise Visit returns
  // when the whole walk below the address is done.
  base::Status Visit(std::string_view url);

  // The visited-set key of an address, or "" when it is not a valid address.
  static std::string VisitKey(std::string_view url);

 private:
  // Fetches the address and puts what its HTML callbacks are to see on the
  // walk's stack.
  void fetch(const std::string& url);
  // The visits asked for since the last step, to be fetched next, in order.
  void pushAsked();

  http::Client client_;
  std::vector<RequestCallback> onRequest_;
  std::vector<ResponseCallback> onHeaders_, onResponse_;
  std::vector<ErrorCallback> onError_, onBodyError_;
  struct HTMLHandler;
  std::vector<std::shared_ptr<HTMLHandler>> onHTML_;
  VisitedSet visited_;
  // The walk: records of three kinds, newest on top: a visit to make, an
  // element to hand to its callback, and the page address (and base) of the
  // page below, which the walk takes back when it leaves a page.
  WalkStack stack_;
  std::string pageURL_, baseURL_;  // of the page whose elements are being walked
  std::vector<std::string> asked_;
  bool walking_ = false;
};

// The media type of a response: the Content-Type before ";", trimmed and
// lower-cased; sniffed from the body when there is none.
std::string MediaType(const http::Headers& headers, std::string_view body);
// "text/html; charset=utf-8" when the body looks like HTML, else
// "text/plain; charset=utf-8" or "application/octet-stream".
std::string SniffContentType(std::string_view body);
// The body as UTF-8 text. An HTML page is read in the encoding browsers
// read it in (see SniffHTMLEncoding: byte-order mark, HTTP charset, the
// page's own declaration, then UTF-8 or windows-1252), so the result is
// always valid UTF-8. Any other body is converted only when a byte-order mark
// or the Content-Type's charset names an encoding other than UTF-8; image,
// video, audio and font bodies are never touched.
std::string ToUTF8(const http::Headers& headers, std::string body);

}  // namespace scraper
