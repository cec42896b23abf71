// A crawl killed with SIGKILL, as a crash or a power cut would end it: the
// real dev server crawls a loopback site and is killed at several moments
// (after a few stored pages, after many, a set time after the start). Each
// time the database file must open, pass SQLite's integrity check and hold
// every page the server had announced as stored before it died; after the
// last kill a crawl of the same property runs to its end. And a bridge told
// to stop (SIGTERM) while it imports a long access log ends at once, with
// nothing of the log stored.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "net/loopback.h"

namespace {

using namespace std::chrono_literals;
constexpr int kPages = 400;

// The site: /p/0 .. /p/399, each linking on to the next three, with enough
// text that each page is a real write.
class Site {
 public:
  Site() {
    srv_.server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      std::this_thread::sleep_for(2ms);  // a little like a real server
      std::string body = "<!doctype html><html><head><title>Page " + std::to_string(n) + "</title></head><body><h1>Page " +
                         std::to_string(n) + "</h1>";
      for (int i = 0; i < 40; ++i) body += "<p>Words of page " + std::to_string(n) + ", paragraph " + std::to_string(i) + ".</p>";
      for (int k = 1; k <= 3; ++k)
        if (n + k < kPages) body += "<a href=\"/p/" + std::to_string(n + k) + "\">next</a>";
      res.set_content(body + "</body></html>", "text/html; charset=utf-8");
    });
    srv_.Start();
  }
  std::string url(int n) const { return srv_.url("/p/" + std::to_string(n)); }

 private:
  testnet::LoopbackServer srv_;
};

// One run of the real dev server over a HOME of the test's.
class Devserver {
 public:
  explicit Devserver(const std::string& home) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      execl(QV_DEVSERVER, QV_DEVSERVER, "--port", "0", "--token", "crash-test-token", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // "listening on http://127.0.0.1:PORT"
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    auto colon = line.rfind(':');
    if (line.rfind("listening on", 0) == 0 && colon != std::string::npos) port_ = std::stoi(line.substr(colon + 1));
  }
  ~Devserver() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    stopEvents();
  }
  bool ok() const { return port_ > 0; }

  base::Result<base::json::Value> call(std::string_view name, std::string args) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30s);
    std::string body = "{\"id\": " + std::to_string(binding::MethodID(name)) + ", \"args\": " + args + "}";
    auto res = c.Post("/api/call", {{"Authorization", "Bearer crash-test-token"}}, body, "application/json");
    if (!res) return base::Fail(std::string(name) + ": no answer");
    auto v = base::json::Parse(res->body);
    if (!v) return base::Fail(std::string(name) + ": " + res->body);
    if (const auto* e = v->find("error")) return base::Fail(std::string(name) + ": " + e->asString());
    return *v->find("result");
  }

  // Reads the event stream on a thread: the address of every crawl:result
  // (sent once the page's store has returned), and whether the crawl ended.
  void watchEvents() {
    events_ = std::thread([this] {
      httplib::Client c("127.0.0.1", port_);
      c.set_read_timeout(120s);
      std::string buf;
      c.Get("/api/events", {{"Authorization", "Bearer crash-test-token"}}, [&](const char* data, size_t n) {
        buf.append(data, n);
        for (size_t end; (end = buf.find("\n\n")) != std::string::npos; buf.erase(0, end + 2)) {
          std::string ev = buf.substr(0, end);
          std::string name, payload;
          for (size_t at = 0; at < ev.size();) {
            size_t nl = ev.find('\n', at);
            std::string line = ev.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (line.rfind("event: ", 0) == 0) name = line.substr(7);
            if (line.rfind("data: ", 0) == 0) payload += line.substr(6);
            at = nl == std::string::npos ? ev.size() : nl + 1;
          }
          std::lock_guard lock(mu_);
          ++seen_[name];
          if (name == "crawl:result") {
            if (auto v = base::json::Parse(payload))
              if (const auto* u = v->find("URL"); u && u->isString()) stored_.push_back(u->asString());
          } else if (name == "crawl:complete") {
            complete_ = true;
          }
          cv_.notify_all();
        }
        return !stopping_;
      });
    });
  }

  // Waits until n results were announced (or the crawl ended, or 60 s).
  void waitForResults(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 60s, [&] { return stored_.size() >= n || complete_; });
  }
  // Waits until an event of this name came (or 60 s).
  bool waitForEvent(const std::string& name) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 60s, [&] { return seen_[name] > 0; });
  }
  bool waitForComplete() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 120s, [&] { return complete_; });
  }
  // SIGKILL; the addresses announced before it.
  std::vector<std::string> killNow() {
    std::vector<std::string> seen;
    {
      std::lock_guard lock(mu_);
      seen = stored_;
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    stopEvents();
    return seen;
  }
  // SIGTERM; whether the process ended within the timeout (it is killed
  // otherwise).
  bool terminateWithin(std::chrono::seconds timeout) {
    kill(pid_, SIGTERM);
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    std::thread reaper([&] {
      waitpid(pid_, nullptr, 0);
      std::lock_guard l(m);
      ended = true;
      cv.notify_all();
    });
    bool inTime;
    {
      std::unique_lock l(m);
      inTime = cv.wait_for(l, timeout, [&] { return ended; });
    }
    if (!inTime) kill(pid_, SIGKILL);
    reaper.join();
    reaped_ = true;
    stopEvents();
    return inTime;
  }
  void stopGracefully() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    stopEvents();
  }

 private:
  void stopEvents() {
    stopping_ = true;
    if (events_.joinable()) events_.join();
  }

  pid_t pid_ = -1;
  int port_ = 0;
  bool reaped_ = false;
  std::thread events_;
  std::atomic<bool> stopping_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> stored_;
  std::map<std::string, int> seen_;  // events by name
  bool complete_ = false;
};

