// A DevTools-protocol driver for a headless Chromium, spoken over
// --remote-debugging-pipe (JSON messages ended by NUL on fds 3 and 4), so no
// WebSocket layer is needed.
//
// Browser owns one browser process with a fresh temporary profile; Close (or
// the destructor) ends the process and deletes the profile. Several Tabs may be
// open at once and every call is thread-safe. Every call takes a Context and
// fails with its error when it ends first. Traffic is never logged: it carries
// what the crawl types into login forms.
//
// Pages are answered on the reader thread without waiting: JavaScript dialogs
// are dismissed (a beforeunload one accepted, so navigations go on), every
// popup a page opens is closed, and downloads are denied browser-wide, so a
// page never writes a file. With memory limits set, a watch ends renderers
// that pass them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace browser {

struct LaunchOptions {
  // The browser executable; empty finds chromium, chromium-browser,
  // google-chrome or google-chrome-stable on PATH (in that order).
  std::string executable;
  std::vector<std::string> extraFlags;
  // A renderer whose resident memory passes this is ended (its tab then
  // reports a crash); 0 sets no bound. When the whole browser's processes
  // together pass treeMemoryLimit, the largest renderer is ended.
  size_t rendererMemoryLimit = 0;
  size_t treeMemoryLimit = 0;
};

// One cookie as the browser reports or takes it.
struct BrowserCookie {
  std::string name, value, domain, path;
  double expires = -1;  // seconds since the epoch; -1 for a session cookie
  bool httpOnly = false, secure = false;
  std::string sameSite;
};

// The main document's response as seen by the network domain.
struct DocumentResponse {
  int status = 0;
  std::string url;
  std::map<std::string, std::string> headers;  // names lower-cased
};

class Tab;

class Browser : public std::enable_shared_from_this<Browser> {
 public:
  // Starts the browser and checks that it answers. Errors name what failed.
  static base::Result<std::shared_ptr<Browser>> Launch(const base::Context& ctx, const LaunchOptions& opts);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Sends one command (to a tab's session when sessionId is set) and waits for
  // its answer; a protocol error comes back as an error with its message.
  base::Result<base::json::Value> Call(const base::Context& ctx, std::string_view method,
                                       base::json::Value params = base::json::Value::MakeObject(),
                                       std::string_view sessionId = {});

  // One command sent without waiting for its answer: Await gives the answer
  // later. The reader thread uses the same path for what it answers itself.
  struct PendingCall;
  base::Result<std::shared_ptr<PendingCall>> Start(std::string_view method,
                                                   base::json::Value params = base::json::Value::MakeObject(),
                                                   std::string_view sessionId = {});
  base::Result<base::json::Value> Await(const base::Context& ctx, const std::shared_ptr<PendingCall>& call);

  // Opens a blank tab attached in its own session; isolated, in a browser
  // context of its own (own cookies and storage, own renderer processes),
  // which goes with the tab.
  base::Result<std::shared_ptr<Tab>> NewTab(const base::Context& ctx, bool isolated = false);

  // Every cookie of the whole browser.
  base::Result<std::vector<BrowserCookie>> AllCookies(const base::Context& ctx);

  // Ends the process (politely, then by force) and removes the profile.
  base::Status Close();
  bool Alive() const { return alive_.load(); }

  struct PendingCall {
    bool done = false;
    std::string session;
    std::optional<base::json::Value> result;
    std::optional<std::string> error;
  };

 private:
  Browser() = default;
  void readLoop();
  void watchMemory(size_t rendererLimit, size_t treeLimit);
  void failAll(const std::string& why);
  void failSession(const std::string& session, const std::string& why);
  // Sent from the reader thread: nothing waits for the answer.
  void sendNoWait(std::string_view method, base::json::Value params, std::string_view sessionId = {});
  void dispatchEvent(const std::string& method, const base::json::Value& params, const std::string& session);
  friend class Tab;

  int pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::string profileDir_;
  std::thread reader_;
  std::atomic<bool> alive_{false};
  std::mutex writeMu_;
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t nextId_ = 1;
  std::map<int64_t, std::shared_ptr<PendingCall>> pending_;
  std::map<std::string, std::weak_ptr<Tab>> tabs_;  // by session id
  std::string deathReason_;
  bool closed_ = false;
  std::thread watcher_;
  std::mutex watchMu_;
  std::condition_variable watchCv_;
  bool stopWatch_ = false;
};

// One page target. Created by Browser::NewTab; Close it when done (the
// destructor closes it too, best effort).
class Tab : public std::enable_shared_from_this<Tab> {
 public:
  ~Tab();

