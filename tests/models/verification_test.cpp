/*
 * Checks how stored lists of verification issues are read, counted, filtered and labelled. Reading
 * is tested against the general JSON decoder instead of against fixed answers, and the tally is
 * tested against the parsed list, so the different ways into the same text cannot drift apart. The
 * filter and worst-severity tests work on lists built in memory and fix how severity words are
 * matched.
 */
#include "verification/verification.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/json.h"

namespace {

using models::VerificationIssue;

// The lookup trims its input but does not fold case, so " meta " is found and "Meta" is not. An
// unknown name comes back exactly as given, spaces included, and only the truly empty one becomes
// "Other".
TEST(CategoryLabel, Lookup) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{" meta ", "Meta (title/description)"}, {"x_frame_options", "x_frame_options"}, {"", "Other"},
               {"  ", "  "}, {"Meta", "Meta"}, {"jsonld", "JSON-LD"}, {"accessibility", "Accessibility"}};
  for (const auto& c : cases) EXPECT_EQ(verification::CategoryLabel(c.in), c.out) << "[" << c.in << "]";
}

// Broken text and an object in place of a list both give an empty list, so a caller of ParseIssues
// cannot tell them from a list without issues.
TEST(ParseIssues, EmptyAndBroken) {
  for (const char* in : {" [] ", "null", "", "[{\"category\":", "{}"})
    EXPECT_TRUE(verification::ParseIssues(in).empty()) << in;
  auto issues = verification::ParseIssues(R"([{"category":"h1","message":"Missing H1","severity":"error"}])");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Category, "h1");
}

// The issue-list reader has a quick path for the lists the checks write; on
// every text it gives what the JSON decoder gives, whether or not the quick
// path takes it. The tally of a list (what the whole-site views show of it)
// is the decoded list's length and worst severity.
TEST(ParseIssues, ReadsEveryListAsTheJSONDecoderDoes) {
  // The entries vary one thing at a time: spacing, order and case of keys, repeated or unknown
  // keys, escapes, wrong value types, a raw tab inside a string, and text that ends early or runs
  // on. A new shortcut in the reader needs its own entry here, because only listed texts are
  // compared.
  const char* const texts[] = {
      R"([{"category":"h1","field":"h1","message":"Missing H1","severity":"error"}])",
      "[ {\"category\" : \"meta\" ,\n\t\"message\":\"Short\"} , {} ]\r\n",
      R"([{"severity":"info","category":"images"},{"category":"h1","message":"m","severity":"warning"}])",
      R"([{"category":"meta","message":"Say \"hi\" \u003cnow\u003e","severity":"error"}])",
      "[{\"category\":\"caf\xC3\xA9\",\"message\":\"\xE2\x80\x94\"}]",
      R"([{"Category":"upper","MESSAGE":"m"}])",
      R"([{"category":"a","category":"b"}])",
      R"([{"category":"a","extra":"x","severity":"error"}])",
      R"([{"category":"a","extra":{"nested":[1,2]}}])",
      R"([{"category":1,"message":"m"}])",
      R"([{"category":null,"message":"m"}])",
      R"([{"category":"a"},])",
      R"([{"category":"a"}] x)",
      R"([{"category":"a"})",
      R"([{"category":"a})",
      R"([{"category":"a"}, null])",
      R"({"category":"a"})",
      "[{\"category\":\"tab\there\"}]",
      R"([{"severity":"warning"},{"severity":"error"},{"severity":"info"}])",
      R"([{"severity":"Error"},{"severity":"notice"},{"severity":""}])",
      R"([{"severity":"\u0065rror","message":"escaped"},{"severity":"info"}])",
      R"([{"severity":"info"},{"severity":"warning"}] trailing)",
      "  \n[{\"severity\":\"info\"}]\t ",
      // Long texts: what needs a look sits past the first eight bytes.
      R"([{"category":"content","message":"A message of some length \"quoted\" here","severity":"warning"}])",
      "[{\"category\":\"content\",\"message\":\"A message of some length\twith a tab\",\"severity\":\"error\"}]",
      "[{\"category\":\"content\",\"message\":\"A message of some length, caf\xC3\xA9 au lait\",\"severity\":\"info\"}]",
      R"([{"category":"content","message":"A message of exactly sixteen","severity":"warning"}])",
      "[ ]",
      "[]",
      "",
      "null",
  };
  for (const char* text : texts) {
    std::vector<VerificationIssue> quick, full;
    const bool quickOK = verification::DecodeIssueList(text, quick);
    // The decoder's verdict is the expected value, so no entry has to say whether it is valid.
    const bool fullOK = bool(base::json::Unmarshal(text, full));
    EXPECT_EQ(quickOK, fullOK) << text;
    // After a failure either list may hold a part of the text, so the contents are compared only
    // when decoding succeeded.
    if (fullOK) {
      EXPECT_EQ(quick, full) << text;
    }
    const auto parsed = verification::ParseIssues(text);
    // The tally is held to what ParseIssues returns, so a text that fails to parse must count as 0
    // even if some of its issues could be read.
    const verification::IssueTally tally = verification::TallyIssues(text);
    EXPECT_EQ(tally.Count, static_cast<int64_t>(parsed.size())) << text;
    EXPECT_EQ(tally.Worst, verification::WorstSeverity(parsed)) << text;
  }
}

TEST(Filter, SeverityWords) {
  // Each message is one letter, so the result of a filter can be written as a short word that
  // shows both which issues were kept and their order.
  std::vector<VerificationIssue> issues = {
      {"meta", "", "a", "error"}, {"meta", "", "b", ""},     {"meta", "", "c", "Error"},
      {"meta", "", "d", "warning"}, {"meta", "", "e", "info"}, {"h1", "", "f", "warning"},
  };
  auto messages = [](const std::vector<VerificationIssue>& v) {
    std::string s;
    for (const auto& i : v) s += i.Message;
    return s;
  };
  // The requested words are trimmed, and the severity is also folded to lower case: "ERROR "
  // works, "META" matches nothing. An issue's own severity is compared as stored, so "a" and the
  // blank "b" count as errors but "c", with "Error", does not. "improvements" takes warnings and
  // infos, and no severity at all means errors.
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
  // Filtering must leave the caller's list as it was.
  EXPECT_EQ(issues.size(), 6u);
}

// Error outranks warning and warning outranks info, wherever they stand in the list. Words outside
// these three, including "Error" with a capital, do not count, so a list holding only such words
// gives "" like an empty one.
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
