#include "devserver/dialog_shell.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/json.h"
#include "base/log.h"

namespace devserver {

namespace {
// Past this many copies of one name the folder is not one a user would save
// into by hand.
constexpr int kMaxNumberedNames = 10000;
}  // namespace

base::Result<std::string> DialogShell::ShowSaveDialog(const app::FileDialog& d) {
  if (saveDir_.empty()) return base::Fail("no window to show a save dialog over");
  // A NUL would cut the path short of the name (the folder itself exists
  // under every number), and no file name holds a control character.
  if (std::ranges::any_of(d.suggestedName, [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return base::Fail("invalid file name " + base::json::Quote(d.suggestedName));
  std::lock_guard l(mu_);
  std::string name = d.suggestedName.empty() ? std::string("export") : d.suggestedName;
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
  std::string path = saveDir_ + "/" + name;
  // lstat: a symbolic link counts as taken, even one whose target is missing.
  struct stat st {};
  for (int n = 2; ::lstat(path.c_str(), &st) == 0; ++n) {
    if (n > kMaxNumberedNames) return base::Fail("no free file name for " + base::json::Quote(name));
    path = saveDir_ + "/" + stem + "-" + std::to_string(n) + ext;
  }
  // Tests read what the dialog was asked for from the bridge's log.
  std::string filters;
  for (const auto& f : d.filters) {
    if (!filters.empty()) filters += ";";
    filters += f.name;
    for (const auto& p : f.patterns) filters += "|" + p;
  }
  base::LogLine("save dialog: title=" + base::json::Quote(d.title) + " name=" + base::json::Quote(d.suggestedName) +
                " filters=" + base::json::Quote(filters) + " -> " + path);
  return path;
}

}  // namespace devserver