  base::Result<base::json::Value> Call(const base::Context& ctx, std::string_view method,
                                       base::json::Value params = base::json::Value::MakeObject());

  // Navigates and waits for the answer; the browser's errorText (for example
  // "net::ERR_CONNECTION_REFUSED") is the error.
  base::Status Navigate(const base::Context& ctx, std::string_view url);
  // Waits for the load event of the latest navigation.
  base::Status WaitLoad(const base::Context& ctx);
  // The main document's response of the latest navigation, once known.
  std::optional<DocumentResponse> MainResponse() const;

  // Evaluates an expression (awaiting a promise when it returns one) and gives
  // its value; an exception in the page is an error with its description.
  base::Result<base::json::Value> Evaluate(const base::Context& ctx, std::string_view expression);
  // The same, started now and read later with FinishEvaluate: the page works
  // on it while the caller does other things.
  base::Result<std::shared_ptr<Browser::PendingCall>> StartEvaluate(std::string_view expression);
  base::Result<base::json::Value> FinishEvaluate(const base::Context& ctx,
                                                 const std::shared_ptr<Browser::PendingCall>& call);
  base::Status AddScriptOnNewDocument(const base::Context& ctx, std::string_view source);
  // Adds a <script> element with this content to the current document.
  base::Status AddScriptTag(const base::Context& ctx, std::string_view content);
  // The document's markup, at most maxBytes of it (0: all).
  base::Result<std::string> OuterHTML(const base::Context& ctx, size_t maxBytes = 0);
  base::Result<std::string> CurrentURL(const base::Context& ctx);
  base::Status SetDeviceMetrics(const base::Context& ctx, int width, int height, double scale, bool mobile);
  base::Status SetCookies(const base::Context& ctx, const std::vector<BrowserCookie>& cookies,
                          std::string_view forURL);
  // Types text into the focused element, key by key.
  base::Status InsertText(const base::Context& ctx, std::string_view text);
  base::Status PressEnter(const base::Context& ctx);
  base::Status Close(const base::Context& ctx);
  // Ends the tab at once, whatever its page is doing (a script that never
  // returns, a parse that never ends): the renderer is crashed, then the
  // target closed, without waiting for either.
  void Discard();
  // The page's renderer crashed or was ended; the tab is of no further use.
  bool Crashed() const;
  bool Usable() const;

  const std::string& sessionId() const { return session_; }
  const std::string& targetId() const { return target_; }

 private:
  friend class Browser;
  Tab(std::shared_ptr<Browser> b, std::string target, std::string session)
      : browser_(std::move(b)), target_(std::move(target)), session_(std::move(session)) {}
  void onEvent(const std::string& method, const base::json::Value& params);
  void disposeContext();

  std::shared_ptr<Browser> browser_;
  std::string target_;
  std::string session_;
  std::string context_;  // its own browser context, or empty
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string loaderId_;   // of the latest navigation
  std::string mainFrame_;
  bool loaded_ = false;
  bool navigating_ = false;  // a navigation was asked for: its frame's stop counts as loaded
  // The asked-for navigation has begun (its frame started loading, or its
  // answer came): a stop before that is the previous document's, which
  // the browser sends after that document's load event.
  bool navigationBegun_ = false;
  bool crashed_ = false;
  // Main-frame document responses by loader id: the response can arrive before
  // the navigation's own answer names its loader.
  std::map<std::string, DocumentResponse> responses_;
  bool closed_ = false;
};

// The cookie list as JSON the protocol takes, and back.
base::json::Value CookiesToParams(const std::vector<BrowserCookie>& cookies, std::string_view forURL);
std::vector<BrowserCookie> CookiesFromResult(const base::json::Value& result);

}  // namespace browser
