/*
 * Runs a headless Chromium as a child process and drives it with DevTools protocol messages, JSON
 * texts ended by NUL, over two pipes. Start files a PendingCall under a fresh id and writes the
 * command; the reader thread matches the answer by that id and wakes Await. Messages without an id
 * are events, which the same thread passes to the Tab of their session, where they set the flags
 * WaitLoad watches. mu_ guards the pending calls and the tab table, and writeMu_ keeps messages
 * whole on the pipe. Close stops the memory watcher first, then the process, then the reader.
 */
#include "browser/devtools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "base/strings.h"

extern char** environ;

namespace browser {

using base::json::Value;

namespace {

std::string findExecutable(const std::string& configured) {
  // A configured path is returned untested, and PATH is not searched in its place when it is
  // wrong; Launch then reports what is the matter with it.
  if (!configured.empty()) return configured;
  const char* path = std::getenv("PATH");
  std::vector<std::string> dirs = base::Split(path ? path : "/usr/local/bin:/usr/bin:/bin", ":");
  // The headless shell first: the same engine built for automation, it makes
  // none of the full browser's background requests (extension and component
  // update checks go out at every start, whatever the flags say).
  for (const char* name :
       {"chromium-headless-shell", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
    // The names form the outer loop, so a preferred name in the last directory beats a less
    // preferred one in the first.
    for (const auto& d : dirs) {
      // An empty PATH entry means the current directory, so it becomes "./chromium" and not
      // "/chromium".
      std::string candidate = (d.empty() ? "." : d) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return "";
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // A pipe may take only part of a long message, so the loop goes on from where the write
    // stopped. On failure errno is left for the caller's error text.
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One command as the pipe carries it, ended by NUL.
std::string encodeCommand(int64_t id, std::string_view method, const Value& params, std::string_view sessionId) {
  base::json::Writer w;
  w.BeginObject();
  w.Key("id");
  w.Int(id);
  w.Key("method");
  w.String(method);
  w.Key("params");
  // Null parameters are sent as an empty object, so callers of commands without parameters can
  // leave them out.
  w.WriteValue(params.isNull() ? Value::MakeObject() : params);
  // Without a session id the command addresses the browser itself; with one it addresses the tab
  // attached under that id.
  if (!sessionId.empty()) {
    w.Key("sessionId");
    w.String(sessionId);
  }
  w.EndObject();
  std::string msg = w.take();
  msg.push_back('\0');
  return msg;
}

}  // namespace

// Checks the executable, makes a throwaway profile directory, spawns the process and starts the
// reader before sending the first command. Once the process runs, each failure goes through Close,
// which ends the process, joins the threads and removes the profile.
base::Result<std::shared_ptr<Browser>> Browser::Launch(const base::Context& ctx, const LaunchOptions& opts) {
  std::string exe = findExecutable(opts.executable);
  if (exe.empty()) return base::Fail("no Chrome or Chromium browser found on PATH");
  // The path comes from the user's settings: only an existing regular file
  // with the run bit is ever started, never a directory, a device or a file
  // that merely exists.
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes and the tests below apply to
  // its target.
  if (::stat(exe.c_str(), &st) != 0)
    return base::Fail("browser path \"" + exe + "\" cannot be used: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return base::Fail("browser path \"" + exe + "\" is not a regular file");
  // The mode bits show that the file is meant to be run, and access shows that this user may run
  // it.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || access(exe.c_str(), X_OK) != 0)
    return base::Fail("browser path \"" + exe + "\" is not an executable file");

  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/quorvatel-browser-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable, NUL-terminated copy. The finished
  // name is then read back from the same buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return base::Fail(std::string("create browser profile: ") + std::strerror(errno));
  std::shared_ptr<Browser> b(new Browser());
  b->profileDir_ = buf.data();

  int in[2], out[2];  // in: we write, browser reads (fd 3); out: browser writes (fd 4), we read
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    std::filesystem::remove_all(b->profileDir_);
    return base::Fail(std::string("pipe: ") + std::strerror(errno));
  }

  std::vector<std::string> args = {exe,
                                    "--headless",
                                    "--disable-gpu",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--no-first-run",
                                    "--no-default-browser-check",
                                    "--disable-default-apps",
                                    "--disable-extensions",
                                    "--disable-quic",
                                    "--disable-dev-shm-usage",
                                    "--mute-audio",
                                    "--hide-scrollbars",
                                    "--remote-debugging-pipe",
                                    "--user-data-dir=" + b->profileDir_};
  // Chromium refuses to start as root with its sandbox on.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  for (const auto& f : opts.extraFlags) args.push_back(f);
  args.push_back("about:blank");
  // argv points into the strings of args, so args must not be changed between here and the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes answers
  // to 4. The pipe ends themselves were made close-on-exec, so other children of this process do
  // not inherit them and hold the pipes open.
  posix_spawn_file_actions_adddup2(&fa, in[0], 3);
  posix_spawn_file_actions_adddup2(&fa, out[1], 4);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The browser prints harmless D-Bus and GPU noise; keep it off our log.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so the whole browser (with its helpers) can be ended.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid. Close signals -pid_ and watchMemory
  // looks for members of group pid_, so both rely on this.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
  // The child's two pipe ends are closed in this process next, whether the spawn worked or not. If
  // out[1] stayed open here, the reader would never see the end of the stream after the browser is
  // gone.
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    std::filesystem::remove_all(b->profileDir_);
    // posix_spawn returns the error number itself and does not report through errno.
    return base::Fail("exec: \"" + exe + "\": " + std::strerror(rc));
  }
  b->pid_ = pid;
  b->toBrowser_ = in[1];
  b->fromBrowser_ = out[0];
  b->alive_ = true;
  // The descriptors and alive_ are set before the thread starts, as it reads them at once and
  // commands are refused while alive_ is false. It holds a plain pointer, so it does not keep the
  // Browser alive; Close joins it before the object goes.
  b->reader_ = std::thread([raw = b.get()] { raw->readLoop(); });

  // The browser is ready once it answers; a process that dies first reports why.
  auto [waitCtx, cancel] = ctx.WithTimeout(std::chrono::seconds(30));
  // If the process dies, its pipe ends, readLoop finishes and failAll completes this call at once,
  // without waiting for the 30 seconds to pass.
  auto version = b->Call(waitCtx, "Browser.getVersion");
  cancel();
  if (!version) {
    b->Close();
    return base::FailWrap("browser did not answer", version.error());
  }
  // A page may start downloads (a link with "download" clicked by script, a
  // response sent as an attachment): none is ever written. And every target
  // the browser makes is reported, so that popups a page opens can be closed.
  auto [setupCtx, setupCancel] = ctx.WithTimeout(std::chrono::seconds(10));
  Value deny = Value::MakeObject();
  deny.set("behavior", "deny");
  auto denied = b->Call(setupCtx, "Browser.setDownloadBehavior", deny);
  Value discover = Value::MakeObject();
  discover.set("discover", true);
  auto discovered = b->Call(setupCtx, "Target.setDiscoverTargets", discover);
  setupCancel();
  // Both commands share the ten-second limit. When both fail, the error of the first is reported.
  if (!denied || !discovered) {
    b->Close();
    return base::FailWrap("set up browser", denied ? discovered.error() : denied.error());
  }
  // A limit of 0 means no limit, and without limits no watcher is started. It starts last, after
  // the steps that can fail.
  if (opts.rendererMemoryLimit > 0 || opts.treeMemoryLimit > 0)
    b->watcher_ = std::thread([raw = b.get(), r = opts.rendererMemoryLimit, t = opts.treeMemoryLimit] {
      raw->watchMemory(r, t);
    });
  return b;
}

namespace {

struct ProcMemory {
  int pid = 0;
  size_t rss = 0;
};

// The processes of one process group with their resident bytes, read from
// /proc (a process that ends meanwhile is left out).
std::vector<ProcMemory> groupMemory(int pgid) {
  std::vector<ProcMemory> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  static const long page = sysconf(_SC_PAGESIZE);
  while (dirent* e = readdir(d)) {
    // Process directories have numeric names; the rest of /proc is passed over.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name is in parentheses and may hold anything: the fields
    // are counted from the last ")".
    size_t close = text.rfind(')');
    // A process that ended after the directory was listed yields empty text and is left out here.
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    int pgrp = 0;
    long rssPages = 0;
    // Counting starts at the state letter, the third field of the line, as 0. The process group is
    // the fifth field, so 2, and the resident size in pages is the twenty-fourth, so 21. For "7
    // (a) b) S 1 7 ..." the last parenthesis leaves "S 1 7 ...", and index 2 gives group 7.
    for (int i = 0; rest >> field; ++i) {
      if (i == 2) pgrp = std::atoi(field.c_str());
      if (i == 21) {
        rssPages = std::atol(field.c_str());
        break;
      }
    }
    if (pgrp != pgid) continue;
    out.push_back({std::atoi(e->d_name), static_cast<size_t>(rssPages) * static_cast<size_t>(page)});
  }
  closedir(d);
  return out;
}

// The arguments in cmdline are separated by NUL bytes, which a std::string search passes over. A
// process that has ended gives empty text and counts as no renderer.
bool isRenderer(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return cmd.find("--type=renderer") != std::string::npos;
}

}  // namespace

// Pages render in processes of their own; a page that allocates without end
// would take the machine's memory with it. Its renderer is ended instead:
// its tab then fails with a crash and the page is recorded as failed.
void Browser::watchMemory(size_t rendererLimit, size_t treeLimit) {
  // A page can allocate a gigabyte in well under a second, so the watch
  // looks often; the whole process table is read only every tenth look (new
  // renderers join then), the known processes' sizes at every one.
  static const long page = sysconf(_SC_PAGESIZE);
  std::vector<int> known;
  std::unique_lock lock(watchMu_);
  // A stop request can arrive while the lock is released for a look or during the wait. The loop
  // condition catches the first case and the test after the wait the second.
  for (int tick = 0; !stopWatch_; ++tick) {
    watchCv_.wait_for(lock, std::chrono::milliseconds(50));
    if (stopWatch_) break;
    // /proc is read without the lock, so Close can set the stop flag without waiting for a look to
    // finish.
    lock.unlock();
    std::vector<ProcMemory> procs;
    // Tick 0 reads the whole table, so known is filled before it is used. With 50 ms between
    // looks, the table is read about every half second.
    if (tick % 10 == 0) {
      procs = groupMemory(pid_);
      known.clear();
      for (const auto& p : procs) known.push_back(p.pid);
    } else {
      for (int pid : known) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/statm");
        long size = 0, resident = 0;
        // The second number in statm is the resident size in pages. A process that has ended fails
        // the read and drops out of this look.
        if (f >> size >> resident) procs.push_back({pid, static_cast<size_t>(resident) * static_cast<size_t>(page)});
      }
    }
    size_t total = 0;
    for (const auto& p : procs) total += p.rss;
    // Largest first, so the loop below can stop at the first process that is under both bounds,
    // since those after it are no larger.
    std::sort(procs.begin(), procs.end(), [](const auto& a, const auto& b) { return a.rss > b.rss; });
    // The sum covers the whole group, the main browser process included. With a tree limit of 4096
    // MiB and 4500 MiB in use, a renderer is ended for it only if it holds more than 1024 MiB
    // itself.
    bool treeOver = treeLimit > 0 && total > treeLimit;
    for (const auto& p : procs) {
      bool over = rendererLimit > 0 && p.rss > rendererLimit;
      // Over the whole bound, the largest renderer goes, when it is the
      // cause: many tabs of ordinary pages together are not.
      bool largest = treeOver && p.rss > treeLimit / 4;
      if (!over && !largest) break;
      // The main process and the helpers count towards the sum but are not ended, as that would
      // take every tab with them.
      if (p.pid == pid_ || !isRenderer(p.pid)) continue;
      ::kill(p.pid, SIGKILL);
      base::Logf("browser: ended a renderer at {} MiB ({} MiB in all)", p.rss >> 20, total >> 20);
      // One look ends at most one renderer on account of the tree limit, as total still includes
      // the one just killed. Renderers above their own limit are still ended in the same look.
      treeOver = false;  // the next look sees the rest
    }
    lock.lock();
  }
}

Browser::~Browser() { Close(); }

// Runs on the reader thread until the pipe ends or fails. A read may hold several messages or part
// of one, so the bytes after the last NUL stay in buf for the next round.
void Browser::readLoop() {
  std::string buf;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t start = buf.size();
    buf.append(chunk, static_cast<size_t>(n));
    size_t from = 0;
    // Scanning starts at the new bytes: those kept from earlier rounds were already searched and
    // hold no NUL.
    for (size_t i = start; i < buf.size(); ++i) {
      if (buf[i] != '\0') continue;
      std::string_view msg(buf.data() + from, i - from);
      from = i + 1;
      auto parsed = base::json::Parse(msg);
      if (!parsed || !parsed->isObject()) continue;
      const Value& m = *parsed;
      if (const Value* id = m.find("id"); id && id->isNumber()) {
        std::shared_ptr<PendingCall> p;
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto it = pending_.find(static_cast<int64_t>(id->asDouble()));
          // No entry means that nobody waits: the command came from sendNoWait, or its caller gave
          // up or was failed meanwhile.
          if (it == pending_.end()) continue;
          p = it->second;
          pending_.erase(it);
          // The outcome is written and done is set while mu_ is held, so a waiter that sees done
          // also sees the result. An answer with neither error nor result counts as an empty
          // object, which lets Await read the result without a test.
          if (const Value* err = m.find("error")) {
            const Value* em = err->find("message");
            p->error = em && em->isString() ? em->asString() : base::json::Write(*err);
          } else if (const Value* r = m.find("result")) {
            p->result = *r;
          } else {
            p->result = Value::MakeObject();
          }
          p->done = true;
        }
        cv_.notify_all();
        continue;
      }
      const Value* method = m.find("method");
      if (!method || !method->isString()) continue;
      const Value* params = m.find("params");
      const Value* session = m.find("sessionId");
      dispatchEvent(method->asString(), params ? *params : Value::MakeObject(),
                    session && session->isString() ? session->asString() : std::string());
    }
    buf.erase(0, from);
  }
  // Cleared before failAll runs. Start tests alive_ under mu_, so a call is either filed in time
  // to be failed by the sweep or refused; none can be filed after it and wait for an answer that
  // cannot come.
  alive_ = false;
  failAll("browser connection closed");
}

