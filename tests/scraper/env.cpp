// The whole test binary runs under a temporary HOME whose cache holds the
// real schema.org vocabulary: the page builder's JSON-LD checks use it and no
// test reaches the network.
#include "common/temp_home.h"

namespace {
[[maybe_unused]] auto* const registered =
    ::testing::AddGlobalTestEnvironment(new testutil::TempHomeEnvironment(/*withVocabulary=*/true));
}  // namespace
