// Access-log import, the crawler-visit report and the AI-crawler access
// report, over a real database file and a crawled loopback site.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/bot_visits.h"
#include "app/bound_service.h"
#include "app/fake_shell.h"
#include "app/service.h"
#include "base/hash.h"
#include "base/json.h"
#include "base/strings.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "settings/settings.h"

namespace {

class VisitEvents : public app::EventEmitter {
 public:
  void Emit(std::string_view name, const std::string& data) override {
    {
      std::lock_guard l(mu);
      seen.emplace_back(std::string(name), data);
    }
    if (onEmit) onEmit(name);
  }
  // Runs on the emitting thread, after the event is kept.
  std::function<void(std::string_view)> onEmit;
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> seen;
};

// A four-page site: "/" links to /a, /b and /c, /a to /b and /c, /b to /c;
// robots.txt keeps GPTBot out of /b.
class BotVisits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::OpenServiceStore(dir, db, queries));
    auto page = [](std::string links) {
      return "<html><head><title>T</title></head><body>" + links + "</body></html>";
    };
    auto& srv = site.server();
    srv.Get("/", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(page(R"(<a href="/a">a</a><a href="/b">b</a><a href="/c">c</a>)"), "text/html");
    });
    srv.Get("/a", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(page(R"(<a href="/b">b</a><a href="/c">c</a>)"), "text/html");
    });
    srv.Get("/b", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(page(R"(<a href="/c">c</a>)"), "text/html");
    });
    srv.Get("/c", [=](const httplib::Request&, httplib::Response& res) { res.set_content(page(""), "text/html"); });
    srv.Get("/robots.txt", [this](const httplib::Request&, httplib::Response& res) {
      res.status = robotsStatus;
      res.set_content(robots, "text/plain");
    });
    site.Start();
    origin = "http://127.0.0.1:" + std::to_string(site.port());
    events = std::make_shared<VisitEvents>();
    svc = app::NewAppService(&shell, events, &queries, db);
    id = property("Site");
    ASSERT_TRUE(svc->StartCrawl(id, origin + "/"));
    svc->waitForBackgroundWork();
    ASSERT_EQ(count("SELECT COUNT(*) FROM scrape_results"), 4);
  }
  void TearDown() override {
    svc.reset();
    site.Stop();
    (void)queries.Close();
    (void)db->Close();
  }
  int64_t property(const std::string& name) {
    auto p = queries.CreateProperty(ctx, {.Uuid = "u-" + name, .Name = name, .Url = origin + "/"});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  int64_t count(const std::string& sql) {
    int64_t n = -1;
    auto st = db->QueryRowContext(ctx, sql).Scan(n);
    EXPECT_TRUE(st) << st.error().message();
    return n;
  }
  std::vector<std::string> texts(const std::string& sql) {
    auto r = db::QueryAll<std::string>(*db, ctx, sql, {}, [](db::Rows& r) -> base::Result<std::string> {
      return r.Text(0);
    });
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::vector<std::string>{};
  }

  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<db::Pool> db;
  db::Queries queries;
  testshell::FakeShell shell;
  std::shared_ptr<VisitEvents> events;
  std::unique_ptr<app::AppService> svc;
  testnet::LoopbackServer site;
  std::string origin;
  std::string robots = "User-agent: GPTBot\nDisallow: /b\n";
  int robotsStatus = 200;
  int64_t id = 0;
};

std::string line(std::string_view path, int status, std::string_view ua,
                 std::string_view time = "01/May/2024:10:00:00 +0000") {
  return "198.51.100.7 - - [" + std::string(time) + "] \"GET " + std::string(path) + " HTTP/1.1\" " +
         std::to_string(status) + " 100 \"-\" \"" + std::string(ua) + "\"\n";
}

constexpr std::string_view kGoogle = "Mozilla/5.0 (compatible; Googlebot/2.1)";
constexpr std::string_view kBing = "Mozilla/5.0 (compatible; bingbot/2.0)";
constexpr std::string_view kGPT = "Mozilla/5.0 (compatible; GPTBot/1.0)";
constexpr std::string_view kClaude = "ClaudeBot/1.0";
constexpr std::string_view kBrowser = "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0";

// Googlebot on /, /a (twice) and an unknown page, Bingbot on /a, GPTBot on
// / and /missing (404, 503), ClaudeBot once with no readable time, a browser
// and a comment.
std::string sampleLog() {
  return "# nginx access log\n" + line("/", 200, kGoogle) + line("/a", 200, kGoogle, "02/May/2024:08:00:00 +0000") +
         line("/a", 200, kGoogle, "02/May/2024:09:00:00 +0000") + line("/gone", 404, kGoogle) + line("/a", 200, kBing) +
         line("/", 200, kGPT) + line("/missing", 404, kGPT) + line("/missing", 503, kGPT) +
         line("/a", 302, kClaude, "not a time") + line("/", 200, kBrowser) + "\n";
}