void Browser::failAll(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The first reason is kept, and Start gives it to later callers.
    if (deathReason_.empty()) deathReason_ = why;
    for (auto& [id, p] : pending_) {
      p->error = why;
      p->done = true;
    }
    pending_.clear();
  }
  cv_.notify_all();
  // The tabs are gathered as strong references under mu_ and released after it. Dropping the last
  // reference runs the Tab destructor, which takes mu_ itself.
  std::vector<std::shared_ptr<Tab>> tabs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [s, w] : tabs_)
      if (auto t = w.lock()) tabs.push_back(t);
  }
  for (auto& t : tabs) t->cv_.notify_all();
}

void Browser::dispatchEvent(const std::string& method, const Value& params, const std::string& session) {
  // What a page may open is answered here, on the reader thread, at once:
  // a dialog would hold the page (its load, every script) until answered,
  // and a popup is a page nobody asked for.
  if (method == "Page.javascriptDialogOpening" && !session.empty()) {
    // Commands sent from this function go through sendNoWait. Call would wait for an answer that
    // only this thread can read.
    const Value* type = params.find("type");
    Value answer = Value::MakeObject();
    // Leaving the page is what a navigation wants; anything else is cancelled.
    answer.set("accept", type && type->isString() && type->asString() == "beforeunload");
    sendNoWait("Page.handleJavaScriptDialog", std::move(answer), session);
    return;
  }
  if (method == "Target.targetCreated") {
    const Value* info = params.find("targetInfo");
    const Value* type = info ? info->find("type") : nullptr;
    const Value* opener = info ? info->find("openerId") : nullptr;
    const Value* openerFrame = info ? info->find("openerFrameId") : nullptr;
    const Value* id = info ? info->find("targetId") : nullptr;
    // A page opened by another page names its opener target or frame. Tabs made by NewTab have
    // neither, so they are not closed here.
    bool opened = (opener && opener->isString() && !opener->asString().empty()) ||
                  (openerFrame && openerFrame->isString() && !openerFrame->asString().empty());
    if (type && type->isString() && type->asString() == "page" && opened && id && id->isString()) {
      Value close = Value::MakeObject();
      close.set("targetId", id->asString());
      sendNoWait("Target.closeTarget", std::move(close));
    }
    return;
  }
  std::shared_ptr<Tab> tab;
  std::string crashedSession;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // This event arrives at browser level and names a target, not a session, so the table is
    // searched for the tab with that target id.
    if (method == "Target.targetCrashed") {
      const Value* id = params.find("targetId");
      for (auto& [s, w] : tabs_)
        if (auto t = w.lock(); t && id && id->isString() && t->target_ == id->asString()) {
          tab = t;
          crashedSession = s;
        }
    } else if (method == "Inspector.targetCrashed" && !session.empty()) {
      crashedSession = session;
      auto it = tabs_.find(session);
      if (it != tabs_.end()) tab = it->second.lock();
    } else if (method == "Target.detachedFromTarget") {
      const Value* s = params.find("sessionId");
      if (s) {
        auto it = tabs_.find(s->asString());
        if (it != tabs_.end()) tab = it->second.lock();
      }
    } else if (!session.empty()) {
      auto it = tabs_.find(session);
      if (it != tabs_.end()) tab = it->second.lock();
    }
  }
  // Both crash events reach the tab under one name, so onEvent handles a single case. The
  // session's waiting calls are then failed, as a dead renderer will not answer them.
  if (!crashedSession.empty()) {
    if (tab) tab->onEvent("Inspector.targetCrashed", params);
    failSession(crashedSession, "page crashed");
    return;
  }
  // mu_ is no longer held here; onEvent takes the tab's own lock.
  if (tab) tab->onEvent(method, params);
}

