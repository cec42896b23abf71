// Chats over a property's pages. Nothing is kept between questions: the
// front end sends the conversation so far with every question.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace ai {

// One earlier turn: role "assistant" marks the model's, any other role the user's.
struct ChatMessage {
  std::string Role;
  std::string Content;
};
JSON_RECORD(ChatMessage, JSON_FIELD(ChatMessage, Role, "role"), JSON_FIELD(ChatMessage, Content, "content"))

// Pages the chat may draw on: parallel lists, one entry per page. Only the
// few pages that reach the model need their document, so a corpus may leave
// documents empty and give loadDocument instead, which is asked for those.
struct PageCorpus {
  std::vector<std::string> ids;
  std::vector<std::string> urls;
  std::vector<std::string> documents;
  std::vector<std::vector<float>> vectors;
  std::function<std::string(size_t index)> loadDocument;

  std::string documentAt(size_t i) const {
    if (i < documents.size()) return documents[i];
    return loadDocument ? loadDocument(i) : std::string();
  }
};

// Document bytes of all page blocks together; a page that would cross the
// budget is cut to what remains (plus "...") unless 200 bytes or fewer
// remain, which ends the filling.
inline constexpr int64_t kChatPageBudget = 12000;
inline constexpr int64_t kChatMinRemaining = 200;
// Pages of the corpus that reach the model, the most similar first.
inline constexpr size_t kChatTopPages = 5;
// Said when the model gives no text.
inline constexpr std::string_view kChatFallbackAnswer =
    "I couldn't generate a response. Please try rephrasing your question.";

extern const std::string_view kChatPrompt;
extern const std::string_view kCompetitorChatPrompt;

// Cosine similarity in 64-bit arithmetic; 0 when either vector is empty,
// their lengths differ or either has no length.
double cosineSim(const std::vector<float>& a, const std::vector<float>& b);

// Embeds the question, puts the five most similar pages into the budget and
// asks the model with the history. Errors: "Gemini API key required",
// "empty query", the client-creation error, "embed query: ...", "empty
// embedding response", "generate response: ...". An empty answer is the
// fallback sentence.
base::Result<std::string> ChatWithPages(const base::Context& ctx, std::string_view accountToken,
                                        std::string_view question, const std::vector<ChatMessage>& history,
                                        const PageCorpus& pages);

// Answers from a competitor briefing (cut at 160000 bytes) and, within the
// same budget, pages of the user's own site in the order given. Errors as
// above, plus "empty competitor briefing".
base::Result<std::string> ChatWithCompetitorContext(const base::Context& ctx, std::string_view accountToken,
                                                    std::string_view briefing, std::string_view question,
                                                    const std::vector<ChatMessage>& history,
                                                    const std::vector<std::string>& pageURLs,
                                                    const std::vector<std::string>& pageDocuments);

}  // namespace ai
