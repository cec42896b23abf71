#include <gtest/gtest.h>

#include "app/service.h"
#include "common/fake_vendor.h"
#include "common/store_fixture.h"
#include "relay/relay.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using testvendor::FakeVendor;
using testvendor::ServerURLEnv;

class SettingsMethodsTest : public testutil::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    secrets = std::make_shared<settings::MemorySecretStore>();
    settings::SetSecretStore(secrets);
    db = pool_;
    svc = app::NewAppService(nullptr, nullptr, &q_, db);
    bare = app::NewAppService(nullptr, nullptr);
  }
  void TearDown() override {
    svc.reset();
    bare.reset();
    settings::SetSecretStore(nullptr);
    StoreTest::TearDown();
  }
  std::string stored(const std::string& key) {
    std::string v;
    auto st = db->QueryRowContext(ctx, "SELECT value_json FROM app_settings WHERE key = ?", {key}).Scan(v);
    return st ? v : "";
  }

  base::Context& ctx = ctx_;
  std::shared_ptr<db::Pool> db;
  std::shared_ptr<settings::MemorySecretStore> secrets;
  std::unique_ptr<app::AppService> svc;
  std::unique_ptr<app::AppService> bare;  // no database
};

TEST_F(SettingsMethodsTest, CrawlConfigTrimsAndKeepsCredentialsOutOfTheRow) {
  settings::PropertyCrawlConfig in;
  in.UserAgent = "  Bot/1 ";
  in.Headers = {{"X-A", " 2"}, {"Authorization", "Bearer tok-1"}};
  in.JSRendering = true;
  in.BrowserPath = " /usr/bin/chromium ";
  in.Scope = "HOST";
  in.CookieHeader = "  sid=abc  ";
  in.JsonldValidationMode = "Google";
  in.FormAuth = settings::CrawlFormAuth{.LoginURL = " https://site.test/login ",
                                        .Username = " user ",
                                        .Password = " p w ",
                                        .UsernameSelector = " #u ",
                                        .PasswordSelector = " #p ",
                                        .SubmitSelector = " button "};
  ASSERT_TRUE(svc->UpdatePropertyCrawlConfig(7, in));

  // The crawl reads the credentials; the front end gets them masked.
  auto real = settings::GetPropertyCrawlConfig(ctx, db.get(), 7);
  ASSERT_TRUE(real) << real.error().message();
  auto got = svc->GetPropertyCrawlConfig(7);
  ASSERT_TRUE(got) << got.error().message();
  const std::string masked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  EXPECT_EQ(got->UserAgent, "Bot/1");
  EXPECT_EQ(real->Headers, (std::map<std::string, std::string>{{"X-A", " 2"}, {"Authorization", "Bearer tok-1"}}));
  EXPECT_EQ(got->Headers, (std::map<std::string, std::string>{{"X-A", " 2"}, {"Authorization", masked}}));
  EXPECT_TRUE(got->JSRendering);
  EXPECT_EQ(got->BrowserPath, "/usr/bin/chromium");
  EXPECT_EQ(got->Scope, "host");
  EXPECT_EQ(real->CookieHeader, "sid=abc");
  EXPECT_EQ(got->CookieHeader, masked);
  EXPECT_EQ(got->JsonldValidationMode, "google");
  ASSERT_TRUE(real->FormAuth && got->FormAuth);
  settings::CrawlFormAuth wantAuth{.LoginURL = "https://site.test/login",
                                   .Username = " user ",
                                   .Password = " p w ",
                                   .UsernameSelector = "#u",
                                   .PasswordSelector = "#p",
                                   .SubmitSelector = "button"};
  EXPECT_EQ(*real->FormAuth, wantAuth);
  EXPECT_EQ(got->FormAuth->Password, masked);
  std::string row = stored("property_crawl_config:7");
  for (const char* secret : {"p w", "sid=abc", "tok-1"}) EXPECT_EQ(row.find(secret), std::string::npos) << row;

  // Saved back as shown, the masks keep the stored credentials; a new value
  // replaces its one.
  got->Headers["X-A"] = "3";
  got->CookieHeader = "sid=new";
  ASSERT_TRUE(svc->UpdatePropertyCrawlConfig(7, *got));
  real = settings::GetPropertyCrawlConfig(ctx, db.get(), 7);
  ASSERT_TRUE(real);
  EXPECT_EQ(real->Headers, (std::map<std::string, std::string>{{"X-A", "3"}, {"Authorization", "Bearer tok-1"}}));
  EXPECT_EQ(real->CookieHeader, "sid=new");
  EXPECT_EQ(real->FormAuth->Password, " p w ");

  // A blank login address drops the whole form login, user and password too.
  in.FormAuth->LoginURL = "   ";
  ASSERT_TRUE(svc->UpdatePropertyCrawlConfig(7, in));
  got = svc->GetPropertyCrawlConfig(7);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->FormAuth);
  EXPECT_EQ(secrets->Entries()["property_crawl_config:7"].count("form_auth.password"), 0u);

  // JSON as the front end sees it.
  EXPECT_EQ(base::json::Marshal(*svc->GetPropertyCrawlConfig(8)),
            R"({"user_agent":"","headers":{},"js_rendering":false,"browser_path":"","scope":"registrable"})");
}