void Browser::failSession(const std::string& session, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      // Calls to the browser itself carry an empty session and are left alone, so closing a
      // crashed target can still be answered.
      if (it->second->session == session) {
        it->second->error = why;
        it->second->done = true;
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  cv_.notify_all();
}

// Files no PendingCall, so the answer is dropped by readLoop and a failure goes unnoticed. This
// suits clean-up and the reader thread, neither of which may wait.
void Browser::sendNoWait(std::string_view method, Value params, std::string_view sessionId) {
  int64_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!alive_) return;
    id = nextId_++;
  }
  std::string msg = encodeCommand(id, method, params, sessionId);
  std::lock_guard<std::mutex> lock(writeMu_);
  (void)writeAll(toBrowser_, msg.data(), msg.size());
}

// An already finished context is refused before anything is sent. After that the command is on its
// way, and a cancel ends only the waiting, not the work in the browser.
base::Result<Value> Browser::Call(const base::Context& ctx, std::string_view method, Value params,
                                  std::string_view sessionId) {
  TRY(ctx.Check());
  auto p = TRY(Start(method, std::move(params), sessionId));
  return Await(ctx, p);
}

base::Result<std::shared_ptr<Browser::PendingCall>> Browser::Start(std::string_view method, Value params,
                                                                   std::string_view sessionId) {
  auto p = std::make_shared<PendingCall>();
  p->session = std::string(sessionId);
  int64_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!alive_) return base::Fail(deathReason_.empty() ? "browser is not running" : deathReason_);
    id = nextId_++;
    // Filed before the command is written, because the answer can arrive before the write returns.
    pending_[id] = p;
  }
  std::string msg = encodeCommand(id, method, params, sessionId);
  {
    // One lock around the whole message keeps the pieces of two long commands from mixing on the
    // pipe. mu_ is taken inside it on failure, so writeMu_ must not be requested while mu_ is
    // held.
    std::lock_guard<std::mutex> lock(writeMu_);
    if (!writeAll(toBrowser_, msg.data(), msg.size())) {
      std::lock_guard<std::mutex> l2(mu_);
      pending_.erase(id);
      return base::Fail("write to browser: " + std::string(std::strerror(errno)));
    }
  }
  return p;
}

