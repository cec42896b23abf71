#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "app/fake_shell.h"
#include "app/bound_service.h"
#include "app/service.h"
#include "base/hash.h"
#include "common/testutil.h"
#include "db/sql.h"
#include "db/open.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using testshell::FakeShell;
using testshell::Labels;
using V = std::vector<std::string>;

class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::OpenServiceStore(dir, db, queries));
    secrets = std::make_shared<settings::MemorySecretStore>();
    settings::SetSecretStore(secrets);
    svc = app::NewAppService(&shell, nullptr, &queries, db);
  }
  void TearDown() override {
    svc.reset();
    settings::SetSecretStore(nullptr);
    (void)queries.Close();
    (void)db->Close();
  }

  // Creates a property without a network fetch: the address is a closed
  // loopback port, so the icon look-up fails at once and gives "Globe".
  db::Property create(const std::string& name, const std::string& path) {
    auto p = svc->CreateProperty(name, "http://127.0.0.1:9" + path);
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : db::Property{};
  }
  void exec(const std::string& sql) {
    auto r = db->ExecContext(ctx, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  int64_t count(const std::string& table, int64_t id) {
    int64_t n = -1;
    auto st = db->QueryRowContext(ctx, "SELECT COUNT(*) FROM " + table + " WHERE property_id = ?", {id}).Scan(n);
    EXPECT_TRUE(st) << table << ": " << st.error().message();
    return n;
  }
  // One row in every table that holds something of property id.
  void fill(int64_t id) {
    std::string p = std::to_string(id);
    exec("INSERT INTO scrape_results (id, property_id, url) VALUES ('r" + p + "', " + p + ", 'u')");
    exec("INSERT INTO analytics_page_cache (property_id, url, source) VALUES (" + p + ", 'u', 'gsc')");
    exec("INSERT INTO analytics_timeseries_cache (property_id, url, date) VALUES (" + p + ", 'u', '2026-01-01')");
    exec("INSERT INTO action_plan_cache (property_id, plan_json) VALUES (" + p + ", '{}')");
    exec("INSERT INTO competitor_plan_cache (property_id, plan_json) VALUES (" + p + ", '{}')");
    exec("INSERT INTO sitemaps (property_id, url, type, source) VALUES (" + p + ", 'u', 'urlset', 'robots')");
    exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (" + p + ", 'a', 'b')");
    exec("INSERT INTO page_link_anchors (property_id, from_url, to_url, anchor_text) VALUES (" + p + ", 'a', 'b', 'x')");
    exec("INSERT INTO crawl_snapshots (property_id) VALUES (" + p + ")");
    exec("INSERT INTO bot_log_imports (property_id, file_hash) VALUES (" + p + ", 'h')");
    exec("INSERT INTO bot_hits (property_id, bot, path, url) VALUES (" + p + ", 'b', '/', 'u')");
    exec("INSERT INTO fanout_runs (property_id, seed_key, seed_question, payload_json) VALUES (" + p +
         ", 'k', 'q', '{}')");
    exec("INSERT INTO fanout_seeds (property_id, seeds_json) VALUES (" + p + ", '[]')");
  }

  const std::vector<std::string> crawlTables = {
      "scrape_results", "analytics_page_cache", "analytics_timeseries_cache", "action_plan_cache",
      "competitor_plan_cache", "sitemaps", "page_links", "page_link_anchors", "crawl_snapshots"};
  const std::vector<std::string> keptTables = {"bot_log_imports", "bot_hits", "fanout_runs", "fanout_seeds"};

  base::Context ctx = base::Context::Background();
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> db;
  db::Queries queries;
  std::shared_ptr<settings::MemorySecretStore> secrets;
  FakeShell shell;
  std::unique_ptr<app::AppService> svc;
};

TEST_F(PropertiesTest, CreateChecksItsInput) {
  struct Case {
    std::string name, url, want;
  } cases[] = {
      {"  ", "https://a.test", "name is required"},
      {"A", " \t", "URL is required"},
      {"A", "a.test", "URL must use http or https"},
      {"A", "ftp://a.test/", "URL must use http or https"},
      {"A", "http://", "URL must include a host"},
  };
  for (const auto& c : cases) {
    auto p = svc->CreateProperty(c.name, c.url);
    ASSERT_FALSE(p) << c.name << " " << c.url;
    EXPECT_EQ(p.error().message(), c.want);
  }
  EXPECT_EQ(shell.menuSets, 0);

  auto none = app::NewAppService(nullptr, nullptr);
  EXPECT_EQ(none->ListProperties().error().message(), "app not initialised");
  EXPECT_EQ(none->DeleteProperty(1).error().message(), "app not initialised");
}

TEST_F(PropertiesTest, CreateListGetRenameAndIntegrations) {
  auto list = svc->ListProperties();
  ASSERT_TRUE(list);
  EXPECT_EQ(base::json::Marshal(*list), "null");

  db::Property a = create("  Alpha ", "/");
  EXPECT_EQ(a.Name, "Alpha");
  EXPECT_EQ(a.Url, "http://127.0.0.1:9/");
  EXPECT_EQ(a.Icon, "Globe");
  EXPECT_EQ(a.Uuid, base::UUIDv5URL("http://127.0.0.1:9/"));
  EXPECT_EQ(shell.menuSets, 1);

  // Same text again: refused in plain words, the database's kind and code
  // kept; without the slash: a new site.
  auto dup = svc->CreateProperty("Again", "http://127.0.0.1:9/");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "a property with this address already exists");
  EXPECT_NE(dup.error().code(), 0);
  db::Property b = create("Beta", "");
  EXPECT_NE(b.ID, a.ID);

  auto got = svc->GetProperty(a.ID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "Alpha");
  auto missing = svc->GetProperty(999);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NoRow));

  EXPECT_EQ(svc->UpdatePropertyName(a.ID, " \n").error().message(), "name is required");
  ASSERT_TRUE(svc->UpdatePropertyName(a.ID, " Renamed "));
  ASSERT_TRUE(svc->UpdatePropertyName(999, "Ghost"));  // no such row: still no error
  EXPECT_EQ(svc->GetProperty(a.ID)->Name, "Renamed");
  ASSERT_EQ(shell.events.size(), 2u);
  EXPECT_EQ(shell.events[0], (std::pair<std::string, std::string>{"property:updated", std::to_string(a.ID)}));
  EXPECT_EQ(shell.events[1].second, "999");

  ASSERT_TRUE(svc->UpdatePropertyIntegrations(a.ID, "sc-domain:a.test", ""));
  auto withGSC = *svc->GetProperty(a.ID);
  EXPECT_EQ(withGSC.GscSiteUrl, db::NullString("sc-domain:a.test"));
  EXPECT_FALSE(withGSC.GaPropertyID.Valid);
  ASSERT_TRUE(svc->UpdatePropertyIntegrations(a.ID, "", ""));
  EXPECT_NE(base::json::Marshal(*svc->GetProperty(a.ID)).find(R"("gsc_site_url":{"String":"","Valid":false})"),
            std::string::npos);
}

