// What the service needs of a desktop window shell, kept free of any toolkit
// so the service, its tests and the dev bridge build without one. The GTK
// shell (src/shell) implements it; tests use a small fake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// One entry of a native menu. A submenu has children; a separator has
// neither label nor action. role names a built-in action the shell performs
// itself ("quit", "copy", "reload", ...); action runs on the main thread.
struct MenuItem {
  enum class Kind { Action, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string label;
  std::string role;
  std::string accel;  // GTK accelerator text, e.g. "<Control>q"
  std::function<void()> action;
  std::vector<MenuItem> children;

  static MenuItem Entry(std::string label, std::function<void()> action) {
    MenuItem m;
    m.label = std::move(label);
    m.action = std::move(action);
    return m;
  }
  static MenuItem Role(std::string label, std::string role, std::string accel = "") {
    MenuItem m;
    m.label = std::move(label);
    m.role = std::move(role);
    m.accel = std::move(accel);
    return m;
  }
  static MenuItem Separator() {
    MenuItem m;
    m.kind = Kind::Separator;
    return m;
  }
  static MenuItem Submenu(std::string label, std::vector<MenuItem> children = {}) {
    MenuItem m;
    m.kind = Kind::Submenu;
    m.label = std::move(label);
    m.children = std::move(children);
    return m;
  }
};

struct FileFilter {
  std::string name;                   // "CSV files"
  std::vector<std::string> patterns;  // "*.csv"
};
struct FileDialog {
  std::string title;
  std::string suggestedName;  // save dialogs
  std::vector<FileFilter> filters;
};

// The menu bar: its top-level entries are submenus.
using Menu = std::vector<MenuItem>;

// The standard application menu a shell offers to copy and edit: File (Quit),
// Edit, View, Window and Help, each entry a role.
Menu StandardAppMenu();

class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers a named event with its JSON data to the front end; any thread.
  virtual void Emit(std::string_view name, const std::string& dataJSON) = 0;
  // A fresh copy of the standard application menu; empty when the shell has
  // no menu support.
  virtual Menu StandardMenu() = 0;
  virtual void SetApplicationMenu(Menu menu) = 0;
  // Runs fn on the main thread and returns when it has run (inline when
  // called on the main thread).
  virtual void RunOnMainThreadAndWait(std::function<void()> fn) = 0;
  // Opens an http(s) address in the desktop's browser, without waiting.
  virtual void OpenInBrowser(const std::string& url) = 0;
  // Opens an address through the desktop's URI launcher, without waiting:
  // for addresses that carry a credential, which must never appear on a
  // command line other users can read. The default opens nothing.
  virtual void LaunchURI(const std::string& url) { (void)url; }
  // Registers a hook run once the application has started.
  virtual void OnStarted(std::function<void()> fn) = 0;
  // Native save and open dialogs, for bound methods (never call them on the
  // main thread): the chosen path, or nullopt when cancelled or when there
  // is no window to show them over.
  virtual std::optional<std::string> SaveFileDialog(const FileDialog& d) = 0;
  virtual std::optional<std::string> OpenFileDialog(const FileDialog& d) = 0;
};

// The Content-Security-Policy the front end is served with, in the window
// and over the dev bridge: no script from anywhere but the app itself.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; font-src 'self' data:; connect-src 'self'; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'self'";

}  // namespace app
