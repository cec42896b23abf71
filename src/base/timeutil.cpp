/*
 * Turns times into text and back. Formatting goes from SysTime through whole UTC seconds and a
 * broken-down time to strftime; parsing goes the other way, with strict fixed-position digit
 * checks, timegm and a range check, and yields nothing on malformed text. LocalDate alone works in
 * the machine's time zone.
 */
#include "base/timeutil.h"

#include <cstdio>
#include <ctime>

namespace base {

SysTime Now() { return std::chrono::system_clock::now(); }

int64_t UnixSeconds(SysTime t) {
  // Floor, not truncation, so that times before 1970 round to the earlier second: half a second
  // before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}
SysTime FromUnixSeconds(int64_t s) { return SysTime(std::chrono::seconds(s)); }

std::optional<SysTime> UnixSecondsToTime(int64_t s) {
  // One second of margin keeps a fraction added afterwards in range too.
  constexpr int64_t kLimit =
      std::chrono::duration_cast<std::chrono::seconds>(SysTime::duration::max()).count() - 1;
  if (s > kLimit || s < -kLimit) return std::nullopt;
  return FromUnixSeconds(s);
}

namespace {
std::tm utc(SysTime t) {
  std::time_t secs = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

std::string format(SysTime t, const char* pattern) {
  std::tm tm = utc(t);
  // The longest pattern used here yields 20 characters, so the buffer has ample room.
  char buf[64];
  std::strftime(buf, sizeof buf, pattern, &tm);
  return buf;
}

// Wants exactly n digits at pos, with no sign or blank, and sets *out only on success. Callers ask
// for at most four, so v cannot overflow.
bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Parses "YYYY-MM-DD?HH:MM:SS" where ? is one of seps; returns the position after seconds.
std::optional<size_t> parseDateTime(std::string_view s, std::string_view seps, std::tm* tm) {
  int y, mo, d, h, mi, se;
  // The length test stands before the first direct index into s, and the checks run left to right,
  // so a short text is refused before s[4] is read.
  if (!digits(s, 0, 4, &y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, &mo) || s[7] != '-' ||
      !digits(s, 8, 2, &d) || seps.find(s[10]) == std::string_view::npos || !digits(s, 11, 2, &h) ||
      s[13] != ':' || !digits(s, 14, 2, &mi) || s[16] != ':' || !digits(s, 17, 2, &se))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  *tm = std::tm{};
  // std::tm counts years from 1900 and months from 0.
  tm->tm_year = y - 1900;
  tm->tm_mon = mo - 1;
  tm->tm_mday = d;
  tm->tm_hour = h;
  tm->tm_min = mi;
  tm->tm_sec = se;
  return 19;
}

size_t skipFraction(std::string_view s, size_t pos, int64_t* nanos) {
  *nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    size_t i = pos + 1;
    // The first digit is worth 100,000,000 ns: ".25" gives 200,000,000 + 50,000,000. After nine
    // digits scale is 0, so further ones are read but add nothing.
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      *nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    // A mark with no digit behind it is not consumed; the callers then find it where a zone or the
    // end should be and refuse the text.
    if (i == pos + 1) return pos;
    return i;
  }
  return pos;
}
}  // namespace

std::string FormatRFC3339(SysTime t) { return format(t, "%Y-%m-%dT%H:%M:%SZ"); }
std::string FormatSQLiteTime(SysTime t) { return format(t, "%Y-%m-%d %H:%M:%S"); }
std::string FormatDate(SysTime t) { return format(t, "%Y-%m-%d"); }

std::string LocalDate(SysTime t, int days) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // Noon keeps a day's arithmetic clear of daylight-saving jumps.
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  // The day may leave the month's range; mktime puts it right. On 1 March with days = -1 it is 0,
  // which becomes the last day of February.
  tm.tm_mday += days;
  // Lets mktime work out whether daylight saving applies on the new date.
  tm.tm_isdst = -1;
  std::time_t moved = std::mktime(&tm);
  std::tm out{};
  localtime_r(&moved, &out);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &out);
  return buf;
}

std::optional<SysTime> ParseRFC3339(std::string_view s) {
  std::tm tm;
  auto pos = parseDateTime(s, "Tt", &tm);
  if (!pos) return std::nullopt;
  int64_t nanos;
  size_t i = skipFraction(s, *pos, &nanos);
  if (i >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    if (i + 1 != s.size()) return std::nullopt;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    // An offset such as "+02:00" is six characters and must end the text.
    if (i + 6 != s.size() || !digits(s, i + 1, 2, &oh) || s[i + 3] != ':' || !digits(s, i + 4, 2, &om))
      return std::nullopt;
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // The offset is subtracted to reach UTC: 12:00+02:00 has offset 7200 and becomes 10:00.
  auto t = UnixSecondsToTime(static_cast<int64_t>(timegm(&tm)) - offset);
  if (!t) return std::nullopt;
  return *t + std::chrono::duration_cast<SysTime::duration>(std::chrono::nanoseconds(nanos));
}

std::optional<SysTime> ParseSQLiteTime(std::string_view s) {
  std::tm tm;
  auto pos = parseDateTime(s, " T", &tm);
  if (!pos) return std::nullopt;
  int64_t nanos;
  size_t i = skipFraction(s, *pos, &nanos);
  // The zone may be missing, but if present it must be one of these two spellings of UTC.
  if (i < s.size() && !(s.substr(i) == "Z" || s.substr(i) == "+00:00")) return std::nullopt;
  auto t = UnixSecondsToTime(static_cast<int64_t>(timegm(&tm)));
  if (!t) return std::nullopt;
  return *t + std::chrono::duration_cast<SysTime::duration>(std::chrono::nanoseconds(nanos));
}

std::optional<SysTime> ParseDate(std::string_view s) {
  int y, mo, d;
  if (s.size() != 10 || !digits(s, 0, 4, &y) || s[4] != '-' || !digits(s, 5, 2, &mo) || s[7] != '-' ||
      !digits(s, 8, 2, &d) || mo < 1 || mo > 12 || d < 1 || d > 31)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  return UnixSecondsToTime(static_cast<int64_t>(timegm(&tm)));
}

}  // namespace base
