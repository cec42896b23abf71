// A service over a fresh database file, bound into a registry, whose vendor
// relay is a loopback FakeVendor reached with the account token "acct-tok",
// and whose credentials stay in memory: the room the tests of the Google
// report methods run in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/bound_service.h"
#include "app/service.h"
#include "base/json.h"
#include "bind/registry.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "fake_shell.h"
#include "settings/secret_store.h"

namespace testgoogle {

class RelayedService : public ::testing::Test {
 protected:
  using Envelopes = std::function<testvendor::Answer(const base::json::Value&)>;

  void SetUp() override {
    setenv("QUORVATEL_ACCOUNT_TOKEN", "acct-tok", 1);
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    ASSERT_TRUE(testutil::OpenServiceStore(dir, db, queries));
    svc = app::NewAppService(&shell, nullptr, &queries, db);
    svc->Bind(reg);
  }
  void TearDown() override {
    svc.reset();
    unsetenv("QUORVATEL_ACCOUNT_TOKEN");
    settings::SetSecretStore(nullptr);
    (void)queries.Close();
    if (db) (void)db->Close();
  }

  // The relay answers the JSON envelopes sent to route ("POST /api/proxy/gsc")
  // with what handler gives, once a test has set it; 500 before, or for a
  // body that is not JSON.
  void answerEnvelopes(const std::string& route, const Envelopes& handler) {
    vendor.handle(route, [&handler](const testvendor::Seen& s) {
      auto env = base::json::Parse(s.body);
      if (!env || !handler) return testvendor::Answer{500, "no handler"};
      return handler(*env);
    });
  }
  void exec(const std::string& sql, db::Args args = {}) {
    auto r = db->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The bound method's JSON result, or "ERROR " and its error text.
  std::string call(std::string_view name, std::string_view args) {
    auto out = testutil::CallBound(reg, name, args);
    return out ? *out : "ERROR " + out.error().message();
  }

  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<db::Pool> db;
  db::Queries queries;
  testshell::FakeShell shell;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
  testvendor::FakeVendor vendor;
  testvendor::ServerURLEnv env{vendor.base()};
};

}  // namespace testgoogle
