// A service over a fresh database file, bound into a registry, for tests that
// call bound methods by name with JSON arguments, as the front end does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app/service.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace testutil {

// Opens the service's database file under dir and prepares its queries.
inline ::testing::AssertionResult OpenServiceStore(const TempDir& dir, std::shared_ptr<db::Pool>& pool,
                                                   db::Queries& queries) {
  auto opened = db::Open(dir.file("conf/quorvanel/quorvanel.db"));
  if (!opened) return ::testing::AssertionFailure() << opened.error().message();
  auto prepared = db::Prepare(base::Context::Background(), **opened);
  if (!prepared) return ::testing::AssertionFailure() << prepared.error().message();
  pool = *opened;
  queries = std::move(*prepared);
  return ::testing::AssertionSuccess();
}

// Points the schema vocabulary cache at a copy of the real vocabulary under
// dir, so that the JSON-LD re-validation on read never goes to the network.
inline void UseVocabularyCache(const TempDir& dir) {
  std::string cache = dir.file("cache");
  std::filesystem::create_directories(cache + "/quorvatel");
  std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                             cache + "/quorvatel/schemaorg-all-https.jsonld",
                             std::filesystem::copy_options::skip_existing);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
}

inline binding::Outcome CallBound(const binding::Registry& r, std::string_view name, std::string_view argsJSON) {
  return r.Call(binding::MethodID(name), base::json::Parse(argsJSON).value());
}

class BoundService {
 public:
  // Opens the database under dir; check ok() before using the members.
  explicit BoundService(const TempDir& dir, std::shared_ptr<app::EventEmitter> emitter = nullptr) {
    db::Queries prepared;
    if (auto ok = OpenServiceStore(dir, pool, prepared); !ok) {
      ADD_FAILURE() << ok.message();
      return;
    }
    queries.emplace(std::move(prepared));
    svc = app::NewAppService(nullptr, std::move(emitter), &*queries, pool);
    svc->Bind(reg);
  }
  ~BoundService() {
    svc.reset();
    if (queries) (void)queries->Close();
    if (pool) (void)pool->Close();
  }
  bool ok() const { return svc != nullptr; }
  // Calls the method and decodes its result, failing the test on an error.
  template <class T>
  T CallAs(std::string_view name, std::string_view argsJSON) const {
    auto got = Call(name, argsJSON);
    EXPECT_TRUE(got) << name << argsJSON << ": " << (got ? "" : got.error().message());
    T out{};
    if (got) {
      EXPECT_TRUE(base::json::Unmarshal(*got, out)) << *got;
    }
    return out;
  }
  binding::Outcome Call(std::string_view name, std::string_view argsJSON) const {
    return CallBound(reg, name, argsJSON);
  }

  std::shared_ptr<db::Pool> pool;
  std::optional<db::Queries> queries;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
};

}  // namespace testutil
