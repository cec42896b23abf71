// The four statements the settings store runs against app_settings, behind one
// small interface so the store does not depend on how connections are pooled.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace settings {

struct SettingRow {
  std::string key;
  std::optional<std::string> value;  // nullopt for a NULL value_json
};

class Database {
 public:
  virtual ~Database() = default;
  // "SELECT value_json FROM app_settings WHERE key = ?": nullopt for no row or NULL.
  virtual base::Result<std::optional<std::string>> ReadValue(const base::Context& ctx, std::string_view key) = 0;
  // Inserts the key or replaces its value.
  virtual base::Status WriteValue(const base::Context& ctx, std::string_view key, std::string_view value) = 0;
  virtual base::Status DeleteValue(const base::Context& ctx, std::string_view key) = 0;
  // Every row whose key matches the LIKE pattern, in the order SQLite returns
  // them. A failure part way returns the rows read so far beside the error.
  virtual std::pair<std::vector<SettingRow>, base::Status> ScanValues(const base::Context& ctx,
                                                                      std::string_view likePattern) = 0;
};

// A Database over one SQLite file (created with app_settings when missing).
base::Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path);

}  // namespace settings
