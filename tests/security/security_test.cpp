/*
 * Checks the three steps of judging a page's security headers: collecting the known ones from a
 * response, listing the issues found in them, and turning those issues into a grade. The collected
 * map and the URL scheme feed VerifySecurityHeaders, and its issues go on to ComputeSecurityGrade
 * with the same map and scheme. The scheme matters in both steps, because
 * Strict-Transport-Security counts for https but not for http.
 */
#include <gtest/gtest.h>

#include "security/security.h"

namespace {

using Map = std::map<std::string, std::string>;

// Keeps order and duplicates, so comparing the result also pins the order in which issues are
// reported.
std::vector<std::string> categories(const std::vector<models::VerificationIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.Category);
  return out;
}

// The baseline that cases copy and then spoil in one place. Server and X-Powered-By are reported
// for being present, so even this set yields two findings, though neither lowers the grade.
Map allGood() {
  return Map{{"X-Frame-Options", "DENY"},
             {"X-Content-Type-Options", "nosniff"},
             {"Referrer-Policy", "no-referrer"},
             {"Strict-Transport-Security", "max-age=63072000"},
             {"Content-Security-Policy", "default-src 'self'"},
             {"X-XSS-Protection", "0"},
             {"Permissions-Policy", "camera=()"},
             {"Server", "nginx"},
             {"X-Powered-By", "PHP"}};
}

TEST(SecurityTest, CollectHeadersTakesFirstNonEmptyValues) {
  EXPECT_FALSE(security::CollectHeaders(nullptr).has_value());
  http::Headers h;
  h.Add("x-frame-options", "SAMEORIGIN");
  h.Add("X-Frame-Options", "DENY");
  h.Add("server", " padded ");
  h.Add("X-Other", "x");
  auto got = security::CollectHeaders(&h);
  ASSERT_TRUE(got);
  // Names match without regard to case and come back in their standard spelling. The first value
  // wins over the later DENY, padding is kept, and X-Other is left out.
  EXPECT_EQ(*got, (Map{{"X-Frame-Options", "SAMEORIGIN"}, {"Server", " padded "}}));
  http::Headers empty;
  // Headers that exist but are empty give an empty map, while a null pointer gives no map at all.
  EXPECT_EQ(*security::CollectHeaders(&empty), Map{});
}

TEST(SecurityTest, IssuesForHeaderSets) {
  struct Case {
    std::string name;
    Map headers;
    std::string scheme;
    std::vector<std::string> want;
    std::string grade;
  };
  Map sniff = allGood();
  sniff["X-Content-Type-Options"] = " sniff ";
  Map noSniffCaps = allGood();
  noSniffCaps["X-Content-Type-Options"] = "NoSniff";
  Map xss = allGood();
  xss["X-XSS-Protection"] = "1; mode=block";
  Map blankFrame = allGood();
  blankFrame["x-frame-options"] = "   ";
  // The standard spelling has to go, or its DENY would remain beside the blank value.
  blankFrame.erase("X-Frame-Options");
  Map lowerKeys{{"x-frame-options", "DENY"}, {"x-content-type-options", "nosniff"}};
  // X-XSS-Protection is missing from this list because its absence is not reported, though the
  // value "1; mode=block" is.
  const std::vector<std::string> emptyHttps = {"x_frame_options",           "x_content_type_options",
                                               "referrer_policy",           "strict_transport_security",
                                               "content_security_policy",   "permissions_policy"};
  // Without headers, http yields the https list minus strict_transport_security, which moves the
  // grade from D to C. The last row has three findings and still earns A+, so the number of
  // findings alone does not set the grade.
  const Case cases[] = {
      {"all good", allGood(), "https", {"server", "x_powered_by"}, "A+"},
      {"NoSniff accepted", noSniffCaps, "https", {"server", "x_powered_by"}, "A+"},
      {"sniff rejected", sniff, "https", {"x_content_type_options", "server", "x_powered_by"}, "A"},
      {"xss info", xss, "https", {"x_xss_protection", "server", "x_powered_by"}, "A+"},
      {"blank counts as missing", blankFrame, "https", {"x_frame_options", "server", "x_powered_by"}, "A"},
      {"empty https", Map{}, "https", emptyHttps, "D"},
      {"empty http",
       Map{},
       "http",
       {"x_frame_options", "x_content_type_options", "referrer_policy", "content_security_policy",
        "permissions_policy"},
       "C"},
      {"names matched without case", lowerKeys, "http",
       {"referrer_policy", "content_security_policy", "permissions_policy"}, "A+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto issues = security::VerifySecurityHeaders(c.headers, c.scheme);
    EXPECT_EQ(categories(issues), c.want);
    EXPECT_EQ(security::ComputeSecurityGrade(c.headers, c.scheme, issues), c.grade);
  }
  auto sniffIssues = security::VerifySecurityHeaders(sniff, "https");
  // The message shows the value trimmed: " sniff " is reported as "sniff".
  EXPECT_EQ(sniffIssues[0].Message, "X-Content-Type-Options should be nosniff (got: sniff)");
  EXPECT_EQ(sniffIssues[0].Field, "X-Content-Type-Options");
  EXPECT_EQ(sniffIssues[0].Severity, "warning");
}

TEST(SecurityTest, GradeTable) {
  auto warn = [](const char* cat) { return models::VerificationIssue{cat, "", "", "warning"}; };
  struct Case {
    std::vector<models::VerificationIssue> issues;
    std::string https, http;
  };
  // Over https, one to four counted warnings give A, C, D and F. Over http, one gives B and two
  // give C; the third row stays at C there because strict_transport_security is not counted.
  const Case cases[] = {
      {{}, "A+", "A+"},
      {{warn("x_frame_options")}, "A", "B"},
      {{warn("x_frame_options"), warn("x_content_type_options")}, "C", "C"},
      {{warn("x_frame_options"), warn("x_content_type_options"), warn("strict_transport_security")}, "D", "C"},
      {{warn("x_frame_options"), warn("referrer_policy"), warn("content_security_policy"),
        warn("x_xss_protection")},
       "F", "F"},
      // Ungraded categories and info findings never cost anything.
      {{warn("server"), models::VerificationIssue{"x_frame_options", "", "", "info"}}, "A+", "A+"},
      // The later of two findings of one category decides.
      {{warn("x_frame_options"), models::VerificationIssue{"x_frame_options", "", "", "info"}}, "A+", "A+"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // The header map is empty on purpose, so the grade can rest only on the issues and the scheme.
    EXPECT_EQ(security::ComputeSecurityGrade({}, "https", cases[i].issues), cases[i].https);
    EXPECT_EQ(security::ComputeSecurityGrade({}, "http", cases[i].issues), cases[i].http);
  }
}

}  // namespace
