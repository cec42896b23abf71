// A loopback stand-in for the vendor service: its release feed
// (GET /api/app/version) and its relay paths (/api/proxy/...), speaking the
// relay's wire. Every request is recorded; answers are set per path.
#pragma once

#include <httplib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/env_var.h"

namespace testvendor {

struct Seen {
  std::string method;
  std::string path;  // with the query string, when there was one
  std::string authorization;
  std::string contentType;
  std::string body;
  std::string apiKey;  // the x-goog-api-key header
};

struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given (a Location, say)
};

class FakeVendor {
 public:
  FakeVendor() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = req.path;
      Seen s{req.method,
             path + (req.params.empty() ? "" : "?" + rawQuery(req)),
             req.get_header_value("Authorization"),
             req.get_header_value("Content-Type"),
             req.body,
             req.get_header_value("x-goog-api-key")};
      std::unique_lock lock(mu_);
      seen_.push_back(s);
      if (auto h = handlers_.find(req.method + " " + path); h != handlers_.end()) {
        auto fn = h->second;
        lock.unlock();  // a handler may take its time (a stalled relay)
        write(res, fn(s));
        return;
      }
      if (handler_) {
        if (std::optional<Answer> a = handler_(s)) {
          write(res, *a);
          return;
        }
      }
      auto it = answers_.find(req.method + " " + path);
      if (it == answers_.end()) {
        res.status = 404;
        res.set_content("no such path", "text/plain");
        return;
      }
      write(res, it->second);
    };
    srv_.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    srv_.Get(".*", handle);
    srv_.Post(".*", handle);
    srv_.Delete(".*", handle);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    // A stop() before the server loop runs would be lost and the join hang.
    while (!srv_.is_running()) std::this_thread::yield();
  }
  ~FakeVendor() {
    srv_.stop();
    thread_.join();
  }
  FakeVendor(const FakeVendor&) = delete;
  FakeVendor& operator=(const FakeVendor&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Sets the answer to "<METHOD> <path>", e.g. "GET /api/app/version".
  void answer(const std::string& methodAndPath, Answer a) {
    std::lock_guard lock(mu_);
    answers_[methodAndPath] = std::move(a);
  }
  // Answers "<METHOD> <path>" by calling fn with each request (which is
  // recorded first); a handler wins over a fixed answer.
  void handle(const std::string& methodAndPath, std::function<Answer(const Seen&)> fn) {
    std::lock_guard lock(mu_);
    handlers_[methodAndPath] = std::move(fn);
  }
  void clearSeen() {
    std::lock_guard lock(mu_);
    seen_.clear();
  }
  // Announces a release on the feed.
  void release(const std::string& version) {
    answer("GET /api/app/version",
           {200, R"({"version":")" + version +
                     R"(","release_notes":"Fixes.","download_url":"https://example.test/dl","published_at":"2026-12-01T00:00:00Z"})"});
  }
  // Answers requests that no per-path handler takes, before the fixed answers
  // do; nullopt passes on. It runs under the server's lock, one request at a
  // time.
  void handle(std::function<std::optional<Answer>(const Seen&)> h) {
    std::lock_guard lock(mu_);
    handler_ = std::move(h);
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  static void write(httplib::Response& res, const Answer& a) {
    res.status = a.status;
    for (const auto& [name, value] : a.headers) res.set_header(name, value);
    if (!a.body.empty()) res.set_content(a.body, a.contentType);
  }
  static std::string rawQuery(const httplib::Request& req) {
    std::string q;
    for (const auto& [k, v] : req.params) q += (q.empty() ? "" : "&") + k + "=" + v;
    return q;
  }

  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::function<Answer(const Seen&)>> handlers_;
  std::function<std::optional<Answer>(const Seen&)> handler_;
  std::vector<Seen> seen_;
};

using testutil::EnvVar;

// Points the relay's service address at base for the life of the object.
class ServerURLEnv : public EnvVar {
 public:
  explicit ServerURLEnv(const std::string& value) : EnvVar("QUORVATEL_SERVER_URL", value) {}
};

}  // namespace testvendor