base::Result<Value> Browser::Await(const base::Context& ctx, const std::shared_ptr<PendingCall>& p) {
  // The hook takes mu_ so that its wake-up cannot fall between a waiter's test and its sleep. For
  // the same reason it is registered and removed while this function does not hold the lock.
  uint64_t wake = ctx.OnDone([this] {
    std::lock_guard<std::mutex> lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu_);
  auto deadline = ctx.Deadline();
  while (!p->done && !ctx.Done()) {
    if (deadline)
      cv_.wait_until(lock, *deadline);
    else
      cv_.wait(lock);
  }
  bool done = p->done;
  // The caller gave up, so the entry is removed and a late answer finds nothing. A PendingCall
  // does not know its id, hence the search by pointer.
  if (!done)
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if (it->second == p) {
        pending_.erase(it);
        break;
      }
  lock.unlock();
  ctx.RemoveOnDone(wake);
  // An answer that arrived is returned even if the context ended at the same moment.
  if (!done) return std::unexpected(ctx.Err().value_or(base::Canceled()));
  if (p->error) return base::Fail(*p->error);
  return *p->result;
}

base::Result<std::shared_ptr<Tab>> Browser::NewTab(const base::Context& ctx, bool isolated) {
  // A tab of its own browser context never shares a renderer process with
  // another tab: a page that hangs or is ended takes no other page with it.
  std::string context;
  if (isolated) {
    auto made = TRY(Call(ctx, "Target.createBrowserContext"));
    if (const Value* id = made.find("browserContextId")) context = id->asString();
  }
  // Needed until the Tab exists and has been given the context; from then on Tab::Close and
  // Discard dispose of it.
  auto disposeContext = [&] {
    if (context.empty()) return;
    Value p = Value::MakeObject();
    p.set("browserContextId", context);
    sendNoWait("Target.disposeBrowserContext", std::move(p));
  };
  Value params = Value::MakeObject();
  params.set("url", "about:blank");
  if (!context.empty()) params.set("browserContextId", context);
  auto created = Call(ctx, "Target.createTarget", params);
  if (!created) {
    disposeContext();
    return std::unexpected(created.error());
  }
  std::string target = created->find("targetId") ? created->find("targetId")->asString() : "";
  Value attach = Value::MakeObject();
  attach.set("targetId", target);
  // In flat mode the messages of the tab travel on this same pipe, marked with a sessionId, which
  // is what dispatchEvent looks up.
  attach.set("flatten", true);
  auto attached = Call(ctx, "Target.attachToTarget", attach);
  if (!attached) {
    Value close = Value::MakeObject();
    close.set("targetId", target);
    // ctx may be what ended the attach, so the clean-up gets a fresh context with five seconds of
    // its own.
    Call(base::Context::Background().WithTimeout(std::chrono::seconds(5)).first, "Target.closeTarget", close);
    disposeContext();
    return std::unexpected(attached.error());
  }
  std::string session = attached->find("sessionId") ? attached->find("sessionId")->asString() : "";
  std::shared_ptr<Tab> tab(new Tab(shared_from_this(), target, session));
  tab->context_ = context;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Entered before the domains are enabled, so that the events they start to send already find
    // their tab.
    tabs_[session] = tab;
  }
  for (const char* domain : {"Page.enable", "Runtime.enable", "Network.enable", "Inspector.enable"}) {
    auto r = tab->Call(ctx, domain);
    if (!r) {
      tab->Close(base::Context::Background().WithTimeout(std::chrono::seconds(5)).first);
      return std::unexpected(r.error());
    }
  }
  // The main frame's id lets onEvent tell the page's own events from those of embedded frames. A
  // failure here is not fatal, as Navigate also learns the id from its answer.
  auto tree = tab->Call(ctx, "Page.getFrameTree");
  if (tree) {
    if (const Value* ft = tree->find("frameTree"))
      if (const Value* fr = ft->find("frame"))
        if (const Value* id = fr->find("id")) {
          std::lock_guard<std::mutex> lock(tab->mu_);
          tab->mainFrame_ = id->asString();
        }
  }
  return tab;
}

