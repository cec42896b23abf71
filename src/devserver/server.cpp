#include "devserver/server.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell_api.h"
#include "assets/assets.h"
#include "base/log.h"

namespace devserver {

namespace {

// Fans events out to every connected event stream. Each stream keeps its own
// queue so a stalled reader cannot hold up the emitters; the queue is bounded
// by bytes (frames carry whole page records, megabytes each).
//
// A reader that falls that far behind first loses the bulky frames (page
// records and per-page progress), never the ones that change what the page
// shows (a crawl's start, stop and end, the work after it, extraction
// progress): those stay queued in order, and a "bridge:shed" frame after
// them tells the page that records went missing, so it reads afresh what it
// shows. Only a reader so far behind that the state frames alone overrun the
// bound is dropped: its stream ends, and the page reconnects and reads
// afresh.
//
// A crawl sends several events a page, a whole page record among them, from
// the thread that stores the pages: an event costs that thread one frame
// built outside the lock and a queue append, and wakes a stream only when
// its queue was empty. A stream sends what has queued up since its last
// write in one write, so a fast crawl is not paced by a write per event.
class Hub : public app::EventEmitter {
 public:
  enum class Kind { State, Bulky, Shed };
  struct Frame {
    std::string text;
    Kind kind = Kind::State;
  };
  struct Sub {
    std::deque<Frame> queue;
    size_t bytes = 0;  // in queue
    bool closed = false;
  };
  static constexpr size_t kMaxQueued = 10000;
  static constexpr size_t kMaxQueuedBytes = size_t(32) << 20;
  // The most one write of a stream carries; a single larger frame goes alone.
  static constexpr size_t kMaxWriteBytes = size_t(256) << 10;
  static constexpr std::string_view kShedFrame = "event: bridge:shed\ndata: null\n\n";

  // The events a reader that falls behind can do without: each page's record
  // and progress, which a page that missed some reads afresh.
  static bool bulky(std::string_view name) { return name == "crawl:result" || name == "crawl:progress"; }

  void Emit(std::string_view name, const std::string& dataJSON) override {
    Frame frame{.kind = bulky(name) ? Kind::Bulky : Kind::State};
    frame.text.reserve(name.size() + dataJSON.size() + 16);
    frame.text += "event: ";
    frame.text += name;
    frame.text += "\ndata: ";
    frame.text += dataJSON;
    frame.text += "\n\n";
    bool wake = false;
    std::lock_guard lock(mu_);
    for (auto it = subs_.begin(); it != subs_.end(); ++it) {
      Sub& s = **it;
      if (s.closed) continue;
      // One frame larger than the bound still goes to a reader that is up
      // to date.
      auto over = [&] {
        return !s.queue.empty() && (s.queue.size() >= kMaxQueued || s.bytes + frame.text.size() > kMaxQueuedBytes);
      };
      if (over()) {
        shed(s);
        if (over()) {
          if (frame.kind == Kind::Bulky) continue;  // shed as well: the marker is queued
          s.closed = true;
          std::deque<Frame>().swap(s.queue);
          s.bytes = 0;
          wake = true;  // its thread ends the stream
          continue;
        }
      }
      wake = wake || s.queue.empty();
      s.bytes += frame.text.size();
      // The last stream takes the frame itself; the others a copy.
      if (std::next(it) == subs_.end()) s.queue.push_back(std::move(frame));
      else s.queue.push_back(frame);
    }
    if (wake) cv_.notify_all();
  }

