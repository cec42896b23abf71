/*
 * Looks up front-end assets by path, lists them all and checks the content type given for a
 * script.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

namespace {

TEST(EmbeddedFrontEnd, IndexAndBundles) {
  auto index = assets::Find("/");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<div id=\"root\">"), std::string_view::npos);
  EXPECT_EQ(assets::Find("index.html"), index);
  bool script = false;
  for (const auto& a : assets::All()) {
    if (a.path.ends_with(".js")) {
      script = true;
      EXPECT_FALSE(a.data.empty());
    }
  }
  // The loop checks nothing when no path ends in .js, so at least one must have been seen.
  EXPECT_TRUE(script);
  EXPECT_FALSE(assets::Find("missing.txt"));
  EXPECT_EQ(assets::ContentType("assets/x.js"), "text/javascript; charset=utf-8");
}

}  // namespace
