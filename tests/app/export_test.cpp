// The dialog exports over a real database file: the window check, the save
// dialog's request, a cancelled or failing dialog, the bytes of each file,
// the paging of the JSON Lines export and the Search Console CSV from a
// loopback vendor relay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/bound_service.h"
#include "app/export_service.h"
#include "app/save_dialog.h"
#include "app/service.h"
#include "base/json.h"
#include "base/log.h"
#include "common/fake_vendor.h"
#include "common/google_answers.h"
#include "common/testutil.h"
#include "export/frame.h"
#include "fake_shell.h"
#include "net/loopback.h"
#include "results/results.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using testvendor::Answer;
using testvendor::FakeVendor;
using testvendor::Seen;
using testvendor::ServerURLEnv;
using Json = base::json::Value;

using testgoogle::fixedToday;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> logged;
std::mutex loggedMu;
void keepLog(std::string_view line) {
  std::lock_guard l(loggedMu);
  logged.emplace_back(line);
}
size_t loggedWith(std::string_view needle) {
  std::lock_guard l(loggedMu);
  size_t n = 0;
  for (const auto& line : logged) n += line.find(needle) != std::string::npos;
  return n;
}

// The save dialog: a queued failure first, else the next queued path
// (nullopt: the user cancels; nothing queued: cancelled too).
class FakeSaveDialog : public app::SaveDialogHost {
 public:
  base::Result<std::string> ShowSaveDialog(const app::FileDialog& d) override {
    std::lock_guard l(mu);
    dialogs.push_back(d);
    if (failure) {
      auto e = *failure;
      failure.reset();
      return std::unexpected(e);
    }
    if (paths.empty()) return std::string();
    auto p = paths.front();
    paths.erase(paths.begin());
    return p.value_or(std::string());
  }
  std::mutex mu;
  std::vector<app::FileDialog> dialogs;
  std::vector<std::optional<std::string>> paths;
  std::optional<base::Error> failure;
};

// One save dialog asked for with this title and name, the export's own
// filter first and "All files" second.
void expectOneDialog(const std::vector<app::FileDialog>& dialogs, const std::string& title, const std::string& name,
                     const std::string& filter, const std::string& pattern) {
  ASSERT_EQ(dialogs.size(), 1u);
  const app::FileDialog& d = dialogs[0];
  EXPECT_EQ(d.title, title);
  EXPECT_EQ(d.suggestedName, name);
  ASSERT_EQ(d.filters.size(), 2u);
  EXPECT_EQ(d.filters[0].name, filter);
  EXPECT_EQ(d.filters[0].patterns, std::vector<std::string>{pattern});
  EXPECT_EQ(d.filters[1].name, "All files");
  EXPECT_EQ(d.filters[1].patterns, std::vector<std::string>{"*"});
}

class ExportService : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORVATEL_ACCOUNT_TOKEN", "acct-tok", 1);
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    testutil::UseVocabularyCache(dir);
    ASSERT_TRUE(testutil::OpenServiceStore(dir, db, queries));
    svc = app::NewAppService(&shell, nullptr, &queries, db);
    svc->setClock(fixedToday);
    svc->Bind(reg);
    exports = std::make_unique<app::DialogExports>(*svc, &dialog, &shell, &queries, db);
    exports->Bind(reg);
    out = dir.file("out");
    std::filesystem::create_directories(out);
    vendor.handle("POST /api/proxy/gsc", [this](const Seen& s) {
      auto env = base::json::Parse(s.body);
      if (!env || !gsc) return Answer{500, "no handler"};
      return gsc(*env);
    });
  }
  void TearDown() override {
    base::SetLogSink(nullptr);
    exports.reset();
    svc.reset();
    unsetenv("QUORVATEL_ACCOUNT_TOKEN");
    settings::SetSecretStore(nullptr);
    (void)queries.Close();
    (void)db->Close();
  }

  int64_t property(const std::string& name, const std::string& url = "http://127.0.0.1:9/") {
    static int n = 0;
    auto p = queries.CreateProperty(ctx, {.Uuid = "p" + std::to_string(++n), .Name = name, .Url = url});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }
  void page(int64_t propertyID, const std::string& url, const std::string& title, int64_t status = 200) {
    models::Result r;
    r.URL = url;
    r.Title = title;
    r.StatusCode = status;
    auto params = results::ResultToUpsertParams(propertyID, r);
    auto st = results::UpsertWithRetry(ctx, queries, params);
    ASSERT_TRUE(st) << st.error().message();
  }
  // The next save dialog answers this file of the output folder.
  std::string answer(const std::string& name) {
    std::string p = out + "/" + name;
    dialog.paths.push_back(p);
    return p;
  }
  std::string call(std::string_view name, std::string_view args) {
    auto r = testutil::CallBound(reg, name, args);
    return r ? *r : "ERROR " + r.error().message();
  }

  testutil::TempDir dir;
  std::string out;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<db::Pool> db;
  db::Queries queries;
  testshell::FakeShell shell;
  std::unique_ptr<app::AppService> svc;
  FakeSaveDialog dialog;
  std::unique_ptr<app::DialogExports> exports;
  binding::Registry reg;
  FakeVendor vendor;
  ServerURLEnv env{vendor.base()};
  std::function<Answer(const Json&)> gsc;
};

// Every dialog export, called by name as the front end does.
const std::pair<std::string_view, std::string_view> kDialogExports[] = {
    {"SaveVerificationsCSV", R"(["v.csv","a,b\n"])"},
    {"ExportClientReport", R"([424242,"html"])"},
    {"ExportClientReport", R"([424242,"pdf"])"},
    {"ExportSearchConsoleCSV", R"([424242,"",""])"},
    {"ExportWebpagesJSONL", "[424242]"},
    {"ExportDashboardSummary", "[424242]"},
    {"SaveCompetitorReportExport", "[424242]"},
};

