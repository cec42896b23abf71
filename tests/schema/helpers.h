// Shared pieces of the structured-data tests: a loopback server that plays
// the schema.org site, an adjustable clock and a log capture.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/timeutil.h"
#include "common/log_capture.h"
#include "common/testutil.h"
#include "schema/fetch.h"
#include "schema/registry.h"

namespace schematest {

inline std::string RealVocabularyPath() { return std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld"; }
inline std::string Fixture(const std::string& name) {
  return testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/schema/" + name);
}

inline constexpr const char* kBulkPath = "/version/latest/schemaorg-all-https.jsonld";
inline constexpr const char* kContextPath = "/docs/jsonldcontext.json";

// Plays the schema.org site on 127.0.0.1: each path answers with a set status
// and body and counts its requests.
class SiteServer {
 public:
  SiteServer() {
    for (const char* p : {kBulkPath, kContextPath}) {
      std::string path = p;
      server_.Get(path, [this, path](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        ++hits_[path];
        auto it = answers_.find(path);
        if (it == answers_.end()) {
          res.status = 404;
          return;
        }
        res.status = it->second.first;
        res.set_content(it->second.second, "application/ld+json");
      });
    }
    // One request per connection, so that stopping never waits on an idle
    // kept-alive connection of the client.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from here on; connections queue until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server whose loop has not begun, so wait for it.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~SiteServer() {
    server_.stop();
    thread_.join();
  }
  void answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mu_);
    answers_[path] = {status, std::move(body)};
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::map<std::string, int> hits_;
};

// An address where nothing listens: a port bound and released again.
inline std::string RefusingURL() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

// A clock the test moves by hand.
class ManualClock {
 public:
  ManualClock() : now_(base::Now()) {}
  base::SysTime now() const {
    std::lock_guard lock(mu_);
    return now_;
  }
  void advance(std::chrono::seconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  schema::ClockFunc func() {
    return [this] { return now(); };
  }

 private:
  mutable std::mutex mu_;
  base::SysTime now_;
};

using testutil::LogCapture;

// The process registry's vocabulary, loaded once from the real file placed in
// the temporary cache folder that the test environment sets up.
schema::Registry& RealRegistry();

}  // namespace schematest
