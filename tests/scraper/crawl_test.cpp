// Full crawls of a generated site served from loopback: the records, the
// order of events per page, scope, redirects, robots marks and failures.
#include "scraper/crawl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "common/heap_peak.h"
#include "common/hostile_site.h"
#include "net/compress.h"
#include "net/loopback.h"
#include "scraper/collector.h"
#include "urls/urls.h"

namespace scraper {
namespace {

using base::json::Value;

constexpr int kPages = 300;

std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The generated site. Served as "localhost"; links to 127.0.0.1 leave the
// scope (another registrable domain).
class Site {
 public:
  Site() {
    auto& s = srv_.server();
    // Recorded before the answer goes out, so a crawl that has its answers
    // has its requests in the list.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mu_);
      hits_.push_back(req.get_header_value("Host") + req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("User-agent: *\nDisallow: /private\n", "text/plain");
    });
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      std::string links = "<a href='/p/1'>first</a><a href='/redir'>r</a><a href='/missing'>m</a>"
                          "<a href='/private'>p</a><a href='/file.bin'>f</a><a href='/latin'>l</a>"
                          "<a href='/gz'>g</a><a href='/xgz'>x</a><a href='/leave'>leave</a>"
                          "<a href='/cdn-cgi/l/email'>cdn</a><a href='mailto:a@localhost'>mail</a>"
                          "<a href='#top'>top</a><a href='/broken'>broken</a>"
                          "<a href='" + external("/ext") + "'>ext</a>";
      res.set_content(page("Home", links), "text/html; charset=utf-8");
    });
    // Pages link on in a chain, to a "child" and back home; each page is
    // reached by several links (with and without a trailing slash and a
    // fragment), so the visited set must hold.
    s.Get(R"(/p/(\d+)/?)", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n > kPages) {
        res.status = 404;
        return;
      }
      std::string body;
      if (n < kPages) body += "<a href='/p/" + std::to_string(n + 1) + "'>next</a>";
      if (2 * n <= kPages) body += "<a href='/p/" + std::to_string(2 * n) + "/#x'>child</a>";
      body += "<a href='/'>home</a><a href='/p/" + std::to_string(n) + "#self'>self</a>";
      body += "<a href='" + external("/p/" + std::to_string(n)) + "'>mirror</a>";
      res.set_content(page("Page " + std::to_string(n), body), "text/html");
    });
    s.Get("/redir", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/redir2", 301); });
    s.Get("/redir2", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target", 302); });
    s.Get("/target", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Target", "<a href='/p/1'>p1</a>"), "text/html");
    });
    s.Get("/leave", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(external("/elsewhere"), 302);
    });
    s.Get("/private", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Private", "<a href='/private/inner'>in</a>"), "text/html");
    });
    s.Get("/private/inner", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Inner", ""), "text/html");
    });
    s.Get("/file.bin", [](const httplib::Request&, httplib::Response& res) {
      static const char kBinary[] = "\x00\x01\x02<a href='/never'>x</a>";
      res.set_content(std::string(kBinary, sizeof kBinary - 1), "application/octet-stream");
    });
    s.Get("/latin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Caf\xe9 \x80", ""), "text/html; charset=ISO-8859-1");
    });
    s.Get("/gz", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      testnet::SendAsIs(res, testnet::Gzip(page("Zipped", "<a href='/gz-child'>c</a>")), "text/html");
    });
    s.Get("/gz-child", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Zipped child", ""), "text/html");
    });
    // x-gzip is not decoded by the client's layer; the collector does it.
    s.Get("/xgz", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "x-gzip");
      testnet::SendAsIs(res, testnet::Gzip(page("Also zipped", "")), "text/html");
    });
    // Promises 1000 bytes and hangs up after 10.
    s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        sink.write("<html><bod", 10);
        return false;
      });
    });
    srv_.Start();
  }
  // A cancelled crawl leaves requests in flight: the server stops before the
  // list its handlers write to goes.
  ~Site() { srv_.Stop(); }

  std::string url(const std::string& path) const { return srv_.urlAs("localhost", path); }
  std::string external(const std::string& path) const { return srv_.url(path); }
  std::vector<std::string> hits() {
    std::lock_guard lock(mu_);
    return hits_;
  }

 private:
  testnet::LoopbackServer srv_;
  std::mutex mu_;
  std::vector<std::string> hits_;
};

struct Event {
  std::string name;
  Value data;
};

struct Recorder {
  std::mutex mu;
  std::vector<Event> events;
  std::vector<models::Result> callbacks;
  std::vector<size_t> resultsBeforeCallback;  // crawl:result events already sent at each callback

