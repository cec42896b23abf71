// The Analytics Data and Admin clients through the relay transport, against a
// loopback vendor relay that answers the GA4 envelopes as Google would.

#include <gtest/gtest.h>

#include <functional>

#include "analyticsdata/analyticsdata.h"
#include "base/json.h"
#include "common/fake_vendor.h"
#include "relay/relay.h"

namespace {

using testvendor::Answer;
using testvendor::FakeVendor;
using testvendor::ServerURLEnv;
using Json = base::json::Value;

base::Context bg() { return base::Context::Background(); }

// An answer of rows, each given as its dimension values and metric values.
std::string rowsAnswer(const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>& rows) {
  // The result mimics a GA4 runReport answer: cells are objects with one "value" string, even for
  // numbers, so the runners have to parse "812" themselves. A row may be given with no dimensions
  // or too few metrics, which the tests use to feed in short rows.
  Json list = Json::MakeArray();
  for (const auto& [dims, mets] : rows) {
    Json r = Json::MakeObject();
    Json d = Json::MakeArray(), m = Json::MakeArray();
    for (const auto& x : dims) d.push_back(Json::MakeObject({{"value", x}}));
    for (const auto& x : mets) m.push_back(Json::MakeObject({{"value", x}}));
    r.set("dimensionValues", d);
    r.set("metricValues", m);
    list.push_back(r);
  }
  Json out = Json::MakeObject();
  out.set("rows", list);
  // The count is taken from the list passed in, so it agrees with "rows" whatever shape the single
  // rows have.
  out.set("rowCount", static_cast<int64_t>(rows.size()));
  out.set("kind", "analyticsData#runReport");
  return base::json::Write(out);
}

// Fixture with one fake relay and one service signed in with a fixed token and e-mail. The members
// are built in the order written: env needs the address of v, so v has to stand first, and the
// client is made once the relay address is in place.
class AnalyticsClient : public ::testing::Test {
 protected:
  FakeVendor v;
  ServerURLEnv env{v.base()};
  analyticsdata::Service svc{relay::ProxyClient("tok-ga", "me@example.test")};

