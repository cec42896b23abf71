// Nullable column values. Valid false stands for SQL NULL: such a value is
// bound as NULL and a NULL column reads into it as {zero, false}. Their JSON
// form is the plain record form, {"String": "...", "Valid": true} and so on,
// which the front end reads field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_time.h"
#include "base/timeutil.h"

namespace db {

struct NullString {
  std::string String;
  bool Valid = false;

  NullString() = default;
  NullString(std::string s, bool valid = true) : String(std::move(s)), Valid(valid) {}
  bool operator==(const NullString&) const = default;
};
JSON_RECORD(NullString, JSON_FIELD(NullString, String, "String"), JSON_FIELD(NullString, Valid, "Valid"))

struct NullInt64 {
  int64_t Int64 = 0;
  bool Valid = false;

  NullInt64() = default;
  NullInt64(int64_t v, bool valid = true) : Int64(v), Valid(valid) {}
  bool operator==(const NullInt64&) const = default;
};
JSON_RECORD(NullInt64, JSON_FIELD(NullInt64, Int64, "Int64"), JSON_FIELD(NullInt64, Valid, "Valid"))

struct NullFloat64 {
  double Float64 = 0;
  bool Valid = false;

  NullFloat64() = default;
  NullFloat64(double v, bool valid = true) : Float64(v), Valid(valid) {}
  bool operator==(const NullFloat64&) const = default;
};
JSON_RECORD(NullFloat64, JSON_FIELD(NullFloat64, Float64, "Float64"), JSON_FIELD(NullFloat64, Valid, "Valid"))

struct NullTime {
  base::SysTime Time{};
  bool Valid = false;

  NullTime() = default;
  NullTime(base::SysTime t, bool valid = true) : Time(t), Valid(valid) {}
  bool operator==(const NullTime&) const = default;
};
JSON_RECORD(NullTime, JSON_FIELD(NullTime, Time, "Time"), JSON_FIELD(NullTime, Valid, "Valid"))

// Conveniences for building nullable values from plain ones: an empty text
// or a zero number becomes NULL (the way page records are stored).
inline NullString NullStringFrom(std::string s) {
  bool valid = !s.empty();
  return NullString(std::move(s), valid);
}
inline NullInt64 NullInt64From(int64_t v) { return NullInt64(v, v != 0); }

// One row-changing statement's outcome.
struct ExecResult {
  int64_t RowsAffected = 0;
  int64_t LastInsertId = 0;
};

}  // namespace db
