#include "devserver/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include "app/shell_api.h"
#include "assets/assets.h"
#include "base/log.h"

namespace devserver {

namespace {

// Fans events out to every connected event stream. Each stream keeps its own
// bounded queue so a stalled reader cannot hold up the emitters.
class Hub : public app::EventEmitter {
 public:
  struct Sub {
    std::deque<std::string> queue;
    bool closed = false;
  };
  static constexpr size_t kMaxQueued = 10000;

  void Emit(std::string_view name, const std::string& dataJSON) override {
    std::string frame = "event: ";
    frame += name;
    frame += "\ndata: ";
    frame += dataJSON;
    frame += "\n\n";
    std::lock_guard lock(mu_);
    for (auto& s : subs_) {
      if (s->queue.size() < kMaxQueued) s->queue.push_back(frame);
    }
    cv_.notify_all();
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
  // Waits for the next frame; an empty result with *open false ends the
  // stream, without it asks for a keep-alive.
  std::string Next(Sub& s, bool* open) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(15), [&] { return s.closed || !s.queue.empty(); });
    *open = !s.closed;
    if (s.closed || s.queue.empty()) return {};
    std::string f = std::move(s.queue.front());
    s.queue.pop_front();
    return f;
  }
  void CloseAll() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& s : subs_) s->closed = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Sub>> subs_;
  bool closed_ = false;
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

}  // namespace

struct Server::Impl {
  binding::Registry& registry;
  std::string token;
  std::shared_ptr<Hub> hub = std::make_shared<Hub>();
  httplib::Server http;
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

  static void jsonReply(httplib::Response& res, int status, std::string body) {
    res.status = status;
    sendAsIs(res, std::move(body), "application/json");
  }

  void routes() {
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!hostAllowed(req)) {
        res.status = 403;
        res.set_content("forbidden host\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Post("/api/call", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req)) return jsonReply(res, 401, R"({"error":"unauthorised"})");
      auto body = base::json::Parse(req.body);
      const base::json::Value* id = body && body->isObject() ? body->find("id") : nullptr;
      uint64_t num = 0;
      if (!id || !id->isNumber() || !base::json::ParseUintText(id->numberText(), UINT32_MAX, &num))
        return jsonReply(res, 400, R"({"error":"body must be {\"id\": <method id>, \"args\": [...]}"})");
      if (!registry.Has(static_cast<uint32_t>(num))) return jsonReply(res, 404, R"({"error":"unknown method"})");
      const base::json::Value* args = body->find("args");
      std::promise<binding::Outcome> done;
      auto answer = done.get_future();
      registry.Dispatch(static_cast<uint32_t>(num), args ? *args : base::json::Value(),
                        [&done](binding::Outcome o) { done.set_value(std::move(o)); });
      jsonReply(res, 200, binding::ReplyJSON(answer.get()));
    });

    http.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req)) return jsonReply(res, 401, R"({"error":"unauthorised"})");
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
            std::string frame = hub->Next(*sub, &open);
            if (!open) {
              sink.done();
              return true;
            }
            if (frame.empty()) frame = ": keep-alive\n\n";
            return sink.write(frame.data(), frame.size());
          },
          [hub = hub, sub](bool) { hub->Unsubscribe(sub); });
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
      res.set_header("Content-Security-Policy", std::string(app::kContentSecurityPolicy));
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
  // Each open event stream holds a worker; leave room for calls beside them.
  impl_->http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  impl_->routes();
}

Server::~Server() { Stop(); }

base::Result<int> Server::Start(int port) {
  if (port == 0) {
    impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) return base::Fail("listen on 127.0.0.1: no free port");
  } else {
    if (!impl_->http.bind_to_port("127.0.0.1", port))
      return base::Fail("listen on 127.0.0.1:" + std::to_string(port) + ": address in use or not allowed");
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
