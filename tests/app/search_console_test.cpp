// Google accounts, the Search Console methods, keyword coverage and content
// decay over a real database file and a loopback vendor relay that answers
// the Search Console envelopes as Google would.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include <fmt/format.h>

#include "app/service.h"
#include "base/json.h"
#include "common/fake_vendor.h"
#include "common/google_answers.h"
#include "common/testutil.h"
#include "relayed_service.h"
#include "results/results.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using testvendor::Answer;
using Json = base::json::Value;

using testgoogle::fixedToday;
// A Search Console row and an answer of rows.
std::string row(const std::vector<std::string>& keys, double clicks, double impressions, double ctr = 0.1,
                double position = 3) {
  return testgoogle::gscRow(keys, clicks, impressions, ctr, position);
}
constexpr auto* rows = &testgoogle::gscRows;

// What one Search Console query asked for.
struct Asked {
  std::string dimensions;  // "query,page"
  std::string page;        // the page filter's expression, or ""
  std::string start, end;
  std::string email;
  int64_t rowLimit = 0;
};
Asked asked(const Json& env) {
  Asked a;
  a.dimensions = testgoogle::gscDimensions(env);
  if (const auto* g = env.find("dimensionFilterGroups"))
    a.page = g->array().at(0).find("filters")->array().at(0).find("expression")->asString();
  if (const auto* s = env.find("startDate")) a.start = s->asString();
  if (const auto* e = env.find("endDate")) a.end = e->asString();
  if (const auto* m = env.find("google_email")) a.email = m->asString();
  if (const auto* l = env.find("rowLimit")) a.rowLimit = static_cast<int64_t>(l->asDouble());
  return a;
}

class SearchConsoleService : public testgoogle::RelayedService {
 protected:
  void SetUp() override {
    RelayedService::SetUp();
    if (HasFatalFailure()) return;
    svc->setClock(fixedToday);
    answerEnvelopes("POST /api/proxy/gsc", gsc);
  }

  int64_t property(const std::string& url, const std::string& gscSite = "") {
    static int n = 0;
    auto p = queries.CreateProperty(ctx, {.Uuid = "p" + std::to_string(++n), .Name = "Site", .Url = url});
    EXPECT_TRUE(p) << p.error().message();
    if (!gscSite.empty()) {
      EXPECT_TRUE(svc->UpdatePropertyIntegrations(p->ID, gscSite, ""));
    }
    return p ? p->ID : 0;
  }
  std::string page(int64_t propertyID, const std::string& url, const std::string& title,
                   const std::string& description = "", const std::string& text = "", int64_t status = 200,
                   const std::string& robots = "") {
    models::Result r;
    r.URL = url;
    r.Title = title;
    r.Description = description;
    r.Text = text;
    r.StatusCode = status;
    r.XRobotsTag = robots;
    auto params = results::ResultToUpsertParams(propertyID, r);
    auto st = results::UpsertWithRetry(ctx, queries, params);
    EXPECT_TRUE(st) << st.error().message();
    return params.ID;
  }
  std::vector<Asked> gscAsked() {
    std::vector<Asked> out;
    for (const auto& s : vendor.seen())
      if (s.path == "/api/proxy/gsc") out.push_back(asked(*base::json::Parse(s.body)));
    return out;
  }
  int64_t connectAccount(int64_t propertyID, const std::string& email) {
    vendor.answer("GET /api/proxy/google-accounts", {200, R"([{"email":")" + email + R"("}])"});
    auto accounts = svc->ListGoogleIntegrationAccounts();
    EXPECT_TRUE(accounts && accounts->size() == 1);
    int64_t id = accounts && !accounts->empty() ? accounts->front().ID : 0;
    EXPECT_TRUE(svc->SetPropertyGoogleConnection(propertyID, id));
    return id;
  }

  std::function<Answer(const Json&)> gsc;
};