TEST_F(SettingsMethodsTest, WithoutPropertyOrDatabaseNothingIsStored) {
  settings::PropertyCrawlConfig in;
  in.UserAgent = "Bot";
  EXPECT_TRUE(svc->UpdatePropertyCrawlConfig(0, in));
  EXPECT_TRUE(bare->UpdatePropertyCrawlConfig(3, in));
  EXPECT_EQ(stored("property_crawl_config:0"), "");
  for (auto* s : {svc.get(), bare.get()}) {
    auto got = s->GetPropertyCrawlConfig(s == svc.get() ? 0 : 3);
    ASSERT_TRUE(got);
    EXPECT_EQ(base::json::Marshal(*got), R"({"user_agent":"","headers":{},"js_rendering":false,"browser_path":"","scope":""})");
  }
  EXPECT_TRUE(svc->SetPropertyExtractors(0, {{.Name = "x", .Type = "css", .Selector = "h1"}}));
  EXPECT_EQ(base::json::Marshal(*svc->GetPropertyExtractors(0)), "null");
  EXPECT_EQ(base::json::Marshal(*bare->GetPropertyExtractors(4)), "null");
}

TEST_F(SettingsMethodsTest, ExtractorsKeepOrderAndText) {
  EXPECT_EQ(base::json::Marshal(*svc->GetPropertyExtractors(5)), "[]");
  std::vector<settings::PropertyExtractor> list = {
      {.Name = "b ", .Type = "xpath", .Selector = "//h1"},
      {.Name = "a", .Type = "regex", .Selector = " \\d+ "},
      {.Name = "c", .Type = "css", .Selector = "h2"},
  };
  ASSERT_TRUE(svc->SetPropertyExtractors(5, list));
  auto got = svc->GetPropertyExtractors(5);
  ASSERT_TRUE(got && got->list);
  EXPECT_EQ(*got->list, list);
}

TEST_F(SettingsMethodsTest, IntegrationsRoundTripWithSecretsAside) {
  settings::Integrations in = {
      {"jira", {{"enabled", "true"}, {"email", "me@site.test"}, {"api_token", "jt-1"}}},
      {"linear", {{"api_key", "lk-1"}, {"team_id", "T"}}},
  };
  ASSERT_TRUE(svc->SetIntegrations(in));
  EXPECT_EQ(*settings::GetIntegrations(ctx, db.get()), in);
  // The front end sees the keys masked; saving the masks back keeps them.
  auto got = svc->GetIntegrations();
  ASSERT_TRUE(got) << got.error().message();
  const std::string masked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  EXPECT_EQ(got->at("jira").at("api_token"), masked);
  EXPECT_EQ(got->at("linear").at("api_key"), masked);
  EXPECT_EQ(got->at("jira").at("email"), "me@site.test");
  (*got)["linear"]["team_id"] = "U";
  ASSERT_TRUE(svc->SetIntegrations(*got));
  in["linear"]["team_id"] = "U";
  EXPECT_EQ(*settings::GetIntegrations(ctx, db.get()), in);
  std::string row = stored("integrations");
  EXPECT_EQ(row.find("jt-1"), std::string::npos) << row;
  EXPECT_EQ(row.find("lk-1"), std::string::npos) << row;

  // With the secret store locked a credential is refused, not written in the clear.
  secrets->SetReady(false);
  in["jira"]["api_token"] = "jt-2";
  EXPECT_FALSE(svc->SetIntegrations(in));
  EXPECT_EQ(stored("integrations").find("jt-2"), std::string::npos);
}

