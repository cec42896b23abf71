// A window shell for the dev bridge, for end-to-end tests only: it has no
// window, menu or browser. Its open dialog always answers the path it was
// started with, as a user picking that file would; its save dialog answers a
// new file in the folder it was started with, named as the dialog proposed
// (with "-2", "-3", ... before the extension when that name is taken).
#pragma once

#include <mutex>
#include <string>

#include "app/save_dialog.h"
#include "app/shell_api.h"

namespace devserver {

class DialogShell : public app::Shell, public app::SaveDialogHost {
 public:
  DialogShell(std::string openPath, std::string saveDir) : openPath_(std::move(openPath)), saveDir_(std::move(saveDir)) {}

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
  base::Result<std::string> ShowSaveDialog(const app::FileDialog& d) override;
  // Whether save dialogs are answered (a save folder was given).
  bool savesFiles() const { return !saveDir_.empty(); }

 private:
  std::string openPath_;
  std::string saveDir_;
  std::mutex mu_;  // two exports at once must not be handed the same new name
};

}  // namespace devserver