TEST_F(SearchConsoleService, AccountMirrorListsPrunesAndRemoves) {
  vendor.answer("GET /api/proxy/google-accounts",
                {200, R"([{"email":"  ann@example.test "},{"email":""},{"email":"bob@example.test"}])"});
  std::string first = call("ListGoogleIntegrationAccounts", "[]");
  auto listed = base::json::Parse(first);
  ASSERT_TRUE(listed && listed->isArray()) << first;
  ASSERT_EQ(listed->size(), 2u);
  const Json& ann = listed->array()[0];
  EXPECT_EQ(ann.find("AccountEmail")->asString(), "ann@example.test");
  EXPECT_EQ(ann.find("Provider")->asString(), "google");
  EXPECT_TRUE(ann.find("Scopes")->isNull());
  EXPECT_EQ(ann.find("CreatedAt")->asString(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(ann.find("UpdatedAt")->asString(), "0001-01-01T00:00:00Z");  // newly inserted
  const int64_t annID = static_cast<int64_t>(ann.find("ID")->asDouble());

  // No Google token is ever kept here.
  std::string scopes, token;
  ASSERT_TRUE(db->QueryRowContext(ctx, "SELECT scopes, token_json FROM integration_accounts WHERE id = ?", {annID})
                  .Scan(scopes, token));
  EXPECT_EQ(scopes, "saas");
  EXPECT_EQ(token, "{}");

  // A second listing keeps the id and reports the earlier update time; an
  // e-mail no longer listed is pruned; another provider's rows stay.
  exec("UPDATE integration_accounts SET updated_at = '2026-01-02 03:04:05' WHERE id = ?", {annID});
  exec("INSERT INTO integration_accounts (provider, account_email, scopes, token_json) VALUES ('jira', 'x', '', '{}')");
  vendor.answer("GET /api/proxy/google-accounts", {200, R"([{"email":"ann@example.test"}])"});
  auto again = svc->ListGoogleIntegrationAccounts();
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].ID, annID);
  EXPECT_EQ((*again)[0].UpdatedAt, "2026-01-02T03:04:05Z");
  int64_t rowsLeft = 0;
  ASSERT_TRUE(db->QueryRowContext(ctx, "SELECT COUNT(*) FROM integration_accounts").Scan(rowsLeft));
  EXPECT_EQ(rowsLeft, 2);

  for (const auto& s : vendor.seen()) EXPECT_EQ(s.authorization, "Bearer acct-tok");

  // Remove: the vendor is told which e-mail, then the row goes.
  vendor.answer("DELETE /api/proxy/google-accounts", {200, "{}"});
  EXPECT_EQ(call("RemoveGoogleIntegrationAccount", "[" + std::to_string(annID) + "]"), "null");
  EXPECT_EQ(vendor.seen().back().method, "DELETE");
  EXPECT_EQ(vendor.seen().back().body, R"({"email":"ann@example.test"})");
  size_t sent = vendor.seen().size();
  EXPECT_EQ(call("RemoveGoogleIntegrationAccount", "[" + std::to_string(annID) + "]"),
            "ERROR sql: no rows in result set");
  EXPECT_EQ(vendor.seen().size(), sent);  // an unknown id sends nothing

  // A vendor failure keeps the row.
  vendor.answer("GET /api/proxy/google-accounts", {200, R"([{"email":"cy@example.test"}])"});
  auto cy = svc->ListGoogleIntegrationAccounts();
  ASSERT_TRUE(cy && cy->size() == 1);
  vendor.answer("DELETE /api/proxy/google-accounts", {502, "relay down"});
  EXPECT_EQ(call("RemoveGoogleIntegrationAccount", "[" + std::to_string((*cy)[0].ID) + "]"),
            "ERROR remove google account: request failed (502): relay down");
  EXPECT_TRUE(integrations::GetGoogleAccountByID(ctx, db.get(), (*cy)[0].ID));

  // The vendor lists nobody: every google row goes and the list is null.
  vendor.answer("GET /api/proxy/google-accounts", {200, "[]"});
  EXPECT_EQ(call("ListGoogleIntegrationAccounts", "[]"), "null");
  vendor.answer("GET /api/proxy/google-accounts", {200, R"({"email":"not a list"})"});
  EXPECT_TRUE(call("ListGoogleIntegrationAccounts", "[]").starts_with("ERROR decode google accounts: "));
}

TEST_F(SearchConsoleService, SignInOpensThroughTheLauncherOnly) {
  EXPECT_EQ(call("StartGoogleOAuth", R"(["Google"])"), "ERROR unsupported integration for OAuth: Google");
  setenv("QUORVATEL_ACCOUNT_TOKEN", "a b&c", 1);
  EXPECT_EQ(call("StartGoogleOAuth", R"(["google"])"), "null");
  ASSERT_EQ(shell.launched.size(), 1u);
  EXPECT_EQ(shell.launched[0], vendor.base() + "/api/auth/google/login?token=a+b%26c");
  EXPECT_TRUE(shell.opened.empty());  // never handed to a command-line opener

  unsetenv("QUORVATEL_ACCOUNT_TOKEN");
  EXPECT_EQ(call("StartGoogleOAuth", R"(["google"])"), "ERROR no vendor account token");
  EXPECT_EQ(shell.launched.size(), 1u);
}

