// Readable failure output for the records the checks compare.
#pragma once

#include <ostream>

#include "base/json.h"
#include "models/duplicates.h"
#include "models/hreflang.h"
#include "models/result.h"
#include "models/templates.h"

namespace models {
// GoogleTest finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the records. Being inline, they can be included by several test files. A failed
// comparison then shows both sides as JSON.
inline void PrintTo(const HreflangIssue& i, std::ostream* os) { *os << base::json::Marshal(i); }
inline void PrintTo(const HreflangCluster& c, std::ostream* os) { *os << base::json::Marshal(c); }
inline void PrintTo(const VerificationIssue& i, std::ostream* os) { *os << base::json::Marshal(i); }
inline void PrintTo(const NearDuplicateGroup& g, std::ostream* os) { *os << base::json::Marshal(g); }
inline void PrintTo(const UrlTemplate& t, std::ostream* os) { *os << base::json::Marshal(t); }
}  // namespace models
