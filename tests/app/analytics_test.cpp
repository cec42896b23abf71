// The Analytics report methods with their 24-hour cache and the "ga4" page
// rows, and PageSpeed with its cache, over a real database file and a
// loopback vendor relay that answers the GA4 and PageSpeed requests.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include <fmt/format.h>

#include "app/service.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "models/analytics.h"
#include "common/fake_vendor.h"
#include "common/google_answers.h"
#include "common/testutil.h"
#include "relayed_service.h"
#include "settings/secret_store.h"

namespace {

using testvendor::Answer;
using testvendor::Seen;
using Json = base::json::Value;
using namespace std::chrono_literals;

// 15 December 2026, 12:00:00 UTC.
base::SysTime noonUTC() {
  // tm_year counts from 1900 and tm_mon from zero, so 11 is December. timegm reads the fields as
  // UTC, which keeps the instant the same whatever time zone the machine is set to.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Writes a time in the text form the updated_at columns are seeded with, in UTC and whole seconds:
// noon less 60s becomes "2026-12-15 11:59:00". The zero-padded fields run from year to second, so
// comparing two such strings as text also compares them as times.
std::string sqlTime(base::SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

using testgoogle::ga4Report;

// Fixture that runs the service on a fixed clock and lets each test script the GA4 answers through
// the ga4 member. Tests drive the service by method name and JSON arguments, then check three
// things: the reply, the requests the relay saw, and the rows left in the database.
class AnalyticsService : public testgoogle::RelayedService {
 protected:
  void SetUp() override {
    RelayedService::SetUp();
    // A fatal assertion in the base SetUp only leaves that function. Without this check the lines
    // below would go on to use a service that may not have been built.
    if (HasFatalFailure()) return;
    // The lambda reads the member at each call, so a test that assigns clock would move the
    // service's time with it.
    svc->setClock([this] { return clock; });
    // ga4 is still empty at this point. Tests assign it later and some swap it halfway, so the
    // handler has to look at the member when a request arrives and not at a copy taken here.
    answerEnvelopes("POST /api/proxy/ga4", ga4);
  }

  // Creates a property and returns its ID, or 0 after recording a failure. EXPECT is used because
  // ASSERT cannot be used in a function that returns a value.
  int64_t property(const std::string& url) {
    // Being static, the counter runs on across the tests of one process, so no two properties made
    // here share a Uuid.
    static int n = 0;
    auto p = queries.CreateProperty(ctx, {.Uuid = "a" + std::to_string(++n), .Name = "Site", .Url = url});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }
  // Parsed bodies of the requests recorded for one path, in recorded order. Tests call
  // vendor.clearSeen() first when they want to count only what follows.
  std::vector<Json> relayed(const std::string& path = "/api/proxy/ga4") {
    std::vector<Json> out;
    for (const auto& s : vendor.seen())
      if (s.path == path) out.push_back(*base::json::Parse(s.body));
    return out;
  }
  // Raw payload stored under a report cache key. "(none)" covers a missing row and a failed read
  // alike, and cannot be confused with a payload because it is not valid JSON.
  std::string cached(const std::string& key) {
    std::string payload;
    auto st = db->QueryRowContext(ctx, "SELECT payload_json FROM ga_report_cache WHERE cache_key = ?", {key}).Scan(payload);
    return st ? payload : "(none)";
  }
  // url -> "sessions/page_views/bounce/duration clicks impressions"
  std::map<std::string, std::string> ga4Rows(int64_t propertyID) {
    std::map<std::string, std::string> out;
    auto rows = db->QueryContext(ctx,
                                 "SELECT url, sessions, page_views, bounce_rate, avg_session_duration, "
                                 "clicks IS NULL AND impressions IS NULL, updated_at FROM analytics_page_cache "
                                 "WHERE property_id = ? AND source = 'ga4'",
                                 {propertyID});
    EXPECT_TRUE(rows);
    while (rows && *rows->Next()) {
      std::string url;
      int64_t s = 0, pv = 0, noGsc = 0;
      double b = 0, d = 0;
      base::SysTime at{};
      // The time is scanned only to prove that the stored value reads back as one; it does not go
      // into the result.
      EXPECT_TRUE(rows->Scan(url, s, pv, b, d, noGsc, at));
      // Bounce rate comes before duration here, the reverse of the order in the report's JSON. A
      // row with clicks or impressions gets a suffix, so it fails a comparison with plain figures.
      out[url] = fmt::format("{}/{}/{}/{}{}", s, pv, b, d, noGsc ? "" : " with gsc figures");
    }
    return out;
  }

  base::SysTime clock = noonUTC();
  // Answers the GA4 requests, given the parsed envelope. It has to be set before a call that
  // misses the cache.
  std::function<Answer(const Json&)> ga4;
};

TEST_F(AnalyticsService, CacheKeysAreSharedAcrossPropertiesAndPageSpellings) {
  // Two properties with different addresses show that the cache key holds nothing of the local
  // property, only the GA4 resource name and the dates.
  int64_t a = property("https://shop.example"), b = property("https://other.example");
  ga4 = [](const Json&) { return Answer{200, ga4Report({{"Germany", {"40"}}})}; };
  EXPECT_EQ(call("GetAnalyticsTopCountries", fmt::format(R"([{}, "123", "2026-11-16", "2026-12-14"])", a)),
            R"([{"value":"Germany","sessions":40}])");
  EXPECT_EQ(cached("countries|properties/123|2026-11-16|2026-12-14"), R"([{"value":"Germany","sessions":40}])");
  // Another property naming the same GA4 property in its long form: a hit.
  EXPECT_EQ(call("GetAnalyticsTopCountries", fmt::format(R"([{}, "properties/123", "2026-11-16", "2026-12-14"])", b)),
            R"([{"value":"Germany","sessions":40}])");
  // Two calls, one request: "123" was expanded to "properties/123" before the key was built, so
  // the second call found the first one's entry.
  EXPECT_EQ(relayed().size(), 1u);
  // No trimming: a leading blank is another resource name.
  call("GetAnalyticsTopCountries", fmt::format(R"([{}, " 123", "2026-11-16", "2026-12-14"])", a));
  ASSERT_EQ(relayed().size(), 2u);
  EXPECT_EQ(relayed()[1].find("url")->asString(),
            "https://analyticsdata.googleapis.com/v1beta/properties/ 123:runReport");
  EXPECT_NE(cached("countries|properties/ 123|2026-11-16|2026-12-14"), "(none)");

  // "/a" and "/a/": two keys, one request, the same figures.
  vendor.clearSeen();
  // Each spelling misses the cache and sends its own request, because the key keeps the path as
  // given. The filter inside the request is the same for both, as checked below.
  for (const char* path : {"/a", "/a/"})
    EXPECT_EQ(call("GetAnalyticsTopCitiesForPage",
                   fmt::format(R"([{}, "123", "{}", "2026-11-16", "2026-12-14"])", a, path)),
              R"([{"value":"Germany","sessions":40}])");
  auto asked = relayed();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(base::json::Write(*asked[0].find("dimensionFilter")), base::json::Write(*asked[1].find("dimensionFilter")));
  EXPECT_NE(cached("cities_page|properties/123|/a|2026-11-16|2026-12-14"), "(none)");
  EXPECT_NE(cached("cities_page|properties/123|/a/|2026-11-16|2026-12-14"), "(none)");

  // The uncached per-page breakdowns ask on every call.
  vendor.clearSeen();
  for (int i = 0; i < 2; ++i)
    call("GetAnalyticsSourcesForPage", fmt::format(R"([{}, "123", "/a", "2026-11-16", "2026-12-14"])", a));
  EXPECT_EQ(relayed().size(), 2u);
}

TEST_F(AnalyticsService, FreshnessAtTheEdges) {
  int64_t p = property("https://shop.example");
  ga4 = [](const Json&) { return Answer{200, ga4Report({{"mobile", {"7"}}})}; };
  const std::string key = "devices|properties/9|2026-11-16|2026-12-14";
  const std::string args = fmt::format(R"([{}, "9", "2026-11-16", "2026-12-14"])", p);
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool served;
  };
  // The 24-hour limit is inclusive here: an entry aged exactly 24h is served, and one second more
  // makes it stale. The PageSpeed cache differs and treats 24h as already too old.
  for (const Case& c : {Case{"a minute old", 60s, true}, Case{"exactly 24 hours", 24h, true},
                        Case{"a second over", 24h + 1s, false}}) {
    SCOPED_TRACE(c.name);
    // An upsert, because each round reuses the same key and finds the row of the round before. It
    // also resets the payload to the "from cache" marker, which the relay's answer does not
    // contain.
    exec("INSERT INTO ga_report_cache (cache_key, payload_json, updated_at) VALUES (?, ?, ?) "
         "ON CONFLICT(cache_key) DO UPDATE SET payload_json = excluded.payload_json, updated_at = excluded.updated_at",
         {key, R"([{"value":"from cache","sessions":1}])", sqlTime(clock - c.age)});
    vendor.clearSeen();
    std::string got = call("GetAnalyticsDevices", args);
    if (c.served) {
      EXPECT_EQ(got, R"([{"value":"from cache","sessions":1}])");
      EXPECT_TRUE(relayed().empty());
    } else {
      EXPECT_EQ(got, R"([{"value":"mobile","sessions":7}])");
      EXPECT_EQ(relayed().size(), 1u);
      // A stale entry is replaced under its own key, so the next call would be a hit again.
      EXPECT_EQ(cached(key), R"([{"value":"mobile","sessions":7}])");
    }
  }
}

TEST_F(AnalyticsService, UndecodablePayloadIsAMissAndStaysWhenTheFetchFails) {
  int64_t p = property("https://shop.example");
  const std::string key = "landing_pages|properties/9|2026-11-16|2026-12-14";
  // The payload is valid JSON of the wrong shape, an object where the method expects a list. Its
  // time is the present, so age cannot be what causes the miss.
  exec("INSERT INTO ga_report_cache (cache_key, payload_json, updated_at) VALUES (?, ?, ?)",
       {key, R"({"not":"a list"})", sqlTime(clock)});
  const std::string args = fmt::format(R"([{}, "9", "2026-11-16", "2026-12-14"])", p);
  ga4 = [](const Json&) { return Answer{503, R"({"error":{"code":503,"message":"The service is unavailable."}})"}; };
  EXPECT_EQ(call("GetAnalyticsLandingPages", args),
            "ERROR analytics runLandingPagesReport: Google API error 503: The service is unavailable.");
  // The failed fetch neither deletes nor overwrites the entry. Only the successful one further
  // down replaces it.
  EXPECT_EQ(cached(key), R"({"not":"a list"})");
  ga4 = [](const Json&) { return Answer{200, ga4Report({{"/pricing", {"30", "0.25"}}})}; };
  EXPECT_EQ(call("GetAnalyticsLandingPages", args), R"([{"path":"/pricing","sessions":30,"bounce_rate":0.25}])");
  EXPECT_EQ(cached(key), R"([{"path":"/pricing","sessions":30,"bounce_rate":0.25}])");
}

TEST_F(AnalyticsService, PageReportWritesGa4RowsOnEveryCall) {
  int64_t p = property("https://shop.example/");
  // The metric strings come in the order sessions, page views, average duration, bounce rate.
  // "/a/" and "/a" are listed apart to show that they are merged.
  ga4 = [](const Json&) {
    return Answer{200, ga4Report({{"/blog", {"10", "20", "30.5", "0.5"}},
                                   {"/", {"4", "5", "0", "0"}},
                                   {"/a/", {"3", "3", "12.5", "0.4"}},
                                   {"/a", {"2", "1", "0", "0.5"}}})};
  };
  const std::string args = fmt::format(R"([{}, "9", "2026-11-16", "2026-12-14"])", p);
  // For "/a" the counts are added: 3 + 2 sessions and 3 + 1 views. Duration and bounce rate are
  // neither summed nor averaged: 12.5 and 0 give 12.5, 0.4 and 0.5 give 0.5.
  EXPECT_EQ(call("GetAnalyticsPageReport", args),
            R"({"/":{"sessions":4,"page_views":5,"average_session_duration":0,"bounce_rate":0},)"
            R"("/a":{"sessions":5,"page_views":4,"average_session_duration":12.5,"bounce_rate":0.5},)"
            R"("/blog":{"sessions":10,"page_views":20,"average_session_duration":30.5,"bounce_rate":0.5}})");
  // The root path becomes the site address without its trailing slash, and no other address ends
  // in one either.
  const std::map<std::string, std::string> want = {{"https://shop.example", "4/5/0/0"},
                                                   {"https://shop.example/a", "5/4/0.5/12.5"},
                                                   {"https://shop.example/blog", "10/20/0.5/30.5"}};
  EXPECT_EQ(ga4Rows(p), want);

  // A hit from the report cache still rewrites the rows, figures and time.
  exec("UPDATE analytics_page_cache SET sessions = 999, updated_at = '2026-01-01 00:00:00' WHERE property_id = ?", {p});
  vendor.clearSeen();
  call("GetAnalyticsPageReport", args);
  EXPECT_TRUE(relayed().empty());
  EXPECT_EQ(ga4Rows(p), want);
  // Starting at -1 keeps a count that was never read from passing as zero. The rows were set back
  // to January just above, so a zero count means the hit renewed their times.
  int64_t stale = -1;
  ASSERT_TRUE(db->QueryRowContext(ctx,
                                  "SELECT COUNT(*) FROM analytics_page_cache WHERE property_id = ? "
                                  "AND updated_at < '2026-06-01'",
                                  {p})
                  .Scan(stale));
  EXPECT_EQ(stale, 0);

  // Without an address the rows keep the bare paths.
  int64_t bare = property("");
  // This is a hit on the entry made for the first property, since the GA4 ID and dates match. The
  // rows are still written under the new property's own ID.
  call("GetAnalyticsPageReport", fmt::format(R"([{}, "9", "2026-11-16", "2026-12-14"])", bare));
  EXPECT_EQ(ga4Rows(bare).count("/blog"), 1u);
}

// The report's page rows are written many to a statement; the table must
// end as one upsert a row in the answer's order left it: rows already there
// take the new figures and time, new ones are added in order, of two paths
// naming one address the later one's figures stay, and other spellings of an
// address, other sources and other properties are left alone. Each case runs
// the report on one property and the row-by-row upsert on a twin seeded the
// same, over an answer of a few hundred pages so statements of several sizes
// are used.
TEST_F(AnalyticsService, PageReportRowsEqualTheRowByRowUpsert) {
  struct Case {
    const char* name;
    const char* base;
    int pages;
  };
  // The page counts exclude the seven odd paths added to each answer below, so the smallest case
  // has ten entries.
  const Case cases[] = {
      {"site address", "https://shop.example/", 700},
      {"site address, one statement's worth", "https://shop.example", 256},
      {"no address", "", 300},
      {"a few pages", "https://shop.example/", 3},
  };
  const std::string old = "2026-01-01 00:00:00";
  int gaProperty = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new GA4 ID for each case gives a new page_report key. The plain INSERT into the report
    // cache below would otherwise collide with the entry of the case before.
    const std::string ga = std::to_string(++gaProperty);
    // The service writes to got, and the row-by-row upserts write to want. Both start from the
    // same address and the same seeded rows.
    const int64_t got = property(c.base), want = property(c.base);
    // What the table held before: figures for some of the answer's
    // addresses, other spellings of them, a Search Console row, and another
    // property's row for the same address.
    for (int64_t p : {got, want}) {
      // Seeds one row whose four counts all differ (n to n + 3), so figures landing in the wrong
      // column would show. Clicks and impressions are filled even on "ga4" rows, to compare what
      // an update does to them.
      auto put = [&](const std::string& url, const char* source, int64_t n) {
        exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, sessions, page_views, "
             "bounce_rate, avg_session_duration, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0.9, 9.5, ?)",
             {p, url, source, n, n + 1, n + 2, n + 3, old});
      };
      const std::string site = app::fullURLFromBaseAndPath(c.base, "");
      // Every seventh page already has a row, 100 of them in the 700-page case. Updates and
      // inserts are therefore mixed among the rows being written.
      for (int n = 0; n < c.pages; n += 7) put(app::fullURLFromBaseAndPath(c.base, "/p/" + std::to_string(n)), "ga4", n);
      put(app::fullURLFromBaseAndPath(c.base, "/p/1") + "/", "ga4", 11);
      put(app::fullURLFromBaseAndPath(c.base, "/p/2"), "gsc", 12);
      put(site, "ga4", 13);
      put(app::fullURLFromBaseAndPath(c.base, "/x"), "ga4", 14);
    }
    const int64_t other = property(c.base);
    exec("INSERT INTO analytics_page_cache (property_id, url, source, sessions, updated_at) VALUES (?, ?, 'ga4', 5, ?)",
         {other, app::fullURLFromBaseAndPath(c.base, "/p/1"), old});

    // The answer, as the report cache holds it: plain paths, and paths that
    // name one address twice (with and without a fragment, blank and root,
    // with and without the leading slash, padded).
    models::AnalyticsPageMap answer;
    // Zero and non-zero figures both occur; page 3 gets 3, 6, 1.5 and 0.25. Halves and quarters
    // are exact in binary, so they pass through JSON and the database without rounding.
    for (int n = 0; n < c.pages; ++n)
      answer.map["/p/" + std::to_string(n)] = {.Sessions = n, .PageViews = 2 * n, .AverageSessionDuration = 0.5 * n,
                                               .BounceRate = n % 2 ? 0.25 : 0};
    // These session counts start above 1000, while a plain page has at most 699, and they differ
    // from path to path. That makes it possible to tell which path's figures a shared row ended up
    // with.
    for (const char* path : {"/x", "/x#top", "", "/", "p/5", " /p/6 ", "/new/"})
      answer.map[path] = {.Sessions = 1000 + int64_t(answer.map.size()), .PageViews = 7};
    // The test does not set ga4, so the report has to come from this fresh entry and not from the
    // relay.
    exec("INSERT INTO ga_report_cache (cache_key, payload_json, updated_at) VALUES (?, ?, ?)",
         {"page_report|properties/" + ga + "|2026-11-16|2026-12-14", base::json::Marshal(answer), sqlTime(clock)});

    const std::string args = fmt::format(R"([{}, "{}", "2026-11-16", "2026-12-14"])", got, ga);
    // The report hands the cached map back unchanged. "/x" and "/x#top" stay separate entries in
    // it even where they share one row in the table.
    EXPECT_EQ(call("GetAnalyticsPageReport", args), base::json::Marshal(answer));
    // The reference result: one upsert per path in the map's own order, so where two paths give
    // one address the later write wins.
    for (const auto& [path, s] : answer.map)
      ASSERT_TRUE(queries.UpsertAnalyticsCache(ctx, {.PropertyID = want,
                                                     .Url = app::fullURLFromBaseAndPath(c.base, path),
                                                     .Source = "ga4",
                                                     .Sessions = db::NullInt64(s.Sessions),
                                                     .PageViews = db::NullInt64(s.PageViews),
                                                     .BounceRate = db::NullFloat64(s.BounceRate),
                                                     .AvgSessionDuration = db::NullFloat64(s.AverageSessionDuration)}));

    // Every row of the property in table order, with whether it was written
    // now.
    auto table = [&](int64_t p) {
      // rowid order makes the sequence of the added rows part of the comparison, and quote() keeps
      // NULL apart from a number. The time is reduced to whether it is still the seeded one,
      // because the two sets of writes may carry different times.
      std::vector<std::string> out;
      auto rows = db->QueryContext(ctx,
                                   "SELECT url, source, quote(clicks), quote(impressions), sessions, page_views, "
                                   "bounce_rate, avg_session_duration, updated_at = ? FROM analytics_page_cache "
                                   "WHERE property_id = ? ORDER BY rowid",
                                   {old, p});
      EXPECT_TRUE(rows);
      while (rows && *rows->Next()) {
        std::string line;
        for (int i = 0; i < rows->ColumnCount(); ++i) line += rows->Text(i) + "|";
        out.push_back(line);
      }
      return out;
    };
    const auto written = table(got);
    EXPECT_EQ(written, table(want));
    // The address named twice (on a site address) holds the later path's
    // figures.
    const int64_t later = answer.map[*c.base ? "/x#top" : "/x"].Sessions;
    int64_t twice = 0;
    ASSERT_TRUE(db->QueryRowContext(ctx,
                                    "SELECT sessions FROM analytics_page_cache WHERE property_id = ? AND url = ? "
                                    "AND source = 'ga4'",
                                    {got, app::fullURLFromBaseAndPath(c.base, "/x")})
                    .Scan(twice));
    EXPECT_EQ(twice, later);
    int64_t untouched = 0;
    ASSERT_TRUE(db->QueryRowContext(ctx, "SELECT sessions FROM analytics_page_cache WHERE property_id = ?", {other})
                    .Scan(untouched));
    // The answer holds 1 session for "/p/1", so a write that reached this property's row would
    // have changed the 5.
    EXPECT_EQ(untouched, 5);
  }
}