TEST_F(SearchConsoleService, PropertyConnectionChoosesTheGoogleEmail) {
  int64_t pid = property("https://shop.example", "https://shop.example/");
  EXPECT_EQ(call("GetPropertyGoogleConnection", "[" + std::to_string(pid) + "]"), "0");
  int64_t acc = connectAccount(pid, "owner@example.test");
  EXPECT_EQ(call("GetPropertyGoogleConnection", "[" + std::to_string(pid) + "]"), std::to_string(acc));

  gsc = [](const Json& e) {
    if (e.find("url")->asString().ends_with("/webmasters/v3/sites")) return Answer{200, R"({"siteEntry":[{"siteUrl":"https://shop.example/"}]})"};
    return Answer{200, rows({row({"running shoes"}, 3, 40)})};
  };
  EXPECT_EQ(call("GetSearchConsoleSites", "[" + std::to_string(acc) + "]"), R"(["https://shop.example/"])");
  EXPECT_EQ(call("GetSearchConsoleSearchAnalytics",
                 "[" + std::to_string(pid) + R"(,"https://shop.example/","2026-11-01","2026-11-28"])"),
            R"({"site_url":"https://shop.example/","rows":[{"keys":["running shoes"],"clicks":3,"impressions":40,)"
            R"("ctr":0.1,"position":3}]})");
  auto a = gscAsked();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].email, "owner@example.test");
  EXPECT_EQ(a[1].email, "owner@example.test");
  EXPECT_EQ(a[1].dimensions, "query");
  EXPECT_EQ(a[1].rowLimit, 100);

  // A dangling connection (the account went away) sends no e-mail; so does
  // choosing none.
  exec("DELETE FROM integration_accounts");
  vendor.clearSeen();
  (void)svc->GetSearchConsoleDevices(pid, "https://shop.example/", "a", "b");
  EXPECT_TRUE(svc->SetPropertyGoogleConnection(pid, 0));
  EXPECT_EQ(call("GetPropertyGoogleConnection", "[" + std::to_string(pid) + "]"), "0");
  (void)svc->GetSearchConsoleCountries(pid, "https://shop.example/", "a", "b");
  a = gscAsked();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].email, "");
  EXPECT_EQ(a[0].dimensions, "device");
  EXPECT_EQ(a[0].rowLimit, 15);
  EXPECT_EQ(a[1].dimensions, "country");
}

TEST_F(SearchConsoleService, ReauthIsAFlagWhereTheViewsSaySoAndAnErrorElsewhere) {
  int64_t pid = property("https://shop.example", "https://shop.example/");
  page(pid, "https://shop.example/a", "Shoes");
  gsc = [](const Json&) { return Answer{401, R"({"code":"google_reauth_required","message":"sign in again"})"}; };
  const std::string args = "[" + std::to_string(pid) + R"(,"https://shop.example/","2026-11-01","2026-11-28"])";
  EXPECT_EQ(call("GetSearchConsoleSearchAnalytics", args),
            R"({"site_url":"","rows":null,"needs_google_reconnect":true})");
  for (const char* m : {"GetSearchConsoleDevices", "GetSearchConsoleDailyTrend", "GetSearchConsoleCountries",
                        "GetSearchConsoleCannibalizationClusters", "GetSearchConsolePageAnalytics"})
    EXPECT_EQ(call(m, args), "ERROR google_reauth_required: sign in again") << m;
  auto inspected = svc->GetSearchConsoleURLInspection(pid, "https://shop.example/", "https://shop.example/a");
  EXPECT_EQ(inspected.Error, "google_reauth_required: sign in again");

  auto coverage = svc->GetKeywordCoverageReport(pid, "2026-11-01", "2026-11-28");
  ASSERT_TRUE(coverage);
  EXPECT_EQ(base::json::Marshal(*coverage),
            R"({"start_date":"2026-11-01","end_date":"2026-11-28","queries_checked":0,"gap_count":0,"rows":[],)"
            R"("message":"Google account needs reconnect before Search Console data can load."})");
  EXPECT_EQ(call("GetContentDecayForProperty", "[" + std::to_string(pid) + ",20,100]"),
            R"({"current_start":"","current_end":"","prior_start":"","prior_end":"","rows":null,"total":0,)"
            R"("needs_google_reconnect":true})");

  // Any other failure is an error, with the windows filled in decay's case.
  gsc = [](const Json&) { return Answer{500, "quota"}; };
  auto decay = svc->GetContentDecayForProperty(pid, 20, 100);
  ASSERT_FALSE(decay);
  EXPECT_EQ(decay.error().message(), "API returned 500: quota");
  EXPECT_EQ(call("GetSearchConsoleSearchAnalytics", args), "ERROR API returned 500: quota");
}