TEST_F(ExportService, WithoutAWindowEveryDialogExportFailsWithTheHeadlessError) {
  app::DialogExports headless(*svc, nullptr, nullptr, &queries, db);
  binding::Registry r;
  headless.Bind(r);
  for (const auto& [name, args] : kDialogExports) {
    auto got = testutil::CallBound(r, name, args);
    ASSERT_FALSE(got) << name;
    EXPECT_TRUE(exports::IsHeadlessError(got.error())) << name << ": " << got.error().message();
  }
  // The methods themselves hand back the value itself.
  auto direct = headless.ExportWebpagesJSONL(424242);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().code(), exports::kHeadlessCode);
  EXPECT_TRUE(dialog.dialogs.empty());
  // The preview needs no window.
  EXPECT_EQ(*testutil::CallBound(r, "PreviewGeneratedSitemapCount", "[424242]"), R"({"url_count":0})");
  // Nor does the writer-based exports' entry point, which a host calls by
  // name: the writer holds only the service, nothing that travels as data.
  auto writer = testutil::CallBound(r, "ExportWriter", "[]");
  ASSERT_TRUE(writer) << writer.error().message();
  EXPECT_EQ(*writer, "{}");
}

// A section's default file name is its kind and the date stamp alone,
// whatever the property is called.
TEST_F(ExportService, SectionCSVsAreNamedByKindAndDate) {
  int64_t acme = property("Acme Shop"), bare = property("***");
  for (const auto& [id, section, want] : std::vector<std::tuple<int64_t, std::string, std::string>>{
           {acme, "topics", "topics-export-2026-12-15.csv"},
           {acme, "high-impact", "high-impact-export-2026-12-15.csv"},
           {bare, "templates", "templates-export-2026-12-15.csv"}}) {
    SCOPED_TRACE(section);
    dialog.dialogs.clear();
    std::string path = answer(section + ".csv");
    EXPECT_EQ(call("ExportAnalyticsSectionCSV", fmt::format(R"([{}, "{}", "", ""])", id, section)),
              base::json::Quote(path));
    ASSERT_EQ(dialog.dialogs.size(), 1u);
    EXPECT_EQ(dialog.dialogs[0].suggestedName, want);
    EXPECT_EQ(dialog.dialogs[0].title, "Save CSV");
  }
}

TEST_F(ExportService, VerificationsCSVThroughTheDialog) {
  std::string path = answer("v.csv");
  std::string csv = "URL,Title\nhttps://a.test/,\"Hi, there\"\r\n";
  EXPECT_EQ(call("SaveVerificationsCSV", base::json::Write(Json::MakeArray({Json("issues 2026.csv"), Json(csv)}))),
            base::json::Quote(path));
  EXPECT_EQ(readFile(path), "\xEF\xBB\xBF" + csv);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());

  expectOneDialog(dialog.dialogs, "Save verifications CSV", "issues 2026.csv", "CSV files (*.csv)", "*.csv");

  // Empty text: the mark alone.
  std::string empty = answer("empty.csv");
  EXPECT_EQ(call("SaveVerificationsCSV", R"(["e.csv",""])"), base::json::Quote(empty));
  EXPECT_EQ(readFile(empty), "\xEF\xBB\xBF");
}

// The sitemap button's count reads fewer columns than the export: it must
// count the addresses the exported file lists, over pages that are kept,
// left out for their status, redirect, noindex or another canonical, named
// again under a host variant, or naming themselves in a way only parsing
// decides.
TEST_F(ExportService, GeneratedSitemapCountIsWhatTheFileLists) {
  int64_t id = property("Site", "https://a.test/");
  struct Row {
    std::string url;
    int64_t status = 200, redirects = 0;
    std::string canonical, robots;
  };
  const Row rows[] = {
      {"https://a.test/"},
      {"https://a.test/a", 200, 0, "https://a.test/a"},
      {"https://www.a.test/a", 200, 0, "https://www.a.test/a"},
      {"https://a.test/b", 404},
      {"https://a.test/c", 200, 1},
      {"https://a.test/d", 200, 0, "", "NoIndex, follow"},
      {"https://a.test/e", 200, 0, "https://a.test/other"},
      {"https://a.test/f/../g", 200, 0, "https://a.test/f/../g"},
      {"https://a.test/h", 200, 0, " h "},
      {"https://A.test/i/", 200, 0, "https://A.test/i/"},
  };
  for (const Row& r : rows) {
    page(id, r.url, "T", r.status);
    ASSERT_TRUE(db->ExecContext(ctx,
                                "UPDATE scrape_results SET redirect_count = ?, canonical_url = ?, x_robots_tag = ? "
                                "WHERE property_id = ? AND url = ?",
                                {r.redirects, r.canonical, r.robots, id, r.url}));
  }
  std::string path = answer("sitemap.xml");
  EXPECT_EQ(call("ExportGeneratedSitemap", "[" + std::to_string(id) + "]"), base::json::Quote(path));
  std::string xml = readFile(path);
  size_t listed = 0;
  for (size_t at = xml.find("<loc>"); at != std::string::npos; at = xml.find("<loc>", at + 1)) ++listed;
  EXPECT_GE(listed, 4u) << xml;
  EXPECT_EQ(call("PreviewGeneratedSitemapCount", "[" + std::to_string(id) + "]"),
            R"({"url_count":)" + std::to_string(listed) + "}");
}

