// The desktop window shell over GTK 4 and WebKitGTK 6.
//
// The web view shows the embedded front end from the origin qv://app/ (a
// custom URI scheme served from the assets compiled into the program), with
// a Content-Security-Policy that allows only the app's own scripts. The page
// reaches the back end through the script message handler "quorvatel":
//   postMessage({id, args})   runs the bound method on a thread of its own and
//                             resolves with the JSON text {"result": ...} or
//                             {"error": "<text>"} (answered on the main thread)
//   postMessage({openURL: u}) opens an http(s) address in the system browser
//   postMessage({listen: n})  sends the page the events named n from now on,
//   postMessage({unlisten: n}) no longer; a new document starts with none
// Events reach the page in batches, as window.__quorvatelEvents([[name,
// data], ...]). Messages from any page but the app's own are refused, and the
// view never navigates away from its origin: other http(s) addresses go to
// the system browser.
//
// Web storage lives in a persistent folder under the user's data folder, so
// the front end's local storage survives restarts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save_dialog.h"
#include "app/shell_api.h"
#include "bind/registry.h"

namespace shell {

inline constexpr std::string_view kScheme = "qv";
inline constexpr std::string_view kOrigin = "qv://app";

struct Options {
  std::string appName = "Quorvatel";
  std::string title = "Quorvatel";
  int width = 1280;
  int height = 800;
};

// Without a GPU (no DRM render node), the window draws with GTK's cairo
// renderer instead of OpenGL emulated on the CPU, which costs more for the
// same frames; a renderer the user chose (GSK_RENDERER) stays. It sets the
// environment, so it runs first in main, before any other thread exists.
void PrepareRendering();

class Application : public app::Shell, public app::SaveDialogHost {
 public:
  Application(Options options, binding::Registry& registry);
  ~Application() override;

  // Asks the page to open address externally (the page's openURL message);
  // returns false when the address was refused.
  void SetOpenExternal(std::function<bool(const std::string&)> fn);

  // For a benchmark: once set (before Run), fn runs on the main thread each
  // time the page has finished running an event's script, with the event's
  // name. Unset, as in the program, scripts are sent with no callback.
  void SetEventRunHook(std::function<void(std::string_view name)> fn);

  // For a benchmark: once set (before Run), fn runs on the main thread each
  // time the page starts (listening true) or stops listening for an event
  // name. Only the names the page listens for are sent to it.
  void SetListenHook(std::function<void(std::string_view name, bool listening)> fn);

  // Runs the event loop with one main window until the application quits;
  // returns the loop's exit status.
  int Run();

  // app::Shell
  void Emit(std::string_view name, const std::string& dataJSON) override;
  app::Menu StandardMenu() override;
  void SetApplicationMenu(app::Menu menu) override;
  void RunOnMainThreadAndWait(std::function<void()> fn) override;
  void OpenInBrowser(const std::string& url) override;
  void LaunchURI(const std::string& url) override;
  void OnStarted(std::function<void()> fn) override;
  std::optional<std::string> SaveFileDialog(const app::FileDialog& d) override;
  std::optional<std::string> OpenFileDialog(const app::FileDialog& d) override;
  base::Result<std::string> ShowSaveDialog(const app::FileDialog& d) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