  EmitFunc emit() {
    return [this](std::string_view name, const std::string& json) {
      std::lock_guard lock(mu);
      events.push_back({std::string(name), *base::json::Parse(json)});
    };
  }
  ResultCallback callback() {
    return [this](int64_t id, const models::Result& r) -> base::Status {
      EXPECT_EQ(id, 7);
      std::lock_guard lock(mu);
      callbacks.push_back(r);
      resultsBeforeCallback.push_back(std::count_if(events.begin(), events.end(),
                                                    [](const Event& e) { return e.name == "crawl:result"; }));
      return base::Fail("the crawl ignores callback errors");
    };
  }
  // "request", "provisional", "response", "result", "error: <msg>" per event of one address.
  std::vector<std::string> sequence(const std::string& url) {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.name == "crawl:progress") {
        const Value* u = e.data.find("url");
        if (!u || u->asString() != url) continue;
        std::string stage = e.data.find("stage")->asString();
        if (stage == "error") stage += ": " + e.data.find("msg")->asString();
        out.push_back(stage);
      } else if (e.name == "crawl:result") {
        if (e.data.find("URL")->asString() != url) continue;
        out.push_back(e.data.find("Title")->asString().empty() && e.data.find("HTML")->asString().empty()
                          ? "bare"
                          : "full");
      }
    }
    return out;
  }
};

const models::Result* find(const std::vector<models::Result>& rs, const std::string& url) {
  for (const auto& r : rs)
    if (r.URL == url) return &r;
  return nullptr;
}

// The last record the callback got for the address: the one that stays.
const models::Result* stored(const std::vector<models::Result>& calls, const std::string& url) {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->URL == url) return &*it;
  return nullptr;
}

// The address an event is about.
std::string eventURL(const Event& e) {
  const Value* u = e.data.find(e.name == "crawl:result" ? "URL" : "url");
  return u ? u->asString() : "";
}

