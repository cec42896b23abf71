// Sites built to hurt their crawler, each served over loopback and crawled
// by the real service: compressed bombs, a body that trickles, redirects
// without end or to other schemes, markup nested 100,000 deep, 200,000
// links, JSON-LD nested 100,000 deep, broken bytes, a 10 MB header line and
// a 50 MB robots.txt. For each the crawl must end (by itself, or at a
// StopCrawl soon after), other bound calls must answer meanwhile, and the
// page must come out with its finding or a clear error. Each case prints its
// time and the process's peak memory.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "app/bound_service.h"
#include "app/export_service.h"
#include "app/event_recorder.h"
#include "app/service.h"
#include "common/heap_peak.h"
#include "common/hostile_site.h"
#include "common/log_capture.h"
#include "common/testutil.h"
#include "db/open.h"
#include "net/compress.h"
#include "net/loopback.h"
#include "settings/secret_store.h"
#include "settings/settings.h"
#include "urls/mask.h"
#include "urls/urls.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// CPU seconds (user and system) the whole process has used so far.
double processCPUSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::string html(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

struct Case {
  const char* name;
  std::string path;                                   // where the crawl starts
  std::function<void(httplib::Server&)> routes;       // the site
  bool stop = false;                                  // StopCrawl after a moment
  std::string finding;                                // in the page's findings or error
  std::string forbidden;                              // in no stored sitemap address
  // Bounds: the crawl and the work after it end within maxSecs, and memory
  // rises by at most maxMiB over where it stood at the start (0: unchecked).
  int maxSecs = 300;
  long maxMiB = 0;
  std::function<void()> after = nullptr;              // more calls and checks once the crawl has ended
  std::string user;                                   // user information in the start address
  std::string secret;                                 // in no event, standard output or log line
  // For a row whose cost is the crawl's own work rather than waiting on the
  // site, maxSecs bounds the CPU time the process spends on it: on a loaded
  // machine the wall clock measures the load, not the crawl. A crawl that
  // hangs without working is still caught, by a wait of four times maxSecs.
  bool boundByCPU = false;
  std::string startURL;                               // the whole start address, when not on the site (ends in path)
  // With stop: the crawl and the work after it end within this many seconds
  // of the StopCrawl (0: only the row's overall bound).
  int maxStopSecs = 0;
};

// A loopback server that answers every request, whatever it asks, with the
// same bytes as written (status line and headers included), then closes:
// for answers no HTTP server library would send.
class RawServer {
 public:
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          in.append(buf, size_t(n));
        }
        for (size_t off = 0; off < answer_.size();) {
          const ssize_t n = ::send(c, answer_.data() + off, answer_.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += size_t(n);
        }
        ::close(c);
      }
    });
  }
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Text as UTF-16 in little-endian byte order.
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xff);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// A site whose robots.txt names the sitemap at path, and whose home page is
// plain.
void sitemapSite(httplib::Server& s, const std::string& path) {
  s.Get("/robots.txt", [path](const httplib::Request& req, httplib::Response& res) {
    res.set_content("User-agent: *\nAllow: /\nSitemap: " + hostile::origin(req) + path + "\n", "text/plain");
  });
  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>Home</title><p>home</p>", "text/html");
  });
}

// Hands the service's events on to a recorder, with the data of the small
// ones only: the result of a page at the body cap runs to tens of megabytes,
// and keeping those would weigh the test rather than the crawl. Each event
// is searched on its way for the text being watched for.
class WatchedEvents : public app::EventEmitter {
 public:
  explicit WatchedEvents(std::shared_ptr<testutil::Recorder> next) : next_(std::move(next)) {}
  void Emit(std::string_view name, const std::string& data) override {
    {
      std::lock_guard l(mu_);
      if (!watched_.empty() && data.find(watched_) != std::string::npos)
        seen_.push_back(std::string(name) + " " + data.substr(0, 400));
    }
    next_->Emit(name, data.size() <= (size_t(1) << 20) ? data : std::string());
  }
  // From now on, the events that hold text ("" for none).
  void watch(std::string text) {
    std::lock_guard l(mu_);
    watched_ = std::move(text);
    seen_.clear();
  }
  std::vector<std::string> seen() {
    std::lock_guard l(mu_);
    return seen_;
  }

 private:
  std::shared_ptr<testutil::Recorder> next_;
  std::mutex mu_;
  std::string watched_;
  std::vector<std::string> seen_;
};

