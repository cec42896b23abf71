/*
 * Picks the configuration folder from the environment alone, without checking that it exists.
 */
#include "app/startup.h"

#include <cstdlib>

namespace app {

base::Result<std::string> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty value counts as unset.
  if (xdg && *xdg) {
    // A relative path fails outright, even when $HOME could serve.
    if (xdg[0] != '/') return base::Fail("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdg);
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return base::Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

}  // namespace app
