// Issue lists: category labels for reports, reading a stored list, filtering by
// category and severity word, and the worst severity of a list. All pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/result.h"

namespace verification {

// The display label of a category key ("meta" -> "Meta (title/description)");
// unknown keys come back unchanged, the empty key as "Other".
std::string CategoryLabel(std::string_view key);

// A stored issue list; empty, "[]", "null" or broken JSON give an empty list.
std::vector<models::VerificationIssue> ParseIssues(std::string_view stored);

// A stored issue list's JSON as the JSON decoder reads it into a list
// (false, and out as far as it was filled, when it does not decode).
bool DecodeIssueList(std::string_view text, std::vector<models::VerificationIssue>& out);

// The issues of one category (empty: all) matching a severity word: "all",
// "info", "warning", "improvement(s)" (warning or info), otherwise "error"
// (which also takes an empty severity).
std::vector<models::VerificationIssue> Filter(const std::vector<models::VerificationIssue>& issues,
                                              std::string_view category, std::string_view severity);
// The same, on the list itself.
void FilterInPlace(std::vector<models::VerificationIssue>& issues, std::string_view category,
                   std::string_view severity);

// The issues ParseIssues gives of a stored list, each handed to each as its
// category and severity, in order, without building the list; for the
// views that weigh every page's list by these two alone.
template <class Each>
void ForEachParsedIssue(std::string_view stored, Each&& each);

// What ParseIssues and WorstSeverity give of a stored list, without the
// list: how many issues it holds and the worst severity among them ("error",
// "warning", "info" or "", a view of a constant). For the views that read
// every page's list and show only these.
struct IssueTally {
  int64_t Count = 0;
  std::string_view Worst;
};
IssueTally TallyIssues(std::string_view stored);
// A tally's worst severity as a number kept beside the page (0 none, 1
// "info", 2 "warning", 3 "error"; any other word is 0, as the tally ranks
// it), and the tally a kept count and rank stand for.
int WorstSeverityRank(std::string_view worst);
IssueTally TallyOfRank(int64_t count, int64_t rank);

// "error" if any issue is an error, else "warning", else "info", else "".
std::string WorstSeverity(const std::vector<models::VerificationIssue>& issues);

namespace detail {
// The plain lists' reading behind ForEachParsedIssue: the category and
// severity of each issue of a trimmed, non-empty text, as DecodeIssueList
// reads it (into out, emptied first); views of the text where the text is
// of the plain form, else of the decoded list kept in decoded. False when
// the text does not decode.
bool parsedIssueFields(std::string_view text, std::vector<std::pair<std::string_view, std::string_view>>& out,
                       std::vector<models::VerificationIssue>& decoded);
}  // namespace detail

template <class Each>
void ForEachParsedIssue(std::string_view stored, Each&& each) {
  thread_local std::vector<std::pair<std::string_view, std::string_view>> fields;
  thread_local std::vector<models::VerificationIssue> decoded;
  if (!detail::parsedIssueFields(stored, fields, decoded)) return;
  for (const auto& [category, severity] : fields) each(category, severity);
}

}  // namespace verification
