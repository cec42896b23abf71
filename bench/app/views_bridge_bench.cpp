// The views as the window waits for them: each call of the views benchmark
// (view_calls.h, the same arguments) sent to the release dev bridge
// (quorvatel-devserver, a process of its own) over loopback HTTP as the
// front end sends it, its whole answer read. The bridge runs over a copy of
// the views benchmark's kept store ($QV_BENCH_STORES; a missing store is
// built and kept first), one store at a time: every call of one store, then
// the next store.
//
//   QV_BENCH_STORES=<folder> build/release/bench/app/bench_app
//       --benchmark_filter='BM_Bridge' --benchmark_out=bridge.json
//       --benchmark_out_format=json   (one line; one store alone:
//       --benchmark_filter='BM_Bridge.*/100000/1$')
//   python3 bench/bridge_table.py --inproc views.json --bridge bridge.json
//
// Each figure: a warm call first, then three timed calls (or
// $QV_BENCH_REPEATS), the median reported; the time runs from the request's
// first byte sent to the answer's last byte read, the connection already
// open. Counters: answer_MiB (the body as it crossed, the {"result": ...}
// envelope included), first_byte_ms (when the answer's first byte came: the
// view, its encoding and the envelope; the rest is the transfer and the
// read), call_ms and envelope_ms (what the bridge says the method, its
// answer's JSON included, and the envelope took: its Server-Timing), load1 (the machine's load average after the call) and busy (the
// busy processes this run added, $QV_BENCH_LOAD, for the whole run: the
// in-process benchmark's calls of the same run are timed under it too).
//
// Beside the calls: the exports the window starts (the JSON Lines export and
// the client report saved to a file, the competitor report, the
// Verifications CSV walk of 5,000-page calls), with how far the bridge's
// anonymous memory rose over its level before (anon_rise_MiB); the dashboard's
// visit as the page makes it (the property and the property list, then its
// four calls at once, each on a connection of its own), warm and cold. Cold:
// the bridge stopped (the file closed and its log copied in), the database
// file and its -wal and -shm dropped from the kernel's file cache
// (posix_fadvise, that file alone, not the machine's caches), the bridge
// started again and the visit made at once; counters start_ms (start to
// listening), read_MiB (what the bridge read from the disk during the visit).
//
// With $QV_BENCH_DIGESTS set every answer's result is digested as the
// in-process benchmark digests it ("digest <method> <arguments> <shape>
// <bytes> <sha256>" on stderr), so both benchmarks' lines can be compared.
// $QV_BENCH_BRIDGE names another bridge program (a build before, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "bind/registry.h"
#include "bound_store.h"
#include "common/testutil.h"
#include "memory_peak.h"
#include "view_calls.h"

extern char** environ;

namespace benchviews {
// In views_bench.cpp: the kept store of pages and shape, built first when
// missing, and the values its calls' arguments name.
bool KeptStore(int pages, int shape, std::string& file, std::map<std::string, std::string>& vars, std::string& why);
const char* ShapeName(int shape);
}  // namespace benchviews

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---- the client: one request on an open connection, its answer read whole

struct Answer {
  int status = 0;
  std::string body;
  double firstByteMs = 0, totalMs = 0;
  // What the bridge says the method and the envelope took (its
  // Server-Timing header), or -1.
  double callMs = -1, envelopeMs = -1;
  std::string error;
};