class HostileCrawl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::OpenServiceStore(dir, db, queries));
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    testutil::UseVocabularyCache(dir);
    events = std::make_shared<testutil::Recorder>();
    watched = std::make_shared<WatchedEvents>(events);
    svc = app::NewAppService(nullptr, watched, &queries, db);
    svc->Bind(reg);
  }
  void TearDown() override {
    svc.reset();
    settings::SetSecretStore(nullptr);
    (void)queries.Close();
    (void)db->Close();
  }
  size_t count(std::string_view name) { return events->count(name); }
  // The database's size in MiB.
  int64_t databaseMiB() {
    auto n = db::QueryAll<int64_t>(*db, ctx, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size",
                                   {}, [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); });
    return n && !n->empty() ? n->front() >> 20 : -1;
  }
  // Waits (at most limit) until the crawl has ended; false if it has not.
  bool waitForEnd(size_t ended, std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (count("crawl:complete") + count("crawl:stopped") > ended) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Every stored page of the site at origin: its address, status and
  // findings, one line each.
  std::string stored(const std::string& origin) {
    auto r = db::QueryAll<std::string>(
        *db, ctx,
        "SELECT url || ' status ' || COALESCE(status_code, 0) || ' ' || COALESCE(seo_verification_errors, '') "
        "FROM scrape_results "
        "WHERE url LIKE ? || '%' ORDER BY url",
        {origin}, [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
    std::string out;
    if (r)
      for (const auto& line : *r) out += line + "\n";
    return out;
  }

  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<db::Pool> db;
  db::Queries queries;
  std::shared_ptr<testutil::Recorder> events;
  std::shared_ptr<WatchedEvents> watched;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;

  // Crawls each site in turn, each under a property of its own, and checks
  // that the crawl ended within the row's bounds.
  void runAll(std::initializer_list<const std::vector<Case>*> lists) {
    for (const auto* list : lists)
    for (const Case& c : *list) {
      SCOPED_TRACE(c.name);
      testnet::LoopbackServer site;
      c.routes(site.server());
      site.Start();
      siteOrigin = site.url("");
      // A property of its own, so that the work after the crawl (which reads
      // all of a property's pages) weighs this site alone.
      ++property;
      ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES (?, 'Hostile', ?)",
                                  {"h" + std::to_string(property), site.url("/")}));
      const std::string start = !c.startURL.empty() ? c.startURL
                                : c.user.empty()      ? site.url(c.path)
                                                      : site.urlAs(c.user + "127.0.0.1", c.path);
      // Pages are stored under the address with its password masked.
      const std::string origin = urls::MaskPassword(start.substr(0, start.size() - c.path.size()));
      const size_t ended = count("crawl:complete") + count("crawl:stopped");
      std::optional<testutil::LogCapture> logged;
      if (!c.secret.empty()) {
        logged.emplace();
        testing::internal::CaptureStdout();
      }
      watched->watch(c.secret);
      const int64_t databaseBefore = databaseMiB();
      testutil::HeapPeak heap;
      const auto t0 = Clock::now();
      const double cpu0 = processCPUSeconds();
      ASSERT_TRUE(svc->StartCrawl(property, start));

      // Another bound call while the crawl runs.
      std::this_thread::sleep_for(200ms);
      const auto asked = Clock::now();
      auto answer = std::async(std::launch::async, [&] { return testutil::CallBound(reg, "ListProperties", "[]"); });
      ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << "ListProperties did not answer during the crawl";
      EXPECT_TRUE(answer.get());
      const auto callMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();

      // A stop is timed until the crawl and the work after it have ended.
      long stopMs = -1;
      Clock::time_point stopAt;
      if (c.stop) {
        std::this_thread::sleep_for(1s);
        stopAt = Clock::now();
        svc->StopCrawl();
        ASSERT_TRUE(waitForEnd(ended, 60s)) << "StopCrawl did not end the crawl";
      } else if (!waitForEnd(ended, std::chrono::seconds(c.maxSecs * (c.boundByCPU ? 4 : 1)))) {
        ADD_FAILURE() << "the crawl did not end within " << c.maxSecs * (c.boundByCPU ? 4 : 1) << " s";
        svc->StopCrawl();
        ASSERT_TRUE(waitForEnd(ended, 60s)) << "StopCrawl did not end the crawl";
      }
      svc->waitForBackgroundWork();
      if (c.after) c.after();
      if (c.stop) stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt).count();
      const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
      const double cpuSecs = processCPUSeconds() - cpu0;
      if (!c.secret.empty()) {
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Visiting " + urls::MaskPassword(start)), std::string::npos) << out;
        EXPECT_EQ(out.find(c.secret), std::string::npos) << out;
        for (const auto& line : logged->get()) EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
        for (const auto& event : watched->seen()) ADD_FAILURE() << "an event holds the password: " << event;
      }
      const long grewMiB = heap.GrowthMiB();
      std::printf(
          "[ hostile: %-36s %6.2f s (CPU %6.2f s), memory +%5ld MiB, database +%5lld MiB, a call answered in %4lld ms, "
          "stop %ld ms ]\n",
          c.name, secs, cpuSecs, grewMiB, static_cast<long long>(databaseMiB() - databaseBefore), static_cast<long long>(callMs),
          stopMs);
      EXPECT_LE(c.boundByCPU ? cpuSecs : secs, c.maxSecs + (c.stop ? 60 : 0));
      if (c.stop && c.maxStopSecs) EXPECT_LE(stopMs, c.maxStopSecs * 1000L) << "the work went on after the stop";
      if (c.maxMiB) EXPECT_LE(grewMiB, c.maxMiB) << "memory grew past the row's bound";
      if (!c.forbidden.empty()) {
        auto n = db::QueryAll<int64_t>(
            *db, ctx,
            "SELECT (SELECT COUNT(*) FROM sitemap_urls WHERE INSTR(url, ?1) > 0) + "
            "(SELECT COUNT(*) FROM scrape_results WHERE INSTR(COALESCE(html, ''), ?1) > 0)",
            {c.forbidden}, [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); });
        ASSERT_TRUE(n) << n.error().message();
        EXPECT_EQ(n->front(), 0) << "a stored address or page holds " << c.forbidden;
      }
      // No address too long to request was fetched (and so none is stored).
      auto longest = db::QueryAll<int64_t>(*db, ctx, "SELECT COALESCE(MAX(LENGTH(url)), 0) FROM scrape_results", {},
                                           [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); });
      ASSERT_TRUE(longest);
      EXPECT_LE(longest->front(), 8192);
      // The page the crawl was sent to is stored, with its finding where one is
      // due.
      std::string got = stored(origin);
      const std::string shown = got.substr(0, 4000);  // the pages of some rows run to megabytes
      EXPECT_NE(got.find(urls::NormalizeURL(urls::MaskPassword(start)) + " status "), std::string::npos) << shown;
      if (!c.secret.empty()) EXPECT_EQ(got.find(c.secret), std::string::npos) << shown;
      if (!c.finding.empty()) EXPECT_NE(got.find(c.finding), std::string::npos) << shown;
    }
  }

  int64_t property = 0;
  std::string siteOrigin;  // the site of the row being run
};

class HostileSitemaps : public HostileCrawl {};
class HostileBigPages : public HostileCrawl {};

