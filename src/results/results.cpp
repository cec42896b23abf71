#include "results/results.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <functional>
#include <span>
#include <thread>

#include "base/hash.h"
#include "base/strings.h"
#include "db/side_by_side.h"
#include "schema/coverage.h"
#include "schema/validator.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace results {

using base::Result;
using base::Status;
using db::NullString;
using models::VerificationIssue;

namespace {

constexpr std::string_view kWebMCPToolsKey = "__webmcp_tools";

NullString text(const std::string& s) { return db::NullStringFrom(s); }
// A page's own text as it is stored: cut, with a mark, past a few kilobytes.
NullString cutText(const std::string& s) {
  if (s.size() <= models::kStoredTextBytes) return text(s);
  return text(base::CutMarked(s, models::kStoredTextBytes));
}
template <class Card>
Card cutCard(const Card& card) {
  Card out = card;
  for (std::string* s : {&out.Title, &out.Description})
    if (s->size() > models::kStoredTextBytes) *s = base::CutMarked(*s, models::kStoredTextBytes);
  return out;
}
db::NullInt64 number(int64_t v) { return db::NullInt64From(v); }
NullString json(std::string s) { return NullString(std::move(s)); }

// The value's JSON text; "null" for an absent value (encoding cannot fail).
template <class T>
std::string marshalOrEmpty(const T& v) {
  return base::json::Marshal(v);
}

// NULL (keep what an earlier scan stored) unless the page was scanned.
template <class T>
NullString accessibilityUpsertValue(bool scanned, const T& v) {
  if (!scanned) return NullString();
  return json(marshalOrEmpty(v));
}

std::string listOrEmpty(const auto& list) { return list.empty() ? std::string("[]") : base::json::Marshal(list); }

}  // namespace

db::UpsertScrapeResultParams ResultToUpsertParams(int64_t propertyID, const models::Result& r) {
  return ResultToUpsertParams(propertyID, r, r.URL);
}

db::UpsertScrapeResultParams ResultToUpsertParams(int64_t propertyID, const models::Result& r,
                                                  std::string_view address) {
  db::UpsertScrapeResultParams p = ResultToUpsertParamsWithoutTexts(propertyID, r, address);
  SetPageTexts(p, r);
  return p;
}

void SetPageTexts(db::UpsertScrapeResultParams& p, const models::Result& r) {
  p.Html = text(r.HTML);
  p.ReadableHtml = text(r.ReadableHTML);
  p.ContentHtml = text(r.ContentHTML);
  p.Text = text(r.Text);
}

db::UpsertScrapeResultParams ResultToUpsertParamsWithoutTexts(int64_t propertyID, const models::Result& r,
                                                              std::string_view address) {
  db::UpsertScrapeResultParams p;
  std::string url = urls::NormalizeURL(address);
  if (url.empty()) url = std::string(address);
  p.ID = base::UUIDv5URL(url);
  p.PropertyID = propertyID;
  p.Url = url;
  p.Title = cutText(r.Title);
  p.Description = cutText(r.Description);
  p.ContentAuthor = cutText(r.ContentAuthor);
  p.ContentLanguage = cutText(r.ContentLanguage);
  p.ContentDate = cutText(r.ContentDate);
  p.ContentSitename = cutText(r.ContentSitename);
  p.OpenGraphJson = json(marshalOrEmpty(cutCard(r.OpenGraph)));
  p.TwitterGraphJson = json(marshalOrEmpty(cutCard(r.TwitterGraph)));
  p.JsonldJson = json(marshalOrEmpty(r.JSONLD));
  p.JsonldSchemaErrors = NullString();
  p.StatusCode = number(r.StatusCode);
  p.RedirectCount = number(r.RedirectCount);
  p.ResponseTimeMs = number(r.ResponseTimeMs);
  p.RedirectChain = json(listOrEmpty(r.RedirectChain));
  p.SeoVerificationErrors = json(marshalOrEmpty(r.SEOVerificationErrors));
  p.H1Count = number(r.H1Count);
  p.CanonicalUrl = text(r.CanonicalURL);
  p.WordCount = number(r.WordCount);
  p.ImageCount = number(r.ImageCount);
  p.InternalLinksCount = number(r.InternalLinksCount);
  p.ExternalLinksCount = number(r.ExternalLinksCount);
  p.XRobotsTag = text(r.XRobotsTag);
  p.SecurityHeaders = json(marshalOrEmpty(r.SecurityHeaders));
  p.SecurityVerificationErrors = json(marshalOrEmpty(r.SecurityVerificationErrors));
  p.SecurityGrade = text(r.SecurityGrade);
  p.ContentHash = text(r.ContentHash);
  p.AccessibilityResult = accessibilityUpsertValue(r.AccessibilityScanned, r.AccessibilityResult);
  p.AccessibilityVerificationErrors =
      accessibilityUpsertValue(r.AccessibilityScanned, r.AccessibilityVerificationErrors);
  auto extractions = r.CustomExtractions;
  if (!r.WebMCPTools.empty()) extractions[std::string(kWebMCPToolsKey)] = base::json::Marshal(r.WebMCPTools);
  p.CustomExtractions = json(marshalOrEmpty(extractions));
  p.HreflangLinks = json(listOrEmpty(r.HreflangLinks));
  p.FindingsSummary = NullString(EncodeFindingsSummary(SummarizeFindings(p)));
  return p;
}

