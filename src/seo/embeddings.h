// Page embeddings: a vector per stored page, computed by the Gemini API from
// the page's title, description and the start of its text, kept in the
// page's row as a JSON array of 32-bit floats, and read back to compare
// pages by meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/sql.h"
#include "db/types.h"
#include "net/http.h"

namespace seo {

using Embedding = std::vector<float>;

// Texts per embedding request: the API's limit per batch.
inline constexpr size_t kEmbeddingBatchSize = 100;
// Bytes of page text that go into an embedding text.
inline constexpr size_t kEmbeddingTextBytes = 2000;

// Title + " " (when not NULL), description + " " (when not NULL), then the
// first 2000 bytes of the text (never a broken character), trimmed.
std::string buildEmbeddingText(const db::NullString& title, const db::NullString& description,
                               const db::NullString& text);

// The vector as stored: "[0.1,-2e-7,...]", each number the shortest text
// that reads back to the same float.
std::string EncodeEmbedding(const Embedding& v);

// Embeds and stores every page of the property whose row has no embedding
// yet and whose status is 200..399, in batches of 100, logging each batch
// ("embeddings: stored batch <first>-<last> / <total>", one-based). The
// credential is the vendor account token. A failed batch or row is logged
// and skipped; only reading the candidates, creating the client and a
// cancelled context (checked before each batch) fail the call. Nothing
// happens without a database or a credential.
base::Status ExtractAndStoreEmbeddings(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                       std::string_view credential, http::TransportPtr transport = nullptr);

// One vector per text, in order: empty for a text blank after trimming or
// when the reply had no values for it. Texts are cut at 2000 bytes. Any
// failed batch fails the whole call. Without a credential: all empty.
base::Result<std::vector<Embedding>> EmbedTexts(const base::Context& ctx, std::string_view credential,
                                                const std::vector<std::string>& texts,
                                                http::TransportPtr transport = nullptr);

// The property's stored vectors with their page ids and addresses; rows
// whose text is not a non-empty JSON array of numbers are skipped.
struct StoredEmbeddings {
  std::vector<std::string> ids;
  std::vector<std::string> urls;
  std::vector<Embedding> vectors;
};
// On an error after some rows were read, out keeps what was gathered.
base::Status LoadStoredEmbeddings(const base::Context& ctx, db::DBTX* d, int64_t propertyID, StoredEmbeddings& out);

// Cosine similarity in 64-bit arithmetic; 0 when either vector is empty,
// their lengths differ or either has no length. Not clamped.
double CosineSimilarity(const Embedding& a, const Embedding& b);

}  // namespace seo
