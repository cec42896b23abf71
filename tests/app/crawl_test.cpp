/*
 * Runs the app service's crawl calls against a temporary store and checks the database rows, the
 * events and the log lines they leave. Some tests put a lambda in the crawler's place and feed it
 * page records, some hand batches straight to the store, and others crawl a loopback HTTP site.
 * Crawls run in background tasks, so a test waits for an event, a log line or the end of
 * background work before it asserts. The log sink and the secret store are process-wide, so the
 * fixture installs them before each test and takes them out afterwards.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "app/service.h"
#include "base/json.h"
#include "base/log.h"
#include "bind/registry.h"
#include "app/bound_service.h"
#include "app/event_recorder.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "db/open.h"
#include "html/dom.h"
#include "seo/links.h"
#include "settings/secret_store.h"
#include "settings/settings.h"
#include "urls/urls.h"

namespace {

using testutil::Event;
using testutil::Recorder;

// Log lines, collected so a test can wait for one.
std::mutex logMu;
// Signalled for each collected line. Waiters hold logMu, which also guards logLines.
std::condition_variable logCv;
std::vector<std::string> logLines;
// The sink SetUp installs. It runs on whichever thread logs, hence the lock, and it copies the
// line because a string_view does not own its text.
void collectLog(std::string_view line) {
  std::lock_guard l(logMu);
  logLines.emplace_back(line);
  logCv.notify_all();
}
// Takes no lock itself: the caller must hold logMu, as the wait predicate below does. It counts
// lines, not occurrences, so a line that holds the text twice counts once.
size_t countLines(const std::string& text) {
  size_t n = 0;
  for (const auto& l : logLines) n += l.find(text) != std::string::npos;
  return n;
}
// Returns once at least n lines since the last clear hold the text, lines logged before the call
// included. There is no timeout: if the line never comes, the test hangs here instead of failing.
void waitForLines(const std::string& text, size_t n) {
  std::unique_lock l(logMu);
  logCv.wait(l, [&] { return countLines(text) >= n; });
}

// The body goes in unescaped, so callers can pass links as markup. Several tests declare a local
// of the same name, which hides this one inside them.
std::string page(const std::string& body) {
  return "<html><head><title>t</title></head><body>" + body + "</body></html>";
}
// A crawled page's record as a crawler hands it over.
models::Result pageRecord(std::string url, std::string title, std::string html) {
  models::Result r;
  r.URL = std::move(url);
  r.Title = std::move(title);
  r.HTML = std::move(html);
  r.StatusCode = 200;
  return r;
}
// Addresses go into the XML as they are, so they must not hold characters that XML needs escaped.
// A "{base}" in them survives and is filled in by Site when the file is served.
std::string urlset(const std::vector<std::string>& locs) {
  std::string xml = R"(<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
  for (const auto& l : locs) xml += "<url><loc>" + l + "</loc></url>";
  return xml + "</urlset>";
}

// A loopback site of fixed files, in which "{base}" stands for the site's own
// address. Requests are recorded before the answer goes out, and the held
// path (if any) answers only once released.
class Site {
 public:
  // Routes are all registered before Start, so no request can meet a half-built site. The handlers
  // capture this and use the members below, so the object has to stay in place until its
  // destructor has stopped the server.
  Site(std::map<std::string, std::string> files, std::string held = "") : held_(std::move(held)) {
    httplib::Server& srv = srv_.server();
    // One request per connection: no idle keep-alive connection is left to occupy a server thread
    // when the site is stopped.
    srv.set_keep_alive_max_count(1);
    // Runs before routing, so a request for a path that has no file is recorded too. Returning
    // Unhandled passes the request on to the routes.
    srv.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard l(mu_);
      paths_.push_back(req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    for (auto& [path, body] : files) {
      std::string type = path.ends_with(".xml") ? "application/xml" : path.ends_with(".txt") ? "text/plain" : "text/html";
      // Path, body and type are captured by value because the files map is gone once the
      // constructor returns, while the handler runs later on server threads.
      srv.Get(path, [this, path, body, type](const httplib::Request&, httplib::Response& res) {
        if (path == held_) {
          // Only the held path comes here. The wait gives up mu_ while it sleeps, so other
          // requests are still recorded and answered meanwhile.
          std::unique_lock l(mu_);
          arrived_ = true;
          cv_.notify_all();
          cv_.wait(l, [&] { return released_; });
        }
        std::string text = body;
        // Filled in per request, since the port is known only after Start. The address takes the
        // place of all 6 characters of "{base}" and does not hold that text itself, so the loop
        // ends when no placeholder is left.
        for (size_t at; (at = text.find("{base}")) != std::string::npos;) text.replace(at, 6, url(""));
        res.set_content(text, type);
      });
    }
    srv_.Start();
  }
  // The release comes first: a handler still waiting for it could not return, and the server could
  // not finish stopping.
  ~Site() {
    release();
    srv_.Stop();
  }
  std::string url(const std::string& path = "/") const { return srv_.url(path); }
  int port() const { return srv_.port(); }
  // Blocks until the held path has been asked for once. The flag is not reset, so later calls
  // return at once.
  void waitForHeld() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return arrived_; });
  }
  // Lasting: once released, later requests for the held path are answered without waiting.
  void release() {
    std::lock_guard l(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // The pages asked for, in order, without the robots.txt and sitemap fetches.
  std::vector<std::string> pages() {
    std::lock_guard l(mu_);
    std::vector<std::string> out;
    for (const auto& p : paths_)
      if (!p.ends_with(".txt") && !p.ends_with(".xml")) out.push_back(p);
    return out;
  }
  std::vector<std::string> paths() {
    std::lock_guard l(mu_);
    return paths_;
  }
  // Drops only the recorded paths, so a second crawl can be checked alone. Whether the held path
  // has arrived or been released stays as it was.
  void forget() {
    std::lock_guard l(mu_);
    paths_.clear();
  }

 private:
  // Declared first and so destroyed last, after the mutex and the lists its handlers use. That is
  // why the destructor has to stop the server itself before the members go.
  testnet::LoopbackServer srv_;
  std::string held_;
  // Guards paths_, arrived_ and released_, which are shared by the server threads and the test.
  // held_ does not change after construction and is read without it.
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false, released_ = false;
  std::vector<std::string> paths_;
};

// The crawl events in order, with the end of each crawl task's later work
// kept apart in afterWork: it comes whenever that work ends, after or
// between the crawl's own events.
class CrawlRecorder : public Recorder {
 public:
  // Because of this split, events(), names() and waitFor() on the recorder itself never see
  // "crawl:work_done". A test that waits for that event must wait on afterWork, or it waits
  // forever.
  void Emit(std::string_view name, const std::string& data) override {
    if (name == "crawl:work_done")
      afterWork.Emit(name, data);
    else
      Recorder::Emit(name, data);
  }
  Recorder afterWork;
};

// Gives each test a store in its own temporary directory, a service on top of it and one property.
// Starting and stopping goes through svc; results are read back with texts(), through events, or
// from the collected log lines. Tests that crawl a loopback site first change the property's
// address to that site's.
class CrawlControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::OpenServiceStore(dir, db, queries));
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    // The first row of a new table gets id 1, which is the property id most tests below pass.
    ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Site', ?)", {site}));
    events = std::make_shared<CrawlRecorder>();
    svc = app::NewAppService(nullptr, events, &queries, db);
    {
      // Cleared before the sink is installed: lines left from an earlier test would satisfy
      // waitForLines or add to a count.
      std::lock_guard l(logMu);
      logLines.clear();
    }
    base::SetLogSink(collectLog);
  }
  // The service goes first, while the sink, the secret store and the database it was given are
  // still in place. The store is closed last.
  void TearDown() override {
    svc.reset();
    base::SetLogSink(nullptr);
    settings::SetSecretStore(nullptr);
    (void)queries.Close();
    (void)db->Close();
  }
  // Gives the first column of each row as text. A failing query marks the test as failed and
  // yields an empty list, so the test goes on. Queries need an ORDER BY for a stable result, and
  // COALESCE or quote() around nullable columns, since joining NULL with || makes the whole value
  // NULL.
  std::vector<std::string> texts(const std::string& sql) {
    auto r = db::QueryAll<std::string>(*db, ctx, sql, {}, [](db::Rows& r) -> base::Result<std::string> {
      return r.Text(0);
    });
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::vector<std::string>{};
  }

  // Members are destroyed from the bottom up, so the directory outlives the database pool opened
  // in it.
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<db::Pool> db;
  db::Queries queries;
  std::shared_ptr<CrawlRecorder> events;
  std::unique_ptr<app::AppService> svc;
  std::string site = "https://example.test/";
};

// Starting a crawl while one runs cancels the old one without a "crawl:stopped" event, and the old
// task must not disturb the new crawl's state as it ends. The expected events are therefore two
// starts and a single stop, although two crawls were cut short.
TEST_F(CrawlControl, ReplacingAndStoppingCrawls) {
  // Post-crawl work shows in the log through the embeddings step.
  ASSERT_TRUE(settings::SetIntegrations(ctx, db.get(), {{"gemini", {{"extract_embeddings", "true"}}}}));
  setenv("QUORVATEL_ACCOUNT_TOKEN", "test-token", 1);
  std::mutex mu;
  std::vector<std::string> cancelled;
  // Stands in for the crawler. The lock is taken only after Wait returns: holding it while waiting
  // would block the other runner and the test's own look at the list.
  svc->setCrawlRunner([&](const base::Context& c, int64_t, const std::string& start, const scraper::ResultCallback&,
                          std::vector<scraper::CrawlOption>) {
    c.Wait();  // a crawl runs until it is cancelled
    std::lock_guard l(mu);
    cancelled.push_back(start);
  });

  // The crawl that runs, as a screen opened mid-crawl reads it.
  auto status = [&] {
    app::CrawlStatus st = svc->GetCrawlStatus();
    return std::tuple(st.Running, st.PropertyID, st.URL);
  };
  EXPECT_EQ(status(), std::tuple(false, int64_t{0}, std::string()));
  ASSERT_TRUE(svc->StartCrawl(1, "https://example.test/first"));
  ASSERT_TRUE(svc->StartCrawl(1, "https://example.test/second"));
  // The replaced crawl ends and runs its post-crawl work; the new one runs on.
  waitForLines("extracting embeddings for property 1", 1);
  // The two starts are sent by separate tasks, so the first crawl's later work can be logged
  // before the second start event is out.
  events->waitFor("crawl:start", 2);
  EXPECT_EQ(status(), std::tuple(true, int64_t{1}, std::string("https://example.test/second")));
  {
    std::lock_guard l(mu);
    // The second address is missing: that runner is still inside Wait.
    EXPECT_EQ(cancelled, std::vector<std::string>{"https://example.test/first"});
  }
  // No "crawl:stopped" for the replaced crawl; only StopCrawl brings that event.
  EXPECT_EQ(events->names(), (std::vector<std::string>{"crawl:start", "crawl:start"}));

  // The first task's end did not clear the second crawl's cancel function.
  svc->StopCrawl();
  svc->waitForBackgroundWork();
  auto all = events->events();
  ASSERT_EQ(all.size(), 3u);
  // Compared as a set because the two tasks may send their start events in either order.
  std::set<std::string> starts = {all[0].data, all[1].data};
  EXPECT_EQ(starts, (std::set<std::string>{R"({"property_id":1,"url":"https://example.test/first"})",
                                           R"({"property_id":1,"url":"https://example.test/second"})"}));
  EXPECT_EQ(all[2].name, "crawl:stopped");
  EXPECT_EQ(all[2].data, R"({"property_id":1})");
  // Both runners have returned once the background work is over, so the list is read without its
  // lock.
  EXPECT_EQ(cancelled.size(), 2u);
  EXPECT_EQ(status(), std::tuple(false, int64_t{0}, std::string()));
  {
    std::lock_guard l(logMu);
    // The crawl ended by StopCrawl ran its post-crawl work as well: one line for the replaced
    // crawl, one for the stopped one.
    EXPECT_EQ(countLines("extracting embeddings for property 1"), 2u);
  }

  // Nothing is running: stopping again sends nothing.
  svc->StopCrawl();
  EXPECT_EQ(events->events().size(), 3u);
  unsetenv("QUORVATEL_ACCOUNT_TOKEN");
}

// A page's row and links are keyed by the stored form of its address, and a later crawl touches
// only the pages it delivers.
TEST_F(CrawlControl, StoresEachPageOnceWithItsLinks) {
  auto page = pageRecord;
  svc->setCrawlRunner([&](const base::Context&, int64_t id, const std::string&, const scraper::ResultCallback& cb,
                          std::vector<scraper::CrawlOption>) {
    EXPECT_TRUE(cb(id, page("https://example.test/a/#top", "A", R"(<a href="/b">B</a><a href="/c">C</a>)")));
    EXPECT_TRUE(cb(id, page("https://example.test/b", "B", R"(<a href="/a/">back</a>)")));
  });
  ASSERT_TRUE(svc->StartCrawl(1, site));
  svc->waitForBackgroundWork();
  // The id is the PageID of the stored form, not of the address as delivered, so different
  // spellings of one page meet in one row.
  EXPECT_EQ(texts("SELECT id || ' ' || url || ' ' || title FROM scrape_results ORDER BY url"),
            (std::vector<std::string>{urls::PageID("https://example.test/a") + " https://example.test/a A",
                                      urls::PageID("https://example.test/b") + " https://example.test/b B"}));
  // "/c" was never delivered as a page and still has a link row: targets need not be stored pages.
  // The link to "/a/" names its target without the slash, like the page's own row.
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1"),
            (std::vector<std::string>{"https://example.test/a -> https://example.test/b",
                                      "https://example.test/a -> https://example.test/c",
                                      "https://example.test/b -> https://example.test/a"}));

  // A second crawl updates the rows in place and replaces the links.
  svc->setCrawlRunner([&](const base::Context&, int64_t id, const std::string&, const scraper::ResultCallback& cb,
                          std::vector<scraper::CrawlOption>) {
    // Only page a is delivered this time. Its links to b and c must give way to the one to d,
    // while page b keeps its row and its link.
    EXPECT_TRUE(cb(id, page("https://example.test/a", "A again", R"(<a href="/d">D</a>)")));
  });
  ASSERT_TRUE(svc->StartCrawl(1, site));
  svc->waitForBackgroundWork();
  EXPECT_EQ(texts("SELECT url || ' ' || title FROM scrape_results ORDER BY url"),
            (std::vector<std::string>{"https://example.test/a A again", "https://example.test/b B"}));
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1"),
            (std::vector<std::string>{"https://example.test/a -> https://example.test/d",
                                      "https://example.test/b -> https://example.test/a"}));
  auto in = svc->GetInlinkCountsForProperty(1);
  ASSERT_TRUE(in);
  // Counted from the link rows just checked: b links to a, and a links to d. Pages b and c are
  // absent because the links to them were replaced.
  EXPECT_EQ(base::json::Marshal(*in), R"({"https://example.test/a":1,"https://example.test/d":1})");
  // Asked with a final slash although the stored target has none: the lookup brings the address to
  // its stored form first.
  auto from = svc->GetPagesLinkingToURL(1, "https://example.test/a/");
  ASSERT_TRUE(from);
  EXPECT_EQ(*from, std::vector<std::string>{"https://example.test/b"});
}

// The page viewer's links out: one page at a time of the page's stored
// targets, in target order, each with its first link's text, that text no
// longer than the stored bound and marked where it was cut; the title is
// stored cut the same way.
TEST_F(CrawlControl, PageLinksOutComeFromTheLinkStorePageByPage) {
  auto page = pageRecord;
  const std::string longText(10000, 'w');
  // "/z" is linked twice, and only the long first text may be kept; "/y" has no text at all. With
  // the seven "/p" links added below, that makes 9 distinct targets from 10 links.
  std::string links = "<a href=\"/z\">" + longText + "</a><a href=\"/z\">second</a><a href=\"/y\"></a>";
  for (int i = 0; i < 7; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">P" + std::to_string(i) + "</a>";
  svc->setCrawlRunner([&](const base::Context&, int64_t id, const std::string&, const scraper::ResultCallback& cb,
                          std::vector<scraper::CrawlOption>) {
    EXPECT_TRUE(cb(id, page("https://example.test/a", std::string(5000, 't'), links)));
  });
  ASSERT_TRUE(svc->StartCrawl(1, site));
  svc->waitForBackgroundWork();
  // The bound counts the text alone: the ellipsis that marks the cut comes on top of it. The 10000
  // and 5000 characters used here have to stay above kStoredTextBytes for a cut to happen.
  const std::string cut = std::string(models::kStoredTextBytes, 'w') + "\u2026";
  EXPECT_EQ(texts("SELECT title FROM scrape_results"),
            std::vector<std::string>{std::string(models::kStoredTextBytes, 't') + "\u2026"});
  // The last two arguments are the page, counted from 1, and its size. Nine targets in fours give
  // p0 to p3 on page 1, p4 to p6 and y on page 2, and z alone on page 3.
  auto first = svc->GetPageLinksOut(1, "https://example.test/a", 1, 4);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Total, 9);
  EXPECT_EQ(first->Limit, 4);
  ASSERT_EQ(first->Links.size(), 4u);
  EXPECT_EQ(first->Links[0], (models::PageLinkOut{"https://example.test/p0", "P0"}));
  auto last = svc->GetPageLinksOut(1, "https://example.test/a", 3, 4);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Links, (std::vector<models::PageLinkOut>{{"https://example.test/z", cut}}));
  auto y = svc->GetPageLinksOut(1, "https://example.test/a", 2, 4);
  ASSERT_TRUE(y);
  // A link without text is kept, with an empty text, and closes page 2.
  EXPECT_EQ(y->Links.back(), (models::PageLinkOut{"https://example.test/y", ""}));
  // Defaults and bounds of a paged list.
  auto defaults = svc->GetPageLinksOut(1, "https://example.test/a", 0, 0);
  ASSERT_TRUE(defaults);
  // A page and a limit of 0 are replaced by 1 and 50, so all 9 targets fit on one page.
  EXPECT_EQ(defaults->Page, 1);
  EXPECT_EQ(defaults->Limit, 50);
  EXPECT_EQ(defaults->Links.size(), 9u);
  // A limit above the maximum is lowered to it; the call does not fail.
  auto capped = svc->GetPageLinksOut(1, "https://example.test/a", 1, 1 << 30);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->Limit, app::AppService::kMaxPageLinksOut);
  // A page that is not stored gives a successful, empty answer, and its links are written as [] in
  // the JSON, not as null.
  auto none = svc->GetPageLinksOut(1, "https://example.test/none", 1, 10);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Total, 0);
  EXPECT_EQ(base::json::Marshal(*none), R"({"links":[],"total":0,"page":1,"limit":10})");
}

}  // namespace
namespace models {
// Makes failed comparisons readable. GoogleTest finds PrintTo by the namespace of its argument's
// type, so it has to stand in models, and the unnamed namespace is closed and reopened around it.
void PrintTo(const PageExternalLink& l, std::ostream* o) {
  *o << "{" << l.URL << " \"" << l.AnchorText << "\" nofollow=" << l.Nofollow << " sponsored=" << l.Sponsored
     << " ugc=" << l.UGC << " count=" << l.Count << "}";
}
}  // namespace models
namespace {

// External links come from the stored HTML: resolved against its base, the
// internal and non-content ones left out, one per stored form with the text
// and rel of the first link and a count of all, a page at a time.
TEST_F(CrawlControl, ExternalLinksAreReadFromTheStoredHTMLPageByPage) {
  std::string html = R"html(<html><head><base href="https://cdn.other.test/dir/"></head><body>
<a href="rel/x#top" rel="NoFollow  sponsored">First &amp; <b>best</b></a>
<a href="https://blog.example.test/p">a sub-domain of the site</a>
<a href="/cdn-cgi/l/email-protection">protected</a>
<a href="mailto:me@mail.test">mail</a><a href="#top">top</a><a href="javascript:void(0)">js</a>
<a href="rel/x#other" rel="ugc">again</a>
<a href="https://ext.test/Path" rel="ugc">Ext</a> <a href="https://ext.test/Path/#f">same stored form</a>
<a href="https://plain.test/" rel="nofollowed">plain</a>)html";
  for (int i = 0; i < 5; ++i) html += "<a href=\"https://n" + std::to_string(i) + ".test/\">N" + std::to_string(i) + "</a>";
  // A page the exact scan gives up on (a link inside MathML) is read by the
  // flat pass: its links still come, the one left open runs to the end.
  const std::string foreign = "<math><mi><a href=\"https://m.test/\">in <i>math</a></mi></math><a href=\"//o.test/x\">o";
  const std::vector<models::Result> pages = {
      pageRecord("https://example.test/a", "A", html),
      pageRecord("https://example.test/f", "F", foreign),
      pageRecord("https://example.test/empty", "Empty", ""),
  };
  // The batch holds pointers into pages, which must therefore stay alive and unchanged until the
  // store call returns.
  std::vector<scraper::StoredPage> batch;
  for (const auto& p : pages) batch.push_back({.result = &p});
  // One status comes back for each record; the loop checks them all, since the reads below need
  // all three rows.
  for (const auto& st : svc->upsertScrapeResults(1, batch)) ASSERT_TRUE(st) << st.error().message();

  using L = models::PageExternalLink;
  auto first = svc->GetPageExternalLinks(1, "https://example.test/a", 1, 3);
  ASSERT_TRUE(first) << first.error().message();
  // The two "rel/x" links and the two to "ext.test/Path" each fold into one entry. With
  // "plain.test" and n0 to n4 that gives 1 + 1 + 1 + 5 = 8.
  EXPECT_EQ(first->Total, 8);
  // Flags come from the first link only: the later "ugc" on "rel/x" adds to the count of 2 but not
  // to the flags. Rel values are matched as whole words in any case, so "NoFollow" counts and
  // "nofollowed" does not.
  EXPECT_EQ(first->Links, (std::vector<L>{
                              {"https://cdn.other.test/dir/rel/x", "First & best", true, true, false, 2},
                              {"https://ext.test/Path", "Ext", false, false, true, 2},
                              {"https://plain.test/", "plain", false, false, false, 1},
                          }));
  // Pages of three over 8 entries: the third page holds only the seventh and eighth, n3 and n4.
  auto last = svc->GetPageExternalLinks(1, "https://example.test/a", 3, 3);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Links, (std::vector<L>{{"https://n3.test/", "N3", false, false, false, 1},
                                         {"https://n4.test/", "N4", false, false, false, 1}}));
  auto flat = svc->GetPageExternalLinks(1, "https://example.test/f", 1, 10);
  ASSERT_TRUE(flat);
  // The text is gathered across the nested element, giving "in math", and "//o.test/x" takes its
  // scheme from the page's address.
  EXPECT_EQ(flat->Links, (std::vector<L>{{"https://m.test/", "in math", false, false, false, 1},
                                         {"https://o.test/x", "o", false, false, false, 1}}));
  // Defaults and bounds as for the internal links; nothing for a page
  // without HTML or not stored.
  auto defaults = svc->GetPageExternalLinks(1, "https://example.test/a", 0, 0);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(std::pair(defaults->Page, defaults->Limit), std::pair(1, 50));
  EXPECT_EQ(defaults->Links.size(), 8u);
  auto capped = svc->GetPageExternalLinks(1, "https://example.test/a", 1, 1 << 30);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->Limit, app::AppService::kMaxPageLinksOut);
  // A stored page with empty HTML and an address that is not stored give the same empty success.
  for (const char* url : {"https://example.test/empty", "https://example.test/none"}) {
    auto none = svc->GetPageExternalLinks(1, url, 1, 10);
    ASSERT_TRUE(none) << url;
    EXPECT_EQ(base::json::Marshal(*none), R"({"links":[],"total":0,"page":1,"limit":10})") << url;
  }
}

// A page whose address ends in "//" is stored under one address, and its
// link rows, from it and to it, name it by that address.
TEST_F(CrawlControl, LinkRowsNameAPageAsItsRowDoes) {
  auto page = pageRecord;
  svc->setCrawlRunner([&](const base::Context&, int64_t id, const std::string&, const scraper::ResultCallback& cb,
                          std::vector<scraper::CrawlOption>) {
    // Both final slashes go, so the row is ".../x". Page y links to it in the same doubled
    // spelling, to check that the target is reduced the same way.
    EXPECT_TRUE(cb(id, page("https://example.test/x//", "X", R"(<a href="/y">Y</a>)")));
    EXPECT_TRUE(cb(id, page("https://example.test/y", "Y", R"(<a href="/x//">back</a>)")));
  });
  ASSERT_TRUE(svc->StartCrawl(1, site));
  svc->waitForBackgroundWork();
  EXPECT_EQ(texts("SELECT url FROM scrape_results ORDER BY url"),
            (std::vector<std::string>{"https://example.test/x", "https://example.test/y"}));
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1"),
            (std::vector<std::string>{"https://example.test/x -> https://example.test/y",
                                      "https://example.test/y -> https://example.test/x"}));
  // Every address the link rows name is a stored page.
  EXPECT_EQ(texts("SELECT CAST(COUNT(*) AS TEXT) FROM page_links l WHERE NOT EXISTS (SELECT 1 FROM scrape_results r "
                  "WHERE r.property_id = l.property_id AND r.url = l.from_url) OR NOT EXISTS (SELECT 1 FROM "
                  "scrape_results r WHERE r.property_id = l.property_id AND r.url = l.to_url)"),
            std::vector<std::string>{"0"});
}

// Each case stores one set of crawl settings on a fresh property, builds the crawl options from it
// and applies them to a config to see what a crawler would get.
TEST_F(CrawlControl, OptionsFromTheCrawlSettings) {
  struct Case {
    const char* name;
    // Without a value nothing is stored for the property, which is not the same as storing default
    // settings: the expected mode is then empty, where stored settings without a mode give
    // "strict".
    std::optional<settings::PropertyCrawlConfig> cfg;
    std::string userAgent;
    std::map<std::string, std::string> headers;
    std::string scope;
    std::string mode;
    std::vector<std::string> cookies;  // name=value in order
    bool rendered;
    int authEvents;
  };
  settings::PropertyCrawlConfig blanks;
  blanks.UserAgent = "   ";
  // Names and values are both trimmed. A header whose name is blank after trimming is dropped,
  // value and all.
  blanks.Headers = {{"  X-A ", " 1 "}, {"   ", "dropped"}};
  blanks.Scope = " HOST ";
  blanks.JsonldValidationMode = " Google ";
  settings::PropertyCrawlConfig login;
  login.UserAgent = " Bot/2 ";
  login.CookieHeader = "a=1; b=2";
  login.JSRendering = true;
  login.BrowserPath = " /usr/bin/chromium-headless-shell ";
  // The login has to fail for this case, so its address points at a loopback port where no server
  // is expected.
  login.FormAuth = settings::CrawlFormAuth{.LoginURL = "http://127.0.0.1:9/login", .Username = "u"};
  settings::PropertyCrawlConfig blankLogin;
  // A login address of blanks counts as no form login: no attempt is made, so no "auth" event may
  // appear.
  blankLogin.FormAuth = settings::CrawlFormAuth{.LoginURL = "  "};
  std::vector<Case> cases = {
      {"nothing stored", std::nullopt, "", {}, "registrable", "", {}, false, 0},
      {"blank user agent, trimmed headers, scope and mode", blanks, "", {{"X-A", "1"}}, "host", "google", {}, false,
       0},
      {"cookie header kept when the form login fails", login, "Bot/2", {}, "registrable", "strict", {"a=1", "b=2"}, true,
       1},
      {"a blank login address is ignored", blankLogin, "", {}, "registrable", "strict", {}, false, 0},
  };
  // Property 1 comes from SetUp, so the first insert below gets id 2. The counter is raised before
  // each insert and has to keep step with the ids the database hands out.
  int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES (?, 'p', ?)",
                                {std::to_string(id), site}));
    if (c.cfg) {
      ASSERT_TRUE(settings::SetPropertyCrawlConfig(ctx, db.get(), id, *c.cfg));
    }
    // Events pile up over the cases, so each case compares only what it added.
    size_t before = events->events().size();
    scraper::crawlConfig got = scraper::ApplyOptions(svc->propertyCrawlOptions(ctx, id));
    EXPECT_EQ(got.userAgent, c.userAgent);
    // The headers may be unset altogether; that is compared as an empty map.
    EXPECT_EQ(got.headers.value_or(std::map<std::string, std::string>{}), c.headers);
    EXPECT_EQ(got.scope, c.scope);
    EXPECT_EQ(got.jsonldMode, c.mode);
    std::vector<std::string> cookies;
    for (const auto& k : got.cookies) cookies.push_back(k.Name + "=" + k.Value);
    EXPECT_EQ(cookies, c.cookies);
    // Stops the test on a mismatch, since the options are dereferenced right after.
    ASSERT_EQ(got.jsRenderOpts != nullptr, c.rendered);
    if (c.rendered) {
      EXPECT_EQ(got.jsRenderOpts->BrowserPath, "/usr/bin/chromium-headless-shell");
      EXPECT_TRUE(got.jsRenderOpts->MobileUsability);
      EXPECT_EQ(got.jsRenderOpts->MaxConcurrency, 0);
    }
    auto all = events->events();
    ASSERT_EQ(all.size() - before, static_cast<size_t>(c.authEvents));
    if (c.authEvents) {
      EXPECT_EQ(all.back().name, "crawl:progress");
      // The reason in the middle of the message depends on how the connection failed, so only the
      // fixed start and end are compared.
      EXPECT_TRUE(all.back().data.starts_with(R"({"msg":"Form login failed: )")) << all.back().data;
      EXPECT_TRUE(all.back().data.ends_with(R"(","property_id":)" + std::to_string(id) + R"(,"stage":"auth"})"))
          << all.back().data;
    }
  }
}

// A plain crawl from start to finish over real HTTP: fetching, storing, link rows, snapshot and
// events. The local site hides the fixture's address string of the same name.
TEST_F(CrawlControl, CrawlsALoopbackSiteAndStoresEveryPageOnce) {
  auto html = [](const std::string& body) { return "<html><head><title>t</title></head><body>" + body + "</body></html>"; };
  std::atomic<int> robots{0};
  testnet::LoopbackServer site;  // after what its handlers use: stops first
  httplib::Server& srv = site.server();
  // The "#x" must not make a second page of "/b", and the outside link must be neither fetched nor
  // entered among the page links.
  srv.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html(R"(<a href="/a">A</a><a href="/b#x">B</a><a href="https://elsewhere.invalid/">out</a>)"),
                    "text/html");
  });
  srv.Get("/a", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html(R"(<a href="/">home</a><a href="/b">B</a>)"), "text/html");
  });
  srv.Get("/b", [&](const httplib::Request&, httplib::Response& res) { res.set_content(html("leaf"), "text/html"); });
  srv.Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
    ++robots;
    res.set_content("User-agent: *\nAllow: /\n", "text/plain");
  });
  site.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  // The port is known only after Start, so the property's address is set here, before the crawl.
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {base + "/"}));

  ASSERT_TRUE(svc->StartCrawl(1, base + "/"));
  events->waitFor("crawl:complete", 1);
  // The later work ends after the crawl's snapshot is written: a screen that
  // reads the snapshot's time again on this event finds the new one.
  events->afterWork.waitFor("crawl:work_done", 1);
  EXPECT_EQ(texts("SELECT COUNT(*) FROM crawl_snapshots WHERE property_id = 1"), std::vector<std::string>{"1"});
  EXPECT_EQ(events->afterWork.data("crawl:work_done"), std::vector<std::string>{R"({"property_id":1})"});
  svc->waitForBackgroundWork();
  site.Stop();

  // The home page is stored without its final slash. "/b" is linked from two pages and still has
  // one row.
  EXPECT_EQ(texts("SELECT url FROM scrape_results WHERE property_id = 1 ORDER BY url"),
            (std::vector<std::string>{base, base + "/a", base + "/b"}));
  // Four rows for five links: the one that leaves the site is not in this table.
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1"),
            (std::vector<std::string>{base + " -> " + base + "/a", base + " -> " + base + "/b",
                                      base + "/a -> " + base, base + "/a -> " + base + "/b"}));
  auto names = events->names();
  EXPECT_EQ(names.front(), "crawl:start");
  EXPECT_EQ(std::count(names.begin(), names.end(), "crawl:complete"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "crawl:stopped"), 0);
}

// A rendered crawl goes through the same store as a plain one: the pages
// its scripts make are stored once each with the links the scripts wrote,
// with their accessibility and mobile findings, and the crawl ends once.
TEST_F(CrawlControl, RenderedCrawlStoresScriptMadePagesAndLinks) {
  // The body goes into a single-quoted JavaScript string, so it must not hold a single quote. In
  // the HTML as served, the links are only text inside a script element: they turn into links once
  // the script has run.
  auto page = [](const std::string& title, const std::string& script) {
    return "<!doctype html><html lang=en><head><title>" + title +
           "</title></head><body><main id=app></main><script>document.getElementById('app').innerHTML = '" + script +
           "';</script></body></html>";
  };
  testnet::LoopbackServer site;  // after what its handlers use: stops first
  httplib::Server& srv = site.server();
  srv.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Home", "<h1>Home</h1><a href=\"/a\">A</a> <a href=\"/b\">B</a>"), "text/html");
  });
  srv.Get("/a", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("A", "<h1>A</h1><img src=\"/x.png\"><a href=\"/b\">B</a>"), "text/html");
  });
  srv.Get("/b", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("B", "<h1>Made by script</h1>"), "text/html");
  });
  site.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {base + "/"}));
  settings::PropertyCrawlConfig cfg;
  cfg.JSRendering = true;
  ASSERT_TRUE(settings::SetPropertyCrawlConfig(ctx, db.get(), 1, cfg));

  ASSERT_TRUE(svc->StartCrawl(1, base + "/"));
  events->waitFor("crawl:complete", 1);
  svc->waitForBackgroundWork();
  site.Stop();

  EXPECT_EQ(texts("SELECT url || ' ' || status_code || ' ' || title FROM scrape_results WHERE property_id = 1 "
                  "ORDER BY url"),
            (std::vector<std::string>{base + " 200 Home", base + "/a 200 A", base + "/b 200 B"}));
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1"),
            (std::vector<std::string>{base + " -> " + base + "/a", base + " -> " + base + "/b",
                                      base + "/a -> " + base + "/b"}));
  // Page "/a" has an image without alternative text and, like the others, no viewport meta tag.
  // One matching row proves that both kinds of finding were stored with the page.
  EXPECT_EQ(texts("SELECT COUNT(*) FROM scrape_results WHERE property_id = 1 AND url = '" + base +
                  "/a' AND accessibility_verification_errors LIKE '%image-alt%' AND seo_verification_errors LIKE "
                  "'%Missing viewport meta tag%'"),
            std::vector<std::string>{"1"});
  auto names = events->names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "crawl:complete"), 1);
}

// An address that carries a password: each page's header-time and full
// records carry one id, the id its stored row has, and neither the records
// nor their events keep the password.
TEST_F(CrawlControl, APasswordAddressGivesEachPageOneID) {
  testnet::LoopbackServer site;
  httplib::Server& srv = site.server();
  srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<html><head><title>Home</title></head><body><a href="/a">A</a> <a href="/gone">x</a></body></html>)",
                    "text/html");
  });
  srv.Get("/a", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>A</title></head><body>a</body></html>", "text/html");
  });
  srv.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  site.Start();
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {site.url("/")}));
  // Only the start address carries the credentials; the property is stored without them.
  ASSERT_TRUE(svc->StartCrawl(1, site.urlAs("bob:hunter2@127.0.0.1", "/")));
  events->waitFor("crawl:complete", 1);
  svc->waitForBackgroundWork();
  site.Stop();

  // Keyed by the URL as the events give it. Several ids under one key would mean that a page's
  // records disagree about its id.
  std::map<std::string, std::set<std::string>> idsByURL;
  std::map<std::string, int> recordsByURL;
  for (const std::string& data : events->data("crawl:result")) {
    EXPECT_EQ(data.find("hunter2"), std::string::npos) << data;
    auto v = base::json::Parse(data);
    ASSERT_TRUE(v) << data;
    const std::string url = v->find("URL")->asString();
    idsByURL[url].insert(v->find("ID")->asString());
    ++recordsByURL[url];
  }
  // The user name stays and the password is replaced by a fixed "xxxxx", so the masked address can
  // be written down here and compared.
  const std::string masked = site.urlAs("bob:xxxxx@127.0.0.1", "");
  for (const std::string& path : {"/a", "/gone"}) {
    SCOPED_TRACE(path);
    const std::string url = masked + path;
    EXPECT_EQ(recordsByURL[url], 2);  // the header-time record, then the full one
    // Must hold before the only element is read below. An address with no record fails here as
    // well, because the map lookup then makes an empty set.
    ASSERT_EQ(idsByURL[url].size(), 1u);
    EXPECT_EQ(texts("SELECT id FROM scrape_results WHERE url = '" + url + "'"),
              std::vector<std::string>{*idsByURL[url].begin()});
  }
  EXPECT_EQ(idsByURL[masked + "/"].size(), 1u);
}

// A stop that cuts a page's body short leaves what the store held of that
// page: a page stored complete keeps its row, a page never stored keeps the
// record its headers made. Only a complete record of a later fetch replaces
// a stored page.
TEST_F(CrawlControl, AStopInAPageBodyKeepsTheStoredPage) {
  std::mutex mu;
  std::condition_variable cv;
  // All three are guarded by mu. stall tells the server to hold the next body, stalled reports
  // that it is holding one, and released lets it go.
  bool stall = false, stalled = false, released = false;
  testnet::LoopbackServer site;
  httplib::Server& srv = site.server();
  // The title and description lie within the first 1000 bytes, the part that does go out. A row
  // made from the cut body would therefore show them, which tells it apart from the header-time
  // record.
  const std::string big = "<html><head><title>Contents</title><meta name=\"description\" content=\"All of it\"></head>"
                          "<body><h1>Contents</h1><p>" + std::string(200000, 'x') + "</p></body></html>";
  srv.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Home</title></head><body><a href=\"/contents\">c</a></body></html>",
                    "text/html");
  });
  srv.Get("/contents", [&](const httplib::Request&, httplib::Response& res) {
    bool hold;
    {
      std::lock_guard l(mu);
      hold = stall;
    }
    if (!hold) return res.set_content(big, "text/html");
    // The headers and a first part go out; the rest waits for the test.
    res.set_content_provider(big.size(), "text/html", [&](size_t offset, size_t, httplib::DataSink& sink) {
      // The first call sends 1000 bytes. The next comes with offset 1000 and waits; returning
      // false then breaks the transfer off, so the announced length is never reached.
      if (offset == 0) return sink.write(big.data(), 1000);
      std::unique_lock l(mu);
      stalled = true;
      cv.notify_all();
      cv.wait(l, [&] { return released; });
      return false;
    });
  });
  site.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {base + "/"}));
  // Joins title, description, status and word count with bars, so one string shows what the store
  // holds: "||200|0" is a record with a status and nothing read from a body.
  auto row = [&] {
    auto got = texts("SELECT COALESCE(title, '') || '|' || COALESCE(description, '') || '|' || status_code || '|' || "
                     "COALESCE(word_count, 0) FROM scrape_results WHERE url = '" + base + "/contents'");
    return got.empty() ? std::string("none") : got.front();
  };
  // Crawls with the page's body held until its header-time record has gone
  // to the store and out as an event, then stops the crawl there.
  auto stopInTheBody = [&] {
    {
      // Reset on each use, because the helper runs twice and old flags would let the second run
      // pass straight through.
      std::lock_guard l(mu);
      stall = true;
      stalled = released = false;
    }
    // Counts start from what earlier crawls already sent.
    size_t results = events->count("crawl:result");
    ASSERT_TRUE(svc->StartCrawl(1, base + "/"));
    {
      std::unique_lock l(mu);
      cv.wait(l, [&] { return stalled; });
    }
    // The home page's two records and the held page's header-time one.
    events->waitFor("crawl:result", results + 3);
    // The stop has to come before the release. The other way round, the server would break the
    // body off itself and the test would no longer show what a stop does.
    svc->StopCrawl();
    {
      std::lock_guard l(mu);
      released = true;
      cv.notify_all();
    }
    svc->waitForBackgroundWork();
  };

  stopInTheBody();
  EXPECT_EQ(row(), "||200|0");  // never stored before: the header-time record

  {
    std::lock_guard l(mu);
    stall = false;
  }
  ASSERT_TRUE(svc->StartCrawl(1, base + "/"));
  svc->waitForBackgroundWork();
  // Taken as the reference: after the second stopped crawl the row must still be exactly this,
  // word count included.
  const std::string complete = row();
  EXPECT_TRUE(complete.starts_with("Contents|All of it|200|")) << complete;

  stopInTheBody();
  EXPECT_EQ(row(), complete);
  site.Stop();
}

// The first crawl stores "/" and "/a". The sitemap lists those and two more, so the second crawl
// is seeded with "/new1" and "/new2", finds "/new3" through a link and ends with the start
// address.
TEST_F(CrawlControl, SitemapOnlyCrawlVisitsTheListedPagesBeforeTheStartAddress) {
  Site site({{"/", page(R"(<a href="/a">A</a>)")},
             {"/a", page("leaf")},
             {"/new1", page(R"(<a href="/new3">3</a>)")},
             {"/new2", page("leaf")},
             {"/new3", page("leaf")},
             {"/robots.txt", "User-agent: *\nAllow: /\n"},
             {"/sitemap.xml", urlset({"{base}/", "{base}/a", "{base}/new1", "{base}/new2"})}});
  const std::string base = site.url("");
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {base + "/"}));
  // The call below goes through the registry by its bound name with its arguments as a JSON array,
  // the way it is reached from outside the service.
  binding::Registry reg;
  svc->Bind(reg);

  // A first crawl stores what the links reach; its post-crawl work reads the
  // sitemap, which lists two pages nothing links to.
  ASSERT_TRUE(svc->StartCrawl(1, base + "/"));
  // The sitemap is read by the work after the crawl, so waiting for "crawl:complete" alone would
  // be too early for the list below.
  svc->waitForBackgroundWork();
  auto listed = svc->GetSitemapOnlyURLsForProperty(1, 0);
  ASSERT_TRUE(listed) << listed.error().message();
  std::sort(listed->begin(), listed->end());
  ASSERT_EQ(*listed, (std::vector<std::string>{base + "/new1", base + "/new2"}));

  // Drops the first crawl's requests, so the order checked below is the second crawl's alone.
  site.forget();
  auto got = testutil::CallBound(reg, "CrawlSitemapOnlyURLs", "[1]");
  ASSERT_TRUE(got) << got.error().message();
  svc->waitForBackgroundWork();

  auto all = events->events();
  // Searched from the end, because the first crawl sent a start event too.
  auto start = std::find_if(all.rbegin(), all.rend(), [](const Event& e) { return e.name == "crawl:start"; });
  ASSERT_NE(start, all.rend());
  EXPECT_EQ(start->data, R"({"property_id":1,"scope":"sitemap-only","url":")" + base + R"(/"})");
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Event& e) { return e.name == "crawl:complete"; }), 2);

  // Seeds first (each with the pages it links to), then the start address.
  auto pages = site.pages();
  // Guards the iterator arithmetic below, which needs at least three entries.
  ASSERT_EQ(pages.size(), 5u) << testing::PrintToString(pages);
  // The order among the seeded pages is left open; what counts is that all three come before "/"
  // and "/a".
  std::vector<std::string> seeded(pages.begin(), pages.begin() + 3);
  std::sort(seeded.begin(), seeded.end());
  EXPECT_EQ(seeded, (std::vector<std::string>{"/new1", "/new2", "/new3"}));
  EXPECT_EQ(std::vector<std::string>(pages.begin() + 3, pages.end()), (std::vector<std::string>{"/", "/a"}));

  // Pages "/" and "/a" were crawled twice and still have one row each.
  EXPECT_EQ(texts("SELECT url || ' ' || COUNT(*) FROM scrape_results WHERE property_id = 1 GROUP BY url ORDER BY url"),
            (std::vector<std::string>{base + " 1", base + "/a 1", base + "/new1 1", base + "/new2 1",
                                      base + "/new3 1"}));
  EXPECT_EQ(svc->GetSitemapOnlyURLsForProperty(1, 0).value(), std::vector<std::string>{});
}

// An address without a scheme is trimmed and taken as https for the start of the crawl, while the
// listed page keeps its own http address.
TEST_F(CrawlControl, SitemapOnlyCrawlOfAnAddressWithoutScheme) {
  Site site({{"/new1", page("leaf")}});
  // Stored as typed, without a scheme; nothing listens on that port, so the
  // https start address fails at once (and is stored as a page that could
  // not be fetched) while the listed page is crawled.
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ' 127.0.0.1:9/ ' WHERE id = 1"));
  // The sitemap and its entries are written straight to the store, so no earlier crawl has to
  // discover them.
  auto sm = queries.UpsertSitemap(ctx, {.PropertyID = 1, .URL = "https://127.0.0.1:9/sitemap.xml", .Type = "urlset"});
  ASSERT_TRUE(sm) << sm.error().message();
  ASSERT_TRUE(queries.ReplaceSitemapURLs(ctx, *sm, {{.URL = site.url("/new1")}}));

  ASSERT_TRUE(svc->CrawlSitemapOnlyURLs(1));
  svc->waitForBackgroundWork();
  auto all = events->events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().name, "crawl:start");
  EXPECT_EQ(all.front().data, R"({"property_id":1,"scope":"sitemap-only","url":"https://127.0.0.1:9/"})");
  EXPECT_EQ(site.pages(), std::vector<std::string>{"/new1"});
  // The start address has a row although it could not be fetched; COALESCE shows its status as 0
  // whether it was stored as NULL or as 0.
  EXPECT_EQ(texts("SELECT url || ' ' || COALESCE(status_code, 0) FROM scrape_results WHERE property_id = 1 ORDER BY url"),
            (std::vector<std::string>{site.url("/new1") + " 200", "https://127.0.0.1:9 0"}));
}

// Schemes are case-insensitive: an address typed in capitals starts the crawl
// at that address, not at "https://HTTP://...".
TEST_F(CrawlControl, SitemapOnlyCrawlOfAnAddressInCapitals) {
  Site site({{"/", page("home")}, {"/new1", page("leaf")}});
  const std::string hostPort = site.url("").substr(std::string("http://").size());
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {" HTTP://" + hostPort + "/ "}));
  auto sm = queries.UpsertSitemap(ctx, {.PropertyID = 1, .URL = site.url("/sitemap.xml"), .Type = "urlset"});
  ASSERT_TRUE(sm) << sm.error().message();
  ASSERT_TRUE(queries.ReplaceSitemapURLs(ctx, *sm, {{.URL = site.url("/new1")}}));

  ASSERT_TRUE(svc->CrawlSitemapOnlyURLs(1));
  svc->waitForBackgroundWork();
  auto all = events->events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().name, "crawl:start");
  EXPECT_EQ(all.front().data, R"({"property_id":1,"scope":"sitemap-only","url":"http://)" + hostPort + R"(/"})");
  // The listed page is fetched before the start address, as in the longer test above.
  EXPECT_EQ(site.pages(), (std::vector<std::string>{"/new1", "/"}));
  EXPECT_EQ(texts("SELECT url || ' ' || COALESCE(status_code, 0) FROM scrape_results WHERE property_id = 1 ORDER BY url"),
            (std::vector<std::string>{site.url("") + " 200", site.url("/new1") + " 200"}));
}

// A sitemap-only call that finds nothing to do, or fails, must leave a crawl already running
// alone. One is kept running through all the cases, and its events and cancellation are checked
// afterwards.
TEST_F(CrawlControl, SitemapOnlyCrawlThatStartsNothing) {
  std::mutex mu;
  std::vector<std::string> cancelled;
  svc->setCrawlRunner([&](const base::Context& c, int64_t, const std::string& start, const scraper::ResultCallback&,
                          std::vector<scraper::CrawlOption>) {
    c.Wait();
    std::lock_guard l(mu);
    cancelled.push_back(start);
  });
  ASSERT_TRUE(svc->StartCrawl(1, site));
  events->waitFor("crawl:start", 1);

  // Stores one sitemap with its entries for a property. A failed assertion inside leaves only this
  // helper, not the test.
  auto sitemap = [&](int64_t id, const std::string& url, std::vector<std::string> entries) {
    auto sm = queries.UpsertSitemap(ctx, {.PropertyID = id, .URL = url, .Type = "urlset"});
    ASSERT_TRUE(sm) << sm.error().message();
    std::vector<db::SitemapURL> rows;
    for (auto& e : entries) rows.push_back({.URL = std::move(e)});
    ASSERT_TRUE(queries.ReplaceSitemapURLs(ctx, *sm, rows));
  };
  ASSERT_TRUE(db->ExecContext(ctx,
                              "INSERT INTO properties (id, uuid, name, url) VALUES "
                              "(2, 'u2', 'Bare', 'https://bare.example/'), (3, 'u3', 'Listed', 'example.test'), "
                              "(4, 'u4', 'Blank', '  ')"));
  // Property 3's sitemap lists only what a crawl stored, spelt differently.
  ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url) VALUES ('p', 3, 'http://example.test/a')"));
  sitemap(3, "https://example.test/sitemap.xml", {"https://www.example.test/a"});
  // This property does have a listed page left to crawl, so its blank address is what makes the
  // call fail.
  sitemap(4, "https://blank.example/sitemap.xml", {"https://blank.example/new"});

  struct Case {
    const char* name;
    int64_t id;
    std::string want;  // the failure text; empty: success
    const char* before = nullptr;
    const char* after = nullptr;
  };
  // The last case renames the table away to make the query fail. Its message has to reach the
  // caller unchanged.
  std::vector<Case> cases = {
      {"no sitemaps", 2, ""},
      {"every listed page already crawled", 3, ""},
      {"property id 0", 0, "invalid property id"},
      {"unknown property", 99, "sql: no rows in result set"},
      {"blank property address", 4, "property URL is empty"},
      {"the sitemap query fails", 3, "no such table: sitemap_urls",
       "ALTER TABLE sitemap_urls RENAME TO sitemap_urls_away", "ALTER TABLE sitemap_urls_away RENAME TO sitemap_urls"},
  };
  binding::Registry reg;
  svc->Bind(reg);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard l(logMu);
      // Emptied for each case, so the first line found below belongs to this call.
      logLines.clear();
    }
    if (c.before) {
      ASSERT_TRUE(db->ExecContext(ctx, c.before));
    }
    auto got = testutil::CallBound(reg, "CrawlSitemapOnlyURLs", "[" + std::to_string(c.id) + "]");
    // The rename is undone before the result is checked, so a failed assertion cannot leave the
    // table missing.
    if (c.after) {
      ASSERT_TRUE(db->ExecContext(ctx, c.after));
    }
    if (c.want.empty()) {
      EXPECT_TRUE(got) << got.error().message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.want);
    }
    {
      // The call is logged first, whatever follows.
      std::lock_guard l(logMu);
      ASSERT_FALSE(logLines.empty());
      EXPECT_NE(logLines.front().find(R"(app_call method=CrawlSitemapOnlyURLs fields={"property_id":)" +
                                      std::to_string(c.id) + "}"),
                std::string::npos)
          << logLines.front();
    }
  }
  // None of them touched the running crawl.
  EXPECT_EQ(events->names(), std::vector<std::string>{"crawl:start"});
  {
    std::lock_guard l(mu);
    EXPECT_TRUE(cancelled.empty());
  }
  svc->StopCrawl();
  svc->waitForBackgroundWork();
  EXPECT_EQ(events->names(), (std::vector<std::string>{"crawl:start", "crawl:stopped"}));

  // Made without a store: the bound call must answer with an error.
  auto bare = app::NewAppService(nullptr, events);
  binding::Registry bareReg;
  bare->Bind(bareReg);
  auto got = testutil::CallBound(bareReg, "CrawlSitemapOnlyURLs", "[1]");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "app not initialised");
}

// The work after a crawl fetches robots.txt and reads the sitemaps again even if the crawl could
// not begin or was stopped.
TEST_F(CrawlControl, PostCrawlWorkRunsHoweverTheCrawlEnds) {
  Site site({{"/", page("held until the crawl is stopped")},
             {"/robots.txt", "User-agent: *\nDisallow: /private\n"},
             {"/sitemap.xml", urlset({"{base}/listed"})}},
            "/");
  struct Case {
    const char* name;
    std::string startURL;
    bool stop;  // stop the crawl while its first page is being answered
  };
  // The first start address has an unclosed bracket in its host, so no page can be fetched. The
  // property's own address is valid in both cases, and the later work goes by that one.
  std::vector<Case> cases = {
      {"a start address that does not parse", "http://[::1", false},
      {"a crawl stopped mid-page", site.url("/"), true},
  };
  int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (?, ?, 'p', ?)",
                                {id, std::to_string(id), site.url("/")}));
    size_t before = events->events().size();
    ASSERT_TRUE(svc->StartCrawl(id, c.startURL));
    if (c.stop) {
      // The order matters: wait until the page is being asked for, stop the crawl, then let the
      // answer go. Releasing first could let the crawl complete.
      site.waitForHeld();
      svc->StopCrawl();
      site.release();
    }
    svc->waitForBackgroundWork();

    // robots.txt fetched and stored again, the sitemaps rediscovered.
    auto robots = settings::GetPropertyRobotsFromStore(ctx, db.get(), id);
    ASSERT_TRUE(robots) << robots.error().message();
    EXPECT_EQ(robots->Content, "User-agent: *\nDisallow: /private\n");
    auto listed = svc->GetSitemapOnlyURLsForProperty(id, 0);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(*listed, std::vector<std::string>{site.url("/listed")});

    std::vector<std::string> names;
    auto all = events->events();
    // Progress and result events are left out, as they are not what this test compares. The
    // unparsable address yields a start event and then neither a stop nor a completion.
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].name != "crawl:progress" && all[i].name != "crawl:result") names.push_back(all[i].name);
    std::vector<std::string> want = {"crawl:start"};
    if (c.stop) want.push_back("crawl:stopped");
    EXPECT_EQ(names, want);
  }
}

// The work after a crawl fetches from the site too, and a hostile site can
// hold it: a StopCrawl that comes while it runs ends it.
TEST_F(CrawlControl, StopEndsThePostCrawlWork) {
  // The held path is the sitemap, so the crawl itself completes and the work after it gets stuck
  // there.
  Site site({{"/", page("home")}, {"/robots.txt", "User-agent: *\n"}, {"/sitemap.xml", urlset({"{base}/x"})}},
            "/sitemap.xml");
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {site.url("/")}));
  ASSERT_TRUE(svc->StartCrawl(1, site.url("/")));
  events->waitFor("crawl:complete", 1);
  site.waitForHeld();
  svc->StopCrawl();
  // The site is not released before this call, so it can return only if the stop really ended the
  // waiting fetch.
  svc->waitForBackgroundWork();
  // Ended while the site still holds its sitemap.
  std::lock_guard l(logMu);
  EXPECT_EQ(countLines("discovery stopped on request"), 1u);
}

}  // namespace

namespace {

// The store the crawl's batches go through: the rows and link rows of a
// batch, one page of it refused by the database, and a provisional record
// that its full record replaced in the same batch.
TEST_F(CrawlControl, BatchedStoreKeepsEveryOtherPageAndItsLinks) {
  // Filled by the two triggers below with one row for each insert or update of a page, so a record
  // written twice shows even though the page table looks the same.
  ASSERT_TRUE(db->ExecContext(ctx, "CREATE TABLE row_writes (url TEXT)"));
  ASSERT_TRUE(db->ExecContext(ctx, "CREATE TRIGGER count_inserts AFTER INSERT ON scrape_results "
                                   "BEGIN INSERT INTO row_writes VALUES (new.url); END"));
  ASSERT_TRUE(db->ExecContext(ctx, "CREATE TRIGGER count_updates AFTER UPDATE ON scrape_results "
                                   "BEGIN INSERT INTO row_writes VALUES (new.url); END"));
  // Lets the database itself refuse one page of the batch, to see whether the others still get
  // through.
  ASSERT_TRUE(db->ExecContext(ctx, "CREATE TRIGGER refuse BEFORE INSERT ON scrape_results WHEN new.url LIKE '%/bad' "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto record = pageRecord;
  std::string aHTML = R"(<a href="/b">B</a><a href="/c">C</a>)" "\n";
  // Pages a and bad each come twice, first as a bare header-time record and then in full; page c
  // comes once.
  std::vector<models::Result> pages = {
      record("https://example.test/a/", "", ""),
      record("https://example.test/a/", "A", aHTML),
      record("https://example.test/bad", "", ""),
      record("https://example.test/bad", "Bad", R"(<a href="/a">A</a>)"),
      record("https://example.test/c", "C", R"(<a href="/a/">back</a>)"),
  };
  auto doc = html::Parse(aHTML);
  ASSERT_TRUE(doc);
  // Page a gets its anchors collected beforehand, while the other records pass a null pointer and
  // have their links read from their HTML.
  std::vector<seo::PageAnchor> aAnchors = seo::CollectAnchors(*doc, aHTML);
  std::vector<scraper::StoredPage> batch = {
      {&pages[0], nullptr, true},  {&pages[1], &aAnchors, false}, {&pages[2], nullptr, true},
      {&pages[3], nullptr, false}, {&pages[4], nullptr, false},
  };
  auto got = svc->upsertScrapeResults(1, batch);
  // One status per record, in the order of the batch, so an index into got matches the same index
  // in pages.
  ASSERT_EQ(got.size(), 5u);
  // Index 2, the provisional record of the refused page, succeeds: its full record follows in the
  // batch, so it is never written and never refused. The refusal belongs to index 3.
  for (size_t i : {0, 1, 2, 4}) EXPECT_TRUE(got[i]) << i;
  ASSERT_FALSE(got[3]);
  EXPECT_EQ(got[3].error().message(), "refused");

  EXPECT_EQ(texts("SELECT id || ' ' || url || ' ' || title FROM scrape_results ORDER BY url"),
            (std::vector<std::string>{urls::PageID("https://example.test/a") + " https://example.test/a A",
                                      urls::PageID("https://example.test/c") + " https://example.test/c C"}));
  // The provisional records were not written: one row write per stored page.
  EXPECT_EQ(texts("SELECT url FROM row_writes ORDER BY url"),
            (std::vector<std::string>{"https://example.test/a", "https://example.test/c"}));
  // The refused page links to a, but no row from it appears: a page that was not stored leaves no
  // links.
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1"),
            (std::vector<std::string>{"https://example.test/a -> https://example.test/b",
                                      "https://example.test/a -> https://example.test/c",
                                      "https://example.test/c -> https://example.test/a"}));
}

// A batch whose link rows for one page cannot be written: that page keeps
// the link rows it had, every other page of the batch gets its new ones, and
// every row is stored.
TEST_F(CrawlControl, FailedLinkRebuildKeepsOnlyThatPagesOldLinks) {
  // Page c starts with one old link in both tables, and the trigger refuses its new rows in
  // page_link_anchors only. The old page_links row must survive too, so a page's rows in the two
  // tables have to be replaced together or not at all.
  for (const char* sql : {
           "INSERT INTO page_links (property_id, from_url, to_url) VALUES (1, 'https://example.test/c', "
           "'https://example.test/old')",
           "INSERT INTO page_link_anchors (property_id, from_url, to_url, anchor_text) VALUES (1, "
           "'https://example.test/c', 'https://example.test/old', 'old')",
           "CREATE TRIGGER refuse_links BEFORE INSERT ON page_link_anchors WHEN new.from_url = "
           "'https://example.test/c' BEGIN SELECT RAISE(ABORT, 'refused'); END",
       })
    ASSERT_TRUE(db->ExecContext(ctx, sql)) << sql;
  std::vector<models::Result> pages = {
      pageRecord("https://example.test/a", "A", R"(<a href="/b">B</a>)"),
      pageRecord("https://example.test/c", "C", R"(<a href="/a">A</a>)"),
      pageRecord("https://example.test/d", "D", R"(<a href="/c">C</a>)"),
  };
  std::vector<scraper::StoredPage> batch;
  for (const auto& p : pages) batch.push_back({.result = &p});
  auto got = svc->upsertScrapeResults(1, batch);
  ASSERT_EQ(got.size(), 3u);
  // A failed link rebuild is not reported here: the status tells whether the page's row was
  // stored.
  for (const auto& st : got) EXPECT_TRUE(st) << st.error().message();

  EXPECT_EQ(texts("SELECT url FROM scrape_results ORDER BY url"),
            (std::vector<std::string>{"https://example.test/a", "https://example.test/c", "https://example.test/d"}));
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1"),
            (std::vector<std::string>{"https://example.test/a -> https://example.test/b",
                                      "https://example.test/c -> https://example.test/old",
                                      "https://example.test/d -> https://example.test/c"}));
  EXPECT_EQ(texts("SELECT from_url || ' -> ' || to_url || ' [' || anchor_text || ']' FROM page_link_anchors "
                  "ORDER BY 1"),
            (std::vector<std::string>{"https://example.test/a -> https://example.test/b [B]",
                                      "https://example.test/c -> https://example.test/old [old]",
                                      "https://example.test/d -> https://example.test/c [C]"}));
  // The full-text index holds every stored page once.
  EXPECT_EQ(texts("SELECT title FROM scrape_results_fts ORDER BY 1"), (std::vector<std::string>{"A", "C", "D"}));
}

// A stop while a page is being answered: nothing of that page or after it is
// stored or sent, and the walk goes no further.
TEST_F(CrawlControl, StopMidCrawlStoresNothingAfterTheStop) {
  // The home page links to "/a", "/held" and "/b" in that order, and "/c" can be reached only
  // through the held page. A walk that went on after the stop would show as a request for "/b" or
  // "/c".
  Site site({{"/", page(R"(<a href="/a">A</a><a href="/held">H</a><a href="/b">B</a>)")},
             {"/a", page("leaf a")},
             {"/held", page(R"(<a href="/c">C</a>)")},
             {"/b", page("leaf b")},
             {"/c", page("leaf c")}},
            "/held");
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {site.url("/")}));
  ASSERT_TRUE(svc->StartCrawl(1, site.url("/")));
  site.waitForHeld();
  // Everything before the held page is stored by the time its request was
  // sent: the store keeps up with the fetching.
  events->waitFor("crawl:result", 4);
  // Stopped while the answer is still held, then released, so the held page's answer arrives at a
  // crawl that is already cancelled.
  svc->StopCrawl();
  site.release();
  svc->waitForBackgroundWork();

  std::string base = site.url("");
  EXPECT_EQ(texts("SELECT url FROM scrape_results ORDER BY url"), (std::vector<std::string>{base, base + "/a"}));
  // The held page was asked for and so is listed here, but it has no row in the store.
  EXPECT_EQ(site.pages(), (std::vector<std::string>{"/", "/a", "/held"}));
  auto all = events->events();
  auto stopped = std::find_if(all.begin(), all.end(), [](const Event& e) { return e.name == "crawl:stopped"; });
  ASSERT_NE(stopped, all.end());
  for (auto it = stopped; it != all.end(); ++it) {
    EXPECT_NE(it->name, "crawl:result") << it->data;
    EXPECT_NE(it->name, "crawl:complete");
  }
}

}  // namespace

namespace {

// The crawl's batched store writes what storing each record as it comes
// writes: the same rows, byte for byte, and the same link rows, for a site
// whose pages end in white space after open elements, redirect and fail.
TEST_F(CrawlControl, BatchedStoreWritesWhatThePerPageStoreWrites) {
  testnet::LoopbackServer site;
  // Body and status are captured by value, because the handler runs long after this helper has
  // returned.
  auto serve = [&](const std::string& path, std::string body, int status = 200) {
    site.server().Get(path, [body, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "text/html; charset=utf-8");
    });
  };
  serve("/", "<html><head><title>Home</title><meta name='description' content='The home page'></head><body><p><a href='/a'>A</p>\n<a href='/b/'>B</a> <a href='/missing'>gone</a>"
             "<a href='/moved'>moved</a></body></html>\n\n");
  serve("/a", "<title>A</title><p><a href='/b'>again</a><a href='/'>home</a></p><b><p><a href='/c'>c</p>\r\n \t");
  // A no-break space stands before the title and after the unclosed table, which is a different
  // case from the plain white space ending the pages above. "../c" is resolved from "/b/" and so
  // means "/c".
  serve("/b/", "\u00a0<title>B</title><table><tr><td><a href='../c'>c</td></tr>\u00a0");
  serve("/c", "<title>C</title><article><h1>C</h1><p>Some words of text here.</p></article><a href='/'>home</a>");
  serve("/missing", "not here", 404);
  site.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/c", 301); });
  site.Start();
  std::string start = site.url("/");
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {start}));

  // Gives the whole stored state as a list of strings, so two crawls can be compared with one
  // equality. quote() keeps NULL and the empty string apart and stops a single NULL from
  // swallowing the whole joined row.
  auto dump = [&] {
    std::vector<std::string> out = texts(
        "SELECT quote(id) || quote(url) || quote(title) || quote(description) || quote(html) || quote(readable_html) "
        "|| quote(content_html) || quote(content_author) || quote(content_language) || quote(content_date) || "
        "quote(content_sitename) || quote(text) || quote(open_graph_json) || quote(twitter_graph_json) || "
        "quote(jsonld_json) || quote(jsonld_schema_errors) || quote(status_code) || quote(redirect_count) || "
        "quote(seo_verification_errors) || quote(h1_count) || quote(canonical_url) || quote(word_count) || "
        "quote(image_count) || quote(internal_links_count) || quote(external_links_count) || quote(x_robots_tag) || "
        "quote(redirect_chain) || quote(security_headers) || quote(security_verification_errors) || "
        "quote(security_grade) || quote(content_hash) || quote(extracted_entities) FROM scrape_results ORDER BY url");
    for (const char* sql : {"SELECT from_url || ' -> ' || to_url FROM page_links ORDER BY 1",
                            "SELECT from_url || ' -> ' || to_url || ' [' || anchor_text || ']' FROM page_link_anchors "
                            "ORDER BY 1",
                            "SELECT title || '|' || text FROM scrape_results_fts ORDER BY 1"})
      for (auto& row : texts(sql)) out.push_back(row);
    return out;
  };
  // The full-text table is not cleared here although dump reads it, so the comparison also relies
  // on its rows going when their pages are deleted.
  auto clear = [&] {
    for (const char* sql : {"DELETE FROM scrape_results", "DELETE FROM page_links", "DELETE FROM page_link_anchors"})
      ASSERT_TRUE(db->ExecContext(ctx, sql));
  };

  ASSERT_TRUE(svc->StartCrawl(1, start));
  svc->waitForBackgroundWork();
  std::vector<std::string> batched = dump();
  // Six addresses are served and five rows come out, since "/moved" only redirects to "/c". This
  // also keeps the comparison from passing on two empty stores.
  ASSERT_EQ(texts("SELECT count(*) FROM scrape_results"), std::vector<std::string>{"5"});
  // The second crawl has to start from empty tables, or it would update the rows of the first one
  // instead of writing its own.
  clear();

  // The same crawl with every record stored alone, as it comes.
  svc->setCrawlRunner([&](const base::Context& c, int64_t id, const std::string& url, const scraper::ResultCallback& cb,
                          std::vector<scraper::CrawlOption> opts) {
    // Added after the service's own options, so that it takes the place of a batch callback set by
    // one of them. The real crawler then delivers each record through cb.
    opts.push_back(scraper::WithBatchCallback(nullptr));
    (void)svc->crawler()->Crawl(c, id, url, cb, opts);
  });
  ASSERT_TRUE(svc->StartCrawl(1, start));
  svc->waitForBackgroundWork();
  std::vector<std::string> alone = dump();
  EXPECT_EQ(batched, alone);
}

}  // namespace
