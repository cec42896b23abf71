// Time texts: RFC 3339 in UTC with whole seconds for what we store, SQLite's
// CURRENT_TIMESTAMP form ("YYYY-MM-DD HH:MM:SS", UTC) for DATETIME columns.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using SysTime = std::chrono::system_clock::time_point;

SysTime Now();
// "2006-01-02T15:04:05Z"
std::string FormatRFC3339(SysTime t);
// "2006-01-02 15:04:05"
std::string FormatSQLiteTime(SysTime t);
// "2006-01-02"
std::string FormatDate(SysTime t);
// The local calendar date of t moved by days (negative: earlier), as
// "2006-01-02". Month and year ends and daylight-saving changes are handled
// by the calendar, not by counting hours.
std::string LocalDate(SysTime t, int days = 0);
// Accepts RFC 3339 with an offset or "Z" and optional fractional seconds.
std::optional<SysTime> ParseRFC3339(std::string_view s);
// "YYYY-MM-DD HH:MM:SS" (optionally with fractional seconds, or a "T"), read as UTC.
std::optional<SysTime> ParseSQLiteTime(std::string_view s);
// "YYYY-MM-DD" as midnight UTC.
std::optional<SysTime> ParseDate(std::string_view s);

int64_t UnixSeconds(SysTime t);
SysTime FromUnixSeconds(int64_t s);
// The same, or nothing when SysTime cannot hold the time (its nanosecond count
// covers about the years 1678 to 2261): for times read from outside input.
std::optional<SysTime> UnixSecondsToTime(int64_t s);

}  // namespace base
