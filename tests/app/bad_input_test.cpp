// Every bound method, called as a careless or hostile front end might call
// it: too few arguments, an argument of the wrong JSON kind, ids of 0,
// empty texts and page ids nothing has. Each answer must come back (no
// crash, no hang), an error must read as a sentence about the call, and a
// call that fails, or that names id 0, must leave the database file as it
// was. Nothing is created from empty texts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/bound_service.h"
#include "app/fake_shell.h"
#include "app/service.h"
#include "base/hash.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

// Everything the database file holds, as one digest (read through a
// connection of its own, as another process would see it).
std::string fingerprint(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  std::string all;
  for (const auto& t : tables) {
    all += "\n#" + t + "\n";
    if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &st, nullptr) != SQLITE_OK) continue;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const void* b = sqlite3_column_blob(st, c);
        all.append(b ? static_cast<const char*>(b) : "<null>", b ? sqlite3_column_bytes(st, c) : 6);
        all += '\x1f';
      }
      all += '\n';
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return base::SHA256Hex(all);
}


// One argument of a kind (see binding::Registry::Params).
std::string value(char kind, const std::string& text) {
  switch (kind) {
    case 'i': return "0";
    case 'f': return "0";
    case 'b': return "false";
    case 's': return base::json::Marshal(text);
    case 'a': return "[]";
    default: return "{}";
  }
}

// A value no parameter of that kind accepts.
std::string wrongFor(char kind) { return kind == 's' ? "{\"x\": 1}" : "\"text\""; }

std::string args(const std::string& kinds, const std::string& text, int wrongAt = -1) {
  std::string out = "[";
  for (size_t k = 0; k < kinds.size(); ++k) {
    if (k) out += ", ";
    out += static_cast<int>(k) == wrongAt ? wrongFor(kinds[k]) : value(kinds[k], text);
  }
  return out + "]";
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    secrets = std::make_shared<settings::MemorySecretStore>();
    settings::SetSecretStore(secrets);
    ASSERT_TRUE(testutil::OpenServiceStore(dir, pool, queries));
    svc = app::NewAppService(&shell, nullptr, &queries, pool);
    svc->Bind(reg);
    // Something to lose: a property (its address a closed loopback port,
    // so nothing is fetched) with a page.
    auto p = svc->CreateProperty("Kept", "http://127.0.0.1:9/");
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_TRUE(pool->ExecContext(base::Context::Background(),
                                  "INSERT INTO scrape_results (id, property_id, url) VALUES ('kept', " +
                                      std::to_string(p->ID) + ", 'http://127.0.0.1:9/')"));
  }
  void TearDown() override {
    svc->waitForBackgroundWork();
    svc.reset();
    settings::SetSecretStore(nullptr);
    (void)queries.Close();
    (void)pool->Close();
  }

  testutil::TempDir dir;
  testshell::FakeShell shell;
  std::shared_ptr<settings::MemorySecretStore> secrets;
  std::shared_ptr<db::Pool> pool;
  db::Queries queries;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
};

TEST_F(BadInputTest, EveryBoundMethodRefusesBadInputAndChangesNothing) {
  const std::string file = dir.file("conf/quorvanel/quorvanel.db");
  struct Case {
    const char* name;
    std::string text;  // every string argument
    bool decodeError;  // the registry itself must refuse
  };
  const Case cases[] = {
      {"too few arguments", "", true},
      {"wrong kind", "", true},
      {"ids of 0, empty texts", "", false},
      {"ids of 0, unknown page id", "no-such-page-0000", false},
  };
  ASSERT_GT(reg.size(), 100u);
  for (const std::string& name : reg.Names()) {
    const uint32_t id = binding::MethodID(name);
    const std::string kinds = reg.Params(id);
    if (kinds.empty()) continue;  // nothing to get wrong
    for (const Case& c : cases) {
      std::vector<std::string> calls;
      if (std::string_view(c.name) == "too few arguments") {
        calls.push_back(args(kinds.substr(0, kinds.size() - 1), c.text));
      } else if (std::string_view(c.name) == "wrong kind") {
        for (size_t k = 0; k < kinds.size(); ++k) calls.push_back(args(kinds, c.text, static_cast<int>(k)));
      } else {
        calls.push_back(args(kinds, c.text));
      }
      for (const std::string& a : calls) {
        SCOPED_TRACE(name + a + " (" + c.name + ")");
        const std::string before = fingerprint(file);
        auto got = testutil::CallBound(reg, name, a);
        svc->waitForBackgroundWork();
        if (c.decodeError || (name.rfind("Create", 0) == 0 && c.text.empty())) {
          ASSERT_FALSE(got) << "answered " << *got;
        }
        // Id 0 names nothing: whatever the answer, nothing may change.
        if (got && kinds.find('i') != std::string::npos) {
          EXPECT_EQ(fingerprint(file), before) << "answered " << *got;
        }
        if (got) continue;
        const std::string& msg = got.error().message();
        EXPECT_FALSE(msg.empty());
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
        for (const char* noise : {"std::", "basic_string", "nlohmann", "what():", "SQLITE_", "sqlite3_"}) {
          EXPECT_EQ(msg.find(noise), std::string::npos) << msg;
        }
        if (c.decodeError) {
          EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
        }
        EXPECT_EQ(fingerprint(file), before) << "a failed call changed the store: " << msg;
      }
    }
  }
}

}  // namespace