TEST(HTTPCrawl, WalksTheWholeSiteOnce) {
  Site site;
  Recorder rec;
  auto s = New(base::Context::Background(), rec.emit());
  models::ResultWrapper w = s->Crawl(base::Context::Background(), 7, site.url("/"), rec.callback(), {});
  ASSERT_FALSE(w.Error.has_value());
  ASSERT_TRUE(w.Results.has_value());
  const auto& rs = *w.Results;

  // Every in-scope page exactly once; redirect hops and the robots file are
  // not pages; the out-of-scope redirect stays as its own 302 record.
  std::set<std::string> want = {"/",        "/target", "/missing", "/private", "/private/inner", "/file.bin",
                                "/latin",   "/gz",     "/gz-child", "/xgz",    "/leave",         "/broken"};
  for (int i = 1; i <= kPages; ++i) want.insert("/p/" + std::to_string(i));
  std::set<std::string> gotURLs;
  for (const auto& r : rs) {
    EXPECT_TRUE(gotURLs.insert(r.URL).second) << "twice: " << r.URL;
  }
  std::set<std::string> wantURLs;
  for (const auto& p : want) wantURLs.insert(p == "/" ? site.url("/") : site.url(p));
  EXPECT_EQ(gotURLs, wantURLs);

  // Nothing out of scope, no infrastructure path and nothing twice was fetched.
  std::multiset<std::string> hits;
  for (const auto& h : site.hits()) {
    EXPECT_EQ(h.rfind("localhost:", 0), 0u) << h;
    EXPECT_EQ(h.find("cdn-cgi"), std::string::npos);
    hits.insert(h);
  }
  for (const auto& h : hits) EXPECT_EQ(hits.count(h), 1u) << h;

  // Links normalised: the home page is stored as fetched ("/"), pages as
  // their stored forms.
  const models::Result* home = find(rs, site.url("/"));
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->StatusCode, 200);
  EXPECT_EQ(home->Title, "Home");
  EXPECT_EQ(home->RedirectCount, 0);
  EXPECT_THAT(home->RedirectChain, ::testing::ElementsAre(site.url("/")));

  const models::Result* target = find(rs, site.url("/target"));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->RedirectCount, 2);
  EXPECT_THAT(target->RedirectChain,
              ::testing::ElementsAre(site.url("/redir"), site.url("/redir2"), site.url("/target")));

  const models::Result* leave = find(rs, site.url("/leave"));
  ASSERT_NE(leave, nullptr);
  EXPECT_EQ(leave->StatusCode, 302);
  EXPECT_EQ(leave->RedirectCount, 0);
  EXPECT_THAT(leave->RedirectChain, ::testing::ElementsAre(site.url("/leave")));

  const models::Result* priv = find(rs, site.url("/private"));
  ASSERT_NE(priv, nullptr);
  EXPECT_TRUE(priv->RobotsDisallowed);
  EXPECT_EQ(priv->Title, "Private");
  EXPECT_TRUE(find(rs, site.url("/private/inner"))->RobotsDisallowed);
  EXPECT_FALSE(home->RobotsDisallowed);

  // The run hands back slim records; the callback had the whole page.
  for (const auto& r : rs) EXPECT_EQ(r.HTML, "") << r.URL;
  EXPECT_EQ(find(rs, site.url("/p/5"))->Title, "Page 5");
  EXPECT_THAT(stored(rec.callbacks, site.url("/p/5"))->HTML, ::testing::HasSubstr("<title>Page 5</title>"));

  ASSERT_NE(find(rs, site.url("/missing")), nullptr);
  const models::Result* missing = stored(rec.callbacks, site.url("/missing"));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->StatusCode, 404);
  EXPECT_EQ(missing->HTML, "");
  EXPECT_TRUE(std::any_of(missing->SEOVerificationErrors.begin(), missing->SEOVerificationErrors.end(),
                          [](auto& i) { return i.Message == "HTTP 404; may affect indexing"; }));

  EXPECT_EQ(find(rs, site.url("/latin"))->Title, "Caf\u00e9 \u20ac");  // Latin-1 read as a browser does
  EXPECT_EQ(find(rs, site.url("/gz"))->ContentEncoding, "gzip");
  EXPECT_EQ(find(rs, site.url("/gz"))->Title, "Zipped");
  EXPECT_EQ(find(rs, site.url("/xgz"))->Title, "Also zipped");
  EXPECT_EQ(find(rs, site.url("/xgz"))->ContentEncoding, "x-gzip");

  // A body cut short is reported, not stored as a good page.
  ASSERT_NE(find(rs, site.url("/broken")), nullptr);
  const models::Result* broken = stored(rec.callbacks, site.url("/broken"));
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->HTML, "");
  ASSERT_FALSE(broken->SEOVerificationErrors.empty());
  EXPECT_EQ(broken->SEOVerificationErrors.back().Field, "body");
  EXPECT_EQ(broken->SEOVerificationErrors.back().Severity, "error");
  EXPECT_THAT(rec.sequence(site.url("/broken")),
              ::testing::ElementsAre("request", "bare", "bare", "error: Error reading response body"));

  // Events per page.
  EXPECT_THAT(rec.sequence(site.url("/p/5")), ::testing::ElementsAre("request", "bare", "response", "full"));
  EXPECT_THAT(rec.sequence(site.url("/missing")), ::testing::ElementsAre("request", "bare", "bare", "error: HTTP 404"));
  EXPECT_THAT(rec.sequence(site.url("/leave")), ::testing::ElementsAre("request", "bare"));
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.back().name, "crawl:complete");

  // One page at a time: a page's events all leave before the next page's
  // request (the redirect's hops and its target, fetched twice, aside).
  std::set<std::string> done;
  std::string current;
  for (const auto& e : rec.events) {
    std::string u = eventURL(e);
    if (u.empty() || u == current) continue;
    if (u.find("/redir") == std::string::npos && u.find("/target") == std::string::npos)
      EXPECT_TRUE(done.insert(u).second) << "events of " << u << " resumed after another page's";
    current = u;
  }
  // Each record reaches the callback just before its crawl:result, in the
  // events' order.
  for (size_t i = 0; i < rec.resultsBeforeCallback.size(); ++i) ASSERT_EQ(rec.resultsBeforeCallback[i], i);
  size_t k = 0;
  for (const auto& e : rec.events)
    if (e.name == "crawl:result") {
      ASSERT_LT(k, rec.callbacks.size());
      EXPECT_EQ(e.data.find("URL")->asString(), rec.callbacks[k].URL);
      EXPECT_EQ(e.data.find("Title")->asString(), rec.callbacks[k].Title);
      ++k;
    }
  EXPECT_EQ(k, rec.callbacks.size());
  EXPECT_EQ(rec.events.back().data.find("total")->asDouble(), static_cast<double>(rs.size()));
  // Every event names the property crawled.
  for (const auto& e : rec.events) {
    const Value* id = e.data.find("property_id");
    ASSERT_TRUE(id) << e.name;
    EXPECT_EQ(id->numberText(), "7") << e.name;
  }

  // The callback saw the provisional and the full record of a page, with one id.
  std::vector<const models::Result*> seen;
  for (const auto& r : rec.callbacks)
    if (r.URL == site.url("/p/5")) seen.push_back(&r);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->ID, seen[1]->ID);
  EXPECT_EQ(seen[0]->HTML, "");
  EXPECT_EQ(seen[1]->Title, "Page 5");
}

