// The stored sitemaps of a property and their address entries.
#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

#include "base/strings.h"
#include "db/page_select.h"
#include "urls/urls.h"

namespace db {

using base::Result;
using base::Status;

namespace {

// Runs fn inside the transaction of this Queries when it has one, otherwise
// in a new write transaction on the pool.
Status inWriteTx(const Queries& q, const base::Context& ctx, const std::function<Status(DBTX&)>& fn) {
  if (q.tx) return fn(*q.tx);
  auto* pool = dynamic_cast<Pool*>(q.db);
  if (!pool) return fn(*q.db);
  return InTx(*pool, ctx, [&](Tx& tx) { return fn(tx); });
}

}  // namespace

Result<int64_t> Queries::UpsertSitemap(const base::Context& ctx, const SitemapRow& arg) const {
  int64_t id = 0;
  auto st = db->QueryRowContext(ctx,
                                "INSERT INTO sitemaps (property_id, url, type, source, status_code, last_fetched_at, "
                                "url_count, raw_xml, error)\n"
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                                "ON CONFLICT(property_id, url) DO UPDATE SET\n"
                                "  type = excluded.type,\n"
                                "  source = excluded.source,\n"
                                "  status_code = excluded.status_code,\n"
                                "  last_fetched_at = excluded.last_fetched_at,\n"
                                "  url_count = excluded.url_count,\n"
                                "  raw_xml = excluded.raw_xml,\n"
                                "  error = excluded.error\n"
                                "RETURNING id",
                                {arg.PropertyID, arg.URL, arg.Type, arg.Source, arg.StatusCode, arg.LastFetchedAt,
                                 arg.URLCount, arg.RawXML, arg.Error})
                .Scan(id);
  if (!st) return std::unexpected(st.error());
  return id;
}

// One transaction, so a failure part way leaves the old entries in place;
// a sitemap that lists an address twice (common in the wild) keeps its first
// entry instead of failing on the repeat and losing the rest.
Status Queries::ReplaceSitemapURLs(const base::Context& ctx, int64_t sitemapID,
                                   const std::vector<SitemapURL>& urls) const {
  if (sitemapID == 0) return {};
  return inWriteTx(*this, ctx, [&](DBTX& d) -> Status {
    TRY(d.ExecContext(ctx, "DELETE FROM sitemap_urls WHERE sitemap_id = ?", {sitemapID}));
    if (urls.empty()) return {};
    auto ins = d.PrepareContext(ctx,
                                "INSERT INTO sitemap_urls (sitemap_id, url, lastmod, priority, changefreq) "
                                "VALUES (?, ?, ?, ?, ?) ON CONFLICT(sitemap_id, url) DO NOTHING");
    if (!ins) return std::unexpected(ins.error());
    Status result;
    for (const auto& u : urls) {
      auto r = ins->ExecContext(ctx, {sitemapID, u.URL, u.LastMod, u.Priority, u.ChangeFreq});
      if (!r) {
        result = std::unexpected(r.error());
        break;
      }
    }
    auto closed = ins->Close();
    if (!result) return result;
    return closed;
  });
}

Status Queries::DeleteSitemapByPropertyURL(const base::Context& ctx, int64_t propertyID,
                                           std::string_view sitemapURL) const {
  std::string_view url = base::TrimSpace(sitemapURL);
  if (propertyID == 0 || url.empty()) return {};
  return inWriteTx(*this, ctx, [&](DBTX& d) -> Status {
    int64_t id = 0;
    auto found = d.QueryRowContext(ctx, "SELECT id FROM sitemaps WHERE property_id = ? AND url = ?", {propertyID, url})
                     .Scan(id);
    if (!found) {
      if (found.error().is(base::ErrorKind::NoRow)) return {};
      return found;
    }
    TRY(d.ExecContext(ctx, "DELETE FROM sitemap_urls WHERE sitemap_id = ?", {id}));
    TRY(d.ExecContext(ctx, "DELETE FROM sitemaps WHERE id = ?", {id}));
    return {};
  });
}

Result<std::vector<SitemapRow>> Queries::ListSitemapsByProperty(const base::Context& ctx, int64_t propertyID) const {
  return ReadAll<SitemapRow>(
      db->QueryContext(ctx,
                       "SELECT id, property_id, url, type, source, COALESCE(status_code, 0), last_fetched_at, "
                       "COALESCE(url_count, 0), COALESCE(raw_xml, ''), COALESCE(error, '')\nFROM sitemaps WHERE "
                       "property_id = ?\nORDER BY url",
                       {propertyID}),
      // The columns besides the keys may hold NULL (a row another build or
      // tool wrote): one such row must not hide the property's sitemaps.
      [](Rows& r) -> Result<SitemapRow> {
        SitemapRow s;
        NullTime fetched;
        TRY(r.Scan(s.ID, s.PropertyID, s.URL, s.Type, s.Source, s.StatusCode, fetched, s.URLCount, s.RawXML, s.Error));
        if (fetched.Valid) s.LastFetchedAt = fetched.Time;
        return s;
      });
}

Result<std::vector<SitemapURL>> Queries::ListSitemapURLsBySitemapURL(const base::Context& ctx, int64_t propertyID,
                                                                     std::string_view sitemapURL) const {
  return ReadAll<SitemapURL>(
      db->QueryContext(ctx,
                       "SELECT su.sitemap_id, su.url, COALESCE(su.lastmod, ''), COALESCE(su.priority, 0), "
                       "COALESCE(su.changefreq, '')\n"
                       "FROM sitemap_urls su\nJOIN sitemaps s ON su.sitemap_id = s.id\n"
                       "WHERE s.property_id = ? AND s.url = ?\nORDER BY su.url",
                       {propertyID, sitemapURL}),
      [](Rows& r) -> Result<SitemapURL> {
        SitemapURL u;
        TRY(r.Scan(u.SitemapID, u.URL, u.LastMod, u.Priority, u.ChangeFreq));
        return u;
      });
}

Result<std::vector<std::string>> Queries::ListDistinctSitemapURLsByProperty(const base::Context& ctx,
                                                                            int64_t propertyID) const {
  // Each sitemap of the property in id order, its addresses in byte order
  // from its key's index, a repeat of an earlier sitemap's address left out:
  // the order a distinct list walked that way gives, without sorting every
  // address into a temporary tree to find the repeats. A sitemap lists an
  // address once, so a property with one sitemap has none.
  std::vector<std::string> all;
  bool several = false;
  {
    auto rows = TRY(db->QueryContext(ctx,
                                     "SELECT s.id, su.url FROM sitemaps s INDEXED BY idx_sitemaps_property\n"
                                     "CROSS JOIN sitemap_urls su ON su.sitemap_id = s.id WHERE s.property_id = ?",
                                     {propertyID}));
    int64_t first = 0;
    while (TRY(rows.Next())) {
      const int64_t id = rows.Int64(0);
      if (all.empty()) first = id;
      several = several || id != first;
      all.emplace_back(rows.TextView(1));
    }
  }
  if (!several) {
    std::erase(all, std::string());
    return all;
  }
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen(all.size());
  for (const auto& a : all)
    if (!a.empty() && seen.insert(a).second) out.push_back(a);
  return out;
}

Result<std::vector<std::string>> Queries::ListSitemapSourcesForURL(const base::Context& ctx, int64_t propertyID,
                                                                   std::string_view pageURL) const {
  std::string key = urls::MergeKey(pageURL);
  if (propertyID == 0 || key.empty()) return std::vector<std::string>{};
  std::set<std::string> sources;
  auto read = ReadAll<bool>(db->QueryContext(ctx,
                                             "SELECT s.url, su.url FROM sitemap_urls su\n"
                                             "JOIN sitemaps s ON su.sitemap_id = s.id\nWHERE s.property_id = ?",
                                             {propertyID}),
                            [&](Rows& r) -> Result<bool> {
                              std::string sitemap, entry;
                              TRY(r.Scan(sitemap, entry));
                              if (!sitemap.empty() && urls::MergeKey(entry) == key) sources.insert(std::move(sitemap));
                              return true;
                            });
  if (!read) return std::unexpected(read.error());
  return std::vector<std::string>(sources.begin(), sources.end());
}

}  // namespace db