TEST_F(SearchConsoleService, PageFiguresClustersAndPageQueries) {
  int64_t pid = property(" https://shop.example/ ", "sc-domain:shop.example");
  gsc = [](const Json& e) {
    Asked a = asked(e);
    if (a.dimensions == "page")
      return Answer{200, rows({row({"https://Shop.example/a/"}, 10.9, 100.7), row({"/b/"}, 2, 20), row({}, 1, 1)})};
    if (a.dimensions == "query,page")
      return Answer{200, rows({row({"shoes", "https://shop.example/a"}, 5.6, 50), row({"boots", "https://shop.example/a"}, 1, 9),
                               row({"shoes", "https://shop.example/b"}, 1, 30), row({"shoes", ""}, 9, 9),
                               row({"socks"}, 9, 9)})};
    if (a.page == "https://shop.example/c") return Answer{200, R"({"rows":[]})"};
    if (a.page == "https://shop.example/c/") return Answer{200, rows({row({"red socks"}, 1, 2)})};
    if (a.page == "https://shop.example/broken") return Answer{500, "boom"};
    return Answer{200, "{}"};
  };
  const std::string args = "[" + std::to_string(pid) + R"(,"sc-domain:shop.example","2026-11-01","2026-11-28"])";
  std::string pages = call("GetSearchConsolePageAnalytics", args);
  EXPECT_TRUE(pages.find(R"("keys":["/b/"])") != std::string::npos) << pages;  // keys come back as reported
  auto cached = queries.GetAnalyticsCache(ctx, {.PropertyID = pid, .Source = "gsc"});
  ASSERT_TRUE(cached);
  std::map<std::string, std::pair<int64_t, int64_t>> byURL;
  for (const auto& r : *cached) {
    byURL[r.Url] = {r.Clicks.Int64, r.Impressions.Int64};
    EXPECT_FALSE(r.Sessions.Valid);
  }
  EXPECT_EQ(byURL, (std::map<std::string, std::pair<int64_t, int64_t>>{
                       {"https://Shop.example/a", {10, 100}}, {"https://shop.example/b", {2, 20}}}));

  EXPECT_EQ(call("GetSearchConsoleCannibalizationClusters", args),
            R"([{"query":"shoes","pages":[{"url":"https://shop.example/a","clicks":5,"impressions":50,"position":3},)"
            R"({"url":"https://shop.example/b","clicks":1,"impressions":30,"position":3}]}])");

  // The page's twin answers when the page itself has nothing; a failure ends
  // the search at once.
  vendor.clearSeen();
  std::string twin = call("GetSearchConsoleQueriesForPage",
                          "[" + std::to_string(pid) + R"(,"sc-domain:shop.example","https://shop.example/c#top","a","b"])");
  EXPECT_TRUE(twin.find("red socks") != std::string::npos) << twin;
  auto a = gscAsked();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].page, "https://shop.example/c");
  EXPECT_EQ(a[0].rowLimit, 25);
  vendor.clearSeen();
  EXPECT_EQ(call("GetSearchConsoleQueriesForPage",
                 "[" + std::to_string(pid) + R"(,"sc-domain:shop.example","https://shop.example/broken","a","b"])"),
            "ERROR API returned 500: boom");
  EXPECT_EQ(gscAsked().size(), 1u);
  vendor.clearSeen();
  EXPECT_EQ(call("GetSearchConsoleQueriesForPage", "[" + std::to_string(pid) + R"(,"sc-domain:shop.example","","a","b"])"),
            R"({"site_url":"","rows":null})");
  EXPECT_TRUE(gscAsked().empty());

  // No clusters: [] rather than null.
  gsc = [](const Json&) { return Answer{200, "{}"}; };
  EXPECT_EQ(call("GetSearchConsoleCannibalizationClusters", args), "[]");
}

TEST_F(SearchConsoleService, TimeSeriesCacheFreshStaleAndCutShort) {
  int64_t pid = property("https://shop.example", "https://shop.example/");
  // Search Console knows every day of December up to yesterday (the 14th).
  gsc = [](const Json& e) {
    Asked a = asked(e);
    if (a.page != "https://shop.example/a") return Answer{200, "{}"};
    std::vector<std::string> days;
    for (int d = 1; d <= 14; ++d) {
      std::string date = fmt::format("2026-12-{:02}", d);
      if (date >= a.start && date <= a.end) days.push_back(row({date}, d, d * 10.5));
    }
    days.push_back(row({"2026-11-30"}, 99, 99));  // outside the window: skipped
    return Answer{200, rows(days)};
  };
  auto series = [&](const std::string& url, const std::string& start, const std::string& end) {
    vendor.clearSeen();
    auto got = svc->GetPageAnalyticsTimeSeries(pid, "https://shop.example/", url, start, end);
    EXPECT_TRUE(got) << got.error().message();
    return std::make_pair(got ? *got : models::TimeSeriesResponse{}, gscAsked().size());
  };

  // First ask: fetched from the twin-less address's own form, stored.
  auto [first, calls1] = series("https://shop.example/a/", "2026-12-01", "2026-12-14");
  EXPECT_EQ(calls1, 1u);
  ASSERT_EQ(first.Rows.size(), 14u);
  EXPECT_EQ(first.Rows[2].Date, "2026-12-03");
  EXPECT_EQ(first.Rows[2].Impressions, 31);  // 31.5 cut toward zero

  // Fresh: the cache covers the window to yesterday, nothing is sent.
  auto [again, calls2] = series("https://shop.example/a", "2026-12-01", "2026-12-14");
  EXPECT_EQ(calls2, 0u);
  EXPECT_EQ(base::json::Marshal(again), base::json::Marshal(first));
  // A window running on past yesterday is served too: no later day can have figures.
  auto [future, calls3] = series("https://shop.example/a", "2026-12-01", "2026-12-31");
  EXPECT_EQ(calls3, 0u);
  EXPECT_EQ(future.Rows.size(), 14u);

  // Cut short: a cache that starts on the start date but stops before the
  // last day with figures is fetched again and completed.
  exec("DELETE FROM analytics_timeseries_cache WHERE date > '2026-12-10'");
  auto [mended, calls4] = series("https://shop.example/a", "2026-12-01", "2026-12-14");
  EXPECT_EQ(calls4, 1u);
  EXPECT_EQ(mended.Rows.size(), 14u);
  auto [after, calls5] = series("https://shop.example/a", "2026-12-01", "2026-12-14");
  EXPECT_EQ(calls5, 0u);

  // Stale: cached days that begin after the start date are fetched again.
  exec("DELETE FROM analytics_timeseries_cache WHERE date < '2026-12-05'");
  auto [refetched, calls6] = series("https://shop.example/a", "2026-12-01", "2026-12-14");
  EXPECT_EQ(calls6, 1u);
  EXPECT_EQ(refetched.Rows.front().Date, "2026-12-01");

  // A past window fully cached is a hit, ending at its end date.
  auto [past, calls7] = series("https://shop.example/a", "2026-12-02", "2026-12-05");
  EXPECT_EQ(calls7, 0u);
  ASSERT_EQ(past.Rows.size(), 4u);
  EXPECT_EQ(past.Rows.back().Date, "2026-12-05");

  // No data anywhere: no rows, nothing stored; an empty address sends nothing.
  auto [none, calls8] = series("https://shop.example/zzz", "2026-12-01", "2026-12-14");
  EXPECT_EQ(base::json::Marshal(none), R"({"rows":null})");
  EXPECT_EQ(calls8, 2u);  // the page and its trailing-slash twin
  auto [empty, calls9] = series("", "2026-12-01", "2026-12-14");
  EXPECT_EQ(calls9, 0u);
  EXPECT_TRUE(empty.Rows.empty());
}

// Search Console's figures lag days behind: a series fetched for a window
// whose last days have no figures yet is served again for the same window,
// and fetched again for a later end or once the day is over.
TEST_F(SearchConsoleService, TimeSeriesSameWindowServedFromCacheDespiteTheLag) {
  int64_t pid = property("https://shop.example", "https://shop.example/");
  // Figures up to the 12th: three days before today (the 15th).
  gsc = [](const Json& e) {
    Asked a = asked(e);
    std::vector<std::string> days;
    for (int d = 1; d <= 12; ++d)
      if (std::string date = fmt::format("2026-12-{:02}", d); date >= a.start && date <= a.end)
        days.push_back(row({date}, d, d * 10));
    return Answer{200, rows(days)};
  };
  struct Case {
    const char* what;
    std::string start, end;
    size_t calls;
  };
  const Case cases[] = {
      {"first ask fetches", "2026-11-17", "2026-12-15", 1},
      {"the same window is served", "2026-11-17", "2026-12-15", 0},
      {"a later end fetches again", "2026-11-17", "2026-12-16", 1},
      {"which is then served too", "2026-11-17", "2026-12-16", 0},
      {"an earlier end is a window of its own", "2026-11-17", "2026-12-10", 1},
      {"served in its turn", "2026-11-17", "2026-12-10", 0},
  };
  for (const auto& c : cases) {
    vendor.clearSeen();
    auto got = svc->GetPageAnalyticsTimeSeries(pid, "https://shop.example/", "https://shop.example/a", c.start, c.end);
    ASSERT_TRUE(got) << c.what << ": " << got.error().message();
    EXPECT_EQ(gscAsked().size(), c.calls) << c.what;
    ASSERT_FALSE(got->Rows.empty()) << c.what;
    EXPECT_EQ(got->Rows.back().Date, std::min(c.end, std::string("2026-12-12"))) << c.what;
  }
  // A day later the window's fetch is stale and is made again.
  svc->setClock([] { return fixedToday() + std::chrono::hours(24); });
  vendor.clearSeen();
  ASSERT_TRUE(svc->GetPageAnalyticsTimeSeries(pid, "https://shop.example/", "https://shop.example/a", "2026-11-17",
                                              "2026-12-15"));
  EXPECT_EQ(gscAsked().size(), 1u);
  // Deleting the property's data takes the fetched windows with it.
  ASSERT_TRUE(svc->DeletePropertyData(pid));
  int64_t left = -1;
  ASSERT_TRUE(db->QueryRowContext(ctx, "SELECT COUNT(*) FROM analytics_timeseries_windows").Scan(left));
  EXPECT_EQ(left, 0);
}

// Topic coverage over an empty page-figure cache: the view refreshes the
// Search Console figures for the last 28 days itself, and a page brings its
// figures to a topic once however often it names it.
TEST_F(SearchConsoleService, TopicCoverageRefreshesThePageFiguresItself) {
  int64_t pid = property("https://shop.example", "https://shop.example/");
  page(pid, "https://shop.example/a", "A");
  page(pid, "https://shop.example/b", "B");
  exec("UPDATE scrape_results SET extracted_entities = ? WHERE url = 'https://shop.example/a'",
       {std::string(R"({"people":["Ada"],"places":["Paris"],"events":["paris ","Paris"]})")});
  exec("UPDATE scrape_results SET extracted_entities = ? WHERE url = 'https://shop.example/b'",
       {std::string(R"({"places":["Paris"]})")});
  gsc = [](const Json& e) {
    if (asked(e).dimensions != "page") return Answer{200, "{}"};
    return Answer{200, rows({row({"https://shop.example/a"}, 70, 700), row({"/b"}, 5, 50)})};
  };
  std::string got = call("GetTopicCoverageForProperty", "[" + std::to_string(pid) + "]");
  EXPECT_EQ(got, R"([{"topic":"Paris","pages":["https://shop.example/a","https://shop.example/b"],)"
                 R"("total_clicks":75,"total_impressions":750,"total_sessions":0},)"
                 R"({"topic":"Ada","pages":["https://shop.example/a"],"total_clicks":70,"total_impressions":700,)"
                 R"("total_sessions":0}])");
  auto a = gscAsked();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].dimensions, "page");
  EXPECT_EQ(a[0].start, "2026-11-17");
  EXPECT_EQ(a[0].end, "2026-12-15");
}

