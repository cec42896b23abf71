// The program's own version and the ordering of version texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace version {

// The running program's version; fixed at build time.
inline constexpr std::string_view kVersion = "0.1.0";

// Major, minor and patch of a version text. Anything after the first "-" or
// "+" is ignored, as are parts beyond the third; a part that is not a decimal
// integer reads as 0, one too large as the largest 64-bit value, a missing
// part as 0.
std::array<int64_t, 3> parseParts(std::string_view v);

// -1 when a is older than b, 1 when newer, 0 when both name the same release.
int Compare(std::string_view a, std::string_view b);

}  // namespace version