// ---- the retrying store ----

std::string PropertyPageID(int64_t propertyID, std::string_view url) {
  return base::UUIDv5URL(std::to_string(propertyID) + " " + std::string(url));
}

namespace {

// One try: a page already stored for this property and address keeps its id;
// a new page takes the address's id unless another property's page holds it.
Status storeOnce(const base::Context& ctx, const db::Queries& q, db::UpsertScrapeResultParams& params) {
  std::string existing;
  db::Stmt lookup = TRY(q.db->PrepareContext(ctx, "SELECT id FROM scrape_results WHERE property_id = ? AND url = ?"));
  auto own = lookup.QueryRowContext(ctx, {params.PropertyID, params.Url}).Scan(existing);
  if (own)
    params.ID = existing;
  else if (!own.error().is(base::ErrorKind::NoRow))
    return own;
  auto st = q.UpsertScrapeResult(ctx, params);
  if (st || st.error().code() != SQLITE_CONSTRAINT_PRIMARYKEY) return st;
  std::string alternate = PropertyPageID(params.PropertyID, params.Url);
  if (params.ID == alternate) return st;
  params.ID = std::move(alternate);
  return q.UpsertScrapeResult(ctx, params);
}

// The ids storeOnce would give the rows, stored in that order, worked out
// before any is written: a row whose property and address is stored (or came
// earlier in the batch) keeps that row's id; a new row whose address id is held
// takes the alternate id. Empty when a look-up fails, so the caller stores the
// rows one by one and each reports its own outcome.
std::optional<std::vector<std::string>> batchIDs(const base::Context& ctx, const db::Queries& q,
                                                 std::span<const db::UpsertScrapeResultParams> params) {
  auto own = q.db->PrepareContext(ctx, "SELECT id FROM scrape_results WHERE property_id = ? AND url = ?");
  auto held = q.db->PrepareContext(ctx, "SELECT 1 FROM scrape_results WHERE id = ?");
  if (!own || !held) return std::nullopt;
  std::vector<std::string> ids;
  ids.reserve(params.size());
  std::map<std::pair<int64_t, std::string_view>, size_t> seen;
  for (size_t k = 0; k < params.size(); ++k) {
    const auto& p = params[k];
    auto [at, fresh] = seen.try_emplace({p.PropertyID, std::string_view(p.Url)}, k);
    if (!fresh) {
      ids.push_back(ids[at->second]);
      continue;
    }
    std::string existing;
    auto found = own->QueryRowContext(ctx, {p.PropertyID, p.Url}).Scan(existing);
    if (found) {
      ids.push_back(std::move(existing));
      continue;
    }
    if (!found.error().is(base::ErrorKind::NoRow)) return std::nullopt;
    int64_t one = 0;
    auto taken = held->QueryRowContext(ctx, {p.ID}).Scan(one);
    if (!taken && !taken.error().is(base::ErrorKind::NoRow)) return std::nullopt;
    if (!taken) {
      ids.push_back(p.ID);
      continue;
    }
    std::string alternate = PropertyPageID(p.PropertyID, p.Url);
    if (alternate == p.ID) return std::nullopt;  // storeOnce reports the conflict
    ids.push_back(std::move(alternate));
  }
  return ids;
}

// The batch's rows in as few statements as the parameter limit allows, under
// one savepoint so that a failure leaves nothing of them. Busy comes back as
// it is (the whole batch is tried again); any other failure comes back as
// false, and the caller stores the rows one by one, as storeOnce would.
base::Result<bool> storeTogether(const base::Context& ctx, db::Tx& tx, const db::Queries& q,
                                 std::vector<db::UpsertScrapeResultParams>& params) {
  // One row makes one flush either way.
  if (params.size() < 2) return false;
  auto ids = batchIDs(ctx, q, params);
  if (!ids) return false;
  auto run = [&](const char* sql) -> Status {
    db::Stmt st = TRY(tx.PrepareContext(ctx, sql));
    TRY(st.ExecContext(ctx));
    return base::Ok();
  };
  if (auto st = run("SAVEPOINT batch_rows"); !st) {
    if (st.error().is(base::ErrorKind::Busy)) return std::unexpected(st.error());
    return false;
  }
  // The rows as written: the same values with the ids worked out above. The
  // ids trade places with the given ones (the rows themselves, page bodies
  // and all, are not copied) and go back should the rows not stay written,
  // so a retry or the row-by-row path starts from the values it was given.
  struct GivenIDs {
    std::vector<db::UpsertScrapeResultParams>& params;
    std::vector<std::string>& ids;
    bool kept = false;
    void trade() {
      for (size_t k = 0; k < params.size(); ++k) std::swap(params[k].ID, ids[k]);
    }
    ~GivenIDs() {
      if (!kept) trade();
    }
  } given{params, *ids};
  given.trade();
  Status st = base::Ok();
  for (size_t from = 0; st && from < params.size(); from += db::Queries::UpsertScrapeResultsMaxRows) {
    size_t n = std::min(db::Queries::UpsertScrapeResultsMaxRows, params.size() - from);
    st = q.UpsertScrapeResults(ctx, std::span(params).subspan(from, n));
  }
  if (st) {
    if (auto released = run("RELEASE batch_rows"); !released) return std::unexpected(released.error());
    given.kept = true;
    return true;
  }
  auto undone = run("ROLLBACK TO batch_rows");
  if (undone) undone = run("RELEASE batch_rows");
  if (!undone) return std::unexpected(undone.error());
  if (st.error().is(base::ErrorKind::Busy)) return std::unexpected(st.error());
  return false;
}

}  // namespace

