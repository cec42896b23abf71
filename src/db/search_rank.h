// The page search's ranking, registered on each connection of the pool.
//
// search_rank(<fts table>, <its _docsize row's sz>) gives the value that
// bm25(<fts table>) gives for the current match, to the last bit (the same
// formula, constants and order of operations, the same per-query figures
// from the same calls), but takes the row's size in tokens from the size
// record passed to it instead of looking it up by one statement per match.
// The size record comes from a join of the table's _docsize on the row id;
// when it is NULL or not a record of the table's columns, the size is looked
// up as bm25 looks it up (so a missing record fails the same way).
//
// search_figures(<fts table>) gives, as text, the per-query figures bm25
// works out (the table's rows and tokens, each phrase's IDF). Passed as a
// third argument to search_rank in another statement of the same search,
// on any connection, it stands in for walking every phrase's matches again,
// so that the matches can be ranked a span of row ids at a time without
// that walk in each; search_rank fails when the table's rows or tokens are
// no longer those of the text.
#pragma once

#include <cstdint>

#include "base/error.h"

struct sqlite3;
struct Fts5PhraseIter;

namespace db {

// How many instances a phrase iterator just begun by xPhraseFirst has still
// to step through, read from the rest of the position list it walks
// ([it.a, it.b)) instead of by a call each. search_rank counts this way once
// the first matches of a query show it agrees with stepping.
int64_t PhraseInstancesLeft(const Fts5PhraseIter& it);

// Adds search_rank and search_figures to the connection (a full-text module without an
// extension API is an error).
base::Status RegisterSearchRank(sqlite3* h);

}  // namespace db
