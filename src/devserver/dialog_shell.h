// A window shell for the dev bridge, for end-to-end tests only: it has no
// window, menu or browser, and it answers every open dialog with the path it
// was started with, as a user picking that file would.
#pragma once

#include <string>

#include "app/shell_api.h"

namespace devserver {

class DialogShell : public app::Shell {
 public:
  explicit DialogShell(std::string openPath) : openPath_(std::move(openPath)) {}

  void Emit(std::string_view, const std::string&) override {}  // the service has the bridge's emitter
  app::Menu StandardMenu() override { return {}; }
  void SetApplicationMenu(app::Menu) override {}
  void RunOnMainThreadAndWait(std::function<void()> fn) override { fn(); }
  void OpenInBrowser(const std::string&) override {}
  void OnStarted(std::function<void()>) override {}
  std::optional<std::string> SaveFileDialog(const app::FileDialog&) override { return std::nullopt; }
  std::optional<std::string> OpenFileDialog(const app::FileDialog&) override {
    if (openPath_.empty()) return std::nullopt;
    return openPath_;
  }

 private:
  std::string openPath_;
};

}  // namespace devserver