// The duration of name in a Server-Timing value ("call;dur=1.5, ..."), or -1.
double serverTiming(const std::string& value, const std::string& name) {
  const size_t at = value.find(name + ";dur=");
  return at == std::string::npos ? -1 : std::atof(value.c_str() + at + name.size() + 5);
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool sendAll(int fd, const std::string& s) {
  for (size_t off = 0; off < s.size();) {
    const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

// The value of header name (lower case) in head, or "".
std::string headerValue(const std::string& head, const std::string& name) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  size_t from = at + 3 + name.size();
  while (from < head.size() && head[from] == ' ') ++from;
  return head.substr(from, head.find("\r\n", from) - from);
}

// POST /api/call as the front end sends it (bearer token, JSON body), on a
// new connection opened before the clock starts.
Answer call(int port, const std::string& token, const std::string& body) {
  Answer a;
  const int fd = connectTo(port);
  if (fd < 0) return a.error = "connect: " + std::string(std::strerror(errno)), a;
  const std::string request = "POST /api/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto start = Clock::now();
  if (!sendAll(fd, request)) {
    ::close(fd);
    return a.error = "send failed", a;
  }
  std::string head;
  std::vector<char> buf(1 << 16);
  size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) {
      ::close(fd);
      return a.error = "the answer ended in its head", a;
    }
    if (head.empty()) a.firstByteMs = msSince(start);
    head.append(buf.data(), size_t(n));
    headEnd = head.find("\r\n\r\n");
  }
  a.status = std::atoi(head.c_str() + head.find(' ') + 1);
  const std::string length = headerValue(head.substr(0, headEnd + 2), "content-length");
  if (length.empty()) {
    ::close(fd);
    return a.error = "an answer without a length", a;
  }
  const size_t want = std::strtoull(length.c_str(), nullptr, 10);
  const std::string timing = headerValue(head.substr(0, headEnd + 2), "server-timing");
  a.callMs = serverTiming(timing, "call");
  a.envelopeMs = serverTiming(timing, "envelope");
  // Read into the answer's own buffer, as a client that knows the length
  // does.
  a.body.resize(want);
  size_t got = std::min(want, head.size() - headEnd - 4);
  std::memcpy(a.body.data(), head.data() + headEnd + 4, got);
  while (got < want) {
    const ssize_t n = ::recv(fd, a.body.data() + got, want - got, 0);
    if (n <= 0) {
      ::close(fd);
      return a.error = "the answer ended after " + std::to_string(got) + " of " + length + " bytes", a;
    }
    got += size_t(n);
  }
  a.totalMs = msSince(start);
  ::close(fd);
  return a;
}

std::string callBody(const std::string& method, const std::string& args) {
  return "{\"id\": " + std::to_string(binding::MethodID(method)) + ", \"args\": " + args + "}";
}

// The method's result out of its envelope, or its error text in why.
bool result(const Answer& a, std::string_view& out, std::string& why) {
  if (!a.error.empty()) return why = a.error, false;
  constexpr std::string_view kOpen = "{\"result\":";
  std::string_view b(a.body);
  if (a.status != 200 || !b.starts_with(kOpen) || !b.ends_with('}'))
    return why = "HTTP " + std::to_string(a.status) + ": " + std::string(b.substr(0, 300)), false;
  out = b.substr(kOpen.size(), b.size() - kOpen.size() - 1);
  return true;
}

// ---- the bridge: the release program over a copy of a kept store

long procField(pid_t pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

double load1() {
  std::ifstream in("/proc/loadavg");
  double v = 0;
  in >> v;
  return v;
}

std::string bridgeProgram() {
  const char* p = std::getenv("QV_BENCH_BRIDGE");
  return p && *p ? p : QV_DEVSERVER;
}

class Bridge {
 public:
  int pages = 0, shape = 0;
  std::map<std::string, std::string> vars;
  std::string token = "bench-bridge-token";
  int port = 0;
  pid_t pid = -1;

  // The folder's layout is the program's own: $XDG_CONFIG_HOME/quorvanel/.
  std::string db() const { return dir_.file("config/quorvanel/quorvanel.db"); }
  std::string saved() const { return dir_.file("saved"); }

  bool open(int pagesArg, int shapeArg, std::string& why) {
    pages = pagesArg;
    shape = shapeArg;
    std::string kept;
    if (!benchviews::KeptStore(pages, shape, kept, vars, why)) return false;
    std::filesystem::create_directories(dir_.file("config/quorvanel"));
    std::filesystem::create_directories(dir_.file("cache/quorvatel"));
    std::filesystem::create_directories(saved());
    std::filesystem::copy_file(kept, db(), std::filesystem::copy_options::overwrite_existing);
    // The copy alone is read from here on (see restoreKept).
    benchapp::dropFromFileCache(kept);
    // Stored JSON-LD is checked again as it is read: against a copy of the
    // real vocabulary, never the network.
    std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                               dir_.file("cache/quorvatel/schemaorg-all-https.jsonld"),
                               std::filesystem::copy_options::skip_existing);
    return start(why);
  }

  // Starts the program and waits until it listens.
  bool start(std::string& why) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return why = "pipe failed", false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, dir_.file("bridge.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (!v.starts_with("HOME=") && !v.starts_with("XDG_CONFIG_HOME=") && !v.starts_with("XDG_CACHE_HOME=") &&
          !v.starts_with("XDG_DATA_HOME="))
        env.emplace_back(v);
    }
    env.push_back("HOME=" + dir_.path().string());
    env.push_back("XDG_CONFIG_HOME=" + dir_.file("config"));
    env.push_back("XDG_CACHE_HOME=" + dir_.file("cache"));
    env.push_back("XDG_DATA_HOME=" + dir_.file("data"));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = bridgeProgram();
    std::vector<std::string> args = {program, "--port", "0", "--token", token, "--save-dir", saved()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = Clock::now();
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid = -1;
      return why = "start " + program + ": " + std::strerror(rc), false;
    }
    // "listening on http://127.0.0.1:PORT"
    std::string said;
    char buf[256];
    const auto until = Clock::now() + std::chrono::minutes(5);
    while (said.find('\n') == std::string::npos && Clock::now() < until) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      said.append(buf, size_t(n));
    }
    ::close(out[0]);
    const size_t at = said.find("127.0.0.1:");
    if (at == std::string::npos) {
      stop();
      return why = "the bridge did not say it listens (see " + dir_.file("bridge.log") + ")", false;
    }
    port = std::atoi(said.c_str() + at + 10);
    startMs = msSince(started_);
    return true;
  }

  // Stops the program as the user's window is closed: it closes the file,
  // which copies the log into it.
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }

  ~Bridge() { stop(); }

  double startMs = 0;

 private:
  testutil::TempDir dir_;
  Clock::time_point started_;
};

