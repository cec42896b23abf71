#include "verification/verification.h"

#include <gtest/gtest.h>

namespace {

using models::VerificationIssue;

TEST(CategoryLabel, Lookup) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{" meta ", "Meta (title/description)"}, {"x_frame_options", "x_frame_options"}, {"", "Other"},
               {"  ", "  "}, {"Meta", "Meta"}, {"jsonld", "JSON-LD"}, {"accessibility", "Accessibility"}};
  for (const auto& c : cases) EXPECT_EQ(verification::CategoryLabel(c.in), c.out) << "[" << c.in << "]";
}

TEST(ParseIssues, EmptyAndBroken) {
  for (const char* in : {" [] ", "null", "", "[{\"category\":", "{}"})
    EXPECT_TRUE(verification::ParseIssues(in).empty()) << in;
  auto issues = verification::ParseIssues(R"([{"category":"h1","message":"Missing H1","severity":"error"}])");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Category, "h1");
}

TEST(Filter, SeverityWords) {
  std::vector<VerificationIssue> issues = {
      {"meta", "", "a", "error"}, {"meta", "", "b", ""},     {"meta", "", "c", "Error"},
      {"meta", "", "d", "warning"}, {"meta", "", "e", "info"}, {"h1", "", "f", "warning"},
  };
  auto messages = [](const std::vector<VerificationIssue>& v) {
    std::string s;
    for (const auto& i : v) s += i.Message;
    return s;
  };
  struct Case {
    const char* category;
    const char* severity;
    const char* want;
  } cases[] = {
      {"", "ERROR ", "ab"},        {"meta", "improvements", "de"}, {"", "improvement", "def"},
      {"", "critical", "ab"},      {"", "all", "abcdef"},          {" h1 ", "warning", "f"},
      {"", "", "ab"},              {"META", "all", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messages(verification::Filter(issues, c.category, c.severity)), c.want)
        << c.category << "/" << c.severity;
  EXPECT_EQ(issues.size(), 6u);
}

TEST(WorstSeverity, ScanOrder) {
  struct Case {
    std::vector<const char*> sev;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{"info", "warning"}, "warning"},
      {{"warning", "info"}, "warning"},
      {{"info", "error", "warning"}, "error"},
      {{"Error", "notice"}, ""},
      {{"info"}, "info"},
  };
  for (const auto& c : cases) {
    std::vector<VerificationIssue> issues;
    for (auto s : c.sev) issues.push_back({"x", "", "m", s});
    EXPECT_EQ(verification::WorstSeverity(issues), c.want);
  }
}

}  // namespace
