// The network layer over libcurl's multi interface, driven on the caller's
// thread: RoundTrip runs the transfer until the response headers are in and
// the body is then pulled by Body::Read, so a caller can stop reading at any
// point (a cap, a cancel) and the transfer stops with it.

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/strings.h"
#include "net/address.h"
#include "net/decode.h"
#include "net/http.h"

namespace http {
namespace {

using Clock = base::Context::Clock;

// Stop pulling from the socket when this much is waiting for the reader.
constexpr size_t kHighWater = 256 * 1024;
// A handle returned when eight are already idle is destroyed, and its cached connections close
// with it.
constexpr size_t kMaxIdleHandles = 8;

// Runs curl's process-wide setup once, however many transports are built; the CurlTransport
// constructor calls it before it touches any other curl function.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One multi handle with its easy handle. The multi handle keeps the
// connection cache, so a handle that goes back to its transport's idle list
// keeps its connections for the next request.
struct Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handle() {
    multi = curl_multi_init();
    easy = curl_easy_init();
  }
  ~Handle() {
    // The easy handle goes first, as curl asks; Transfer::finish has detached it from the multi
    // handle by then.
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// State shared by a transport and its transfers (which may outlive it).
struct TransportState {
  CurlOptions options;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data, indexed by the curl_lock_data value that curl passes to the
  // callbacks.
  std::mutex shareLocks[CURL_LOCK_DATA_LAST];
  std::mutex idleMu;
  std::vector<std::unique_ptr<Handle>> idle;

  ~TransportState() {
    // Idle easy handles are still attached to the share, because curl_easy_reset leaves that link
    // in place, and curl refuses to free a share in use. They must therefore be destroyed first.
    idle.clear();
    if (share) curl_share_cleanup(share);
  }

  // Takes the handle returned last, or creates one outside the lock when none is idle. Returns
  // null if curl could not create either half.
  std::unique_ptr<Handle> acquire() {
    {
      std::lock_guard<std::mutex> lock(idleMu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    auto h = std::make_unique<Handle>();
    if (!h->multi || !h->easy) return nullptr;
    return h;
  }

  void release(std::unique_ptr<Handle> h) {
    // The reset drops the pointers into the finished Transfer (callbacks, error buffer, header
    // list) but keeps live connections. The easy handle must already be off the multi handle.
    curl_easy_reset(h->easy);
    std::lock_guard<std::mutex> lock(idleMu);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
  }
};

// The access kind is ignored, so readers exclude each other too; the unlock callback is not told
// the kind, and a plain mutex needs no such distinction.
void shareLock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<TransportState*>(user)->shareLocks[data].lock();
}
void shareUnlock(CURL*, curl_lock_data data, void* user) {
  static_cast<TransportState*>(user)->shareLocks[data].unlock();
}

// Lets a cancellation on another thread wake the transfer's poll.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  // The lock is held across the wake-up so that finish cannot hand the multi handle to another
  // transfer in the middle of the call. A null multi means the transfer is over.
  void wake() {
    std::lock_guard<std::mutex> lock(mu);
    if (multi) curl_multi_wakeup(multi);
  }
};

// Prefers the detailed text in the error buffer and falls back to curl's generic one. Only a curl
// timeout gets its own kind, so callers can tell it from other failures.
base::Error curlError(CURLcode code, const char* errbuf) {
  std::string text = errbuf && errbuf[0] ? std::string(errbuf) : curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) return base::Error(text, base::ErrorKind::DeadlineExceeded);
  return base::Error(text);
}

// A line break would let a value start another header line, and a zero byte would cut it short,
// since lines reach curl as C strings.
bool validFieldValue(std::string_view v) {
  for (unsigned char c : v)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

bool validFieldName(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n)
    if (c <= ' ' || c == ':' || c >= 0x7f) return false;
  return true;
}

// One request on one handle: start, then awaitHeaders, then read until it returns 0, then finish.
// The curl callbacks run inside pump on the caller's thread, so the fields need no lock; only the
// Waker is touched from other threads. Curl holds the object's address and that of errbuf_, so it
// must stay where it was built.
class Transfer {
 public:
  Transfer(std::shared_ptr<TransportState> state, std::unique_ptr<Handle> handle, base::Context ctx)
      : state_(std::move(state)), handle_(std::move(handle)), ctx_(std::move(ctx)) {}