TEST_F(BotVisits, ImportThroughTheDialogOnceForEachProperty) {
  std::string path = write("access.log", sampleLog());
  shell.paths = {path};
  auto got = svc->ImportBotAccessLog(id);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->FileName, "access.log");
  EXPECT_EQ(got->FileHash.size(), 64u);
  EXPECT_EQ(got->HitCount, 9);
  EXPECT_EQ(got->LinesRead, 12);
  EXPECT_EQ(got->Skipped, 1);
  EXPECT_EQ(got->FormatHint, "combined");
  EXPECT_FALSE(got->Duplicate);
  EXPECT_EQ(got->Message, "Imported 9 bot hits from access.log.");
  ASSERT_EQ(shell.dialogs.size(), 1u);
  EXPECT_EQ(shell.dialogs[0].title, "Import access log (AI / search bots)");
  ASSERT_EQ(shell.dialogs[0].filters.size(), 2u);
  EXPECT_EQ(shell.dialogs[0].filters[0].name, "Log files (*.log;*.txt;*.json;*.jsonl)");
  EXPECT_EQ(shell.dialogs[0].filters[0].patterns, (std::vector<std::string>{"*.log", "*.txt", "*.json", "*.jsonl"}));
  EXPECT_EQ(shell.dialogs[0].filters[1].patterns, std::vector<std::string>{"*"});

  EXPECT_EQ(texts("SELECT bot || ' ' || COALESCE(ts, 'NULL') || ' ' || url || ' ' || status FROM bot_hits "
                  "WHERE bot IN ('claudebot', 'bingbot') ORDER BY id"),
            (std::vector<std::string>{"bingbot 2024-05-01T10:00:00Z " + origin + "/a 200",
                                      "claudebot NULL " + origin + "/a 302"}));
  EXPECT_EQ(texts("SELECT hit_count || ' ' || format_hint || ' ' || file_name FROM bot_log_imports"),
            std::vector<std::string>{"9 combined access.log"});

  // The same bytes under another name are the same file.
  auto again = svc->ImportBotAccessLogPath(id, write("copy.log", sampleLog()));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->Duplicate);
  EXPECT_EQ(again->HitCount, 9);
  EXPECT_EQ(again->LinesRead, 0);
  EXPECT_EQ(again->FormatHint, "");
  EXPECT_EQ(again->Message, "This file was already imported for this property.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), 9);

  int64_t other = property("Other");
  auto elsewhere = svc->ImportBotAccessLogPath(other, path);
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->Duplicate);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), 18);

  // Cancelled dialog; no window at all.
  auto cancelled = svc->ImportBotAccessLog(id);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(base::json::Marshal(*cancelled),
            R"({"file_name":"","file_hash":"","hit_count":0,"lines_read":0,"skipped":0,"format_hint":"","duplicate":false,"message":"Import cancelled."})");
  auto headless = app::NewAppService(nullptr, nullptr, &queries, db);
  EXPECT_EQ(headless->ImportBotAccessLog(id).error().message(), "import requires the desktop app");
  EXPECT_EQ(headless->ImportBotAccessLog(999).error().kind(), base::ErrorKind::NoRow);

  // A progress event went out with the figures of the file.
  std::lock_guard l(events->mu);
  auto it = std::find_if(events->seen.begin(), events->seen.end(),
                         [](const auto& e) { return e.first == "botlogs:import_progress"; });
  ASSERT_NE(it, events->seen.end());
  EXPECT_NE(it->second.find("\"hits\":9"), std::string::npos) << it->second;
}

TEST_F(BotVisits, FilesThatStoreNothing) {
  // No crawler lines: nothing stored, and the file is no duplicate later.
  std::string quiet = write("quiet.log", line("/", 200, kBrowser) + line("/a", 200, kBrowser));
  for (int i = 0; i < 2; ++i) {
    auto got = svc->ImportBotAccessLogPath(id, quiet);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_FALSE(got->Duplicate);
    EXPECT_EQ(got->HitCount, 0);
    EXPECT_EQ(got->Skipped, 2);
    EXPECT_EQ(got->FormatHint, "unknown");
    EXPECT_EQ(got->Message, "No GPTBot/ClaudeBot/Googlebot/\u2026 hits found in this file.");
  }
  // A line past the reader's limit fails the import after hits were read:
  // the transaction holding them is rolled back.
  std::string huge = write("huge.log", line("/", 200, kGPT) + std::string(3 << 20, 'x') + "\n" + line("/a", 200, kGPT));
  auto failed = svc->ImportBotAccessLogPath(id, huge);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("longer than 2 MiB"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_log_imports"), 0);

  auto missing = svc->ImportBotAccessLogPath(id, dir.file("nope.log"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + dir.file("nope.log") + ": No such file or directory");
  EXPECT_EQ(svc->ImportBotAccessLogPath(999, quiet).error().kind(), base::ErrorKind::NoRow);

  auto none = app::NewAppService(nullptr, nullptr);
  EXPECT_EQ(none->ImportBotAccessLog(id).error().message(), "app not initialised");
  EXPECT_EQ(none->ImportBotAccessLogPath(id, quiet).error().message(), "app not initialised");
  EXPECT_EQ(none->ClearBotAccessLogs(id).error().message(), "app not initialised");
  EXPECT_EQ(none->GetBotVisitReport(id).error().message(), "app not initialised");
  EXPECT_EQ(none->GetAIBotAccessReport(id).error().message(), "app not initialised");
}

// Only a regular file is read: a device or a FIFO would never end, and the
// system would open a path only up to a NUL in it.
TEST_F(BotVisits, OnlyRegularFilesAreImported) {
  std::string log = write("a.log", line("/", 200, kGPT));
  std::string fifo = dir.file("pipe.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string cases[] = {"/dev/zero", "/dev/urandom", fifo, dir.file(""), log + std::string("\0.x", 3)};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    auto got = svc->ImportBotAccessLogPath(id, path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), base::ErrorKind::Invalid) << got.error().message();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_log_imports"), 0);
  // The file itself is read, and its digest taken on the way.
  auto got = svc->ImportBotAccessLogPath(id, log);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->FileHash, base::SHA256Hex(line("/", 200, kGPT)));
}

