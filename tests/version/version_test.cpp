#include <gtest/gtest.h>

#include "version/version.h"

namespace {

TEST(VersionCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"0.1.0", "0.1.1", -1},
      {"0.1.0", "0.1.0", 0},
      {"0.1.0", "0.0.9", 1},
      {"1.2", "1.2.0", 0},
      {"1.2.3-beta.1", "1.2.3", 0},
      {"1.2.3+build.7", "1.2.3", 0},
      {"1.2.3.9", "1.2.3", 0},
      {"v2.0.0", "0.1.0", -1},  // "v2" is not a number: 0.0.0
      {" 1.10.0 ", "1.9.0", 1},  // numbers, not texts
      {"1. 2 .3", "1.2.3", 0},
      {"99999999999999999999.0.0", "9223372036854775807.0.0", 0},
      {"", "0.0.0", 0},
      {"2", "1.99.99", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(version::Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
}


}  // namespace