TEST_F(AnalyticsService, ReauthorisationAndMissingIds) {
  int64_t p = property("https://shop.example");
  // The relay reports the revoked consent as a 401 with this code; the same answer serves every
  // request in the test.
  ga4 = [](const Json&) { return Answer{401, R"({"code":"google_reauth_required","message":"consent revoked"})"}; };
  const std::string args = fmt::format(R"([{}, "9", "2026-11-16", "2026-12-14"])", p);
  // The totals turn it into a flag, cache nothing and ask again next time.
  for (int i = 1; i <= 2; ++i) {
    // The reply is blank apart from the flag: even the property ID and dates that were passed in
    // come back empty.
    EXPECT_EQ(call("GetAnalyticsReport", args),
              R"({"property_id":"","start_date":"","end_date":"","total_sessions":0,"total_page_views":0,)"
              R"("average_session_duration":0,"bounce_rate":0,"needs_google_reconnect":true})");
    // The recorded requests are not cleared between rounds, so the count goes 1, then 2. A cached
    // first reply would leave it at 1.
    EXPECT_EQ(relayed().size(), static_cast<size_t>(i));
  }
  EXPECT_EQ(cached("report|properties/9|2026-11-16|2026-12-14"), "(none)");
  // Every other method fails with the marker in its text.
  EXPECT_EQ(call("GetAnalyticsChannels", args),
            "ERROR analytics runReport sessionDefaultChannelGroup: Google API error 401: google_reauth_required");

  vendor.clearSeen();
  // The totals method words this error differently from the others, which say "GA property ID".
  EXPECT_EQ(call("GetAnalyticsReport", fmt::format(R"([{}, "", "2026-11-16", "2026-12-14"])", p)),
            "ERROR property ID is required");
  for (const char* m : {"GetAnalyticsPageReport", "GetAnalyticsTopSources", "GetAnalyticsDailyTrend"})
    EXPECT_EQ(call(m, fmt::format(R"([{}, "", "2026-11-16", "2026-12-14"])", p)), "ERROR GA property ID is required");
  EXPECT_EQ(call("GetAnalyticsDevicesForPage", fmt::format(R"([{}, "", "/a", "2026-11-16", "2026-12-14"])", p)),
            "ERROR GA property ID is required");
  // A missing ID is refused before anything is sent, by all five calls since the last clearSeen().
  EXPECT_TRUE(vendor.seen().empty());
}