  std::shared_ptr<Sub> Subscribe() {
    auto s = std::make_shared<Sub>();
    std::lock_guard lock(mu_);
    if (closed_) s->closed = true;
    subs_.push_back(s);
    return s;
  }
  void Unsubscribe(const std::shared_ptr<Sub>& s) {
    std::lock_guard lock(mu_);
    subs_.remove(s);
  }
  // Waits for frames and returns those queued, in order, up to
  // kMaxWriteBytes (at least one); an empty result with *open false ends the
  // stream, without it asks for a keep-alive.
  std::string Next(Sub& s, bool* open) {
    std::deque<std::string> taken;
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::seconds(5), [&] { return s.closed || !s.queue.empty(); });
      *open = !s.closed;
      if (s.closed || s.queue.empty()) return {};
      size_t bytes = 0;
      while (!s.queue.empty() && (taken.empty() || bytes + s.queue.front().text.size() <= kMaxWriteBytes)) {
        bytes += s.queue.front().text.size();
        s.bytes -= s.queue.front().text.size();
        taken.push_back(std::move(s.queue.front().text));
        s.queue.pop_front();
      }
    }
    if (taken.size() == 1) return std::move(taken.front());
    std::string out;
    size_t total = 0;
    for (const auto& f : taken) total += f.size();
    out.reserve(total);
    for (const auto& f : taken) out += f;
    return out;
  }
  void CloseAll() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& s : subs_) s->closed = true;
    cv_.notify_all();
  }

 private:
  // Drops the bulky frames of a stream that fell behind and queues the
  // marker after what stays (once: an earlier marker not yet sent moves to
  // the end, after the latest loss).
  static void shed(Sub& s) {
    std::deque<Frame> kept;
    for (Frame& f : s.queue) {
      if (f.kind == Kind::State) kept.push_back(std::move(f));
      else s.bytes -= f.text.size();
    }
    kept.push_back({.text = std::string(kShedFrame), .kind = Kind::Shed});
    s.bytes += kShedFrame.size();
    s.queue.swap(kept);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Sub>> subs_;
  bool closed_ = false;
};

// Workers made as connections need them, up to a bound: a connection holds
// its worker for as long as it is open, so a fixed pool is frozen by as many
// slow or idle clients (or event streams) as it has workers.
class ElasticPool : public httplib::TaskQueue {
 public:
  explicit ElasticPool(size_t max) : max_(max) {}
  ~ElasticPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { run(); });
    else cv_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopped, and every connection served
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stop_ = false;
};

// The most a request's head (request line and header lines) may take, and
// the most header lines it may have. The HTTP library reads a line until it
// sees a line feed and takes any number of lines, so a client that never
// ends its request line or its headers would otherwise be buffered without
// end. Far above what a browser or a test client sends.
constexpr size_t kMaxHead = size_t(16) << 10;
constexpr size_t kMaxHeadLines = 100;
// After a refusal, what is read and thrown away (at most) before the
// connection is closed, so the answer reaches the client before the reset
// that closing with unread bytes sends.
constexpr size_t kMaxDrain = size_t(1) << 20;
constexpr int kDrainMs = 1000;

