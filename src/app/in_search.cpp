// Mentions of a property's site in search engines: the six sources asked in
// turn, their results merged, the answer kept for 24 hours per query.
#include <chrono>

#include "app/calllog.h"
#include "app/service.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "scraper/headless.h"
#include "settings/settings.h"

namespace app {

namespace {
using namespace std::chrono_literals;
constexpr auto kCacheFreshFor = 24h;
constexpr auto kBrowserPassDeadline = 90s;
constexpr size_t kConfiguredSearxCap = 3;
constexpr size_t kDirectorySearxCap = 8;
constexpr size_t kBrowserSearxCap = 3;
}  // namespace

void AppService::bindInSearch(binding::Binder<AppService>& b) {
  b.Add("GetInSearchResults", &AppService::GetInSearchResults);
  b.Add("GetInSearchBrowserURLs", &AppService::GetInSearchBrowserURLs);
}

base::Result<std::string> AppService::mentionQueryForProperty(int64_t propertyID) {
  TRY(needDB());
  auto prop = queries_->GetProperty(ctx_, propertyID);
  if (!prop) return base::FailWrap("get property", prop.error());
  insearch::SearchTarget target = TRY(insearch::sanitizeURLForSearch(prop->Url));
  return insearch::MentionQuery(target);
}

base::Result<std::string> AppService::GetInSearchResults(int64_t propertyID, bool forceRefresh) {
  logCall("GetInSearchResults", {{"property_id", propertyID}, {"force_refresh", forceRefresh}});
  std::string query = TRY(mentionQueryForProperty(propertyID));

  if (!forceRefresh) {
    auto cached = db_->QueryRowContext(
        ctx_, "SELECT response_json, updated_at FROM duckduckgo_search_cache WHERE query = ?", {query});
    std::string answer;
    base::SysTime updated;
    if (auto st = cached.Scan(answer, updated); st) {
      if (base::Now() - updated < kCacheFreshFor) return answer;
    } else if (!st.error().is(base::ErrorKind::NoRow)) {
      return base::FailWrap("cache lookup", st.error());
    }
  }

  // Strictly one after another, under the service's own context: leaving the
  // page does not cut a run short, and its answer is still stored.
  insearch::SourceResults ddg = insearch::duckDuckGoSearchBacklinks(ctx_, searchEngines_, query);
  insearch::SourceResults bing = insearch::bingSearchBacklinks(ctx_, searchEngines_, query);
  insearch::SourceResults searx = searxngSearchBacklinks(query);
  insearch::SourceResults brave = braveSearchBacklinks(query);
  insearch::SourceResults mojeek = mojeekSearchBacklinks(query);
  insearch::SourceResults browser = inSearchViaBrowser(query, propertyID);

  bool answered = false;
  for (const auto* s : {&ddg, &bing, &searx, &brave, &mojeek, &browser}) answered = answered || s->Answered;
  std::vector<insearch::WebResult> merged = insearch::MergeResults(
      std::move(ddg.Results), {bing.Results, searx.Results, brave.Results, mojeek.Results, browser.Results});
  std::string answer = insearch::EncodeAnswer(query, merged, !answered);

  // A run in which no engine answered (the network down for a moment) says
  // nothing about the site's mentions: it is shown as a failure and not
  // kept, so the next visit asks again.
  if (answered) {
    (void)db_->ExecContext(ctx_,
                           "INSERT INTO duckduckgo_search_cache (query, response_json, updated_at) "
                           "VALUES (?, ?, CURRENT_TIMESTAMP) "
                           "ON CONFLICT(query) DO UPDATE SET response_json = excluded.response_json, "
                           "updated_at = CURRENT_TIMESTAMP",
                           {query, answer});
  }
  return answer;
}

base::Result<std::string> AppService::GetInSearchBrowserURLs(int64_t propertyID) {
  logCall("GetInSearchBrowserURLs", {{"property_id", propertyID}});
  std::string query = TRY(mentionQueryForProperty(propertyID));
  return insearch::EncodeBrowserURLs(searchEngines_, query);
}

std::vector<std::string> AppService::searxngBases(size_t configuredCap, size_t directoryCap) {
  auto in = settings::GetIntegrations(ctx_, db_.get());
  if (!in || !insearch::searxngEnabled(*in)) return {};
  std::vector<std::string> bases;
  size_t cap = configuredCap;
  if (auto configured = insearch::configuredSearxInstances(*in)) {
    bases = std::move(*configured);
  } else {
    bases = insearch::fetchSearxInstancesFromSpace(ctx_, searchEngines_);
    cap = directoryCap;
  }
  if (bases.size() > cap) bases.resize(cap);
  return bases;
}

std::vector<std::string> AppService::getSearxngInstanceBases() {
  return searxngBases(kBrowserSearxCap, kBrowserSearxCap);
}

insearch::SourceResults AppService::searxngSearchBacklinks(std::string_view query) {
  std::vector<std::string> bases = searxngBases(kConfiguredSearxCap, kDirectorySearxCap);
  return insearch::searxngSearchBases(ctx_, bases, bases.size(), query);
}

insearch::SourceResults AppService::braveSearchBacklinks(std::string_view query) {
  return insearch::braveSearchBacklinks(ctx_, searchEngines_, query);
}

insearch::SourceResults AppService::mojeekSearchBacklinks(std::string_view query) {
  return insearch::mojeekSearchBacklinks(ctx_, searchEngines_, query);
}

insearch::SourceResults AppService::inSearchViaBrowser(std::string_view query, int64_t propertyID) {
  insearch::SourceResults out;
  auto cfg = settings::GetPropertyCrawlConfig(ctx_, db_.get(), propertyID);
  if (!cfg) return out;
  out.Asked = true;
  std::vector<std::string> bases = getSearxngInstanceBases();
  std::vector<std::string> pages = insearch::browserPageList(searchEngines_, query, bases);
  scraper::HeadlessOptions opts = scraper::SearchFetchOptions(std::string(base::TrimSpace(cfg->BrowserPath)));
  auto [deadline, cancel] = ctx_.WithTimeout(kBrowserPassDeadline);
  base::Logf("insearch: browser fetch starting (Google, Bing, DuckDuckGo, {} SearxNG)", bases.size() * 3);
  std::vector<int> statuses;
  std::vector<std::string> html = scraper::FetchURLsWithBrowser(deadline, pages, opts, &statuses);
  size_t loaded = 0;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i].empty()) continue;
    ++loaded;
    // An engine's error page loads like any page but says nothing about the
    // site's mentions: only a page that answered below 400 counts as an
    // answer (an unknown status counts, as in a rendered crawl).
    if (statuses[i] < 400) out.Answered = true;
  }
  out.Results = insearch::parseBrowserPages(pages, html);
  base::Logf("insearch: browser fetch done: {}/{} pages, {} total results", loaded, pages.size(), out.Results.size());
  cancel();
  return out;
}

}  // namespace app
