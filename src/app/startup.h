// Start-up helpers shared by the desktop program and the dev bridge.
#pragma once

#include <string>

#include "base/error.h"

namespace app {

// The per-user configuration folder: $XDG_CONFIG_HOME when set (it must be
// absolute), else $HOME/.config; an error when neither is set.
base::Result<std::string> UserConfigDir();

}  // namespace app