TEST_F(AnalyticsService, CallsGoOutUnderTheChosenAccount) {
  int64_t p = property("https://shop.example");
  vendor.answer("GET /api/proxy/google-accounts", {200, R"([{"email":"ann@example.test"},{"email":"bob@example.test"}])"});
  // Listing the accounts is what gives them the local IDs that the connection below needs.
  auto accounts = svc->ListGoogleIntegrationAccounts();
  ASSERT_TRUE(accounts && accounts->size() == 2);
  // Picked by address, so the test does not depend on the order in which the accounts are
  // returned.
  int64_t bob = accounts->at(0).AccountEmail == "bob@example.test" ? accounts->at(0).ID : accounts->at(1).ID;
  ASSERT_TRUE(svc->SetPropertyGoogleConnection(p, bob));

  // The property listing and the report arrive at the same relay path, so the answer is chosen by
  // the Google URL inside the envelope.
  ga4 = [](const Json& env) {
    if (base::Contains(env.find("url")->asString(), "accountSummaries"))
      return Answer{200, R"({"accountSummaries":[{"propertySummaries":[{"property":"properties/77","displayName":"Shop"}]}]})"};
    return Answer{200, ga4Report({{"", {"12", "30", "40", "0.5"}}})};
  };
  // This call names the account directly. The report after it names only the property and has to
  // find the account through the connection set above.
  EXPECT_EQ(call("GetAnalyticsProperties", fmt::format("[{}]", bob)), R"([{"id":"properties/77","display_name":"Shop"}])");
  EXPECT_EQ(call("GetAnalyticsReport", fmt::format(R"([{}, "77", "2026-11-16", "2026-12-14"])", p)),
            R"({"property_id":"properties/77","start_date":"2026-11-16","end_date":"2026-12-14","total_sessions":12,)"
            R"("total_page_views":30,"average_session_duration":40,"bounce_rate":0.5})");
  auto asked = relayed();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& env : asked) EXPECT_EQ(env.find("google_email")->asString(), "bob@example.test");
  // The bearer token is the same on every request, the account listing included. Which Google
  // account is meant is told only by google_email in the envelope.
  for (const auto& s : vendor.seen()) EXPECT_EQ(s.authorization, "Bearer acct-tok");
}