  // The envelope of the only relay request so far, without the request's
  // own "url" and "method" (checked apart).
  Json lastBody() {
    // The count check makes sure that a runner sent one request and not several. It is an EXPECT
    // because GoogleTest's ASSERT macros cannot be used in a function that returns a value, hence
    // the separate return for the empty list before back() is called.
    auto seen = v.seen();
    EXPECT_EQ(seen.size(), 1u);
    if (seen.empty()) return {};
    EXPECT_EQ(seen.back().path, "/api/proxy/ga4");
    EXPECT_EQ(seen.back().authorization, "Bearer tok-ga");
    // The result is taken without a check, so the recorded body has to be valid JSON.
    return *base::json::Parse(seen.back().body);
  }
};

// Runs the report functions one after another and compares the complete request each one sends.
// The records they return are left to AnswersIntoRecords.
TEST_F(AnalyticsClient, EachRunnerSendsItsRequest) {
  // An answer with no "rows" key must still count as success for the runners, since the loop below
  // asserts that each call succeeds.
  v.answer("POST /api/proxy/ga4", {200, "{}"});
  using Run = std::function<base::Status()>;
  const std::string p = "properties/123", s = "2026-11-16", e = "2026-12-14";
  // The runners return different record types. This drops the value and keeps the error, so that
  // they all fit the one function type in Case.
  auto st = [](auto r) -> base::Status {
    if (!r) return base::Fail(r.error());
    return {};
  };
  // The order matters beyond this comparison: the answer's metric values come back in the order
  // asked for, and the totals and page records are read by position.
  const std::string totals =
      R"([{"name":"sessions"},{"name":"screenPageViews"},{"name":"averageSessionDuration"},{"name":"bounceRate"}])";
  struct Case {
    const char* name;
    Run run;
    std::string expected;  // the envelope less url, method and google_email
  };
  // The check compares text, so keys must stand as the writer puts them, which here is
  // alphabetical: dateRanges, dimensionFilter, dimensions, limit, metrics, orderBys. That is why
  // endDate comes before startDate.
  const std::string dr = R"("dateRanges":[{"endDate":"2026-12-14","startDate":"2026-11-16"}],)";
  const std::string sessions = R"([{"name":"sessions"}])";
  // Builds the request of a plain breakdown. dim("city", "15") gives the date range, the dimension
  // "city", the limit "15" as a quoted string and the single metric sessions.
  auto dim = [&](const char* d, const char* limit) {
    return "{" + dr + R"("dimensions":[{"name":")" + d + R"("}],"limit":")" + limit + R"(","metrics":)" + sessions + "}";
  };
  // The expected filter for the argument "blog/post/": the path gains its leading slash and is
  // matched exactly in two spellings, without and with the trailing slash, joined by an OR group.
  const std::string pageFilter =
      R"("dimensionFilter":{"orGroup":{"expressions":[{"filter":{"fieldName":"pagePath","stringFilter":{"matchType":"EXACT","value":"/blog/post"}}},)"
      R"({"filter":{"fieldName":"pagePath","stringFilter":{"matchType":"EXACT","value":"/blog/post/"}}}]}},)";
  // The page variants share the filter and a limit of 15. This includes sources, whose site-wide
  // report asks for 10.
  auto pageDim = [&](const char* d) {
    return "{" + dr + pageFilter + R"("dimensions":[{"name":")" + d + R"("}],"limit":"15","metrics":)" + sessions + "}";
  };
  // The lambdas hold references to the locals above, so the cases can run only inside this test
  // body.
  const Case cases[] = {
      {"totals", [&] { return st(analyticsdata::RunReport(bg(), svc, p, s, e)); },
       "{" + dr + R"("limit":"1","metrics":)" + totals + "}"},
      {"pages", [&] { return st(analyticsdata::RunPageReport(bg(), svc, p, s, e)); },
       "{" + dr + R"("dimensions":[{"name":"pagePath"}],"limit":"10000","metrics":)" + totals + "}"},
      {"sources", [&] { return st(analyticsdata::RunTopSourcesReport(bg(), svc, p, s, e)); },
       dim("sessionSource", "10")},
      {"daily", [&] { return st(analyticsdata::RunDailyTrendReport(bg(), svc, p, s, e)); },
       "{" + dr + R"("dimensions":[{"name":"date"}],"limit":"366","metrics":[{"name":"sessions"},{"name":"screenPageViews"}],)"
                  R"("orderBys":[{"dimension":{"dimensionName":"date"}}]})"},
      {"landing", [&] { return st(analyticsdata::RunLandingPagesReport(bg(), svc, p, s, e)); },
       "{" + dr + R"("dimensions":[{"name":"landingPage"}],"limit":"25","metrics":[{"name":"sessions"},{"name":"bounceRate"}]})"},
      {"countries", [&] { return st(analyticsdata::RunTopCountriesReport(bg(), svc, p, s, e)); }, dim("country", "15")},
      {"cities", [&] { return st(analyticsdata::RunTopCitiesReport(bg(), svc, p, s, e)); }, dim("city", "15")},
      {"devices", [&] { return st(analyticsdata::RunDeviceCategoryReport(bg(), svc, p, s, e)); },
       dim("deviceCategory", "15")},
      {"new/returning", [&] { return st(analyticsdata::RunNewVsReturningReport(bg(), svc, p, s, e)); },
       dim("newVsReturning", "15")},
      {"browsers", [&] { return st(analyticsdata::RunBrowsersReport(bg(), svc, p, s, e)); }, dim("browser", "15")},
      {"os", [&] { return st(analyticsdata::RunOSReport(bg(), svc, p, s, e)); }, dim("operatingSystem", "15")},
      {"channels", [&] { return st(analyticsdata::RunChannelsReport(bg(), svc, p, s, e)); },
       dim("sessionDefaultChannelGroup", "15")},
      {"age", [&] { return st(analyticsdata::RunDemographicsAgeReport(bg(), svc, p, s, e)); },
       dim("userAgeBracket", "15")},
      {"gender", [&] { return st(analyticsdata::RunDemographicsGenderReport(bg(), svc, p, s, e)); },
       dim("userGender", "15")},
      {"countries/page",
       [&] { return st(analyticsdata::RunTopCountriesReportForPage(bg(), svc, p, "blog/post/", s, e)); },
       pageDim("country")},
      {"cities/page", [&] { return st(analyticsdata::RunTopCitiesReportForPage(bg(), svc, p, "blog/post/", s, e)); },
       pageDim("city")},
      {"age/page",
       [&] { return st(analyticsdata::RunDemographicsAgeReportForPage(bg(), svc, p, "blog/post/", s, e)); },
       pageDim("userAgeBracket")},
      {"gender/page",
       [&] { return st(analyticsdata::RunDemographicsGenderReportForPage(bg(), svc, p, "blog/post/", s, e)); },
       pageDim("userGender")},
      {"sources/page", [&] { return st(analyticsdata::RunSourcesReportForPage(bg(), svc, p, "blog/post/", s, e)); },
       pageDim("sessionSource")},
      {"browsers/page",
       [&] { return st(analyticsdata::RunBrowsersReportForPage(bg(), svc, p, "blog/post/", s, e)); },
       pageDim("browser")},
      {"devices/page", [&] { return st(analyticsdata::RunDevicesReportForPage(bg(), svc, p, "blog/post/", s, e)); },
       pageDim("deviceCategory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // lastBody() expects exactly one recorded request. Without this the second case would already
    // find two.
    v.clearSeen();
    auto ran = c.run();
    // A failed runner ends the whole test here, because the request checks below would tell
    // nothing more.
    ASSERT_TRUE(ran) << ran.error().message();
    Json body = lastBody();
    EXPECT_EQ(body.find("url")->asString(), "https://analyticsdata.googleapis.com/v1beta/properties/123:runReport");
    EXPECT_EQ(body.find("method")->asString(), "POST");
    EXPECT_EQ(body.find("google_email")->asString(), "me@example.test");
    // What is left after taking out the three envelope keys is compared whole, so a field that a
    // runner adds without being expected fails the test as well as one it forgets.
    Json rest = Json::MakeObject();
    for (const auto& [k, x] : body.object())
      if (k != "url" && k != "method" && k != "google_email") rest.set(k, x);
    EXPECT_EQ(base::json::Write(rest), c.expected);
  }
}

// Calls the filter builder directly with the odd path spellings that the runner cases leave out.
TEST(AnalyticsPageFilter, Forms) {
  // One exact match on pagePath. It stands alone for the root and becomes a branch of the OR group
  // for other paths.
  auto exact = [](const std::string& p) {
    return R"({"filter":{"fieldName":"pagePath","stringFilter":{"matchType":"EXACT","value":")" + p + R"("}}})";
  };
  auto either = [&](const std::string& a, const std::string& b) {
    return R"({"orGroup":{"expressions":[)" + exact(a) + "," + exact(b) + "]}}";
  };
  struct Case {
    const char* path;
    std::string filter;
  };
  // The root has a single spelling, so "", "/" and a padded "/" give a bare filter with no group.
  // "blog/post/" becomes "/blog/post" and "/blog/post/". For "/blog?x=1" the second spelling puts
  // the slash after the query string, as the query is treated as part of the path.
  for (const Case& c : {Case{"", exact("/")}, Case{"/", exact("/")}, Case{"  /  ", exact("/")},
                        Case{"blog/post/", either("/blog/post", "/blog/post/")},
                        // Only blanks, the leading slash and one trailing slash change.
                        Case{"/blog?x=1", either("/blog?x=1", "/blog?x=1/")}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base::json::Write(analyticsdata::pageFilter(c.path)), c.filter);
  }
}

// Feeds hand-made rows to the runners and checks the records they build: what is read by position,
// which rows are dropped, how duplicates combine and how an empty result is written.
TEST_F(AnalyticsClient, AnswersIntoRecords) {
  // Totals: the first row's metrics by position; no rows gives zeros with
  // the property and the window.
  v.answer("POST /api/proxy/ga4", {200, rowsAnswer({{{}, {"812", "2040", "95.5", "0.4125"}}})});
  auto totals = analyticsdata::RunReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
  ASSERT_TRUE(totals) << totals.error().message();
  // The property and the window come from the arguments, since the answer carries neither. Marshal
  // writes the record's fields in its own order, not alphabetically as in the request texts above.
  EXPECT_EQ(base::json::Marshal(*totals),
            R"({"property_id":"properties/9","start_date":"2026-11-01","end_date":"2026-11-28","total_sessions":812,)"
            R"("total_page_views":2040,"average_session_duration":95.5,"bounce_rate":0.4125})");
  v.answer("POST /api/proxy/ga4", {200, R"({"kind":"analyticsData#runReport"})"});
  totals = analyticsdata::RunReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->TotalSessions, 0);
  EXPECT_EQ(totals->PropertyID, "properties/9");

  // Pages: "/a/" and "/a" add up; a duration or rate of 0 keeps the earlier
  // one; a row short of four metrics is dropped; 12.7 sessions is no integer.
  v.answer("POST /api/proxy/ga4", {200, rowsAnswer({{{"/a/"}, {"3", "7", "12.5", "0.4"}},
                                                    {{"/a"}, {"2", "1", "0", "0.5"}},
                                                    {{"/short"}, {"1", "1", "1"}},
                                                    {{"/odd"}, {"12.7", "x", "n/a", "0.1"}}})});
  auto pages = analyticsdata::RunPageReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
  ASSERT_TRUE(pages);
  // Traced for "/a": sessions 3 + 2 = 5 and views 7 + 1 = 8. The later duration 0 leaves 12.5
  // standing, while the later rate 0.5 replaces 0.4 and is not averaged with it. For "/odd" the
  // values that do not parse become 0, yet the row stays and keeps its rate 0.1.
  EXPECT_EQ(base::json::Marshal(*pages),
            R"({"/a":{"sessions":5,"page_views":8,"average_session_duration":12.5,"bounce_rate":0.5},)"
            R"("/odd":{"sessions":0,"page_views":0,"average_session_duration":0,"bounce_rate":0.1}})");

  // Breakdowns keep one-metric rows in the answer's order; none is [].
  v.answer("POST /api/proxy/ga4", {200, rowsAnswer({{{"Germany"}, {"40"}}, {{"France"}, {"12", "9"}}, {{}, {"3"}}})});
  // Germany has the one metric expected, and France has a second one, 9, that is ignored. The last
  // row has no dimension value to name it and is left out.
  auto countries = analyticsdata::RunTopCountriesReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
  ASSERT_TRUE(countries);
  EXPECT_EQ(base::json::Marshal(*countries), R"([{"value":"Germany","sessions":40},{"value":"France","sessions":12}])");
  // This answer stays in force for the next two calls, which shows how a list and a map come out
  // when there is nothing to put in them: "[]" and "{}".
  v.answer("POST /api/proxy/ga4", {200, "{}"});
  auto none = analyticsdata::RunDevicesReportForPage(bg(), svc, "properties/9", "/x", "2026-11-01", "2026-11-28");
  ASSERT_TRUE(none);
  EXPECT_EQ(base::json::Marshal(*none), "[]");
  auto emptyPages = analyticsdata::RunPageReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
  ASSERT_TRUE(emptyPages);
  EXPECT_EQ(base::json::Marshal(*emptyPages), "{}");

  // The daily trend needs both metrics. The second day has sessions but no page views, so it is
  // dropped and not filled with 0.
  v.answer("POST /api/proxy/ga4", {200, rowsAnswer({{{"20261201"}, {"10", "30"}}, {{"20261202"}, {"11"}}})});
  auto daily = analyticsdata::RunDailyTrendReport(bg(), svc, "properties/9", "2026-12-01", "2026-12-02");
  ASSERT_TRUE(daily);
  EXPECT_EQ(base::json::Marshal(*daily), R"([{"date":"20261201","sessions":10,"page_views":30}])");

  v.answer("POST /api/proxy/ga4", {200, rowsAnswer({{{"google"}, {"5"}}, {{"(direct)"}, {"9"}}, {{"google"}, {"7"}}})});
  auto sources = analyticsdata::RunTopSourcesReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
  ASSERT_TRUE(sources);
  // Sources are a map by name, and a repeated name takes the last value: google is 7, not 5 + 7 =
  // 12, unlike the pages above. The raw string needs its own delimiter x because "(direct)"
  // followed by a quote would end a plain one.
  EXPECT_EQ(base::json::Marshal(*sources), R"x({"(direct)":9,"google":7})x");
}

// Checks the error text a caller sees: the runner's prefix, then the status, then the best reason
// the body offers.
TEST_F(AnalyticsClient, FailuresAreWrappedPerRunner) {
  struct Case {
    Answer answer;
    std::string error;
  };
  // The reason comes from the relay's code, from Google's nested error message, or, when the body
  // is empty, from the standard text for the status. The last case is a 200 whose body is not
  // JSON, which fails in decoding.
  const Case cases[] = {
      // The relay's re-authorisation reaches the runner as Google's error.
      {{401, R"({"code":"google_reauth_required","message":"token revoked"})"},
       "analytics runReport country: Google API error 401: google_reauth_required"},
      {{403, R"({"error":{"code":403,"message":"User does not have sufficient permissions","status":"PERMISSION_DENIED"}})"},
       "analytics runReport country: Google API error 403: User does not have sufficient permissions"},
      {{500, ""}, "analytics runReport country: Google API error 500: 500 Internal Server Error"},
      {{200, "<html>"}, "analytics runReport country: decode answer: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    v.answer("POST /api/proxy/ga4", c.answer);
    auto got = analyticsdata::RunTopCountriesReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
    ASSERT_FALSE(got);
    // Compares just the beginning of the message, so that the parser's own words after "decode
    // answer: " may vary.
    EXPECT_EQ(got.error().message().substr(0, c.error.size()), c.error);
  }
  // This time the body has a code and no message; the code alone is enough. The answer serves both
  // calls below.
  v.answer("POST /api/proxy/ga4", {401, R"({"code":"google_reauth_required"})"});
  auto page = analyticsdata::RunBrowsersReportForPage(bg(), svc, "properties/9", "/x", "2026-11-01", "2026-11-28");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "analytics runReport browser for page: Google API error 401: google_reauth_required");
  // The error must stay recognisable through the wrapping, since a caller decides by this test,
  // and not by the text, that the user has to sign in again.
  EXPECT_TRUE(relay::IsReauthRequired(page.error()));
  auto totals = analyticsdata::RunReport(bg(), svc, "properties/9", "2026-11-01", "2026-11-28");
  ASSERT_FALSE(totals);
  // The totals report has no dimension, so its prefix ends after "runReport".
  EXPECT_EQ(totals.error().message(), "analytics runReport: Google API error 401: google_reauth_required");
}

// Follows the admin listing over three linked pages, then through a failure in the middle and an
// empty account list.
TEST_F(AnalyticsClient, AdminListingPagesThrough) {
  // The second account has no propertySummaries key and must add nothing. The token "p3=/x" holds
  // characters with a meaning in a URL, to show that tokens are escaped.
  std::vector<std::string> pages = {
      R"({"accountSummaries":[{"account":"accounts/1","displayName":"Shop","propertySummaries":[)"
      R"({"property":"properties/11","displayName":"Shop web"},{"property":"properties/12","displayName":"Shop app"}]},)"
      R"({"account":"accounts/2","displayName":"Empty"}],"nextPageToken":"p2"})",
      R"({"accountSummaries":[{"account":"accounts/3","propertySummaries":[{"property":"properties/31","displayName":"Blog"}]}],"nextPageToken":"p3=/x"})",
      R"({"accountSummaries":[{"account":"accounts/4","propertySummaries":[{"property":"properties/41","displayName":"Docs"}]}]})"};
  bool failThird = false;
  // The handler captures pages and failThird by reference, so changing the flag later changes its
  // answers without registering it again.
  v.handle("POST /api/proxy/ga4", [&](const testvendor::Seen& s) {
    auto env = base::json::Parse(s.body);
    std::string url = env->find("url")->asString();
    // The page is chosen by how the wrapped address ends: an empty token is page 0, "p2" is page
    // 1, and any other token falls to page 2.
    size_t n = url.ends_with("pageToken=") ? 0 : url.ends_with("pageToken=p2") ? 1 : 2;
    if (n == 2 && failThird) return Answer{500, R"({"error":{"code":500,"message":"backend error"}})"};
    return Answer{200, pages[n]};
  });
  auto got = analyticsdata::ListProperties(bg(), relay::ProxyClient("tok-ga", ""));
  ASSERT_TRUE(got) << got.error().message();
  // The properties of all accounts are joined into one flat list in the order of the pages.
  EXPECT_EQ(base::json::Marshal(*got),
            R"([{"id":"properties/11","display_name":"Shop web"},{"id":"properties/12","display_name":"Shop app"},)"
            R"({"id":"properties/31","display_name":"Blog"},{"id":"properties/41","display_name":"Docs"}])");
  auto seen = v.seen();
  // Stops the test on a wrong count, because seen[0] and seen[2] are read below.
  ASSERT_EQ(seen.size(), 3u);
  Json first = *base::json::Parse(seen[0].body);
  // A listing: the envelope is the address and the method only; the page
  // token is present and empty on the first request and escaped later.
  EXPECT_EQ(seen[0].body,
            R"({"method":"GET","url":"https://analyticsadmin.googleapis.com/v1beta/accountSummaries?pageToken="})");
  EXPECT_EQ(base::json::Parse(seen[2].body)->find("url")->asString(),
            "https://analyticsadmin.googleapis.com/v1beta/accountSummaries?pageToken=p3%3D%2Fx");

  failThird = true;
  // Two pages have been read when the third fails. The result is the error alone; the four or
  // fewer properties found so far are not returned.
  auto failed = analyticsdata::ListProperties(bg(), relay::ProxyClient("tok-ga", ""));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "list account summaries: Google API error 500: backend error");

  v.handle("POST /api/proxy/ga4", [](const testvendor::Seen&) { return Answer{200, R"({"accountSummaries":[]})"}; });
  auto empty = analyticsdata::ListProperties(bg(), relay::ProxyClient("tok-ga", ""));
  ASSERT_TRUE(empty);
  // No properties gives null here, where an empty breakdown gives "[]". A reader of this JSON has
  // to accept both.
  EXPECT_EQ(base::json::Marshal(*empty), "null");
}

}  // namespace
