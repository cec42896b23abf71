#include "db/search_rank.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "db/sql.h"

namespace db {

namespace {

// What one query's ranking works out once: the table's average row size in
// tokens and each phrase's inverse document frequency.
struct QueryFigures {
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;  // the current row's count of each phrase
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* n) {
  ++*static_cast<int64_t*>(n);
  return SQLITE_OK;
}

// The figures bm25 works out for a query, by the same calls and the same
// arithmetic: a phrase in more than half the rows would have an IDF of 0 or
// below and gets 1e-6 instead.
int queryFigures(const Fts5ExtensionApi* api, Fts5Context* fts, QueryFigures** out) {
  *out = static_cast<QueryFigures*>(api->xGetAuxdata(fts, 0));
  if (*out) return SQLITE_OK;
  auto* f = new QueryFigures;
  const int phrases = api->xPhraseCount(fts);
  f->idf.resize(static_cast<size_t>(phrases));
  f->freq.resize(static_cast<size_t>(phrases));
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) f->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, countRow);
    if (rc == SQLITE_OK) {
      double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      f->idf[static_cast<size_t>(i)] = idf;
    }
  }
  if (rc == SQLITE_OK) rc = api->xSetAuxdata(fts, f, [](void* p) { delete static_cast<QueryFigures*>(p); });
  else delete f;  // xSetAuxdata frees it itself when it fails
  if (rc == SQLITE_OK) *out = f;
  return rc;
}

// The row's size in tokens from its size record (one varint a column, as
// the full-text module writes them); false when the record does not hold
// exactly one size for each column.
bool sizeFromRecord(sqlite3_value* v, int columns, int& tokens) {
  if (sqlite3_value_type(v) != SQLITE_BLOB) return false;
  const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
  const int n = sqlite3_value_bytes(v);
  int at = 0;
  tokens = 0;
  for (int c = 0; c < columns; ++c) {
    uint64_t x = 0;
    int k = 0;
    for (;; ++k) {
      if (at + k >= n) return false;
      const unsigned char b = p[at + k];
      if (k == 8) {
        x = (x << 8) | b;
        break;
      }
      x = (x << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    at += k + 1;
    tokens += static_cast<int>(static_cast<uint32_t>(x));
  }
  return at == n;
}

void searchRank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nVal, sqlite3_value** vals) {
  const double k1 = 1.2, b = 0.75;
  QueryFigures* f = nullptr;
  int rc = queryFigures(api, fts, &f);
  // Each phrase's count in the row: every instance weighs 1, as bm25 weighs
  // every column without weights given.
  for (size_t i = 0; rc == SQLITE_OK && i < f->freq.size(); ++i) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    double n = 0.0;
    rc = api->xPhraseFirst(fts, static_cast<int>(i), &it, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) n += 1.0;
    f->freq[i] = n;
  }
  double D = 0.0;
  if (rc == SQLITE_OK) {
    int tokens = 0;
    if (nVal < 1 || !sizeFromRecord(vals[0], api->xColumnCount(fts), tokens)) rc = api->xColumnSize(fts, -1, &tokens);
    D = static_cast<double>(tokens);
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  // bm25's sum, term by term in phrase order, written as it writes it so
  // that every rounding falls the same way.
  double score = 0.0;
  for (size_t i = 0; i < f->freq.size(); ++i) {
    score += f->idf[i] * ((f->freq[i] * (k1 + 1.0)) / (f->freq[i] + k1 * (1 - b + b * D / f->avgdl)));
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

base::Status RegisterSearchRank(sqlite3* h) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(h, "SELECT fts5(?1)", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    rc = sqlite3_finalize(st);
  }
  if (rc != SQLITE_OK) return base::Fail(SqliteError(h, rc));
  if (!api || api->iVersion < 2) return base::Fail("sql: the full-text module offers no extension API");
  rc = api->xCreateFunction(api, "search_rank", nullptr, searchRank, nullptr);
  if (rc != SQLITE_OK) return base::Fail(SqliteError(h, rc));
  return {};
}

}  // namespace db
