// Answers a loopback relay gives for Google's reports, and the fixed "today"
// the tests of date windows run on.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/timeutil.h"

namespace testgoogle {

// 15 December 2026, noon local time: yesterday is the 14th.
inline base::SysTime fixedToday() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// One Search Console row: a key per dimension and the four figures.
inline std::string gscRow(const std::vector<std::string>& keys, double clicks, double impressions, double ctr = 0.1,
                          double position = 3) {
  base::json::Value r = base::json::Value::MakeObject();
  base::json::Value k = base::json::Value::MakeArray();
  for (const auto& key : keys) k.push_back(key);
  r.set("keys", k);
  r.set("clicks", clicks);
  r.set("impressions", impressions);
  r.set("ctr", ctr);
  r.set("position", position);
  return base::json::Write(r);
}
inline std::string gscRows(const std::vector<std::string>& list) {
  std::string out = R"({"rows":[)";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
  return out + "]}";
}

}  // namespace testgoogle