TEST_F(SearchConsoleService, KeywordCoverageEdges) {
  int64_t pid = property("https://shop.example", "https://shop.example/");
  std::string shoesTitle = page(pid, "https://shop.example/shoes", "Running Shoes for Trails", "", "Our range");
  std::string bootsMeta = page(pid, "https://shop.example/meta", "Catalogue", "All about winter boots");
  page(pid, "https://shop.example/boots-title", "Winter Boots", "");
  page(pid, "https://shop.example/both", "Socks", "warm socks and more warm socks");
  page(pid, "https://shop.example/body", "Misc", "", "gloves that are made of leather");
  gsc = [](const Json&) {
    return Answer{200, rows({row({"  RUNNING SHOES "}, 20, 200), row({"winter boots"}, 5, 50), row({"warm socks"}, 1, 10),
                             row({"leather gloves"}, 2, 80), row({"nowhere at all"}, 0, 0), row({"   "}, 9, 9),
                             row({"absent phrase"}, 1, 80)})};
  };
  auto got = svc->GetKeywordCoverageReport(pid, "2026-11-01", "2026-11-28");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->QueriesChecked, 7);
  EXPECT_EQ(got->GapCount, 5);  // all but "winter boots"; the blank query makes no row
  std::vector<std::string> order;
  for (const auto& r : got->Rows) order.push_back(r.Query);
  // Equal gap scores (400): more impressions first.
  EXPECT_EQ(order, (std::vector<std::string>{"absent phrase", "RUNNING SHOES", "leather gloves", "warm socks",
                                             "winter boots", "nowhere at all"}));
  auto find = [&](const std::string& q) {
    for (const auto& r : got->Rows)
      if (r.Query == q) return r;
    ADD_FAILURE() << q;
    return models::KeywordCoverageRow{};
  };
  auto shoes = find("RUNNING SHOES");  // trimmed, own letter case, matched ignoring case
  EXPECT_TRUE(shoes.InTitle);
  EXPECT_FALSE(shoes.InMeta);
  EXPECT_TRUE(shoes.InBody);
  EXPECT_EQ(shoes.GapScore, 400);
  EXPECT_EQ(shoes.BestPageID, shoesTitle);
  auto boots = find("winter boots");  // title on one page, description on another
  EXPECT_TRUE(boots.InTitle && boots.InMeta && boots.InBody);
  EXPECT_EQ(boots.GapScore, 0);
  EXPECT_EQ(boots.BestPageURL, "https://shop.example/boots-title");
  auto socks = find("warm socks");  // in the description only: weight 3
  EXPECT_EQ(socks.GapScore, 30);
  EXPECT_EQ(socks.BestPageURL, "https://shop.example/both");
  auto gloves = find("leather gloves");  // every word in one page's body, never as a phrase
  EXPECT_FALSE(gloves.InTitle || gloves.InMeta);
  EXPECT_TRUE(gloves.InBody);
  EXPECT_EQ(gloves.GapScore, 5 * 80);
  EXPECT_EQ(gloves.BestPageURL, "https://shop.example/body");
  auto nowhere = find("nowhere at all");
  EXPECT_EQ(nowhere.GapScore, 0);
  EXPECT_EQ(nowhere.BestPageURL, "");
  EXPECT_EQ(find("absent phrase").GapScore, 6 * 80);

  // A third page holding the query in both title and description is best.
  std::string both = page(pid, "https://shop.example/zz", "Winter boots sale", "winter boots cheap");
  auto again = svc->GetKeywordCoverageReport(pid, "2026-11-01", "2026-11-28");
  for (const auto& r : again->Rows)
    if (r.Query == "winter boots") {
      EXPECT_EQ(r.BestPageID, both);
    }

  // Only the first 100 queries are examined.
  gsc = [](const Json&) {
    std::vector<std::string> many;
    for (int i = 0; i < 130; ++i) many.push_back(row({"q" + std::to_string(i)}, 0, i));
    return Answer{200, rows(many)};
  };
  auto capped = svc->GetKeywordCoverageReport(pid, "a", "b");
  EXPECT_EQ(capped->QueriesChecked, 100);
  EXPECT_EQ(capped->Rows.size(), 100u);
}

