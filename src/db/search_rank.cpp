#include "db/search_rank.h"

#include <sqlite3.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql.h"

namespace db {

namespace {

// What one query's ranking works out once: the table's average row size in
// tokens and each phrase's inverse document frequency.
struct QueryFigures {
  sqlite3_int64 rows = 0, tokens = 0;  // the table's rows and their tokens
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;  // the current row's count of each phrase
  // Whether the phrases' instances are counted from their position lists
  // alone: settled by counting both ways on the query's first matches until
  // one with enough instances to tell agrees, or one disagrees.
  bool settled = false, direct = false;
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* n) {
  ++*static_cast<int64_t*>(n);
  return SQLITE_OK;
}

// The phrases' IDFs as figuresText writes them, when given is such a text
// for this many phrases.
bool parseIDFs(sqlite3_value* given, size_t phrases, sqlite3_int64& rows, sqlite3_int64& tokens,
               std::vector<double>& idf) {
  if (!given || sqlite3_value_type(given) != SQLITE_TEXT) return false;
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(given));
  const char* end = p + sqlite3_value_bytes(given);
  std::vector<uint64_t> fields;
  while (p < end) {
    uint64_t v = 0;
    auto [next, ec] = std::from_chars(p, end, v, 16);
    if (ec != std::errc() || (next < end && *next != ' ')) return false;
    fields.push_back(v);
    p = next < end ? next + 1 : next;
  }
  if (fields.size() != phrases + 2) return false;
  rows = static_cast<sqlite3_int64>(fields[0]);
  tokens = static_cast<sqlite3_int64>(fields[1]);
  for (size_t i = 0; i < phrases; ++i) idf[i] = std::bit_cast<double>(fields[i + 2]);
  return true;
}

// The figures bm25 works out for a query, by the same calls and the same
// arithmetic: a phrase in more than half the rows would have an IDF of 0 or
// below and gets 1e-6 instead. With the text search_figures gave for the
// same search (given), the IDFs are taken from it instead of walking every
// phrase's matches again; kStaleFigures when the table's rows or tokens are
// no longer those the text was worked out from.
constexpr int kStaleFigures = -1;

int queryFigures(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_value* given, QueryFigures** out) {
  *out = static_cast<QueryFigures*>(api->xGetAuxdata(fts, 0));
  if (*out) return SQLITE_OK;
  auto* f = new QueryFigures;
  const int phrases = api->xPhraseCount(fts);
  f->idf.resize(static_cast<size_t>(phrases));
  f->freq.resize(static_cast<size_t>(phrases));
  int rc = api->xRowCount(fts, &f->rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &f->tokens);
  if (rc == SQLITE_OK) f->avgdl = static_cast<double>(f->tokens) / static_cast<double>(f->rows);
  sqlite3_int64 givenRows = 0, givenTokens = 0;
  if (rc == SQLITE_OK && parseIDFs(given, f->idf.size(), givenRows, givenTokens, f->idf)) {
    if (givenRows != f->rows || givenTokens != f->tokens) rc = kStaleFigures;
  } else {
    for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
      sqlite3_int64 hits = 0;
      rc = api->xQueryPhrase(fts, i, &hits, countRow);
      if (rc == SQLITE_OK) {
        double idf = std::log((f->rows - hits + 0.5) / (hits + 0.5));
        if (idf <= 0.0) idf = 1e-6;
        f->idf[static_cast<size_t>(i)] = idf;
      }
    }
  }
  if (rc == SQLITE_OK) rc = api->xSetAuxdata(fts, f, [](void* p) { delete static_cast<QueryFigures*>(p); });
  else delete f;  // xSetAuxdata frees it itself when it fails
  if (rc == SQLITE_OK) *out = f;
  return rc;
}

void resultError(sqlite3_context* ctx, int rc) {
  if (rc == kStaleFigures)
    sqlite3_result_error(ctx, "search_rank: the full-text table changed since its figures were read", -1);
  else
    sqlite3_result_error_code(ctx, rc);
}

// The table's rows and tokens and each phrase's IDF, as bits in hex.
std::string figuresText(const QueryFigures& f) {
  std::string out;
  char buf[20];
  auto put = [&](uint64_t v) {
    if (!out.empty()) out += ' ';
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v, 16).ptr);
  };
  put(static_cast<uint64_t>(f.rows));
  put(static_cast<uint64_t>(f.tokens));
  for (double idf : f.idf) put(std::bit_cast<uint64_t>(idf));
  return out;
}