base::Result<std::vector<BrowserCookie>> Browser::AllCookies(const base::Context& ctx) {
  auto r = TRY(Call(ctx, "Storage.getCookies"));
  return CookiesFromResult(r);
}

base::Status Browser::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the first call does the work. Launch may close a browser that failed to start, and the
    // destructor then calls again.
    if (closed_) return {};
    closed_ = true;
  }
  {
    std::lock_guard lock(watchMu_);
    stopWatch_ = true;
  }
  watchCv_.notify_all();
  // Joined before the process is reaped and pid_ is reset, since the watcher uses pid_ without a
  // lock.
  if (watcher_.joinable()) watcher_.join();
  if (pid_ > 0) {
    // A stop waits for this: a browser busy with a hostile page gets a
    // moment to leave cleanly, then its whole process group is ended.
    if (alive_) {
      auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::milliseconds(700));
      Call(ctx, "Browser.close");
    }
    bool exited = false;
    // Up to 25 looks of 20 ms each, so about half a second after the 700 ms that Browser.close may
    // take. ECHILD means that the process was already reaped, which counts as gone.
    for (int i = 0; i < 25 && !exited; ++i) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    // After SIGKILL this wait is short; it collects the exit status so that no zombie is left.
    if (!exited) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (toBrowser_ >= 0) ::close(toBrowser_);
  toBrowser_ = -1;
  // The reader ends when the browser's side of the pipe is closed. fromBrowser_ is closed only
  // after the join, as the thread could otherwise read from a reused descriptor.
  if (reader_.joinable()) reader_.join();
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
  fromBrowser_ = -1;
  alive_ = false;
  // Removed last, when the browser no longer writes to it. The error code form is used so that a
  // failed removal does not throw, which matters because the destructor comes through here.
  if (!profileDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profileDir_, ec);
    profileDir_.clear();
  }
  return {};
}

