// URL templates: the stored addresses of a property grouped by the page
// template that produced them (/blog/:slug, /products/:id, /news/:date).
//
// Paths are split into segments and addresses of the same depth are split
// position by position: a position with one value stays literal; one with a
// few values (at most 50 at the first position, 2 further in) that are not
// all numbers, ids or dates branches into literals; any other collapses under
// a placeholder. The site root belongs to no template. Pure; nothing stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/templates.h"

namespace seo {

// One page and its number of findings: the input of template inference.
struct URLWithIssues {
  std::string URL;
  int64_t Issues = 0;
};

inline constexpr size_t kTemplateExampleLimit = 5;

struct TemplatesWithMapping {
  std::vector<models::UrlTemplate> templates;  // no fixed order
  // For each input page, the index of its template in `templates`; -1 for a
  // page in no template.
  std::vector<int32_t> templateOf;
};

// Addresses that do not parse are left out.
TemplatesWithMapping ExtractTemplatesWithMapping(const std::vector<URLWithIssues>& pages);
std::vector<models::UrlTemplate> ExtractTemplates(const std::vector<URLWithIssues>& pages);

}  // namespace seo