// With a batch store, the records are stored a batch at a time while the
// events of the batch before are still being sent: every crawl:result still
// leaves after its record was stored, the events follow the store's order,
// none is lost at the end of the run, and crawl:complete comes last.
TEST(HTTPCrawl, BatchedStoreHoldsEachRecordBeforeItsEvent) {
  Site site;
  std::mutex mu;
  std::vector<std::string> storedRecords;  // address and kind, in store order
  std::vector<std::string> sentResults;    // the same for each crawl:result, in send order
  std::vector<size_t> storedWhenSent;
  std::vector<std::string> names;
  auto kindOf = [](const std::string& url, bool full) { return url + (full ? " full" : " bare"); };
  EmitFunc emit = [&](std::string_view name, const std::string& json) {
    std::lock_guard lock(mu);
    names.emplace_back(name);
    if (name != "crawl:result") return;
    Value v = *base::json::Parse(json);
    EXPECT_EQ(v.find("property_id")->numberText(), "7");
    bool full = !v.find("Title")->asString().empty() || !v.find("HTML")->asString().empty();
    sentResults.push_back(kindOf(v.find("URL")->asString(), full));
    storedWhenSent.push_back(storedRecords.size());
  };
  auto s = New(base::Context::Background(), emit);
  auto batches = WithBatchCallback([&](int64_t id, std::span<const StoredPage> pages) {
    EXPECT_EQ(id, 7);
    std::lock_guard lock(mu);
    for (const StoredPage& p : pages)
      storedRecords.push_back(kindOf(p.result->URL, !p.result->Title.empty() || !p.result->HTML.empty()));
    return std::vector<base::Status>(pages.size(), base::Ok());
  });
  models::ResultWrapper w = s->Crawl(base::Context::Background(), 7, site.url("/"), nullptr, {batches});
  ASSERT_FALSE(w.Error.has_value());

  std::lock_guard lock(mu);
  ASSERT_GT(storedRecords.size(), 2u * kPages);  // many batches
  EXPECT_EQ(sentResults, storedRecords);
  for (size_t i = 0; i < storedWhenSent.size(); ++i)
    ASSERT_GT(storedWhenSent[i], i) << "sent before it was stored: " << sentResults[i];
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "crawl:complete");
  EXPECT_EQ(std::count(names.begin(), names.end(), "crawl:complete"), 1);
}

// A page's provisional record goes to the store in the same batch as the
// record that replaces it (built, or bare after a failed fetch), even when
// the store keeps up with the fetch, so the page's row is written once. (A
// redirect off the site has nothing to replace its provisional record.)
TEST(HTTPCrawl, BatchedStoreTakesAProvisionalRecordWithItsReplacement) {
  Site site;
  struct Stored {
    size_t batch;
    std::string url;
    bool provisional;
  };
  std::mutex mu;
  std::vector<Stored> stored;
  size_t batches = 0;
  auto store = WithBatchCallback([&](int64_t, std::span<const StoredPage> pages) {
    std::lock_guard lock(mu);
    for (const StoredPage& p : pages) stored.push_back({batches, p.result->URL, p.provisional});
    ++batches;
    return std::vector<base::Status>(pages.size(), base::Ok());
  });
  auto s = New(base::Context::Background(), [](std::string_view, const std::string&) {});
  models::ResultWrapper w = s->Crawl(base::Context::Background(), 7, site.url("/"), nullptr, {store});
  ASSERT_FALSE(w.Error.has_value());
  std::lock_guard lock(mu);
  size_t replaced = 0;
  std::vector<std::string> apart;  // provisional records stored a batch before their replacement
  for (size_t i = 0; i < stored.size(); ++i) {
    if (!stored[i].provisional) continue;
    auto next = std::find_if(stored.begin() + i + 1, stored.end(),
                             [&](const Stored& r) { return r.url == stored[i].url; });
    if (next == stored.end()) continue;
    ++replaced;
    if (next->batch != stored[i].batch) apart.push_back(stored[i].url);
  }
  EXPECT_GT(replaced, size_t{kPages});
  EXPECT_GT(batches, size_t{1});
  EXPECT_THAT(apart, ::testing::IsEmpty());
}