// On a site of more pages than any one read used to take, the page holding
// the query in its title is found however old it is.
TEST_F(SearchConsoleService, KeywordCoverageLooksAtEveryStoredPage) {
  int64_t pid = property("https://shop.example", "https://shop.example/");
  std::string hose = page(pid, "https://shop.example/hose", "Garden Hose Pro");
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
       "INSERT INTO scrape_results (id, property_id, url, title, html, status_code, updated_at) "
       "SELECT 'filler-' || i, ?, 'https://shop.example/f' || i, 'Filler ' || i, '', 200, "
       "datetime('2099-01-01', i || ' seconds') FROM n",
       {pid});
  gsc = [](const Json&) { return Answer{200, rows({row({"garden hose"}, 3, 40)})}; };
  auto got = svc->GetKeywordCoverageReport(pid, "2026-11-01", "2026-11-28");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->Rows.size(), 1u);
  EXPECT_TRUE(got->Rows[0].InTitle);
  EXPECT_FALSE(got->Rows[0].InMeta);
  EXPECT_EQ(got->Rows[0].BestPageID, hose);
  EXPECT_EQ(got->Rows[0].GapScore, 2 * 40);
}

TEST_F(SearchConsoleService, KeywordCoverageMessages) {
  int64_t noSite = property("https://a.example");
  int64_t noPages = property("https://b.example", "https://b.example/");
  int64_t noQueries = property("https://c.example", "https://c.example/");
  page(noQueries, "https://c.example/", "Home");
  gsc = [](const Json& e) {
    if (e.find("url")->asString().find("b.example") != std::string::npos) return Answer{200, rows({row({"x"}, 1, 1)})};
    return Answer{200, rows({row({" "}, 1, 1)})};
  };
  struct Case {
    int64_t pid;
    std::string message;
  };
  for (const Case& c : {Case{noSite, "Connect a Search Console site for this property to run keyword coverage."},
                        Case{noPages, "No crawled pages yet — run a crawl, then refresh this report."},
                        Case{noQueries, "No Search Console queries in this date range."}}) {
    auto got = svc->GetKeywordCoverageReport(c.pid, "2026-11-01", "2026-11-28");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Message, c.message);
    EXPECT_EQ(got->StartDate, "2026-11-01");
    EXPECT_EQ(base::json::Marshal(got->Rows), "null");  // the record itself writes []
    EXPECT_TRUE(base::json::Marshal(*got).find(R"("rows":[])") != std::string::npos);
  }
  EXPECT_EQ(call("GetKeywordCoverageReport", R"([987654,"a","b"])"), "ERROR sql: no rows in result set");
}

