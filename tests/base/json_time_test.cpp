/*
 * Checks that a time point is written to JSON as a UTC string and that reading the string back
 * gives an equal time, while text that is no time gives an error.
 */
#include <gtest/gtest.h>

#include "base/json_time.h"

namespace {

TEST(JsonTime, WritesGoTimeFormAndReadsItBack) {
  using namespace std::chrono;
  auto whole = base::FromUnixSeconds(1767322800);  // 2026-01-02T03:00:00Z
  struct Case {
    base::SysTime t;
    const char* json;
  };
  // A fraction keeps only the digits it needs: 250 ms becomes .25, 1 ns takes all nine.
  const Case cases[] = {
      {whole, "\"2026-01-02T03:00:00Z\""},
      {whole + milliseconds(250), "\"2026-01-02T03:00:00.25Z\""},
      {whole + nanoseconds(1), "\"2026-01-02T03:00:00.000000001Z\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(base::json::Marshal(c.t), c.json);
    base::SysTime back{};
    ASSERT_TRUE(base::json::Unmarshal(c.json, back));
    EXPECT_EQ(back, c.t);
  }
  base::SysTime t{};
  auto bad = base::json::Unmarshal("\"yesterday\"", t);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "json: cannot unmarshal string into Go value of type time.Time");
}

}  // namespace
