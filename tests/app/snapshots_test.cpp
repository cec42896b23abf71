// Crawl snapshots over a real database file: taken after loopback crawls and
// by hand, listed, and compared page by page.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <regex>

#include "app/bound_service.h"
#include "app/service.h"
#include "app/snapshots.h"
#include "base/json.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "settings/secret_store.h"
#include "settings/settings.h"
#include "urls/urls.h"

namespace {

// A loopback site whose pages can be changed between crawls.
class ChangingSite {
 public:
  // The status defaults to 200, so a test names it just for readability. An empty xRobots sends no
  // X-Robots-Tag header at all, rather than a blank one.
  struct Page {
    int status = 200;
    std::string html;
    std::string xRobots;
  };
  // One catch-all handler answers from pages_, so a path missing from the map is a 404 with its
  // own HTML body. That is how a test breaks a page: it leaves the path out of the next set().
  ChangingSite() {
    srv_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The server answers on its own threads while the test thread may call set(). The lock is
      // held until the answer is built, because `it` points into the map that set() replaces.
      std::lock_guard l(mu_);
      auto it = pages_.find(req.path);
      if (it == pages_.end()) {
        res.status = 404;
        res.set_content("<html><head><title>Not found</title></head><body>gone</body></html>", "text/html");
        return;
      }
      res.status = it->second.status;
      if (!it->second.xRobots.empty()) res.set_header("X-Robots-Tag", it->second.xRobots);
      res.set_content(it->second.html, req.path.ends_with(".txt") ? "text/plain" : "text/html");
    });
    srv_.Start();
  }
  // Members are destroyed in reverse order, so pages_ and mu_ would go before srv_. Stopping the
  // server here keeps a late request from reaching a map or mutex that no longer exists.
  ~ChangingSite() { srv_.Stop(); }
  // Replaces the whole site instead of merging into it: a path that is not in the new map is gone
  // from the next request on.
  void set(std::map<std::string, Page> pages) {
    std::lock_guard l(mu_);
    pages_ = std::move(pages);
  }
  // Drops the trailing slash, so that base() + "/a" has a single one. The root page is therefore
  // written base() + "/".
  std::string base() const {
    std::string u = srv_.url("/");
    return u.substr(0, u.size() - 1);
  }

 private:
  testnet::LoopbackServer srv_;
  std::mutex mu_;
  std::map<std::string, Page> pages_;
};

// The title element is written even for an empty title, which gives a page with `<title></title>`
// and not one without the element. The extra head markup goes after it.
std::string snapshotPage(const std::string& title, const std::string& body, const std::string& head = "") {
  return "<html><head><title>" + title + "</title>" + head + "</head><body>" + body + "</body></html>";
}

// Each test runs on a new fixture object, hence on its own directory and database. Tests write the
// property ids 1 and 2 as literals, which rests on the two inserts of SetUp being the first into
// an empty table.
class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs on a database that did
    // not open.
    ASSERT_TRUE(s.ok());
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    exec("INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Site', 'https://example.com/')");
    exec("INSERT INTO properties (uuid, name, url) VALUES ('u2', 'Other', 'https://other.example/')");
  }
  // The store is installed through a namespace function and not held by the fixture, so it has to
  // be taken out again or it would still be in place for the next test.
  void TearDown() override { settings::SetSecretStore(nullptr); }
  // The assertion leaves just this helper: a failed statement marks the test as failed, but the
  // calling test runs on.
  void exec(const std::string& sql, db::Args args = {}) {
    auto r = s.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << r.error().message();
  }
  int64_t count(const std::string& sql) {
    // Starts at -1, which no COUNT(*) can return, so a read that fails cannot be taken for a real
    // count.
    int64_t n = -1;
    auto st = s.pool->QueryRowContext(ctx, sql).Scan(n);
    EXPECT_TRUE(st) << st.error().message();
    return n;
  }
  // A snapshot of property 1 with the given page rows (url, status, title).
  int64_t snapshot(const std::string& label, const std::vector<std::tuple<std::string, std::optional<int64_t>,
                                                                          std::optional<std::string>>>& rows) {
    // The parent row goes in first because the page rows need its id. An unset status or title in
    // a row is stored as NULL, which is how the tests express a page with no status.
    auto ins = s.pool->ExecContext(ctx, "INSERT INTO crawl_snapshots (property_id, label) VALUES (1, ?)", {label});
    EXPECT_TRUE(ins);
    for (const auto& [url, status, title] : rows)
      exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code, title) VALUES (?, ?, ?, ?)",
           {ins->LastInsertId, url, status, title});
    return ins->LastInsertId;
  }
  // Goes through the bound method by name with JSON arguments, the way the front end's calls
  // arrive, and decodes the answer. A failed call yields a default result. Pass json to look at
  // the raw text, for keys that must be absent.
  models::CompareResult compare(int64_t a, int64_t b, std::string* json = nullptr) {
    auto out = s.Call("CompareCrawlSnapshots", "[1, " + std::to_string(a) + ", " + std::to_string(b) + "]");
    EXPECT_TRUE(out) << out.error().message();
    models::CompareResult r;
    if (!out) return r;
    if (json) *json = *out;
    EXPECT_TRUE(base::json::Unmarshal(*out, r));
    // The answer is written straight from the rows: byte for byte what the
    // records' codec writes.
    EXPECT_EQ(*out, base::json::Marshal(r));
    return r;
  }
  // Gives lookup by address but loses the order of the items, and a repeated address would keep
  // its last item. Tests that care about order or number read r.Items itself.
  static std::map<std::string, models::CompareDiffItem> byURL(const models::CompareResult& r) {
    std::map<std::string, models::CompareDiffItem> out;
    for (const auto& it : r.Items) out[it.URL] = it;
    return out;
  }

  // Declared before s, which is built from it. Destruction runs the other way round, so the
  // service and its database go before the directory does.
  testutil::TempDir dir;
  testutil::BoundService s{dir};
  base::Context ctx = base::Context::Background();
};

