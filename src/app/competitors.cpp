// The saved competitor list of a property, the crawls of its competitors and
// AI suggestions of competitors.
//
// Competitor crawls run one after another through a queue: each is the one
// crawl of the service while it runs, and the next starts when it has ended.
// A crawl the user starts meanwhile replaces the running one, as any crawl
// does, and the queue goes on once that crawl has ended. A competitor reads
// "complete" only when its crawl ran to its end; a stopped or replaced crawl
// leaves an error saying so.
#include <set>

#include <fmt/format.h>

#include "ai/answer.h"
#include "ai/competitor_discovery.h"
#include "app/calllog.h"
#include "app/service.h"
#include "base/log.h"
#include "base/strings.h"
#include "competitor/list.h"
#include "relay/relay.h"
#include "settings/settings.h"

namespace app {

namespace {

using competitor::CompetitorCrawlStatus;
using settings::PropertyCompetitor;

constexpr std::string_view kNoSavedCompetitors =
    "no saved competitors \xE2\x80\x94 save at least one competitor first";
constexpr std::string_view kStoppedBeforeFinished = "crawl stopped before it finished";
constexpr std::string_view kReplacedBeforeFinished = "crawl replaced by another crawl before it finished";
constexpr std::string_view kStoppedBeforeStarted = "crawl stopped before it started";
using competitor::kNothingCrawled;

// The stored crawl state of an entry the caller sends again. The crawl side
// owns these fields; a copy the front end took before a crawl moved on must
// not turn "complete" back into "crawling" or unlink a crawl property.
void keepStoredCrawlState(PropertyCompetitor& c, const std::vector<PropertyCompetitor>& stored) {
  // Expects c.Domain to be normalised already; only the stored side is normalised here. Say the
  // stored entry has property 7 and "complete": an entry sent with 7 or 0 takes over 7, "complete"
  // and the stored error, while one sent with 9 keeps what it was sent with. The first stored
  // entry of the domain decides.
  for (const PropertyCompetitor& s : stored) {
    if (competitor::NormalizeCompetitorDomain(s.Domain) != c.Domain) continue;
    // Nothing was linked yet, so there is no crawl state to protect and the caller's fields stand.
    if (s.CrawlPropertyID == 0) return;
    if (c.CrawlPropertyID != 0 && c.CrawlPropertyID != s.CrawlPropertyID) return;
    c.CrawlPropertyID = s.CrawlPropertyID;
    c.CrawlStatus = s.CrawlStatus;
    c.LastCrawlError = s.LastCrawlError;
    return;
  }
}

// A few pages and topics about the property, for the discovery request.
std::string buildCompetitorDiscoveryContext(std::string_view name, std::string_view address,
                                            const std::vector<models::TopicCoverageRow>& topics,
                                            const std::vector<models::Result>& pages) {
  std::string out = "Property name: " + std::string(base::TrimSpace(name)) + "\n";
  out += "Property URL: " + std::string(base::TrimSpace(address)) + "\n\n";
  // A section without rows is left out with its heading, so the request never shows an empty list.
  // At most 12 topics and 15 pages go in, which bounds the size of the text.
  if (!topics.empty()) {
    out += "=== Top topics / entities on this site (from crawl + analytics) ===\n";
    for (size_t i = 0; i < topics.size() && i < 12; ++i) {
      const auto& t = topics[i];
      out += fmt::format("- Topic: {} ({} pages, {} GSC clicks, {} GA sessions)\n", t.Topic, t.Pages.size(),
                         t.TotalClicks, t.TotalSessions);
    }
    out += "\n";
  }
  if (!pages.empty()) {
    out += "=== Sample pages (titles and meta) ===\n";
    for (size_t i = 0; i < pages.size() && i < 15; ++i) {
      const auto& p = pages[i];
      std::string title(base::TrimSpace(p.Title));
      out += "- " + (title.empty() ? std::string("(no title)") : title) + "\n";
      out += "  URL: " + p.URL + "\n";
      std::string desc(base::TrimSpace(p.Description));
      if (!desc.empty()) {
        if (desc.size() > 200) desc = desc.substr(0, 200) + "...";
        out += "  Description: " + desc + "\n";
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace

// The string is the name a method is bound under, separate from the C++ name: renaming the method
// alone does not change what callers ask for.
void AppService::bindCompetitors(binding::Binder<AppService>& b) {
  b.Add("GetPropertyCompetitors", &AppService::GetPropertyCompetitors);
  b.Add("SavePropertyCompetitors", &AppService::SavePropertyCompetitors);
  b.Add("PrepareCompetitorCrawls", &AppService::PrepareCompetitorCrawls);
  b.Add("PrepareCompetitorCrawlForDomain", &AppService::PrepareCompetitorCrawlForDomain);
  b.Add("DiscoverPropertyCompetitors", &AppService::DiscoverPropertyCompetitors);
  b.Add("GetCompetitorEntityGapAnalysis", &AppService::GetCompetitorEntityGapAnalysis);
  b.Add("GetCompetitorTemplateGap", &AppService::GetCompetitorTemplateGap);
  b.Add("GetCompetitorSchemaGap", &AppService::GetCompetitorSchemaGap);
  b.Add("GetCompetitorDashboardSummary", &AppService::GetCompetitorDashboardSummary);
  b.Add("GetCompetitorQualityComparison", &AppService::GetCompetitorQualityComparison);
  b.Add("GetCompetitorLinkingComparison", &AppService::GetCompetitorLinkingComparison);
  b.Add("GetCompetitorPageSpeedComparison", &AppService::GetCompetitorPageSpeedComparison);
  b.Add("SaveCompetitorMonitoringBaseline", &AppService::SaveCompetitorMonitoringBaseline);
  b.Add("GetCompetitorMonitoringReport", &AppService::GetCompetitorMonitoringReport);
  b.Add("ExportCompetitorReport", &AppService::ExportCompetitorReport);
  b.Add("GetCompetitorActionPlan", &AppService::GetCompetitorActionPlan);
  b.Add("ChatWithCompetitorContext", &AppService::ChatWithCompetitorContext);
  b.Add("MergeCompetitorPlanIntoActionPlan", &AppService::MergeCompetitorPlanIntoActionPlan);
}

// Checks only that there is a database and that the id is not 0. It does not look at the saved
// list, so a property without competitors passes; callers that need crawled ones check for that
// themselves.
base::Status AppService::requireCompetitors(int64_t propertyID) const {
  TRY(needDB());
  if (propertyID == 0) return base::Fail("invalid property id");
  return base::Ok();
}

// ---- the list ------------------------------------------------------------------

base::Result<std::vector<PropertyCompetitor>> AppService::GetPropertyCompetitors(int64_t propertyID) {
  logCall("GetPropertyCompetitors", {{"property_id", propertyID}});
  if (propertyID == 0) return base::Fail("invalid property id");
  return settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID);
}

// Works in two phases: the new list is compared with the stored one and saved under
// competitorListMu_, then the crawl properties nobody holds any more are deleted with the lock
// released. Deleting stops a crawl, and crawl state is written through setCompetitorCrawlState,
// which takes the same lock.
base::Status AppService::SavePropertyCompetitors(int64_t propertyID, std::vector<PropertyCompetitor> list) {
  logCall("SavePropertyCompetitors", {{"property_id", propertyID}, {"count", static_cast<int64_t>(list.size())}});
  if (propertyID == 0) return base::Fail("invalid property id");
  TRY(needDB());

  std::vector<int64_t> removed;
  std::vector<std::string> notes;
  {
    // Held from the read to the write, so a crawl state written in between cannot be lost under
    // the list saved here.
    std::lock_guard lock(competitorListMu_);
    std::vector<PropertyCompetitor> stored = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
    std::vector<PropertyCompetitor> next;
    std::set<std::string> seen;
    for (PropertyCompetitor& c : list) {
      std::string domain = competitor::NormalizeCompetitorDomain(c.Domain);
      // Entries without a usable domain are dropped silently, and of several that normalise to one
      // domain the first is kept. The set check needs the normalised form, or two spellings of a
      // domain would both be saved.
      if (domain.empty() || !seen.insert(domain).second) continue;
      c.Domain = std::move(domain);
      keepStoredCrawlState(c, stored);
      next.push_back(std::move(c));
    }
    // Compared after keepStoredCrawlState has run, so an entry sent without its crawl property has
    // its link back and does not count as removed.
    std::vector<int64_t> gone = competitor::CrawlPropertyIDsRemoved(propertyID, stored, next);
    TRY(settings::SetPropertyCompetitors(ctx_, db_.get(), propertyID, next));
    // A crawl property that another list (or another entry of this one)
    // still holds keeps its pages.
    for (int64_t id : gone) {
      bool held = false;
      for (const auto& c : next) held = held || c.CrawlPropertyID == id;
      if (held) continue;
      auto elsewhere = settings::CompetitorCrawlPropertyInOtherLists(ctx_, db_.get(), id, propertyID);
      // When it cannot be told whether another list holds the property, its pages are kept and the
      // error is reported instead.
      if (!elsewhere) {
        notes.push_back(fmt::format("property {}: {}", id, elsewhere.error().message()));
        continue;
      }
      if (!*elsewhere) removed.push_back(id);
    }
  }
  // The list is saved by now. A deletion that fails does not undo it or stop the other deletions;
  // it only adds a note.
  for (int64_t id : removed)
    if (auto st = deleteCompetitorCrawlProperty(id); !st)
      notes.push_back(fmt::format("property {}: {}", id, st.error().message()));
  if (!notes.empty())
    return base::Fail("competitors saved, but failed to remove some crawl properties: " + base::Join(notes, "; "));
  return base::Ok();
}

// An entry can be linked to a property that already existed, because prepareCompetitorCrawl looks
// for one by address. The check of the name keeps such a property, possibly one of the user's own
// sites, from being deleted with the entry.
base::Status AppService::deleteCompetitorCrawlProperty(int64_t id) {
  if (id == 0) return base::Ok();
  if (!queries_) return base::Fail("app not initialised");
  db::Property prop = TRY(queries_->GetProperty(ctx_, id));
  if (!competitor::IsCompetitorCrawlPropertyName(prop.Name))
    return base::Fail(fmt::format("refusing to delete property {} (id {}): not a competitor crawl property",
                                  ai::GoQuote(prop.Name), id));
  // DeleteProperty stops the property's crawl, running or queued, first.
  return DeleteProperty(id);
}

base::Result<int64_t> AppService::competitorCrawledCount(int64_t propertyID) {
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  int64_t n = 0;
  for (const auto& c : list) n += competitor::HasCrawlData(c);
  return n;
}

// domain must be normalised, as it is compared with the normalised stored one. The list is read
// afresh under the lock, so fn changes the current entry and not a caller's older copy. fn runs
// with competitorListMu_ held and must not call anything that takes it. A domain no longer in the
// list is not an error: nothing is written.
base::Status AppService::updateCompetitorEntry(int64_t propertyID, const std::string& domain,
                                               const std::function<void(PropertyCompetitor&)>& fn) {
  std::lock_guard lock(competitorListMu_);
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  for (PropertyCompetitor& c : list) {
    if (competitor::NormalizeCompetitorDomain(c.Domain) != domain) continue;
    fn(c);
    return settings::SetPropertyCompetitors(ctx_, db_.get(), propertyID, std::move(list));
  }
  return base::Ok();
}

// Takes competitorListMu_, often while the caller holds crawlMu_. The order is crawlMu_ first, so
// code that holds the list lock must not go on to take crawlMu_. A failed write is only logged,
// and the crawl goes on.
void AppService::setCompetitorCrawlState(int64_t crawlPropertyID, std::string_view status,
                                         std::string_view errorText) {
  std::lock_guard lock(competitorListMu_);
  if (auto st = settings::UpdateCompetitorCrawlStatusForCrawlProperty(ctx_, db_.get(), crawlPropertyID, status,
                                                                      errorText);
      !st)
    base::Logf("competitor crawl state of property {}: {}", crawlPropertyID, st.error().message());
}

// ---- crawls --------------------------------------------------------------------

AppService::QueueOutcome AppService::queueCompetitorCrawl(QueuedCompetitorCrawl q) {
  // Held over all the checks and the start, so two calls cannot both find the queue idle and start
  // a crawl each.
  std::lock_guard lock(crawlMu_);
  for (const auto& w : competitorQueue_)
    if (w.crawlPropertyID == q.crawlPropertyID) return QueueOutcome::AlreadyQueued;
  // A second crawl of a property that is being crawled would only walk the
  // same pages again.
  if (crawlCancel_ && crawlPropertyID_ == q.crawlPropertyID) {
    // Written again because the entry may have been linked to this property only a moment ago,
    // after the crawl began.
    setCompetitorCrawlState(q.crawlPropertyID, "crawling", "");
    return QueueOutcome::AlreadyRunning;
  }
  // The queue is busy while crawls wait (a crawl of the user's own runs
  // meanwhile) or while the crawl it started last has not ended.
  bool busy = !competitorQueue_.empty() || competitorQueueGen_ != 0;
  // A crawl of the user's own does not by itself make the queue busy: with nothing waiting and
  // competitorQueueGen_ at 0, the competitor's crawl starts now and replaces it.
  if (!busy) {
    startCompetitorCrawlLocked(q);
    return QueueOutcome::Started;
  }
  // Must come before the push, which moves q away.
  setCompetitorCrawlState(q.crawlPropertyID, "pending", "");
  competitorQueue_.push_back(std::move(q));
  return QueueOutcome::Queued;
}

// The caller holds crawlMu_, as both callers here do.
void AppService::startCompetitorCrawlLocked(const QueuedCompetitorCrawl& q) {
  // Written before the crawl starts, so its end can never be overwritten.
  setCompetitorCrawlState(q.crawlPropertyID, "crawling", "");
  logCall("StartCrawl", {{"property_id", q.crawlPropertyID}, {"domain_url", q.address}});
  replaceCrawlLocked(q.crawlPropertyID, q.address, CrawlKind{});
  // Read after the replacement, so it is the number of the crawl just put in place;
  // advanceCompetitorQueue recognises the end of the queue's crawl by it.
  competitorQueueGen_ = crawlGen_;
}

// gen is the number of the crawl that ended. Say the queue's crawl 5 is replaced by the user's
// crawl 6: the end of 5 clears competitorQueueGen_ but returns, as 6 is current; the end of 6
// passes both checks and starts the next one waiting.
void AppService::advanceCompetitorQueue(uint64_t gen) {
  std::lock_guard lock(crawlMu_);
  if (gen == competitorQueueGen_) competitorQueueGen_ = 0;  // the queue's crawl is over
  if (gen != crawlGen_) return;                            // a newer crawl runs; its end moves the queue on
  // Loops only past entries whose property cannot be read. The first start ends it, since a second
  // would replace the crawl just begun.
  while (!competitorQueue_.empty()) {
    QueuedCompetitorCrawl q = std::move(competitorQueue_.front());
    competitorQueue_.pop_front();
    if (!queries_ || !queries_->GetProperty(ctx_, q.crawlPropertyID)) continue;  // removed meanwhile
    startCompetitorCrawlLocked(q);
    return;
  }
}

// Affects waiting crawls only; a running one and competitorQueueGen_ are left alone. Each dropped
// crawl gets its error and its completion event, so a listener waiting for that property learns
// that it will not run.
void AppService::dropCompetitorQueue(const std::string& reason) {
  std::lock_guard lock(crawlMu_);
  for (const auto& q : competitorQueue_) {
    setCompetitorCrawlState(q.crawlPropertyID, "error", reason);
    emit(events::kCompetitorsCrawlComplete, fmt::format(R"({{"crawl_property_id":{}}})", q.crawlPropertyID));
  }
  competitorQueue_.clear();
}

// Crawls of ordinary properties end here too and are told apart by the property's name. The state
// is stored before the event goes out, so a listener that reads the list on the event finds the
// new state.
void AppService::markCompetitorCrawlComplete(int64_t propertyID, CrawlEnd end) {
  if (!db_ || !queries_ || propertyID == 0) return;
  auto prop = queries_->GetProperty(ctx_, propertyID);
  if (!prop || !competitor::IsCompetitorCrawlPropertyName(prop->Name)) return;
  switch (end) {
    case CrawlEnd::Finished: {
      // A crawl that holds no page that answered (the home page unreachable,
      // or every page an error) would have every comparison run against an
      // empty site: it is a failed crawl, and says why.
      int64_t answered = 0;
      // EXISTS gives 1 or 0, so answered is a flag and not a count. Statuses 1 to 399 qualify: a
      // redirect with 301 is enough, while 0 and 404 are not. One answering page among fifty
      // errors makes the crawl complete.
      auto st = db_->QueryRowContext(ctx_,
                                     "SELECT EXISTS (SELECT 1 FROM scrape_results WHERE property_id = ? AND "
                                     "status_code > 0 AND status_code < 400)",
                                     {propertyID})
                    .Scan(answered);
      // The error needs a query that succeeded and found nothing. If the query itself fails, the
      // crawl is stored as complete.
      if (st && answered == 0)
        setCompetitorCrawlState(propertyID, "error", kNothingCrawled);
      else
        setCompetitorCrawlState(propertyID, "complete", "");
      break;
    }
    case CrawlEnd::Stopped: setCompetitorCrawlState(propertyID, "error", kStoppedBeforeFinished); break;
    case CrawlEnd::Replaced: setCompetitorCrawlState(propertyID, "error", kReplacedBeforeFinished); break;
  }
  emit(events::kCompetitorsCrawlComplete, fmt::format(R"({{"crawl_property_id":{}}})", propertyID));
}

base::Result<std::vector<CompetitorCrawlStatus>> AppService::PrepareCompetitorCrawls(int64_t propertyID) {
  logCall("PrepareCompetitorCrawls", {{"property_id", propertyID}});
  TRY(needDB());
  if (propertyID == 0) return base::Fail("invalid property id");
  std::vector<PropertyCompetitor> list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  if (list.empty()) return base::Fail(std::string(kNoSavedCompetitors));
  // Read once for the whole list and passed by reference: prepareCompetitorCrawl adds the
  // properties it creates, so a later entry can find them.
  std::vector<db::Property> properties = TRY(queries_->ListProperties(ctx_));
  std::vector<CompetitorCrawlStatus> out;
  out.reserve(list.size());
  for (const PropertyCompetitor& entry : list)
    out.push_back(prepareCompetitorCrawl(propertyID, entry, properties, false).status);
  return out;
}

base::Result<CompetitorCrawlStatus> AppService::PrepareCompetitorCrawlForDomain(int64_t propertyID,
                                                                                const std::string& domain) {
  logCall("PrepareCompetitorCrawlForDomain", {{"property_id", propertyID}, {"domain", domain}});
  TRY(needDB());
  if (propertyID == 0) return base::Fail("invalid property id");
  std::string want = competitor::NormalizeCompetitorDomain(domain);
  if (want.empty()) return base::Fail("invalid domain");
  std::vector<PropertyCompetitor> list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  const PropertyCompetitor* entry = nullptr;
  for (const auto& c : list)
    if (!entry && competitor::NormalizeCompetitorDomain(c.Domain) == want) entry = &c;
  if (!entry) return base::Fail(fmt::format("competitor {} not found in saved list", ai::GoQuote(want)));
  std::vector<db::Property> properties = TRY(queries_->ListProperties(ctx_));
  PreparedCrawl p = prepareCompetitorCrawl(propertyID, *entry, properties, true);
  // Set only when the property could not be created or read; the call then fails with that error
  // instead of returning a status.
  if (p.failure) return base::Fail(*p.failure);
  return p.status;
}

// The link steps of one entry: find or create its crawl property, link the
// entry to it and queue its crawl. single: a failure to create or read the
// property fails the call and nothing is stored.
AppService::PreparedCrawl AppService::prepareCompetitorCrawl(int64_t propertyID, const PropertyCompetitor& entry,
                                                             std::vector<db::Property>& properties, bool single) {
  PreparedCrawl out;
  CompetitorCrawlStatus& st = out.status;
  // Fills in the status for both callers, and sets failure only for the single one, which turns it
  // into a failed call.
  auto fail = [&](const base::Error& err) {
    st.Status = "error";
    st.Message = err.message();
    if (single) out.failure = err;
    return out;
  };
  st.Domain = competitor::NormalizeCompetitorDomain(entry.Domain);
  if (st.Domain.empty()) {
    st.Status = "error";
    st.Message = "invalid domain";
    return out;
  }
  const std::string& domain = st.Domain;
  std::string home = competitor::CompetitorHomeURL(domain);
  int64_t crawlID = entry.CrawlPropertyID;
  // The crawl property comes from the entry's own link, else from a property with the same home
  // address, else from a new one. A new one is thus made only when nothing fits, and repeated
  // calls do not pile up properties for one domain.
  if (crawlID == 0) crawlID = competitor::FindPropertyIDByURL(properties, home);
  if (crawlID == 0) {
    auto created = CreateProperty(std::string(competitor::kCrawlPropertyPrefix) + domain, home);
    if (!created) {
      if (!single)
        (void)updateCompetitorEntry(propertyID, domain, [&](PropertyCompetitor& c) {
          c.CrawlStatus = "error";
          c.LastCrawlError = created.error().message();
        });
      return fail(created.error());
    }
    crawlID = created->ID;
    properties.insert(properties.begin(), *created);
    // In a run over the whole list the link is stored at once, so it survives a failed read of the
    // property below. A single call stores nothing until that read has succeeded.
    if (!single)
      (void)updateCompetitorEntry(propertyID, domain, [&](PropertyCompetitor& c) {
        c.CrawlPropertyID = crawlID;
        c.CrawlStatus = "pending";
      });
  }
  auto prop = queries_->GetProperty(ctx_, crawlID);
  // A linked property that cannot be read ends the entry here; no new one is created in its place.
  if (!prop) return fail(prop.error());
  st.CrawlPropertyID = prop->ID;
  st.PropertyName = prop->Name;
  // The entry is linked before its crawl is queued, so the crawl's state
  // finds it.
  (void)updateCompetitorEntry(propertyID, domain, [&](PropertyCompetitor& c) {
    c.CrawlPropertyID = crawlID;
    c.LastCrawlError.clear();
  });
  // Crawls the address stored with the property, which for one found or linked earlier need not be
  // spelled like home.
  QueueOutcome queued = queueCompetitorCrawl({.crawlPropertyID = crawlID, .address = prop->Url});
  // "started" stands for all four outcomes, waiting crawls included; only the message tells them
  // apart.
  st.Status = "started";
  switch (queued) {
    case QueueOutcome::Started: st.Message = "Crawl started"; break;
    case QueueOutcome::Queued:
    case QueueOutcome::AlreadyQueued: st.Message = "Crawl queued"; break;
    case QueueOutcome::AlreadyRunning: st.Message = "Crawl already running"; break;
  }
  return out;
}

// ---- discovery -----------------------------------------------------------------

base::Result<competitor::DiscoverCompetitorsResult> AppService::DiscoverPropertyCompetitors(int64_t propertyID) {
  logCall("DiscoverPropertyCompetitors", {{"property_id", propertyID}});
  TRY(needDB());
  if (propertyID == 0) return base::Fail("invalid property id");
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  std::vector<models::TopicCoverageRow> topics;
  if (auto t = GetTopicCoverageForProperty(propertyID)) topics = std::move(t->items);
  std::vector<models::Result> pages;
  if (auto p = ListHighImpactResultsForProperty(propertyID, 1, 15)) pages = std::move(p->Results);
  std::string briefing = buildCompetitorDiscoveryContext(prop.Name, prop.Url, topics, pages);
  std::string token;
  if (auto t = relay::AccountToken(rootCtx_)) token = std::move(*t);
  auto found = TRY(ai::DiscoverCompetitors(rootCtx_, token, briefing));
  return competitor::DiscoverCompetitorsResult{.PropertyID = prop.ID,
                                               .PropertyName = prop.Name,
                                               .PropertyURL = prop.Url,
                                               .PropertySummary = std::move(found.PropertySummary),
                                               .Suggestions = std::move(found.Suggestions)};
}

}  // namespace app
