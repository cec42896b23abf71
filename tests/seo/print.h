// Readable failure output for the records the checks compare.
#pragma once

#include <ostream>

#include "base/json.h"
#include "models/hreflang.h"
#include "models/result.h"

namespace models {
inline void PrintTo(const HreflangIssue& i, std::ostream* os) { *os << base::json::Marshal(i); }
inline void PrintTo(const HreflangCluster& c, std::ostream* os) { *os << base::json::Marshal(c); }
inline void PrintTo(const VerificationIssue& i, std::ostream* os) { *os << base::json::Marshal(i); }
}  // namespace models