TEST_F(Snapshots, TwoCrawlsOfAChangingSiteComparedAfterTheirPostCrawlSnapshots) {
  ChangingSite site;
  const std::string base = site.base();
  // Points property 1 at the loopback site in place of the address SetUp gave it, so the stored
  // site address and the crawl's start address agree.
  exec("UPDATE properties SET url = ? WHERE id = 1", {base + "/"});
  const std::string links = R"(<a href="/a">A</a><a href="/b">B</a><a href="/c">C</a>)";
  site.set({{"/", {200, snapshotPage("Home", links + R"(<a href="/gone">G</a>)")}},
            {"/a", {200, snapshotPage("A", "alpha")}},
            {"/b", {200, snapshotPage("Before", "beta")}},
            {"/c", {200, snapshotPage("C", "gamma", R"(<link rel="canonical" href=")" + base + R"(/c">)")}},
            {"/gone", {200, snapshotPage("Gone", "soon removed")}},
            {"/robots.txt", {200, "User-agent: *\nAllow: /\n"}}});
  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  // StartCrawl returns while work is still going on. Without this wait the first crawl could fetch
  // pages from the second set(), and its snapshot might not be taken yet.
  s.svc->waitForBackgroundWork();

  // Between the crawls: /gone leaves the site, /a breaks, /b gets a new
  // title, /c loses its canonical link and /new appears.
  site.set({{"/", {200, snapshotPage("Home", links + R"(<a href="/new">N</a>)")}},
            {"/b", {200, snapshotPage("After", "beta")}},
            {"/c", {200, snapshotPage("C", "gamma")}},
            {"/new", {200, snapshotPage("New", "fresh")}},
            {"/robots.txt", {200, "User-agent: *\nAllow: /\n"}}});
  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  s.svc->waitForBackgroundWork();

  auto listed = s.svc->ListCrawlSnapshots(1);
  ASSERT_TRUE(listed) << listed.error().message();
  // One snapshot for each crawl, though the test never asked for any.
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& snap : *listed) {
    // Labels go down to the minute and creation times to the second. Two quick loopback crawls can
    // share both, so neither can tell the snapshots apart.
    EXPECT_TRUE(std::regex_match(snap.Label, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << snap.Label;
    EXPECT_TRUE(std::regex_match(snap.CreatedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << snap.CreatedAt;
  }
  // Equal creation seconds leave the order open: the higher id is newer.
  int64_t older = std::min((*listed)[0].ID, (*listed)[1].ID), newer = std::max((*listed)[0].ID, (*listed)[1].ID);
  auto newest = s.svc->latestSnapshotMeta(1);
  ASSERT_TRUE(newest);

  // The broken page had clicks: its break is a traffic loss.
  exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) VALUES (1, ?, 'gsc', 3, 40)",
       {"https://127.0.0.1/a"});
  std::string json;
  auto items = byURL(compare(older, newer, &json));
  ASSERT_EQ(items.size(), 6u) << json;
  const auto& a = items.at(base + "/a");
  EXPECT_TRUE(a.NewBrokenInB);
  EXPECT_EQ(a.StatusCodeA, 200);
  EXPECT_EQ(a.StatusCodeB, 404);
  EXPECT_EQ(a.GscClicks, 3);
  EXPECT_EQ(a.GscImpressions, 40);
  EXPECT_TRUE(a.TrafficLoss);
  const auto& b = items.at(base + "/b");
  EXPECT_TRUE(b.TitleChanged);
  EXPECT_EQ(b.TitleA, "Before");
  EXPECT_EQ(b.TitleB, "After");
  // The title changed, but no clicks are cached for /b: a change without traffic is no loss.
  EXPECT_FALSE(b.TrafficLoss);
  EXPECT_TRUE(items.at(base + "/new").InBOnly);
  EXPECT_FALSE(items.at(base + "/new").NewBrokenInB);
  // A page the site dropped stays stored as it was, so both pictures hold it.
  EXPECT_FALSE(items.at(base + "/gone").InAOnly);
  EXPECT_FALSE(items.at(base + "/c").TitleChanged);

  // The lost canonical shows in the issue counts the later analyses read.
  auto before = s.svc->snapshotIssueCountsByURL(older), after = s.svc->snapshotIssueCountsByURL(newer);
  // The counts are keyed by merge key and not by the stored address, so the lookup has to convert
  // first.
  std::string c = urls::MergeKey(base + "/c");
  // The canonical link is the one thing that differs between the two versions of /c, so exactly
  // one more issue is expected.
  EXPECT_EQ(after.at(c), before.at(c) + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_result_snapshots WHERE snapshot_id = " + std::to_string(newer)), 6);

  // The dashboard sees the second crawl's state through its bound method.
  auto metrics = s.Call("GetPropertyDashboardMetrics", "[1]");
  ASSERT_TRUE(metrics) << metrics.error().message();
  models::DashboardMetrics m;
  ASSERT_TRUE(base::json::Unmarshal(*metrics, m));
  // The same six pages as in the newer snapshot. /a is the one 4xx, and /gone still counts among
  // the five with status 200 because its row kept the first crawl's answer.
  EXPECT_EQ(m.TotalResults, 6);
  EXPECT_EQ(m.Status4xxCount, 1);
  EXPECT_EQ(m.Status200Count, 5);
  EXPECT_GT(m.IssueCountByCategory["canonical"], 0);
}

// Hand-made rows, where each address isolates one rule of the comparison. Together they pin down
// that a page is newly broken when B has a 4xx or 5xx status and A did not, and that a loss needs
// clicks as well as a break or a title change.
TEST_F(Snapshots, ComparisonFlags) {
  int64_t a = snapshot("before", {{"https://example.com/broke", 200, "x"},
                                  {"https://example.com/was-500", 500, "x"},
                                  {"https://example.com/to-600", 200, "x"},
                                  {"https://example.com/blanked", 200, "Title"},
                                  {"https://example.com/case", 200, "title"},
                                  {"https://example.com/no-status", std::nullopt, "x"},
                                  {"https://example.com/only-a", 200, "x"},
                                  {"https://example.com/quiet", 200, "x"}});
  int64_t b = snapshot("after", {{"https://example.com/broke", 404, "x"},
                                 {"https://example.com/was-500", 404, "x"},
                                 {"https://example.com/to-600", 600, "x"},
                                 {"https://example.com/blanked", 200, "  "},
                                 {"https://example.com/case", 200, "Title"},
                                 {"https://example.com/no-status", 410, "x"},
                                 {"https://example.com/only-b", 404, "New"},
                                 {"https://example.com/quiet", 404, "x"}});
  exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks) VALUES "
       "(1, 'http://www.example.com/broke/', 'gsc', 3), (1, 'https://example.com/case', 'gsc', 1), "
       "(1, 'https://example.com/quiet', 'gsc', 0)");
  std::string json;
  auto r = compare(a, b, &json);
  EXPECT_EQ(r.SnapshotALabel, "before");
  EXPECT_EQ(r.SnapshotBLabel, "after");
  auto items = byURL(r);
  struct Want {
    const char* path;
    bool inA, inB, broken, titleChanged, titleRemoved, loss;
  };
  // Some rows to read closely: /was-500 goes from 500 to 404 and was broken already; 600 lies
  // outside the error range; a missing status in A followed by 410 is a new break; a title of two
  // spaces counts as removed, not changed; "title" to "Title" is a change, so case matters;
  // /only-b is both new and broken.
  for (const Want& w : std::vector<Want>{{"/broke", false, false, true, false, false, true},
                                         {"/was-500", false, false, false, false, false, false},
                                         {"/to-600", false, false, false, false, false, false},
                                         {"/blanked", false, false, false, false, true, false},
                                         {"/case", false, false, false, true, false, true},
                                         {"/no-status", false, false, true, false, false, false},
                                         {"/only-a", true, false, false, false, false, false},
                                         {"/only-b", false, true, true, false, false, false},
                                         {"/quiet", false, false, true, false, false, false}}) {
    // at() throws on an address that is missing from the answer, so a dropped item fails the test
    // instead of comparing default flags.
    const auto& it = items.at(std::string("https://example.com") + w.path);
    SCOPED_TRACE(w.path);
    EXPECT_EQ(it.InAOnly, w.inA);
    EXPECT_EQ(it.InBOnly, w.inB);
    EXPECT_EQ(it.NewBrokenInB, w.broken);
    EXPECT_EQ(it.TitleChanged, w.titleChanged);
    EXPECT_EQ(it.TitleRemoved, w.titleRemoved);
    EXPECT_EQ(it.TrafficLoss, w.loss);
  }
  // Addresses of A first, then those only in B.
  EXPECT_EQ(r.Items.back().URL, "https://example.com/only-b");
  // A page without clicks carries no click keys.
  auto quiet = json.find(R"("url":"https://example.com/quiet")");
  // If the item were missing, the next search would start at npos, find nothing and pass without
  // having checked anything.
  ASSERT_NE(quiet, std::string::npos);
  // The search runs to the end of the text and not just to the end of this item. It holds because
  // the items with clicks, /broke and /case, come before /quiet, and those after it have none.
  EXPECT_EQ(json.find("gsc_clicks", quiet), std::string::npos);
}

// A page that keeps its address and status but loses its title, its
// description or its main heading has changed, and with clicks it is at risk.
TEST_F(Snapshots, LostTitleDescriptionAndHeadingAreChanges) {
  ChangingSite site;
  const std::string base = site.base();
  exec("UPDATE properties SET url = ? WHERE id = 1", {base + "/"});
  // The three subpages share this description, so that each of them can lose one thing in the
  // second crawl while the other two stay.
  const std::string desc = R"(<meta name="description" content="About the shop">)";
  const std::string links = R"(<a href="/t">T</a><a href="/d">D</a><a href="/h">H</a>)";
  site.set({{"/", {200, snapshotPage("Home", links)}},
            {"/t", {200, snapshotPage("Titled", "<h1>T</h1>", desc)}},
            {"/d", {200, snapshotPage("Described", "<h1>D</h1>", desc)}},
            {"/h", {200, snapshotPage("Headed", "<h1>H</h1>", desc)}},
            {"/robots.txt", {200, "User-agent: *\nAllow: /\n"}}});
  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  s.svc->waitForBackgroundWork();
  // Each subpage loses exactly one element: /t has an empty title, /d no description, and /h has
  // its heading text in a paragraph instead of an h1. Status and links stay as they were, so no
  // other flag has a cause.
  site.set({{"/", {200, snapshotPage("Home", links)}},
            {"/t", {200, snapshotPage("", "<h1>T</h1>", desc)}},
            {"/d", {200, snapshotPage("Described", "<h1>D</h1>")}},
            {"/h", {200, snapshotPage("Headed", "<p>H</p>", desc)}},
            {"/robots.txt", {200, "User-agent: *\nAllow: /\n"}}});
  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  s.svc->waitForBackgroundWork();
  auto listed = s.svc->ListCrawlSnapshots(1);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  int64_t older = std::min((*listed)[0].ID, (*listed)[1].ID), newer = std::max((*listed)[0].ID, (*listed)[1].ID);
  // Clicks go to /h alone. In the table below the loss flag is therefore set for /h and clear for
  // /t and /d, which lost something too but had no traffic.
  exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks) VALUES (1, ?, 'gsc', 5)",
       {base + "/h"});

  std::string json;
  auto items = byURL(compare(older, newer, &json));
  ASSERT_EQ(items.size(), 4u) << json;
  struct Want {
    const char* path;
    bool title, description, heading, loss;
  };
  for (const Want& w : std::vector<Want>{{"/t", true, false, false, false},
                                         {"/d", false, true, false, false},
                                         {"/h", false, false, true, true}}) {
    SCOPED_TRACE(w.path);
    const auto& it = items.at(base + w.path);
    EXPECT_EQ(it.TitleRemoved, w.title);
    EXPECT_EQ(it.DescriptionRemoved, w.description);
    EXPECT_EQ(it.H1Removed, w.heading);
    EXPECT_EQ(it.TrafficLoss, w.loss);
    // Losing a title is reported as a removal and not as a change too: the two flags exclude each
    // other here.
    EXPECT_FALSE(it.TitleChanged);
  }
  EXPECT_NE(json.find(R"("h1_removed":true)"), std::string::npos);
  // Snapshots taken before headings were kept know no count: no heading loss.
  exec("UPDATE scrape_result_snapshots SET h1_missing = NULL WHERE snapshot_id = ?", {older});
  // B still lacks the heading and the clicks are still cached. With A's side unknown, the loss can
  // no longer be claimed.
  EXPECT_FALSE(byURL(compare(older, newer)).at(base + "/h").H1Removed);
}