// A long import writes in batches and holds no write lock between them:
// another writer gets its turn while the log is still being read. And the
// import can be cancelled, storing nothing.
TEST_F(BotVisits, ALongImportLetsOtherWritersInAndCanBeCancelled) {
  std::string text;
  for (int i = 0; text.size() < (12u << 20); ++i)
    text += line("/p" + std::to_string(i), 200, i % 10 == 0 ? kGPT : kBrowser);
  std::string path = write("long.log", text);
  std::optional<base::Status> renamed;
  events->onEmit = [&](std::string_view name) {
    if (name != "botlogs:import_progress" || renamed) return;
    // Another connection of the pool, as a rename from the front end would use.
    auto r = db->ExecContext(ctx, "UPDATE properties SET name = 'Renamed' WHERE id = ?", {id});
    renamed = r ? base::Ok() : base::Status(std::unexpected(r.error()));
    ASSERT_TRUE(svc->CancelBotAccessLogImport());
  };
  auto got = svc->ImportBotAccessLogPath(id, path);
  events->onEmit = nullptr;
  ASSERT_TRUE(renamed.has_value());
  EXPECT_TRUE(*renamed) << renamed->error().message();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Message, "Import cancelled.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_log_imports"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), 0);
  EXPECT_EQ(texts("SELECT name FROM properties WHERE id = " + std::to_string(id)), std::vector<std::string>{"Renamed"});

  // Imported in full, it is one import of all its hits.
  auto whole = svc->ImportBotAccessLogPath(id, path);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_GT(whole->HitCount, 5000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), whole->HitCount);
  EXPECT_EQ(texts("SELECT file_hash FROM bot_log_imports"), std::vector<std::string>{base::SHA256Hex(text)});
  auto again = svc->ImportBotAccessLogPath(id, path);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->Duplicate);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), whole->HitCount);
}

// A log of crawler lines only, of at least the given size: its batches are
// in the store well before the reader's first progress event.
std::string crawlerLog(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += line("/q" + std::to_string(i % 5000), 200, kGPT);
  return text;
}

// An import is seen whole or not at all: while its batches are being
// written no view counts them, and a file already imported is refused from
// its digest, before a line of it is read or a row written.
TEST_F(BotVisits, AnImportIsSeenWholeOrNotAtAll) {
  const std::string small = write("small.log", sampleLog());
  ASSERT_TRUE(svc->ImportBotAccessLogPath(id, small));
  const std::string path = write("big.log", crawlerLog(12u << 20));

  std::optional<app::BotVisitReport> during;
  std::optional<app::BotVisitDetails> detailsDuring;
  int64_t storedDuring = 0;
  events->onEmit = [&](std::string_view name) {
    if (name != "botlogs:import_progress" || during) return;
    storedDuring = count("SELECT COUNT(*) FROM bot_hits");
    auto r = svc->GetBotVisitReport(id);
    ASSERT_TRUE(r) << r.error().message();
    during = *r;
    auto d = svc->GetBotVisitDetails(id, "gptbot");
    ASSERT_TRUE(d) << d.error().message();
    detailsDuring = *d;
  };
  auto whole = svc->ImportBotAccessLogPath(id, path);
  events->onEmit = nullptr;
  ASSERT_TRUE(whole) << whole.error().message();
  ASSERT_TRUE(during && detailsDuring);
  // Batches of the big log were in the store, yet the views showed the
  // small import alone.
  EXPECT_GT(storedDuring, 9);
  EXPECT_EQ(during->TotalHits, 9);
  ASSERT_TRUE(during->LastImport);
  EXPECT_EQ(during->LastImport->FileName, "small.log");
  EXPECT_EQ(during->LastImport->HitCount, 9);
  EXPECT_EQ(detailsDuring->TotalHits, 3);
  EXPECT_EQ(detailsDuring->UniqueURLs, 2);
  auto after = svc->GetBotVisitReport(id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->TotalHits, 9 + whole->HitCount);
  EXPECT_EQ(after->LastImport->FileName, "big.log");

  // The same file again: refused from its digest alone.
  size_t progressEvents = 0;
  events->onEmit = [&](std::string_view name) { progressEvents += name == "botlogs:import_progress"; };
  auto again = svc->ImportBotAccessLogPath(id, path);
  events->onEmit = nullptr;
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->Duplicate);
  EXPECT_EQ(again->Message, "This file was already imported for this property.");
  EXPECT_EQ(again->HitCount, whole->HitCount);
  EXPECT_EQ(again->LinesRead, 0);
  EXPECT_EQ(progressEvents, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), 9 + whole->HitCount);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_log_imports"), 2);
}

// What an import cut short by the program's end left (its row still marked
// incomplete, some of its hits written) is counted by no view, and the next
// start removes it whole.
TEST_F(BotVisits, AnImportCutShortIsGoneAtTheNextStart) {
  ASSERT_TRUE(svc->ImportBotAccessLogPath(id, write("small.log", sampleLog())));
  ASSERT_TRUE(db->ExecContext(ctx,
                              "INSERT INTO bot_log_imports (id, property_id, file_name, file_hash, hit_count, "
                              "format_hint, complete) VALUES (77, ?, 'cut.log', 'abc', 0, '', 0)",
                              {id}));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(db->ExecContext(ctx,
                                "INSERT INTO bot_hits (property_id, import_id, ts, bot, path, url, status) "
                                "VALUES (?, 77, '2024-05-03T10:00:00Z', 'claudebot', '/cut', ?, 200)",
                                {id, origin + "/cut"}));
  auto report = svc->GetBotVisitReport(id);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->TotalHits, 9);
  EXPECT_EQ(report->LastImport->FileName, "small.log");
  auto details = svc->GetBotVisitDetails(id, "");
  ASSERT_TRUE(details);
  EXPECT_EQ(details->TotalHits, 9);
  EXPECT_EQ(details->LastSeen, "2024-05-02T09:00:00Z");

  svc.reset();
  svc = app::NewAppService(&shell, events, &queries, db);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_log_imports WHERE id = 77"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), 9);
}

