// JSON form of a point in time, as Go writes time.Time: RFC 3339 in UTC with
// the fractional seconds only when there are any, trailing zeros dropped
// ("2026-01-02T15:04:05Z", "2026-01-02T15:04:05.25Z").
#pragma once

#include <chrono>
#include <string>

#include "base/json.h"
#include "base/timeutil.h"

namespace base {

inline std::string FormatRFC3339Nano(SysTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::string s = FormatRFC3339(secs);  // ends in "Z"
  if (nanos == 0) return s;
  std::string frac = std::to_string(nanos);
  frac.insert(0, 9 - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  s.insert(s.size() - 1, "." + frac);
  return s;
}

}  // namespace base

namespace base::json {

template <>
struct Codec<base::SysTime> {
  static void write(Writer& w, const base::SysTime& t, unsigned) { w.String(base::FormatRFC3339Nano(t)); }
  static void read(const Value& v, base::SysTime& t, Decoder& d) {
    if (v.isNull()) return;
    if (!v.isString()) return d.typeError(v, "time.Time");
    if (auto parsed = base::ParseRFC3339(v.asString())) t = *parsed;
    else d.typeError(v, "time.Time");
  }
  // Go's omitempty never drops a struct such as time.Time.
  static bool empty(const base::SysTime&) { return false; }
  static std::string goName() { return "time.Time"; }
};

}  // namespace base::json
