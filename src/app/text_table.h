// The views' text tables live with the other basic helpers, so that the
// libraries below the app can join addresses the same way.
#pragma once
#include "base/text_table.h"

namespace app {

using base::TextArena;
using base::TextTable;

}  // namespace app