  ~Transfer() { finish(); }

  // Sets every option before the handle joins the multi handle. A failure on the way needs no
  // cleanup here, because the destructor frees the header list and returns the handle.
  base::Status start(const Request& req, bool askGzip) {
    CURL* e = handle_->easy;
    errbuf_[0] = 0;
    auto wire = detail::WireAddress(req.url);
    if (!wire) return base::Fail(wire.error());
    wireUrl_ = std::move(*wire);
    curl_easy_setopt(e, CURLOPT_URL, wireUrl_.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect is returned as an ordinary response; following it is left to the caller.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    // Without this, a proxy's 200 answer to CONNECT would reach onHeader, and its blank line would
    // pass for the end of the real response's headers.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    if (state_->share) curl_easy_setopt(e, CURLOPT_SHARE, state_->share);

    const CurlOptions& o = state_->options;
    // An empty proxy text also keeps curl from reading proxy variables.
    proxy_ = o.proxy;
    if (!proxy_.empty()) {
      std::string scheme = base::AsciiLower(proxy_.substr(0, proxy_.find(':')));
      // Host names go to a SOCKS5 proxy unresolved; curl spells that socks5h.
      if (scheme == "socks5") proxy_ = "socks5h" + proxy_.substr(6);
      if (scheme == "socks5") {
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
        // The port set here is only a default; one written in the proxy text takes precedence.
        curl_easy_setopt(e, CURLOPT_PROXYPORT, 1080L);
      } else if (scheme == "socks4") {
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
        curl_easy_setopt(e, CURLOPT_PROXYPORT, 1080L);
      } else {
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(e, CURLOPT_PROXYPORT, 80L);
      }
    }
    curl_easy_setopt(e, CURLOPT_PROXY, proxy_.c_str());
    if (o.connectTimeout.count() > 0)
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
    // The deadline counts from here, so name lookup, connecting and sending the body all use up
    // part of it.
    if (o.responseHeaderTimeout.count() > 0)
      headerDeadline_ = Clock::now() + o.responseHeaderTimeout;

    // Method and body.
    if (req.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req.method == "POST") {
      // The size must come before COPYPOSTFIELDS: curl copies that many bytes, whereas without a
      // size it would stop at the first zero byte.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
    } else {
      if (req.method != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      else curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      // Setting post fields turns the request into a POST, so the method name is set again to keep
      // a GET or PUT with a body under its own name.
      if (!req.body.empty()) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
      }
    }

    // Header lines: exactly the request's own, and none of curl's defaults.
    for (const auto& [name, value] : req.headers.entries()) {
      if (!validFieldName(name))
        return base::Fail(fmt::format("invalid header field name \"{}\"", name));
      if (!validFieldValue(value))
        return base::Fail(fmt::format("invalid header field value for \"{}\"", name));
      // Host is added once after the loop, where req.host wins over a Host entry in the headers.
      if (name == "Host") continue;
      // "Name;" is curl's way of sending a header with an empty value.
      append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!req.host.empty()) {
      if (!validFieldValue(req.host)) return base::Fail("invalid Host header");
      append("Host: " + req.host);
    } else if (req.headers.Has("Host")) {
      append("Host: " + req.headers.Get("Host"));
    }
    // A name with nothing after the colon removes the header curl would add itself: its Accept,
    // the Expect it may send with larger bodies, and the form Content-Type it gives posted data.
    if (!req.headers.Has("Accept")) append("Accept:");
    if (!req.headers.Has("Expect")) append("Expect:");
    if (!req.body.empty() && !req.headers.Has("Content-Type")) append("Content-Type:");
    // Sent as a plain header line rather than through curl's own encoding option, so curl passes
    // the compressed bytes on and RoundTrip does the decoding.
    if (askGzip) append("Accept-Encoding: gzip");
    // Curl keeps this pointer without copying the list, so the list must live until finish has
    // removed the easy handle.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);

    waker_ = std::make_shared<Waker>();
    waker_->multi = handle_->multi;
    // The callback holds only a weak reference, so one that fires after the transfer is gone does
    // nothing. It merely ends the poll; the next pump finds the cancellation through ctx_.Err().
    std::weak_ptr<Waker> weak = waker_;
    onDoneId_ = ctx_.OnDone([weak] {
      if (auto w = weak.lock()) w->wake();
    });
    if (curl_multi_add_handle(handle_->multi, e) != CURLM_OK) return base::Fail("curl: add handle");
    added_ = true;
    return {};
  }

  // Runs the transfer until the response headers are complete.
  base::Status awaitHeaders() {
    // Finished headers win over a finished transfer: if both happen in one pump, a body error is
    // not reported here but by read, after the bytes that did arrive. Ending without complete
    // headers is an error even when curl reports success.
    while (!headersDone_) {
      if (done_) {
        if (result_ != CURLE_OK) return base::Fail(curlError(result_, errbuf_));
        return base::Fail("malformed HTTP response");
      }
      TRY(pump(true));
    }
    return {};
  }

  // Hands out buffered bytes and pumps only when none are left, so a failure surfaces after the
  // data received before it. With 10000 bytes waiting and n of 4096, three calls return 4096, 4096
  // and 1808. The return value 0 means the end of the body or a closed transfer.
  base::Result<size_t> read(char* buf, size_t n) {
    if (closed_) return size_t{0};
    while (pendingOff_ >= pending_.size()) {
      pending_.clear();
      pendingOff_ = 0;
      if (done_) {
        if (result_ != CURLE_OK) return base::Fail(curlError(result_, errbuf_));
        return size_t{0};
      }
      TRY(pump(false));
    }
    size_t k = std::min(n, pending_.size() - pendingOff_);
    std::memcpy(buf, pending_.data() + pendingOff_, k);
    pendingOff_ += k;
    return k;
  }

  // May be called repeatedly; only the first call acts. The order matters: the waker lets go of
  // the multi handle before another transfer can get it, and the easy handle leaves the multi
  // handle before its header list is freed and it is released.
  void finish() {
    if (closed_) return;
    closed_ = true;
    if (waker_) {
      ctx_.RemoveOnDone(onDoneId_);
      std::lock_guard<std::mutex> lock(waker_->mu);
      waker_->multi = nullptr;
    }
    if (added_) curl_multi_remove_handle(handle_->multi, handle_->easy);
    if (headerList_) curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    if (handle_) state_->release(std::move(handle_));
  }

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& proto() const { return proto_; }
  Headers& headers() { return headers_; }
  // Gives -1 when curl knows no length. It needs the handle, so it must be called before finish.
  int64_t contentLength() const {
    curl_off_t len = -1;
    if (curl_easy_getinfo(handle_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK)
      return -1;
    return len;
  }

 private:
  void append(const std::string& line) { headerList_ = curl_slist_append(headerList_, line.c_str()); }

  // One step of the transfer: let curl work, then wait for the socket, a
  // wake-up or the next deadline.
  base::Status pump(bool forHeaders) {
    // Checked at the start of each step, so a cancellation that woke the poll is reported before
    // curl does more work.
    if (auto err = ctx_.Err()) return base::Fail(*err);
    if (forHeaders && headerDeadline_ && Clock::now() >= *headerDeadline_)
      return base::Fail("timeout awaiting response headers", base::ErrorKind::DeadlineExceeded);
    if (paused_) {
      // Cleared before resuming, because curl may call onData from within curl_easy_pause and
      // pause again; clearing it afterwards would lose that pause and the transfer would stall.
      paused_ = false;
      curl_easy_pause(handle_->easy, CURLPAUSE_CONT);
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(handle_->multi, &running);
    if (mc != CURLM_OK) return base::Fail(fmt::format("curl: {}", curl_multi_strerror(mc)));
    int left = 0;
    // The multi handle carries a single easy handle, so a DONE message can only be about this
    // transfer.
    while (CURLMsg* msg = curl_multi_info_read(handle_->multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (done_) return {};
    // Curl has already produced what the caller waits for, so polling now would only delay it.
    if (forHeaders ? headersDone_ : pendingOff_ < pending_.size()) return {};
    int timeoutMs = 1000;
    auto now = Clock::now();
    auto limit = [&](std::optional<Clock::time_point> t) {
      if (!t) return;
      // The cast drops fractions, so 1 is added: 250.7 ms left becomes 251, and 0.4 ms becomes 1
      // instead of a busy loop of zero waits. A passed deadline clamps to 0, and 2500 ms stays at
      // the current cap of 1000. Successive calls therefore keep the shortest limit.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*t - now).count() + 1;
      timeoutMs = static_cast<int>(std::clamp<int64_t>(ms, 0, timeoutMs));
    };
    limit(ctx_.Deadline());
    if (forHeaders) limit(headerDeadline_);
    curl_multi_poll(handle_->multi, nullptr, 0, timeoutMs, nullptr);
    return {};
  }

  // Curl calls this once per header line, including the status line and the closing blank line.
  // Each path returns n, since any other count would make curl abort the transfer.
  static size_t onHeader(char* data, size_t size, size_t nitems, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * nitems;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (t->headersDone_) return n;  // trailers
    if (base::HasPrefix(line, "HTTP/")) {
      // A new header block (after 1xx answers or an auth round).
      t->headers_ = Headers();
      size_t sp = line.find(' ');
      t->proto_ = std::string(line.substr(0, sp));
      if (t->proto_ == "HTTP/2" || t->proto_ == "HTTP/2.0") t->proto_ = "HTTP/2.0";
      t->status_ = 0;
      t->reason_.clear();
      // For "HTTP/1.1 404 Not Found", sp is 8, rest is "404 Not Found" and sp2 is 3, giving status
      // 404 and reason "Not Found". A code with a non-digit gives 0. HTTP/2 sends no reason, so
      // RoundTrip fills in the standard text.
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        size_t sp2 = rest.find(' ');
        std::string_view code = rest.substr(0, sp2);
        int v = 0;
        for (char c : code) {
          if (c < '0' || c > '9') { v = 0; break; }
          v = v * 10 + (c - '0');
        }
        t->status_ = v;
        if (sp2 != std::string_view::npos) t->reason_ = std::string(base::TrimSpace(rest.substr(sp2 + 1)));
      }
      return n;
    }
    if (line.empty()) {
      // A blank line after a 1xx status ends only an interim block; the final status line that
      // follows starts the headers afresh.
      if (t->status_ >= 200) t->headersDone_ = true;
      return n;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    t->headers_.Add(line.substr(0, colon), base::TrimSpace(line.substr(colon + 1)));
    return n;
  }

  static size_t onData(char* data, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * nmemb;
    // Pausing takes none of this chunk; curl delivers it again after the resume. The test precedes
    // the append, so the buffer can pass the mark by one chunk: 262143 waiting plus 16384 new
    // makes 278527.
    if (t->pending_.size() - t->pendingOff_ >= kHighWater) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->pending_.append(data, n);
    return n;
  }

  std::shared_ptr<TransportState> state_;
  std::unique_ptr<Handle> handle_;
  base::Context ctx_;
  std::shared_ptr<Waker> waker_;
  uint64_t onDoneId_ = 0;
  curl_slist* headerList_ = nullptr;
  std::string wireUrl_;
  std::string proxy_;
  char errbuf_[CURL_ERROR_SIZE];
  std::optional<Clock::time_point> headerDeadline_;
  bool added_ = false;
  bool closed_ = false;
  bool done_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;
  bool headersDone_ = false;
  int status_ = 0;
  std::string reason_;
  std::string proto_;
  Headers headers_;
  // Unread body bytes start at pendingOff_; advancing the offset avoids moving the rest on each
  // read, and the buffer is emptied once it is used up.
  std::string pending_;
  size_t pendingOff_ = 0;
};

// Owns the transfer after RoundTrip returns. Closing or destroying the body midway stops the
// download and gives the handle back; later reads return 0.
class CurlBody : public Body {
 public:
  explicit CurlBody(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
  ~CurlBody() override { (void)Close(); }
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (!t_) return size_t{0};
    return t_->read(buf, n);
  }
  base::Status Close() override {
    t_.reset();
    return {};
  }

 private:
  std::unique_ptr<Transfer> t_;
};

// Each RoundTrip works on a handle of its own, and the idle list and the share have their locks,
// so calls may overlap on several threads.
class CurlTransport : public Transport {
 public:
  explicit CurlTransport(CurlOptions options) : state_(std::make_shared<TransportState>()) {
    globalInit();
    state_->options = std::move(options);
    state_->share = curl_share_init();
    // Without a share, requests still work, but each handle then keeps its own DNS and TLS session
    // data. Connections are not shared in either case; they stay with their multi handle.
    if (state_->share) {
      curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &shareLock);
      curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &shareUnlock);
      curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
      curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  base::Result<Response> RoundTrip(Request req) override {
    if (auto err = req.ctx.Err()) return base::Fail(*err);
    auto handle = state_->acquire();
    if (!handle) return base::Fail("curl: cannot create a transfer");
    // Gzip is requested only when the caller expressed no wish of its own. A range of a compressed
    // body could not be decoded by itself, and a HEAD answer has no body to decode.
    const bool askGzip = !state_->options.disableCompression && !req.headers.Has("Accept-Encoding") &&
                         !req.headers.Has("Range") && req.method != "HEAD";
    auto t = std::make_unique<Transfer>(state_, std::move(handle), req.ctx);
    TRY(t->start(req, askGzip));
    TRY(t->awaitHeaders());

    Response resp;
    resp.status = t->status();
    std::string reason = t->reason().empty() ? std::string(StatusText(resp.status)) : t->reason();
    resp.statusText = fmt::format("{} {}", resp.status, reason);
    resp.proto = t->proto();
    resp.headers = std::move(t->headers());
    // Read while t still owns the handle, before it moves into the body.
    resp.contentLength = t->contentLength();
    if (resp.contentLength < 0 && resp.headers.Has("Content-Length")) {
      // A length past what 64 bits hold (any site can send twenty nines)
      // stays unknown: the body is read to its end as for no length at all.
      const std::string cl = resp.headers.Get("Content-Length");
      int64_t v = 0;
      // The digits test comes first because from_chars would accept a minus sign and stop quietly
      // at trailing text.
      if (!cl.empty() && cl.find_first_not_of("0123456789") == std::string::npos) {
        auto [end, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), v);
        if (ec == std::errc() && end == cl.data() + cl.size()) resp.contentLength = v;
      }
    }
    resp.url = req.url;
    resp.chain = {req.url};
    resp.body = std::make_unique<CurlBody>(std::move(t));
    // Replacing the body destroys the CurlBody, so the handle returns to the idle list at once
    // instead of waiting for the caller to close a body it has no reason to read.
    if (req.method == "HEAD") resp.body = std::make_unique<StringBody>(std::string());

    // A caller that set Accept-Encoding itself gets the bytes still compressed. After decoding,
    // both headers and the length would describe the compressed form, so they are dropped.
    if (askGzip && base::EqualFold(resp.headers.Get("Content-Encoding"), "gzip")) {
      resp.body = TRY(NewGzipBody(std::move(resp.body)));
      resp.headers.Del("Content-Encoding");
      resp.headers.Del("Content-Length");
      resp.contentLength = -1;
    }
    return resp;
  }

 private:
  std::shared_ptr<TransportState> state_;
};

}  // namespace

TransportPtr NewCurlTransport(CurlOptions options) {
  return std::make_shared<CurlTransport>(std::move(options));
}

// Built on the first call and shared by all callers, so their requests can reuse each other's idle
// connections.
TransportPtr DefaultTransport() {
  static TransportPtr t = NewCurlTransport({});
  return t;
}

}  // namespace http