// The bridge of the store a benchmark names; the one before is stopped
// first, so one store's bridge and file are in memory at a time.
Bridge* bridgeFor(benchmark::State& state, int pages, int shape) {
  static std::unique_ptr<Bridge> current;
  static std::map<std::pair<int, int>, std::string> failed;
  const std::pair<int, int> key{pages, shape};
  if (auto f = failed.find(key); f != failed.end()) return state.SkipWithError(f->second.c_str()), nullptr;
  if (current && current->pages == pages && current->shape == shape && current->pid > 0) return current.get();
  current.reset();
  auto b = std::make_unique<Bridge>();
  std::string why;
  if (!b->open(pages, shape, why)) {
    failed[key] = why;
    state.SkipWithError(why.c_str());
    return nullptr;
  }
  current = std::move(b);
  return current.get();
}

// ---- a background load: $QV_BENCH_LOAD busy processes for the whole run

class BusyLoad {
 public:
  BusyLoad() {
    const char* v = std::getenv("QV_BENCH_LOAD");
    const int n = v ? std::atoi(v) : 0;
    for (int i = 0; i < n; ++i) {
      const pid_t p = ::fork();
      if (p == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) asm volatile("");
      }
      if (p > 0) pids_.push_back(p);
    }
  }
  ~BusyLoad() {
    for (pid_t p : pids_) ::kill(p, SIGKILL);
    for (pid_t p : pids_) ::waitpid(p, nullptr, 0);
  }
  int size() const { return int(pids_.size()); }

 private:
  std::vector<pid_t> pids_;
};

// Started as the program starts, before any thread (the busy processes are
// forks of it), so that the in-process benchmark of the same run is timed
// under the same load.
BusyLoad& busyLoad() {
  static BusyLoad load;
  return load;
}
const int kBusyAtStart = busyLoad().size();

int busy() { return busyLoad().size(); }