// Closing the service ends an import under way at once: the call answers
// that it was cancelled, no view counts what it had written, and the next
// start removes that whole.
TEST_F(BotVisits, ClosingTheServiceEndsAnImport) {
  const std::string path = write("big.log", crawlerLog(12u << 20));
  std::mutex mu;
  std::condition_variable cv;
  bool reading = false;
  events->onEmit = [&](std::string_view name) {
    if (name != "botlogs:import_progress") return;
    std::lock_guard l(mu);
    reading = true;
    cv.notify_all();
  };
  std::optional<base::Result<app::BotLogImportResult>> got;
  std::thread import([&] { got = svc->ImportBotAccessLogPath(id, path); });
  {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return reading; });
  }
  svc->Close();
  import.join();
  events->onEmit = nullptr;
  ASSERT_TRUE(got && *got) << (got ? got->error().message() : "no answer");
  EXPECT_EQ((*got)->Message, "Import cancelled.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_log_imports WHERE complete = 1"), 0);
  auto report = svc->GetBotVisitReport(id);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_FALSE(report->HasData);
  // Work asked for once the service is closed finds itself cancelled.
  auto later = svc->ImportBotAccessLogPath(id, path);
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(later->Message, "Import cancelled.");

  svc.reset();
  svc = app::NewAppService(&shell, events, &queries, db);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_log_imports"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits"), 0);
}

TEST_F(BotVisits, ReportJoinsHitsToTheCrawledPages) {
  // Before any import: the no-data report with its lists as [].
  auto empty = svc->GetBotVisitReport(id);
  ASSERT_TRUE(empty);
  EXPECT_EQ(base::json::Marshal(*empty),
            R"({"has_data":false,"total_hits":0,"unique_urls":0,"agents":[],"top_paths":[],"google_only":[],"valuable_unvisited_ai":[],"message":"Import an access log (nginx/Apache Combined or Cloudflare JSON) to see which AI bots hit your pages."})");

  // GPTBot fetched /c, the page with three inlinks, under https and "www.":
  // through the merge key it counts as seen, so only /b (two inlinks) is a
  // valuable page no AI crawler visited; /a has one inlink.
  std::string host = "www.127.0.0.1:" + std::to_string(site.port());
  std::string log = sampleLog() + line("https://" + host + "/c", 200, kGPT);
  ASSERT_TRUE(svc->ImportBotAccessLogPath(id, write("a.log", log)));
  auto r = svc->GetBotVisitReport(id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->HasData);
  EXPECT_EQ(r->TotalHits, 10);
  EXPECT_EQ(r->UniqueURLs, 5);
  EXPECT_TRUE(r->Message.empty());
  ASSERT_TRUE(r->LastImport);
  EXPECT_EQ(r->LastImport->FileName, "a.log");
  EXPECT_EQ(r->LastImport->HitCount, 10);
  EXPECT_EQ(r->LastImport->FormatHint, "combined");
  EXPECT_EQ(r->LastImport->ImportedAt.size(), 20u) << r->LastImport->ImportedAt;

  std::vector<std::string> agents;
  for (const auto& a : r->Agents)
    agents.push_back(a.Label + " " + std::to_string(a.HitCount) + "/" + std::to_string(a.URLCount) + "/" +
                     std::to_string(a.Error4xx) + "/" + std::to_string(a.Error5xx));
  EXPECT_EQ(agents, (std::vector<std::string>{"Googlebot 4/3/1/0", "Bingbot 1/1/0/0", "GPTBot 4/3/1/1",
                                              "ClaudeBot 1/1/0/0", "PerplexityBot 0/0/0/0", "CCBot 0/0/0/0",
                                              "AI2Bot 0/0/0/0", "Bytespider 0/0/0/0"}));

  ASSERT_FALSE(r->TopPaths.empty());
  EXPECT_EQ(r->TopPaths[0].URL, origin + "/a");
  EXPECT_EQ(r->TopPaths[0].Path, "/a");
  EXPECT_EQ(r->TopPaths[0].HitCount, 4);
  std::vector<std::string> bots = r->TopPaths[0].Bots;
  std::sort(bots.begin(), bots.end());
  EXPECT_EQ(bots, (std::vector<std::string>{"bingbot", "claudebot", "googlebot"}));

  // /gone: Googlebot only. / was also fetched by GPTBot, /a by ClaudeBot.
  ASSERT_EQ(r->GoogleOnly.size(), 1u);
  EXPECT_EQ(r->GoogleOnly[0].URL, origin + "/gone");
  EXPECT_EQ(r->GoogleOnly[0].GooglebotHits, 1);

  ASSERT_EQ(r->ValuableUnvisitedAI.size(), 1u);
  EXPECT_EQ(r->ValuableUnvisitedAI[0].URL, origin + "/b");
  EXPECT_EQ(r->ValuableUnvisitedAI[0].Path, "/b");
  EXPECT_EQ(r->ValuableUnvisitedAI[0].Inlinks, 2);
  std::string json = base::json::Marshal(r->ValuableUnvisitedAI[0]);
  EXPECT_EQ(json, R"({"url":")" + origin + R"(/b","path":"/b","hit_count":0,"inlinks":2})");

  // Clearing removes both tables' rows; the same file imports again.
  ASSERT_TRUE(svc->ClearBotAccessLogs(id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_hits") + count("SELECT COUNT(*) FROM bot_log_imports"), 0);
  EXPECT_FALSE(svc->GetBotVisitReport(id)->HasData);
  auto re = svc->ImportBotAccessLogPath(id, dir.file("a.log"));
  ASSERT_TRUE(re);
  EXPECT_FALSE(re->Duplicate);
  EXPECT_EQ(re->HitCount, 10);
}

// The linked pages no AI crawler fetched: most inlinks first, pages with as
// many by their address without trailing "/", a page's slash variants summed,
// pages that did not answer 200 and pages with one inlink left out.
TEST_F(BotVisits, ValuableUnvisitedPagesRankByInlinksThenAddress) {
  const int64_t other = property("Ranked");
  const std::string& host = origin;  // where the imported hits are placed
  struct Page {
    const char* path;
    int status;  // 0: no status stored
    int links;   // rows pointing at the path as stored
    int slashLinks;  // rows pointing at it with one more "/"
  };
  const Page pages[] = {{"/d", 200, 2, 0}, {"/c", 0, 1, 1}, {"/b/", 200, 3, 0}, {"/a", 200, 2, 0},
                        {"/e", 404, 5, 0}, {"/f", 200, 1, 0}, {"/seen", 200, 4, 0}};
  int from = 0;
  for (const Page& p : pages) {
    const std::string url = host + p.path;
    ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url, status_code) VALUES (?, ?, ?, ?)",
                                {std::string("r-") + p.path, other, url,
                                 p.status ? db::Arg(int64_t(p.status)) : db::Arg(nullptr)}));
    for (int k = 0; k < p.links + p.slashLinks; ++k)
      ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
                                  {other, host + "/from" + std::to_string(from++), k < p.links ? url : url + "/"}));
  }
  ASSERT_TRUE(svc->ImportBotAccessLogPath(other, write("r.log", line("/seen", 200, kGPT))));
  auto r = svc->GetBotVisitReport(other);
  ASSERT_TRUE(r) << r.error().message();
  std::vector<std::string> listed;
  for (const auto& row : r->ValuableUnvisitedAI)
    listed.push_back(row.Path + " " + std::to_string(row.Inlinks));
  EXPECT_EQ(listed, (std::vector<std::string>{"/b/ 3", "/a 2", "/c 2", "/d 2"}));
}

