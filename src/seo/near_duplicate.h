// Lexical near-duplicates: pages whose word sets overlap so much (Jaccard
// index 0.55 or more) that they read as copies of each other. Nothing is
// stored; every call reads the pages again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/sql.h"
#include "models/duplicates.h"

namespace seo {

inline constexpr size_t kNearDuplicatePageLimit = 300;  // pages per run
inline constexpr size_t kNearDuplicateTokenLimit = 500;  // token matches looked at per page
inline constexpr double kNearDuplicateThreshold = 0.55;

// The distinct tokens of a text, sorted by bytes: runs of a-z and 0-9 after
// Unicode lower-casing (any other character, accented letters too, ends a
// run). Only the first maxMatches runs are looked at, one-character runs
// included; runs of one character are not kept.
using TokenSet = std::vector<std::string>;
TokenSet tokenize(std::string_view text, size_t maxMatches);

// |a ∩ b| / |a ∪ b|; two empty sets are identical (1).
double jaccard(const TokenSet& a, const TokenSet& b);

// One page as read for the comparison. Its words are the title, the
// description and the text, each NULL one left out.
struct NearDuplicatePage {
  std::string url;
  db::NullString title;
  db::NullString description;
  db::NullString text;
};

// Joins every pair of pages at or above the threshold and reports each
// connected group of two or more with the mean similarity of all its pairs
// (pairs joined only through other members count too, even below the
// threshold). Groups come in the order of their first page, each group's
// addresses in page order. Fewer than two pages: no groups.
std::vector<models::NearDuplicateGroup> GroupNearDuplicatePages(const std::vector<NearDuplicatePage>& pages);

// The groups of the first 300 pages the database yields for the property
// (title, description and text). No handle: no groups. Query and row errors
// are returned as the database reports them.
base::Result<std::vector<models::NearDuplicateGroup>> ComputeNearDuplicateGroups(const base::Context& ctx,
                                                                                 db::DBTX* d, int64_t propertyID);

}  // namespace seo