Status upsertWithRetry(const base::Context& ctx, const db::Queries& q, db::UpsertScrapeResultParams& params,
                       const RetrySleep& sleep) {
  constexpr int kAttempts = 20;
  for (int i = 0;; ++i) {
    auto st = storeOnce(ctx, q, params);
    if (st || !st.error().is(base::ErrorKind::Busy) || i == kAttempts - 1) return st;
    auto pause = std::min(std::chrono::milliseconds(10) * (int64_t{1} << std::min(i, 20)),
                          std::chrono::milliseconds(2000));
    if (!sleep(pause)) {
      TRY(ctx.Check());
      return st;
    }
  }
}

Status UpsertWithRetry(const base::Context& ctx, const db::Queries& q, db::UpsertScrapeResultParams& params) {
  return upsertWithRetry(ctx, q, params, [&ctx](std::chrono::milliseconds d) { return ctx.SleepFor(d); });
}

std::vector<Status> upsertBatchWithRetry(const base::Context& ctx, db::Pool& pool, const db::Queries& q,
                                         std::vector<db::UpsertScrapeResultParams>& params,
                                         const AfterRows& afterRows, const RetrySleep& sleep) {
  constexpr int kAttempts = 20;
  std::vector<Status> got(params.size(), base::Ok());
  if (params.empty()) return got;
  std::vector<size_t> stored;
  for (int i = 0;; ++i) {
    auto st = db::InTx(pool, ctx, [&](db::Tx& tx) -> Status {
      db::Queries qtx = q.WithTx(tx);
      stored.clear();
      // Every row in one statement when they all go in cleanly; otherwise one
      // by one, each with its own outcome.
      bool together = TRY(storeTogether(ctx, tx, qtx, params));
      if (together) {
        std::fill(got.begin(), got.end(), base::Ok());
        for (size_t k = 0; k < params.size(); ++k) stored.push_back(k);
      }
      for (size_t k = 0; !together && k < params.size(); ++k) {
        got[k] = storeOnce(ctx, qtx, params[k]);
        // Busy inside the transaction: the whole batch goes again.
        if (!got[k] && got[k].error().is(base::ErrorKind::Busy)) return got[k];
        if (got[k]) stored.push_back(k);
      }
      if (afterRows && !stored.empty()) afterRows(stored, tx);
      return base::Ok();
    });
    if (st) return got;
    bool again = st.error().is(base::ErrorKind::Busy) && i < kAttempts - 1;
    if (again) {
      auto pause = std::min(std::chrono::milliseconds(10) * (int64_t{1} << std::min(i, 20)),
                            std::chrono::milliseconds(2000));
      if (sleep(pause)) continue;
      if (auto c = ctx.Check(); !c) st = c;
    }
    // Nothing of the batch was written: every page carries its error.
    std::fill(got.begin(), got.end(), st);
    return got;
  }
}

std::vector<Status> UpsertBatchWithRetry(const base::Context& ctx, db::Pool& pool, const db::Queries& q,
                                         std::vector<db::UpsertScrapeResultParams>& params,
                                         const AfterRows& afterRows) {
  return upsertBatchWithRetry(ctx, pool, q, params, afterRows,
                              [&ctx](std::chrono::milliseconds d) { return ctx.SleepFor(d); });
}

// ---- the way out ----

namespace {

bool holdsData(const NullString& v, std::string_view emptyForm) {
  return v.Valid && !v.String.empty() && v.String != emptyForm && v.String != "null";
}

template <class T>
std::optional<T> decode(const std::string& text) {
  T out{};
  if (!base::json::Unmarshal(text, out)) return std::nullopt;
  return out;
}

}  // namespace

models::OpenGraph parseOpenGraph(const NullString& v) {
  models::OpenGraph og;
  if (v.Valid && !v.String.empty()) (void)base::json::Unmarshal(v.String, og);
  return og;
}

models::TwitterGraph parseTwitterGraph(const NullString& v) {
  models::TwitterGraph tg;
  if (v.Valid && !v.String.empty()) (void)base::json::Unmarshal(v.String, tg);
  return tg;
}

base::json::Value parseJSONLD(const NullString& v) {
  if (!v.Valid || v.String.empty()) return {};
  auto parsed = base::json::Parse(v.String);
  if (!parsed) return {};
  return std::move(*parsed);
}

std::optional<models::ExtractedEntities> parseExtractedEntities(const NullString& v) {
  if (!holdsData(v, "{}")) return std::nullopt;
  models::ExtractedEntities e;
  (void)base::json::Unmarshal(v.String, e);
  return e;
}

std::vector<VerificationIssue> parseLegacySchemaErrors(std::string_view text) {
  struct Legacy {
    std::string Type, Field, Message;
  };
  std::vector<VerificationIssue> out;
  auto parsed = base::json::Parse(text);
  if (!parsed || !parsed->isArray()) return out;
  for (const auto& e : parsed->array()) {
    if (!e.isObject()) return {};
    auto get = [&](std::string_view k) {
      const auto* f = e.find(k);
      return f && f->isString() ? f->asString() : std::string();
    };
    std::string field = get("field"), message = get("message");
    out.push_back({.Category = "jsonld",
                   .Field = field,
                   .Message = field.empty() ? message : field + ": " + message,
                   .Severity = models::kSeverityError});
  }
  return out;
}

