// URL templates of a property (/blog/:slug, /products/:id) as the front end
// receives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

struct UrlTemplate {
  std::string Pattern;  // "/" + segments: lower-cased literals or ":id", ":date", ":slug"
  int64_t PageCount = 0;
  int64_t TotalIssues = 0;               // SEO and security findings of its pages
  std::vector<std::string> ExampleURLs;  // the first five of its pages, in input order
  bool operator==(const UrlTemplate&) const = default;
};
JSON_RECORD(UrlTemplate, JSON_FIELD(UrlTemplate, Pattern, "pattern"), JSON_FIELD(UrlTemplate, PageCount, "page_count"),
            JSON_FIELD(UrlTemplate, TotalIssues, "total_issues"),
            JSON_FIELD(UrlTemplate, ExampleURLs, "example_urls"))

}  // namespace models
