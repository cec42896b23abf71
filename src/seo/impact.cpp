/*
 * Scores crawled pages by traffic times problem weight and orders them by that score. A record is
 * first reduced to plain figures, with its findings counted by severity, and the score is computed
 * from those figures alone, so a caller that already holds the counts gets the same value without
 * the record. Ranking works on positions in the input, and records are copied only as the last
 * step.
 */
#include "seo/impact.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace seo {
namespace {

// Caps the problem weight, so the factor applied to traffic never exceeds 40 / 10 + 1 = 5.
constexpr double kMaxWeight = 40;

struct SeverityWeights {
  double error, warning, info;
};
constexpr SeverityWeights kSEOWeights{3, 1, 0.25};
constexpr SeverityWeights kSecurityWeights{4, 2, 0.5};

// Severity words are matched exactly; anything else (capitalised, empty)
// weighs nothing. Each weight is a multiple of a quarter, so a sum of them
// is exact and the same whichever way it is added up.
void countSeverities(const std::vector<models::VerificationIssue>& issues, int64_t& entries, int64_t& errors,
                     int64_t& warnings, int64_t& infos) {
  entries = static_cast<int64_t>(issues.size());
  for (const auto& issue : issues) {
    if (issue.Severity == models::kSeverityError) ++errors;
    else if (issue.Severity == models::kSeverityWarning) ++warnings;
    else if (issue.Severity == models::kSeverityInfo) ++infos;
  }
}

double findingsWeight(int64_t errors, int64_t warnings, int64_t infos, const SeverityWeights& w) {
  return w.error * static_cast<double>(errors) + w.warning * static_cast<double>(warnings) +
         w.info * static_cast<double>(infos);
}

}  // namespace

ImpactFigures impactFiguresOf(const models::Result& r) {
  ImpactFigures f{.StatusCode = r.StatusCode,
                  .RedirectCount = r.RedirectCount,
                  .ResponseTimeMs = r.ResponseTimeMs,
                  .GscClicks = r.GscClicks,
                  .GaSessions = r.GaSessions,
                  .GaPageViews = r.GaPageViews};
  countSeverities(r.SEOVerificationErrors, f.SEOEntries, f.SEOErrors, f.SEOWarnings, f.SEOInfos);
  countSeverities(r.SecurityVerificationErrors, f.SecurityEntries, f.SecurityErrors, f.SecurityWarnings,
                  f.SecurityInfos);
  return f;
}

double impactScore(const ImpactFigures& f) {
  // Entries of any severity pass here, but a page answering 500 with no findings scores 0 whatever
  // its traffic.
  if (f.SEOEntries == 0 && f.SecurityEntries == 0) return 0;

  double visits = 1.5 * static_cast<double>(f.GscClicks) + static_cast<double>(f.GaSessions) +
                  0.5 * static_cast<double>(f.GaPageViews);
  // 10 clicks, 20 sessions and 30 page views make 15 + 20 + 15 = 50, and ln 51 is about 3.93. No
  // visits give ln 1 = 0 and so a score of 0; the floor keeps a negative sum out of the logarithm.
  double traffic = std::log(1 + std::max(0.0, visits));

  double weight = findingsWeight(f.SEOErrors, f.SEOWarnings, f.SEOInfos, kSEOWeights) +
                  findingsWeight(f.SecurityErrors, f.SecurityWarnings, f.SecurityInfos, kSecurityWeights);
  // Status 0 adds nothing, just like 200; any other code, 204 and 301 included, adds 4.
  if (f.StatusCode != 0 && f.StatusCode != 200) weight += 4;
  if (f.RedirectCount > 2) weight += 1.5;
  if (f.ResponseTimeMs > 2000) weight += 1;
  // Reached when no finding has a known severity and no page condition applies; without this
  // return the + 1 below would score such a page by its traffic alone.
  if (weight <= 0) return 0;

  // One SEO error on a 404 page weighs 3 + 4 = 7, so its traffic is multiplied by 1.7.
  return traffic * (std::min(weight, kMaxWeight) / 10 + 1);
}

double impactScoreForResult(const models::Result& r) { return impactScore(impactFiguresOf(r)); }

std::vector<size_t> RankIndicesByScore(const std::vector<double>& scores) {
  std::vector<std::pair<double, size_t>> kept;
  for (size_t i = 0; i < scores.size(); ++i)
    if (scores[i] > 0) kept.emplace_back(scores[i], i);
  // The stable sort keeps ties in input order: scores 2, 0, 5, 2 give positions 2, 0, 3.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<size_t> out;
  out.reserve(kept.size());
  for (const auto& [score, i] : kept) out.push_back(i);
  return out;
}

std::vector<size_t> RankIndicesByImpact(const std::vector<models::Result>& results) {
  std::vector<double> scores;
  scores.reserve(results.size());
  for (const auto& r : results) scores.push_back(impactScoreForResult(r));
  return RankIndicesByScore(scores);
}

std::vector<models::Result> RankByImpact(const std::vector<models::Result>& results) {
  std::vector<models::Result> out;
  for (size_t i : RankIndicesByImpact(results)) out.push_back(results[i]);
  return out;
}

}  // namespace seo
