/*
 * Answers a question about a site by sending one conversation to Gemini, with the page text in its
 * first turn. One entry point embeds the question and ranks the corpus by cosine similarity; the
 * other starts from a competitor briefing and takes the user's pages in the order given. Both let
 * fillBudget choose and cut the documents, then share chatTurns for the layout and answerChat for
 * the request. Token, question and briefing are checked before a client is made, so a missing one
 * costs no request.
 */
#include "ai/chat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ai/answer.h"
#include "ai/gemini.h"
#include "ai/plan.h"
#include "base/strings.h"

namespace ai {

const std::string_view kChatPrompt = R"PROMPT(You are a helpful SEO and content assistant with access to crawled pages of a website.
Answer the user's questions using the page content below. When you use information from a page, say which page URL it comes from.
If the pages do not contain the answer, say so honestly; never invent it.
Be concise, informative and actionable, and use Markdown (lists, headings, bold text, tables) when it helps readability.

=== RELEVANT PAGES ===
)PROMPT";

const std::string_view kCompetitorChatPrompt = R"PROMPT(You are a competitive SEO strategist helping an SEO practitioner interpret competitor comparison data and decide what to do next.
The competitor briefing below is your primary source of truth. When pages of the user's own site are provided, reference them when you suggest which URLs to edit or create.
Be concise, actionable and specific, and use Markdown (lists, tables, bold) when it helps.
If the briefing lacks the data needed to answer, say what is missing and suggest running competitor crawls or refreshing the comparisons.

=== COMPETITOR BRIEFING ===
)PROMPT";

namespace {

constexpr std::string_view kChatAck = "Understood. I'll answer questions based on the provided page content.";
constexpr std::string_view kCompetitorChatAck =
    "Understood. I'll answer based on the competitor comparison briefing and provided pages.";

// Walks the documents in order, handing each one's text (whole, or cut to
// the budget's rest with "...") to write, until the budget is spent. The
// running total is signed: after a cut it stands at 12003 and the rest is
// below zero, which stops the next page.
void fillBudget(size_t count, const std::function<std::string(size_t)>& documentAt,
                const std::function<void(size_t, std::string_view)>& write) {
  // Two documents of 5000 bytes bring total to 10000; a third of 4000 would cross 12000, so it is
  // cut to at most 2000 bytes and "..." is added.
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    // The document is fetched before the budget is checked, so the page that ends the filling is
    // loaded as well, though not written.
    std::string doc = documentAt(i);
    if (total + static_cast<int64_t>(doc.size()) > kChatPageBudget) {
      const int64_t remaining = kChatPageBudget - total;
      // Filling ends here for good; a later, shorter page that might still fit is not tried.
      if (remaining <= kChatMinRemaining) break;
      doc = std::string(base::CutBytes(doc, static_cast<size_t>(remaining))) + "...";
    }
    write(i, doc);
    // Only document bytes count; the headings that write puts around them come on top of the
    // budget.
    total += static_cast<int64_t>(doc.size());
  }
}

// The chat layout: the context turn, the acknowledgement, the history, the question.
std::vector<Content> chatTurns(std::string context, std::string_view ack, const std::vector<ChatMessage>& history,
                               std::string_view question) {
  std::vector<Content> turns;
  turns.reserve(history.size() + 3);
  turns.push_back(UserTurn(std::move(context)));
  // The acknowledgement stands between two user turns, so a history that opens with the user's
  // message keeps the roles alternating.
  turns.push_back(ModelTurn(std::string(ack)));
  for (const ChatMessage& m : history)
    turns.push_back(m.Role == "assistant" ? ModelTurn(m.Content) : UserTurn(m.Content));
  turns.push_back(UserTurn(std::string(question)));
  return turns;
}

base::Result<std::string> answerChat(const base::Context& ctx, const GeminiClient& client,
                                     const std::vector<Content>& turns) {
  auto resp = client.GenerateContent(ctx, kGenerateModel, turns);
  if (!resp) return base::FailWrap("generate response", resp.error());
  std::string answer(base::TrimSpace(AnswerText(*resp)));
  // An answer of nothing but white space counts as empty and yields the fallback as a success, not
  // an error.
  if (answer.empty()) return std::string(kChatFallbackAnswer);
  return answer;
}

}  // namespace