// The large bodies go out as they are: the test server would otherwise
// compress each one on the fly at Brotli's slowest setting, and the figures
// would time the server rather than the crawl.
TEST_F(HostileCrawl, EveryHostileSiteEndsWithinItsBounds) {
  auto page = [](std::string body) {
    return [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      testnet::SendAsIs(res, body, "text/html; charset=utf-8");
    };
  };
  std::string manyLinks;
  for (int i = 0; i < 200000; ++i) manyLinks += "<a href=\"http://elsewhere.invalid/" + std::to_string(i) + "\">x</a>";
  // Links 100 KB long, each page naming 50 new ones below its own: a site
  // without end for a crawler that follows them.
  const std::string padding(100000, 'x');
  auto longLinks = [&](const std::string& id) {
    std::string links;
    for (int i = 0; i < 50; ++i) links += "<a href=\"/long/" + id + "-" + std::to_string(i) + "/" + padding + "\">x</a>";
    return links;
  };
  std::string deepJSON = "<script type=\"application/ld+json\">" + std::string(100000, '[') + std::string(100000, ']') +
                         "</script>";
  // 200 MB of blanks after a page's head, a few hundred kilobytes on the wire.
  std::string gzBomb, brBomb;
  {
    std::string plain = html("Bomb", "") + std::string(200 << 20, ' ');
    gzBomb = testnet::Gzip(plain);
    brBomb = testnet::Brotli(plain, 1);
  }

  const std::vector<Case> cases = {
      {"nested 100,000 deep", "/deep", [&](httplib::Server& s) { s.Get("/deep", page(hostile::NestedHTML(100000))); },
       false, "nests elements more than 512 deep"},
      {"nested 100,000 deep, never closed", "/deep",
       [&](httplib::Server& s) { s.Get("/deep", page(hostile::NestedHTML(100000, "span", true))); }, false,
       "nests elements more than 512 deep"},
      {"200,000 links", "/links", [&](httplib::Server& s) { s.Get("/links", page(html("Links", manyLinks))); }, false,
       "", "", 300, 0, nullptr, "", "", true},
      {"JSON-LD nested 100,000 deep", "/ld",
       [&](httplib::Server& s) { s.Get("/ld", page(html("LD", deepJSON))); }, false, "JSON-LD script 1 is not valid JSON"},
      {"gzip bomb", "/gz",
       [&](httplib::Server& s) {
         s.Get("/gz", [&](const httplib::Request&, httplib::Response& res) {
           res.set_header("Content-Encoding", "gzip");
           testnet::SendAsIs(res, gzBomb, "text/html");
         });
       }},
      {"brotli bomb", "/br",
       [&](httplib::Server& s) {
         s.Get("/br", [&](const httplib::Request&, httplib::Response& res) {
           res.set_header("Content-Encoding", "br");
           testnet::SendAsIs(res, brBomb, "text/html");
         });
       }},
      {"a byte a second", "/slow",
       [&](httplib::Server& s) {
         s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
           res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
             std::this_thread::sleep_for(1s);
             return sink.write("<", 1);
           });
         });
       },
       true},
      {"endless redirects", "/loop/0", [&](httplib::Server& s) { hostile::RedirectLoop(s); }, false,
       "redirects"},
      {"redirect to another scheme", "/file",
       [&](httplib::Server& s) {
         s.Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); });
       },
       false, "HTTP 302", "root:"},  // not followed: the redirect itself is the page
      {"broken bytes and NULs", "/bytes",
       [&](httplib::Server& s) {
         s.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
           res.set_header("X-Robots-Tag", "no\xff\xfeindex");
           res.set_content("<title>T\xc3\x28\0x\xed\xa0\x80</title><a href=\"/a\xff\0b\">l</a>"s, "text/html");
         });
       }},
      {"a 10 MB header line", "/header",
       [&](httplib::Server& s) {
         s.Get("/header", [](const httplib::Request&, httplib::Response& res) {
           res.set_header("X-Big", std::string(10 << 20, 'h'));
           res.set_content(html("Header", "x"), "text/html");
         });
       },
       false, "Page could not be fetched"},
      {"50 links 100 KB long", "/long",
       [&](httplib::Server& s) {
         s.Get("/long", page(html("Long", longLinks("0") + "<a href='/short'>short</a>")));
         s.Get("/short", page(html("Short", "short")));
         s.Get(R"(/long/([-0-9]+)/x+)", [&](const httplib::Request& req, httplib::Response& res) {
           testnet::SendAsIs(res, html("Long", longLinks(req.matches[1])), "text/html; charset=utf-8");
         });
       },
       false, "Links to 50 addresses longer than 8192 bytes, not requested", "", 60, 256},
      {"a password in the start address", "/",
       [&](httplib::Server& s) {
         s.Get("/", page(html("Home", "<a href='/next'>next</a>")));
         s.Get("/next", page(html("Next", "next")));
       },
       false, "", "", 30, 64, nullptr, "bob:hunter2@", "hunter2"},
      {"a 50 MB robots.txt", "/",
       [&](httplib::Server& s) {
         s.Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
           std::string robots;
           robots.reserve(50 << 20);
           while (robots.size() < (50u << 20)) robots += "User-agent: *\nDisallow: /nothing-here/\n";
           testnet::SendAsIs(res, std::move(robots), "text/plain");
         });
         s.Get("/", [](const httplib::Request&, httplib::Response& res) {
           res.set_content(html("Home", "home"), "text/html");
         });
       }},
  };
  runAll({&cases});
}