TEST_F(Snapshots, EdgeComparisons) {
  // Holds one page that already answers 404. It is not newly broken when the snapshot is compared
  // with itself, but it is when the other side does not have it.
  int64_t full = snapshot("full", {{"https://example.com/", 200, "Home"}, {"https://example.com/x", 404, "X"}});
  auto self = compare(full, full);
  ASSERT_EQ(self.Items.size(), 2u);
  for (const auto& it : self.Items) {
    EXPECT_FALSE(it.InAOnly || it.InBOnly || it.NewBrokenInB || it.TitleChanged || it.TrafficLoss) << it.URL;
    EXPECT_EQ(it.StatusCodeA, it.StatusCodeB);
  }
  // A snapshot of a property without pages against a full one.
  auto empty = s.svc->insertCrawlSnapshot(1, "");
  ASSERT_TRUE(empty) << empty.error().message();
  auto vs = compare(empty->ID, full);
  ASSERT_EQ(vs.Items.size(), 2u);
  for (const auto& it : vs.Items) EXPECT_TRUE(it.InBOnly);
  EXPECT_TRUE(byURL(vs).at("https://example.com/x").NewBrokenInB);
  // Ids that name no snapshot: empty labels and a null list.
  std::string json;
  auto none = compare(9998, 9999, &json);
  EXPECT_EQ(json, R"({"snapshot_a_label":"","snapshot_b_label":"","items":null})");
  // Another property's snapshot reads with an empty label but its rows.
  exec("INSERT INTO crawl_snapshots (id, property_id, label) VALUES (500, 2, 'theirs')");
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code) VALUES (500, 'https://other.example/', 200)");
  auto other = compare(500, full);
  EXPECT_EQ(other.SnapshotALabel, "");
  // One row of the other property's snapshot plus the two of the full one, which share no address.
  // The rows are found by snapshot id alone, while the label also depends on the property.
  EXPECT_EQ(other.Items.size(), 3u);
}