TEST(HTTPCrawl, DepthFirstInDocumentOrder) {
  Site site;
  Recorder rec;
  auto s = New(base::Context::Background(), rec.emit());
  auto w = s->Crawl(base::Context::Background(), 7, site.url("/"), rec.callback(),
                    {WithSeedURLs({"  ", site.url("/latin"), site.url("/")})});
  ASSERT_TRUE(w.Results.has_value());
  std::vector<std::string> order;
  for (const auto& e : rec.events)
    if (e.name == "crawl:progress" && e.data.find("stage")->asString() == "request")
      order.push_back(e.data.find("url")->asString());
  // The seed first, then the start address (itself a seed: fetched once),
  // then /p/1 and its chain all the way down before the home page's second link.
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], site.url("/latin"));
  EXPECT_EQ(order[1], site.url("/"));
  EXPECT_EQ(order[2], site.url("/p/1"));
  EXPECT_EQ(order[3], site.url("/p/2"));
  EXPECT_EQ(order[4], site.url("/p/3"));
  auto redir = std::find(order.begin(), order.end(), site.url("/redir"));
  auto last = std::find(order.begin(), order.end(), site.url("/p/" + std::to_string(kPages)));
  EXPECT_LT(last, redir);
}

// A site that serves its sections only with a trailing slash: the crawler
// must request them as linked, not in their stored form (which would be a 404
// here and a redirect on most servers), and the other spelling of a page
// already fetched is the same page.
// A few fixed pages on a loopback server that notes the paths asked for
// (robots.txt aside); any other path is a 404.
class FixedPages {
 public:
  explicit FixedPages(const std::vector<std::pair<std::string, std::string>>& pages) {
    for (const auto& [path, body] : pages)
      srv.server().Get(path, [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("T", body), "text/html");
      });
    srv.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mu_);
      if (req.path != "/robots.txt") hits_.push_back(req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.Start();
  }
  ~FixedPages() { srv.Stop(); }
  std::vector<std::string> hits() {
    std::lock_guard lock(mu_);
    return hits_;
  }
  testnet::LoopbackServer srv;

 private:
  std::mutex mu_;
  std::vector<std::string> hits_;
};

TEST(HTTPCrawl, RequestsAddressesAsTheSiteWritesThem) {
  // "/docs" and "/docs/guide" are 404s.
  FixedPages site({{"/", "<a href='/docs/'>docs</a><a href='/docs'>docs again</a><a href='/docs/#top'>top</a>"},
                   {"/docs/", "<a href='guide/'>guide</a><a href='../'>home</a>"},
                   {"/docs/guide/", "<a href='/docs/guide'>same page</a>"}});
  auto& srv = site.srv;
  Recorder rec;
  auto s = New(base::Context::Background(), rec.emit());
  auto w = s->Crawl(base::Context::Background(), 7, srv.urlAs("localhost", "/"), rec.callback(), {});
  ASSERT_TRUE(w.Results.has_value());
  std::map<std::string, std::pair<int64_t, int64_t>> got;  // URL -> status, redirects
  for (const auto& r : *w.Results) got[r.URL] = {r.StatusCode, r.RedirectCount};
  std::map<std::string, std::pair<int64_t, int64_t>> want = {{srv.urlAs("localhost", "/"), {200, 0}},
                                                             {srv.urlAs("localhost", "/docs/"), {200, 0}},
                                                             {srv.urlAs("localhost", "/docs/guide/"), {200, 0}}};
  EXPECT_EQ(got, want);
  EXPECT_THAT(site.hits(), ::testing::UnorderedElementsAre("/", "/docs/", "/docs/guide/"));
}

// Links come from a quick scan of the markup where it can stand for the
// tree, and from the tree where it cannot: either way in the tree's order.
// Here the table's stray link is moved before the table, and the second
// page's base element redirects its relative links.
TEST(HTTPCrawl, FollowsLinksInTheTreesOrder) {
  FixedPages site({{"/", "<table><tr><td><a href='/cell'>cell</a></td></tr><a href='/moved'>moved</a></table>"},
                   {"/moved", "<base href='/docs/'><p><a href='x'>x</a> <a href='/cell'>again</a>"},
                   {"/docs/x", ""},
                   {"/cell", ""}});
  auto s = New(base::Context::Background(), nullptr);
  auto w = s->Crawl(base::Context::Background(), 7, site.srv.urlAs("localhost", "/"), nullptr, {});
  ASSERT_TRUE(w.Results.has_value());
  EXPECT_THAT(site.hits(), ::testing::ElementsAre("/", "/moved", "/docs/x", "/cell"));
}