TEST_F(BotVisits, DetailsOfTheVisits) {
  ASSERT_TRUE(svc->ImportBotAccessLogPath(id, write("a.log", sampleLog())));
  auto all = svc->GetBotVisitDetails(id, "");
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->TotalHits, 9);
  EXPECT_EQ(all->FirstSeen, "2024-05-01T10:00:00Z");
  EXPECT_EQ(all->LastSeen, "2024-05-02T09:00:00Z");
  std::vector<std::string> days;
  for (const auto& d : all->Days) days.push_back(d.Day + " " + d.Bot + " " + std::to_string(d.Hits));
  EXPECT_EQ(days, (std::vector<std::string>{"2024-05-01 bingbot 1", "2024-05-01 googlebot 2", "2024-05-01 gptbot 3",
                                            "2024-05-02 googlebot 2"}));
  std::vector<std::string> statuses;
  for (const auto& s : all->Statuses) statuses.push_back(std::to_string(s.Status) + ":" + std::to_string(s.Hits));
  EXPECT_EQ(statuses, (std::vector<std::string>{"200:5", "302:1", "404:2", "503:1"}));
  ASSERT_EQ(all->MostCrawled.size(), 4u);
  EXPECT_EQ(all->MostCrawled[0].URL, origin + "/a");
  EXPECT_EQ(all->MostCrawled[0].LastSeen, "2024-05-02T09:00:00Z");
  EXPECT_TRUE(all->MostCrawled[0].InCrawl);
  EXPECT_EQ(all->MostCrawled[0].PageID, base::UUIDv5URL(origin + "/a"));
  EXPECT_TRUE(all->NotInCrawl[0].PageID.empty());
  EXPECT_EQ(all->LeastCrawled.front().Hits, 1);
  EXPECT_EQ(all->LeastCrawled.back().URL, origin + "/a");
  // /gone and /missing were fetched but are not pages of the crawl; /b and
  // /c are crawled pages no bot fetched, /c with more inlinks first.
  EXPECT_EQ(all->NotInCrawlCount, 2);
  EXPECT_EQ(all->CrawledPages, 4);
  EXPECT_EQ(all->NeverVisitedCount, 2);
  ASSERT_EQ(all->NeverVisited.size(), 2u);
  EXPECT_EQ(all->NeverVisited[0].URL, origin + "/c");
  EXPECT_EQ(all->NeverVisited[0].Inlinks, 3);

  auto gpt = svc->GetBotVisitDetails(id, "gptbot");
  ASSERT_TRUE(gpt) << gpt.error().message();
  EXPECT_EQ(gpt->TotalHits, 3);
  ASSERT_EQ(gpt->MostCrawled.size(), 2u);
  EXPECT_EQ(gpt->MostCrawled[0].URL, origin + "/missing");
  EXPECT_EQ(gpt->MostCrawled[0].Status, 503);  // the latest of its hits
  EXPECT_EQ(gpt->NeverVisitedCount, 3);

  // Once every crawled page was fetched none is left never visited, and the
  // inlinks read on the side for them is dropped without failing the call.
  ASSERT_TRUE(svc->ImportBotAccessLogPath(id, write("b.log", line("/b", 200, kGPT) + line("/c", 200, kGPT))));
  auto every = svc->GetBotVisitDetails(id, "");
  ASSERT_TRUE(every) << every.error().message();
  EXPECT_EQ(every->TotalHits, 11);
  EXPECT_EQ(every->NeverVisitedCount, 0);
  EXPECT_TRUE(every->NeverVisited.empty());
}

