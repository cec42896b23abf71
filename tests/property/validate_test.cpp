/*
 * Runs property::ValidateURL over a table of inputs and checks that each one is either accepted or
 * refused with the expected error text.
 */
#include <gtest/gtest.h>

#include "property/property.h"

namespace {

TEST(ValidateURL, Cases) {
  struct Case {
    std::string in, want;  // want: "" when accepted
  } cases[] = {
      {"https://example.com", ""},
      {"http://example.com:8080/deep/page?x=1#top", ""},
      {"HTTPS://Example.com/", ""},
      {"example.com", "URL must use http or https"},
      {"ftp://example.com/", "URL must use http or https"},
      {"http://", "URL must include a host"},
      {"https://?q=1#f", "URL must include a host"},
      {"", "URL must include a host"},
      {"https:///path", "URL must include a host"},
      {"http://:8080/", "URL must include a valid host"},
      {"http://a b.com/", "invalid URL: "},  // the parser refuses the space itself
      {"http://[::1", "invalid URL: "},
      {":foo", "invalid URL: "},
  };
  for (const auto& c : cases) {
    auto st = property::ValidateURL(c.in);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << c.in << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.in;
      // Compares just the leading part, so "invalid URL: " matches whatever detail the parser adds
      // after it. In the other rows, extra text behind the wanted words would pass as well.
      EXPECT_EQ(st.error().message().substr(0, c.want.size()), c.want) << c.in << ": " << st.error().message();
    }
  }
}

}  // namespace