// A link a page repeats is handed to the walk at each of its places, in
// order, through the quick scan and through the tree alike: each in-scope
// address is fetched once, and each external one is reported each time.
TEST(HTTPCrawl, RepeatedLinksKeepTheirPlaces) {
  const std::string links =
      "<a href='/a'>a</a><a href='http://elsewhere.invalid/x'>e</a><a href='/a'>a</a><a href='/b'>b</a>"
      "<a href='http://elsewhere.invalid/x'>e</a><a href='/b'>b</a><a href='/c'>c</a>";
  struct Markup {
    const char* name;
    std::string home;
  };
  // Links left in a table move before it: only the tree can tell.
  for (const Markup& m : {Markup{"scanned", "<p>" + links + "</p>"}, Markup{"parsed", "<table>" + links + "</table>"}}) {
    SCOPED_TRACE(m.name);
    FixedPages site({{"/", m.home}, {"/a", "<a href='/c'>c</a>"}, {"/b", ""}, {"/c", ""}});
    auto s = New(base::Context::Background(), nullptr);
    testing::internal::CaptureStdout();
    auto w = s->Crawl(base::Context::Background(), 7, site.srv.urlAs("localhost", "/"), nullptr, {});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(w.Results.has_value());
    EXPECT_THAT(site.hits(), ::testing::ElementsAre("/", "/a", "/c", "/b"));
    size_t skipped = 0;
    for (size_t at = 0; (at = out.find("Skipping external link: http://elsewhere.invalid/x\n", at)) != std::string::npos;
         ++at)
      ++skipped;
    EXPECT_EQ(skipped, 2u) << out;
  }
}

// A chain of pages, each linking to the next and then repeating one link
// thousands of times (a footer link in every review): the walk keeps every
// page of the chain open until it comes back up to it, so what it keeps per
// link is held for the whole chain at once. A copy per link (some 90 bytes
// under the sanitizer, over 200 MiB here) passes the bound; an index per
// link and each distinct link once stay far below it.
TEST(CollectorWalk, DeepChainKeepsEachRepeatedLinkOnce) {
  constexpr int kPages = 300;
  std::string repeated;
  for (int i = 0; i < 8000; ++i) repeated += "<a href=/h>h</a>";
  testnet::LoopbackServer srv;
  srv.server().Get(R"(/chain/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    std::string next = n + 1 < kPages ? "<a href=/chain/" + std::to_string(n + 1) + ">next</a>" : "";
    testnet::SendAsIs(res, "<!doctype html><title>Chain</title>" + next + repeated, "text/html");
  });
  srv.Start();
  Collector c(http::Client{.transport = http::NewCurlTransport()});
  int fetched = 0;
  size_t seen = 0;
  c.OnResponse([&](CollectorResponse&) { ++fetched; });
  c.OnLinks([&](const HTMLElement& el) {
    ++seen;
    (void)c.Visit(el.AbsoluteURL(el.Attr("href")));
  });
  testutil::HeapPeak heap;
  ASSERT_TRUE(c.Visit(srv.url("/chain/0")));
  const long grewMiB = heap.GrowthMiB();
  EXPECT_EQ(fetched, kPages);
  EXPECT_EQ(seen, size_t(kPages) * 8000 + kPages - 1);
  EXPECT_LE(grewMiB, 64) << "the walk held a copy of every link of every open page";
}

// An endless site: every page links to a thousand pages below it, so the
// depth-first walk goes ever deeper and each open page keeps 999 links still
// to walk. After 500 pages half a million addresses wait, and the walk then
// takes each of them (no more are fetched). Neither what waits nor what was
// taken may cost memory by the address: the waiting part goes to disk past
// its budget and the visited set keeps a digest an address (a copy of each
// address, as the walk kept before, passes the bound several times over).
TEST(CollectorWalk, EndlessSiteKeepsTheWalkFlat) {
  constexpr int kFetched = 500, kLinks = 1000;
  testnet::LoopbackServer srv;
  std::mutex mu;
  long next = 2;  // each page links to the next thousand addresses not yet named
  srv.server().Get(R"(/tree/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    std::string links;
    std::lock_guard lock(mu);
    for (int i = 0; i < kLinks; ++i) links += "<a href=/tree/" + std::to_string(next++) + "></a>";
    testnet::SendAsIs(res, "<!doctype html><title>Tree</title>" + links, "text/html");
  });
  srv.Start();
  Collector c(http::Client{.transport = http::NewCurlTransport()});
  int fetched = 0;
  size_t seen = 0;
  std::vector<std::string> firstFetches;
  c.OnRequest([&](CollectorRequest& r) {
    if (fetched >= kFetched) return r.Abort();
    ++fetched;
    if (firstFetches.size() < 3) firstFetches.push_back(r.url.substr(r.url.find("/tree/")));
  });
  c.OnLinks([&](const HTMLElement& el) {
    ++seen;
    (void)c.Visit(el.AbsoluteURL(el.Attr("href")));
  });
  testutil::HeapPeak heap;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.Visit(srv.url("/tree/1")));
  const long grewMiB = heap.GrowthMiB();
  std::printf("[ endless tree: %zu links walked, %.1f s, memory +%ld MiB ]\n", seen,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), grewMiB);
  EXPECT_EQ(fetched, kFetched);
  EXPECT_EQ(seen, size_t(kFetched) * kLinks);
  // Depth first, in document order, across what went to disk and came back.
  EXPECT_THAT(firstFetches, ::testing::ElementsAre("/tree/1", "/tree/2", "/tree/1002"));
  EXPECT_LE(grewMiB, 48) << "the walk kept its pending links or its visited addresses in memory";
}

