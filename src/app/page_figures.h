// Small readers of stored pages that several analyses share: the number of
// findings in a stored issue list and the cached traffic figures per page.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/types.h"

namespace app {

// The cached Search Console and Analytics figures of one page (merge key).
struct PageTrafficFigures {
  int64_t GscClicks = 0;
  int64_t GscImpressions = 0;
  int64_t GaSessions = 0;
  int64_t GaPageViews = 0;
};

// The number of entries of a stored issue list: 0 for NULL, blank, "[]",
// "null" and for text that is not a list of issues.
int countVerificationErrors(const db::NullString& column);
int countVerificationErrors(std::string_view column);

}  // namespace app
