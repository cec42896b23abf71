/*
 * Turns the headers of a response into findings and a letter grade. CollectHeaders narrows the
 * response to a map of audited headers, VerifySecurityHeaders looks names up in such a map through
 * present, and ComputeSecurityGrade then works from the findings alone. The last two are tied
 * together only by the category strings and severities of the issues, so a category renamed in one
 * must be renamed in the other.
 */
#include "security/security.h"

#include "base/strings.h"

namespace security {
namespace {

// Present: a key equal to the name without regard to case whose trimmed value
// is not empty. Returns the trimmed value, or nullopt when missing.
std::optional<std::string> present(const std::map<std::string, std::string>& headers, std::string_view name) {
  // The map orders its keys by exact case, so a lookup without regard to case has to walk it. A
  // blank value does not end the walk: another spelling of the same name may still hold a usable
  // one.
  for (const auto& [k, v] : headers) {
    if (!base::EqualFold(k, name)) continue;
    std::string_view t = base::TrimSpace(v);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

models::VerificationIssue issue(std::string category, std::string field, std::string message,
                                const char* severity) {
  return models::VerificationIssue{std::move(category), std::move(field), std::move(message), severity};
}

}  // namespace

const std::vector<std::string>& AuditedHeaders() {
  static const std::vector<std::string> names = {
      "X-Frame-Options",    "X-Content-Type-Options", "Referrer-Policy",
      "Strict-Transport-Security", "Content-Security-Policy", "X-XSS-Protection",
      "Permissions-Policy", "Server",                 "X-Powered-By"};
  return names;
}

std::optional<std::map<std::string, std::string>> CollectHeaders(const http::Headers* headers) {
  // Null gives nullopt, while a response with none of the audited headers gives an empty map, so
  // callers can tell the two apart.
  if (!headers) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& name : AuditedHeaders()) {
    std::string v = headers->Get(name);
    if (!v.empty()) out[name] = v;
  }
  return out;
}

std::vector<models::VerificationIssue> VerifySecurityHeaders(const std::map<std::string, std::string>& h,
                                                             const std::string& scheme) {
  using models::kSeverityInfo;
  using models::kSeverityWarning;
  std::vector<models::VerificationIssue> out;
  if (!present(h, "X-Frame-Options"))
    out.push_back(issue("x_frame_options", "X-Frame-Options",
                        "Missing X-Frame-Options; set to DENY or SAMEORIGIN to reduce clickjacking risk",
                        kSeverityWarning));
  // Missing and wrong are exclusive branches with the same category, so this header raises at most
  // one finding. The value is already trimmed, so " NoSniff " passes.
  if (auto v = present(h, "X-Content-Type-Options"); !v) {
    out.push_back(issue("x_content_type_options", "X-Content-Type-Options",
                        "Missing X-Content-Type-Options; set to nosniff to prevent MIME sniffing", kSeverityWarning));
  } else if (!base::EqualFold(*v, "nosniff")) {
    out.push_back(issue("x_content_type_options", "X-Content-Type-Options",
                        "X-Content-Type-Options should be nosniff (got: " + *v + ")", kSeverityWarning));
  }
  if (!present(h, "Referrer-Policy"))
    out.push_back(issue("referrer_policy", "Referrer-Policy",
                        "Missing Referrer-Policy; recommend strict-origin-when-cross-origin", kSeverityInfo));
  if (scheme == "https" && !present(h, "Strict-Transport-Security"))
    out.push_back(issue("strict_transport_security", "Strict-Transport-Security",
                        "Missing Strict-Transport-Security on HTTPS; recommend max-age=63072000; includeSubDomains; "
                        "preload",
                        kSeverityWarning));
  if (!present(h, "Content-Security-Policy"))
    out.push_back(issue("content_security_policy", "Content-Security-Policy",
                        "Missing Content-Security-Policy; consider adding a CSP to mitigate XSS and injection",
                        kSeverityInfo));
  // Here absence is fine: no header or "0" raises nothing, while "1; mode=block" does.
  if (auto v = present(h, "X-XSS-Protection"); v && *v != "0")
    out.push_back(issue("x_xss_protection", "X-XSS-Protection",
                        "X-XSS-Protection is deprecated; set to 0 or remove and rely on Content-Security-Policy",
                        kSeverityInfo));
  if (!present(h, "Permissions-Policy"))
    out.push_back(issue("permissions_policy", "Permissions-Policy",
                        "Missing Permissions-Policy; restrict browser features (e.g. geolocation=(), camera=())",
                        kSeverityInfo));
  // This finding and the next are raised by presence, and their categories are not among the
  // graded ones, so they leave the grade alone.
  if (present(h, "Server"))
    out.push_back(issue("server", "Server",
                        "Server header exposes software info; consider removing or using a generic value",
                        kSeverityInfo));
  if (present(h, "X-Powered-By"))
    out.push_back(issue("x_powered_by", "X-Powered-By", "X-Powered-By exposes technology; recommend removing",
                        kSeverityInfo));
  return out;
}

std::string ComputeSecurityGrade(const std::map<std::string, std::string>&, const std::string& scheme,
                                 const std::vector<models::VerificationIssue>& issues) {
  // The pointers refer into issues, which must stay unchanged while the map is in use.
  std::map<std::string, const models::VerificationIssue*> byCategory;
  for (const auto& i : issues) byCategory[i.Category] = &i;  // a later issue wins
  // A category without an issue counts as a pass, so a name here that matches no issue category
  // would pass unnoticed.
  static const char* graded[] = {"x_frame_options",         "x_content_type_options",  "referrer_policy",
                                 "strict_transport_security", "content_security_policy", "x_xss_protection",
                                 "permissions_policy"};
  int total = 0, passes = 0;
  for (const char* c : graded) {
    // Off https the category leaves the total as well, so the page gets neither credit nor blame
    // for it.
    if (scheme != "https" && std::string_view(c) == "strict_transport_security") continue;
    ++total;
    auto it = byCategory.find(c);
    if (it == byCategory.end() || it->second->Severity == models::kSeverityInfo) ++passes;
  }
  // The total is 7 on https and 6 otherwise, never zero, and the division rounds down. On https
  // one failure gives 600 / 7 = 85, an "A", and two give 71, a "C"; on http one failure gives 83,
  // a "B".
  int score = passes * 100 / total;
  if (score >= 95) return "A+";
  if (score >= 85) return "A";
  if (score >= 75) return "B";
  if (score >= 65) return "C";
  if (score >= 50) return "D";
  return "F";
}

}  // namespace security