TEST_F(ExportService, CancelledFailingAndUnwritableDialogs) {
  int64_t id = property("Site");
  page(id, "https://a.test/", "Home");
  const std::string idArg = "[" + std::to_string(id) + "]";
  const std::pair<std::string, std::string> calls[] = {
      {"SaveVerificationsCSV", R"(["v.csv","a"])"},
      {"ExportClientReport", "[" + std::to_string(id) + ",\"html\"]"},
      {"ExportSearchConsoleCSV", ""},  // needs a site: below
      {"ExportWebpagesJSONL", idArg},
      {"ExportDashboardSummary", idArg},
      {"SaveCompetitorReportExport", idArg},
  };
  for (const auto& [name, args] : calls) {
    if (args.empty()) continue;
    // Cancelled: the empty path, no error, nothing written.
    dialog.paths.push_back(std::nullopt);
    EXPECT_EQ(call(name, args), "\"\"") << name;
    // The dialog fails: wrapped, nothing written.
    dialog.failure = base::Error("portal gone");
    EXPECT_EQ(call(name, args), "ERROR save dialog: portal gone") << name;
    EXPECT_TRUE(std::filesystem::is_empty(out)) << name;
    // A folder that does not exist.
    dialog.paths.push_back(out + "/missing/file");
    std::string got = call(name, args);
    std::string prefix = name == "ExportWebpagesJSONL" ? "ERROR create file: open " : "ERROR write file: open ";
    EXPECT_EQ(got, prefix + out + "/missing/file: no such file or directory") << name;
  }
}

TEST_F(ExportService, UnknownPropertyFailsBeforeAnyDialog) {
  for (const auto& name : {"ExportWebpagesJSONL", "ExportDashboardSummary"}) {
    std::string got = call(name, "[424242]");
    EXPECT_TRUE(got.starts_with("ERROR get")) << name << ": " << got;
  }
  EXPECT_EQ(call("ExportWebpagesJSONL", "[424242]"), "ERROR get property: sql: no rows in result set");
  // The competitor report's own read of the property answers unwrapped.
  EXPECT_EQ(call("SaveCompetitorReportExport", "[424242]"), "ERROR sql: no rows in result set");
  EXPECT_EQ(call("SaveCompetitorReportExport", "[0]"), "ERROR invalid property id");
  EXPECT_TRUE(dialog.dialogs.empty());
}

TEST_F(ExportService, CompetitorReportThroughTheDialog) {
  base::SetLogSink(keepLog);
  int64_t id = property("Bean & Co <Roasters>", "");
  std::string path = answer("report.html");
  EXPECT_EQ(call("SaveCompetitorReportExport", fmt::format("[{}]", id)), base::json::Quote(path));
  EXPECT_EQ(loggedWith(fmt::format("method=SaveCompetitorReportExport fields={{\"property_id\":{}}}", id)), 1u);

  expectOneDialog(dialog.dialogs, "Save competitor report", "competitor-report-beancoroasters-2026-12-15.html",
                  "HTML files (*.html)", "*.html");

  // The page itself, whole: no byte-order mark, the name escaped, the
  // header's address line falling back to the name.
  std::string html = readFile(path);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n")) << html.substr(0, 40);
  EXPECT_TRUE(html.ends_with("</html>\n"));
  EXPECT_NE(html.find("<title>Competitor Report \xE2\x80\x93 Bean &amp; Co &lt;Roasters&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"url\">Bean &amp; Co &lt;Roasters&gt;</div>"), std::string::npos);
  EXPECT_NE(html.find("No competitor crawls included."), std::string::npos);
  auto asData = svc->ExportCompetitorReport(id);
  ASSERT_TRUE(asData) << asData.error().message();
  EXPECT_EQ(html.size(), asData->HTML.size());

  // Again over the same file: replaced, not appended to.
  answer("report.html");
  EXPECT_EQ(call("SaveCompetitorReportExport", fmt::format("[{}]", id)), base::json::Quote(path));
  EXPECT_EQ(readFile(path).size(), html.size());
}

TEST_F(ExportService, WebpagesJSONLinesPageBy500) {
  base::SetLogSink(keepLog);
  struct Case {
    int pages;
    size_t reads;
  } cases[] = {{0, 1}, {499, 1}, {500, 2}, {501, 2}};
  for (const auto& c : cases) {
    int64_t id = property(fmt::format("Pages {}", c.pages));
    for (int i = 0; i < c.pages; ++i) page(id, fmt::format("https://a.test/p{}?a=1&b=<2>", i), fmt::format("Page {}", i));
    std::string path = answer(fmt::format("pages-{}.jsonl", c.pages));
    {
      std::lock_guard l(loggedMu);
      logged.clear();
    }
    EXPECT_EQ(call("ExportWebpagesJSONL", fmt::format("[{}]", id)), base::json::Quote(path));
    EXPECT_EQ(loggedWith("method=ListStoredResultsWithAnalyticsForProperty "), c.reads) << c.pages;
    EXPECT_EQ(loggedWith(fmt::format("method=ExportWebpagesJSONL fields={{\"property_id\":{}}}", id)), 1u);
    std::string text = readFile(path);
    if (c.pages == 0) {
      EXPECT_EQ(text, "");  // zero bytes, not even a line feed
      continue;
    }
    std::set<std::string> urls;
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      ASSERT_NE(nl, std::string::npos) << "last line unterminated";
      std::string line = text.substr(at, nl - at);
      at = nl + 1;
      ++lines;
      EXPECT_EQ(line.find('<'), std::string::npos) << line;  // written \u003c
      auto v = base::json::Parse(line);
      ASSERT_TRUE(v) << line;
      for (const char* key : {"ID", "URL", "Title", "Description", "HTML", "ReadableHTML", "Text", "JSONLD",
                              "OpenGraph", "TwitterGraph"})
        EXPECT_NE(v->find(key), nullptr) << key;
      EXPECT_EQ(v->find("gsc_clicks"), nullptr);  // zero: left out
      EXPECT_EQ(v->find("status_code")->asDouble(), 200);
      urls.insert(v->find("URL")->asString());
    }
    EXPECT_EQ(lines, size_t(c.pages));
    EXPECT_EQ(urls.size(), size_t(c.pages));
  }
}

