// Shared by the settings store tests: raw access to app_settings and a crawl
// configuration with a complete form login.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/context.h"
#include "db/sql.h"
#include "settings/records.h"

namespace settings {

namespace testsupport {

// The raw value_json of key, or "<none>" when there is no row.
inline std::string StoredValue(db::DBTX& d, const std::string& key) {
  db::NullString v;
  auto st = d.QueryRowContext(base::Context::Background(), "SELECT value_json FROM app_settings WHERE key = ?", {key})
                .Scan(v);
  if (!st) {
    EXPECT_TRUE(st.error().is(base::ErrorKind::NoRow)) << st.error().message();
    return "<none>";
  }
  return v.String;
}

// Writes a raw value_json, as an older build or another writer would have.
inline void PutValue(db::DBTX& d, const std::string& key, const std::string& raw) {
  auto st = d.ExecContext(base::Context::Background(),
                          "INSERT OR REPLACE INTO app_settings (key, value_json) VALUES (?, ?)", {key, raw});
  EXPECT_TRUE(st) << st.error().message();
}

}  // namespace testsupport

inline PropertyCrawlConfig withLogin(std::string password, std::string cookie = "") {
  PropertyCrawlConfig cfg;
  cfg.CookieHeader = std::move(cookie);
  cfg.FormAuth = CrawlFormAuth{.LoginURL = "https://s.test/login",
                               .Username = "ann",
                               .Password = std::move(password),
                               .UsernameSelector = "#u",
                               .PasswordSelector = "#p",
                               .SubmitSelector = "button"};
  return cfg;
}

}  // namespace settings