// One page of each shape whose cost lies in what the page builds rather
// than in its size: the checks' findings, the attributes of one tag, nesting
// through SVG and MathML; and two answers the transport and the character
// decoding must read right.
TEST_F(HostileCrawl, EveryHostilePageShapeEndsWithinItsBounds) {
  auto page = [](std::string body, std::string type = "text/html; charset=utf-8") {
    return [body = std::move(body), type = std::move(type)](const httplib::Request&, httplib::Response& res) {
      testnet::SendAsIs(res, body, type.c_str());
    };
  };
  RawServer hugeLength("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 99999999999999999999\r\n"
                       "Connection: close\r\n\r\n" +
                       html("Huge length", "<p>read to the end</p>"));
  const std::string utf16 =
      "\xFF\xFE" + utf16le(u"<!doctype html><html><head><title>Zw\u00f6lf Boxk\u00e4mpfer</title></head>"
                          u"<body><p>UTF-16 text</p></body></html>");

  // A stored page read back the ways the views read it: its findings are
  // worked out again on each read, under the same bounds.
  auto readBack = [this](const std::string& finding) {
    return [this, finding] {
      auto ids = db::QueryAll<std::string>(*db, ctx, "SELECT id FROM scrape_results WHERE property_id = ?", {property},
                                           [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
      ASSERT_TRUE(ids && ids->size() == 1u);
      testutil::HeapPeak heap;
      auto page = svc->GetScrapeResult(ids->front());
      ASSERT_TRUE(page) << page.error().message();
      const std::string json = base::json::Marshal(*page);
      EXPECT_NE(json.find(finding), std::string::npos);
      size_t jsonld = 0;
      for (const auto& issue : page->Result.SEOVerificationErrors) jsonld += issue.Category == "jsonld";
      EXPECT_LE(jsonld, 1100u);
      // It validates the page again before it asks the relay (which has no
      // account here, so the answer is an error).
      (void)svc->GetOnPageRecommendations(ids->front());
      const long grew = heap.GrowthMiB();
      std::printf("[ read back: %zu JSON-LD findings, %zu KB of JSON beside a %zu KB page, memory +%ld MiB ]\n", jsonld,
                  (json.size() - page->Result.HTML.size()) >> 10, page->Result.HTML.size() >> 10, grew);
      EXPECT_LE(grew, 256);
      EXPECT_LE(json.size(), page->Result.HTML.size() * 4 + (size_t(8) << 20));
    };
  };
  auto title = [this](std::string want) {
    return [this, want] {
      auto got = db::QueryAll<std::string>(*db, ctx, "SELECT COALESCE(title, '') FROM scrape_results WHERE property_id = ?",
                                           {property}, [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
      ASSERT_TRUE(got && got->size() == 1u);
      EXPECT_EQ(got->front(), want);
    };
  };

  const std::vector<Case> cases = {
      {"JSON-LD: 3,000 unknown properties, 100 KB @id", "/ld",
       [&](httplib::Server& s) { s.Get("/ld", page(hostile::JSONLDPage(hostile::UnknownPropertiesJSONLD(100000, 3000)))); }, false, "more findings not listed", "",
       60, 256, readBack("more findings not listed"), "", "", true},
      {"JSON-LD: 300,000 empty items", "/ld",
       [&](httplib::Server& s) { s.Get("/ld", page(hostile::JSONLDPage(hostile::EmptyItemsJSONLD(300000)))); }, false,
       "more JSON-LD findings not listed", "", 60, 256, readBack("more JSON-LD findings not listed"), "", "", true},
      {"80,000 attributes on one tag", "/attrs",
       [&](httplib::Server& s) { s.Get("/attrs", page(html("Attrs", hostile::ManyAttributes(80000)))); }, false, "", "",
       20, 256, nullptr, "", "", true},
      {"SVG in MathML in HTML, 60,000 times", "/foreign",
       [&](httplib::Server& s) { s.Get("/foreign", page(html("Foreign", hostile::ForeignNesting(60000)))); }, false,
       "nests elements more than 512 deep", "", 30, 256, nullptr, "", "", true},
      {"a Content-Length of 20 digits", "/huge", [](httplib::Server&) {}, false, "", "", 30, 64, title("Huge length"),
       "", "", false, hugeLength.url("/huge")},
      {"UTF-16 with a byte-order mark, no charset", "/utf16",
       [&](httplib::Server& s) { s.Get("/utf16", page(utf16, "text/html")); }, false, "", "", 30, 64,
       title("Zw\u00f6lf Boxk\u00e4mpfer")},
  };
  runAll({&cases});
}

// Markup the tree builder once spent minutes on although the page was no
// larger than a megabyte or two: a tag the page ends inside (as a body cap
// may cut it), and two constructions the nesting model did not follow. Each
// is crawled, and crawled again with a StopCrawl a moment in, which must end
// the crawl's work at once, not when the page's parse is done (143 s after).
TEST_F(HostileCrawl, EveryPageTheBuilderOnceSpentMinutesOnEndsWithinItsBounds) {
  auto page = [](std::string body) {
    return [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      testnet::SendAsIs(res, body, "text/html; charset=utf-8");
    };
  };
  std::string unclosed = "<!doctype html><html><head><title>Unclosed</title></head><body><p>before</p><div";
  for (int i = 0; i < 160000; ++i) unclosed += " a" + std::to_string(i) + "=1";
  std::string frameset = "<!doctype html><title>Frameset</title><template></template><p><frameset>";
  while (frameset.size() < 720000) frameset += "<div><b>x";
  std::string columns = "<!doctype html><title>Columns</title>";
  while (columns.size() < 1000000) columns += "<svg><colgroup><title><select><textarea><template>";
  // Pages of dense ordinary markup at the body cap, each linking to the
  // next: a stop comes while one of them is being read and built.
  std::string dense;
  while (dense.size() < (10u << 20) - 200) dense += "<p class=c><a href='/dense/x'>a link</a> and <b>some</b> text</p>";
  auto densePage = [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    testnet::SendAsIs(res, html("Dense", "<a href='/dense/" + std::to_string(n + 1) + "'>next</a>" + dense),
                      "text/html; charset=utf-8");
  };
  // The property's icon is looked up in the first 512 KB of its home page,
  // which the same page fills: a new property on that address answers at
  // once (it took 11.7 to 16.1 s).
  auto iconLookup = [this] {
    auto url = db::QueryAll<std::string>(*db, ctx, "SELECT url FROM properties WHERE id = ?", {property},
                                         [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
    ASSERT_TRUE(url && url->size() == 1u);
    const auto t0 = Clock::now();
    auto made = svc->CreateProperty("Unclosed again", url->front() + "?again");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    std::printf("[ CreateProperty on the page: %lld ms ]\n", static_cast<long long>(ms));
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_LE(ms, 10000);
  };
  const std::vector<Case> cases = {
      {"a tag the page ends inside, 160,000 attributes", "/unclosed",
       [&](httplib::Server& s) {
         s.Get("/unclosed", page(unclosed));
         s.Get("/", page(unclosed));
       },
       false, "", "", 20, 256, iconLookup, "", "", true},
      {"the same, stopped", "/unclosed", [&](httplib::Server& s) { s.Get("/unclosed", page(unclosed)); }, true, "",
       "", 20, 256, nullptr, "", "", true, "", 10},
      {"a frameset after a template, then 80,000 blocks around formatting", "/frameset",
       [&](httplib::Server& s) { s.Get("/frameset", page(frameset)); }, false, "nests elements more than 512 deep",
       "", 20, 256, nullptr, "", "", true},
      {"the same, stopped", "/frameset", [&](httplib::Server& s) { s.Get("/frameset", page(frameset)); }, true, "",
       "", 20, 256, nullptr, "", "", true, "", 10},
      {"svg column groups, titles, selects, textareas and templates, 1 MB", "/columns",
       [&](httplib::Server& s) { s.Get("/columns", page(columns)); }, false, "", "", 20, 256, nullptr, "", "", true},
      {"the same, stopped", "/columns", [&](httplib::Server& s) { s.Get("/columns", page(columns)); }, true, "", "",
       20, 256, nullptr, "", "", true, "", 10},
      {"pages of 10 MB of dense markup, stopped while one is built", "/dense/0",
       [&](httplib::Server& s) { s.Get(R"(/dense/(\d+))", densePage); }, true, "", "", 60, 2048, nullptr, "", "",
       true, "", 10},
  };
  runAll({&cases});
}

// A calendar without end (every day links to the next and the day before):
// the crawl would go on until the disk is full. The database's file system
// is made to run low after a second of crawling; the crawl must stop there
// by itself, say why on the crawl bar's event and in the log, and keep what
// it stored.
TEST_F(HostileCrawl, EndlessCalendarStopsBeforeTheDiskFills) {
  std::atomic<int> probes{0};
  svc->setFreeSpaceProbe([&]() -> std::optional<uint64_t> {
    // Plenty at the first look (the crawl looks once a second), then 300
    // MiB: under the reserve.
    return ++probes > 1 ? uint64_t(300) << 20 : uint64_t(500) << 30;
  });
  testutil::LogCapture log;
  auto calendar = [](const httplib::Request& req, httplib::Response& res) {
    const long d = req.has_param("d") ? std::stol(req.get_param_value("d")) : 0;
    std::string nav;
    for (int i = 0; i < 20; ++i) nav += "<a href='/help/" + std::to_string(i) + "'>help</a>";
    testnet::SendAsIs(res,
                      html("Day " + std::to_string(d), "<a href='/cal?d=" + std::to_string(d + 1) + "'>next</a>" +
                                                           "<a href='/cal?d=" + std::to_string(d - 1) + "'>back</a>" +
                                                           nav + "<p>" + std::string(2000, 'e') + "</p>"),
                      "text/html; charset=utf-8");
  };
  auto diskStop = [&] {
    const auto stopped = events->data("crawl:stopped");
    ASSERT_FALSE(stopped.empty());
    EXPECT_NE(stopped.back().find("the disk that holds the database has 300 MiB free"), std::string::npos)
        << stopped.back();
    EXPECT_NE(stopped.back().find("\"property_id\":" + std::to_string(property)), std::string::npos);
    EXPECT_TRUE(log.contains("stopped: 300 MiB free on the database's disk")) << "no log line";
    auto n = db::QueryAll<int64_t>(*db, ctx, "SELECT COUNT(*) FROM scrape_results WHERE property_id = ?", {property},
                                   [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); });
    ASSERT_TRUE(n);
    std::printf("[ endless calendar: %lld pages kept when the disk ran low ]\n", static_cast<long long>(n->front()));
    EXPECT_GT(n->front(), 0);
    // The rows after this one have room again.
    svc->setFreeSpaceProbe([]() -> std::optional<uint64_t> { return uint64_t(500) << 30; });
  };

  const std::vector<Case> cases = {
      {"an endless calendar, the disk running low", "/cal?d=0",
       [&](httplib::Server& s) {
         s.Get("/cal", calendar);
         s.Get(R"(/help/\d+)", [](const httplib::Request&, httplib::Response& res) {
           res.set_content(html("Help", "help"), "text/html");
         });
       },
       false, "", "", 120, 256, diskStop},
  };
  runAll({&cases});
}

// A page of 1 GiB of markup compressed a thousand to one (gzip and Brotli),
// also served as the site's llms.txt: only what each cap keeps may be
// opened, built and stored, for the crawl, the new property's icon fetch and
// the llms.txt page alike.
TEST_F(HostileCrawl, CompressedBombsOpenOnlyWhatTheirCapsKeep) {
  // 1 GiB of paragraphs in under 1 MB of gzip (and of Brotli), streamed as
  // it is compressed.
  const std::string unit = "<p>bomb</p>";
  std::string markup;
  while (markup.size() < (size_t(1) << 20)) markup += unit;
  const std::string head = "<!doctype html><html><head><title>Bomb</title></head><body>";
  const std::string gzBomb = testnet::GzipRepeated(head, markup, size_t(1) << 30);
  const std::string brBomb = testnet::BrotliRepeated(head, markup, size_t(1) << 30);
  auto bomb = [](const std::string& coding, const std::string& bytes) {
    return [coding, &bytes](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", coding);
      testnet::SendAsIs(res, bytes, "text/html");
    };
  };
  // What one bombed page costs in the file: a few times the body it keeps.
  auto storedWithin = [&](const char* what) {
    return [&, what] {
      auto n = db::QueryAll<int64_t>(
          *db, ctx,
          "SELECT COALESCE(SUM(LENGTH(html)), 0) FROM scrape_results WHERE property_id = ?", {property},
          [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); });
      ASSERT_TRUE(n);
      std::printf("[ %s: %lld KiB of markup kept ]\n", what, static_cast<long long>(n->front() >> 10));
      EXPECT_LE(n->front(), int64_t(10) << 20);
      EXPECT_GT(n->front(), int64_t(9) << 20);
    };
  };

  // The other readers of a bombed site: the icon fetch of a new property and
  // the llms.txt page.
  auto otherReaders = [&](const char* what, const char* path) {
    return [&, what, path] {
      storedWithin(what)();
      const std::string at = siteOrigin + path;
      const auto t0 = Clock::now();
      auto made = svc->CreateProperty(std::string("Bomb ") + what, at);
      const double createSecs = std::chrono::duration<double>(Clock::now() - t0).count();
      ASSERT_TRUE(made) << made.error().message();
      const auto t1 = Clock::now();
      auto llms = svc->GetPropertyLlmTxt(property);
      const double llmsSecs = std::chrono::duration<double>(Clock::now() - t1).count();
      ASSERT_TRUE(llms) << llms.error().message();
      std::printf("[ %s: CreateProperty %.2f s, GetPropertyLlmTxt %.2f s (%zu KiB) ]\n", what, createSecs, llmsSecs,
                  llms->Text.size() >> 10);
      EXPECT_LE(llms->Text.size(), size_t(1) << 20);
      EXPECT_LE(createSecs, 10.0);
      EXPECT_LE(llmsSecs, 10.0);
    };
  };
  auto site = [&](const std::string& coding, const std::string& bytes) {
    return [&, coding](httplib::Server& s) {
      s.Get("/bomb", bomb(coding, bytes));
      s.Get("/llms.txt", [&, coding](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", coding);
        testnet::SendAsIs(res, coding == "br" ? brBomb : gzBomb, "text/plain");
      });
    };
  };
  // The bounds are what building the 10 MiB kept costs under the sanitizer
  // (some 45 s of CPU and 940 MiB: the page holds 950,000 elements), so that
  // opening more than the cap is caught.
  const std::vector<Case> cases = {
      {"1 GiB of markup in 1 MB of gzip", "/bomb", site("gzip", gzBomb), false, "", "", 120, 1280,
       otherReaders("gzip", "/bomb"), "", "", true},
      {"1 GiB of markup in Brotli", "/bomb", site("br", brBomb), false, "", "", 120, 1280,
       otherReaders("brotli", "/bomb"), "", "", true},
  };
  runAll({&cases});
}

// Site files sent a byte at a time: robots.txt, both well-known sitemaps
// and every llms.txt path. Each fetch is cut at the fetch limit (made short
// here); each view, and the work after a crawl, must answer within about one
// limit rather than one for each file in turn. The first llms.txt path that
// answers in time is still the one preferred.
TEST_F(HostileCrawl, SlowSiteFilesAnswerWithinOneFetchLimit) {
  constexpr auto kLimit = 3s;
  svc->setSiteFileFetchLimit(kLimit);
  std::atomic<bool> homeServed{false};
  testnet::LoopbackServer site;
  auto trickle = [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(500ms);
      return sink.write("#", 1);
    });
  };
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    homeServed = true;
    res.set_content(html("Home", "home"), "text/html");
  });
  // The crawl's own robots.txt check comes before the home page and is
  // answered at once: only the site files after it trickle.
  site.server().Get("/robots.txt", [&](const httplib::Request& req, httplib::Response& res) {
    if (!homeServed) return res.set_content("User-agent: *\nAllow: /\n", "text/plain");
    trickle(req, res);
  });
  for (const char* path : {"/sitemap.xml", "/sitemap_index.xml", "/llms.txt", "/llms-full.txt", "/llm.txt"})
    site.server().Get(path, trickle);
  site.server().Get("/.well-known/llms.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("# Site\n> the llms.txt that answers\n", "text/plain");
  });
  site.Start();
  ++property;
  ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('slow', 'Slow', ?)", {site.url("/")}));

  auto timed = [](auto&& call) {
    const auto t0 = Clock::now();
    call();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  const double limit = std::chrono::duration<double>(kLimit).count();
  app::PropertyLlmTxt llms;
  const double llmsSecs = timed([&] {
    auto got = svc->GetPropertyLlmTxt(property);
    ASSERT_TRUE(got) << got.error().message();
    llms = *got;
  });
  EXPECT_EQ(llms.URL, site.url("/.well-known/llms.txt"));
  const double sitemapSecs = timed([&] { EXPECT_TRUE(svc->RefreshPropertySitemaps(property)); });

  homeServed = false;
  const size_t ended = count("crawl:complete");
  ASSERT_TRUE(svc->StartCrawl(property, site.url("/")));
  ASSERT_TRUE(events->waitFor("crawl:complete", ended + 1, 60s));
  const auto completed = Clock::now();
  ASSERT_TRUE(events->waitFor("crawl:work_done", 1, 60s));
  const double afterSecs = std::chrono::duration<double>(Clock::now() - completed).count();
  svc->waitForBackgroundWork();
  std::printf("[ slow site files, limit %.0f s: GetPropertyLlmTxt %.2f s, RefreshPropertySitemaps %.2f s, "
              "work after the crawl %.2f s ]\n",
              limit, llmsSecs, sitemapSecs, afterSecs);
  // One limit and some slack; one file after another would take two to four.
  EXPECT_LE(llmsSecs, limit + 1.5);
  EXPECT_LE(sitemapSecs, limit + 1.5);
  EXPECT_LE(afterSecs, limit + 1.5);
}