// A byte-order mark names the encoding before the header does, as in
// browsers; without one the header's character set holds.
TEST(Charset, AByteOrderMarkNamesTheEncoding) {
  const std::string le("\xFF\xFE<\0p\0>\0\xE9\0\xAC\x20", 12), be("\xFE\xFF\0<\0p\0>\0\xE9\x20\xAC", 12);
  struct Case {
    const char* name;
    const char* type;
    std::string body;
    std::string want;
  } cases[] = {
      {"UTF-16LE, no charset", "text/html", le, "<p>\u00e9\u20ac"},
      {"UTF-16BE, no charset", "text/html", be, "<p>\u00e9\u20ac"},
      {"UTF-16LE against a Latin-1 header", "text/html; charset=iso-8859-1", le, "<p>\u00e9\u20ac"},
      {"an odd last byte", "text/html", le + "x", "<p>\u00e9\u20ac\uFFFD"},
      {"UTF-8 with its mark against a Latin-1 header", "text/html; charset=iso-8859-1", "\xEF\xBB\xBF\xC3\xA9",
       "\xEF\xBB\xBF\xC3\xA9"},
      {"no mark, a Latin-1 header", "text/html; charset=iso-8859-1", "\xE9", "\u00e9"},
      {"no mark, no charset, not UTF-8", "text/html", "\xFF\xFF", "\u00ff\u00ff"},
  };
  for (const Case& c : cases) {
    http::Headers h;
    h.Set("Content-Type", c.type);
    EXPECT_EQ(scraper::ToUTF8(h, c.body), c.want) << c.name;
  }
}

TEST(HTTPCrawl, StartAddressThatDoesNotParse) {
  Recorder rec;
  auto s = New(base::Context::Background(), rec.emit());
  auto w = s->Crawl(base::Context::Background(), 7, "http://bad host/", rec.callback(), {});
  ASSERT_TRUE(w.Error.has_value());
  EXPECT_FALSE(w.Results.has_value());
  EXPECT_TRUE(rec.events.empty());
}

TEST(HTTPCrawl, CancelledRunSendsNoComplete) {
  Site site;
  Recorder rec;
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  int pages = 0;
  ResultCallback cb = [&](int64_t, const models::Result&) -> base::Status {
    if (++pages == 6) cancel();
    return {};
  };
  auto s = New(base::Context::Background(), rec.emit());
  auto w = s->Crawl(ctx, 7, site.url("/"), cb, {});
  ASSERT_TRUE(w.Results.has_value());
  EXPECT_LT(w.Results->size(), 10u);
  for (const auto& e : rec.events) EXPECT_NE(e.name, "crawl:complete");
}

TEST(HTTPCrawl, HostScopeAndConfiguredHeaders) {
  std::mutex mu;
  std::vector<std::string> cookies, agents, hosts;
  testnet::LoopbackServer srv;  // after what its handlers write to: stops first
  srv.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    hosts.push_back(req.get_header_value("Host") + req.path);
    if (req.path == "/robots.txt") {
      res.status = 404;
      return;
    }
    cookies.push_back(req.get_header_value("Cookie"));
    agents.push_back(req.get_header_value("User-Agent"));
    res.set_header("Set-Cookie", "server=1");
    res.set_content(page("Home", "<a href='" + srv.urlAs("sub.localhost", "/x") + "'>sub</a><a href='/again'>a</a>"),
                    "text/html");
  });
  srv.Start();
  Recorder rec;
  auto s = New(base::Context::Background(), rec.emit());
  auto w = s->Crawl(base::Context::Background(), 7, srv.urlAs("localhost", "/"), rec.callback(),
                    {WithCrawlScope(" HOST "), WithHeaders({{"cookie", "pref=dark"}, {"user-agent", "Custom/2"}}),
                     WithCookies({{"session", "stale", "", "", false}, {"session", "abc", "", "", false}})});
  ASSERT_TRUE(w.Results.has_value());
  EXPECT_EQ(w.Results->size(), 2u);  // "/" and "/again"; the subdomain is out of a host scope
  std::lock_guard lock(mu);
  for (const auto& h : hosts) EXPECT_EQ(h.find("sub.localhost"), std::string::npos);
  ASSERT_EQ(cookies.size(), 2u);
  // Cookies the site sets are not sent back; a cookie set twice goes with
  // its later value.
  EXPECT_EQ(cookies[1], "pref=dark; session=abc");
  EXPECT_EQ(agents[0], "Custom/2");
}

}  // namespace
}  // namespace scraper