// A user name and password typed into the address are the site's HTTP
// credentials: the crawl sends them as its Authorization header (from the
// secret store), while the stored, listed and logged address lacks them.
TEST_F(PropertiesTest, CredentialsInTheAddressGoToTheSecretStore) {
  auto p = svc->CreateProperty("Guarded", "http://ann:s3cret@127.0.0.1:9/area/");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Url, "http://127.0.0.1:9/area/");
  EXPECT_EQ(p->Uuid, base::UUIDv5URL("http://127.0.0.1:9/area/"));
  auto cfg = settings::GetPropertyCrawlConfig(ctx, db.get(), p->ID);
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->Headers["Authorization"], "Basic " + base::Base64Encode("ann:s3cret"));
  auto rows = db::QueryAll<std::string>(*db, ctx, "SELECT url FROM properties UNION ALL SELECT value_json FROM app_settings",
                                        {}, [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
  ASSERT_TRUE(rows);
  for (const auto& row : *rows) EXPECT_EQ(row.find("s3cret"), std::string::npos) << row;
  for (const auto& row : *rows) EXPECT_EQ(row.find(base::Base64Encode("ann:s3cret")), std::string::npos) << row;

  // Without a secret store to keep them, the property is not created.
  secrets->SetReady(false);
  auto refused = svc->CreateProperty("Locked", "http://ann:s3cret@127.0.0.1:9/other/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().rfind("secret store unavailable", 0), 0u) << refused.error().message();
}

TEST_F(PropertiesTest, CreateStoresTheSitesIcon) {
  httplib::Server site;
  site.Get("/shop/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<head><link rel="shortcut icon" href="/static/fav.ico"></head>)", "text/html");
  });
  site.set_keep_alive_max_count(1);  // no idle connection to wait out on stop
  int port = site.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { site.listen_after_bind(); });
  while (!site.is_running()) std::this_thread::yield();  // a stop() before the loop runs is lost
  std::string root = "http://127.0.0.1:" + std::to_string(port);
  auto p = svc->CreateProperty("Shop", " " + root + "/shop/ ");
  site.stop();
  serving.join();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Url, root + "/shop/");
  EXPECT_EQ(p->Icon, root + "/static/fav.ico");
  EXPECT_EQ(svc->GetProperty(p->ID)->Icon, p->Icon);
}

