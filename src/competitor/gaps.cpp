/*
 * Turns per-site counts into ranked gap rows. Entity names and JSON-LD types are first tallied by
 * key, page by page; URL templates arrive already counted. Each row builder then gathers your
 * counts and the competitor pairs into one map of Merged records, your side first and the pairs in
 * the order given, so the earlier source settles names, categories and example addresses. The gap
 * figures are derived only once a record has seen every pair, and sorting and cutting come last.
 */
#include "competitor/gaps.h"

#include <algorithm>

#include "base/strings.h"
#include "schema/coverage.h"

namespace competitor {

namespace {

// The working record of one key while a builder runs.
struct Merged {
  std::string name, category;
  int64_t yours = 0;
  // Stays 0, with bestDomain empty, until a competitor count above 0 arrives.
  int64_t best = 0;
  std::string bestDomain;
  std::map<std::string, int64_t> perDomain;
  std::vector<std::string> examples;
};

// Sorts by the shared rule and keeps the first kMaxGapRows rows.
template <class Row, class KeyOf>
void sortAndCut(std::vector<Row>& rows, KeyOf key) {
  // Gap -5 comes before gap -2; at equal gaps, best count 9 comes before 4. The rows come out of a
  // hash map in no fixed order, so the key text as last test is what makes the result repeatable,
  // as long as no two rows share it.
  auto before = [&](const Row& a, const Row& b) {
    if (a.Gap != b.Gap) return a.Gap < b.Gap;
    if (a.MaxCompetitor != b.MaxCompetitor) return a.MaxCompetitor > b.MaxCompetitor;
    return key(a) < key(b);
  };
  if (rows.size() > kMaxGapRows) {
    // The rows past the limit are dropped, so only the kept ones need to be in order.
    std::partial_sort(rows.begin(), rows.begin() + kMaxGapRows, rows.end(), before);
    rows.resize(kMaxGapRows);
  } else {
    std::sort(rows.begin(), rows.end(), before);
  }
}

// The count of one competitor for a key, and the best so far.
void competitorCount(Merged& m, const std::string& domain, int64_t n) {
  m.perDomain[domain] = n;
  // Strictly greater: when two domains both have 9, the one met first remains bestDomain. A count
  // of 0 is recorded in perDomain but never names a best domain.
  if (n > m.best) {
    m.best = n;
    m.bestDomain = domain;
  }
}

template <class Row>
void fillRule(Row& row, int64_t yours, int64_t best) {
  row.YourPageCount = yours;
  row.MaxCompetitor = best;
  row.Gap = yours - best;
  row.Status = GapStatus(yours, best);
}

}  // namespace

std::string GapStatus(int64_t yours, int64_t best) {
  int64_t gap = yours - best;
  // Must come before the trailing test, because 0 against 3 also has a negative gap. 0 against 0
  // passes every test and ends as "leading".
  if (yours == 0 && best > 0) return "missing";
  if (gap < 0) return "trailing";
  if (gap == 0 && yours > 0 && best > 0) return "tied";
  return "leading";
}

void addEntities(EntityTally& tally, std::string_view category, const std::vector<std::string>& names,
                 const std::string& page) {
  for (const std::string& raw : names) {
    std::string_view name = base::TrimSpace(raw);
    if (name.empty()) continue;
    std::string key = base::ToLower(name);
    // The category is not part of the key, so a name listed under both people and places is one
    // entity with the category that came first.
    auto [it, added] = tally.try_emplace(std::move(key));
    if (added) {
      it->second.Name = std::string(name);
      it->second.Category = std::string(category);
    }
    // "Paris" and " paris " on one page share a key and give Pages 1; the next page raises it to
    // 2. The Pages == 0 test counts a new entry even if the page text is empty and so equals the
    // initial lastPage.
    if (it->second.Pages == 0 || it->second.lastPage != page) {
      ++it->second.Pages;
      it->second.lastPage = page;
    }
  }
}

bool addPageEntities(EntityTally& tally, const std::string& url,
                     const std::optional<models::ExtractedEntities>& entities) {
  if (!entities) return false;
  std::string page(base::TrimSpace(url));
  if (page.empty()) return true;
  // The order of these four calls decides the category of a name that the page lists under more
  // than one.
  addEntities(tally, "people", entities->People, page);
  addEntities(tally, "places", entities->Places, page);
  addEntities(tally, "organizations", entities->Organizations, page);
  addEntities(tally, "events", entities->Events, page);
  return true;
}

// Uses the same trimming, lower-casing and blank-address rule as addPageEntities, so the set holds
// the same keys as the tally; change both together.
bool addPageEntityKeys(std::unordered_set<std::string>& keys, const std::string& url,
                       const std::optional<models::ExtractedEntities>& entities) {
  if (!entities) return false;
  if (base::TrimSpace(url).empty()) return true;
  for (const auto* names : {&entities->People, &entities->Places, &entities->Organizations, &entities->Events})
    for (const std::string& raw : *names)
      if (std::string_view name = base::TrimSpace(raw); !name.empty()) keys.insert(base::ToLower(name));
  return true;
}

void SchemaTypeCounter::add(const std::optional<std::string>& jsonld) {
  // Counted before any check, so blank and malformed texts are still included in rowsRead.
  ++rowsRead;
  if (!jsonld || base::TrimSpace(*jsonld).empty()) return;
  auto value = base::json::Parse(*jsonld);
  if (!value) return;
  tallyTypes(schema::ExtractSchemaTypes(*value));
}

void SchemaTypeCounter::addTypes(std::vector<std::string> types) {
  ++rowsRead;
  tallyTypes(std::move(types));
}

void SchemaTypeCounter::tallyTypes(std::vector<std::string> types) {
  if (types.empty()) return;
  ++pagesWithTypes;
  // Adds one per list element, so counting a type once per page depends on the list holding no
  // duplicates.
  for (std::string& t : types) ++tally[std::move(t)];
}

std::vector<CompetitorEntityGapRow> BuildEntityGapRows(const EntityTally& yours, const std::vector<EntityPair>& pairs) {
  std::unordered_map<std::string, Merged> merged;
  merged.reserve(yours.size());
  for (const auto& [key, e] : yours) {
    Merged& m = merged[key];
    m.name = e.Name;
    m.category = e.Category;
    m.yours = e.Pages;
  }
  for (const EntityPair& pair : pairs) {
    for (const auto& [key, e] : pair.Counts) {
      Merged& m = merged[key];
      // Your spelling and category win; a key you lack takes them from the first pair that has it.
      if (m.name.empty()) m.name = e.Name;
      if (m.category.empty()) m.category = e.Category;
      const int64_t n = e.Pages;
      // An own-site pair replaces the count only for the keys it holds; other keys keep the count
      // from yours.
      if (pair.Domain.empty()) m.yours = n;
      else competitorCount(m, pair.Domain, n);
    }
  }
  std::vector<CompetitorEntityGapRow> rows;
  rows.reserve(merged.size());
  for (auto& [key, m] : merged) {
    CompetitorEntityGapRow& row = rows.emplace_back();
    row.EntityName = std::move(m.name);
    // Copied, since map keys are const; the Merged fields can be moved because the map is
    // discarded afterwards.
    row.EntityKey = key;
    row.Category = std::move(m.category);
    fillRule(row, m.yours, m.best);
    row.CompetitorCounts = std::move(m.perDomain);
  }
  // Compares the display names, not the lower-cased keys, so "Zebra" sorts before "apple".
  sortAndCut(rows, [](const CompetitorEntityGapRow& r) -> const std::string& { return r.EntityName; });
  return rows;
}

std::vector<CompetitorSchemaGapRow> BuildSchemaGapRows(const SchemaTally& yours, const std::vector<SchemaPair>& pairs) {
  std::unordered_map<std::string, Merged> merged;
  for (const auto& [type, n] : yours)
    if (!type.empty()) merged[type].yours = n;
  for (const SchemaPair& pair : pairs) {
    for (const auto& [type, n] : pair.Types) {
      if (type.empty()) continue;
      Merged& m = merged[type];
      if (pair.Domain.empty()) m.yours = n;
      else competitorCount(m, pair.Domain, n);
    }
  }
  std::vector<CompetitorSchemaGapRow> rows;
  rows.reserve(merged.size());
  for (auto& [type, m] : merged) {
    CompetitorSchemaGapRow& row = rows.emplace_back();
    row.SchemaType = type;
    fillRule(row, m.yours, m.best);
    // Left empty when no competitor has a count above 0.
    row.BestCompetitorDomain = std::move(m.bestDomain);
    row.CompetitorCounts = std::move(m.perDomain);
  }
  sortAndCut(rows, [](const CompetitorSchemaGapRow& r) -> const std::string& { return r.SchemaType; });
  return rows;
}

std::vector<CompetitorTemplateGapRow> BuildTemplateGapRows(const std::vector<models::UrlTemplate>& yours,
                                                           const std::vector<TemplatePair>& pairs) {
  std::unordered_map<std::string, Merged> merged;
  auto takeExamples = [](Merged& m, const models::UrlTemplate& t) {
    // The first non-empty list is kept whole; lists from different sites are never mixed.
    if (!t.ExampleURLs.empty() && m.examples.empty()) m.examples = t.ExampleURLs;
  };
  for (const models::UrlTemplate& t : yours) {
    if (t.Pattern.empty()) continue;
    Merged& m = merged[t.Pattern];
    // Assigned, not summed: if a pattern occurs twice in the list, the later count stands.
    m.yours = t.PageCount;
    takeExamples(m, t);
  }
  for (const TemplatePair& pair : pairs) {
    for (const models::UrlTemplate& t : pair.Templates) {
      if (t.Pattern.empty()) continue;
      Merged& m = merged[t.Pattern];
      if (pair.Domain.empty()) m.yours = t.PageCount;
      else competitorCount(m, pair.Domain, t.PageCount);
      takeExamples(m, t);
    }
  }
  std::vector<CompetitorTemplateGapRow> rows;
  rows.reserve(merged.size());
  for (auto& [pattern, m] : merged) {
    CompetitorTemplateGapRow& row = rows.emplace_back();
    row.Pattern = pattern;
    // With 4 pages of yours against 9 and 7, the best is 9, the gap -5 and the status "trailing".
    fillRule(row, m.yours, m.best);
    row.BestCompetitorDomain = std::move(m.bestDomain);
    row.CompetitorCounts = std::move(m.perDomain);
    row.ExampleURLs = std::move(m.examples);
  }
  sortAndCut(rows, [](const CompetitorTemplateGapRow& r) -> const std::string& { return r.Pattern; });
  return rows;
}

}  // namespace competitor