namespace scraper {
namespace {

// A site on 127.0.0.1 that links to, and whose sitemaps list, a second host
// on 127.42.0.1: both addresses end in ".0.1", which is no shared domain.
// The crawl's credentials must never reach the second host.
TEST(HTTPCrawl, CredentialsStayOnTheSite) {
  std::mutex mu;
  std::vector<std::string> otherHits, ownAuth;
  testnet::LoopbackServer other;
  other.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    otherHits.push_back(req.path + " " + req.get_header_value("Authorization") + " " +
                        req.get_header_value("Cookie"));
    res.set_content(page("Other", ""), "text/html");
  });
  other.Start("127.42.0.1");
  testnet::LoopbackServer own;
  own.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    if (req.path != "/robots.txt") ownAuth.push_back(req.get_header_value("Authorization"));
    if (req.path == "/away") return res.set_redirect(other.url("/redirected"), 302);
    res.set_content(page("Own", "<a href='" + other.url("/linked") + "'>o</a><a href='/away'>a</a>"), "text/html");
  });
  own.Start();

  for (std::string scope : {"registrable", "host"}) {
    SCOPED_TRACE(scope);
    Recorder rec;
    auto s = New(base::Context::Background(), rec.emit());
    auto w = s->Crawl(base::Context::Background(), 7, own.url("/"), rec.callback(),
                      {WithCrawlScope(scope), WithHeaders({{"Authorization", "Bearer secret-token"}}),
                       WithCookies({{"session", "abc", "", "", false}}),
                       WithSeedURLs({other.url("/seeded"), own.url("/seeded")})});
    ASSERT_TRUE(w.Results.has_value());
    std::lock_guard lock(mu);
    EXPECT_THAT(otherHits, testing::IsEmpty());
    EXPECT_THAT(ownAuth, testing::Each("Bearer secret-token"));
    EXPECT_EQ(ownAuth.size(), 3u);  // "/seeded", "/" and "/away"
    ownAuth.clear();
  }
}

}  // namespace
}  // namespace scraper

namespace scraper {
namespace {

// Pages whose fetch fails before any headers come are recorded all the same:
// a redirect loop, and a link to a port where nothing listens.
TEST(HTTPCrawl, FetchThatFailsBeforeHeadersLeavesARecord) {
  int closedPort;
  {
    testnet::LoopbackServer gone;
    gone.Start();
    closedPort = gone.port();
  }
  std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/refused";
  testnet::LoopbackServer srv;
  hostile::RedirectLoop(srv.server());
  srv.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Home", "<a href='/loop/0'>loop</a><a href='" + refused + "'>gone</a>"), "text/html");
  });
  srv.Start();
  Recorder rec;
  auto s = New(base::Context::Background(), rec.emit());
  auto w = s->Crawl(base::Context::Background(), 7, srv.url("/"), rec.callback(), {});
  ASSERT_TRUE(w.Results.has_value());
  struct Case {
    std::string url, cause;
  };
  for (const Case& c : {Case{srv.url("/loop/0"), "too many redirects"}, Case{refused, "refused"}}) {
    SCOPED_TRACE(c.url);
    const models::Result* r = find(*w.Results, c.url);
    ASSERT_NE(r, nullptr);
    const models::Result* kept = stored(rec.callbacks, c.url);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->StatusCode, 0);
    // Only the failure: no title, description or text findings for a page
    // that never answered.
    ASSERT_EQ(kept->SEOVerificationErrors.size(), 1u);
    EXPECT_EQ(kept->SEOVerificationErrors[0].Field, "fetch");
    EXPECT_THAT(kept->SEOVerificationErrors[0].Message,
                testing::AllOf(testing::StartsWith("Page could not be fetched: "), testing::HasSubstr(c.cause)));
    EXPECT_THAT(rec.sequence(c.url), testing::ElementsAre("request", "bare", "error: Error fetching page"));
  }
}

}  // namespace
}  // namespace scraper