// Pages at the body cap: a suite of its own, the longest row, run beside the
// others.
TEST_F(HostileBigPages, EveryHostileSiteEndsWithinItsBounds) {
  // Twelve pages at the body cap, one after another. The bound is what the
  // whole crawl holds today (about 146 MiB a page under the sanitizer, kept
  // until the crawl ends, beside the pages in flight), so that more is
  // caught.
  const std::string filler(10 << 20, 'w');
  auto bigPage = [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    std::string next = n < 11 ? "<a href='/big/" + std::to_string(n + 1) + "'>next</a>" : "";
    testnet::SendAsIs(res, html("Big", next + "<p>" + filler + "</p>"), "text/html; charset=utf-8");
  };
  const std::vector<Case> cases = {
      {"12 pages of 10 MB", "/big/0", [&](httplib::Server& s) { s.Get(R"(/big/(\d+))", bigPage); }, false, "", "", 300,
       2048, nullptr, "", "", true},
  };
  runAll({&cases});
}

// Pages whose title, description, main heading and one link's text each
// hold 2 MB of words (9 MB, under the body cap): the findings see the whole
// texts, while what the store copies of them (the page row and its indexes,
// the link rows, the snapshot, the search index) is cut. The JSON Lines
// export of many such pages holds a bounded share of them at a time.
TEST_F(HostileBigPages, MegabyteTextsAreStoredCut) {
  std::string words;
  while (words.size() < (2u << 20)) words += "lighthouse keeper lamp ";
  auto bigTexts = [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    const std::string next = n < 2 ? "<a href='/words/" + std::to_string(n + 1) + "'>" + words + "</a>" : "";
    testnet::SendAsIs(res,
                      "<!doctype html><html><head><title>" + words + "</title><meta name=\"description\" content=\"" +
                          words + "\"></head><body><h1>" + words + "</h1>" + next + "<p>end</p></body></html>",
                      "text/html; charset=utf-8");
  };
  constexpr int64_t kTextBound = 8 << 10;  // a stored text is cut to a few kilobytes
  const int64_t databaseBefore = databaseMiB();
  auto checks = [&] {
    auto one = [&](const std::string& sql) {
      auto n = db::QueryAll<int64_t>(*db, ctx, sql, {property}, [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); });
      EXPECT_TRUE(n) << sql;
      return n && !n->empty() ? n->front() : -1;
    };
    const int64_t pages = one("SELECT COUNT(*) FROM scrape_results WHERE property_id = ?");
    EXPECT_EQ(pages, 3);
    EXPECT_LE(one("SELECT MAX(LENGTH(CAST(title AS BLOB)) + LENGTH(CAST(description AS BLOB))) FROM scrape_results "
                  "WHERE property_id = ?"),
              2 * kTextBound);
    EXPECT_LE(one("SELECT COALESCE(MAX(LENGTH(CAST(anchor_text AS BLOB))), 0) FROM page_link_anchors WHERE property_id = ?"),
              kTextBound);
    EXPECT_LE(one("SELECT COALESCE(MAX(LENGTH(CAST(s.title AS BLOB)) + LENGTH(CAST(s.description AS BLOB))), 0) "
                  "FROM scrape_result_snapshots s JOIN crawl_snapshots c ON c.id = s.snapshot_id WHERE c.property_id = ?"),
              2 * kTextBound);
    // The cut is shown, and the findings saw the whole title.
    EXPECT_EQ(one("SELECT COUNT(*) FROM scrape_results WHERE property_id = ? AND title LIKE '%\u2026' "
                  "AND seo_verification_errors LIKE '%Title is too long%'"),
              3);
    // Each page's bytes in the file stay within three times its body (the
    // HTML, the text and the two extracted bodies hold the words again).
    const int64_t grew = databaseMiB() - databaseBefore;
    std::printf("[ megabyte texts: database +%lld MiB for %lld pages of 8 MB ]\n", static_cast<long long>(grew),
                static_cast<long long>(pages));
    EXPECT_LE(grew, 3 * 3 * 8);
    // Forty such rows, then the JSON Lines export of them all.
    for (int i = 0; i < 37; ++i)
      ASSERT_TRUE(db->ExecContext(
          ctx,
          "INSERT INTO scrape_results (id, property_id, url, title, description, html, readable_html, content_html, "
          "text, status_code) SELECT id || ?1, property_id, url || ?1, title, description, html, readable_html, "
          "content_html, text, status_code FROM scrape_results WHERE property_id = ?2 AND url LIKE '%/words/0'",
          {"-copy" + std::to_string(i), property}));
    app::DialogExports headless(*svc, nullptr, nullptr, &queries, db);
    class Counting : public exports::ByteSink {
     public:
      base::Status Write(std::string_view b) override {
        bytes += b.size();
        return base::Ok();
      }
      size_t bytes = 0;
    } sink;
    testutil::HeapPeak heap;
    ASSERT_TRUE(headless.ExportWriter().ExportWebpagesJSONLToWriter(ctx, sink, property));
    const long exportMiB = heap.GrowthMiB();
    std::printf("[ megabyte texts: JSON Lines export of 40 pages, %zu MiB written, memory +%ld MiB ]\n", sink.bytes >> 20,
                exportMiB);
    EXPECT_GE(sink.bytes, size_t(40) << 20);
    EXPECT_LE(exportMiB, 400);
  };
  const std::vector<Case> cases = {
      {"title, description, h1, link: 2 MB each", "/words/0", [&](httplib::Server& s) { s.Get(R"(/words/(\d+))", bigTexts); },
       false, "Title is too long", "", 120, 768, checks, "", "", true},
  };
  runAll({&cases});
}