// One connection's socket as the HTTP library's stream: reads go through a
// small buffer, the head of each request is held to the bounds above (past
// them reads fail, which ends the request as a bad one), and the status of
// each answer is noted so a refused request closes the connection.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(int fd, time_t readSec, time_t writeSec) : fd_(fd), readMs_(int(readSec * 1000)), writeMs_(int(writeSec * 1000)) {}

  // A new request starts: its head is counted afresh.
  void beginRequest() {
    inHead_ = true;
    headBytes_ = 0;
    lines_ = 0;
    lineLen_ = 0;
    lineIsCR_ = false;
    status_ = 0;
  }
  // The status of the answer to the current request (0 before it is sent).
  int status() const { return status_; }
  bool buffered() const { return off_ < len_; }

  bool is_readable() const override { return buffered() || waitFor(POLLIN, readMs_); }
  bool is_writable() const override { return waitFor(POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (!buffered()) {
      if (!waitFor(POLLIN, readMs_)) return -1;
      ssize_t n;
      do n = ::recv(fd_, buf_.data(), buf_.size(), 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, len_ - off_);
    if (inHead_) {
      // Hand out the head up to its end only, so the body that follows is
      // counted as body.
      size_t i = 0;
      while (i < n && inHead_) {
        char c = buf_[off_ + i++];
        if (++headBytes_ > kMaxHead) return -1;
        if (c == '\n') {
          bool blank = lineLen_ == 1 && lineIsCR_;
          if (blank && lines_ > 0) inHead_ = false;
          if (++lines_ > kMaxHeadLines + 1) return -1;
          lineLen_ = 0;
        } else {
          lineIsCR_ = lineLen_ == 0 && c == '\r';
          ++lineLen_;
        }
      }
      n = i;
    }
    std::memcpy(ptr, buf_.data() + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (status_ == 0 && size >= 12 && std::string_view(ptr, 5) == "HTTP/") {
      // "HTTP/1.1 401 ...": the first write of each answer is its status line.
      int code = 0;
      std::from_chars(ptr + 9, ptr + 12, code);
      status_ = code ? code : -1;
    }
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return fd_; }

  // Ends the connection: after a refusal the client may still be sending,
  // so what it sends is read and dropped, within bounds, before closing.
  void close(bool refused) {
    if (refused) {
      ::shutdown(fd_, SHUT_WR);
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
      size_t dropped = 0;
      while (dropped < kMaxDrain) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0 || !waitFor(POLLIN, left)) break;
        ssize_t n = ::recv(fd_, buf_.data(), buf_.size(), 0);
        if (n <= 0) break;
        dropped += static_cast<size_t>(n);
      }
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

 private:
  // Whether the socket becomes readable (data, or the peer's end) or
  // writable within ms.
  bool waitFor(short what, int ms) const {
    pollfd p{fd_, what, 0};
    int r;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0 || (p.revents & (POLLERR | POLLNVAL))) return false;
    return what == POLLIN ? (p.revents & (POLLIN | POLLHUP)) != 0 : (p.revents & POLLOUT) && !(p.revents & POLLHUP);
  }

  int fd_;
  int readMs_, writeMs_;
  std::array<char, 4096> buf_{};
  size_t off_ = 0, len_ = 0;
  bool inHead_ = true;
  size_t headBytes_ = 0, lines_ = 0, lineLen_ = 0;
  bool lineIsCR_ = false;
  int status_ = 0;
};

// The library's server with connections served over the stream above:
// every request's head is bounded, and a connection ends after any answer
// of 400 or more, whatever the client sends after the refused request.
class BoundedServer : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override {
    BoundedStream strm(sock, read_timeout_sec_, write_timeout_sec_);
    bool ok = false, refused = false;
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      if (!awaitRequest(strm)) break;
      strm.beginRequest();
      bool closed = false;
      ok = process_request(strm, left == 1, closed, nullptr);
      refused = strm.status() >= 400 || strm.status() < 0;
      if (!ok || closed || refused) break;
    }
    strm.close(refused);
    return ok;
  }

  // Waits for the next request on a kept-alive connection, looking up now
  // and then whether the server is stopping.
  bool awaitRequest(BoundedStream& strm) {
    if (strm.buffered()) return true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      pollfd p{strm.socket(), POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r > 0) return (p.revents & POLLIN) != 0;
      if (r < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= until) return false;
    }
    return false;
  }
};

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string cookieValue(const std::string& header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return {};
}

// Sends body as it is. Answers cross the loopback interface in far less time
// than compressing them takes (brotli at its default quality needs seconds
// for a few megabytes), so nothing is compressed: httplib compresses bodies
// given with set_content for a client that accepts it, but sends content of
// a known length from a provider unchanged. keep holds whatever the bytes
// live in until the answer is sent.
void sendAsIs(httplib::Response& res, std::string_view body, std::string_view type, std::shared_ptr<const void> keep) {
  if (body.empty()) return res.set_content(std::string(), std::string(type));
  res.set_content_provider(body.size(), std::string(type),
                           [body, keep = std::move(keep)](size_t offset, size_t length, httplib::DataSink& sink) {
                             if (offset >= body.size()) return false;
                             return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                           });
}

