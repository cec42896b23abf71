// A shell that records what the service asks of it.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_api.h"

namespace testshell {

// The fields are public so tests can read them directly; Emit, SetApplicationMenu and nextPath
// write theirs while holding mu.
class FakeShell : public app::Shell {
 public:
  void Emit(std::string_view name, const std::string& dataJSON) override {
    std::lock_guard l(mu);
    events.emplace_back(std::string(name), dataJSON);
  }
  app::Menu StandardMenu() override { return app::StandardAppMenu(); }
  void SetApplicationMenu(app::Menu m) override {
    std::lock_guard l(mu);
    menu = std::move(m);
    ++menuSets;
  }
  // Runs fn at once on the calling thread, so the wait is over when fn returns. mu is not held
  // here, so fn may call Emit or a dialog without locking itself out.
  void RunOnMainThreadAndWait(std::function<void()> fn) override {
    ++mainThreadRuns;
    fn();
  }
  void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
  void LaunchURI(const std::string& url) override { launched.push_back(url); }
  // Only keeps the callback; a test that needs the startup work has to call it from started.
  void OnStarted(std::function<void()> fn) override { started.push_back(std::move(fn)); }
  // Dialogs answer with the next queued path (nullopt: cancelled).
  std::optional<std::string> SaveFileDialog(const app::FileDialog& d) override { return nextPath(d); }
  std::optional<std::string> OpenFileDialog(const app::FileDialog& d) override { return nextPath(d); }
  // Both dialogs draw on this one queue in call order. The request is recorded before the answer
  // is chosen, and an empty queue answers like a cancelled dialog.
  std::optional<std::string> nextPath(const app::FileDialog& d) {
    std::lock_guard l(mu);
    dialogs.push_back(d);
    if (paths.empty()) return std::nullopt;
    auto p = paths.front();
    paths.erase(paths.begin());
    return p;
  }

  // Searches the top level only, not submenus. The pointer leads into menu and dangles once
  // SetApplicationMenu replaces it.
  const app::MenuItem* top(std::string_view label) const {
    for (const auto& m : menu)
      if (m.label == label) return &m;
    return nullptr;
  }

  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
  app::Menu menu;
  int menuSets = 0;
  int mainThreadRuns = 0;
  std::vector<std::string> opened;
  std::vector<std::string> launched;
  std::vector<std::function<void()>> started;
  std::vector<app::FileDialog> dialogs;
  std::vector<std::optional<std::string>> paths;
};

// "label" for an entry, "-" for a separator, "label >" for a submenu.
inline std::vector<std::string> Labels(const std::vector<app::MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& m : items) {
    if (m.kind == app::MenuItem::Kind::Separator)
      out.push_back("-");
    else if (m.kind == app::MenuItem::Kind::Submenu)
      out.push_back(m.label + " >");
    else
      out.push_back(m.label);
  }
  return out;
}

}  // namespace testshell
