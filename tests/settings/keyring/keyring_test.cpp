// The settings store against a real Secret Service. Run by run_keyring_test.sh:
// the Keyring tests on a private session bus with gnome-keyring unlocked from
// a test password, the NoSecretService tests with no bus at all.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

#include "common/testutil.h"
#include "db/open.h"
#include "settings/helpers.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace settings {
namespace {

using base::Context;

// A row with the password inline and without jsonld_validation_mode. The adjacent raw strings join
// into one line of JSON, and a test below compares the stored row with it byte for byte, so its
// spacing matters.
const std::string kLegacyRow =
    R"({"user_agent":"","headers":{},"js_rendering":false,"browser_path":"","scope":"registrable",)"
    R"("form_auth":{"login_url":"https://s.test/login","username":"ann","password":"legacy-pw",)"
    R"("username_selector":"#u","password_selector":"#p","submit_selector":"button"}})";

// Gives a test its own database file but not its own keyring. Entries saved in the Secret Service
// outlive the fixture, so the tests use different property ids (11, 12, 13, 21, 22) to stay out of
// each other's way.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Open(dir_.file("quorvanel/quorvanel.db"));
    ASSERT_TRUE(opened) << opened.error().message();
    pool_ = std::move(*opened);
    db_ = pool_.get();
    SetSecretStore(NewSecretServiceStore());
  }
  void TearDown() override {
    // The store is set for the whole process, not for the fixture, so it has to be withdrawn here.
    SetSecretStore(nullptr);
    // pool_ is still null when opening failed in SetUp, because the assertion there returns early
    // and TearDown runs regardless.
    if (pool_) {
      EXPECT_TRUE(pool_->Close());
    }
  }

  // The raw value_json of key, or "<none>".
  std::string stored(const std::string& key) { return testsupport::StoredValue(*db_, key); }
  void put(const std::string& key, const std::string& raw) { testsupport::PutValue(*db_, key, raw); }

  // Members are destroyed in reverse order, so dir_ outlives pool_, whose database file lies
  // beneath it.
  testutil::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  // Borrowed from pool_ and valid only as long as that pool is.
  db::DBTX* db_ = nullptr;
  Context ctx_ = Context::Background();
};

using KeyringTest = StoreFixture;

TEST_F(KeyringTest, FormLoginPasswordStaysOutOfTheRow) {
  // Asserted first so that a keyring which cannot be reached is reported as such, and not as a
  // puzzling failure to save.
  ASSERT_TRUE(CurrentSecretStore()->Ready(ctx_)) << CurrentSecretStore()->Ready(ctx_).error().message();
  auto cfg = withLogin("hunter2");
  cfg.CookieHeader = "sid=abc; theme=dark";
  auto st = SetPropertyCrawlConfig(ctx_, db_, 11, cfg);
  ASSERT_TRUE(st) << st.error().message();
  std::string raw = stored("property_crawl_config:11");
  // Searching the raw text catches a leaked credential under whatever field name it might be
  // written.
  EXPECT_EQ(raw.find("hunter2"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("sid=abc"), std::string::npos) << raw;

  auto back = GetPropertyCrawlConfig(ctx_, db_, 11);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->FormAuth->Password, "hunter2");
  EXPECT_EQ(back->CookieHeader, "sid=abc; theme=dark");

  // A second connection to the service sees the same entries.
  auto fresh = NewSecretServiceStore();
  auto entries = fresh->Load(ctx_, "property_crawl_config:11");
  ASSERT_TRUE(entries) << entries.error().message();
  // Entries are grouped under the row's key, and nested fields are named by a dotted path.
  EXPECT_EQ(*entries, (SecretFields{{"cookie_header", "sid=abc; theme=dark"}, {"form_auth.password", "hunter2"}}));

  // withLogin("") also leaves the cookie empty, so this one save has to remove both entries.
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 11, withLogin("")));
  EXPECT_TRUE(fresh->Load(ctx_, "property_crawl_config:11").value().empty());
}

