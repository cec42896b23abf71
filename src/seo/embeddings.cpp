/*
 * Gets embedding vectors from Gemini for stored pages or for given texts, and reads stored vectors
 * back. ExtractAndStoreEmbeddings gathers the candidate rows, sends their texts in batches and
 * writes each vector as JSON, which LoadStoredEmbeddings later parses. EmbedTexts batches the same
 * way but returns the vectors and touches no database. Both leave blank texts out of the request,
 * so each keeps a list that leads from a reply's position back to its input.
 */
#include "seo/embeddings.h"

#include "ai/chat.h"
#include "ai/gemini.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"

namespace seo {

namespace {

struct pageTextRow {
  std::string id;
  db::NullString title, description, text;
};

// pageIdx counts from the start of the batch, not of the page list, so the batch start must be
// added back before looking up the page.
struct indexedContent {
  size_t pageIdx;
  ai::Content content;
};

}  // namespace

// Only the text is cut, so a long title or description can take the result past
// kEmbeddingTextBytes. Title "Home", a NULL description and text "Welcome" give "Home Welcome";
// all blank gives an empty string, which the caller skips.
std::string buildEmbeddingText(const db::NullString& title, const db::NullString& description,
                               const db::NullString& text) {
  std::string s;
  if (title.Valid) s += title.String + " ";
  if (description.Valid) s += description.String + " ";
  if (text.Valid) s += base::CutBytes(text.String, kEmbeddingTextBytes);
  return std::string(base::TrimSpace(s));
}

std::string EncodeEmbedding(const Embedding& v) { return base::json::Marshal(v); }

base::Status ExtractAndStoreEmbeddings(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                       std::string_view credential, http::TransportPtr transport) {
  if (!d || credential.empty()) return base::Ok();
  // Pages left without a vector by a failed batch still match this condition, so a later call
  // picks them up again.
  auto rows = d->QueryContext(ctx,
                              "SELECT id, title, description, text FROM scrape_results WHERE property_id = ? "
                              "AND (embedding IS NULL OR embedding = '') AND status_code >= 200 AND status_code < 400",
                              {propertyID});
  if (!rows) return base::FailWrap("query pages for embedding", rows.error());
  // All candidates are read before the first update, as the updates change the very column the
  // query filters on.
  std::vector<pageTextRow> pages;
  for (;;) {
    auto more = rows->Next();
    if (!more) return base::FailWrap("iterate pages", more.error());
    if (!*more) break;
    pageTextRow r;
    if (auto st = rows->Scan(r.id, r.title, r.description, r.text); !st) return base::FailWrap("scan page", st.error());
    pages.push_back(std::move(r));
  }
  if (pages.empty()) return base::Ok();

  ai::GeminiClient client = TRY_WRAP("create gemini client", ai::NewGeminiClient(ctx, credential, std::move(transport)));
  const size_t n = pages.size();
  for (size_t s = 0; s < n; s += kEmbeddingBatchSize) {
    const size_t e = std::min(n, s + kEmbeddingBatchSize);
    // Request errors below are only logged, so this check is what ends the call once the context
    // is cancelled.
    if (auto err = ctx.Err()) return std::unexpected(*err);
    std::vector<indexedContent> items;
    for (size_t i = s; i < e; ++i) {
      std::string t = buildEmbeddingText(pages[i].title, pages[i].description, pages[i].text);
      if (!t.empty()) items.push_back({i - s, ai::UserTurn(std::move(t))});
    }
    if (items.empty()) continue;
    std::vector<ai::Content> contents;
    contents.reserve(items.size());
    for (const auto& it : items) contents.push_back(it.content);
    auto resp = client.EmbedContents(ctx, ai::kEmbeddingModel, contents);
    if (!resp) {
      base::Logf("embedding batch {}-{} failed: {}", s, e, resp.error().message());
      continue;
    }
    // Vectors are matched to pages by position alone. With a different count they could land on
    // the wrong pages, so the whole batch is dropped.
    if (!resp->embeddings || resp->embeddings->size() != items.size()) {
      base::Logf("embedding batch {}-{}: unexpected response length", s, e);
      continue;
    }
    for (size_t k = 0; k < items.size(); ++k) {
      const Embedding& values = (*resp->embeddings)[k].values;
      if (values.empty()) continue;
      const std::string& id = pages[s + items[k].pageIdx].id;
      if (auto st = d->ExecContext(ctx, "UPDATE scrape_results SET embedding = ? WHERE id = ?",
                                   {EncodeEmbedding(values), id});
          !st)
        base::Logf("store embedding for {}: {}", id, st.error().message());
    }
    // The range counts the pages the batch covered, not the vectors written: blank pages and
    // failed updates are included.
    base::Logf("embeddings: stored batch {}-{} / {}", s + 1, e, n);
  }
  return base::Ok();
}

base::Result<std::vector<Embedding>> EmbedTexts(const base::Context& ctx, std::string_view credential,
                                                const std::vector<std::string>& texts, http::TransportPtr transport) {
  // Sized up front so that out[i] belongs to texts[i] even when texts are skipped.
  std::vector<Embedding> out(texts.size());
  if (credential.empty() || texts.empty()) return out;
  ai::GeminiClient client = TRY(ai::NewGeminiClient(ctx, credential, std::move(transport)));
  for (size_t s = 0; s < texts.size(); s += kEmbeddingBatchSize) {
    const size_t e = std::min(texts.size(), s + kEmbeddingBatchSize);
    std::vector<ai::Content> contents;
    // Positions in texts of the contents sent, counted over the whole list. For "a", " ", "b" it
    // holds 0 and 2, so the second vector goes to out[2].
    std::vector<size_t> index;
    for (size_t i = s; i < e; ++i) {
      // Trimming comes before the cut, so leading white space does not use up the byte limit.
      std::string_view t = base::TrimSpace(texts[i]);
      if (t.empty()) continue;
      contents.push_back(ai::UserTurn(std::string(base::CutBytes(t, kEmbeddingTextBytes))));
      index.push_back(i);
    }
    if (contents.empty()) continue;
    auto resp = client.EmbedContents(ctx, ai::kEmbeddingModel, contents);
    if (!resp) return base::FailWrap("embed texts batch", resp.error());
    if (!resp->embeddings || resp->embeddings->size() != contents.size())
      return base::Fail("embed texts: unexpected response length");
    for (size_t k = 0; k < index.size(); ++k)
      if (!(*resp->embeddings)[k].values.empty()) out[index[k]] = std::move((*resp->embeddings)[k].values);
  }
  return out;
}

base::Status LoadStoredEmbeddings(const base::Context& ctx, db::DBTX* d, int64_t propertyID, StoredEmbeddings& out) {
  out = {};
  if (!d) return base::Ok();
  auto rows = TRY(d->QueryContext(
      ctx, "SELECT id, url, embedding FROM scrape_results WHERE property_id = ? AND embedding IS NOT NULL AND embedding != ''",
      {propertyID}));
  for (;;) {
    auto more = rows.Next();
    // An error here leaves the rows read so far in out, while a scan error below empties it, so
    // the status must be checked before out is used.
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    std::string id, url, text;
    if (auto st = rows.Scan(id, url, text); !st) {
      out = {};
      return st;
    }
    Embedding v;
    // Skipped before anything is appended, which keeps ids, urls and vectors equally long, with
    // one index naming the same page in all three.
    if (!base::json::Unmarshal(text, v) || v.empty()) continue;
    out.ids.push_back(std::move(id));
    out.urls.push_back(std::move(url));
    out.vectors.push_back(std::move(v));
  }
  return base::Ok();
}

double CosineSimilarity(const Embedding& a, const Embedding& b) { return ai::cosineSim(a, b); }

}  // namespace seo