// The least crawled are the fewest-hit addresses, fewest first and those with
// as many in reverse address order, however many addresses there are.
TEST_F(BotVisits, LeastCrawledAreTheFewestHitAddresses) {
  std::string log = line("/top", 200, kGPT) + line("/top", 200, kGPT) + line("/top", 200, kGPT);
  for (int i = 0; i < 55; ++i) {
    const std::string path = "/p" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    log += line(path, 200, kGPT);
    if (i % 10 == 0) log += line(path, 200, kGPT);
  }
  ASSERT_TRUE(svc->ImportBotAccessLogPath(id, write("many.log", log)));
  auto d = svc->GetBotVisitDetails(id, "gptbot");
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->LeastCrawled.size(), 50u);
  std::vector<std::string> least;
  for (const auto& row : d->LeastCrawled) least.push_back(row.Path + " " + std::to_string(row.Hits));
  // 49 addresses with one hit (p54 down to p01, without p10 ... p50), then
  // the first of those with two.
  std::vector<std::string> want;
  for (int i = 54; i >= 1; --i)
    if (i % 10 != 0) want.push_back("/p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " 1");
  want.push_back("/p50 2");
  EXPECT_EQ(least, want);
  ASSERT_FALSE(d->MostCrawled.empty());
  EXPECT_EQ(d->MostCrawled[0].Path, "/top");
}

// The figures of the one pass over the hits against the grouping queries
// they stand for, on hits made to tie: more addresses with as many hits than
// the lists hold, hits at one time told apart by their order, hits without a
// time or status, several bots on one address.
TEST_F(BotVisits, VisitFiguresMatchTheirQueries) {
  const int64_t other = property("Ties");
  const char* bots[] = {"googlebot", "gptbot", "bingbot", "claudebot"};
  ASSERT_TRUE(db::InTx(*db, ctx, [&](db::Tx& tx) -> base::Status {
    for (int i = 0; i < 130; ++i) {
      const std::string url = origin + "/t" + std::to_string(i % 70) + (i % 7 == 0 ? "/" : "");
      for (int k = 0; k <= i % 3; ++k) {
        const int n = i * 3 + k;
        db::Arg ts = n % 11 == 0 ? db::Arg(nullptr)
                                 : db::Arg("2024-05-0" + std::to_string(1 + n % 3) + "T1" + std::to_string(n % 2) + ":00:00Z");
        db::Arg status = n % 13 == 0 ? db::Arg(nullptr) : db::Arg(int64_t(n % 5 == 0 ? 404 : n % 17 == 0 ? 503 : 200));
        TRY(tx.ExecContext(ctx,
                           "INSERT INTO bot_hits (property_id, ts, bot, path, url, status) VALUES (?, ?, ?, ?, ?, ?)",
                           {other, ts, std::string(bots[(i + k) % (i % 5 == 0 ? 1 : 4)]),
                            "/t" + std::to_string(i % 70) + "?v=" + std::to_string(k), url, status}));
      }
    }
    return base::Ok();
  }));
  auto rows = [&](const std::string& sql, const std::string& bot = "") {
    std::vector<std::string> out;
    auto r = sql.find("?2") == std::string::npos ? db->QueryContext(ctx, sql, {other})
                                                 : db->QueryContext(ctx, sql, {other, bot});
    EXPECT_TRUE(r) << r.error().message();
    if (!r) return out;
    for (;;) {
      auto more = r->Next();
      if (!more || !*more) break;
      std::string joined;
      for (int c = 0; c < r->ColumnCount(); ++c) joined += (c ? "|" : "") + (r->IsNull(c) ? "-" : r->Text(c));
      out.push_back(joined);
    }
    return out;
  };
  auto report = svc->GetBotVisitReport(other);
  ASSERT_TRUE(report) << report.error().message();
  std::vector<std::string> top, googleOnly, agents;
  for (const auto& t : report->TopPaths)
    top.push_back(t.URL + "|" + t.Path + "|" + std::to_string(t.HitCount) + "|" + base::Join(t.Bots, ","));
  for (const auto& t : report->GoogleOnly) googleOnly.push_back(t.URL + "|" + t.Path + "|" + std::to_string(t.HitCount));
  for (const auto& a : report->Agents)
    if (a.HitCount)
      agents.push_back(a.ID + "|" + std::to_string(a.HitCount) + "|" + std::to_string(a.URLCount) + "|" +
                       std::to_string(a.Error4xx) + "|" + std::to_string(a.Error5xx));
  std::sort(agents.begin(), agents.end());
  EXPECT_EQ(top, rows("SELECT url, MAX(path), COUNT(*) AS n, GROUP_CONCAT(DISTINCT bot) FROM bot_hits "
                      "WHERE property_id = ?1 GROUP BY url ORDER BY n DESC LIMIT 40"));
  EXPECT_EQ(googleOnly, rows("SELECT h.url, MAX(h.path), COUNT(*) AS n FROM bot_hits h WHERE h.property_id = ?1 "
                             "AND h.bot = 'googlebot' AND NOT EXISTS (SELECT 1 FROM bot_hits o WHERE o.property_id = "
                             "h.property_id AND o.url = h.url AND o.bot NOT IN ('googlebot', 'bingbot')) "
                             "GROUP BY h.url ORDER BY n DESC LIMIT 50"));
  EXPECT_EQ(agents, rows("SELECT bot, COUNT(*), COUNT(DISTINCT url), "
                         "SUM(CASE WHEN status BETWEEN 400 AND 499 THEN 1 ELSE 0 END), "
                         "SUM(CASE WHEN status >= 500 THEN 1 ELSE 0 END) FROM bot_hits WHERE property_id = ?1 "
                         "GROUP BY bot ORDER BY bot"));
  EXPECT_EQ(std::to_string(report->TotalHits) + "|" + std::to_string(report->UniqueURLs),
            rows("SELECT COUNT(*), COUNT(DISTINCT url) FROM bot_hits WHERE property_id = ?1").at(0));

  const std::string where = " WHERE property_id = ?1 AND (?2 = '' OR bot = ?2) ";
  for (const std::string bot : {"", "gptbot", "googlebot"}) {
    auto d = svc->GetBotVisitDetails(other, bot);
    ASSERT_TRUE(d) << d.error().message();
    std::vector<std::string> most, days, statuses;
    for (const auto& m : d->MostCrawled)
      most.push_back(m.URL + "|" + m.Path + "|" + std::to_string(m.Hits) + "|" + (m.LastSeen.empty() ? "-" : m.LastSeen) +
                     "|" + std::to_string(m.Status) + "|" + base::Join(m.Bots, ","));
    for (const auto& day : d->Days) days.push_back(day.Day + "|" + day.Bot + "|" + std::to_string(day.Hits));
    for (const auto& st : d->Statuses) statuses.push_back(std::to_string(st.Status) + "|" + std::to_string(st.Hits));
    EXPECT_EQ(most, rows("SELECT url, MAX(path), COUNT(*) AS n, MAX(ts), COALESCE((SELECT status FROM bot_hits l "
                         "WHERE l.property_id = ?1 AND l.url = h.url AND (?2 = '' OR l.bot = ?2) "
                         "ORDER BY l.ts DESC, l.id DESC LIMIT 1), 0), GROUP_CONCAT(DISTINCT bot) FROM bot_hits h" +
                             where + "GROUP BY url ORDER BY n DESC, url LIMIT 50",
                         bot))
        << bot;
    EXPECT_EQ(days, rows("SELECT substr(ts, 1, 10) AS day, bot, COUNT(*) FROM bot_hits" + where +
                             "AND ts IS NOT NULL GROUP BY day, bot ORDER BY day, bot",
                         bot))
        << bot;
    EXPECT_EQ(statuses,
              rows("SELECT COALESCE(status, 0) AS s, COUNT(*) FROM bot_hits" + where + "GROUP BY s ORDER BY s", bot))
        << bot;
    EXPECT_EQ(std::to_string(d->TotalHits) + "|" + std::to_string(d->UniqueURLs) + "|" + d->FirstSeen + "|" +
                  d->LastSeen,
              rows("SELECT COUNT(*), COUNT(DISTINCT url), MIN(ts), MAX(ts) FROM bot_hits" + where, bot).at(0))
        << bot;
    EXPECT_EQ(d->NotInCrawlCount, d->UniqueURLs) << bot;  // none of the addresses is a crawled page
  }
}