int repeats() {
  const char* v = std::getenv("QV_BENCH_REPEATS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 3;
}

void label(benchmark::State& state, const std::string& kind, const std::string& method, const std::string& args,
           int shape) {
  state.SetLabel(kind + "\t" + method + "\t" + args + "\t" + benchviews::ShapeName(shape));
  state.counters["busy"] = busy();
}

// Whether a benchmark's warm call was made on this bridge: once before its
// first timed run.
bool warmed(const Bridge& b, const std::string& name) {
  static std::set<std::pair<pid_t, std::string>> done;
  return !done.insert({b.pid, name}).second;
}

// ---- one call of the views benchmark

void bridgeCall(benchmark::State& state, int pages, int shape, const char* kind, const char* name,
                const char* method, const char* args) {
  label(state, kind, method, args, shape);
  Bridge* b = bridgeFor(state, pages, shape);
  if (!b) return;
  const std::string filled = benchapp::ViewArgs(b->vars, args);
  const std::string body = callBody(method, filled);
  std::string why;
  std::string_view got;
  if (!warmed(*b, name)) {
    Answer warm = call(b->port, b->token, body);
    if (!result(warm, got, why)) return state.SkipWithError(why.c_str());
  }
  const bool digest = std::getenv("QV_BENCH_DIGESTS") != nullptr;
  Answer a;
  for (auto _ : state) {
    a = call(b->port, b->token, body);
    if (!result(a, got, why)) return state.SkipWithError(why.c_str());
    state.SetIterationTime(a.totalMs / 1000);
  }
  if (digest)
    std::fprintf(stderr, "digest %s %s %s %zu %s\n", method, filled.c_str(), benchviews::ShapeName(shape), got.size(),
                 base::SHA256Hex(benchapp::WithoutGeneratedAt(std::string(got))).c_str());
  state.counters["answer_MiB"] = double(a.body.size()) / (1 << 20);
  state.counters["first_byte_ms"] = a.firstByteMs;
  if (a.callMs >= 0) state.counters["call_ms"] = a.callMs;
  if (a.envelopeMs >= 0) state.counters["envelope_ms"] = a.envelopeMs;
  state.counters["load1"] = load1();
}

// ---- exports: the time until the window hears the export is done, and how
// far the bridge's anonymous memory rose above its level before

struct Exported {
  double ms = 0;
  int64_t bytes = 0;
};

using ExportRun = bool (*)(Bridge&, Exported&, std::string&);

void bridgeExport(benchmark::State& state, int pages, int shape, const char* kind, const char* name, ExportRun run) {
  label(state, kind, name, "", shape);
  Bridge* b = bridgeFor(state, pages, shape);
  if (!b) return;
  std::string why;
  Exported e;
  if (!warmed(*b, name) && !run(*b, e, why)) return state.SkipWithError(why.c_str());
  double rise = 0;
  for (auto _ : state) {
    // The bridge's anonymous memory, not its resident size: that counts the
    // pages of the mapped database file it reads, the kernel's file cache.
    benchmem::AnonPeak anon(b->pid);
    if (!run(*b, e, why)) return state.SkipWithError(why.c_str());
    state.SetIterationTime(e.ms / 1000);
    anon.stop();
    rise = anon.riseMiB();
  }
  state.counters["answer_MiB"] = double(e.bytes) / (1 << 20);
  state.counters["anon_rise_MiB"] = rise;
  state.counters["load1"] = load1();
}

// An export the bridge saves to a file (its save dialog answers a new file
// in the run's folder): the answer is the file's path, the bytes its size.
bool savedExport(Bridge& b, Exported& e, std::string& why, const std::string& method, const std::string& args) {
  Answer a = call(b.port, b.token, callBody(method, args));
  std::string_view got;
  if (!result(a, got, why)) return false;
  e.ms = a.totalMs;
  e.bytes = 0;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(b.saved(), ec)) {
    e.bytes += int64_t(f.file_size(ec));
    std::filesystem::remove(f.path(), ec);
  }
  if (e.bytes == 0) return why = method + " saved nothing: " + std::string(got.substr(0, 300)), false;
  return true;
}

bool clientReport(Bridge& b, Exported& e, std::string& why) {
  return savedExport(b, e, why, "ExportClientReport", R"([1, "html"])");
}
bool webpagesJSONL(Bridge& b, Exported& e, std::string& why) {
  return savedExport(b, e, why, "ExportWebpagesJSONL", "[1]");
}
bool competitorReport(Bridge& b, Exported& e, std::string& why) {
  Answer a = call(b.port, b.token, callBody("ExportCompetitorReport", "[1]"));
  std::string_view got;
  if (!result(a, got, why)) return false;
  e.ms = a.totalMs;
  e.bytes = int64_t(a.body.size());
  return true;
}

// The Verifications page's CSV: the SEO list walked 5,000 pages a call, as
// the front end reads it, until a short window.
bool verificationsCSVWalk(Bridge& b, Exported& e, std::string& why) {
  constexpr int kWindow = 5000;
  e = {};
  int64_t total = -1;
  for (int page = 1; total < 0 || int64_t(page - 1) * kWindow < total; ++page) {
    Answer a = call(b.port, b.token,
                    callBody("ListResultsWithSEOVerificationErrorsForProperty",
                             "[1, " + std::to_string(page) + ", " + std::to_string(kWindow) + R"(, "", "all"])"));
    std::string_view got;
    if (!result(a, got, why)) return false;
    e.ms += a.totalMs;
    e.bytes += int64_t(a.body.size());
    const size_t at = got.rfind("\"total\":");
    if (at == std::string::npos) return why = "the list's answer has no total", false;
    total = std::atoll(got.data() + at + 8);
  }
  return true;
}

// ---- the dashboard's visit: the property and the property list (the
// layout and the switcher), then the page's four calls at once

struct Visit {
  double ms = 0;
  std::map<std::string, double> callMs;
};

