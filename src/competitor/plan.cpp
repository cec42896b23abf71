/*
 * Turns the competitor reports into one plain text for the AI assistant and folds a competitor
 * plan into the main action plan. The text is built in a single pass over the reports and changes
 * none of them. The merge first cuts off what the mark in the main plan says an earlier merge
 * added, then appends the new parts and stores a new mark. That mark is the only link between two
 * merges, so it has to be kept with the plan.
 */
#include "competitor/plan.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace competitor {

namespace {

// These limits count rows looked at, not lines written: 25 entity rows with 5 gaps among them give
// 5 lines, and a gap in the 26th row is not listed.
constexpr size_t kBriefingEntityRows = 25;
constexpr size_t kBriefingTemplateRows = 20;
constexpr size_t kBriefingSchemaRows = 20;
constexpr size_t kBriefingChanges = 15;

bool gapRow(const std::string& status) { return status == "trailing" || status == "missing"; }

// The title is lowered because the prefix is lower case. Blanks are not trimmed, so a title with a
// leading space does not match.
bool competitiveTitle(std::string_view title) {
  return base::ToLower(title).starts_with(kCompetitiveTitlePrefix);
}

}  // namespace

std::string WriteCompetitorBriefing(const BriefingReports& r) {
  std::string b;
  b += "Property name: " + r.propertyName + "\n";
  b += "Property URL: " + r.propertyURL + "\n\n";

  b += "=== Competitor setup ===\n";
  // The two figures have different sources: the first is the length of the entity report's list,
  // the second is set by the caller. An entity report left empty gives 0 saved beside any crawled
  // count.
  b += fmt::format("Saved competitors: {}; crawled for comparison: {}\n", r.entities.Competitors.size(),
                   r.crawledCount);
  for (const auto& c : r.entities.Competitors)
    b += fmt::format("- {} ({}): {} pages crawled\n", c.Name, c.Domain, c.TotalPages);
  b += "\n";

  const auto& es = r.entities.Summary;
  b += "=== Entity gap summary ===\n";
  b += fmt::format("Entities compared: {}\n", es.EntitiesCompared);
  b += fmt::format("Trailing / missing on your site: {}\n", es.TrailingEntities);
  b += fmt::format("Competitor-only entities: {}\n", es.CompetitorOnly);
  b += fmt::format("Your-site-only entities: {}\n", es.YourSiteOnly);
  for (size_t i = 0; i < r.entities.Rows.size() && i < kBriefingEntityRows; ++i) {
    const auto& row = r.entities.Rows[i];
    if (gapRow(row.Status))
      b += fmt::format("- {} ({}): your pages={}, best competitor={}, gap={} [{}]\n", row.EntityName, row.Category,
                       row.YourPageCount, row.MaxCompetitor, row.Gap, row.Status);
  }
  b += "\n";

  b += "=== Site quality comparison ===\n";
  // Every comparison row is written, with neither a limit nor a status filter, unlike the gap
  // sections.
  for (const auto& row : r.quality.CompareRows)
    b += fmt::format("- {}: you={}, best competitor={}, gap={} [{}]\n", row.MetricLabel, row.YourValue,
                     row.BestCompetitor, row.Gap, row.Status);
  b += "\n";

  b += "=== URL template gaps ===\n";
  b += fmt::format("Trailing/missing templates: {}\n", r.templates.Summary.TrailingEntities);
  for (size_t i = 0; i < r.templates.Rows.size() && i < kBriefingTemplateRows; ++i) {
    const auto& row = r.templates.Rows[i];
    if (gapRow(row.Status))
      b += fmt::format("- {}: you={}, best={} ({}) [{}]\n", row.Pattern, row.YourPageCount, row.MaxCompetitor,
                       row.BestCompetitorDomain, row.Status);
  }
  b += "\n";

  b += "=== Schema gaps ===\n";
  b += fmt::format("Your JSON-LD coverage: {:.0f}%; best competitor: {:.0f}%\n", r.schema.YourJSONLDCoverage,
                   r.schema.BestJSONLDCoverage);
  for (size_t i = 0; i < r.schema.Rows.size() && i < kBriefingSchemaRows; ++i) {
    const auto& row = r.schema.Rows[i];
    if (gapRow(row.Status))
      b += fmt::format("- {}: you={} pages, best={} ({}) [{}]\n", row.SchemaType, row.YourPageCount,
                       row.MaxCompetitor, row.BestCompetitorDomain, row.Status);
  }
  b += "\n";

  b += "=== Internal linking comparison ===\n";
  for (const auto& row : r.linking.CompareRows)
    b += fmt::format("- {}: you={}, best competitor={} [{}]\n", row.MetricLabel, row.YourValue, row.BestCompetitor,
                     row.Status);
  b += "\n";

  // The heading depends on there being rows, not on their status. Rows with status "missing" are
  // skipped here, while the gap sections keep them.
  if (!r.pagespeed.CompareRows.empty()) {
    b += "=== PageSpeed comparison ===\n";
    for (const auto& row : r.pagespeed.CompareRows)
      if (row.Status != "missing")
        b += fmt::format("- {} ({}): you={}, best={} [{}]\n", row.MetricLabel, row.Strategy, row.YourScore,
                         row.BestCompetitor, row.Status);
    b += "\n";
  }

  // Changes can be unset as well as empty, so it is tested before it is dereferenced.
  if (r.monitoring.Changes && !r.monitoring.Changes->empty()) {
    b += "=== Monitoring changes since baseline ===\n";
    const auto& changes = *r.monitoring.Changes;
    for (size_t i = 0; i < changes.size() && i < kBriefingChanges; ++i) {
      const auto& c = changes[i];
      b += fmt::format("- {} ({}): {} \xE2\x86\x92 {} (delta {:+d})\n", c.Metric, c.Domain, c.Previous, c.Current,
                       c.Delta);
    }
    b += "\n";
  }
  return b;
}

