/*
 * Runs the Search Console client against a fake vendor server and checks both directions: the JSON
 * envelope the client posts, and what it makes of the answer. A test sets the answer for the one
 * proxy route, calls the client, then reads back the recorded requests. The Google URL and method
 * travel inside the posted body, so queries, site lists and inspections all reach the same path. A
 * set answer stays in force until another replaces it, and recorded requests pile up until they
 * are cleared.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "common/fake_vendor.h"
#include "searchconsole/searchconsole.h"

namespace {

using testvendor::Answer;
using testvendor::FakeVendor;
using testvendor::ServerURLEnv;

base::Context bg() { return base::Context::Background(); }

// Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a function
// that returns one. A body that does not parse is reported as a failure and yields a default
// value.
base::json::Value envelope(const testvendor::Seen& s) {
  auto v = base::json::Parse(s.body);
  EXPECT_TRUE(v && v->isObject()) << s.body;
  return v ? *v : base::json::Value();
}

class SearchConsoleClient : public ::testing::Test {
 protected:
  FakeVendor v;
  // Must be declared after the fake, since its initializer reads the fake's base address. Members
  // are destroyed in reverse order, so this one also goes before the server does.
  ServerURLEnv env{v.base()};
};

TEST_F(SearchConsoleClient, QueryEnvelopeAndRows) {
  v.answer("POST /api/proxy/gsc",
           {200, R"({"rows":[{"keys":["shoes","https://shop.example/a"],"clicks":12.0,"impressions":340,"ctr":0.035,"position":4.2},
                             {"keys":["boots"],"clicks":1,"impressions":9,"ctr":0.11,"position":9}],
                     "responseAggregationType":"byPage"})"});
  auto got = searchconsole::QuerySearchAnalytics(bg(), "tok-9", "me@example.test", "https://shop.example/", 25, "",
                                                 "2026-11-01", "2026-11-28", {"query", "page"});
  ASSERT_TRUE(got.status) << got.status.error().message();
  // The site comes from the call's argument, as the answer does not contain it. The count 12.0 is
  // written as 12, a row may carry fewer keys than the dimensions asked for, and
  // responseAggregationType is not passed on.
  EXPECT_EQ(base::json::Marshal(got.response),
            R"({"site_url":"https://shop.example/","rows":[{"keys":["shoes","https://shop.example/a"],"clicks":12,)"
            R"("impressions":340,"ctr":0.035,"position":4.2},{"keys":["boots"],"clicks":1,"impressions":9,"ctr":0.11,)"
            R"("position":9}]})");

  auto seen = v.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/proxy/gsc");
  // The token goes in the header and the account's e-mail in the body. The "method" inside the
  // body is the one meant for the Google call, not for this request to the proxy.
  EXPECT_EQ(seen[0].authorization, "Bearer tok-9");
  EXPECT_EQ(seen[0].contentType, "application/json");
  // Keys written in sorted order; the site escaped as one path segment; no
  // filter key at all without a page.
  EXPECT_EQ(seen[0].body,
            R"({"dimensions":["query","page"],"endDate":"2026-11-28","google_email":"me@example.test","method":"POST",)"
            R"("rowLimit":25,"startDate":"2026-11-01","url":"https://searchconsole.googleapis.com/webmasters/v3/sites/)"
            R"(https:%2F%2Fshop.example%2F/searchAnalytics/query"})");
}

TEST_F(SearchConsoleClient, RowLimitsPageFilterAndDomainSites) {
  v.answer("POST /api/proxy/gsc", {200, "{}"});
  struct Case {
    int limit;
    int64_t sent;
  };
  // Zero and negative limits become the default of 1000, values from 1 to 5000 pass unchanged, and
  // 5001 is cut to 5000.
  for (const Case& c : {Case{0, 1000}, Case{-3, 1000}, Case{1, 1}, Case{25, 25}, Case{5000, 5000}, Case{5001, 5000}}) {
    // Cleared on each round so that the first recorded request is the one this round sent.
    v.clearSeen();
    auto got = searchconsole::QuerySearchAnalytics(bg(), "t", "", "sc-domain:shop.example", c.limit, "", "a", "b",
                                                   {"date"});
    ASSERT_TRUE(got.status);
    EXPECT_EQ(got.response.Rows.size(), 0u);
    // An answer without rows is a success, and its rows are written as null, not as an empty
    // array.
    EXPECT_EQ(base::json::Marshal(got.response), R"({"site_url":"sc-domain:shop.example","rows":null})");
    auto e = envelope(v.seen().at(0));
    EXPECT_EQ(e.find("rowLimit")->numberText(), std::to_string(c.sent)) << c.limit;
    EXPECT_EQ(e.find("google_email"), nullptr);  // no e-mail, no key
    EXPECT_EQ(e.find("url")->asString(),
              "https://searchconsole.googleapis.com/webmasters/v3/sites/sc-domain:shop.example/searchAnalytics/query");
  }

  v.clearSeen();
  ASSERT_TRUE(searchconsole::QuerySearchAnalytics(bg(), "t", "", "sc-domain:shop.example", 25,
                                                  "https://shop.example/a/", "a", "b", {"query"})
                  .status);
  // A page becomes one group holding one "equals" filter. Its address stands unescaped here
  // because it is a JSON value, whereas the site is part of a URL path.
  EXPECT_EQ(base::json::Write(*envelope(v.seen().at(0)).find("dimensionFilterGroups")),
            R"([{"filters":[{"dimension":"page","expression":"https://shop.example/a/","operator":"equals"}]}])");
}

TEST_F(SearchConsoleClient, FailuresKeepTheSiteAndNameTheStatus) {
  struct Case {
    Answer answer;
    std::string want;
    bool reauth;
  };
  // A failing status is quoted with its number and the body verbatim, trailing newline included.
  // Reauthorization needs both a 401 and the google_reauth_required marker: the same code under
  // 403 stays a plain error. The marker is followed by the JSON message if there is one, stands
  // alone if there is none, and is followed by the whole body if that is plain text.
  const Case cases[] = {
      {{500, "backend exploded\n", "text/plain"}, "API returned 500: backend exploded\n", false},
      {{401, R"({"code":"unauthorized"})"}, R"(API returned 401: {"code":"unauthorized"})", false},
      {{403, R"({"code":"google_reauth_required"})"}, R"(API returned 403: {"code":"google_reauth_required"})", false},
      {{401, R"({"code":"google_reauth_required","message":"token expired"})"}, "google_reauth_required: token expired",
       true},
      {{401, R"({"code":"google_reauth_required"})"}, "google_reauth_required", true},
      {{401, "please google_reauth_required now", "text/plain"},
       "google_reauth_required: please google_reauth_required now", true},
      {{200, "not json"}, "decode response: ", false},
  };
  for (const auto& c : cases) {
    v.answer("POST /api/proxy/gsc", c.answer);
    auto got = searchconsole::QuerySearchAnalytics(bg(), "t", "", "https://s.example/", 10, "", "a", "b", {"page"});
    ASSERT_FALSE(got.status) << c.want;
    // Only the start is compared, because the "decode response: " case goes on with the parser's
    // own wording.
    EXPECT_TRUE(got.status.error().message().starts_with(c.want)) << got.status.error().message();
    EXPECT_EQ(got.status.error().is(base::ErrorKind::ReauthRequired), c.reauth) << c.want;
    // The response names its site even when the call failed, so a caller can tell which site the
    // error belongs to.
    EXPECT_EQ(got.response.SiteURL, "https://s.example/");
  }
}

TEST_F(SearchConsoleClient, SitesList) {
  v.answer("POST /api/proxy/gsc",
           {200, R"({"siteEntry":[{"siteUrl":"https://a.example/","permissionLevel":"siteOwner"},{"siteUrl":""},)"
                 R"({"siteUrl":"sc-domain:b.example"}]})"});
  auto sites = searchconsole::ListSites(bg(), "t", "who@example.test");
  ASSERT_TRUE(sites) << sites.error().message();
  // Entries with an empty siteUrl are skipped and the others keep their order.
  EXPECT_EQ(*sites, (std::vector<std::string>{"https://a.example/", "sc-domain:b.example"}));
  EXPECT_EQ(v.seen().at(0).body,
            R"({"google_email":"who@example.test","method":"GET","url":"https://searchconsole.googleapis.com/webmasters/v3/sites"})");

  v.answer("POST /api/proxy/gsc", {200, "{}"});
  auto none = searchconsole::ListSites(bg(), "t", "");
  ASSERT_TRUE(none);
  // No siteEntry is not an error: the list comes back without a value and is written as null.
  EXPECT_EQ(base::json::Marshal(*none), "null");
}

TEST_F(SearchConsoleClient, InspectionStatusAndFailures) {
  struct Case {
    std::string coverage, verdict, indexing, want;
  };
  // The first source with something to say decides. Coverage text beats the verdict, so the fourth
  // row ignores PASS. Next come the verdicts PASS, FAIL and NEUTRAL; PARTIAL has no label of its
  // own and falls through to the indexing state. With all three empty the status is "Unknown".
  const Case cases[] = {
      {"", "PASS", "", "Indexed"},
      {"", "FAIL", "", "Error"},
      {"", "NEUTRAL", "", "Excluded"},
      {"Crawled - currently not indexed", "PASS", "", "Crawled - currently not indexed"},
      {"", "PARTIAL", "INDEXING_ALLOWED", "Indexing allowed"},
      {"", "", "BLOCKED_BY_META_TAG", "Blocked by noindex (meta)"},
      {"", "", "BLOCKED_BY_HTTP_HEADER", "Blocked by noindex (header)"},
      {"", "", "", "Unknown"},
  };
  for (const auto& c : cases) {
    // The values are pasted into the JSON unescaped, so a new row must not contain quotes or
    // backslashes.
    v.answer("POST /api/proxy/gsc",
             {200, R"({"inspectionResult":{"indexStatusResult":{"coverageState":")" + c.coverage + R"(","verdict":")" +
                       c.verdict + R"(","indexingState":")" + c.indexing +
                       R"(","lastCrawlTime":"2026-12-01T10:00:00Z","pageFetchState":"SUCCESSFUL"}}})"});
    auto got = searchconsole::InspectURL(bg(), "t", "", "https://s.example/", "https://s.example/a");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->IndexStatus, c.want);
    EXPECT_EQ(got->LastCrawlTime, "2026-12-01T10:00:00Z");
    EXPECT_EQ(got->Error, "");
  }
  // Requests were not cleared in the loop, so the last one recorded belongs to the last row.
  auto e = envelope(v.seen().back());
  EXPECT_EQ(e.find("url")->asString(), "https://searchconsole.googleapis.com/v1/urlInspection/index:inspect");
  EXPECT_EQ(e.find("inspectionUrl")->asString(), "https://s.example/a");
  EXPECT_EQ(e.find("siteUrl")->asString(), "https://s.example/");
  EXPECT_EQ(e.find("languageCode")->asString(), "en-US");

  // An answer without the status object leaves every field empty.
  v.answer("POST /api/proxy/gsc", {200, R"({"inspectionResult":{}})"});
  auto empty = searchconsole::InspectURL(bg(), "t", "", "https://s.example/", "https://s.example/a");
  ASSERT_TRUE(empty);
  // A missing status object gives an empty index_status, unlike an object whose fields are empty,
  // which gives "Unknown".
  EXPECT_EQ(base::json::Marshal(*empty),
            R"({"index_status":"","coverage_state":"","indexing_state":"","last_crawl_time":"","page_fetch_state":"",)"
            R"("verdict":"","error":""})");

  v.answer("POST /api/proxy/gsc", {401, R"({"code":"google_reauth_required","message":"again"})"});
  auto reauth = searchconsole::InspectURL(bg(), "t", "", "https://s.example/", "https://s.example/a");
  // Here the call succeeds and carries the reauthorization text in its Error field, whereas
  // QuerySearchAnalytics reports it through its status.
  ASSERT_TRUE(reauth);
  EXPECT_EQ(reauth->Error, "google_reauth_required: again");

  size_t before = v.seen().size();
  auto missing = searchconsole::InspectURL(bg(), "t", "", "", "https://s.example/a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "siteURL and inspectionURL are required");
  // The unchanged count shows that an empty site is turned down before any request goes out.
  EXPECT_EQ(v.seen().size(), before);
}

}  // namespace