// Two snapshots whose rows were stored interleaved, out of address order
// and with a third snapshot's rows among them: each side is still read
// whole and in address order, as the ordered reads of the rows give it.
TEST_F(Snapshots, InterleavedRowsCompareInAddressOrder) {
  // All three are created empty, so that the loop below can mix their rows. The third is never
  // compared: its rows have status 500 and title "C", which would show at once if they leaked into
  // a side.
  int64_t a = snapshot("a", {}), b = snapshot("b", {}), c = snapshot("c", {});
  const char* paths[] = {"/m", "/b", "/z", "/a", "/k", "/c", "/y", "/d"};
  for (int i = 0; i < 8; ++i) {
    const std::string url = std::string("https://example.com") + paths[i];
    // Snapshot a gets every path but /z (i = 2). Snapshot b skips i = 1, 4 and 7, which are /b, /k
    // and /d. That leaves /z as the one address only b has, and /b, /k and /d as those only a has.
    if (i != 2) exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code, title) VALUES (?, ?, ?, ?)",
                     {a, url, int64_t(200), "A" + std::to_string(i)});
    exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code, title) VALUES (?, ?, ?, ?)",
         {c, url, int64_t(500), "C"});
    if (i % 3 != 1)
      exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code, title) VALUES (?, ?, ?, ?)",
           {b, url, int64_t(i % 2 ? 404 : 200), "B" + std::to_string(i)});
  }
  // Builds the expected list with plain SQL as a reference: the rows of one snapshot in address
  // order, less the addresses of another. An empty notIn becomes id -1, which names no snapshot
  // and so filters nothing out.
  auto ordered = [&](int64_t id, const std::string& notIn) {
    std::vector<std::string> out;
    auto rows = s.pool->QueryContext(ctx,
                                     "SELECT url || '|' || status_code || '|' || title FROM scrape_result_snapshots "
                                     "WHERE snapshot_id = ? AND url NOT IN (SELECT url FROM scrape_result_snapshots "
                                     "WHERE snapshot_id = ?) ORDER BY url",
                                     {id, notIn.empty() ? int64_t(-1) : std::stoll(notIn)});
    EXPECT_TRUE(rows);
    while (rows && *rows->Next()) out.push_back(rows->Text(0));
    return out;
  };
  std::vector<std::string> want = ordered(a, "");
  // Adds the rows of b whose address a does not have, after the whole of a. Here that is just /z,
  // with status 200 and title "B2".
  for (const auto& row : ordered(b, std::to_string(a))) want.push_back(row);
  auto r = compare(a, b);
  std::vector<std::string> got;
  // An address on both sides is written with A's status and title, because the expected list takes
  // it from a. Items only in B have nothing on that side, so B's values are used.
  for (const auto& it : r.Items)
    got.push_back(it.URL + "|" + std::to_string(it.InBOnly ? it.StatusCodeB : it.StatusCodeA) + "|" +
                  (it.InBOnly ? it.TitleB : it.TitleA));
  EXPECT_EQ(got, want);
  ASSERT_EQ(r.Items.size(), 8u);
  EXPECT_EQ(r.Items.back().URL, "https://example.com/z");
  EXPECT_TRUE(r.Items.back().InBOnly);
  auto items = byURL(r);
  // /c is i = 5: it is in both snapshots, with 200 in a and 404 in b because 5 is odd.
  EXPECT_EQ(items.at("https://example.com/c").TitleB, "B5");
  EXPECT_TRUE(items.at("https://example.com/c").NewBrokenInB);
  EXPECT_TRUE(items.at("https://example.com/b").InAOnly);
}

