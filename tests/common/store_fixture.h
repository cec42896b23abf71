// A database file with its prepared queries and helpers to add properties and
// pages, for the page-store tests.
#pragma once

#include <gtest/gtest.h>

#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"
#include "results/results.h"

namespace testutil {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  // Closes the file and opens it again, as a start of the program does.
  void reopen() {
    (void)q_.Close();
    (void)pool_->Close();
    open();
  }
  void open() {
    auto p = db::Open(dir_.file("s/quorvanel.db"));
    ASSERT_TRUE(p) << p.error().message();
    pool_ = *p;
    auto q = db::Prepare(ctx_, *pool_);
    ASSERT_TRUE(q) << q.error().message();
    q_ = *q;
  }
  void TearDown() override {
    if (pool_) {
      (void)q_.Close();
      (void)pool_->Close();
    }
  }

  int64_t property(const std::string& name = "site") {
    auto p = q_.CreateProperty(ctx_, {.Uuid = "u-" + name, .Name = name, .Url = "https://example.com", .Icon = "Globe"});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }

  // Stores the page and returns the id it was stored under.
  std::string store(int64_t propertyID, const models::Result& page) {
    auto params = results::ResultToUpsertParams(propertyID, page);
    auto st = results::UpsertWithRetry(ctx_, q_, params);
    EXPECT_TRUE(st) << st.error().message();
    return params.ID;
  }

  void exec(const std::string& sql, db::Args args = {}) {
    auto r = pool_->ExecContext(ctx_, sql, args);
    ASSERT_TRUE(r) << r.error().message();
  }

  TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  std::shared_ptr<db::Pool> pool_;
  db::Queries q_;
};

}  // namespace testutil