// ---- PageSpeed

class PageSpeedService : public AnalyticsService {
 protected:
  // Installs the PageSpeed answer with the given LCP text; a later call replaces it. The requested
  // address is echoed as "id", so a test can see exactly what was sent. lcp is captured by value
  // because the handler outlives this call.
  void answerRuns(const std::string& lcp) {
    vendor.handle("POST /api/proxy/pagespeed", [lcp](const Seen& s) {
      auto env = base::json::Parse(s.body);
      return Answer{200, R"({"id":")" + env->find("url")->asString() +
                             R"(","lighthouseResult":{"fetchTime":"t","categories":{"performance":{"score":0.9}},)"
                             R"("audits":{"largest-contentful-paint":{"displayValue":")" + lcp + R"("}}},)"
                             R"("loadingExperience":{"overall_category":"FAST","metrics":{"LARGEST_CONTENTFUL_PAINT_MS":{"percentile":1500}}}})"};
    });
  }
  size_t runs() { return relayed("/api/proxy/pagespeed").size(); }
  // Returns the whole text when there is no "lcp" member, so an "ERROR ..." reply appears in the
  // failure message.
  std::string lcpOf(const std::string& json) {
    auto v = base::json::Parse(json);
    return v && v->find("lcp") ? v->find("lcp")->asString() : json;
  }
};