TEST_F(Snapshots, TakenByHandAndListed) {
  // p1 has two SEO findings and one security finding, so three issues, with the "info" one counted
  // too. p2 has a padded empty list and a JSON null, which both count as zero. p3 belongs to
  // property 2 and must stay out of the snapshot.
  exec("INSERT INTO scrape_results (id, property_id, url, status_code, title, description, redirect_chain, "
       "seo_verification_errors, security_verification_errors) VALUES "
       "('p1', 1, 'https://example.com/', 200, 'Home', 'd', '[\"https://example.com\"]', "
       "'[{\"category\":\"title\",\"message\":\"m\",\"severity\":\"error\"},{\"category\":\"h1\",\"message\":\"m\",\"severity\":\"info\"}]', "
       "'[{\"category\":\"headers\",\"message\":\"m\",\"severity\":\"warning\"}]'), "
       "('p2', 1, 'https://example.com/b', NULL, NULL, NULL, NULL, ' [] ', 'null'), "
       "('p3', 2, 'https://other.example/', 200, 'Other', NULL, NULL, NULL, NULL)");
  auto made = s.Call("CreateCrawlSnapshot", R"([1, "Before redesign"])");
  ASSERT_TRUE(made) << made.error().message();
  models::CrawlSnapshot snap;
  ASSERT_TRUE(base::json::Unmarshal(*made, snap));
  EXPECT_EQ(snap.PropertyID, 1);
  EXPECT_EQ(snap.Label, "Before redesign");
  // Unlike the creation times checked after the crawls, this one may carry a numeric zone offset
  // as well as Z.
  EXPECT_TRUE(std::regex_match(snap.CreatedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << snap.CreatedAt;
  // Comparing the whole map also shows that p3 was not copied. The home page appears without its
  // trailing slash because the keys are merge keys.
  EXPECT_EQ(s.svc->snapshotIssueCountsByURL(snap.ID),
            (std::map<std::string, int64_t>{{"https://example.com", 3}, {"https://example.com/b", 0}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_result_snapshots WHERE snapshot_id = " + std::to_string(snap.ID) +
                  " AND redirect_chain = '[\"https://example.com\"]' AND description = 'd'"),
            1);

  // Stored in SQLite's own "date space time" form and without a label. The listing must return it
  // with T and Z, and with an empty label in place of the NULL.
  exec("INSERT INTO crawl_snapshots (property_id, created_at, label) VALUES (1, '2020-01-02 03:04:05', NULL)");
  exec("INSERT INTO crawl_snapshots (property_id, created_at, label) VALUES (1, 'not a time', 'odd')");
  auto listed = s.Call("ListCrawlSnapshots", "[1]");
  ASSERT_TRUE(listed) << listed.error().message();
  std::vector<models::CrawlSnapshot> list;
  ASSERT_TRUE(base::json::Unmarshal(*listed, list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].CreatedAt, "not a time");  // sorts after digits, passed on as stored
  // Newest first, compared as stored text: "not a time" beats a leading digit, and the snapshot
  // just made beats the one from 2020.
  EXPECT_EQ(list[1].ID, snap.ID);
  EXPECT_EQ(list[2].CreatedAt, "2020-01-02T03:04:05Z");
  EXPECT_EQ(list[2].Label, "");
  auto meta = s.svc->latestSnapshotMeta(1);
  ASSERT_TRUE(meta);
  // The latest snapshot follows the same order as the listing, so the row whose time cannot be
  // parsed is also the latest.
  EXPECT_EQ(meta->Label, "odd");
  EXPECT_FALSE(s.svc->latestSnapshotMeta(2));
  // An empty list is written as null and not as []. A failed call would give "" here and could not
  // pass for it.
  EXPECT_EQ(s.Call("ListCrawlSnapshots", "[2]").value_or(""), "null");
}

TEST_F(Snapshots, AFailedCopyLeavesNoSnapshot) {
  // The trigger fires per copied row. Without a page to copy, the snapshot would succeed on every
  // connection and the loop below would never see a failure.
  exec("INSERT INTO scrape_results (id, property_id, url) VALUES ('p1', 1, 'https://example.com/')");
  exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON scrape_result_snapshots BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // Temp triggers live on one connection: take the snapshot until it runs
  // on the connection that has it.
  bool failed = false;
  // Attempts that land on another connection succeed and leave complete snapshots behind, so the
  // number of snapshots after the loop is not known in advance.
  for (int i = 0; i < 16 && !failed; ++i) {
    auto r = s.svc->insertCrawlSnapshot(1, "x");
    failed = !r;
    if (failed) {
      EXPECT_EQ(r.error().message(), "disk full");
    }
  }
  ASSERT_TRUE(failed);
  // Looks for a snapshot without rows instead of counting snapshots, because the earlier
  // successful tries are legitimate. Property 1 has one page, so a parent row with nothing under
  // it could only be left over from the failed copy.
  EXPECT_EQ(count("SELECT COUNT(*) FROM crawl_snapshots c WHERE NOT EXISTS "
                  "(SELECT 1 FROM scrape_result_snapshots s WHERE s.snapshot_id = c.id)"),
            0);
  // An unknown property fails on its foreign key and stores nothing.
  int64_t before = count("SELECT COUNT(*) FROM crawl_snapshots");
  // Property 77 has no pages, so the trigger has nothing to refuse: the error comes from the
  // snapshot's own parent row.
  auto unknown = s.Call("CreateCrawlSnapshot", R"([77, "x"])");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM crawl_snapshots"), before);
}

TEST_F(Snapshots, SharedHelpers) {
  struct Median {
    std::vector<int64_t> in;
    int64_t want;
  };
  // An even count takes the mean of the two middle values, cut toward zero: 2 and 3 give 5 / 2 =
  // 2, and -3 and -2 give -5 / 2 = -2, not -3. No values give 0.
  for (auto c : std::vector<Median>{{{5, 1, 4}, 4}, {{1, 2, 3, 4}, 2}, {{-3, -2}, -2}, {{}, 0}})
    EXPECT_EQ(app::medianInt64(c.in), c.want) << ::testing::PrintToString(c.in);

  std::map<std::string, int64_t> tally{{"Product", 2}, {"FAQPage", 5}, {"Article", 5}};
  // Highest count first and equal counts by name: Article and FAQPage both have 5, and Product
  // with 2 falls to the limit. A limit above the number of names returns them all, and 0 returns
  // none.
  EXPECT_EQ(app::topSchemaTypeNames(tally, 2), (std::vector<std::string>{"Article", "FAQPage"}));
  EXPECT_EQ(app::topSchemaTypeNames(tally, 9).size(), 3u);
  EXPECT_TRUE(app::topSchemaTypeNames(tally, 0).empty());

  exec("INSERT INTO pagespeed_cache (url, strategy, crux_lcp_ms, core_web_vitals_assessment) VALUES "
       "('https://example.com/p', 'mobile', 1800, 'PASS'), ('http://www.example.com/p/', 'mobile', 2600, 'FAIL'), "
       "('https://example.com/q', 'mobile', 1200, 'pass'), ('https://example.com/r', 'desktop', 900, 'PASS'), "
       "('https://example.com/s', 'mobile', NULL, NULL)");
  // The two spellings of /p fold into one sample with the worse value of each field: 2600 ms and
  // no pass. The lower-case "pass" on /q does not count as one, the desktop row /r is left out,
  // and the NULLs of /s read as 0 and false.
  EXPECT_EQ(s.svc->pagespeedSamplesByURL(),
            (std::map<std::string, app::CWVSample>{{"https://example.com/p", {2600, false}},
                                                   {"https://example.com/q", {1200, false}},
                                                   {"https://example.com/s", {0, false}}}));

  // PageSpeed stores its field data's overall category: only a page whose
  // every metric is fast passes; a pass folded with any other verdict fails.
  struct Verdict {
    std::vector<std::string> stored;
    bool pass;
  } verdicts[] = {
      {{"FAST"}, true},      {{"AVERAGE"}, false},       {{"SLOW"}, false},         {{"NONE"}, false},
      {{"fast"}, false},     {{"FAST", "FAST"}, true},   {{"FAST", "AVERAGE"}, false}, {{"PASS", "FAST"}, true},
  };
  // The whole map is compared at the end, so the samples from the check above must not be in it.
  exec("DELETE FROM pagespeed_cache");
  std::map<std::string, app::CWVSample> want;
  for (size_t i = 0; i < std::size(verdicts); ++i) {
    std::string page = "https://example.com/v" + std::to_string(i);
    // A second verdict is stored under the same address with a trailing slash, which folds into
    // the same page. The load time is 2000 in every row, so the verdict is the one thing that
    // varies between the cases.
    for (size_t k = 0; k < verdicts[i].stored.size(); ++k)
      exec("INSERT INTO pagespeed_cache (url, strategy, crux_lcp_ms, core_web_vitals_assessment) "
           "VALUES (?, 'mobile', 2000, ?)",
           {k == 0 ? page : page + "/", verdicts[i].stored[k]});
    want[page] = {2000, verdicts[i].pass};
  }
  EXPECT_EQ(s.svc->pagespeedSamplesByURL(), want);
}

// Cuts every chain of overflow pages that holds filler: each page of the
// file made only of filler after its 4-byte link gets a link past the end
// of the file, so a read that walks a body of filler fails as a damaged
// file, while reads of anything else go on as before. The number of pages
// cut.
int snapshotsCutFillerChains(const std::string& path, char filler) {
  std::string file = testutil::ReadFile(path);
  // A SQLite database begins with a 100-byte header. Anything shorter has no page size to read.
  if (file.size() < 100) return 0;
  // The header keeps the page size at offset 16 as two bytes, high byte first: 0x10 0x00 is 4096.
  // Going through unsigned char stops a byte above 127 from being sign-extended.
  size_t pageSize = (static_cast<unsigned char>(file[16]) << 8) | static_cast<unsigned char>(file[17]);
  // 65536 does not fit in two bytes, so the format writes it as 1.
  if (pageSize == 1) pageSize = 65536;
  int cut = 0;
  // Starts at the second page, since the first holds the header, and visits whole pages only.
  for (size_t at = pageSize; at + pageSize <= file.size(); at += pageSize) {
    // The search starts after the link and skips the page if some byte before its end is not
    // filler. When nothing but filler follows up to the end of the file it returns npos, which is
    // larger than any offset, so the page is cut.
    if (file.find_first_not_of(filler, at + 4) < at + pageSize) continue;
    // An overflow page starts with the number of the next one in four bytes. Four 0xff bytes name
    // a page far past the end of the file.
    file.replace(at, 4, 4, '\xff');
    ++cut;
  }
  testutil::WriteFile(path, file);
  return cut;
}

// The work after a crawl reads the pages' small columns, which the rows hold
// after their bodies: it must find them without walking the bodies, whose
// every page would count in the resident size on a store of large pages.
// Here the bodies cannot be read at all.
TEST(SnapshotsOfLargePages, ThePostCrawlWorkReadsNoStoredBody) {
  ChangingSite site;  // answers 404 to the robots.txt and sitemap fetches
  const std::string base = site.base();
  // Long enough to spill over many overflow pages, and of one letter, so that those pages can be
  // recognised in the raw file.
  const std::string body(64 << 10, 'q');
  testutil::TempDir dir;
  // Has to be the file that BoundService opens under dir, since the cuts are made in it directly.
  // The check on the number of cuts below fails if it is not.
  const std::string path = dir.file("conf/quorvanel/quorvanel.db");
  // Does what the fixture's SetUp and TearDown do, for a test without that fixture. It is declared
  // before both services, so the store is reset after they are gone.
  struct Secrets {
    Secrets() { settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>()); }
    ~Secrets() { settings::SetSecretStore(nullptr); }
  } secrets;
  {
    // Lives in its own block so that the database is closed before the file is changed from
    // outside. An open connection could hold cached pages or write over the cuts.
    testutil::BoundService s{dir};
    ASSERT_TRUE(s.ok());
    auto exec = [&](const std::string& sql, db::Args args) {
      auto r = s.pool->ExecContext(base::Context::Background(), sql, args);
      ASSERT_TRUE(r) << r.error().message();
    };
    exec("INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Site', ?)", {base + "/"});
    // p1 carries three findings, one of them without a severity, and a noindex header value. p2
    // has none of these. Both have a filler body, so reaching the columns stored after it would
    // mean following the cut chain.
    exec("INSERT INTO scrape_results (id, property_id, url, status_code, title, description, html, x_robots_tag, "
         "redirect_chain, seo_verification_errors, security_verification_errors) VALUES "
         "('p1', 1, ?, 200, 'Home', 'd', ?, 'noindex', '[\"https://example.com\"]', "
         "'[{\"category\":\"title\",\"message\":\"m\",\"severity\":\"error\"},{\"category\":\"h1\",\"message\":\"m\"}]', "
         "'[{\"category\":\"headers\",\"message\":\"m\",\"severity\":\"warning\"}]'), "
         "('p2', 1, ?, 404, 'Gone', NULL, ?, NULL, NULL, '[]', NULL)",
         {base + "/", body, base + "/b", body});
  }
  // Rows still waiting in the write-ahead log would not be in the main file yet: the cuts would
  // miss them and the bodies would stay readable.
  ASSERT_FALSE(std::filesystem::exists(path + "-wal") && std::filesystem::file_size(path + "-wal") > 0);
  // With 4096-byte pages, for example, each holds 4092 bytes of body, so one 64 KiB body fills at
  // most 16 of them. More than 16 cuts then means that both bodies were hit.
  ASSERT_GT(snapshotsCutFillerChains(path, 'q'), 16);

  testutil::BoundService s{dir};
  ASSERT_TRUE(s.ok());
  db::NullString chain;
  // The control for the whole test: NOT INDEXED makes SQLite read the table row itself, where this
  // column lies behind the body, and that must now fail. If it worked, the checks below would
  // prove nothing.
  auto walked = s.pool->QueryRowContext(base::Context::Background(),
                                        "SELECT redirect_chain FROM scrape_results NOT INDEXED WHERE id = 'p1'")
                    .Scan(chain);
  ASSERT_FALSE(walked) << "the bodies are still readable";

  // The crawl itself does nothing, so the two stored rows stay as inserted and just the work that
  // follows a crawl runs.
  s.svc->setCrawlRunner([](const base::Context&, int64_t, const std::string&, const scraper::ResultCallback&,
                           std::vector<scraper::CrawlOption>) {});
  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  s.svc->waitForBackgroundWork();

  auto listed = s.svc->ListCrawlSnapshots(1);
  ASSERT_TRUE(listed) << listed.error().message();
  // The crawl was started without error whatever became of the work after it, so a failed snapshot
  // first shows here, as an empty list.
  ASSERT_EQ(listed->size(), 1u) << "the snapshot was not taken";
  const int64_t id = (*listed)[0].ID;
  EXPECT_EQ(s.svc->snapshotIssueCountsByURL(id),
            (std::map<std::string, int64_t>{{urls::MergeKey(base + "/"), 3}, {urls::MergeKey(base + "/b"), 0}}));
  int64_t copied = 0;
  // Counts a row only when its copied columns all match, so 2 means both pages arrived intact. The
  // missing values need IS NULL, as a comparison with = NULL is never true in SQL.
  ASSERT_TRUE(s.pool
                  ->QueryRowContext(base::Context::Background(),
                                    "SELECT COUNT(*) FROM scrape_result_snapshots WHERE snapshot_id = ? AND ("
                                    "(url = ? AND status_code = 200 AND title = 'Home' AND description = 'd' AND "
                                    "redirect_chain = '[\"https://example.com\"]') OR "
                                    "(url = ? AND status_code = 404 AND description IS NULL AND redirect_chain IS NULL))",
                                    {id, base + "/", base + "/b"})
                  .Scan(copied));
  EXPECT_EQ(copied, 2);

  auto baseline = settings::GetPropertyMonitorBaseline(base::Context::Background(), s.pool.get(), 1);
  ASSERT_TRUE(baseline) << baseline.error().message();
  EXPECT_FALSE(baseline->CapturedAt.empty());
  // The noindex value was stored in p1's header column, so this also shows that the baseline got
  // past the body. The address is kept as stored, with its slash, and not as a merge key.
  EXPECT_EQ(baseline->NoindexURLs, std::vector<std::string>{base + "/"});
}

// A service built without a pool must still answer. Methods that can return an error give this
// message, and those that cannot give an empty value, so their callers see the same as when
// nothing is stored.
TEST(SnapshotsWithoutDatabase, SayTheDatabaseIsNotAvailable) {
  auto svc = app::NewAppService(nullptr, nullptr);
  EXPECT_EQ(svc->CreateCrawlSnapshot(1, "x").error().message(), "database not available");
  EXPECT_EQ(svc->ListCrawlSnapshots(1).error().message(), "database not available");
  EXPECT_EQ(svc->CompareCrawlSnapshots(1, 1, 2).error().message(), "database not available");
  EXPECT_FALSE(svc->latestSnapshotMeta(1));
  EXPECT_TRUE(svc->snapshotIssueCountsByURL(1).empty());
  EXPECT_TRUE(svc->pagespeedSamplesByURL().empty());
}

}  // namespace