std::vector<VerificationIssue> refreshJSONLDIssues(const base::json::Value& jsonld,
                                                   const std::vector<VerificationIssue>& issues, std::string_view mode,
                                                   const JSONLDValidator& validate) {
  // Without a validator there is nothing to re-derive the findings from, so
  // the stored ones stand.
  if (!validate) return issues;
  std::vector<VerificationIssue> out;
  for (const auto& i : issues)
    if (i.Category != "jsonld" || i.Field == "parse" || i.Severity == models::kSeverityInfo) out.push_back(i);
  if (!jsonld.isNull())
    for (auto& i : validate(jsonld, mode)) out.push_back(std::move(i));
  return out;
}

namespace {

// The row's SEO findings with its JSON-LD already parsed, so that a caller
// that keeps the parsed JSON-LD does not parse the same text twice. A list
// that does not decode whole keeps the entries read before the fault.
template <class Row>
std::vector<VerificationIssue> seoErrorsWithJSONLD(std::string_view mode, const Row& row,
                                                   const base::json::Value& jsonld, const JSONLDValidator& validate) {
  std::vector<VerificationIssue> issues;
  if (row.SeoVerificationErrors.Valid && !row.SeoVerificationErrors.String.empty())
    (void)verification::DecodeIssueList(row.SeoVerificationErrors.String, issues);
  if (issues.empty() && holdsData(row.JsonldSchemaErrors, "[]"))
    for (auto& i : parseLegacySchemaErrors(row.JsonldSchemaErrors.String)) issues.push_back(std::move(i));
  return refreshJSONLDIssues(jsonld, issues, mode, validate);
}

}  // namespace

std::vector<VerificationIssue> parseSEOErrorsFromRow(std::string_view mode, const db::ScrapeResult& row,
                                                     const JSONLDValidator& validate) {
  return seoErrorsWithJSONLD(mode, row, parseJSONLD(row.JsonldJson), validate);
}

namespace {

template <class Row>
void applyOptionalFields(models::Result& out, const Row& row) {
  auto copyNumber = [](int64_t& to, const db::NullInt64& v) {
    if (v.Valid) to = v.Int64;
  };
  auto copyText = [](std::string& to, const NullString& v) {
    if (v.Valid) to = v.String;
  };
  copyNumber(out.StatusCode, row.StatusCode);
  copyNumber(out.RedirectCount, row.RedirectCount);
  copyNumber(out.ResponseTimeMs, row.ResponseTimeMs);
  copyNumber(out.H1Count, row.H1Count);
  copyNumber(out.WordCount, row.WordCount);
  copyNumber(out.ImageCount, row.ImageCount);
  copyNumber(out.InternalLinksCount, row.InternalLinksCount);
  copyNumber(out.ExternalLinksCount, row.ExternalLinksCount);
  copyText(out.CanonicalURL, row.CanonicalUrl);
  copyText(out.XRobotsTag, row.XRobotsTag);
  copyText(out.ContentHash, row.ContentHash);
  if (row.SecurityGrade.Valid && !row.SecurityGrade.String.empty()) out.SecurityGrade = row.SecurityGrade.String;

  auto decodeList = [](auto& to, const NullString& v) {
    using L = std::remove_reference_t<decltype(to)>;
    if (!holdsData(v, "[]")) return;
    if (auto list = decode<L>(v.String); list && !list->empty()) to = std::move(*list);
  };
  decodeList(out.RedirectChain, row.RedirectChain);
  // The issue lists through the issue-list reader, which gives the decoder's
  // list without building a document tree for the lists the checks write.
  auto decodeIssues = [](std::vector<VerificationIssue>& to, const NullString& v) {
    if (!holdsData(v, "[]")) return;
    std::vector<VerificationIssue> list;
    if (verification::DecodeIssueList(v.String, list) && !list.empty()) to = std::move(list);
  };
  decodeIssues(out.SecurityVerificationErrors, row.SecurityVerificationErrors);
  decodeIssues(out.AccessibilityVerificationErrors, row.AccessibilityVerificationErrors);

  if (holdsData(row.SecurityHeaders, "{}"))
    if (auto h = decode<std::map<std::string, std::string>>(row.SecurityHeaders.String); h && !h->empty())
      out.SecurityHeaders = std::move(*h);
  if (holdsData(row.AccessibilityResult, "{}"))
    if (auto a = decode<models::AccessibilityResult>(row.AccessibilityResult.String); a && !a->Violations.empty())
      out.AccessibilityResult = std::move(*a);
  if (holdsData(row.CustomExtractions, "{}")) {
    if (auto m = decode<std::map<std::string, std::string>>(row.CustomExtractions.String)) {
      if (auto it = m->find(std::string(kWebMCPToolsKey)); it != m->end()) {
        if (auto tools = decode<std::vector<models::WebMCPTool>>(it->second); tools && !tools->empty())
          out.WebMCPTools = std::move(*tools);
        m->erase(it);
      }
      if (!m->empty()) out.CustomExtractions = std::move(*m);
    }
  }
}

}  // namespace

