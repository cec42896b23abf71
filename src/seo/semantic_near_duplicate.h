// Near-duplicate groups of a property's pages by meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/sql.h"
#include "models/duplicates.h"
#include "net/http.h"
#include "seo/embeddings.h"

namespace seo {

// Pages whose embeddings have a cosine of at least this are joined.
inline constexpr double kSemanticThreshold = 0.85;
// Pages embedded on the spot when too few vectors are stored.
inline constexpr int kSemanticPageLimit = 300;

// Groups pages by meaning. With two or more stored embeddings those are
// clustered (no cap, no request). Otherwise up to 300 pages are embedded on
// the spot (title, description, text cut at 2000 bytes plus "..."; the
// address for a page with none) and the vectors thrown away. The credential
// is the vendor account token, else a Google API key from the environment;
// without one there are no groups and no error. A failed request fails; a
// reply of the wrong length gives no groups.
base::Result<std::vector<models::NearDuplicateGroup>> ComputeSemanticNearDuplicateGroups(
    const base::Context& ctx, db::DBTX* d, int64_t propertyID, std::string_view credential,
    http::TransportPtr transport = nullptr);

// Joins pages i < j whose vectors are both non-empty and have a cosine of at
// least threshold; each group of two or more gets the mean cosine of all its
// pairs with vectors (also those joined only through other members).
// urls[i] and vectors[i] describe one page; groups come in no fixed order.
std::vector<models::NearDuplicateGroup> clusterByEmbeddings(const std::vector<std::string>& urls,
                                                            const std::vector<Embedding>& vectors, double threshold);

}  // namespace seo
