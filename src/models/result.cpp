#include "models/result.h"

#include "base/strings.h"

namespace models {

std::string htmlToPlainText(std::string_view html) {
  if (base::TrimSpace(html).empty()) return "";
  // Every "<...>" (the shortest run up to the next ">", across lines) becomes a
  // blank. A "<" with no ">" anywhere after it matches nothing and stays.
  std::string out;
  out.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t gt = html.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    out.append(html.substr(i, lt - i));
    out.push_back(' ');
    i = gt + 1;
  }
  out.append(html.substr(i));
  return base::CollapseSpace(out);
}

std::string Result::BestExtractedHTML() const {
  auto content = base::TrimSpace(ContentHTML);
  if (!content.empty()) return std::string(content);
  return std::string(base::TrimSpace(ReadableHTML));
}

std::string Result::BestExtractedText() const {
  std::string text(base::TrimSpace(htmlToPlainText(ContentHTML)));
  if (!text.empty()) return text;
  text = std::string(base::TrimSpace(htmlToPlainText(ReadableHTML)));
  if (!text.empty()) return text;
  return std::string(base::TrimSpace(Text));
}

}  // namespace models
