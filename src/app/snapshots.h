// Small helpers of the crawl snapshots that other analyses share.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The newest snapshot of a property.
struct SnapshotMeta {
  int64_t ID = 0;
  std::string Label;
};

// One page's mobile Core Web Vitals: the worst field LCP over the cached
// variants of its address, passing only when every variant passes.
struct CWVSample {
  int64_t LCPMs = 0;
  bool Pass = false;
  bool operator==(const CWVSample&) const = default;
};

// 0 for an empty list; sorts the list in place; an even length gives the
// mean of the two middle values, the fraction dropped.
int64_t medianInt64(std::vector<int64_t>& values);
// The n most frequent names, equal counts by name.
std::vector<std::string> topSchemaTypeNames(const std::map<std::string, int64_t>& tally, int n);
// The first 8 bytes of the text's SHA-256 digest, as 16 hexadecimal digits.
std::string hashText(std::string_view text);
// "2025-03-01 14:07" in local time: the label of the snapshot after a crawl.
std::string crawlSnapshotLabel(std::time_t when);

}  // namespace app
