// Each page's findings tallied as the page is stored (page_issue_tallies),
// for the views that weigh every page's lists by these alone: how many
// entries its SEO list holds and the worst severity's rank, and which
// severity words its security list holds as the issue filters read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/page_records.h"
#include "db/sql.h"

namespace db {

struct PageIssueTally {
  int64_t RowID = 0;   // the page's row id in scrape_results
  int64_t Issues = 0;  // entries of its SEO list
  int64_t Worst = 0;   // verification::WorstSeverityRank of the list's worst severity
};

// The security list's flags: the page has a list (as the issue filters'
// condition has it), and each severity word the filters look for is in it.
// NULL (nullopt) when the filters' reading of the text could differ from
// these (not a JSON array of objects, or a word written so that a search of
// the text and SQLite's reading of the entries disagree): such a page is
// checked against the filter itself.
enum SecurityFlag : int64_t {
  kSecurityListed = 1,
  kSecurityInfo = 2,
  kSecurityWarning = 4,
  kSecurityError = 8,
};

// The tallies kept for a property's pages, in row id order. A page may have
// none (see the table's triggers); a caller reads those pages' lists.
base::Result<std::vector<PageIssueTally>> ReadIssueTallies(const base::Context& ctx, DBTX& d, int64_t propertyID);

// How many of a property's pages have a security list holding any of the
// flags in mask, from the tallies: nullopt when a page has no tally, and the
// filter's own count is to be taken. unsure is the filter's condition
// (on sr.security_verification_errors) for the pages whose flags are NULL,
// with its arguments after the property's.
base::Result<std::optional<int64_t>> CountSecurityFlags(const base::Context& ctx, DBTX& d, int64_t propertyID,
                                                        int64_t mask, std::string_view unsure,
                                                        std::span<const Arg> unsureArgs);

// Writes the tallies of pages just upserted (whose triggers took their old
// ones away), on the same connection and so in the same transaction.
base::Status WriteIssueTallies(const base::Context& ctx, DBTX& d, std::span<const UpsertScrapeResultParams> rows);

// Tallies every page that has none: a file of an earlier build, or a page
// whose list was written by something other than the page store.
base::Status FillIssueTallies(Pool& d);

}  // namespace db