// Each line is the record the page list gives for the same page, texts and
// decoded columns whole: the export takes the rows' texts rather than
// copying them, and parses the JSON-LD once for the record and its checks.
TEST_F(ExportService, WebpagesJSONLinesAreThePageListsRecords) {
  int64_t id = property("Rich");
  for (int i = 0; i < 3; ++i) {
    models::Result r;
    r.URL = fmt::format("https://a.test/item-{}", i);
    r.Title = fmt::format("Item {}", i);
    r.Description = "About <items> & more";
    r.HTML = fmt::format("<html><body><p>Body {}</p></body></html>", i);
    r.ReadableHTML = "<p>Readable</p>";
    r.ContentHTML = "<p>Content</p>";
    r.Text = fmt::format("Body {} text", i);
    r.StatusCode = 200;
    r.JSONLD = base::json::Parse(R"([{"@context":"https://schema.org","@type":"Product"}])").value();
    r.SEOVerificationErrors = {{"meta", "description", "Description is short", models::kSeverityWarning}};
    r.ExtractedEntities = models::ExtractedEntities{.People = {"Ada"}, .Summary = "A page."};
    auto params = results::ResultToUpsertParams(id, r);
    ASSERT_TRUE(results::UpsertWithRetry(ctx, queries, params));
  }
  class Lines : public exports::ByteSink {
   public:
    base::Status Write(std::string_view b) override {
      text += b;
      return base::Ok();
    }
    std::string text;
  } sink;
  ASSERT_TRUE(exports->ExportWriter().ExportWebpagesJSONLToWriter(ctx, sink, id));
  auto listed = base::json::Parse(call("ListStoredResultsWithAnalyticsForProperty", fmt::format("[{}, 1, 10]", id)));
  ASSERT_TRUE(listed);
  const auto& records = listed->find("results")->array();
  ASSERT_EQ(records.size(), 3u);
  size_t at = 0;
  for (const auto& want : records) {
    size_t nl = sink.text.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    auto got = base::json::Parse(sink.text.substr(at, nl - at));
    at = nl + 1;
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want) << sink.text;
    const std::string url = got->find("URL")->asString();
    const std::string n = url.substr(url.rfind('-') + 1);
    EXPECT_EQ(got->find("HTML")->asString(), "<html><body><p>Body " + n + "</p></body></html>");
    EXPECT_EQ(got->find("Text")->asString(), "Body " + n + " text");
    EXPECT_EQ(got->find("ReadableHTML")->asString(), "<p>Readable</p>");
    EXPECT_EQ(got->find("Description")->asString(), "About <items> & more");
    EXPECT_TRUE(got->find("JSONLD")->isArray());
    // The stored finding and the JSON-LD checks' own findings of the Product.
    const auto& issues = got->find("seo_verification_errors")->array();
    ASSERT_GT(issues.size(), 1u) << sink.text;
    EXPECT_EQ(issues.front().find("message")->asString(), "Description is short");
    EXPECT_EQ(issues.back().find("category")->asString(), "jsonld");
  }
  EXPECT_EQ(at, sink.text.size());
}

// A crawl that stores pages while the export walks the table moves them to
// the front of the newest-first order; the file still holds every page
// stored when the export began, each once, as it then was.
TEST_F(ExportService, WebpagesJSONLinesHoldEveryPageOnceWhileACrawlStores) {
  constexpr int kPages = 1200, kRecrawled = 600;
  int64_t id = property("Site");
  for (int i = 0; i < kPages; ++i) page(id, fmt::format("https://a.test/p{}", i), "before");
  // Distinct update times, oldest first: p0 is the oldest page.
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE scrape_results SET updated_at = datetime('2026-01-01', '+' || "
                                   "CAST(substr(url, 17) AS INTEGER) || ' seconds') WHERE property_id = ?",
                              {id}));

  // The crawl waits for the export to have begun writing, then re-stores
  // the oldest pages through the service's own store.
  std::mutex mu;
  std::condition_variable cv;
  bool go = false, stored = false;
  svc->setCrawlRunner([&](const base::Context&, int64_t pid, const std::string&, const scraper::ResultCallback& cb,
                          std::vector<scraper::CrawlOption>) {
    {
      std::unique_lock l(mu);
      cv.wait(l, [&] { return go; });
    }
    for (int i = 0; i < kRecrawled; ++i) {
      models::Result r;
      r.URL = fmt::format("https://a.test/p{}", i);
      r.Title = "after";
      r.StatusCode = 200;
      EXPECT_TRUE(cb(pid, r));
    }
    std::lock_guard l(mu);
    stored = true;
    cv.notify_all();
  });
  ASSERT_TRUE(svc->StartCrawl(id, "http://127.0.0.1:9/"));

  class CrawlDuringExport : public exports::ByteSink {
   public:
    explicit CrawlDuringExport(std::function<void()> first) : first_(std::move(first)) {}
    base::Status Write(std::string_view b) override {
      if (first_) std::exchange(first_, nullptr)();
      text += b;
      return base::Ok();
    }
    std::string text;

   private:
    std::function<void()> first_;
  } sink([&] {
    std::unique_lock l(mu);
    go = true;
    cv.notify_all();
    cv.wait(l, [&] { return stored; });
  });
  ASSERT_TRUE(exports->ExportWriter().ExportWebpagesJSONLToWriter(ctx, sink, id));
  svc->waitForBackgroundWork();

  std::map<std::string, int> seen;
  size_t lines = 0;
  for (size_t at = 0, nl; (nl = sink.text.find('\n', at)) != std::string::npos; at = nl + 1) {
    auto v = base::json::Parse(sink.text.substr(at, nl - at));
    ASSERT_TRUE(v);
    ++lines;
    ++seen[v->find("URL")->asString()];
    EXPECT_EQ(v->find("Title")->asString(), "before");
  }
  EXPECT_EQ(lines, size_t(kPages));
  EXPECT_EQ(seen.size(), size_t(kPages));
  for (const auto& [url, n] : seen) EXPECT_EQ(n, 1) << url;
  // The crawl's pages were stored all the same.
  int64_t after = 0;
  ASSERT_TRUE(db->QueryRowContext(ctx, "SELECT COUNT(*) FROM scrape_results WHERE property_id = ? AND title = 'after'",
                                  {id})
                  .Scan(after));
  EXPECT_EQ(after, kRecrawled);
}

