// The whole test binary runs under a temporary HOME whose cache holds the
// real schema.org vocabulary: stored pages are checked against it when they
// are read back, and no test reaches the network for it.
#include "common/temp_home.h"

namespace {
[[maybe_unused]] auto* const resultsTestHomeRegistered =
    ::testing::AddGlobalTestEnvironment(new testutil::TempHomeEnvironment(/*withVocabulary=*/true));
}  // namespace