TEST_F(SearchConsoleService, ContentDecayEdges) {
  int64_t pid = property("https://shop.example");  // no Search Console site: its address is asked
  std::string kept = page(pid, "https://shop.example/kept", "Kept");
  page(pid, "https://shop.example/gone", "Gone", "", "", 404);
  page(pid, "https://shop.example/noindex", "Hidden", "", "", 200, "NOINDEX, follow");
  page(pid, "https://www.shop.example/retitled", "New title");
  struct Figures {
    double clicks, impressions;
  };
  // path -> (prior, current); absent current means the page left the answer.
  std::map<std::string, std::pair<Figures, std::optional<Figures>>> pages = {
      {"/kept", {{100, 1000}, Figures{70, 950}}},        // clicks -30 %
      {"/impr", {{0, 200}, Figures{0, 150}}},            // impressions -25 %, 50 lost
      {"/small", {{0, 60}, Figures{0, 51}}},             // -15 %, only 9 lost
      {"/few", {{40, 49}, Figures{0, 0}}},               // under 50 prior impressions
      {"/gone", {{10, 300}, std::nullopt}},              // dropped out: -100 %
      {"/noindex", {{50, 500}, Figures{10, 100}}},
      {"/retitled", {{30, 400}, Figures{5, 390}}},
      {"http://shop.example:8080/unknown/", {{8, 100}, Figures{1, 100}}},
      {"/grew", {{10, 100}, Figures{20, 300}}},
  };
  gsc = [&](const Json& e) {
    Asked a = asked(e);
    EXPECT_EQ(e.find("url")->asString(),
              "https://searchconsole.googleapis.com/webmasters/v3/sites/https:%2F%2Fshop.example/searchAnalytics/query");
    EXPECT_EQ(a.dimensions, "page");
    EXPECT_EQ(a.rowLimit, 5000);
    bool current = a.start == "2026-11-17";
    std::vector<std::string> out;
    for (const auto& [path, f] : pages) {
      if (current && !f.second) continue;
      Figures x = current ? *f.second : f.first;
      out.push_back(row({path}, x.clicks, x.impressions));
    }
    return Answer{200, rows(out)};
  };
  // Two snapshots: the retitled page's title changed between them.
  exec("INSERT INTO crawl_snapshots (id, property_id, created_at) VALUES (1, ?, '2026-12-01 00:00:00'), "
       "(2, ?, '2026-12-08 00:00:00')",
       {pid, pid});
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, title) VALUES "
       "(1, 'https://shop.example/retitled', 'Old title'), (2, 'https://shop.example/retitled', 'New title'), "
       "(1, 'https://shop.example/kept', 'Kept'), (2, 'https://shop.example/kept', 'Kept')");

  auto got = svc->GetContentDecayForProperty(pid, 0, 0);
  ASSERT_TRUE(got) << got.error().message();
  // Yesterday is 14 December: 17 November to 14 December, then the 28 days before.
  EXPECT_EQ(got->CurrentStart, "2026-11-17");
  EXPECT_EQ(got->CurrentEnd, "2026-12-14");
  EXPECT_EQ(got->PriorStart, "2026-10-20");
  EXPECT_EQ(got->PriorEnd, "2026-11-16");
  std::vector<std::string> order;
  for (const auto& r : got->Rows) order.push_back(r.URL);
  EXPECT_EQ(order, (std::vector<std::string>{"https://shop.example/noindex", "https://shop.example/kept",
                                             "https://www.shop.example/retitled", "https://shop.example/gone",
                                             "http://shop.example:8080/unknown/", "https://shop.example/impr"}));
  EXPECT_EQ(got->Total, 6);
  auto by = [&](const std::string& url) {
    for (const auto& r : got->Rows)
      if (r.URL == url) return r;
    return models::ContentDecayRow{};
  };
  auto k = by("https://shop.example/kept");
  EXPECT_EQ(k.ClicksAtRisk, 30);
  EXPECT_DOUBLE_EQ(k.ClicksChangePct, -30);
  EXPECT_DOUBLE_EQ(k.ImpressionsChangePct, -5);
  EXPECT_EQ(k.ResultID, kept);
  EXPECT_EQ(k.LikelyCause, "Traffic fell — review content freshness, SERP snippet, and competitors");
  EXPECT_EQ(by("https://shop.example/gone").LikelyCause, "Page returns HTTP 404");
  EXPECT_DOUBLE_EQ(by("https://shop.example/gone").ImpressionsChangePct, -100);
  EXPECT_EQ(by("https://shop.example/noindex").LikelyCause, "Page has noindex directive");
  EXPECT_EQ(by("https://www.shop.example/retitled").LikelyCause, "Title changed since previous crawl snapshot");
  auto impr = by("https://shop.example/impr");
  EXPECT_EQ(impr.ClicksAtRisk, 0);
  EXPECT_DOUBLE_EQ(impr.ClicksChangePct, 0);
  // No stored page: the address as Search Console gave it (its merge key
  // would lead to another site), no id.
  auto unknown = by("http://shop.example:8080/unknown/");
  EXPECT_EQ(unknown.Title, "");
  EXPECT_EQ(unknown.ResultID, "");
  EXPECT_TRUE(base::json::Marshal(unknown).find("result_id") == std::string::npos);

  // A higher minimum drop leaves out the -30 % page; limit cuts the rows, not
  // the total; at 10 % the 9-impression loss still does not count.
  auto strict = svc->GetContentDecayForProperty(pid, 40, 2);
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->Rows.size(), 2u);
  EXPECT_EQ(strict->Total, 4);  // noindex, retitled, gone, unknown (clicks -87.5 %)
  for (const auto& r : strict->Rows) EXPECT_NE(r.URL, "https://shop.example/kept");
  auto ten = svc->GetContentDecayForProperty(pid, 10, 100);
  for (const auto& r : ten->Rows) EXPECT_NE(r.URL, "https://shop.example/small");

  // Nothing decayed: rows travel as null.
  pages = {{"/steady", {{10, 100}, Figures{10, 100}}}};
  EXPECT_EQ(call("GetContentDecayForProperty", "[" + std::to_string(pid) + ",20,5]"),
            R"({"current_start":"2026-11-17","current_end":"2026-12-14","prior_start":"2026-10-20",)"
            R"("prior_end":"2026-11-16","rows":null,"total":0})");

  int64_t blank = property("  ");
  EXPECT_EQ(call("GetContentDecayForProperty", "[" + std::to_string(blank) + ",20,5]"),
            "ERROR connect Google Search Console for this property to detect content decay");
}

}  // namespace
