// Chat over the crawled pages: the pages with a stored embedding are the
// corpus; the question is answered from the few most similar ones.
#include "ai/chat.h"
#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "relay/relay.h"
#include "seo/embeddings.h"

namespace app {

namespace {

constexpr size_t kChatDocumentBytes = 3000;

}  // namespace

std::string chatPageDocument(const db::NullString& title, const db::NullString& description,
                             const db::NullString& text) {
  std::string doc;
  if (title.Valid) doc += "Title: " + title.String + "\n";
  if (description.Valid) doc += "Description: " + description.String + "\n";
  if (text.Valid) {
    if (text.String.size() > kChatDocumentBytes)
      doc += std::string(base::CutBytes(text.String, kChatDocumentBytes)) + "...";
    else
      doc += text.String;
  }
  return doc;
}

base::Result<std::string> AppService::ChatWithPages(int64_t propertyID, const std::string& question,
                                                    const std::vector<ai::ChatMessage>& history) {
  logCall("ChatWithPages", {{"property_id", propertyID}});
  if (!db_ || !queries_) return base::Fail("database not available");
  std::string token = TRY(relay::AccountToken(ctx_));

  seo::StoredEmbeddings stored;
  if (auto st = seo::LoadStoredEmbeddings(ctx_, db_.get(), propertyID, stored); !st)
    return base::FailWrap("load embeddings", st.error());
  if (stored.ids.empty())
    return base::Fail(
        "No page embeddings found. Enable 'Extract embeddings during crawl' in Settings \u2192 Gemini, then run a "
        "crawl.");

  ai::PageCorpus corpus{.ids = std::move(stored.ids), .urls = std::move(stored.urls),
                        .vectors = std::move(stored.vectors)};
  // Only the pages that reach the model are read: a page that cannot be
  // read has an empty document.
  corpus.loadDocument = [this, &corpus](size_t i) -> std::string {
    auto row = queries_->GetScrapeResult(ctx_, corpus.ids[i]);
    if (!row) return "";
    return chatPageDocument(row->Title, row->Description, row->Text);
  };
  return ai::ChatWithPages(ctx_, token, question, history, corpus);
}

}  // namespace app