void applyOptionalRowFields(models::Result& out, const db::ScrapeResult& row) { applyOptionalFields(out, row); }

namespace {

// Everything of a record but its page texts, which the callers below copy,
// move or borrow as they may.
template <class Row>
void fillDecodedFields(models::Result& r, std::string_view mode, const Row& row, const JSONLDValidator& validate) {
  r.ID = row.ID;
  r.JSONLD = parseJSONLD(row.JsonldJson);
  r.OpenGraph = parseOpenGraph(row.OpenGraphJson);
  r.TwitterGraph = parseTwitterGraph(row.TwitterGraphJson);
  r.SEOVerificationErrors = seoErrorsWithJSONLD(mode, row, r.JSONLD, validate);
  r.ExtractedEntities = parseExtractedEntities(row.ExtractedEntities);
  applyOptionalFields(r, row);
}

// Trades the record's page texts with the row's: a NULL text stays in the
// row and the record's stays empty, as when the texts are moved. Done twice,
// each side has its own texts again.
template <class Row>
void swapPageTexts(models::Result& r, Row& row) {
  auto one = [](std::string& to, db::NullString& v) {
    if (v.Valid) to.swap(v.String);
  };
  r.URL.swap(row.Url);
  one(r.Title, row.Title);
  one(r.Description, row.Description);
  one(r.HTML, row.Html);
  one(r.ReadableHTML, row.ReadableHtml);
  one(r.ContentHTML, row.ContentHtml);
  one(r.ContentAuthor, row.ContentAuthor);
  one(r.ContentLanguage, row.ContentLanguage);
  one(r.ContentDate, row.ContentDate);
  one(r.ContentSitename, row.ContentSitename);
  one(r.Text, row.Text);
}

template <class Row>
void setPageTexts(models::Result& r, Row&& row) {
  auto text = [](auto&& v) -> std::string { return v.Valid ? std::forward<decltype(v)>(v).String : std::string(); };
  r.URL = std::forward<Row>(row).Url;
  r.Title = text(std::forward<Row>(row).Title);
  r.Description = text(std::forward<Row>(row).Description);
  r.HTML = text(std::forward<Row>(row).Html);
  r.ReadableHTML = text(std::forward<Row>(row).ReadableHtml);
  r.ContentHTML = text(std::forward<Row>(row).ContentHtml);
  r.ContentAuthor = text(std::forward<Row>(row).ContentAuthor);
  r.ContentLanguage = text(std::forward<Row>(row).ContentLanguage);
  r.ContentDate = text(std::forward<Row>(row).ContentDate);
  r.ContentSitename = text(std::forward<Row>(row).ContentSitename);
  r.Text = text(std::forward<Row>(row).Text);
}

}  // namespace

models::Result rowToResult(std::string_view mode, const db::ScrapeResult& row, const JSONLDValidator& validate) {
  models::Result r;
  fillDecodedFields(r, mode, row, validate);
  setPageTexts(r, row);
  return r;
}

// The same from a row the caller gives up: its page texts (most of a large
// record's bytes) are moved, not copied.
models::Result rowToResult(std::string_view mode, db::ScrapeResult&& row, const JSONLDValidator& validate) {
  models::Result r;
  fillDecodedFields(r, mode, row, validate);
  setPageTexts(r, std::move(row));
  return r;
}

namespace {

// Each record is decoded (its JSON-LD checked again among the rest) on its
// own, so a long list is split into runs of rows decoded side by side, each
// into its own slots; a short one is decoded here.
template <class Decode>
std::vector<models::Result> decodeRows(size_t n, const Decode& decode) {
  constexpr size_t kRowsPerRun = 256;
  std::vector<models::Result> out(n);
  const size_t runs = (n + kRowsPerRun - 1) / kRowsPerRun;
  std::vector<std::function<void()>> tasks;
  tasks.reserve(runs);
  for (size_t from = 0; from < n; from += kRowsPerRun)
    tasks.emplace_back([&, from] {
      for (size_t i = from; i < std::min(n, from + kRowsPerRun); ++i) out[i] = decode(i);
    });
  db::RunSideBySide(tasks, std::min<size_t>(runs, std::max(1u, std::thread::hardware_concurrency())));
  return out;
}

}  // namespace

std::vector<models::Result> RowsToResultsWithMode(const std::vector<db::ScrapeResult>& rows, std::string_view mode,
                                                  const JSONLDValidator& validate) {
  return decodeRows(rows.size(), [&](size_t i) { return rowToResult(mode, rows[i], validate); });
}

std::vector<models::Result> RowsToResultsWithMode(std::vector<db::ScrapeResult>&& rows, std::string_view mode,
                                                  const JSONLDValidator& validate) {
  return decodeRows(rows.size(), [&](size_t i) { return rowToResult(mode, std::move(rows[i]), validate); });
}

std::vector<models::Result> RowsWithAnalyticsToResultsWithMode(
    const std::vector<db::ListScrapeResultsWithAnalyticsByPropertyRow>& rows, std::string_view mode,
    const JSONLDValidator& validate) {
  auto copy = rows;
  return RowsWithAnalyticsToResultsWithMode(std::move(copy), mode, validate);
}

