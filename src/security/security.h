// Security headers of a page: which of nine hardening headers a response
// carries, the findings they raise, and the page's letter grade.
// All three functions are pure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/result.h"
#include "net/http.h"

namespace security {

// The audited header names, in report order.
const std::vector<std::string>& AuditedHeaders();

// The first non-empty value of each audited header, under the name as
// written in AuditedHeaders (values unchanged). No headers give no map.
std::optional<std::map<std::string, std::string>> CollectHeaders(const http::Headers* headers);

// Findings for the header map; scheme is the page's scheme in lower case
// (Strict-Transport-Security is only asked of "https" pages).
std::vector<models::VerificationIssue> VerifySecurityHeaders(const std::map<std::string, std::string>& headers,
                                                             const std::string& scheme);

// "A+" .. "F" from the share of graded categories without a warning or error.
// The header map is not consulted; the grade follows from scheme and issues.
std::string ComputeSecurityGrade(const std::map<std::string, std::string>& headers, const std::string& scheme,
                                 const std::vector<models::VerificationIssue>& issues);

}  // namespace security