TEST_F(SettingsMethodsTest, ProxySettingsAndRefresh) {
  auto first = svc->GetProxySettings();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (settings::ProxySettings{false, settings::kBuiltInProxyListURL}));

  ASSERT_TRUE(svc->SetProxySettings({true, ""}));
  EXPECT_EQ(*svc->GetProxySettings(), (settings::ProxySettings{true, settings::kBuiltInProxyListURL}));
  ASSERT_TRUE(svc->SetProxySettings({true, "http://127.0.0.1:9/list.txt"}));
  EXPECT_EQ(svc->GetProxySettings()->ListURL, "http://127.0.0.1:9/list.txt");
  // Nothing listens there: the refresh reports the failed download.
  EXPECT_FALSE(svc->RefreshProxyList());

  // A password in the list address goes to the secret store; the front end
  // sees it redacted, and saving that back keeps it.
  ASSERT_TRUE(svc->SetProxySettings({true, "http://me:pa55@127.0.0.1:9/list.txt"}));
  EXPECT_EQ(stored("proxy").find("pa55"), std::string::npos) << stored("proxy");
  EXPECT_EQ(svc->GetProxySettings()->ListURL, "http://me:xxxxx@127.0.0.1:9/list.txt");
  ASSERT_TRUE(svc->SetProxySettings(*svc->GetProxySettings()));
  EXPECT_EQ(settings::GetProxySettings(ctx, db.get())->ListURL, "http://me:pa55@127.0.0.1:9/list.txt");
  ASSERT_TRUE(svc->SetProxySettings({true, "http://me:other@127.0.0.1:9/list.txt"}));
  EXPECT_EQ(settings::GetProxySettings(ctx, db.get())->ListURL, "http://me:other@127.0.0.1:9/list.txt");

  // A setting that does not decode is an error of the read, and of the refresh.
  ASSERT_TRUE(db->ExecContext(ctx, "UPDATE app_settings SET value_json = '{' WHERE key = 'proxy'"));
  EXPECT_FALSE(svc->GetProxySettings());
  EXPECT_FALSE(svc->RefreshProxyList());
}

TEST_F(SettingsMethodsTest, VendorAccountToken) {
  unsetenv(relay::kAccountTokenEnv);
  EXPECT_FALSE(svc->HasVendorAccountToken());
  ASSERT_TRUE(svc->SetVendorAccountToken(" tok-9 "));
  EXPECT_TRUE(svc->HasVendorAccountToken());
  EXPECT_EQ(*relay::AccountToken(ctx), "tok-9");
  ASSERT_TRUE(svc->SetVendorAccountToken(""));
  EXPECT_FALSE(svc->HasVendorAccountToken());
}

TEST(UpdateCheck, AgainstTheFeed) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string latest;
    bool available;
    std::string error;
  };
  const Case cases[] = {
      {"newer", 200, R"({"version":"0.1.1","release_notes":"n","download_url":"https://d.test/","extra":1})", "0.1.1",
       true, ""},
      {"same", 200, R"({"version":"0.1.0"})", "0.1.0", false, ""},
      {"older", 200, R"({"version":"0.0.9"})", "0.0.9", false, ""},
      {"blank version", 200, R"({"version":"   "})", "", false, "update server returned empty version"},
      {"malformed", 200, R"({"version":)", "", false, "parse update info: "},
      {"missing", 404, "gone", "", false, "update check failed (404)"},
  };
  FakeVendor v;
  ServerURLEnv env(v.base() + "/");
  auto svc = app::NewAppService(nullptr, nullptr);
  for (const auto& c : cases) {
    v.answer("GET /api/app/version", {c.status, c.body});
    app::AppUpdateInfo info = svc->CheckForUpdates();
    EXPECT_EQ(info.CurrentVersion, "0.1.0") << c.name;
    EXPECT_EQ(info.LatestVersion, c.latest) << c.name;
    EXPECT_EQ(info.UpdateAvailable, c.available) << c.name;
    EXPECT_TRUE(info.Error.starts_with(c.error) && (c.error.empty() == info.Error.empty()))
        << c.name << ": " << info.Error;
  }
  auto seen = v.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].path, "/api/app/version");
  EXPECT_EQ(seen[0].authorization, "");  // the feed gets no credential

  EXPECT_EQ(base::json::Marshal(svc->CheckForUpdates()),
            R"j({"current_version":"0.1.0","latest_version":"","update_available":false,"error":"update check failed (404)"})j");
}

TEST(UpdateCheck, UnreachableFeed) {
  ServerURLEnv env("http://127.0.0.1:9");
  auto svc = app::NewAppService(nullptr, nullptr);
  app::AppUpdateInfo info = svc->CheckForUpdates();
  EXPECT_EQ(info.CurrentVersion, "0.1.0");
  EXPECT_FALSE(info.UpdateAvailable);
  EXPECT_NE(info.Error, "");
  EXPECT_EQ(svc->GetAppVersion(), "0.1.0");
}

}  // namespace