struct FileCheck {
  std::string integrity;
  std::set<std::string> urls;
};

FileCheck checkFile(const std::string& path) {
  FileCheck out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out.integrity = std::string("open: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) out.integrity += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT url FROM scrape_results", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) out.urls.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(KilledCrawl, StoreSurvivesSigkillAtAnyMoment) {
  testutil::TempDir home;
  std::filesystem::create_directories(home.file(".cache/quorvatel"));
  std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                             home.file(".cache/quorvatel/schemaorg-all-https.jsonld"));
  const std::string file = home.file(".config/quorvanel/quorvanel.db");
  Site site;

  int64_t property = 0;
  {
    Devserver first(home.path().string());
    ASSERT_TRUE(first.ok());
    auto p = first.call("CreateProperty", "[\"Crash site\", \"" + site.url(0) + "\"]");
    ASSERT_TRUE(p) << p.error().message();
    property = static_cast<int64_t>(p->find("id")->asDouble());
    first.stopGracefully();
  }

  struct Moment {
    const char* name;
    size_t results;  // kill once this many pages were announced ...
    std::chrono::milliseconds after;  // ... or this long after the start
  };
  const Moment moments[] = {
      {"at the start", 0, 0ms},       {"after the first page", 1, 0ms}, {"after a few pages", 7, 0ms},
      {"mid-crawl", 60, 0ms},         {"later on", 150, 0ms},           {"a set time in", 0, 400ms},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    Devserver dev(home.path().string());
    ASSERT_TRUE(dev.ok());
    dev.watchEvents();
    std::this_thread::sleep_for(100ms);  // the stream is open before the crawl starts
    auto started = dev.call("StartCrawl", "[" + std::to_string(property) + ", \"" + site.url(0) + "\"]");
    ASSERT_TRUE(started) << started.error().message();
    if (m.results) dev.waitForResults(m.results);
    std::this_thread::sleep_for(m.after);
    std::vector<std::string> announced = dev.killNow();
    FileCheck got = checkFile(file);
    EXPECT_EQ(got.integrity, "ok");
    for (const std::string& u : announced) EXPECT_TRUE(got.urls.count(u)) << u << " was announced but is not stored";
    // A page may be announced twice (a provisional record, then the final one).
    size_t pages = std::set<std::string>(announced.begin(), announced.end()).size();
    std::printf("[ killed %s: %zu pages announced, %zu stored ]\n", m.name, pages, got.urls.size());
  }

  // The next crawl of the property runs normally to its end.
  Devserver last(home.path().string());
  ASSERT_TRUE(last.ok());
  last.watchEvents();
  std::this_thread::sleep_for(100ms);
  auto started = last.call("StartCrawl", "[" + std::to_string(property) + ", \"" + site.url(0) + "\"]");
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_TRUE(last.waitForComplete());
  last.stopGracefully();
  FileCheck got = checkFile(file);
  EXPECT_EQ(got.integrity, "ok");
  for (int n = 0; n < kPages; ++n) EXPECT_TRUE(got.urls.count(site.url(n))) << site.url(n);
}

int64_t countRows(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

// The bridge told to stop while it imports a log that takes far longer to
// import than the bound below: the import is cancelled first, so the process
// ends at once; the store holds no import of the log, and what the import
// had written is gone once the bridge starts again.
TEST(StoppedBridge, SigtermDuringAnImportEndsItWithNothingStored) {
  testutil::TempDir home;
  const std::string file = home.file(".config/quorvanel/quorvanel.db");
  const std::string log = home.file("access.log");
  {
    std::ofstream out(log, std::ios::binary);
    std::string chunk;
    for (int i = 0; chunk.size() < (1u << 20); ++i)
      chunk += "198.51.100.7 - - [01/May/2024:10:00:00 +0000] \"GET /p" + std::to_string(i) +
               " HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (compatible; GPTBot/1.0)\"\n";
    for (int i = 0; i < 100; ++i) out << chunk;
  }
  Devserver dev(home.path().string());
  ASSERT_TRUE(dev.ok());
  auto p = dev.call("CreateProperty", R"(["Logs", "https://logs.test/"])");
  ASSERT_TRUE(p) << p.error().message();
  const int64_t property = static_cast<int64_t>(p->find("id")->asDouble());
  dev.watchEvents();
  std::this_thread::sleep_for(100ms);  // the stream is open before the import starts
  std::thread import([&] {
    (void)dev.call("ImportBotAccessLogPath", "[" + std::to_string(property) + ", " + base::json::Quote(log) + "]");
  });
  EXPECT_TRUE(dev.waitForEvent("botlogs:import_progress"));
  EXPECT_TRUE(dev.terminateWithin(20s));
  import.join();
  EXPECT_EQ(countRows(file, "SELECT COUNT(*) FROM bot_log_imports WHERE complete = 1"), 0);
  Devserver again(home.path().string());
  ASSERT_TRUE(again.ok());
  again.stopGracefully();
  EXPECT_EQ(countRows(file, "SELECT COUNT(*) FROM bot_log_imports"), 0);
  EXPECT_EQ(countRows(file, "SELECT COUNT(*) FROM bot_hits"), 0);
}

}  // namespace
