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

// Scans the first 3 x limit anchor rows of the property in (from_url, to_url)
// order (limit < 1 is 200), counts each class among them and lists the first
// limit flagged rows; the result ids are left empty. Usage counts are taken
// over all of the property's rows, by exact stored text. A null handle or
// property id 0 gives the empty report. A failing row query gives the empty
// report and its error; a failing usage count only means nothing is
// "overused".
base::Result<models::AnchorTextReport> AnchorTextReportForProperty(const base::Context& ctx, db::DBTX* d,
                                                                   int64_t propertyID, int32_t limit);

}  // namespace seo