bool visit(Bridge& b, Visit& v, std::string& why) {
  struct Call {
    const char* name;
    const char* method;
    const char* args;
  };
  const std::vector<std::vector<Call>> steps = {
      {{"property_ms", "GetProperty", "[1]"}, {"properties_ms", "ListProperties", "[]"}},
      {{"metrics_ms", "GetPropertyDashboardMetrics", "[1]"},
       {"alerts_ms", "GetChangeAlertsForProperty", "[1]"},
       {"fixes_ms", "GetPriorityFixList", "[1, 50]"},
       {"context_ms", "GetPropertyReportContext", "[1]"}},
  };
  const auto start = Clock::now();
  for (const auto& step : steps) {
    std::vector<Answer> answers(step.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < step.size(); ++i)
      threads.emplace_back(
          [&, i] { answers[i] = call(b.port, b.token, callBody(step[i].method, step[i].args)); });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < step.size(); ++i) {
      std::string_view got;
      if (!result(answers[i], got, why)) return why = std::string(step[i].method) + ": " + why, false;
      v.callMs[step[i].name] = answers[i].totalMs;
    }
  }
  v.ms = msSince(start);
  return true;
}

void dashboardVisit(benchmark::State& state, int pages, int shape) {
  label(state, "visit", "dashboard visit", "", shape);
  Bridge* b = bridgeFor(state, pages, shape);
  if (!b) return;
  std::string why;
  Visit v;
  if (!warmed(*b, "DashboardVisit") && !visit(*b, v, why)) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    v = {};
    if (!visit(*b, v, why)) return state.SkipWithError(why.c_str());
    state.SetIterationTime(v.ms / 1000);
  }
  for (const auto& [name, ms] : v.callMs) state.counters[name] = ms;
  state.counters["load1"] = load1();
}

void dashboardCold(benchmark::State& state, int pages, int shape) {
  label(state, "cold", "dashboard visit, file out of the page cache", "", shape);
  Bridge* b = bridgeFor(state, pages, shape);
  if (!b) return;
  std::string why;
  Visit v;
  double readMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b->stop();
    for (const char* end : {"", "-wal", "-shm"}) benchapp::dropFromFileCache(b->db() + end);
    if (!b->start(why)) return state.SkipWithError(why.c_str());
    const long readBefore = procField(b->pid, "io", "read_bytes:");
    state.ResumeTiming();
    v = {};
    if (!visit(*b, v, why)) return state.SkipWithError(why.c_str());
    state.SetIterationTime(v.ms / 1000);
    readMiB = double(procField(b->pid, "io", "read_bytes:") - readBefore) / (1 << 20);
  }
  for (const auto& [name, ms] : v.callMs) state.counters[name] = ms;
  state.counters["start_ms"] = b->startMs;
  state.counters["read_MiB"] = readMiB;
  state.counters["load1"] = load1();
}

// ---- registration: store by store, each store's calls in the in-process
// benchmark's order (the Analytics page last, as its page report writes
// rows back)

benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(repeats())
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

std::string runName(const char* name, int pages, int shape) {
  return std::string("BM_Bridge_") + name + "/" + std::to_string(pages) + "/" + std::to_string(shape);
}

void registerCall(int pages, int shape, const char* kind, const char* name, const char* method, const char* args) {
  timed(benchmark::RegisterBenchmark(runName(name, pages, shape).c_str(), [=](benchmark::State& s) {
    bridgeCall(s, pages, shape, kind, name, method, args);
  }));
}

void registerExport(int pages, int shape, const char* kind, const char* name, ExportRun run) {
  timed(benchmark::RegisterBenchmark(runName(name, pages, shape).c_str(),
                                     [=](benchmark::State& s) { bridgeExport(s, pages, shape, kind, name, run); }));
}

const bool registered = [] {
  for (int pages : {10000, 100000})
    for (int shape : {0, 1}) {
#define LIST_CALL(name, method, args) registerCall(pages, shape, "list", #name, method, args);
#define VIEW_CALL(name, method, args) registerCall(pages, shape, "view", #name, method, args);
      QV_VIEW_READS(LIST_CALL, VIEW_CALL)
      timed(benchmark::RegisterBenchmark(runName("DashboardVisit", pages, shape).c_str(),
                                         [=](benchmark::State& s) { dashboardVisit(s, pages, shape); }));
      timed(benchmark::RegisterBenchmark(runName("DashboardCold", pages, shape).c_str(),
                                         [=](benchmark::State& s) { dashboardCold(s, pages, shape); }));
      registerExport(pages, shape, "export", "ExportClientReport", clientReport);
      registerExport(pages, shape, "export", "ExportWebpagesJSONL", webpagesJSONL);
      registerExport(pages, shape, "export-2s", "ExportCompetitorReport", competitorReport);
      registerExport(pages, shape, "export", "ExportVerificationsCSVWalk", verificationsCSVWalk);
      QV_VIEW_SETTINGS(VIEW_CALL)
#undef LIST_CALL
#undef VIEW_CALL
    }
  return true;
}();

}  // namespace
