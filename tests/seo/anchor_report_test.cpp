/*
 * Runs a table of texts and use counts through ClassifyAnchorIssue: a generic text stays generic
 * even at 30 uses, a four-word text turns overused between 7 and 8 uses, and a five-word text
 * passes at 50.
 */
#include "seo/anchor_report.h"

#include <gtest/gtest.h>

namespace {

TEST(AnchorClassification, EmptyGenericOverusedAndFine) {
  struct Case {
    const char* text;
    int64_t uses;
    const char* want;
  } cases[] = {
      {"", 0, "empty"},
      {" \n\u00a0 ", 40, "empty"},
      {"Click Here", 1, "generic"},
      {"  read   MORE ", 1, "generic"},
      {"read more", 30, "generic"},
      {"click here.", 1, "ok"},
      {"here!", 9, "overused"},
      {"pricing for small teams", 8, "overused"},
      {"pricing for small teams", 7, "ok"},
      {"pricing plans for small teams", 50, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(seo::ClassifyAnchorIssue(c.text, c.uses), c.want) << c.text << " x" << c.uses;
}

}  // namespace