TEST_F(PageSpeedService, CacheAgesStrategiesAndAddresses) {
  answerRuns("1.1 s");
  // This run creates the row that the loop below ages with UPDATE; without it there would be
  // nothing to age. The trailing slash of the address is kept.
  auto first = svc->RunPageSpeed("https://a.example/x/", "mobile");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->ID, "https://a.example/x/");
  EXPECT_EQ(runs(), 1u);

  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool served;
  };
  // A different LCP from the first run tells a new run ("2.2 s") from the stored row ("cached").
  answerRuns("2.2 s");
  // Here 24 hours is already stale, unlike in the report cache, which still serves an entry of
  // that age.
  for (const Case& c : {Case{"23 hours", 23h, true}, Case{"24 hours", 24h, false}}) {
    SCOPED_TRACE(c.name);
    exec("UPDATE pagespeed_cache SET updated_at = ?, lcp = 'cached' WHERE url = 'https://a.example/x/'",
         {sqlTime(clock - c.age)});
    vendor.clearSeen();
    std::string got = call("RunPageSpeed", R"(["https://a.example/x/", "mobile"])");
    EXPECT_EQ(lcpOf(got), c.served ? "cached" : "2.2 s");
    EXPECT_EQ(runs(), c.served ? 0u : 1u);
    // The compared prefix is 49 characters long and fixes the order of the first two members in
    // the reply.
    if (c.served)
      EXPECT_EQ(got.substr(0, 49), R"({"id":"https://a.example/x/","strategy":"mobile",)");
  }

  // "Mobile" is the desktop strategy; the address without its slash is
  // another row.
  vendor.clearSeen();
  // Only the exact lower-case "mobile" selects the mobile strategy. This call therefore misses the
  // row that exists and stores a desktop one.
  call("RunPageSpeed", R"(["https://a.example/x/", "Mobile"])");
  call("RunPageSpeed", R"(["https://a.example/x", "mobile"])");
  EXPECT_EQ(runs(), 2u);
  EXPECT_EQ(relayed("/api/proxy/pagespeed")[0].find("strategy")->asString(), "desktop");
  std::vector<std::string> keys;
  // Sorting is on the joined text. A blank sorts before "/", so the address without the slash
  // comes first.
  auto rows = db->QueryContext(ctx, "SELECT url || ' ' || strategy FROM pagespeed_cache ORDER BY 1");
  while (rows && *rows->Next()) {
    std::string k;
    ASSERT_TRUE(rows->Scan(k));
    keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"https://a.example/x mobile", "https://a.example/x/ desktop",
                                            "https://a.example/x/ mobile"}));
}

TEST_F(PageSpeedService, RefreshAlwaysRunsAndAFailureKeepsTheRow) {
  answerRuns("1.1 s");
  ASSERT_TRUE(svc->RunPageSpeed("https://a.example/", "desktop"));
  answerRuns("0.9 s");
  // The row is moments old, so a plain RunPageSpeed would have returned "1.1 s". The refresh goes
  // past it and stores the new figure.
  EXPECT_EQ(lcpOf(call("RunPageSpeedRefresh", R"(["https://a.example/", "desktop"])")), "0.9 s");
  vendor.handle("POST /api/proxy/pagespeed", [](const Seen&) { return Answer{500, ""}; });
  EXPECT_EQ(call("RunPageSpeedRefresh", R"(["https://a.example/", "desktop"])"),
            "ERROR pagespeed API returned 500: 500 Internal Server Error");
  // The handler still answers 500, so this figure can only come from the row that the failed
  // refresh left in place.
  EXPECT_EQ(lcpOf(call("RunPageSpeed", R"(["https://a.example/", "desktop"])")), "0.9 s");

  // Without an account token nothing is sent.
  unsetenv("QUORVATEL_ACCOUNT_TOKEN");
  vendor.clearSeen();
  // The service was built while the token was set, so this error shows that the token is looked up
  // when a run is made.
  EXPECT_EQ(call("RunPageSpeedRefresh", R"(["https://a.example/", "desktop"])"), "ERROR no vendor account token");
  EXPECT_TRUE(vendor.seen().empty());
}

}  // namespace

namespace {

// The analyses refresh the page figures first: the Analytics page report of
// the last 28 days up to today writes the rows the impact ranking joins.
TEST_F(AnalyticsService, AnalysesRefreshTheGa4RowsFirst) {
  int64_t p = property("https://shop.example");
  ASSERT_TRUE(svc->UpdatePropertyIntegrations(p, "", "9"));
  ga4 = [](const Json&) { return Answer{200, ga4Report({{"/shoes", {"10", "20", "30", "0.5"}}})}; };
  auto listed = svc->ListHighImpactResultsForProperty(p, 1, 10);
  ASSERT_TRUE(listed) << listed.error().message();
  auto asked = relayed();
  // A single request goes out: the page report for the GA4 ID set just above.
  ASSERT_EQ(asked.size(), 1u);
  // Expected dates come from the same local-date helper, not from fixed text, because they depend
  // on the machine's time zone. In UTC they would be 2026-12-15 and 2026-11-17.
  const std::string today = base::LocalDate(clock), from = base::LocalDate(clock, -28);
  EXPECT_EQ(base::json::Write(*asked[0].find("dateRanges")),
            R"([{"endDate":")" + today + R"(","startDate":")" + from + R"("}])");
  EXPECT_EQ(ga4Rows(p).count("https://shop.example/shoes"), 1u);
}

}  // namespace
