/*
 * Reduces competitor addresses to comparable host names and answers questions about the saved
 * competitor list: whether a crawl left usable data, which crawl properties an edit drops, and
 * which property has a given address.
 */
#include "competitor/list.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "urls/url.h"

namespace competitor {

std::string NormalizeCompetitorDomain(std::string_view text) {
  std::string s(base::TrimSpace(base::ToLower(text)));
  if (s.starts_with("https://")) s.erase(0, 8);
  if (s.starts_with("http://")) s.erase(0, 7);
  if (s.empty()) return s;
  if (s.find('/') != std::string::npos) {
    // A port goes only with a path: a bare "host:8080" keeps it.
    if (auto u = urls::Parse("https://" + s)) s = u->Hostname();
  }
  if (s.starts_with("www.")) s.erase(0, 4);
  return s;
}

std::string CompetitorHomeURL(std::string_view domain) {
  return "https://" + NormalizeCompetitorDomain(NormalizeCompetitorDomain(domain)) + "/";
}

bool IsCompetitorCrawlPropertyName(std::string_view name) {
  return base::TrimSpace(name).starts_with(kCrawlPropertyPrefix);
}

bool CrawlFailed(const settings::PropertyCompetitor& c) {
  // Any other error text does not count as failed, so HasCrawlData still accepts that competitor.
  return c.CrawlPropertyID != 0 && c.CrawlStatus == "error" && c.LastCrawlError == kNothingCrawled;
}

bool HasCrawlData(const settings::PropertyCompetitor& c) { return c.CrawlPropertyID != 0 && !CrawlFailed(c); }

std::vector<int64_t> CrawlPropertyIDsRemoved(int64_t propertyID, const std::vector<settings::PropertyCompetitor>& previous,
                                             const std::vector<settings::PropertyCompetitor>& next) {
  // Compared in normalized form, so respelling a domain does not count as removing it.
  std::set<std::string> kept;
  for (const auto& c : next)
    if (std::string d = NormalizeCompetitorDomain(c.Domain); !d.empty()) kept.insert(std::move(d));
  std::vector<int64_t> out;
  for (const auto& c : previous) {
    std::string d = NormalizeCompetitorDomain(c.Domain);
    if (d.empty() || kept.contains(d)) continue;
    // 0 means no crawl property, and the property being edited must never be listed for removal.
    if (c.CrawlPropertyID == 0 || c.CrawlPropertyID == propertyID) continue;
    if (std::find(out.begin(), out.end(), c.CrawlPropertyID) != out.end()) continue;
    out.push_back(c.CrawlPropertyID);
  }
  return out;
}

namespace {
std::string addressKey(std::string_view address) {
  std::string s = base::ToLower(base::TrimSpace(address));
  if (s.ends_with('/')) s.pop_back();
  return s;
}
}  // namespace

int64_t FindPropertyIDByURL(const std::vector<db::Property>& properties, std::string_view address) {
  std::string want = addressKey(address);
  for (const auto& p : properties)
    if (addressKey(p.Url) == want) return p.ID;
  return 0;
}

}  // namespace competitor