// ---- Tab ------------------------------------------------------------------

Tab::~Tab() {
  // A tab that was closed or discarded sends nothing more. The table entry is removed in either
  // case, even when the browser has died.
  if (!closed_ && browser_ && browser_->Alive())
    Close(base::Context::Background().WithTimeout(std::chrono::seconds(5)).first);
  if (browser_) {
    std::lock_guard<std::mutex> lock(browser_->mu_);
    browser_->tabs_.erase(session_);
  }
}

void Tab::onEvent(const std::string& method, const Value& params) {
  std::lock_guard<std::mutex> lock(mu_);
  if (method == "Page.loadEventFired") {
    loaded_ = true;
  } else if (method == "Page.frameStartedLoading" && navigating_ && params.find("frameId") &&
             params.find("frameId")->asString() == mainFrame_) {
    // Until the new navigation is known to have begun, a stop event of the main frame may belong
    // to the previous document and is not taken as the end of this one.
    navigationBegun_ = true;
  } else if (method == "Page.frameStoppedLoading" && navigating_ && navigationBegun_ && params.find("frameId") &&
             params.find("frameId")->asString() == mainFrame_) {
    // A load that ends without its load event (the page sent itself to a
    // download, or stopped itself) is over all the same.
    loaded_ = true;
  } else if (method == "Network.responseReceived") {
    const Value* type = params.find("type");
    const Value* loader = params.find("loaderId");
    if (type && type->asString() == "Document" && loader &&
        (mainFrame_.empty() || !params.find("frameId") || params.find("frameId")->asString() == mainFrame_)) {
      DocumentResponse resp;
      if (const Value* r = params.find("response")) {
        if (const Value* s = r->find("status")) resp.status = static_cast<int>(s->asDouble());
        if (const Value* u = r->find("url")) resp.url = u->asString();
        if (const Value* h = r->find("headers"))
          for (const auto& [k, v] : h->object()) resp.headers[base::AsciiLower(k)] = v.asString();
      }
      // Keeps the map small over many navigations: it never holds more than 65 entries. It is
      // cleared before the insert, so the newest response stays.
      if (responses_.size() > 64) responses_.clear();
      // Stored by loader id because the response can arrive before the answer to Page.navigate
      // says which loader is ours; MainResponse joins the two later.
      responses_[loader->asString()] = std::move(resp);
    }
  } else if (method == "Target.detachedFromTarget") {
    closed_ = true;
  } else if (method == "Inspector.targetCrashed") {
    crashed_ = true;
  }
  cv_.notify_all();
}

bool Tab::Crashed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return crashed_;
}

bool Tab::Usable() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !crashed_ && !closed_ && browser_->Alive();
}

// Gives the tab up without waiting for the browser, unlike Close. Setting closed_ first keeps the
// destructor from closing it a second time, and failSession releases threads that still wait on
// the page.
void Tab::Discard() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  // The renderer takes the crash on its I/O thread, so a page whose main
  // thread never returns still goes.
  browser_->failSession(session_, "tab discarded");
  browser_->sendNoWait("Page.crash", Value::MakeObject(), session_);
  Value params = Value::MakeObject();
  params.set("targetId", target_);
  browser_->sendNoWait("Target.closeTarget", std::move(params));
  disposeContext();
}

void Tab::disposeContext() {
  if (context_.empty()) return;
  Value params = Value::MakeObject();
  params.set("browserContextId", context_);
  browser_->sendNoWait("Target.disposeBrowserContext", std::move(params));
  // Cleared so that a second call does nothing.
  context_.clear();
}

base::Result<Value> Tab::Call(const base::Context& ctx, std::string_view method, Value params) {
  return browser_->Call(ctx, method, std::move(params), session_);
}

// Starts a navigation and returns once the browser has accepted it; WaitLoad waits for the page
// itself. A refused navigation, such as a name that does not resolve, comes back in errorText
// within a successful answer, so it is tested apart from the call's own error.
base::Status Tab::Navigate(const base::Context& ctx, std::string_view url) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Reset before the command is sent, since events of the new load can arrive ahead of its
    // answer. The lock is released for the call because onEvent needs it to record them.
    loaded_ = false;
    navigating_ = true;
    navigationBegun_ = false;
    loaderId_.clear();
  }
  Value params = Value::MakeObject();
  params.set("url", std::string(url));
  auto r = TRY(Call(ctx, "Page.navigate", params));
  if (const Value* e = r.find("errorText"); e && !e->asString().empty()) return base::Fail(e->asString());
  std::lock_guard<std::mutex> lock(mu_);
  navigationBegun_ = true;
  const Value* loader = r.find("loaderId");
  if (!loader || loader->asString().empty()) {
    loaded_ = true;  // same-document navigation: no new load
  } else {
    loaderId_ = loader->asString();
  }
  if (const Value* f = r.find("frameId")) mainFrame_ = f->asString();
  return {};
}