TEST_F(PropertiesTest, MenuListsPropertiesNewestFirst) {
  db::Property a = create("Alpha", "/a");
  db::Property b = create("Beta", "/b");
  db::Property c = create("Gamma", "/c");
  exec("UPDATE properties SET name = '' WHERE id = " + std::to_string(b.ID));  // listed by its address
  // Creation times have one-second resolution: spread them out.
  exec("UPDATE properties SET created_at = '2026-01-0' || id || ' 00:00:00'");
  ASSERT_TRUE(svc->DeleteProperty(a.ID));
  EXPECT_EQ(Labels(shell.top("File")->children),
            (V{"Add new property…", "Settings…", "-", "Gamma", "http://127.0.0.1:9/b", "-", "Quit"}));
  shell.top("File")->children[4].action();
  EXPECT_EQ(shell.events.back(), (std::pair<std::string, std::string>{"app:navigate", "\"/property/" +
                                                                                          std::to_string(b.ID) + "\""}));
  (void)c;
}

TEST_F(PropertiesTest, DeletePropertyDataClearsCrawlDataOnly) {
  db::Property a = create("A", "/a");
  db::Property b = create("B", "/b");
  fill(a.ID);
  fill(b.ID);
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url) SELECT id, 'u' FROM crawl_snapshots");
  ASSERT_TRUE(svc->DeletePropertyData(a.ID));
  for (const auto& t : crawlTables) {
    EXPECT_EQ(count(t, a.ID), 0) << t;
    EXPECT_EQ(count(t, b.ID), 1) << t;
  }
  for (const auto& t : keptTables) EXPECT_EQ(count(t, a.ID), 1) << t;
  int64_t snaps = 0;
  ASSERT_TRUE(db->QueryRowContext(ctx, "SELECT COUNT(*) FROM scrape_result_snapshots").Scan(snaps));
  EXPECT_EQ(snaps, 1);  // the other property's, through the cascade
  EXPECT_TRUE(svc->GetProperty(a.ID));
}

TEST_F(PropertiesTest, DeletePropertyDataIsAllOrNothing) {
  db::Property a = create("A", "/a");
  fill(a.ID);
  exec("CREATE TRIGGER refuse BEFORE DELETE ON crawl_snapshots BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto st = svc->DeleteProperty(a.ID);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "refused");
  for (const auto& t : crawlTables) EXPECT_EQ(count(t, a.ID), 1) << t;
  EXPECT_TRUE(svc->GetProperty(a.ID));
  EXPECT_TRUE(shell.events.empty());
}

TEST_F(PropertiesTest, DeletePropertyRemovesEverythingAndItsCredentials) {
  db::Property a = create("A", "/a");
  db::Property b = create("B", "/b");
  fill(a.ID);
  std::string keyA = settings::PropertyKey(settings::kCrawlConfigPrefix, a.ID);
  std::string keyB = settings::PropertyKey(settings::kCrawlConfigPrefix, b.ID);
  ASSERT_TRUE(secrets->Save(ctx, keyA, "password", "pw"));
  ASSERT_TRUE(secrets->Save(ctx, keyB, "password", "other"));
  int menusBefore = shell.menuSets;

  ASSERT_TRUE(svc->DeleteProperty(a.ID));
  for (const auto& t : crawlTables) EXPECT_EQ(count(t, a.ID), 0) << t;
  for (const auto& t : keptTables) EXPECT_EQ(count(t, a.ID), 0) << t;
  EXPECT_TRUE(svc->GetProperty(a.ID).error().is(base::ErrorKind::NoRow));
  auto left = secrets->Entries();
  EXPECT_FALSE(left.contains(keyA));
  EXPECT_TRUE(left.contains(keyB));
  EXPECT_EQ(shell.menuSets, menusBefore + 1);
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(shell.events.back(), (std::pair<std::string, std::string>{"property:deleted", std::to_string(a.ID)}));
}

}  // namespace
