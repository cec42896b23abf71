/*
 * Checks single fields of a page record and turns each broken rule into a finding with a category,
 * field, message and severity. Every rule fills its own list and returns it, so the rules share no
 * state and can run alone. The canonical rule takes the most steps: it parses both addresses,
 * resolves the canonical against the page, compares host-and-path keys and then grades the
 * difference.
 */
#include "seo/verify.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "urls/href.h"

namespace seo {
namespace {

models::VerificationIssue issue(std::string category, std::string field, std::string message,
                                const char* severity) {
  return {std::move(category), std::move(field), std::move(message), severity};
}

size_t trimmedLength(std::string_view s) { return base::RuneCount(base::TrimSpace(s)); }

bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

// The escaped path as the canonical checks compare it.
std::string comparablePath(const urls::URL& u) {
  std::string p = u.EscapedPath();
  if (p.empty()) return "/";
  // /blog/ becomes /blog, while a lone / is kept so that it matches the value given for an empty
  // path.
  if (p.size() > 1) {
    while (!p.empty() && p.back() == '/') p.pop_back();
  }
  return p;
}

std::string comparableHost(const urls::URL& u) { return base::ToLower(u.Hostname()); }

}  // namespace

namespace {

// One length rule of the meta group: missing (error), shorter than min or
// longer than max characters (warnings); at most one finding.
struct LengthRule {
  const char* field;
  size_t min, max;
  const char* missing;
  const char* tooShort;
  const char* tooLong;
};

void checkLength(Issues& out, std::string_view text, const LengthRule& rule) {
  size_t n = trimmedLength(text);
  // Zero is tested first because it is also below min; otherwise a blank text would be reported as
  // too short. Both limits are inclusive: for the title, 29 characters is too short, 30 and 60
  // pass and 61 is too long.
  if (n == 0)
    out.push_back(issue("meta", rule.field, rule.missing, models::kSeverityError));
  else if (n < rule.min)
    out.push_back(issue("meta", rule.field, rule.tooShort, models::kSeverityWarning));
  else if (n > rule.max)
    out.push_back(issue("meta", rule.field, rule.tooLong, models::kSeverityWarning));
}

// The messages spell the limits out, so a changed number needs its text changed too.
constexpr LengthRule kTitleRule{"title", 30, 60, "Missing page title",
                                "Title is too short (under 30 characters); consider expanding for SEO",
                                "Title is too long (over 60 characters); may be truncated in search results"};
constexpr LengthRule kDescriptionRule{"description", 120, 160, "Missing meta description",
                                      "Meta description is too short (under 120 characters)",
                                      "Meta description is too long (over 160 characters); may be truncated"};

}  // namespace

Issues VerifyMeta(std::string_view title, std::string_view description) {
  Issues out;
  checkLength(out, title, kTitleRule);
  checkLength(out, description, kDescriptionRule);
  return out;
}

Issues VerifyOpenGraph(const models::OpenGraph* og) {
  Issues out;
  if (!og) return out;
  if (blank(og->Title)) out.push_back(issue("open_graph", "og:title", "Missing og:title", models::kSeverityInfo));
  if (blank(og->Description))
    out.push_back(issue("open_graph", "og:description", "Missing og:description", models::kSeverityInfo));
  if (blank(og->Image)) out.push_back(issue("open_graph", "og:image", "Missing og:image", models::kSeverityInfo));
  return out;
}

Issues VerifyTwitterCard(const models::TwitterGraph* tw) {
  Issues out;
  if (tw && blank(tw->Card))
    out.push_back(issue("twitter", "twitter:card", "Missing twitter:card", models::kSeverityInfo));
  return out;
}

Issues VerifyContent(std::string_view text) {
  Issues out;
  // Text with no words counts 0 and gets this finding too; 299 words is thin, 300 is not.
  if (base::Fields(text).size() < 300)
    out.push_back(issue("content", "",
                        "Page has thin content (under 300 words); consider adding more substantive content",
                        models::kSeverityInfo));
  return out;
}

// The three tests are independent, so a 404 reached after 3 redirects in 2001 ms gives three
// findings. The limits themselves pass: 2 redirects or 2000 ms add nothing.
Issues VerifyHTTP(int64_t statusCode, int64_t redirectCount, int64_t responseTimeMs) {
  Issues out;
  // Apart from 0, any code but 200 is an error here, 204 and 301 included.
  if (statusCode != 0 && statusCode != 200)
    out.push_back(issue("http", std::to_string(statusCode), fmt::format("HTTP {}; may affect indexing", statusCode),
                        models::kSeverityError));
  if (redirectCount > 2)
    out.push_back(issue("http", "redirect_count", "Too many redirects; consider simplifying the redirect chain",
                        models::kSeverityWarning));
  if (responseTimeMs > 2000)
    out.push_back(issue("http", "response_time", "Slow response time; may affect user experience and SEO",
                        models::kSeverityWarning));
  return out;
}

Issues VerifyH1(int64_t h1Count) {
  Issues out;
  if (h1Count == 0)
    out.push_back(issue("h1", "", "Missing H1 heading", models::kSeverityWarning));
  else if (h1Count > 1)
    out.push_back(
        issue("h1", "", "Multiple H1 headings; consider using a single H1 per page", models::kSeverityInfo));
  return out;
}

std::string canonicalKey(const urls::URL& u) { return comparableHost(u) + comparablePath(u); }

bool isWWWApexHostVariant(const urls::URL* a, const urls::URL* b) {
  if (!a || !b) return false;
  if (comparablePath(*a) != comparablePath(*b)) return false;
  std::string ha = comparableHost(*a), hb = comparableHost(*b);
  if (ha == hb) return false;
  auto apex = [](std::string_view h) { return base::HasPrefix(h, "www.") ? h.substr(4) : h; };
  std::string_view aa = apex(ha), ab = apex(hb);
  return !aa.empty() && aa == ab;
}

Issues VerifyCanonical(std::string_view canonical, std::string_view pageURL) {
  Issues out;
  std::string_view c = base::TrimSpace(canonical);
  if (c.empty()) {
    out.push_back(issue("canonical", "", "Missing canonical URL", models::kSeverityWarning));
    return out;
  }
  // A page address that fails to parse does not end the check yet: the canonical is still read,
  // with an empty scheme, so that a broken one is reported.
  auto page = urls::Parse(base::TrimSpace(pageURL));
  // Read as browsers read the attribute: blanks, line breaks and backslashes.
  auto ref = urls::Parse(urls::BrowserHref(c, page ? std::string_view(page->Scheme) : std::string_view()));
  if (!ref) {
    out.push_back(issue("canonical", "canonical", fmt::format("Canonical URL is not parseable: {}", c),
                        models::kSeverityWarning));
    return out;
  }
  if (!page) return out;
  // A relative canonical such as /a takes its scheme and host from the page, so the comparison
  // below sees two full addresses.
  urls::URL resolved = page->ResolveReference(*ref);
  if (canonicalKey(*page) == canonicalKey(resolved)) return out;
  // The keys already differ here; this only picks the milder info finding when the www prefix is
  // the whole difference.
  if (isWWWApexHostVariant(&*page, &resolved)) {
    out.push_back(issue("canonical", "canonical",
                        fmt::format("Canonical uses the alternate www/apex host ({}). Prefer a 301 between hosts; "
                                    "canonical alone is a weaker signal.",
                                    resolved.String()),
                        models::kSeverityInfo));
  } else {
    out.push_back(issue("canonical", "canonical",
                        fmt::format("Canonical URL points to a different page ({})", resolved.String()),
                        models::kSeverityWarning));
  }
  return out;
}

Issues VerifyJSONLD(const base::json::Value& jsonld) {
  Issues out;
  // The type test must come first, since the value is read as a list only once it is known to be
  // one. A single object outside a list counts as no data.
  if (!jsonld.isArray() || jsonld.array().empty())
    out.push_back(issue("jsonld", "", "No JSON-LD structured data found on this page", models::kSeverityInfo));
  return out;
}

Issues VerifyXRobotsTag(std::string_view header) {
  Issues out;
  std::string_view h = base::TrimSpace(header);
  if (h.empty()) return out;
  std::string lower = base::ToLower(h);
  std::vector<std::string> found;
  // Tokens are searched as substrings of the whole header, so one behind a user-agent prefix is
  // found too. The message follows this list's order: "nofollow, noindex" is reported as "noindex,
  // nofollow".
  for (const char* token : {"noindex", "none", "nofollow", "noarchive", "nosnippet", "noimageindex"})
    if (base::Contains(lower, token)) found.emplace_back(token);
  if (found.empty()) return out;
  out.push_back(issue("x_robots_tag", "X-Robots-Tag",
                      "Page has X-Robots-Tag that may prevent indexing or following: " + base::Join(found, ", "),
                      models::kSeverityWarning));
  return out;
}

Issues VerifyCompression(std::string_view contentEncoding) {
  Issues out;
  if (blank(contentEncoding))
    out.push_back(issue("compression", "Content-Encoding",
                        "Response is not compressed; consider enabling gzip or brotli compression to reduce bandwidth",
                        models::kSeverityInfo));
  return out;
}

Issues VerifyRobots(bool robotsDisallowed) {
  Issues out;
  if (robotsDisallowed)
    out.push_back(issue("robots", "robots.txt", "URL is disallowed by robots.txt for this user agent",
                        models::kSeverityWarning));
  return out;
}

// The finding's field carries the tool's name, as in tool:search, which ties it to its tool.
Issues VerifyWebMCP(const std::vector<models::WebMCPTool>& tools) {
  Issues out;
  for (const auto& tool : tools)
    if (blank(tool.Description))
      out.push_back(issue("webmcp", "tool:" + tool.Name,
                          "WebMCP tool is missing a description. AI agents won't know how to use it.",
                          models::kSeverityWarning));
  return out;
}

}  // namespace seo