void searchFigures(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  QueryFigures* f = nullptr;
  if (int rc = queryFigures(api, fts, nullptr, &f); rc != SQLITE_OK) return resultError(ctx, rc);
  const std::string text = figuresText(*f);
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// One varint of a size record or position list, as the full-text module
// reads them (the low 32 bits of an SQLite varint); false past the end.
bool readVarint(const unsigned char*& p, const unsigned char* end, uint32_t& out) {
  uint64_t x = 0;
  for (int k = 0; k < 9; ++k) {
    if (p >= end) return false;
    const unsigned char b = *p++;
    if (k == 8) {
      x = (x << 8) | b;
      break;
    }
    x = (x << 7) | (b & 0x7f);
    if (!(b & 0x80)) break;
  }
  out = static_cast<uint32_t>(x);
  return true;
}

// The row's size in tokens from its size record (one varint a column, as
// the full-text module writes them); false when the record does not hold
// exactly one size for each column.
bool sizeFromRecord(sqlite3_value* v, int columns, int& tokens) {
  if (sqlite3_value_type(v) != SQLITE_BLOB) return false;
  const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
  const auto* end = p + sqlite3_value_bytes(v);
  tokens = 0;
  for (int c = 0; c < columns; ++c) {
    uint32_t n = 0;
    if (!readVarint(p, end, n)) return false;
    tokens += static_cast<int>(n);
  }
  return p == end;
}

// The phrase's instances in the current row, as its iterator steps through
// them; until the way of counting is settled, also how many the position
// list alone gives (direct).
int instances(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, const QueryFigures& f, int64_t& n,
              int64_t& direct) {
  Fts5PhraseIter it;
  int column = 0, offset = 0;
  int rc = api->xPhraseFirst(fts, phrase, &it, &column, &offset);
  n = direct = 0;
  if (rc != SQLITE_OK || column < 0) return rc;
  direct = 1 + PhraseInstancesLeft(it);
  if (f.direct) {
    n = direct;
    return SQLITE_OK;
  }
  for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) ++n;
  return SQLITE_OK;
}

void searchRank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nVal, sqlite3_value** vals) {
  const double k1 = 1.2, b = 0.75;
  QueryFigures* f = nullptr;
  int rc = queryFigures(api, fts, nVal >= 2 ? vals[1] : nullptr, &f);
  // Each phrase's count in the row: every instance weighs 1, as bm25 weighs
  // every column without weights given.
  int64_t counted = 0;
  bool agreed = true;
  for (size_t i = 0; rc == SQLITE_OK && i < f->freq.size(); ++i) {
    int64_t n = 0, direct = 0;
    rc = instances(api, fts, static_cast<int>(i), *f, n, direct);
    f->freq[i] = static_cast<double>(n);
    counted += n;
    agreed = agreed && direct == n;
  }
  if (rc == SQLITE_OK && !f->settled && (!agreed || counted >= 8)) {
    f->settled = true;
    f->direct = agreed;
  }
  double D = 0.0;
  if (rc == SQLITE_OK) {
    int tokens = 0;
    if (nVal < 1 || !sizeFromRecord(vals[0], api->xColumnCount(fts), tokens)) rc = api->xColumnSize(fts, -1, &tokens);
    D = static_cast<double>(tokens);
  }
  if (rc != SQLITE_OK) return resultError(ctx, rc);
  // bm25's sum, term by term in phrase order, written as it writes it so
  // that every rounding falls the same way.
  double score = 0.0;
  for (size_t i = 0; i < f->freq.size(); ++i) {
    score += f->idf[i] * ((f->freq[i] * (k1 + 1.0)) / (f->freq[i] + k1 * (1 - b + b * D / f->avgdl)));
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

// An entry of 1 starts another column (its number and first offset
// follow), any other is the next offset.
int64_t PhraseInstancesLeft(const Fts5PhraseIter& it) {
  int64_t n = 0;
  const unsigned char* p = it.a;
  uint32_t v = 0;
  while (p && p < it.b) {
    // Most entries are one byte: an offset of 2 to 127, or 1.
    if (*p >= 2 && *p < 0x80) {
      ++p;
    } else if (!readVarint(p, it.b, v) || (v == 1 && !(readVarint(p, it.b, v) && readVarint(p, it.b, v)))) {
      break;
    }
    ++n;
  }
  return n;
}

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
  if (rc == SQLITE_OK) rc = api->xCreateFunction(api, "search_figures", nullptr, searchFigures, nullptr);
  if (rc != SQLITE_OK) return base::Fail(SqliteError(h, rc));
  return {};
}

}  // namespace db