// The export turns its batches into lines on several threads and keeps the
// JSON-LD findings of texts it has checked; the file is still, byte for byte,
// the page list's rows converted and encoded one after another. The pages
// stress what could tell the two apart: escapes of every kind, invalid
// UTF-8, texts and lists that do not decode, JSON-LD shared by many pages,
// unique to one, malformed or not JSON at all, stored JSON-LD findings the
// checks replace or keep, legacy findings, ties in update time, traffic
// figures under slash variants of the address, and more pages than one
// batch, in both validation modes.
TEST_F(ExportService, WebpagesJSONLinesAreTheRecordsEncodedOneAfterAnother) {
  const std::string shared = R"([{"@context":"https://schema.org","@type":"Product","name":"Lamp <b>"}])";
  struct Odd {
    const char* column;
    const char* value;  // nullptr: NULL
  } odd[] = {
      {"title", "Quote \" back \\ tab \t nl \n cr \r ctl \x01\x1f del \x7f"},
      {"title", "Bad UTF-8 \xff\xfe and cut \xe2\x82 end"},
      {"description", "<script>alert('&amp;')</script> \xe2\x80\xa8 line sep \xe2\x80\xa9 para \xf0\x9f\x92\xa1"},
      {"html", "<html><body>&lt;\xc3\xa9\xc3\xa8 </body></html>"},
      {"text", ""},
      {"text", nullptr},
      {"jsonld_json", "not json at all"},
      {"jsonld_json", "null"},
      {"jsonld_json", ""},
      {"jsonld_json", R"({"@type":"Article"})"},
      {"jsonld_json", R"([{"@context":"https://schema.org","@type":"NoSuchType","x":"\u003c\u2028"}])"},
      {"jsonld_json", R"([{"@context":"https://schema.org","@type":"Product"},"stray",3.50,1e3])"},
      {"seo_verification_errors", "[{\"category\":\"meta\",\"field\":\"f\""},
      {"seo_verification_errors", "null"},
      {"seo_verification_errors",
       R"([{"category":"jsonld","field":"name","message":"old finding","severity":"error"},)"
       R"({"category":"jsonld","field":"parse","message":"bad block","severity":"error"},)"
       R"({"category":"jsonld","field":"x","message":"kept note","severity":"info"},)"
       R"({"category":"meta","field":"title","message":"T\u00e9l \"q\"","severity":"warning"}])"},
      {"jsonld_schema_errors", R"([{"type":"Product","field":"offers","message":"missing"}])"},
      {"security_verification_errors", "[{}]"},
      {"redirect_chain", "[\"https://a.test/old\",7]"},
      {"security_headers", "{\"x\":\"<y>\"}"},
      {"custom_extractions", R"({"price":"\u00a310","__webmcp_tools":"[{\"name\":\"t\"}]"})"},
      {"open_graph_json", "{\"title\":\"OG\",\"image\":5}"},
      {"extracted_entities", "{}"},
      {"extracted_entities", R"({"people":["Ada"],"summary":"x"})"},
      {"status_code", nullptr},
  };
  for (const char* mode : {"strict", "google"}) {
    int64_t id = property(std::string("Odd pages ") + mode);
    settings::PropertyCrawlConfig cfg;
    cfg.JsonldValidationMode = mode;
    ASSERT_TRUE(settings::SetPropertyCrawlConfig(ctx, db.get(), id, cfg));
    constexpr int kPages = 1234;
    for (int i = 0; i < kPages; ++i) {
      models::Result r;
      r.URL = fmt::format("https://a.test/{}/p{}{}", mode, i, i % 5 == 0 ? "/" : "");
      r.Title = fmt::format("Page {} <{}>", i, i % 7);
      r.HTML = fmt::format("<html><body><p>Body {} &amp; \"more\"</p></body></html>", i);
      r.Text = fmt::format("Body {}", i);
      r.StatusCode = i % 11 == 3 ? 404 : 200;
      r.SEOVerificationErrors = {{"meta", "description", "Description is short", models::kSeverityWarning}};
      if (i % 3 == 0) r.JSONLD = base::json::Parse(shared).value();
      if (i % 3 == 1)
        r.JSONLD = base::json::Parse(fmt::format(R"({{"@context":"https://schema.org","@type":"Article","headline":"H{}"}})", i))
                       .value();
      auto params = results::ResultToUpsertParams(id, r);
      ASSERT_TRUE(results::UpsertWithRetry(ctx, queries, params));
    }
    // Runs of equal update times, so ties decide much of the order.
    ASSERT_TRUE(db->ExecContext(ctx,
                                "UPDATE scrape_results SET updated_at = datetime('2026-01-01', '+' || (rowid % 97) || "
                                "' seconds') WHERE property_id = ?",
                                {id}));
    for (size_t k = 0; k < std::size(odd); ++k) {
      const std::string url = fmt::format("https://a.test/{}/p{}", mode, 40 + 37 * k);
      db::Arg value = odd[k].value ? db::Arg(std::string(odd[k].value)) : db::Arg(nullptr);
      ASSERT_TRUE(db->ExecContext(
          ctx, fmt::format("UPDATE scrape_results SET {} = ? WHERE property_id = ? AND rtrim(url, '/') = ?", odd[k].column),
          {value, id, url}))
          << odd[k].column;
    }
    for (int i = 0; i < kPages; i += 9) {
      // Cached figures under the address with and without its final slash.
      const std::string url = fmt::format("https://a.test/{}/p{}{}", mode, i, i % 2 ? "/" : "");
      ASSERT_TRUE(db->ExecContext(ctx,
                                  "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, "
                                  "sessions, page_views, bounce_rate, avg_session_duration) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                  "?, ?)",
                                  {id, url, i % 2 ? "gsc" : "ga4", int64_t(i), int64_t(i * 10), int64_t(i + 1),
                                   int64_t(i + 2), 0.25 + i, 1.0 / 3 + i}));
    }
    // Both slash variants of one address cached: the page list has that
    // page twice, and so has the file.
    ASSERT_TRUE(db->ExecContext(ctx,
                                "INSERT INTO analytics_page_cache (property_id, url, source, clicks) VALUES (?, ?, "
                                "'gsc', 5), (?, ?, 'gsc', 6)",
                                {id, fmt::format("https://a.test/{}/p10", mode), id,
                                 fmt::format("https://a.test/{}/p10/", mode)}));

    auto rows = queries.ListScrapeResultsWithAnalyticsByProperty(ctx, {.PropertyID = id, .Limit = -1, .Offset = 0});
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_GT(rows->size(), size_t(kPages));
    std::string want;
    for (const auto& r :
         results::RowsWithAnalyticsToResultsWithMode(*rows, mode, app::AppService::jsonldValidator())) {
      base::json::Writer line;
      base::json::Encode(line, r);
      want += line.str();
      want += '\n';
    }
    exports::StringSink sink;
    ASSERT_TRUE(exports->ExportWriter().ExportWebpagesJSONLToWriter(ctx, sink, id));
    ASSERT_EQ(sink.out.size(), want.size()) << mode;
    if (sink.out != want) {
      size_t at = std::mismatch(want.begin(), want.end(), sink.out.begin()).first - want.begin();
      size_t from = want.rfind('\n', at);
      from = from == std::string::npos ? 0 : from + 1;
      ADD_FAILURE() << mode << ": first difference in the line\n"
                    << want.substr(from, want.find('\n', at) - from) << "\nwritten as\n"
                    << sink.out.substr(from, sink.out.find('\n', at) - from);
    }

    // The file written through the save dialog holds the same bytes.
    std::string path = answer(fmt::format("odd-{}.jsonl", mode));
    EXPECT_EQ(call("ExportWebpagesJSONL", fmt::format("[{}]", id)), base::json::Quote(path));
    EXPECT_TRUE(readFile(path) == want) << mode;
  }
}

TEST_F(ExportService, WebpagesJSONLinesWriterReportsItsWriteFailures) {
  int64_t id = property("Site");
  page(id, "https://a.test/", "Home");
  class Failing : public exports::ByteSink {
   public:
    explicit Failing(int at) : at_(at) {}
    base::Status Write(std::string_view) override { return ++n_ == at_ ? base::Fail("disk full") : base::Ok(); }

   private:
    int at_, n_ = 0;
  };
  Failing record(1), newline(2);
  auto w = exports->ExportWriter();
  EXPECT_EQ(w.ExportWebpagesJSONLToWriter(ctx, record, id).error().message(), "write: disk full");
  EXPECT_EQ(w.ExportWebpagesJSONLToWriter(ctx, newline, id).error().message(), "write newline: disk full");
}

TEST_F(ExportService, DashboardSummaryDocument) {
  int64_t id = property("Café Ünïon");
  page(id, "https://a.test/", "Home");
  page(id, "https://a.test/gone", "Gone", 404);
  std::string path = answer("summary.json");
  EXPECT_EQ(call("ExportDashboardSummary", fmt::format("[{}]", id)), base::json::Quote(path));
  ASSERT_EQ(dialog.dialogs.size(), 1u);
  EXPECT_EQ(dialog.dialogs[0].title, "Save dashboard summary");
  EXPECT_EQ(dialog.dialogs[0].suggestedName, "dashboard-summary-cafnon-2026-12-15.json");
  EXPECT_EQ(dialog.dialogs[0].filters[0].name, "JSON files (*.json)");
  EXPECT_EQ(dialog.dialogs[0].filters[0].patterns, std::vector<std::string>{"*.json"});

  std::string doc = readFile(path);
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.back(), '}');  // no line feed after the closing brace
  EXPECT_TRUE(doc.starts_with("{\n  \"exported_at\": \"")) << doc;
  auto v = base::json::Parse(doc);
  ASSERT_TRUE(v && v->isObject()) << doc;
  std::vector<std::string> keys;
  for (const auto& [k, _] : v->object()) keys.push_back(k);
  const std::vector<std::string> want = {
      "exported_at", "property_id", "property_name", "total_pages", "pages_with_issues", "pages_with_warnings",
      "pages_with_suggestions", "pages_with_improvements", "improvement_opportunity_score",
      "issue_count_by_severity", "non_200_count", "total_words", "avg_words_per_page", "total_images",
      "internal_links_count", "external_links_count", "avg_redirects", "max_redirects", "avg_response_time_ms",
      "max_response_time_ms", "issue_count_by_category"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(v->find("property_name")->asString(), "Café Ünïon");
  EXPECT_EQ(v->find("total_pages")->asDouble(), 2);
  EXPECT_EQ(v->find("non_200_count")->asDouble(), 1);
  EXPECT_NE(doc.find("\n  \"max_redirects\": 0,\n"), std::string::npos);  // zero still written

  // The writer twin writes the same document, no byte-order mark.
  exports::StringSink sink;
  ASSERT_TRUE(exports->ExportWriter().ExportDashboardSummaryToWriter(ctx, sink, id));
  EXPECT_EQ(sink.out, doc);
}

// A password typed into the start address opens the site, yet no stored
// page, export or log line keeps it: the address shows it masked.
TEST_F(ExportService, APasswordInTheStartAddressStaysOutOfRecordsExportsAndLogs) {
  base::SetLogSink(keepLog);
  testnet::LoopbackServer site;
  auto& srv = site.server();
  srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Home</title><link rel=canonical href='/'>"
                    "<link rel=alternate hreflang=de href='/de'></head><body><main><p>Welcome home, see the "
                    "<a href='/old'>old page</a> and <a href='/missing'>a gone one</a>.</p></main></body></html>",
                    "text/html");
  });
  srv.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/next", 301); });
  srv.Get("/next", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Next</title></head><body><p>Next page text with a <a href='/'>link</a>."
                    "</p></body></html>",
                    "text/html");
  });
  site.Start();
  const std::string origin = site.urlAs("bob:hunter2@127.0.0.1", "");
  int64_t id = property("Locked", site.url("/"));
  ASSERT_TRUE(svc->StartCrawl(id, origin + "/"));
  svc->waitForBackgroundWork();

  auto rows = db::QueryAll<std::string>(
      *db, ctx,
      "SELECT url || ' ' || COALESCE(redirect_chain, '') || ' ' || COALESCE(canonical_url, '') || ' ' || "
      "COALESCE(hreflang_links, '') || ' ' || COALESCE(readable_html, '') || ' ' || COALESCE(content_html, '') || "
      "' ' || COALESCE(seo_verification_errors, '') FROM scrape_results WHERE property_id = ? ORDER BY url",
      {id}, [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_GE(rows->size(), 3u);
  for (const auto& row : *rows) {
    EXPECT_EQ(row.find("hunter2"), std::string::npos) << row;
    EXPECT_EQ(row.rfind("http://bob:xxxxx@127.0.0.1:", 0), 0u) << row;
  }

  exports::StringSink jsonl;
  ASSERT_TRUE(exports->ExportWriter().ExportWebpagesJSONLToWriter(ctx, jsonl, id));
  EXPECT_NE(jsonl.out.find("bob:xxxxx@"), std::string::npos);
  EXPECT_EQ(jsonl.out.find("hunter2"), std::string::npos) << jsonl.out;
  exports::StringSink report;
  ASSERT_TRUE(exports->ExportWriter().ExportClientReportToWriter(ctx, report, id, "html"));
  EXPECT_EQ(report.out.find("hunter2"), std::string::npos);

  (void)svc->FetchRemoteText(" " + origin + "/next");
  (void)svc->TestRobotsURL(id, origin + "/next", "");
  (void)svc->GetSitemapURLs(id, origin + "/sitemap.xml");
  EXPECT_EQ(loggedWith("method=FetchRemoteText fields={\"url\":\" http://bob:xxxxx@127.0.0.1:"), 1u);
  EXPECT_EQ(loggedWith("method=TestRobotsURL "), 1u);
  EXPECT_EQ(loggedWith("method=GetSitemapURLs "), 1u);
  EXPECT_EQ(loggedWith("hunter2"), 0u);
}

TEST_F(ExportService, ClientReportFile) {
  base::SetLogSink(keepLog);
  int64_t id = property("My Site 2");
  page(id, "https://a.test/", "Home & <Garden>");
  page(id, "https://a.test/gone", "Gone", 404);
  const std::string args = fmt::format("[{},\"html\"]", id);

  std::string path = answer("report.html");
  EXPECT_EQ(call("ExportClientReport", args), base::json::Quote(path));
  EXPECT_EQ(loggedWith(fmt::format(R"(method=ExportClientReport fields={{"format":"html","property_id":{}}})", id)),
            1u);
  expectOneDialog(dialog.dialogs, "Save client report", "client-report-mysite2-2026-12-15.html",
                  "HTML files (*.html)", "*.html");
  std::string doc = readFile(path);
  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html>")) << doc.substr(0, 40);
  EXPECT_NE(doc.find("<title>SEO Audit Report \u2013 My Site 2</title>"), std::string::npos);
  EXPECT_NE(doc.find("Generated on 15 December 2026"), std::string::npos);
  EXPECT_NE(doc.find("Home &amp; &lt;Garden&gt;"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("</html>"));

  // The writer twin: the same page, no dialog, no call-log line.
  exports::StringSink sink;
  ASSERT_TRUE(exports->ExportWriter().ExportClientReportToWriter(ctx, sink, id, "html"));
  EXPECT_EQ(sink.out, doc);
  EXPECT_EQ(dialog.dialogs.size(), 1u);
  EXPECT_EQ(loggedWith("method=ExportClientReport "), 1u);

  // Cancelled: every input was read (the plan among them), nothing written.
  const size_t plans = loggedWith("method=GetPropertyActionPlan ");
  std::filesystem::remove(path);
  dialog.paths.push_back(std::nullopt);
  EXPECT_EQ(call("ExportClientReport", args), "\"\"");
  EXPECT_EQ(loggedWith("method=GetPropertyActionPlan "), plans + 1);
  EXPECT_TRUE(std::filesystem::is_empty(out));

  // Errors of the inputs come before any dialog, from both entry points.
  const std::pair<std::string, std::string> failures[] = {
      {fmt::format("[{},\"HTML\"]", id), "only html format is supported"},
      {fmt::format("[{},\" html\"]", id), "only html format is supported"},
      {R"([424242,"html"])", "get property: sql: no rows in result set"},
  };
  for (const auto& [a, want] : failures) {
    EXPECT_EQ(call("ExportClientReport", a), "ERROR " + want) << a;
    auto v = base::json::Parse(a);
    exports::StringSink none;
    auto st = exports->ExportWriter().ExportClientReportToWriter(ctx, none, int64_t(v->array()[0].asDouble()),
                                                                 v->array()[1].asString());
    ASSERT_FALSE(st) << a;
    EXPECT_EQ(st.error().message(), want);
    EXPECT_TRUE(none.out.empty());
  }
  EXPECT_EQ(dialog.dialogs.size(), 2u);

  // A sink that fails: its error as it came.
  class Full : public exports::ByteSink {
   public:
    base::Status Write(std::string_view) override { return base::Fail("disk full"); }
  } full;
  EXPECT_EQ(exports->ExportWriter().ExportClientReportToWriter(ctx, full, id, "html").error().message(), "disk full");
}

std::string scRow(const std::vector<std::string>& keys, double clicks, double impressions, double position) {
  Json r = Json::MakeObject();
  Json k = Json::MakeArray();
  for (const auto& key : keys) k.push_back(key);
  r.set("keys", k);
  r.set("clicks", clicks);
  r.set("impressions", impressions);
  r.set("ctr", 0.5);
  r.set("position", position);
  return base::json::Write(r);
}

TEST_F(ExportService, SearchConsoleCSV) {
  int64_t id = property("Site");
  EXPECT_EQ(call("ExportSearchConsoleCSV", fmt::format("[{},\"\",\"\"]", id)),
            "ERROR property has no Search Console site linked; set it in Settings → Integrations");
  ASSERT_TRUE(svc->UpdatePropertyIntegrations(id, "https://a.test/", ""));
  std::vector<std::string> windows;
  bool reauthQueries = false;
  gsc = [&](const Json& e) {
    std::string dims;
    for (const auto& d : e.find("dimensions")->array()) dims += d.asString();
    windows.push_back(e.find("startDate")->asString() + ".." + e.find("endDate")->asString());
    if (dims == "query") {
      if (reauthQueries) return Answer{401, R"({"code":"google_reauth_required","message":"sign in again"})"};
      return Answer{200, "{\"rows\":[" + scRow({"running, shoes"}, 1, 3, 4.25) + "," + scRow({}, 3, 0, 7) + "," +
                             scRow({"=cmd|' /C calc'!A0"}, 2, 4, 1) + "]}"};
    }
    return Answer{200, "{\"rows\":[" + scRow({"https://a.test/"}, 10.6, 200, 2.04) + "]}"};
  };
  std::string path = answer("sc.csv");
  EXPECT_EQ(call("ExportSearchConsoleCSV", fmt::format("[{},\"2026-11-01\",\"\"]", id)), base::json::Quote(path));
  EXPECT_EQ(readFile(path),
            "\xEF\xBB\xBF"
            "Section,Query or URL,Clicks,Impressions,CTR %,Position\n"
            "Query,\"running, shoes\",1,3,33.33,4.2\n"
            "Query,,3,0,0.00,7.0\n"
            "Query,\"'=cmd|' /C calc'!A0\",2,4,50.00,1.0\n"
            "Page,https://a.test/,11,200,5.30,2.0\n");
  // One date alone: both replaced by the 28 days up to today.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], "2026-11-17..2026-12-15");
  ASSERT_EQ(dialog.dialogs.size(), 1u);
  EXPECT_EQ(dialog.dialogs[0].title, "Save CSV");
  EXPECT_EQ(dialog.dialogs[0].suggestedName, "search-console-export-2026-12-15.csv");

  // A query read that wants a new sign-in leaves the Page rows only.
  reauthQueries = true;
  exports::StringSink sink;
  ASSERT_TRUE(exports->ExportWriter().ExportSearchConsoleCSVToWriter(ctx, sink, id, "2026-11-01", "2026-11-28"));
  EXPECT_EQ(sink.out,
            "\xEF\xBB\xBF"
            "Section,Query or URL,Clicks,Impressions,CTR %,Position\n"
            "Page,https://a.test/,11,200,5.30,2.0\n");

  gsc = [](const Json& e) {
    return e.find("dimensions")->array()[0].asString() == "page" ? Answer{500, "boom"} : Answer{200, "{}"};
  };
  std::string failed = call("ExportSearchConsoleCSV", fmt::format("[{},\"\",\"\"]", id));
  EXPECT_TRUE(failed.starts_with("ERROR get page data: ")) << failed;
  EXPECT_EQ(dialog.dialogs.size(), 1u);  // no dialog for a failed build
}

}  // namespace