// The details meet hits and pages by merge key: of two stored variants of
// one address the first in address order stands, with its own id and title;
// the never-visited list is capped, most inlinks first, then by address,
// each with its id and title (none stored reads as "").
TEST_F(BotVisits, DetailsShowTheStandingVariantOfEachPage) {
  const int64_t other = property("Variants");
  auto page = [&](const std::string& path, const std::string& pageID, std::optional<std::string> title) {
    ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url, title) VALUES (?, ?, ?, ?)",
                                {pageID, other, origin + path, title ? db::Arg(*title) : db::Arg(nullptr)}));
  };
  auto link = [&](const std::string& to) {
    ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
                                {other, origin + "/hub", origin + to}));
  };
  page("/x/", "r-x-slash", "X slash");
  page("/x", "r-x", "X");
  page("/y", "r-y", std::nullopt);
  page("/y/", "r-y-slash", "Y slash");
  page("/z", "r-z", "Z");
  for (int i = 0; i < 110; ++i) {
    char path[8];
    std::snprintf(path, sizeof path, "/p%03d", i);
    page(path, std::string("r") + path, i == 5 ? std::nullopt : std::optional<std::string>(std::string("P") + path));
  }
  link("/z");
  link("/z/");
  link("/x/");
  ASSERT_TRUE(svc->ImportBotAccessLogPath(other, write("v.log", line("/y/", 200, kGPT) + line("/y/", 200, kGPT) +
                                                                   line("/gone", 404, kGPT))));
  auto d = svc->GetBotVisitDetails(other, "");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->CrawledPages, 113);
  ASSERT_EQ(d->MostCrawled.size(), 2u);
  EXPECT_EQ(d->MostCrawled[0].URL, origin + "/y/");
  EXPECT_TRUE(d->MostCrawled[0].InCrawl);
  EXPECT_EQ(d->MostCrawled[0].PageID, "r-y");
  EXPECT_FALSE(d->MostCrawled[1].InCrawl);
  EXPECT_TRUE(d->MostCrawled[1].PageID.empty());
  ASSERT_EQ(d->LeastCrawled.size(), 2u);
  EXPECT_EQ(d->LeastCrawled[1].PageID, "r-y");
  ASSERT_EQ(d->NotInCrawl.size(), 1u);
  EXPECT_TRUE(d->NotInCrawl[0].PageID.empty());

  std::vector<std::string> want{origin + "/z|Z|r-z|2", origin + "/x|X|r-x|1"};
  for (int i = 0; i < 98; ++i) {
    char path[8];
    std::snprintf(path, sizeof path, "/p%03d", i);
    want.push_back(origin + path + "|" + (i == 5 ? "" : std::string("P") + path) + "|r" + path + "|0");
  }
  std::vector<std::string> never;
  for (const auto& p : d->NeverVisited)
    never.push_back(p.URL + "|" + p.Title + "|" + p.PageID + "|" + std::to_string(p.Inlinks));
  EXPECT_EQ(d->NeverVisitedCount, 112);
  EXPECT_EQ(never, want);
}

