// What the documentation-site crawl benchmarks share: the PostgreSQL manual
// that Debian installs, served from loopback by a server in its own process,
// and runs measured in their own processes, so that each peak resident
// figure belongs to that run alone and not to the benchmark process or to
// the server.
//
// Peak memory: a forked child starts with the pages it shares with the
// benchmark process counted as its own, and the kernel carries a process's
// high-water mark across exec. Each measured child therefore resets its
// high-water mark (writing 5 to /proc/self/clear_refs) as its first step and
// reports the resident size it started from beside the peak. For a command
// (wget) the peak comes from wait4 and can never be below that start figure,
// which is why both are reported; the benchmark process keeps no large data
// while it forks, so the start figure stays small.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "net/loopback.h"

namespace docsite {

inline constexpr const char* kDocDir = "/usr/share/doc/postgresql-doc-15/html";

// Empty when the site can be served; otherwise why not.
inline std::string missingPrerequisite(bool needWget) {
  if (!std::filesystem::exists(std::string(kDocDir) + "/index.html")) return "postgresql-doc-15 is not installed";
  if (needWget && std::system("command -v wget >/dev/null 2>&1") != 0) return "wget is not installed";
  return "";
}

inline double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double cpuSeconds(const rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// A "VmRSS" or "VmHWM" figure of a process's status file ("self" or a pid),
// in KiB; 0 when it cannot be read.
inline long statusKiB(const std::string& process, const char* key) {
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return 0;
}
inline long selfStatusKiB(const char* key) { return statusKiB("self", key); }

// The highest anonymous resident size ("RssAnon") of this process while it
// lives, sampled every 10 ms. The resident peak (VmHWM) also counts the
// pages of files mapped into the process, such as the database's memory map,
// which the kernel may drop at any time; this is the memory the program
// itself holds.
class AnonPeak {
 public:
  AnonPeak() {
    sampler_ = std::thread([this] {
      while (!done_.load()) {
        peak_ = std::max(peak_.load(), selfStatusKiB("RssAnon"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~AnonPeak() { Stop(); }
  AnonPeak(const AnonPeak&) = delete;
  AnonPeak& operator=(const AnonPeak&) = delete;
  // Stops sampling; the peak in KiB.
  long Stop() {
    done_ = true;
    if (sampler_.joinable()) sampler_.join();
    return peak_.load();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> peak_{0};
  std::thread sampler_;
};

// Lets the high-water mark start again from the current resident size.
inline void resetPeakRSS() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return;
  (void)!::write(fd, "5", 1);
  ::close(fd);
}

inline bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

inline bool readAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t k = ::read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Reads every file of the site once, so that no client pays for a cold disk.
inline void warmFileCache() {
  std::vector<char> buf(1 << 16);
  for (const auto& e : std::filesystem::recursive_directory_iterator(kDocDir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  }
}

// What the server answered one client.
struct ClientStats {
  long requests = 0;
  long gets = 0;
  long heads = 0;
  long htmlPages = 0;  // GET answered 200 with text/html
};

struct ServerStats {
  ClientStats ours, wget;  // told apart by user agent
};

// A generated shop of n product pages: "/" links to /p/1, and page k links
// first to k+1 (so the depth-first walk goes n pages deep), then to 2k, to
// k/2 and home; each page has a title, a description, a canonical link,
// Product JSON-LD, two images and a paragraph of text. About 2 KB a page,
// or with pageBytes more paragraphs of reviews up to about that size.
inline std::string generatedPage(long k, long n, size_t pageBytes = 0) {
  std::string p = std::to_string(k);
  std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Product " + p +
                     " | Generated shop</title><meta name=\"description\" content=\"Everything about product " + p +
                     ", its price and its reviews.\"><link rel=\"canonical\" href=\"/p/" + p +
                     "\"><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":"
                     "\"Product\",\"name\":\"Product " + p + "\",\"image\":\"/img/" + p +
                     ".jpg\",\"description\":\"Product " + p +
                     " of the generated shop\",\"sku\":\"SKU-" + p +
                     "\",\"offers\":{\"@type\":\"Offer\",\"price\":\"" + p +
                     ".99\",\"priceCurrency\":\"EUR\",\"availability\":\"https://schema.org/InStock\"}}"
                     "</script></head><body><header><a href=\"/\">Home</a></header><main><h1>Product " + p +
                     "</h1><img src=\"/img/" + p + ".jpg\" alt=\"Product " + p + "\" width=\"400\" height=\"300\">"
                     "<p>Product " + p + " is one of the many products of this shop. It comes in several colours and "
                     "sizes, ships within two days and can be returned within a month. Customers who bought it also "
                     "looked at the products linked below.</p><img src=\"/img/" + p + "-detail.jpg\" alt=\"\"><ul>";
  auto link = [&](long to, const char* text) {
    if (to < 1 || to > n) return;
    html += "<li><a href=\"/p/" + std::to_string(to) + "\">" + text + " " + std::to_string(to) + "</a></li>";
  };
  link(k + 1, "Next product");
  link(2 * k, "Related product");
  link(k / 2, "Earlier product");
  html += "</ul>";
  for (long review = 1; html.size() < pageBytes; ++review)
    html += "<section class=\"review\"><h2>Review " + std::to_string(review) + "</h2><p>A customer wrote that product " +
            p + " arrived on time, was <em>exactly</em> as described and still works after months of daily use; " +
            "the <a href=\"/help/returns\">returns page</a> was not needed.</p></section>";
  html += "</main><footer><a href=\"/\">Back to the shop</a></footer></body></html>\n";
  return html;
}

// The site served from a child process on 127.0.0.1, addressed as localhost,
// without content coding: the documentation site, or with generatedPages
// above 0 the generated shop.
class Server {
 public:
  explicit Server(long generatedPages = 0, size_t pageBytes = 0) : generated_(generatedPages), pageBytes_(pageBytes) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { Stop(); }

  // Forks the server; false when it did not come up.
  bool Start() {
    int cmd[2], reply[2];
    if (::pipe(cmd) != 0) return false;
    if (::pipe(reply) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::close(cmd[1]);
      ::close(reply[0]);
      serve(cmd[0], reply[1], generated_, pageBytes_);
      ::_exit(0);
    }
    ::close(cmd[0]);
    ::close(reply[1]);
    cmd_ = cmd[1];
    reply_ = reply[0];
    int port = 0;
    if (!readAll(reply_, &port, sizeof port) || port <= 0) return false;
    port_ = port;
    return true;
  }

  std::string url(const std::string& path) const { return "http://localhost:" + std::to_string(port_) + path; }

  // The counts since the last call; every request has been answered and
  // counted by then.
  ServerStats Take() {
    ServerStats s;
    char c = 'r';
    if (!writeAll(cmd_, &c, 1) || !readAll(reply_, &s, sizeof s)) return {};
    return s;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::close(cmd_);  // end of input tells the server to stop
    ::close(reply_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static void serve(int cmdFd, int replyFd, long generated, size_t pageBytes) {
    testnet::LoopbackServer srv;
    std::mutex mu;
    ServerStats stats;
    std::atomic<long> started{0}, counted{0};
    if (generated > 0) {
      srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>Generated shop</title><a href=\"/p/1\">Products</a>\n", "text/html");
      });
      srv.server().Get(R"(/p/(\d+))", [generated, pageBytes](const httplib::Request& req, httplib::Response& res) {
        long k = std::atol(req.matches[1].str().c_str());
        if (k < 1 || k > generated) {
          res.status = 404;
          return;
        }
        res.set_content(generatedPage(k, generated, pageBytes), "text/html; charset=utf-8");
      });
    } else {
      srv.server().set_mount_point("/", kDocDir);
    }
    srv.server().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
      started.fetch_add(1);
      // Every client gets the files' own bytes. Left to itself the server
      // library compresses each text answer on the fly with Brotli at its
      // slowest quality when a client accepts it (the crawl does, wget does
      // not), and the crawl's figures would time the server's compressor.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.server().set_logger([&](const httplib::Request& req, const httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        ClientStats& c = req.get_header_value("User-Agent").rfind("Wget", 0) == 0 ? stats.wget : stats.ours;
        ++c.requests;
        if (req.method == "GET") ++c.gets;
        if (req.method == "HEAD") ++c.heads;
        if (req.method == "GET" && res.status == 200 &&
            res.get_header_value("Content-Type").rfind("text/html", 0) == 0)
          ++c.htmlPages;
      }
      counted.fetch_add(1);
    });
    srv.Start();
    int port = srv.port();
    (void)writeAll(replyFd, &port, sizeof port);
    char c;
    while (readAll(cmdFd, &c, 1)) {
      // A client may have its last answer before the server has logged it.
      while (counted.load() < started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ServerStats out;
      {
        std::lock_guard lock(mu);
        out = stats;
        stats = {};
      }
      if (!writeAll(replyFd, &out, sizeof out)) break;
    }
    srv.Stop();
  }

  long generated_ = 0;
  size_t pageBytes_ = 0;
  pid_t pid_ = -1;
  int cmd_ = -1, reply_ = -1;
  int port_ = 0;
};

// How a measured run went. The figures array carries whatever the run
// itself reports.
struct RunFigures {
  bool ok = false;
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user and system, every thread of the run
  long startRSSKiB = 0;   // resident size right after the high-water reset
  long peakRSSKiB = 0;
  double figures[16] = {};
};

// Runs fn in a forked child with its standard output sent to /dev/null (a
// crawl prints a line per page) and brings back the child's wall and CPU
// time, its resident peak and the figures fn wrote. The caller must have no
// other thread running.
inline RunFigures runInChild(const std::function<void(double* figures)>& fn) {
  RunFigures out;
  int p[2];
  if (::pipe(p) != 0) return out;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) return out;
  if (pid == 0) {
    ::close(p[0]);
    resetPeakRSS();
    RunFigures r;
    r.startRSSKiB = selfStatusKiB("VmRSS");
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    double t0 = monotonicSeconds();
    fn(r.figures);
    r.wallSeconds = monotonicSeconds() - t0;
    getrusage(RUSAGE_SELF, &after);
    r.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    r.peakRSSKiB = selfStatusKiB("VmHWM");
    r.ok = true;
    (void)writeAll(p[1], &r, sizeof r);
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(p[1]);
  bool got = readAll(p[0], &out, sizeof out);
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) out.ok = false;
  return out;
}

// Runs a command in dir with its output discarded; its peak is wait4's
// ru_maxrss, which includes the child's start figure (see the top).
inline RunFigures runCommand(const std::vector<std::string>& argv, const std::string& dir, int* exitCode) {
  RunFigures out;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return out;
  std::fflush(stdout);
  std::fflush(stderr);
  double t0 = monotonicSeconds();
  pid_t pid = ::fork();
  if (pid < 0) return out;
  if (pid == 0) {
    resetPeakRSS();
    long start = selfStatusKiB("VmRSS");
    (void)writeAll(p[1], &start, sizeof start);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(p[1]);
  (void)readAll(p[0], &out.startRSSKiB, sizeof out.startRSSKiB);
  ::close(p[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  out.wallSeconds = monotonicSeconds() - t0;
  out.cpuSeconds = cpuSeconds(ru);
  out.peakRSSKiB = ru.ru_maxrss;
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) != 126 && WEXITSTATUS(status) != 127;
  return out;
}

// Points HOME and the XDG folders of this process at folders under root, as
// a fresh user's, with the real schema.org vocabulary in its cache so that
// structured data is validated and the vocabulary never fetched.
inline void useFreshHome(const std::filesystem::path& root) {
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "conf").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  std::filesystem::create_directories(root / "cache/quorvatel");
  std::error_code ec;
  std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                             root / "cache/quorvatel/schemaorg-all-https.jsonld", ec);
  unsetenv("QUORVATEL_ACCOUNT_TOKEN");
}

// wget's recursive spider over site from start, after whatever ran before it
// (what the server counted until now is dropped); ok when it ran to the end
// (it exits 8 when it met a broken link).
struct WgetRun {
  RunFigures run;
  ServerStats served;
  bool ok = false;
  double pagesPerSecond() const { return static_cast<double>(served.wget.htmlPages) / run.wallSeconds; }
};
inline WgetRun wgetSpider(Server& site, const std::string& start) {
  (void)site.Take();
  char dir[] = "/tmp/qv-wget-XXXXXX";
  WgetRun out;
  if (!::mkdtemp(dir)) return out;
  int rc = 0;
  out.run = runCommand({"wget", "--spider", "-r", "-l", "inf", "-nd", "-q", "-e", "robots=off", start}, dir, &rc);
  out.served = site.Take();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  out.ok = out.run.ok && (rc == 0 || rc == 8);
  return out;
}

// Starts the site for a benchmark, with the disk cache warm; false, with the
// benchmark skipped and the reason given, when it cannot be served.
inline bool startSite(benchmark::State& state, Server& site, bool needWget) {
  if (std::string why = missingPrerequisite(needWget); !why.empty()) {
    state.SkipWithError(why.c_str());
    return false;
  }
  warmFileCache();
  if (!site.Start()) {
    state.SkipWithError("the site server did not start");
    return false;
  }
  return true;
}

inline double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace docsite