// For (1, 0) and (1, 1) dot is 1, na is 1 and nb is 2, which gives 1 / 1.414, about 0.71.
double cosineSim(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return 0;
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double x = a[i], y = b[i];
    dot += x * y;
    na += x * x;
    nb += y * y;
  }
  // Without this an all-zero vector would give 0 / 0, a NaN, and NaN breaks the ordering that
  // stable_sort relies on.
  if (na == 0 || nb == 0) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

base::Result<std::string> ChatWithPages(const base::Context& ctx, std::string_view accountToken,
                                        std::string_view question, const std::vector<ChatMessage>& history,
                                        const PageCorpus& pages) {
  if (accountToken.empty()) return base::Fail("Gemini API key required");
  const std::string_view q = base::TrimSpace(question);
  if (q.empty()) return base::Fail("empty query");
  GeminiClient client = TRY_WRAP("create gemini client", NewGeminiClient(ctx, accountToken));

  auto embedded = client.EmbedContents(ctx, kEmbeddingModel, {UserTurn(std::string(q))});
  if (!embedded) return base::FailWrap("embed query", embedded.error());
  if (!embedded->embeddings || embedded->embeddings->empty()) return base::Fail("empty embedding response");
  // A reference into embedded, which has to stay alive and unchanged until the ranking is done.
  const std::vector<float>& qv = embedded->embeddings->front().values;

  struct scored {
    size_t index;
    double similarity;
  };
  std::vector<scored> ranked;
  // Pages without a vector are left out; one whose vector differs in length from the question's
  // stays in with similarity 0.
  for (size_t i = 0; i < pages.vectors.size(); ++i)
    if (!pages.vectors[i].empty()) ranked.push_back({i, cosineSim(qv, pages.vectors[i])});
  // Stable, so pages of equal similarity keep their corpus order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const scored& a, const scored& b) { return a.similarity > b.similarity; });
  if (ranked.size() > kChatTopPages) ranked.resize(kChatTopPages);

  std::string context(kChatPrompt);
  size_t blocks = 0;
  // k counts places in ranked, not in the corpus, so both callbacks translate it before they look
  // up a document or an address.
  fillBudget(
      ranked.size(), [&](size_t k) { return pages.documentAt(ranked[k].index); },
      [&](size_t k, std::string_view doc) {
        const size_t i = ranked[k].index;
        if (blocks++) context += "\n\n";
        context += fmt::format("--- Page: {} (relevance: {:.2f}) ---\n",
                               i < pages.urls.size() ? pages.urls[i] : std::string(), ranked[k].similarity);
        context += doc;
      });
  context += "\n=== END PAGES ===";
  return answerChat(ctx, client, chatTurns(std::move(context), kChatAck, history, q));
}

base::Result<std::string> ChatWithCompetitorContext(const base::Context& ctx, std::string_view accountToken,
                                                    std::string_view briefing, std::string_view question,
                                                    const std::vector<ChatMessage>& history,
                                                    const std::vector<std::string>& pageURLs,
                                                    const std::vector<std::string>& pageDocuments) {
  if (accountToken.empty()) return base::Fail("Gemini API key required");
  const std::string_view q = base::TrimSpace(question);
  if (q.empty()) return base::Fail("empty query");
  const std::string_view b = base::TrimSpace(briefing);
  if (b.empty()) return base::Fail("empty competitor briefing");

  std::string pageBlocks;
  // The addresses set the number of pages; one without a document still gets its heading, with no
  // text below it.
  fillBudget(
      pageURLs.size(),
      [&](size_t i) { return i < pageDocuments.size() ? pageDocuments[i] : std::string(); },
      [&](size_t i, std::string_view doc) {
        pageBlocks += "--- Your page: " + pageURLs[i] + " ---\n";
        pageBlocks += doc;
        pageBlocks += "\n\n";
      });
  GeminiClient client = TRY_WRAP("create gemini client", NewGeminiClient(ctx, accountToken));

  std::string context(kCompetitorChatPrompt);
  context += CutToLimit(b, kPlanBriefingLimit);
  context += kEndBriefingMarker;
  // With no pages the section is left out altogether, so the prompt shows no empty list.
  if (!pageBlocks.empty()) {
    context += "\n=== YOUR SITE PAGES (for implementation context) ===\n";
    context += pageBlocks;
    context += "=== END PAGES ===";
  }
  return answerChat(ctx, client, chatTurns(std::move(context), kCompetitorChatAck, history, q));
}

}  // namespace ai
