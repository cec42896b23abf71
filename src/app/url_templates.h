// The URL templates of a set of stored pages, for callers that have read the
// pages' findings summaries already and want the templates without reading
// them again.
#pragma once

#include <vector>

#include "app/page_figures.h"
#include "models/templates.h"
#include "seo/templates.h"

namespace app {

// Each page's address with the issue count its summary keeps (SEO and
// security entries), in the order given.
std::vector<seo::URLWithIssues> templatePagesOf(std::vector<SummarizedPage>& summarized);

// The templates of the pages, largest first and equal counts by pattern.
std::vector<models::UrlTemplate> urlTemplatesOf(const std::vector<seo::URLWithIssues>& pages);

}  // namespace app