TEST_F(BotVisits, AIAccessFromTheStoredRobotsTxt) {
  // The crawl stored robots.txt: GPTBot may not fetch /b.
  auto r = svc->GetAIBotAccessReport(id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->HasRobotsTxt);
  EXPECT_EQ(r->URLsSampled, 4);
  EXPECT_EQ(r->URLsTotal, 4);
  ASSERT_EQ(r->Agents.size(), 7u);
  EXPECT_EQ(r->Agents[0].ID, "googlebot");
  EXPECT_EQ(r->Agents[1].Label, "GPTBot");
  EXPECT_EQ(r->Agents[1].BlockedCount, 1);
  EXPECT_EQ(r->Agents[1].AllowedCount, 3);
  EXPECT_EQ(r->Agents[2].BlockedCount, 0);
  ASSERT_EQ(r->AIBlockedVsGoogle.size(), 1u);
  EXPECT_EQ(base::json::Marshal(r->AIBlockedVsGoogle[0]),
            R"({"url":")" + origin + R"(/b","path":"/b","googlebot_allowed":true,"blocked_by":["GPTBot"],"matched_rules":{"GPTBot":"/b"}})");
  EXPECT_TRUE(r->Message.empty());

  struct Case {
    std::string name, stored, live;
    int liveStatus;
    std::vector<int64_t> blocked;  // per agent
    size_t listed;
    std::string message;
  };
  const std::string none = "No sampled pages are open to Googlebot but blocked for the listed AI crawlers.";
  const Case cases[] = {
      {"everyone out of /a", "User-agent: *\nDisallow: /a\n", "", 200, {1, 1, 1, 1, 1, 1, 1}, 0, none},
      {"mozilla group", "User-agent: mozilla\nDisallow: /\n", "", 200, {4, 4, 0, 4, 4, 4, 4}, 0, none},
      {"empty disallow", "User-agent: GPTBot\nDisallow:\n", "", 200, {0, 0, 0, 0, 0, 0, 0}, 0, none},
      {"claude out of everything", "User-agent: claudebot\nDisallow: /\n", "", 200, {0, 0, 4, 0, 0, 0, 0}, 4, ""},
      // White space only counts as no stored copy: the site is asked again.
      {"blank copy, live file", " \n\t", "User-agent: ccbot\nDisallow: /c\n", 200, {0, 0, 0, 0, 1, 0, 0}, 1, ""},
      {"blank copy, no file", " ", "gone", 404, {0, 0, 0, 0, 0, 0, 0}, 0,
       "No robots.txt found — all sampled URLs are treated as allowed for every crawler."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(settings::SetPropertyRobots(ctx, db.get(), id, c.stored, base::Now()));
    robots = c.live;
    robotsStatus = c.liveStatus;
    auto got = svc->GetAIBotAccessReport(id);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    std::vector<int64_t> blocked;
    for (const auto& a : got->Agents) {
      blocked.push_back(a.BlockedCount);
      EXPECT_EQ(a.AllowedCount + a.BlockedCount, 4) << c.name;
    }
    EXPECT_EQ(blocked, c.blocked) << c.name;
    EXPECT_EQ(got->AIBlockedVsGoogle.size(), c.listed) << c.name;
    EXPECT_EQ(got->Message, c.message) << c.name;
  }
}

TEST_F(BotVisits, AIAccessSampleIsCapped) {
  // 2500 stored pages of which the sample takes the 2000 newest; an address
  // with a query is tested on its path alone.
  ASSERT_TRUE(settings::SetPropertyRobots(ctx, db.get(), id, "User-agent: GPTBot\nDisallow: /p\n", base::Now()));
  ASSERT_TRUE(db::InTx(*db, ctx, [&](db::Tx& tx) -> base::Status {
    for (int i = 0; i < 2496; ++i)
      TRY(tx.ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url) VALUES (?, ?, ?)",
                         {"p" + std::to_string(i), id, origin + "/p" + std::to_string(i) + "?q=" + std::to_string(i)}));
    return base::Ok();
  }));
  auto r = svc->GetAIBotAccessReport(id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->URLsTotal, 2500);
  EXPECT_EQ(r->URLsSampled, 2000);
  EXPECT_EQ(r->AIBlockedVsGoogle.size(), 200u);
  EXPECT_EQ(r->Agents[1].BlockedCount + r->Agents[1].AllowedCount, 2000);
  EXPECT_EQ(r->Message, "Compared 2000 of 2500 crawled URLs (cap 2000).");
  for (const auto& row : r->AIBlockedVsGoogle) EXPECT_EQ(row.Path.find('?'), std::string::npos) << row.Path;
}

TEST(BotVisitHelpers, SplitCSVAndURLPath) {
  EXPECT_EQ(app::splitCSV("googlebot, gptbot,,  ,ccbot"), (std::vector<std::string>{"googlebot", "gptbot", "ccbot"}));
  EXPECT_TRUE(app::splitCSV("").empty());
  EXPECT_EQ(app::parseURLPath("https://x.test/a%20b?q").value(), "/a b");
  EXPECT_EQ(app::parseURLPath("https://x.test").value(), "/");
  EXPECT_FALSE(app::parseURLPath("http://[::1"));
}

}  // namespace