std::vector<models::Result> RowsWithAnalyticsToResultsWithMode(
    std::vector<db::ListScrapeResultsWithAnalyticsByPropertyRow>&& rows, std::string_view mode,
    const JSONLDValidator& validate) {
  return decodeRows(rows.size(), [&](size_t i) { return BorrowRowWithAnalytics(rows[i], mode, validate); });
}

models::Result BorrowRowWithAnalytics(db::ListScrapeResultsWithAnalyticsByPropertyRow& row, std::string_view mode,
                                      const JSONLDValidator& validate) {
  models::Result r;
  fillDecodedFields(r, mode, row, validate);
  swapPageTexts(r, row);
  r.GscClicks = row.GscClicks.Int64;
  r.GscImpressions = row.GscImpressions.Int64;
  r.GaSessions = row.GaSessions.Int64;
  r.GaPageViews = row.GaPageViews.Int64;
  r.GaBounceRate = row.GaBounceRate.Float64;
  r.GaAvgDuration = row.GaAvgSessionDuration.Float64;
  return r;
}

void ReturnPageTexts(models::Result& r, db::ListScrapeResultsWithAnalyticsByPropertyRow& row) { swapPageTexts(r, row); }

// ---- the findings summary ----

int64_t FindingsSummary::Findings(std::string_view mode) const {
  return schema::ValidateOptions{std::string(mode)}.googleMode() ? GoogleFindings : StrictFindings;
}

int64_t FindingsSummary::Errors(std::string_view mode) const {
  return schema::ValidateOptions{std::string(mode)}.googleMode() ? GoogleErrors : StrictErrors;
}

namespace {

// Whether SQL's test for a stored list (not NULL, not blank once spaces are
// trimmed as TRIM trims them, not "[]" nor "null") takes the text as one.
bool listedInSQL(const NullString& v) {
  return v.Valid && v.String.find_first_not_of(' ') != std::string::npos && v.String != "[]" && v.String != "null";
}

// The (category, severity) pairs of a stored issue list, as json_each and
// json_extract read them, or nullopt when that is not certain. Certain when
// the text is exactly what the JSON writer makes of its own parse (standard
// JSON, one way of writing it), a list of objects without a repeated
// category or severity key, each of those a string that the writer writes
// without an escape: then SQLite reads the same values, and each quoted
// value stands in the text as the plain-word prefilter looks for it.
std::optional<std::vector<std::pair<std::string, std::string>>> storedIssuePairs(const NullString& v) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!listedInSQL(v)) return out;
  auto parsed = base::json::Parse(v.String);
  if (!parsed || !parsed->isArray() || base::json::Marshal(*parsed) != v.String) return std::nullopt;
  for (const auto& item : parsed->array()) {
    if (!item.isObject()) return std::nullopt;
    std::string category, severity;
    int seenCategory = 0, seenSeverity = 0;
    for (const auto& [key, value] : item.object()) {
      std::string* to = key == "category" ? (++seenCategory, &category)
                        : key == "severity" ? (++seenSeverity, &severity)
                                            : nullptr;
      if (!to) continue;
      if (!value.isString()) return std::nullopt;
      *to = value.asString();
      if (base::json::Marshal(*to).size() != to->size() + 2) return std::nullopt;
    }
    if (seenCategory > 1 || seenSeverity > 1) return std::nullopt;
    std::pair<std::string, std::string> pair{std::move(category), std::move(severity)};
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
  }
  return out;
}

}  // namespace

FindingsSummary SummarizeFindings(const db::UpsertScrapeResultParams& stored) {
  FindingsSummary s;
  std::vector<VerificationIssue> seo, security;
  if (stored.SeoVerificationErrors.Valid) (void)base::json::Unmarshal(stored.SeoVerificationErrors.String, seo);
  if (stored.SecurityVerificationErrors.Valid)
    (void)base::json::Unmarshal(stored.SecurityVerificationErrors.String, security);
  s.SEOIssues = static_cast<int64_t>(seo.size());
  s.SecurityIssues = static_cast<int64_t>(security.size());
  for (const auto& i : seo)
    if (i.Category == "jsonld" && i.Severity != models::kSeverityInfo) ++s.StoredJSONLDIssues;
  // The list a refresh starts from is the legacy one when the SEO list is
  // empty, as on read.
  if (seo.empty() && holdsData(stored.JsonldSchemaErrors, "[]")) seo = parseLegacySchemaErrors(stored.JsonldSchemaErrors.String);
  FindingsSummary::ListFigures lists;
  auto countSeverity = [](FindingsSummary::SeverityCounts& c, const VerificationIssue& i) {
    ++c.Entries;
    if (i.Severity == models::kSeverityError) ++c.Errors;
    else if (i.Severity == models::kSeverityWarning) ++c.Warnings;
    else if (i.Severity == models::kSeverityInfo) ++c.Infos;
  };
  for (const auto& i : seo)
    if (i.Category != "jsonld" || i.Field == "parse" || i.Severity == models::kSeverityInfo) {
      ++s.KeptSEOIssues;
      countSeverity(lists.KeptSEO, i);
    }
  // The security list as a read gives it: a list that does not decode whole
  // reads as none.
  if (holdsData(stored.SecurityVerificationErrors, "[]"))
    if (auto read = decode<std::vector<VerificationIssue>>(stored.SecurityVerificationErrors.String))
      for (const auto& i : *read) countSeverity(lists.Security, i);
  lists.RedirectCount = stored.RedirectCount.Valid ? stored.RedirectCount.Int64 : 0;
  lists.ResponseTimeMs = stored.ResponseTimeMs.Valid ? stored.ResponseTimeMs.Int64 : 0;
  lists.SEOPairs = storedIssuePairs(stored.SeoVerificationErrors);
  s.Lists = std::move(lists);
  // The JSON-LD as a reader parses it back from the stored text.
  const base::json::Value jsonld = parseJSONLD(stored.JsonldJson);
  if (jsonld.isNull()) return s;
  s.HasJSONLD = true;
  s.Types = schema::ExtractSchemaTypes(jsonld);
  const schema::ValidationBasis basis = schema::CurrentValidationBasis();
  s.Stamp = basis.stamp;
  auto count = [&](std::string_view mode, int64_t& findings, int64_t& errors) {
    auto found = schema::ValidateAgainst(basis, jsonld, schema::ValidateOptions{std::string(mode)});
    findings = static_cast<int64_t>(found.size());
    errors = std::count_if(found.begin(), found.end(),
                           [](const schema::SchemaError& e) { return e.Severity.empty() || e.Severity == "error"; });
  };
  count("strict", s.StrictFindings, s.StrictErrors);
  count("google", s.GoogleFindings, s.GoogleErrors);
  return s;
}

