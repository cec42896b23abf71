/*
 * Checks that header names are stored in one canonical spelling and matched whatever their case
 * when values are read, replaced or deleted.
 */
#include <gtest/gtest.h>

#include "net/http.h"

namespace {

TEST(HeadersTest, CanonicalNamesAndCaseFreeLookup) {
  EXPECT_EQ(http::Headers::CanonicalKey("x-powered-BY"), "X-Powered-By");
  EXPECT_EQ(http::Headers::CanonicalKey("www-authenticate"), "Www-Authenticate");
  // A space is not allowed in a header name, so the key comes back unchanged.
  EXPECT_EQ(http::Headers::CanonicalKey("bad name"), "bad name");

  http::Headers h;
  h.Add("set-cookie", "a=1");
  h.Add("Set-Cookie", "b=2");
  h.Add("content-type", "text/html");
  EXPECT_EQ(h.Get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.Values("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(h.entries()[0].first, "Set-Cookie");
  h.Set("Set-Cookie", "c=3");
  EXPECT_EQ(h.Values("set-cookie"), std::vector<std::string>{"c=3"});
  h.Del("CONTENT-TYPE");
  EXPECT_FALSE(h.Has("Content-Type"));
  EXPECT_EQ(h.Get("missing"), "");
}

}  // namespace