TEST_F(KeyringTest, LegacyInlinePasswordIsReadAndMoved) {
  put("property_crawl_config:12", kLegacyRow);
  auto cfg = GetPropertyCrawlConfig(ctx_, db_, 12);
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->FormAuth->Password, "legacy-pw");
  // No setter has run: the read above moved the password and rewrote the row.
  std::string raw = stored("property_crawl_config:12");
  EXPECT_EQ(raw.find("legacy-pw"), std::string::npos) << raw;
  EXPECT_EQ(CurrentSecretStore()->Load(ctx_, "property_crawl_config:12").value(),
            (SecretFields{{"form_auth.password", "legacy-pw"}}));
  // The row no longer holds the password, so this second read has to take it from the keyring.
  EXPECT_EQ(GetPropertyCrawlConfig(ctx_, db_, 12).value().FormAuth->Password, "legacy-pw");

  ASSERT_TRUE(ClearPropertyCredentials(ctx_, 12));
  EXPECT_TRUE(CurrentSecretStore()->Load(ctx_, "property_crawl_config:12").value().empty());
}

TEST_F(KeyringTest, IntegrationTokensRoundTrip) {
  // The token contains characters that the JSON writer escapes, which shows that it reaches the
  // keyring and returns unaltered.
  Integrations in = {{"jira", {{"api_token", "jt-<&>"}, {"enabled", "true"}}}, {"linear", {{"api_key", "lin"}}}};
  auto st = SetIntegrations(ctx_, db_, in);
  ASSERT_TRUE(st) << st.error().message();
  // linear held nothing but its key, yet it stays as an empty object, so the getter can hang the
  // key back on it.
  EXPECT_EQ(stored("integrations"), R"({"jira":{"enabled":"true"},"linear":{}})");
  EXPECT_EQ(GetIntegrations(ctx_, db_).value(), in);
  ASSERT_TRUE(SetIntegrations(ctx_, db_, {}));
  EXPECT_TRUE(CurrentSecretStore()->Load(ctx_, "integrations").value().empty());
}

// Last: it locks the keyring for the rest of the run.
TEST_F(KeyringTest, ZLockedKeyringCountsAsUnavailable) {
  // Leaves a real entry in the keyring, so the empty password read at the end is due to the lock
  // and not to a missing entry.
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 13, withLogin("before-lock")));

  GError* err = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  ASSERT_TRUE(svc) << (err ? err->message : "");
  // Can return null without setting err when no default collection exists, hence the fallback
  // message.
  SecretCollection* coll = secret_collection_for_alias_sync(svc, "default", SECRET_COLLECTION_NONE, nullptr, &err);
  ASSERT_TRUE(coll) << (err ? err->message : "no default collection");
  GList* objects = g_list_append(nullptr, coll);
  secret_service_lock_sync(svc, objects, nullptr, nullptr, &err);
  // Frees the list nodes alone; coll is still needed below and is released separately.
  g_list_free(objects);
  ASSERT_FALSE(err) << err->message;
  // The number of locked objects returned above is ignored, so the state is confirmed on the
  // collection itself.
  ASSERT_TRUE(secret_collection_get_locked(coll));
  g_object_unref(coll);
  g_object_unref(svc);

  auto ready = CurrentSecretStore()->Ready(ctx_);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().message(), "secret store unavailable: the keyring is locked");

  auto st = SetPropertyCrawlConfig(ctx_, db_, 13, withLogin("after-lock"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "secret store unavailable: the keyring is locked");
  // Reading differs from saving here: the record is still returned, with its login but an empty
  // password.
  auto cfg = GetPropertyCrawlConfig(ctx_, db_, 13);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->FormAuth->Password, "");
}

using NoSecretService = StoreFixture;

TEST_F(NoSecretService, SavingAPasswordFailsAndStoresNothing) {
  auto st = SetPropertyCrawlConfig(ctx_, db_, 21, withLogin("s3cret"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("secret store unavailable: ")) << st.error().message();
  // The refusal comes before the row is written, so no half-saved login without a password
  // remains.
  EXPECT_EQ(stored("property_crawl_config:21"), "<none>");

  st = SetIntegrations(ctx_, db_, {{"jira", {{"api_token", "t"}}}});
  ASSERT_FALSE(st);
  EXPECT_EQ(stored("integrations"), "<none>");

  // Settings without credentials still work, and an older row's inline
  // password is still used, left where it is.
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 21, withLogin("")));
  EXPECT_EQ(GetPropertyCrawlConfig(ctx_, db_, 21).value().FormAuth->Password, "");
  put("property_crawl_config:22", kLegacyRow);
  EXPECT_EQ(GetPropertyCrawlConfig(ctx_, db_, 22).value().FormAuth->Password, "legacy-pw");
  // The row must stay byte for byte as it was: with nowhere to move the password to, rewriting the
  // row would lose it.
  EXPECT_EQ(stored("property_crawl_config:22"), kLegacyRow);
}

}  // namespace
}  // namespace settings