base::Status Tab::WaitLoad(const base::Context& ctx) {
  uint64_t wake = ctx.OnDone([this] {
    std::lock_guard<std::mutex> lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu_);
  auto deadline = ctx.Deadline();
  // Each way in which a load can end is tested here. A crash, a detach or the death of the browser
  // must end the wait too, as no load event will follow.
  while (!loaded_ && !closed_ && !crashed_ && browser_->Alive() && !ctx.Done()) {
    if (deadline)
      cv_.wait_until(lock, *deadline);
    else
      cv_.wait(lock);
  }
  // A page that loaded and then crashed counts as failed. Otherwise a finished load wins over a
  // context that ended at the same time, and the context's error comes before the tab's.
  bool ok = loaded_ && !crashed_;
  bool crashed = crashed_;
  bool gone = closed_ || !browser_->Alive();
  lock.unlock();
  ctx.RemoveOnDone(wake);
  if (ok) return {};
  if (auto e = ctx.Err()) return std::unexpected(*e);
  if (crashed) return base::Fail("page crashed");
  return base::Fail(gone ? "tab closed" : "load did not finish");
}

std::optional<DocumentResponse> Tab::MainResponse() const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = responses_.find(loaderId_);
  // loaderId_ is empty after a navigation within the same document, which has no response of its
  // own. The answer is also empty while the response has not arrived.
  if (loaderId_.empty() || it == responses_.end()) return std::nullopt;
  return it->second;
}

namespace {

Value evaluateParams(std::string_view expression) {
  Value params = Value::MakeObject();
  params.set("expression", std::string(expression));
  // Asks for the result as JSON, not as a handle to an object in the page, and lets a promise
  // settle first.
  params.set("returnByValue", true);
  params.set("awaitPromise", true);
  return params;
}

base::Result<Value> evaluationValue(const Value& r);

}  // namespace

base::Result<Value> Tab::Evaluate(const base::Context& ctx, std::string_view expression) {
  auto r = TRY(Call(ctx, "Runtime.evaluate", evaluateParams(expression)));
  return evaluationValue(r);
}

// Sends the script without waiting, so a caller can do other work and collect the value through
// FinishEvaluate. The script runs in the page whether or not it is collected.
base::Result<std::shared_ptr<Browser::PendingCall>> Tab::StartEvaluate(std::string_view expression) {
  return browser_->Start("Runtime.evaluate", evaluateParams(expression), session_);
}

base::Result<Value> Tab::FinishEvaluate(const base::Context& ctx, const std::shared_ptr<Browser::PendingCall>& call) {
  auto r = TRY(browser_->Await(ctx, call));
  return evaluationValue(r);
}

namespace {

base::Result<Value> evaluationValue(const Value& r) {
  // A script that throws is a successful protocol call that carries exceptionDetails, so it is
  // turned into an error here. The exception's description is preferred, as it names the actual
  // error; text is the general wording.
  if (const Value* ex = r.find("exceptionDetails")) {
    const Value* exc = ex->find("exception");
    const Value* desc = exc ? exc->find("description") : nullptr;
    if (desc && desc->isString()) return base::Fail(desc->asString());
    const Value* text = ex->find("text");
    return base::Fail(text && text->isString() ? text->asString() : "evaluation failed");
  }
  const Value* res = r.find("result");
  if (!res) return Value();
  const Value* v = res->find("value");
  // A result without a value, such as undefined, becomes null.
  return v ? *v : Value();
}

}  // namespace

base::Status Tab::AddScriptOnNewDocument(const base::Context& ctx, std::string_view source) {
  Value params = Value::MakeObject();
  params.set("source", std::string(source));
  TRY(Call(ctx, "Page.addScriptToEvaluateOnNewDocument", params));
  return {};
}

base::Status Tab::AddScriptTag(const base::Context& ctx, std::string_view content) {
  // Quoting the content as JSON makes it one string literal, so quotes and line breaks in it
  // cannot end the expression. An inline script runs when it is appended, so the element can be
  // removed at once. An exception inside it goes to the page and does not fail this call.
  std::string expr =
      "(() => { const s = document.createElement('script'); s.textContent = " + base::json::Quote(content) +
      "; (document.head || document.documentElement).appendChild(s); s.remove(); return true; })()";
  TRY(Evaluate(ctx, expr));
  return {};
}

