// The whole test binary runs under a temporary HOME whose cache holds the
// real schema.org vocabulary: pages are checked against it as they are
// stored and read, whichever test loads it first, and no test reaches the
// network for it.
#include "common/temp_home.h"

namespace {
[[maybe_unused]] auto* const appTestHomeRegistered =
    ::testing::AddGlobalTestEnvironment(new testutil::TempHomeEnvironment(/*withVocabulary=*/true));
}  // namespace