void sendAsIs(httplib::Response& res, std::string body, std::string_view type) {
  auto owned = std::make_shared<const std::string>(std::move(body));
  sendAsIs(res, *owned, type, owned);
}

// Why 127.0.0.1:port cannot be bound (0 when it can now): the library says
// only that binding failed, so a socket of the same options tries again.
int bindError(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int yes = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int err = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

// The largest call body: far above any call's arguments (a pasted list, an
// extractor set, a robots.txt), far below what would strain memory.
constexpr size_t kMaxCallBody = size_t(16) << 20;
constexpr int kMaxStreams = 32;
constexpr std::string_view kFrameAncestors = "frame-ancestors 'none'";
constexpr size_t kMaxWorkers = 512;

struct Server::Impl {
  binding::Registry& registry;
  std::string token;
  std::shared_ptr<Hub> hub = std::make_shared<Hub>();
  BoundedServer http;
  std::thread thread;
  int port = 0;

  Impl(binding::Registry& r, std::string t) : registry(r), token(std::move(t)) {}

  bool authorised(const httplib::Request& req) const {
    std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (auth.size() > kBearer.size() && auth.compare(0, kBearer.size(), kBearer) == 0 &&
        sameSecret(std::string_view(auth).substr(kBearer.size()), token))
      return true;
    std::string c = cookieValue(req.get_header_value("Cookie"), kTokenCookie);
    return !c.empty() && sameSecret(c, token);
  }

  bool hostAllowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = ":" + std::to_string(port);
    return host == "127.0.0.1" + p || host == "localhost" + p;
  }

  // A browser names the page that sends a request; any page but the bridge's
  // own (another loopback port is the same site, so the cookie goes along)
  // is refused. Clients that are no browser send no Origin.
  bool originAllowed(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;
    std::string origin = req.get_header_value("Origin");
    std::string p = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
  }

  std::atomic<int> streams{0};

  static void jsonReply(httplib::Response& res, int status, std::string body) {
    res.status = status;
    sendAsIs(res, std::move(body), "application/json");
  }

  void routes() {
    // Runs once the headers are in and before any body is read: a request
    // that is refused here costs nothing however large a body it announces.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!hostAllowed(req)) {
        res.status = 403;
        res.set_content("forbidden host\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.path.starts_with("/api/")) {
        if (!originAllowed(req)) {
          jsonReply(res, 403, R"({"error":"forbidden origin"})");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (!authorised(req)) {
          jsonReply(res, 401, R"({"error":"unauthorised"})");
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Post("/api/call", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = base::json::Parse(req.body);
      const base::json::Value* id = body && body->isObject() ? body->find("id") : nullptr;
      uint64_t num = 0;
      if (!id || !id->isNumber() || !base::json::ParseUintText(id->numberText(), UINT32_MAX, &num))
        return jsonReply(res, 400, R"({"error":"body must be {\"id\": <method id>, \"args\": [...]}"})");
      if (!registry.Has(static_cast<uint32_t>(num))) return jsonReply(res, 404, R"({"error":"unknown method"})");
      const base::json::Value* args = body->find("args");
      std::promise<binding::Outcome> done;
      auto answer = done.get_future();
      const auto began = std::chrono::steady_clock::now();
      registry.Dispatch(static_cast<uint32_t>(num), args ? *args : base::json::Value(),
                        [&done](binding::Outcome o) { done.set_value(std::move(o)); });
      const binding::Outcome outcome = answer.get();
      const auto called = std::chrono::steady_clock::now();
      std::string reply = binding::ReplyJSON(outcome);
      // How long the method and the envelope took, so that the views
      // benchmark can tell them from the transfer (shown by browsers' tools
      // too).
      using Ms = std::chrono::duration<double, std::milli>;
      char timing[96];
      std::snprintf(timing, sizeof timing, "call;dur=%.3f, envelope;dur=%.3f", Ms(called - began).count(),
                    Ms(std::chrono::steady_clock::now() - called).count());
      res.set_header("Server-Timing", timing);
      jsonReply(res, 200, std::move(reply));
    });

    http.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
      // Each stream holds a worker for as long as it is open.
      if (streams.fetch_add(1) >= kMaxStreams) {
        streams.fetch_sub(1);
        return jsonReply(res, 503, R"({"error":"too many event streams"})");
      }
      auto sub = hub->Subscribe();
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [hub = hub, sub, first = true](size_t, httplib::DataSink& sink) mutable {
            if (first) {
              first = false;
              // An opening comment lets a client see the stream is live.
              static constexpr std::string_view kHello = ": ok\n\n";
              return sink.write(kHello.data(), kHello.size());
            }
            bool open = true;
            std::string frames = hub->Next(*sub, &open);
            if (!open) {
              sink.done();
              return true;
            }
            if (frames.empty()) frames = ": keep-alive\n\n";
            return sink.write(frames.data(), frames.size());
          },
          [this, hub = hub, sub](bool) {
            hub->Unsubscribe(sub);
            streams.fetch_sub(1);
          });
    });

    http.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = req.path;
      if (path == "/" && req.has_param("token")) {
        if (sameSecret(req.get_param_value("token"), token))
          res.set_header("Set-Cookie",
                         std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      }
      auto data = assets::Find(path);
      if (!data) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
      }
      res.headers.erase("Content-Security-Policy");  // the default one, said again in full
      res.set_header("Content-Security-Policy", std::string(app::kContentSecurityPolicy) + "; " + std::string(kFrameAncestors));
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-cache");
      std::string p = path == "/" || path.empty() ? "index.html" : path;
      // The embedded files live as long as the program.
      sendAsIs(res, *data, assets::ContentType(p), nullptr);
    });
  }
};