// Sitemaps, found through robots.txt and walked after the crawl, and manual
// refreshes: a suite of its own, run beside the pages.
TEST_F(HostileSitemaps, EveryHostileSitemapEndsWithinItsBounds) {
  // 57.9 MB: past the 50 MiB a sitemap is read up to.
  std::string million = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (int i = 0; i < 1000000; ++i)
    million += "<url><loc>http://127.0.0.1/million/page-" + std::to_string(i) + "</loc></url>";
  million += "</urlset>";
  // The million is kept up to the cut, and the cut is said where sitemap
  // errors are shown.
  auto cutKept = [&] {
    auto got = svc->GetPropertySitemaps(property);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), 1u);
    const app::SitemapSummary& s = got->front();
    std::printf("[ sitemap over the cap: %lld addresses kept, error \"%s\" ]\n", static_cast<long long>(s.URLCount),
                s.Error.c_str());
    EXPECT_GT(s.URLCount, 850000);
    EXPECT_LT(s.URLCount, 1000000);
    EXPECT_NE(s.Error.find("cut at 50.0 MiB"), std::string::npos) << s.Error;
    EXPECT_NE(s.Error.find(std::to_string(s.URLCount) + " addresses"), std::string::npos) << s.Error;
    auto entries = svc->GetSitemapURLs(property, s.URL);
    ASSERT_TRUE(entries);
    EXPECT_EQ(static_cast<int64_t>(entries->size()), s.URLCount);
    EXPECT_EQ(entries->front().URL, "http://127.0.0.1/million/page-0");
  };
  const std::vector<Case> sitemapCases = {
      {"sitemap index naming itself and 10,000 children", "/",
       [&](httplib::Server& s) {
         sitemapSite(s, "/self.xml");
         s.Get("/self.xml", [](const httplib::Request& req, httplib::Response& res) {
           std::string xml = "<sitemapindex><sitemap><loc>" + hostile::origin(req) + "/self.xml</loc></sitemap>";
           for (int i = 0; i < 10000; ++i)
             xml += "<sitemap><loc>" + hostile::origin(req) + "/child/" + std::to_string(i) + ".xml</loc></sitemap>";
           testnet::SendAsIs(res, xml + "</sitemapindex>", "application/xml");
         });
         s.Get(R"(/child/(\d+)\.xml)", [](const httplib::Request& req, httplib::Response& res) {
           res.set_content("<urlset><url><loc>" + hostile::origin(req) + "/c" + std::string(req.matches[1]) +
                               "</loc></url></urlset>",
                           "application/xml");
         });
       }},
      {"sitemap of a million entries, over the cap", "/",
       [&](httplib::Server& s) {
         sitemapSite(s, "/million.xml");
         s.Get("/million.xml", [&](const httplib::Request&, httplib::Response& res) {
           testnet::SendAsIs(res, million, "application/xml");
         });
         // Nothing at the well-known addresses, so the million is the one sitemap.
         s.Get("/sitemap.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
         s.Get("/sitemap_index.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
       },
       false, "", "", 300, 0, cutKept, "", "", true},
      {"gzip bomb as a sitemap", "/",
       [&](httplib::Server& s) {
         sitemapSite(s, "/bombs/3.xml");
         hostile::SitemapBombs(s, 200 << 20);
       }},
      {"sitemap with entity expansion and an external entity", "/",
       [&](httplib::Server& s) {
         sitemapSite(s, "/entities.xml");
         s.Get("/entities.xml", [](const httplib::Request&, httplib::Response& res) {
           std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY file SYSTEM \"file:///etc/passwd\">"
                             "<!ENTITY a \"aaaaaaaaaa\">";
           std::string prev = "a";
           for (char e = 'b'; e <= 'k'; ++e) {
             xml += std::string("<!ENTITY ") + e + " \"";
             for (int i = 0; i < 10; ++i) xml += "&" + prev + ";";
             xml += "\">";
             prev = std::string(1, e);
           }
           xml += "]><urlset><url><loc>http://127.0.0.1/&file;</loc></url><url><loc>http://127.0.0.1/&k;</loc></url>"
                  "</urlset>";
           res.set_content(xml, "application/xml");
         });
       },
       false, "", "root:"},
  };

  // A sitemap index that names itself in other spellings, and at every
  // fetch a new set of children: each refresh must fetch it once and keep
  // only what it found.
  std::atomic<int> selfFetches{0}, walks{0};
  // The property's sitemap rows and their entries, and the bytes they hold.
  auto sitemapRows = [&] {
    auto n = db::QueryAll<std::string>(
        *db, ctx,
        "WITH mine AS (SELECT * FROM sitemaps WHERE property_id = ?1), "
        "entries AS (SELECT * FROM sitemap_urls WHERE sitemap_id IN (SELECT id FROM mine)) "
        "SELECT ((SELECT COUNT(*) FROM mine) + (SELECT COUNT(*) FROM entries)) || ' rows, ' || "
        "((SELECT COALESCE(SUM(LENGTH(url) + LENGTH(COALESCE(raw_xml, ''))), 0) FROM mine) + "
        "(SELECT COALESCE(SUM(LENGTH(url)), 0) FROM entries)) || ' bytes'",
        {property}, [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
    return n ? n->front() : n.error().message();
  };
  // A manual refresh whose second fetch of the sitemap never answers: a
  // StopCrawl must end it.
  std::atomic<int> heldFetches{0};
  std::promise<void> heldArrived;
  auto heldGate = std::make_shared<testnet::Gate>();
  const std::vector<Case> refreshCases = {
      {"sitemap naming itself in other spellings, refreshed thrice", "/",
       [&](httplib::Server& s) {
         sitemapSite(s, "/self.xml");
         s.Get(R"(/(self|%73elf)\.xml)", [&](const httplib::Request& req, httplib::Response& res) {
           ++selfFetches;
           const int walk = ++walks;
           const std::string port = req.get_header_value("Host").substr(req.get_header_value("Host").find(':'));
           std::string xml = "<sitemapindex>";
           const std::string zeroPort = ":00" + port.substr(1);
           for (const std::string& self : {"HTTP://127.0.0.1" + port + "/self.xml", "http://127.0.0.1." + port + "/self.xml",
                                           "http://127.0.0.1" + port + "/%73elf.xml",
                                           "http://127.0.0.1" + port + "/self.xml#again",
                                           "http://127.1" + port + "/self.xml", "http://2130706433" + port + "/self.xml",
                                           "http://0x7f.0.0.1" + port + "/self.xml",
                                           "http://127.0.0.1" + zeroPort + "/self.xml",
                                           "http://127.0.0.1" + port + "/./self.xml",
                                           "http://127.0.0.1" + port + "/x/../self.xml",
                                           "http://127.0.0.1" + port + "/x/%2e%2e/self.xml"})
             xml += "<sitemap><loc>" + self + "</loc></sitemap>";
           for (int i = 0; i < 50; ++i)
             xml += "<sitemap><loc>" + hostile::origin(req) + "/walk" + std::to_string(walk) + "/" + std::to_string(i) +
                    ".xml</loc></sitemap>";
           res.set_content(xml + "</sitemapindex>", "application/xml");
         });
         s.Get(R"(/walk\d+/\d+\.xml)", [](const httplib::Request& req, httplib::Response& res) {
           res.set_content("<urlset><url><loc>" + hostile::origin(req) + req.path + ".page</loc></url></urlset>",
                           "application/xml");
         });
       },
       false, "", "", 60, 128,
       [&] {
         EXPECT_EQ(selfFetches.load(), 1) << "one sitemap fetched under several spellings";
         const std::string first = sitemapRows();
         std::printf("[ sitemap refresh 1: %s, the index fetched %d times ]\n", first.c_str(), selfFetches.load());
         for (int i = 2; i <= 3; ++i) {
           const int before = selfFetches.load();
           ASSERT_TRUE(svc->RefreshPropertySitemaps(property));
           const std::string now = sitemapRows();
           std::printf("[ sitemap refresh %d: %s, the index fetched %d times ]\n", i, now.c_str(),
                       selfFetches.load() - before);
           EXPECT_EQ(now, first) << "rows of earlier walks were kept";
         }
         EXPECT_EQ(selfFetches.load(), 3) << "one sitemap fetched under several spellings";
       }},
      {"manual sitemap refresh stopped", "/",
       [&](httplib::Server& s) {
         sitemapSite(s, "/held.xml");
         s.Get("/held.xml", [&, gate = heldGate](const httplib::Request&, httplib::Response& res) {
           if (++heldFetches == 2) {
             heldArrived.set_value();
             gate->Wait();
           }
           res.status = 404;
         });
       },
       false, "", "", 60, 64,
       [&] {
         auto refresh = std::async(std::launch::async, [&] { return svc->RefreshPropertySitemaps(property); });
         heldArrived.get_future().wait();
         svc->StopCrawl();
         EXPECT_EQ(refresh.wait_for(20s), std::future_status::ready) << "StopCrawl did not end the refresh";
         heldGate->Open();
       }},
  };
  runAll({&sitemapCases, &refreshCases});
}

}  // namespace
