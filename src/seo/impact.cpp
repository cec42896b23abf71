#include "seo/impact.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace seo {
namespace {

constexpr double kMaxWeight = 40;

struct SeverityWeights {
  double error, warning, info;
};
constexpr SeverityWeights kSEOWeights{3, 1, 0.25};
constexpr SeverityWeights kSecurityWeights{4, 2, 0.5};

// Severity words are matched exactly; anything else (capitalised, empty)
// weighs nothing.
double severityWeight(std::string_view severity, const SeverityWeights& w) {
  if (severity == models::kSeverityError) return w.error;
  if (severity == models::kSeverityWarning) return w.warning;
  if (severity == models::kSeverityInfo) return w.info;
  return 0;
}

double findingsWeight(const std::vector<models::VerificationIssue>& issues, const SeverityWeights& w) {
  double sum = 0;
  for (const auto& issue : issues) sum += severityWeight(issue.Severity, w);
  return sum;
}

}  // namespace

double impactScoreForResult(const models::Result& r) {
  if (r.SEOVerificationErrors.empty() && r.SecurityVerificationErrors.empty()) return 0;

  double visits = 1.5 * static_cast<double>(r.GscClicks) + static_cast<double>(r.GaSessions) +
                  0.5 * static_cast<double>(r.GaPageViews);
  double traffic = std::log(1 + std::max(0.0, visits));

  double weight = findingsWeight(r.SEOVerificationErrors, kSEOWeights) +
                  findingsWeight(r.SecurityVerificationErrors, kSecurityWeights);
  if (r.StatusCode != 0 && r.StatusCode != 200) weight += 4;
  if (r.RedirectCount > 2) weight += 1.5;
  if (r.ResponseTimeMs > 2000) weight += 1;
  if (weight <= 0) return 0;

  return traffic * (std::min(weight, kMaxWeight) / 10 + 1);
}

std::vector<size_t> RankIndicesByImpact(const std::vector<models::Result>& results) {
  std::vector<std::pair<double, size_t>> kept;
  for (size_t i = 0; i < results.size(); ++i)
    if (double score = impactScoreForResult(results[i]); score > 0) kept.emplace_back(score, i);
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<size_t> out;
  out.reserve(kept.size());
  for (const auto& [score, i] : kept) out.push_back(i);
  return out;
}

std::vector<models::Result> RankByImpact(const std::vector<models::Result>& results) {
  std::vector<models::Result> out;
  for (size_t i : RankIndicesByImpact(results)) out.push_back(results[i]);
  return out;
}

}  // namespace seo