// One line of numbers and the stamp; then a line of the list figures' numbers
// (the count of SEO pairs -1 when they are not known) and a line of the
// pairs, their values parted by tabs (a kept value has no control
// character); then the types as a JSON list. The views read this for every
// page, so it is kept quick to take apart. A summary of the first version
// has the first line and the types only.
constexpr std::string_view kFindingsSummaryVersion = "f2";
constexpr std::string_view kFindingsSummaryVersionWithoutLists = "f1";

std::string EncodeFindingsSummary(const FindingsSummary& s) {
  std::string out(s.Lists ? kFindingsSummaryVersion : kFindingsSummaryVersionWithoutLists);
  auto num = [&](int64_t v) { (out += ' ') += std::to_string(v); };
  num(s.SEOIssues), num(s.SecurityIssues), num(s.StoredJSONLDIssues), num(s.KeptSEOIssues), num(s.HasJSONLD);
  num(s.StrictFindings), num(s.StrictErrors), num(s.GoogleFindings), num(s.GoogleErrors);
  (out += ' ') += s.Stamp.empty() ? std::string("-") : s.Stamp;
  out += '\n';
  if (s.Lists) {
    const auto& l = *s.Lists;
    const size_t from = out.size();
    for (const auto* c : {&l.KeptSEO, &l.Security}) num(c->Entries), num(c->Errors), num(c->Warnings), num(c->Infos);
    num(l.RedirectCount), num(l.ResponseTimeMs), num(l.SEOPairs ? static_cast<int64_t>(l.SEOPairs->size()) : -1);
    out.erase(from, 1);  // no blank before the first number
    out += '\n';
    if (l.SEOPairs)
      for (size_t i = 0; i < l.SEOPairs->size(); ++i) {
        if (i > 0) out += '\t';
        ((out += (*l.SEOPairs)[i].first) += '\t') += (*l.SEOPairs)[i].second;
      }
    out += '\n';
  }
  if (!s.Types.empty()) out += base::json::Marshal(s.Types);
  return out;
}

const std::string& CurrentStamp::get() {
  if (!stamp_) stamp_ = schema::CurrentValidationBasis().stamp;
  return *stamp_;
}

