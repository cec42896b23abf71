// A database file under $QV_TEST_TMP with the service bound over it, for the
// benchmarks that call bound methods as the front end does. A failed step
// leaves its error text in `error`.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/service.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace benchapp {

struct BoundStore {
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  std::optional<db::Queries> queries;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
  std::string error;

  // Opens (or, in a process that wrote it first, opens again) the database
  // file and binds a service over it.
  bool open() {
    auto p = db::Open(dir.file("quorvanel.db"));
    if (!p) return error = p.error().message(), false;
    pool = *p;
    auto q = db::Prepare(base::Context::Background(), *pool);
    if (!q) return error = q.error().message(), false;
    queries.emplace(std::move(*q));
    svc = app::NewAppService(nullptr, nullptr, &*queries, pool);
    svc->Bind(reg);
    return true;
  }
  bool exec(const std::string& sql, db::Args args = {}) {
    auto r = pool->ExecContext(base::Context::Background(), sql, args);
    if (!r) error = r.error().message();
    return bool(r);
  }
  ~BoundStore() {
    svc.reset();
    if (queries) (void)queries->Close();
    if (pool) (void)pool->Close();
  }
};

}  // namespace benchapp
