// The anchor text report: each stored (page, target, anchor text) row
// classified as an empty, generic or overused anchor, or as fine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "db/sql.h"
#include "models/linking.h"

namespace seo {

// "empty" for a blank text; "generic" for a stock phrase such as "click here"
// (whole text, any letter case, punctuation counts); "overused" for a text of
// at most four words used 8 or more times across the site; otherwise "ok".
std::string ClassifyAnchorIssue(std::string_view text, int64_t uses);

// Counts every anchor row of the property by class (each text classified by
// its uses across the property, by exact stored text), lists the limit most
// used flagged texts (limit < 1 is 200) with their links, linking pages and
// targets, and the first 20 links of each in address order; the result ids
// are left empty. A null handle or property id 0 gives the empty report; a
// failing query gives its error.
base::Result<models::AnchorTextReport> AnchorTextReportForProperty(const base::Context& ctx, db::DBTX* d,
                                                                   int64_t propertyID, int32_t limit);
// The same, a property of at least two ranges of pagesPerRange pages read in
// ranges of linking pages side by side (on a pool of connections), with the
// same answer.
base::Result<models::AnchorTextReport> AnchorTextReportForProperty(const base::Context& ctx, db::DBTX* d,
                                                                   int64_t propertyID, int32_t limit,
                                                                   int64_t pagesPerRange);

}  // namespace seo