namespace {

std::optional<FindingsSummary> readFindingsSummary(std::string_view text, CurrentStamp& stamp,
                                                   FindingsSummaryParts parts) {
  size_t eol = text.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  std::string_view head = text.substr(0, eol), types = text.substr(eol + 1);
  // Taken apart in place: this runs once for every page of a view.
  auto fieldOf = [](std::string_view& line, char sep) {
    size_t end = std::min(line.find(sep), line.size());
    std::string_view f = line.substr(0, end);
    line.remove_prefix(std::min(end + 1, line.size()));
    return f;
  };
  auto field = [&]() { return fieldOf(head, ' '); };
  auto number = [&](int64_t& n) {
    std::string_view f = field();
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), n);
    return !f.empty() && ec == std::errc() && end == f.data() + f.size();
  };
  const std::string_view version = field();
  if (version != kFindingsSummaryVersion && version != kFindingsSummaryVersionWithoutLists) return std::nullopt;
  FindingsSummary s;
  int64_t has = 0;
  for (int64_t* n : {&s.SEOIssues, &s.SecurityIssues, &s.StoredJSONLDIssues, &s.KeptSEOIssues, &has,
                     &s.StrictFindings, &s.StrictErrors, &s.GoogleFindings, &s.GoogleErrors})
    if (!number(*n)) return std::nullopt;
  std::string_view stampField = field();
  if (stampField.empty() || !head.empty()) return std::nullopt;
  s.HasJSONLD = has != 0;
  const std::string_view kept = stampField != "-" ? stampField : std::string_view();
  if (s.HasJSONLD && kept != stamp.get()) return std::nullopt;
  if (parts.stamp) s.Stamp = std::string(kept);
  if (version == kFindingsSummaryVersion) {
    const size_t figuresEnd = types.find('\n');
    if (figuresEnd == std::string_view::npos) return std::nullopt;
    head = types.substr(0, figuresEnd);
    types.remove_prefix(figuresEnd + 1);
    const size_t pairsEnd = types.find('\n');
    if (pairsEnd == std::string_view::npos) return std::nullopt;
    std::string_view pairs = types.substr(0, pairsEnd);
    types.remove_prefix(pairsEnd + 1);
    FindingsSummary::ListFigures l;
    int64_t pairCount = 0;
    for (int64_t* n : {&l.KeptSEO.Entries, &l.KeptSEO.Errors, &l.KeptSEO.Warnings, &l.KeptSEO.Infos,
                       &l.Security.Entries, &l.Security.Errors, &l.Security.Warnings, &l.Security.Infos,
                       &l.RedirectCount, &l.ResponseTimeMs, &pairCount})
      if (!number(*n)) return std::nullopt;
    if (!head.empty() || pairCount < -1) return std::nullopt;
    if (pairCount >= 0) {
      l.SEOPairs.emplace();
      for (int64_t i = 0; i < pairCount; ++i) {
        if (pairs.empty() && i > 0) return std::nullopt;
        std::string_view category = fieldOf(pairs, '\t');
        std::string_view severity = fieldOf(pairs, '\t');
        if (parts.lists && parts.pairs) l.SEOPairs->emplace_back(std::string(category), std::string(severity));
      }
      if (!pairs.empty()) return std::nullopt;
    } else if (!pairs.empty()) {
      return std::nullopt;
    }
    if (parts.lists) s.Lists = std::move(l);
  }
  if (types.empty()) return s;
  // The list as Marshal writes it; a name with an escape in it goes through
  // the decoder.
  if (types.find('\\') == std::string_view::npos && types.size() >= 4 && types.starts_with("[\"") &&
      types.ends_with("\"]")) {
    if (!parts.types) return s;
    std::string_view inner = types.substr(2, types.size() - 4);
    for (size_t at; (at = inner.find("\",\"")) != std::string_view::npos; inner.remove_prefix(at + 3))
      s.Types.emplace_back(inner.substr(0, at));
    s.Types.emplace_back(inner);
    return s;
  }
  if (!base::json::Unmarshal(types, s.Types)) return std::nullopt;
  if (!parts.types) s.Types.clear();
  return s;
}

}  // namespace

std::optional<FindingsSummary> ReadFindingsSummary(const NullString& column, CurrentStamp& stamp,
                                                   FindingsSummaryParts parts) {
  if (!column.Valid) return std::nullopt;
  return readFindingsSummary(column.String, stamp, parts);
}

std::optional<FindingsSummary> ReadFindingsSummary(std::string_view text, CurrentStamp& stamp,
                                                   FindingsSummaryParts parts) {
  return readFindingsSummary(text, stamp, parts);
}

std::optional<FindingsSummary> ReadFindingsSummaryCounts(std::string_view text, CurrentStamp& stamp) {
  return readFindingsSummary(text, stamp, {.pairs = false, .types = false, .stamp = false});
}

namespace {

bool keepsListFigures(std::string_view text) {
  return text.size() > kFindingsSummaryVersion.size() && text.starts_with(kFindingsSummaryVersion) &&
         text[kFindingsSummaryVersion.size()] == ' ';
}

}  // namespace

bool KeepsListFigures(const NullString& column) { return column.Valid && keepsListFigures(column.String); }

std::optional<bool> AnyKeptSEOPair(const NullString& column, const IssuePairMatch& match) {
  if (!column.Valid) return std::nullopt;
  return AnyKeptSEOPair(std::string_view(column.String), match);
}

std::optional<bool> AnyKeptSEOPair(std::string_view text, const IssuePairMatch& match) {
  if (!keepsListFigures(text)) return std::nullopt;
  const size_t headEnd = text.find('\n');
  if (headEnd == std::string_view::npos) return std::nullopt;
  const size_t figuresEnd = text.find('\n', headEnd + 1);
  if (figuresEnd == std::string_view::npos) return std::nullopt;
  const size_t pairsEnd = text.find('\n', figuresEnd + 1);
  if (pairsEnd == std::string_view::npos) return std::nullopt;
  std::string_view figures = text.substr(headEnd + 1, figuresEnd - headEnd - 1);
  std::string_view countField = figures.substr(std::min(figures.rfind(' ') + 1, figures.size()));
  int64_t count = -1;
  auto [end, ec] = std::from_chars(countField.data(), countField.data() + countField.size(), count);
  if (countField.empty() || ec != std::errc() || end != countField.data() + countField.size() || count < 0)
    return std::nullopt;
  std::string_view pairs = text.substr(figuresEnd + 1, pairsEnd - figuresEnd - 1);
  bool any = false;
  for (int64_t i = 0; i < count; ++i) {
    const size_t mid = pairs.find('\t');
    if (mid == std::string_view::npos) return std::nullopt;
    const size_t stop = std::min(pairs.find('\t', mid + 1), pairs.size());
    any = any || match(pairs.substr(0, mid), pairs.substr(mid + 1, stop - mid - 1));
    pairs.remove_prefix(std::min(stop + 1, pairs.size()));
  }
  return any;
}

// ---- full-text search ----

std::string PrepareFTSQuery(std::string_view text) {
  std::string out;
  for (auto word : base::Fields(text)) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : word) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace results
