/*
 * Pins down the impact score of a crawled page and the ranking built on it. The expected values
 * follow from ln(1 + traffic) times 1 + weight / 10, where traffic comes from clicks, sessions and
 * page views, and weight from the findings. The ranking test then shows which pages drop out and
 * that the rest come back by falling score.
 */
#include "seo/impact.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using models::Result;
using models::VerificationIssue;

VerificationIssue finding(std::string severity) { return {"meta", "", "x", std::move(severity)}; }

TEST(Impact, Scores) {
  Result a;
  a.GscClicks = 10;
  a.SEOVerificationErrors = {finding("error")};
  // Clicks count 1.5 each and an error weighs 3: ln(1 + 15) * 1.3. The comparison is exact, so
  // even reordering the floating-point steps in the score can break it.
  EXPECT_EQ(seo::impactScoreForResult(a), 3.6043653389117156);

  Result b;
  b.GscClicks = 100;
  b.GaSessions = 40;
  b.GaPageViews = 20;
  b.SEOVerificationErrors = {finding("error")};
  b.SecurityVerificationErrors = {finding("warning")};
  b.StatusCode = 500;
  b.RedirectCount = 3;
  b.ResponseTimeMs = 2500;
  // Traffic is 150 + 40 + 20 * 0.5 = 200. The result is ln(201) * 2.15, so findings, status,
  // redirects and response time together weigh 11.5.
  EXPECT_EQ(seo::impactScoreForResult(b), 11.402105552327013);

  // The multiplier stops at a weight of 40.
  Result c;
  c.GscClicks = 10;
  c.SEOVerificationErrors.assign(20, finding("error"));
  Result d = c;
  // Twenty errors would weigh 60 and are cut to 40; thirteen weigh 39 and the warning brings them
  // to the same limit.
  d.SEOVerificationErrors.assign(13, finding("error"));
  d.SEOVerificationErrors.push_back(finding("warning"));
  EXPECT_EQ(seo::impactScoreForResult(c), std::log(16.0) * 5);
  EXPECT_EQ(seo::impactScoreForResult(c), seo::impactScoreForResult(d));

  // Weights per severity and source: 0.25 info, 0.5 security info, nothing for unknown words.
  Result e;
  e.GaSessions = 1;
  e.SEOVerificationErrors = {finding("info"), finding("Error"), finding("")};
  e.SecurityVerificationErrors = {finding("info"), finding("error")};
  EXPECT_EQ(seo::impactScoreForResult(e), std::log(2.0) * (4.75 / 10 + 1));
}

TEST(Impact, RankDropsPagesWithoutTrafficOrFindings) {
  auto make = [](std::string url, int64_t clicks, std::vector<VerificationIssue> seo, int64_t status = 200) {
    Result r;
    r.URL = std::move(url);
    r.GscClicks = clicks;
    r.SEOVerificationErrors = std::move(seo);
    r.StatusCode = status;
    return r;
  };
  // Has traffic and an error, yet is absent from the expected ranking: accessibility findings do
  // not make a page rank.
  Result a11y = make("a11y", 50, {});
  a11y.AccessibilityVerificationErrors = {finding("error")};
  std::vector<Result> in = {
      make("low", 1, {finding("warning")}),
      make("no-traffic", 0, {finding("error")}),
      make("high", 100, {finding("error")}),
      make("no-findings-404", 500, {}, 404),
      a11y,
      make("only-unknown-severity", 100, {finding("Error")}),
      make("mid", 10, {finding("error")}),
  };
  std::vector<std::string> got;
  for (const auto& r : seo::RankByImpact(in)) got.push_back(r.URL);
  // The input order is low, high, mid, so this also fails if the sort is lost.
  EXPECT_EQ(got, (std::vector<std::string>{"high", "mid", "low"}));
  EXPECT_TRUE(seo::RankByImpact({}).empty());
  EXPECT_TRUE(seo::RankByImpact({make("x", 0, {}), make("y", 0, {finding("error")})}).empty());
  // The records come back whole.
  EXPECT_EQ(seo::RankByImpact({in[2]}).front(), in[2]);
}

}  // namespace