base::Result<std::string> Tab::OuterHTML(const base::Context& ctx, size_t maxBytes) {
  if (maxBytes == 0) {
    auto v = TRY(Evaluate(ctx, "document.documentElement ? document.documentElement.outerHTML : ''"));
    return v.asString();
  }
  // Cut in the page, so a document of any size crosses the pipe at most once
  // the limit (a character is at least one byte), then at a character's
  // boundary here.
  auto v = TRY(Evaluate(ctx, "(() => { const h = document.documentElement ? document.documentElement.outerHTML : ''; "
                             "return h.length > " + std::to_string(maxBytes) + " ? h.slice(0, " +
                             std::to_string(maxBytes) + ") : h; })()"));
  std::string html = v.asString();
  // The page cuts by UTF-16 units, so the UTF-8 text can still be too long. With a limit of 5,
  // "ééé" has 3 units and arrives whole as 6 bytes; byte 5 is a continuation byte, so the cut
  // moves back to 4 and leaves "éé".
  if (html.size() > maxBytes) {
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80) --cut;
    html.resize(cut);
  }
  return html;
}

base::Result<std::string> Tab::CurrentURL(const base::Context& ctx) {
  Value params = Value::MakeObject();
  params.set("targetId", target_);
  // Asked of the browser and not of the tab's session, so no script has to run in the page.
  auto r = TRY(browser_->Call(ctx, "Target.getTargetInfo", params));
  const Value* info = r.find("targetInfo");
  const Value* url = info ? info->find("url") : nullptr;
  return url ? url->asString() : std::string();
}

base::Status Tab::SetDeviceMetrics(const base::Context& ctx, int width, int height, double scale, bool mobile) {
  Value params = Value::MakeObject();
  params.set("width", width);
  params.set("height", height);
  params.set("deviceScaleFactor", scale);
  params.set("mobile", mobile);
  TRY(Call(ctx, "Emulation.setDeviceMetricsOverride", params));
  return {};
}

base::Status Tab::SetCookies(const base::Context& ctx, const std::vector<BrowserCookie>& cookies,
                             std::string_view forURL) {
  TRY(Call(ctx, "Network.setCookies", CookiesToParams(cookies, forURL)));
  return {};
}

base::Status Tab::InsertText(const base::Context& ctx, std::string_view text) {
  Value params = Value::MakeObject();
  params.set("text", std::string(text));
  TRY(Call(ctx, "Input.insertText", params));
  return {};
}

base::Status Tab::PressEnter(const base::Context& ctx) {
  for (const char* type : {"keyDown", "keyUp"}) {
    Value params = Value::MakeObject();
    params.set("type", type);
    params.set("key", "Enter");
    params.set("code", "Enter");
    params.set("windowsVirtualKeyCode", 13);
    params.set("nativeVirtualKeyCode", 13);
    // The carriage return makes the key press produce a character, which is what submits a form or
    // breaks a line; the release carries no text.
    if (std::string_view(type) == "keyDown") params.set("text", "\r");
    TRY(Call(ctx, "Input.dispatchKeyEvent", params));
  }
  return {};
}

base::Status Tab::Close(const base::Context& ctx) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The flag is set before the call, so of two closing threads only one sends the command, and
    // the destructor does nothing later.
    if (closed_) return {};
    closed_ = true;
  }
  Value params = Value::MakeObject();
  params.set("targetId", target_);
  auto r = browser_->Call(ctx, "Target.closeTarget", params);
  // The browser context is disposed of even when closing the target failed, so it does not outlive
  // the tab.
  disposeContext();
  if (!r) return std::unexpected(r.error());
  return {};
}

// ---- cookies ----------------------------------------------------------------

Value CookiesToParams(const std::vector<BrowserCookie>& cookies, std::string_view forURL) {
  Value list = Value::MakeArray();
  for (const auto& c : cookies) {
    Value o = Value::MakeObject();
    o.set("name", c.name);
    o.set("value", c.value);
    // A cookie with a domain is sent with that domain and a path, "/" when it has none. Without a
    // domain it is tied to forURL, from which the browser takes the host.
    if (!c.domain.empty()) {
      o.set("domain", c.domain);
      o.set("path", c.path.empty() ? "/" : c.path);
    } else {
      o.set("url", std::string(forURL));
      if (!c.path.empty()) o.set("path", c.path);
    }
    // A time of 0 or less, such as the -1 the browser reports for a session cookie, is left out,
    // so the cookie stays a session cookie.
    if (c.expires > 0) o.set("expires", c.expires);
    if (c.httpOnly) o.set("httpOnly", true);
    if (c.secure) o.set("secure", true);
    if (!c.sameSite.empty()) o.set("sameSite", c.sameSite);
    list.push_back(std::move(o));
  }
  Value params = Value::MakeObject();
  params.set("cookies", std::move(list));
  return params;
}

std::vector<BrowserCookie> CookiesFromResult(const Value& result) {
  std::vector<BrowserCookie> out;
  const Value* list = result.find("cookies");
  if (!list) return out;
  for (const auto& c : list->array()) {
    BrowserCookie k;
    // A missing text field becomes empty text, so a partly filled cookie is still returned.
    auto str = [&](const char* key) { const Value* v = c.find(key); return v ? v->asString() : std::string(); };
    k.name = str("name");
    k.value = str("value");
    k.domain = str("domain");
    k.path = str("path");
    k.sameSite = str("sameSite");
    if (const Value* e = c.find("expires")) k.expires = e->asDouble();
    if (const Value* h = c.find("httpOnly")) k.httpOnly = h->asBool();
    if (const Value* s = c.find("secure")) k.secure = s->asBool();
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace browser
