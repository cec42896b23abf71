// The format of the database file: the schema script (run first, as one
// execution, and required to succeed), the start-up statement list (run after
// it, one statement at a time, each failure ignored: it brings files written
// by older builds up to date), and the full-text index over stored pages.
#pragma once

#include <string_view>
#include <vector>

// A page row whose entity list holds something: the condition of the index
// of such pages, to be written the same way by a query that means to use it.
#define DB_SR_HAS_ENTITIES(c) \
  c " IS NOT NULL AND " c " != '' AND " c " != '{}' AND " c " != 'null'"

// A page row whose body names the hreflang attribute (LIKE is blind to ASCII
// case, as attribute names are): the condition of the partial index of such
// pages.
#define DB_SR_HTML_NAMES_HREFLANG "html LIKE '%hreflang%'"

namespace db::schema {

// Every CREATE of the core tables and their indexes, all IF NOT EXISTS.
extern const std::string_view kScript;

// The start-up statements, in the order they run.
const std::vector<std::string_view>& StartupStatements();

// The ALTER TABLE ... ADD COLUMN statements among them, in list order. They
// run once more before the script on a file that already has its tables, so
// the script's indexes find the columns they name.
std::vector<std::string_view> AddColumnStatements();

// The FTS5 table and its three triggers, in creation order.
extern const std::string_view kFTSTable;
extern const std::string_view kFTSInsertTrigger;
extern const std::string_view kFTSDeleteTrigger;
extern const std::string_view kFTSUpdateTrigger;

}  // namespace db::schema