models::PropertyActionPlan mergeCompetitorIntoMainPlan(models::PropertyActionPlan mainPlan,
                                                       const models::PropertyActionPlan& competitorPlan) {
  // A plan merged before holds the focus paragraph and the sections of that
  // merge at its ends; they give way to this merge's own. Sections the model
  // itself wrote stay, whatever their titles.
  if (const auto& mark = mainPlan.MergedCompetitorPlan) {
    // The sign is tested before the cast, since a negative value would become a huge size. The
    // upper bound keeps resize from padding a shorter summary with NUL bytes.
    if (mark->SummaryBytes >= 0 && static_cast<size_t>(mark->SummaryBytes) <= mainPlan.Summary.size())
      mainPlan.Summary.resize(static_cast<size_t>(mark->SummaryBytes));
    // Merged sections are counted from the end: with 5 sections and a mark of 2, the first 3 stay.
    // They must therefore remain last in the plan.
    if (mark->Sections >= 0 && static_cast<size_t>(mark->Sections) <= mainPlan.Sections.size())
      mainPlan.Sections.resize(mainPlan.Sections.size() - static_cast<size_t>(mark->Sections));
  }
  // Measured after the old parts are cut and before new ones are added, so the mark covers the
  // plan's own summary only.
  models::ActionPlanMergeMark mark{.SummaryBytes = static_cast<int64_t>(mainPlan.Summary.size())};
  const size_t ownSections = mainPlan.Sections.size();

  if (!competitorPlan.Summary.empty()) {
    // The separator lies past the marked length, so the next merge cuts it together with the focus
    // paragraph.
    if (!mainPlan.Summary.empty()) mainPlan.Summary += "\n\n";
    mainPlan.Summary += std::string(kCompetitiveFocus) + competitorPlan.Summary;
  }
  for (const models::ActionPlanSection& s : competitorPlan.Sections) {
    if (s.Items.empty()) continue;
    models::ActionPlanSection added = s;
    // "Pricing" becomes "Competitive: Pricing", while "COMPETITIVE pages" stays as it is.
    if (added.Title.empty()) added.Title = "Competitive actions";
    else if (!competitiveTitle(added.Title)) added.Title = "Competitive: " + added.Title;
    mainPlan.Sections.push_back(std::move(added));
  }
  // Taken as a difference, so skipped empty sections are not counted: 3 before and 5 now give 2.
  mark.Sections = static_cast<int64_t>(mainPlan.Sections.size() - ownSections);
  // Set even when nothing was added; the next merge then cuts nothing.
  mainPlan.MergedCompetitorPlan = mark;
  return mainPlan;
}

}  // namespace competitor
