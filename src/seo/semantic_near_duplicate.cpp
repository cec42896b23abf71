/*
 * Groups a property's pages whose embedding vectors point in nearly the same direction. Stored
 * vectors are used when at least two can be loaded; otherwise page rows are read, turned into text
 * and embedded in batches through the Gemini client. Both paths end in the same clustering step,
 * which joins similar pairs in a union-find and then scores each group. That step pairs addresses
 * and vectors by position, so both lists must be built in the same order and length.
 */
#include "seo/semantic_near_duplicate.h"

#include <unordered_map>

#include "ai/gemini.h"
#include "base/log.h"
#include "base/strings.h"
#include "seo/union_find.h"

namespace seo {

namespace {

struct pageRow {
  std::string id, url;
  db::NullString title, description, text;
};

// Falls back to the address when the columns are NULL or blank, so a page without content still
// sends a text and keeps its place in the batch.
std::string semanticText(const pageRow& r) {
  std::string s;
  if (r.title.Valid) s += r.title.String + " ";
  if (r.description.Valid) s += r.description.String + " ";
  if (r.text.Valid) {
    // Only the body text is cut; title and description go in whole, so the result can be longer
    // than the limit.
    if (r.text.String.size() > kEmbeddingTextBytes)
      s += std::string(base::CutBytes(r.text.String, kEmbeddingTextBytes)) + "...";
    else
      s += r.text.String;
  }
  std::string_view t = base::TrimSpace(s);
  return t.empty() ? r.url : std::string(t);
}

}  // namespace

std::vector<models::NearDuplicateGroup> clusterByEmbeddings(const std::vector<std::string>& urls,
                                                            const std::vector<Embedding>& vectors, double threshold) {
  std::vector<models::NearDuplicateGroup> out;
  const size_t n = urls.size();
  if (n < 2) return out;
  unionFind uf = newUnionFind(n);
  for (size_t i = 0; i < n; ++i) {
    // A page without a vector is never joined, so it stays alone in its set and is dropped with
    // the other single pages below.
    if (vectors[i].empty()) continue;
    // Joins are transitive: if A matches B and B matches C, all three form one group even when A
    // and C fall below the threshold.
    for (size_t j = i + 1; j < n; ++j)
      if (!vectors[j].empty() && CosineSimilarity(vectors[i], vectors[j]) >= threshold) uf.Union(i, j);
  }
  std::unordered_map<size_t, std::vector<size_t>> groups;
  // Pages are added by rising index, so members keep input order within a group, while the order
  // of the groups follows the hash map.
  for (size_t i = 0; i < n; ++i) groups[uf.find(i)].push_back(i);
  for (auto& [root, members] : groups) {
    if (members.size() < 2) continue;
    double sum = 0;
    int64_t pairs = 0;
    for (size_t a = 0; a < members.size(); ++a)
      for (size_t b = a + 1; b < members.size(); ++b) {
        const Embedding& x = vectors[members[a]];
        const Embedding& y = vectors[members[b]];
        if (x.empty() || y.empty()) continue;
        sum += CosineSimilarity(x, y);
        ++pairs;
      }
    models::NearDuplicateGroup g;
    for (size_t m : members) g.URLs.push_back(urls[m]);
    // The mean can be lower than the threshold: cosines 0.9, 0.9 and 0.7 among three pages give
    // about 0.83.
    g.SimilarityScore = pairs ? sum / static_cast<double>(pairs) : 0;
    out.push_back(std::move(g));
  }
  return out;
}

base::Result<std::vector<models::NearDuplicateGroup>> ComputeSemanticNearDuplicateGroups(
    const base::Context& ctx, db::DBTX* d, int64_t propertyID, std::string_view credential,
    http::TransportPtr transport) {
  if (!d) return std::vector<models::NearDuplicateGroup>{};
  StoredEmbeddings stored;
  // A failed load is not returned as an error; like fewer than two vectors, it leads to embedding
  // on the spot.
  if (LoadStoredEmbeddings(ctx, d, propertyID, stored) && stored.vectors.size() > 1) {
    base::Logf("semantic near-dupes: using {} stored embeddings for property {}", stored.vectors.size(), propertyID);
    return clusterByEmbeddings(stored.urls, stored.vectors, kSemanticThreshold);
  }
  ai::Credential cred = ai::CredentialWithEnvFallback(credential);
  if (cred.empty()) return std::vector<models::NearDuplicateGroup>{};

  // Without an ORDER BY, the database decides which pages fall within the limit.
  auto rows = TRY(d->QueryContext(
      ctx, "SELECT id, url, title, description, text FROM scrape_results WHERE property_id = ? LIMIT ?",
      {propertyID, int64_t{kSemanticPageLimit}}));
  std::vector<pageRow> pages;
  for (;;) {
    bool more = TRY(rows.Next());
    if (!more) break;
    pageRow r;
    TRY(rows.Scan(r.id, r.url, r.title, r.description, r.text));
    pages.push_back(std::move(r));
  }
  // A single page has nothing to be compared with, so it returns before a client is created or a
  // request sent.
  if (pages.size() < 2) return std::vector<models::NearDuplicateGroup>{};

  ai::GeminiClient client = TRY(ai::NewGeminiClient(ctx, cred, std::move(transport)));
  // The API takes at most 100 texts per batch request.
  std::vector<Embedding> vectors;
  vectors.reserve(pages.size());
  for (size_t s = 0; s < pages.size(); s += kEmbeddingBatchSize) {
    const size_t e = std::min(pages.size(), s + kEmbeddingBatchSize);
    std::vector<ai::Content> contents;
    for (size_t i = s; i < e; ++i) contents.push_back(ai::UserTurn(semanticText(pages[i])));
    auto resp = TRY(client.EmbedContents(ctx, ai::kEmbeddingModel, contents));
    // Vectors are matched to pages by position alone, so a reply of another length would shift
    // every later vector onto the wrong address; the whole run is dropped instead, earlier batches
    // included.
    if (!resp.embeddings || resp.embeddings->size() != contents.size())
      return std::vector<models::NearDuplicateGroup>{};
    for (auto& emb : *resp.embeddings) vectors.push_back(std::move(emb.values));
  }
  std::vector<std::string> urls;
  urls.reserve(pages.size());
  for (const auto& p : pages) urls.push_back(p.url);
  return clusterByEmbeddings(urls, vectors, kSemanticThreshold);
}

}  // namespace seo
