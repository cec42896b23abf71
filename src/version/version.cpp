/*
 * Orders version texts by number rather than by letter: Compare has parseParts cut each text into
 * three integers, read one by one by readPart, and the first part that differs decides. No text is
 * refused, so "abc" compares equal to "0.0.0".
 */
#include "version/version.h"

#include <charconv>
#include <limits>

#include "base/strings.h"

namespace version {

namespace {

// The text before the version was cut at "-" and "+", so a part holds no sign.
int64_t readPart(std::string_view s) {
  s = base::TrimSpace(s);
  if (s.empty()) return 0;
  // from_chars stops at the first character it cannot use, so without this check "3rc1" would read
  // as 3, not 0.
  for (char c : s)
    if (c < '0' || c > '9') return 0;
  int64_t n = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (r.ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  return r.ec == std::errc() ? n : 0;
}

}  // namespace

std::array<int64_t, 3> parseParts(std::string_view v) {
  v = base::TrimSpace(v);
  size_t cut = v.find_first_of("-+");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  std::array<int64_t, 3> out{0, 0, 0};
  for (size_t i = 0; i < 3; ++i) {
    size_t dot = v.find('.');
    out[i] = readPart(v.substr(0, dot));
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return out;
}

int Compare(std::string_view a, std::string_view b) {
  auto pa = parseParts(a);
  auto pb = parseParts(b);
  for (size_t i = 0; i < 3; ++i) {
    if (pa[i] < pb[i]) return -1;
    if (pa[i] > pb[i]) return 1;
  }
  return 0;
}

}  // namespace version