Server::Server(binding::Registry& registry, std::string token)
    : impl_(std::make_unique<Impl>(registry, std::move(token))) {
  impl_->http.new_task_queue = [] { return new ElasticPool(kMaxWorkers); };
  impl_->http.set_payload_max_length(kMaxCallBody);
  // Addresses may be reused (a restart binds at once over the last run's
  // closing connections), ports not shared: the library's default also sets
  // SO_REUSEPORT, under which a second bridge on the same port listens beside
  // the first and calls land on either at random.
  impl_->http.set_socket_options([](socket_t sock) {
    int yes = 1;
    (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // No page may show the bridge in a frame: a page of another loopback port
  // could otherwise lay the logged-in front end under its own and have the
  // user click in it.
  impl_->http.set_default_headers({{"Content-Security-Policy", std::string(kFrameAncestors)}, {"X-Frame-Options", "DENY"}});
  impl_->routes();
}

Server::~Server() { Stop(); }

base::Result<int> Server::Start(int port) {
  if (port == 0) {
    impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) return base::Fail("listen on 127.0.0.1: no free port");
  } else {
    if (!impl_->http.bind_to_port("127.0.0.1", port)) {
      const int err = bindError(port);
      return base::Fail("listen on 127.0.0.1:" + std::to_string(port) + ": " +
                        (err == EADDRINUSE ? std::string("address already in use")
                         : err != 0        ? std::string(std::strerror(err))
                                           : std::string("address in use or not allowed")));
    }
    impl_->port = port;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->http.listen_after_bind(); });
  return impl_->port;
}

void Server::Stop() {
  if (!impl_->thread.joinable()) return;
  impl_->hub->CloseAll();
  impl_->http.stop();
  impl_->thread.join();
}

std::shared_ptr<app::EventEmitter> Server::Emitter() { return impl_->hub; }

}  // namespace devserver
