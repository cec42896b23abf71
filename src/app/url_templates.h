// The URL templates of a set of stored pages, and of a property's pages read
// by their addresses alone.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/sql.h"
#include "models/templates.h"
#include "seo/templates.h"

namespace app {

// The templates of the pages, largest first and equal counts by pattern.
std::vector<models::UrlTemplate> urlTemplatesOf(const std::vector<seo::URLWithIssues>& pages);

// The templates of every stored page of the property read by its address
// alone: the patterns, page counts and examples that
// GetUrlTemplatesForProperty gives, in its order, without their issue
// counts (TotalIssues 0), for the callers that compare templates by pages.
base::Result<std::vector<models::UrlTemplate>> urlTemplatesWithoutIssues(const base::Context& ctx, db::DBTX& d,
                                                                         int64_t propertyID);
// The same of the property's addresses read already, in address order.
std::vector<models::UrlTemplate> urlTemplatesOfAddresses(const std::vector<std::string>& addresses);

}  // namespace app
