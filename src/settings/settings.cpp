/*
 * Keeps application settings as JSON text in the app_settings table, one row per key, and their
 * credentials in the current secret store. A getter reads the row, decodes it and, for records
 * that can hold credentials, lets loadSecrets fill them back in. The matching setter strips the
 * credentials from its own copy, brings the secret store in line and only then writes the row, so
 * a refused credential leaves the old row standing. Without a database or a property id, getters
 * answer with defaults and setters succeed without writing.
 */
#include "settings/settings.h"

#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "settings/secret_store.h"
#include "urls/url.h"

namespace settings {

namespace json = base::json;

namespace {

// These names are saved with the entries in the secret store. Changing one would leave the
// existing entries unfound by putSecrets, and the next save would remove them as stale.
constexpr const char* kCookieHeaderField = "cookie_header";
constexpr const char* kFormPasswordField = "form_auth.password";
const std::string kHeaderFieldPrefix = "headers.";
constexpr const char* kListPasswordField = "list_url.password";
// Integration fields that hold a key or token, in any integration.
constexpr const char* kIntegrationSecretNames[] = {"api_token", "api_key"};

constexpr const char* kReadSQL = "SELECT value_json FROM app_settings WHERE key = ?";
// Insert or replace in one statement, so callers need not know whether the row exists. It relies
// on key being unique in the table.
constexpr const char* kWriteSQL =
    "INSERT INTO app_settings (key, value_json) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value_json = "
    "excluded.value_json";
constexpr const char* kDeleteSQL = "DELETE FROM app_settings WHERE key = ?";
constexpr const char* kScanSQL = "SELECT key, value_json FROM app_settings WHERE key LIKE ?";

// The stored text of key, or nullopt when nothing usable is stored (no row,
// NULL or an empty text).
Result<std::optional<std::string>> readStored(const Context& ctx, db::DBTX* db, std::string_view key) {
  db::NullString v;
  auto st = db->QueryRowContext(ctx, kReadSQL, {key}).Scan(v);
  if (!st) {
    // Only a missing row becomes nullopt; any other database error is passed on, so a failed read
    // is not taken for an unset value.
    if (st.error().is(base::ErrorKind::NoRow)) return std::optional<std::string>();
    return base::Fail(st.error());
  }
  if (!v.Valid || v.String.empty()) return std::optional<std::string>();
  return std::move(v.String);
}

Status writeStored(const Context& ctx, db::DBTX* db, std::string_view key, std::string_view value) {
  TRY(db->ExecContext(ctx, kWriteSQL, {key, value}));
  return base::Ok();
}

Status deleteStored(const Context& ctx, db::DBTX* db, std::string_view key) {
  TRY(db->ExecContext(ctx, kDeleteSQL, {key}));
  return base::Ok();
}

struct StoredRow {
  std::string key;
  db::NullString value;
};

// Every row whose key matches the LIKE pattern, read to the end. A failure
// part way comes back beside the rows read before it.
std::pair<std::vector<StoredRow>, Status> scanStored(const Context& ctx, db::DBTX* db, std::string_view pattern) {
  std::vector<StoredRow> out;
  auto rows = db->QueryContext(ctx, kScanSQL, {pattern});
  if (!rows) return {std::move(out), base::Fail(rows.error())};
  for (;;) {
    auto more = rows->Next();
    if (!more) return {std::move(out), base::Fail(more.error())};
    if (!*more) break;
    StoredRow row;
    if (auto st = rows->Scan(row.key, row.value); !st) return {std::move(out), st};
    out.push_back(std::move(row));
  }
  // A failure on closing counts as a failed scan, though the rows are still handed back.
  return {std::move(out), rows->Close()};
}

// ---- credentials ----------------------------------------------------------

SecretFields takeSecrets(PropertyCrawlConfig& c) {
  SecretFields out;
  if (!c.CookieHeader.empty()) out[kCookieHeaderField] = std::exchange(c.CookieHeader, {});
  if (c.FormAuth && !c.FormAuth->Password.empty())
    out[kFormPasswordField] = std::exchange(c.FormAuth->Password, {});
  for (auto& [name, value] : c.Headers)
    if (IsCredentialHeader(name) && !value.empty()) out[kHeaderFieldPrefix + name] = std::exchange(value, {});
  return out;
}

void putSecrets(PropertyCrawlConfig& c, const SecretFields& s) {
  if (auto it = s.find(kCookieHeaderField); it != s.end()) c.CookieHeader = it->second;
  // The password returns only if the record still has a form login; a leftover entry does not
  // create one.
  if (auto it = s.find(kFormPasswordField); it != s.end() && c.FormAuth) c.FormAuth->Password = it->second;
  // A credential header stays named in the row with an empty value; only the
  // headers the row names get theirs back.
  for (auto& [name, value] : c.Headers)
    if (auto it = s.find(kHeaderFieldPrefix + name); value.empty() && it != s.end()) value = it->second;
}

// The list address's password; the user name stays in the row and marks it.
SecretFields takeSecrets(ProxySettings& p) {
  SecretFields out;
  auto u = urls::Parse(p.ListURL);
  // An address that does not parse, or has no password, is left exactly as it was.
  if (!u || !u->User || !u->User->PasswordSet || u->User->Password.empty()) return out;
  out[kListPasswordField] = std::exchange(u->User->Password, {});
  // putSecrets fills in a password only where this flag is false, so the round trip depends on
  // clearing it. An address with "bob:pw@" is stored with "bob@", and "pw" goes to the secret
  // store.
  u->User->PasswordSet = false;
  p.ListURL = u->String();
  return out;
}

void putSecrets(ProxySettings& p, const SecretFields& s) {
  auto it = s.find(kListPasswordField);
  if (it == s.end()) return;
  auto u = urls::Parse(p.ListURL);
  // A password already in the address wins over the stored one, and an address without a user name
  // gets none.
  if (!u || !u->User || u->User->PasswordSet) return;
  u->User->Password = it->second;
  u->User->PasswordSet = true;
  p.ListURL = u->String();
}

// Integration credentials are named "<integration>.<field>".
SecretFields takeSecrets(Integrations& m) {
  SecretFields out;
  for (auto& [name, fields] : m) {
    // The field is erased, not blanked, so the row keeps no trace of it; an integration "crm" with
    // api_key "k1" yields "crm.api_key" = "k1". Empty values stay in the row. A name added to this
    // list makes loadSecrets move that field out of existing rows when they are next read and the
    // store is ready.
    for (const char* f : kIntegrationSecretNames) {
      auto it = fields.find(f);
      if (it == fields.end() || it->second.empty()) continue;
      out[name + "." + f] = std::move(it->second);
      fields.erase(it);
    }
  }
  return out;
}

void putSecrets(Integrations& m, const SecretFields& s) {
  for (const auto& [field, secret] : s) {
    // Splits at the last dot, because the secret field names hold no dot while an integration name
    // may: "my.crm.api_key" belongs to "my.crm".
    size_t dot = field.rfind('.');
    if (dot == std::string::npos) continue;
    // Only integrations that are still configured get theirs back.
    auto it = m.find(field.substr(0, dot));
    // The subscript creates the field again, since takeSecrets had erased it.
    if (it != m.end()) it->second[field.substr(dot + 1)] = secret;
  }
}

// Makes the secret store hold exactly the non-empty credentials of one
// setting. Fails, before anything changes, when a credential must be kept and
// the store is not ready.
Status saveSecrets(const Context& ctx, std::string_view key, const SecretFields& secrets) {
  auto store = CurrentSecretStore();
  if (auto ready = store->Ready(ctx); !ready) {
    // Nothing to keep. Stale entries cannot be removed now; the row no longer
    // names them as set, and the next save with the store ready clears them.
    if (secrets.empty()) return base::Ok();
    return base::Fail(ready.error());
  }
  // If the current entries cannot be read, the save ends here with the store unchanged.
  SecretFields existing = TRY(store->Load(ctx, key));
  for (const auto& [field, secret] : secrets) {
    auto it = existing.find(field);
    // Writes only what is new or different. With cookie_header "a" and headers.X-Token "b" stored,
    // and only cookie_header "c" passed in, the loop saves cookie_header and the next one removes
    // headers.X-Token.
    if (it == existing.end() || it->second != secret) TRY(store->Save(ctx, key, field, secret));
  }
  // Stale entries go last, so a failed save does not also cost the entries that were there before.
  for (const auto& [field, unused] : existing)
    if (!secrets.contains(field)) TRY(store->Remove(ctx, key, field));
  return base::Ok();
}

// Fills the credentials of a decoded setting back in. A credential still held
// in the row (written by an older build) is used as it is and, when the store
// is ready, moved there and dropped from the row.
template <class T, class Encode>
void loadSecrets(const Context& ctx, db::DBTX* db, const std::string& key, T& rec, Encode encode) {
  SecretFields found = takeSecrets(rec);
  auto store = CurrentSecretStore();
  if (!store->Ready(ctx)) {
    // Only credentials found in the row come back here; those held by the store alone stay blank
    // in the result.
    putSecrets(rec, found);
    return;
  }
  SecretFields resolved;
  if (auto loaded = store->Load(ctx, key)) resolved = std::move(*loaded);
  if (!found.empty()) {
    Status moved = base::Ok();
    for (const auto& [field, secret] : found) {
      // All saves must succeed before the row is rewritten. If one fails, the loop stops and the
      // row keeps its credentials, so the next read can try the move again.
      moved = store->Save(ctx, key, field, secret);
      if (!moved) break;
    }
    // rec holds no credential now, so this rewrites the row without them.
    if (moved) moved = writeStored(ctx, db, key, encode(rec));
    if (!moved) base::Logf("settings: move credentials of {} into the secret store: {}", key, moved.error().message());
    // The row's value overrides the store's for the same field, whether or not the move succeeded.
    for (auto& [field, secret] : found) resolved[field] = std::move(secret);
  }
  putSecrets(rec, resolved);
}

std::string encodeCrawlConfig(const PropertyCrawlConfig& c) { return json::Marshal(c); }

// Inner maps are written as {} when empty, as an emptied but present map is.
std::string encodeIntegrations(const Integrations& m) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [name, fields] : m) {
    w.Key(name);
    json::Encode(w, fields, EmptyList);
  }
  w.EndObject();
  return w.take();
}

// Run on both reading and writing, so callers see only the known values even when a row holds
// something else.
void normalize(PropertyCrawlConfig& c) {
  c.Scope = NormalizeCrawlScope(c.Scope);
  c.JsonldValidationMode = NormalizeJsonldValidationMode(c.JsonldValidationMode);
}

}  // namespace

// Decides which headers takeSecrets keeps out of the database. Apart from the exact name "cookie"
// it looks for the words anywhere in the trimmed, lower-cased name: "X-Api-Key" matches through
// "key" and "Authorization" through "auth", but so does "X-Keyword", while "X-Cookie-Policy" does
// not.
bool IsCredentialHeader(std::string_view name) {
  std::string n = base::ToLower(base::TrimSpace(name));
  if (n == "cookie") return true;
  for (std::string_view word : {"auth", "token", "secret", "password", "passwd", "key", "session"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

// An exact, case-sensitive comparison, unlike IsCredentialHeader: "API_KEY" is not a match.
bool IsIntegrationSecret(std::string_view field) {
  for (const char* f : kIntegrationSecretNames)
    if (field == f) return true;
  return false;
}

// Adds no separator, so the prefix has to end in one: "property_crawl_config:" and 12 give
// "property_crawl_config:12".
std::string PropertyKey(std::string_view prefix, int64_t id) { return std::string(prefix) + std::to_string(id); }

// " Host " becomes "host"; everything else, including empty and misspelt text, becomes
// "registrable".
std::string NormalizeCrawlScope(std::string_view s) {
  return base::ToLower(base::TrimSpace(s)) == "host" ? "host" : "registrable";
}

// Folds in the same way: only "google" in any case is kept, and anything else means "strict".
std::string NormalizeJsonldValidationMode(std::string_view s) {
  return base::ToLower(base::TrimSpace(s)) == "google" ? "google" : "strict";
}

// ---- proxy ------------------------------------------------------------------

Result<ProxySettings> GetProxySettings(const Context& ctx, db::DBTX* db) {
  ProxySettings p{.Enabled = false, .ListURL = kBuiltInProxyListURL};
  if (!db) return p;
  auto stored = TRY(readStored(ctx, db, kProxyKey));
  if (!stored) return p;
  TRY_WRAP("decode proxy settings", json::Unmarshal(*stored, p));
  // Covers a row saved with an empty address, which would otherwise replace the default set above.
  if (p.ListURL.empty()) p.ListURL = kBuiltInProxyListURL;
  loadSecrets(ctx, db, kProxyKey, p, [](const ProxySettings& v) { return json::Marshal(v); });
  return p;
}

Status SetProxySettings(const Context& ctx, db::DBTX* db, ProxySettings p) {
  if (!db) return base::Ok();
  if (p.ListURL.empty()) p.ListURL = kBuiltInProxyListURL;
  SecretFields secrets = takeSecrets(p);
  // Must come before the row is written: the row below no longer has the password, so writing it
  // first would lose the password if the store then refused it.
  TRY(saveSecrets(ctx, kProxyKey, secrets));
  return writeStored(ctx, db, kProxyKey, json::Marshal(p));
}

// ---- integrations -------------------------------------------------------------

Result<Integrations> GetIntegrations(const Context& ctx, db::DBTX* db) {
  Integrations m;
  if (!db) return m;
  auto stored = TRY(readStored(ctx, db, kIntegrationsKey));
  if (!stored) return m;
  TRY_WRAP("decode integrations", json::Unmarshal(*stored, m));
  loadSecrets(ctx, db, kIntegrationsKey, m, encodeIntegrations);
  return m;
}

Status SetIntegrations(const Context& ctx, db::DBTX* db, const Integrations& in) {
  if (!db) return base::Ok();
  // Works on a copy because takeSecrets erases fields and the caller's map must stay whole.
  Integrations m = in;
  SecretFields secrets = takeSecrets(m);
  TRY(saveSecrets(ctx, kIntegrationsKey, secrets));
  return writeStored(ctx, db, kIntegrationsKey, encodeIntegrations(m));
}

// ---- Google connection ------------------------------------------------------------

Result<int64_t> GetPropertyGoogleConnection(const Context& ctx, db::DBTX* db, int64_t id) {
  // An account id of 0 means not connected, and this is also the answer when there is no row.
  if (!db || id == 0) return int64_t{0};
  auto stored = TRY(readStored(ctx, db, PropertyKey(kGoogleConnectionPrefix, id)));
  if (!stored) return int64_t{0};
  PropertyGoogleConnectionConfig c;
  TRY(json::Unmarshal(*stored, c));
  return c.GoogleAccountID;
}

Status SetPropertyGoogleConnection(const Context& ctx, db::DBTX* db, int64_t id, int64_t accountID) {
  if (!db || id == 0) return base::Ok();
  std::string key = PropertyKey(kGoogleConnectionPrefix, id);
  // Disconnecting deletes the row instead of storing a zero; the getter reads both as 0.
  if (accountID == 0) return deleteStored(ctx, db, key);
  return writeStored(ctx, db, key, json::Marshal(PropertyGoogleConnectionConfig{.GoogleAccountID = accountID}));
}

// ---- competitor monitoring ------------------------------------------------------------

Result<std::optional<CompetitorMonitoringSnapshot>> GetCompetitorMonitoringSnapshot(const Context& ctx,
                                                                                    db::DBTX* db, int64_t id) {
  // Stays nullopt when nothing is stored, so a caller can tell that from a snapshot with zero
  // pages.
  std::optional<CompetitorMonitoringSnapshot> snap;
  if (!db || id == 0) return snap;
  auto stored = TRY(readStored(ctx, db, PropertyKey(kCompetitorMonitoringPrefix, id)));
  if (!stored) return snap;
  TRY(json::Unmarshal(*stored, snap));
  return snap;
}

Status SetCompetitorMonitoringSnapshot(const Context& ctx, db::DBTX* db, const CompetitorMonitoringSnapshot& snap) {
  if (!db || snap.PropertyID == 0) return base::Ok();
  // The key comes from the snapshot's own PropertyID, so that field decides whose snapshot is
  // replaced.
  return writeStored(ctx, db, PropertyKey(kCompetitorMonitoringPrefix, snap.PropertyID), json::Marshal(snap));
}

Status SetCompetitorMonitoringSnapshot(const Context& ctx, db::DBTX* db, int64_t id, std::string capturedAt,
                                       int64_t yourPages, std::vector<CompetitorMonitoringSiteSnapshot> competitors) {
  // The zero id check is left to the overload it calls.
  return SetCompetitorMonitoringSnapshot(ctx, db,
                                         CompetitorMonitoringSnapshot{.PropertyID = id,
                                                                      .CapturedAt = std::move(capturedAt),
                                                                      .YourPages = yourPages,
                                                                      .Competitors = std::move(competitors)});
}

// ---- competitors ------------------------------------------------------------------------

Result<std::vector<PropertyCompetitor>> GetPropertyCompetitors(const Context& ctx, db::DBTX* db, int64_t id) {
  std::vector<PropertyCompetitor> list;
  if (!db || id == 0) return list;
  auto stored = TRY(readStored(ctx, db, PropertyKey(kCompetitorsPrefix, id)));
  if (!stored) return list;
  TRY(json::Unmarshal(*stored, list));
  return list;
}

Status SetPropertyCompetitors(const Context& ctx, db::DBTX* db, int64_t id, std::vector<PropertyCompetitor> list) {
  if (!db || id == 0) return base::Ok();
  // Taken once, so entries added in the same call share one time. Entries that already have
  // AddedAt or Source keep them, and saving a loaded list again does not change its dates.
  std::string now = base::FormatRFC3339(base::Now());
  for (auto& c : list) {
    if (c.AddedAt.empty()) c.AddedAt = now;
    if (c.Source.empty()) c.Source = "manual";
  }
  return writeStored(ctx, db, PropertyKey(kCompetitorsPrefix, id), json::Marshal(list, EmptyList));
}

// Copies a crawl's outcome into every competitor list that names the crawled property, since
// several properties may track the same competitor. Returns true if at least one list was
// rewritten.
Result<bool> UpdateCompetitorCrawlStatusForCrawlProperty(const Context& ctx, db::DBTX* db, int64_t crawlPropertyID,
                                                        std::string_view status, std::string_view errorText) {
  if (!db || crawlPropertyID == 0) return false;
  // The scan is read to the end before anything is written, so the writes
  // never wait for a second connection while the scan holds the first.
  auto [rows, scanned] = scanStored(ctx, db, std::string(kCompetitorsPrefix) + "%");
  bool changed = false;
  for (auto& row : rows) {
    // LIKE reads "_" as any character; only the real prefix counts.
    if (!base::HasPrefix(row.key, kCompetitorsPrefix) || !row.value.Valid || row.value.String.empty()) continue;
    std::vector<PropertyCompetitor> list;
    // A row that does not decode is passed over, so it cannot block the update of the others.
    if (!json::Unmarshal(row.value.String, list)) continue;
    bool matched = false;
    for (auto& c : list) {
      // The loop goes on after a match because one list may name the same crawl property more than
      // once.
      if (c.CrawlPropertyID != crawlPropertyID) continue;
      c.CrawlStatus = status;
      c.LastCrawlError = errorText;
      matched = true;
    }
    if (!matched) continue;
    changed = true;
    TRY(writeStored(ctx, db, row.key, json::Marshal(list, EmptyList)));
  }
  // Checked only now, so the rows read before a scan failure are still updated and the caller
  // still learns of the failure.
  TRY(scanned);
  return changed;
}

Result<bool> CompetitorCrawlPropertyInOtherLists(const Context& ctx, db::DBTX* db, int64_t crawlPropertyID,
                                                 int64_t exceptPropertyID) {
  if (!db || crawlPropertyID == 0) return false;
  auto [rows, scanned] = scanStored(ctx, db, std::string(kCompetitorsPrefix) + "%");
  // Checked before the rows, unlike in the update above: a partial scan could miss the list that
  // matters and wrongly answer false.
  TRY(scanned);
  const std::string own = PropertyKey(kCompetitorsPrefix, exceptPropertyID);
  for (auto& row : rows) {
    // Compares the whole key, so leaving out property 1 does not also leave out property 12.
    if (row.key == own || !base::HasPrefix(row.key, kCompetitorsPrefix) || !row.value.Valid) continue;
    std::vector<PropertyCompetitor> list;
    if (row.value.String.empty() || !json::Unmarshal(row.value.String, list)) continue;
    for (const auto& c : list)
      if (c.CrawlPropertyID == crawlPropertyID) return true;
  }
  return false;
}

// ---- crawl configuration ---------------------------------------------------------------------

Result<PropertyCrawlConfig> GetPropertyCrawlConfig(const Context& ctx, db::DBTX* db, int64_t id) {
  PropertyCrawlConfig c;
  if (!db || id == 0) return c;
  std::string key = PropertyKey(kCrawlConfigPrefix, id);
  auto stored = TRY(readStored(ctx, db, key));
  if (!stored) return c;
  TRY(json::Unmarshal(*stored, c));
  loadSecrets(ctx, db, key, c, encodeCrawlConfig);
  // Runs after loadSecrets, so a row rewritten there keeps its scope and mode as stored; only the
  // returned record is normalized.
  normalize(c);
  return c;
}

Status SetPropertyCrawlConfig(const Context& ctx, db::DBTX* db, int64_t id, PropertyCrawlConfig c) {
  if (!db || id == 0) return base::Ok();
  normalize(c);
  std::string key = PropertyKey(kCrawlConfigPrefix, id);
  // c is this function's own copy, so stripping it leaves the caller's record intact.
  SecretFields secrets = takeSecrets(c);
  TRY(saveSecrets(ctx, key, secrets));
  return writeStored(ctx, db, key, encodeCrawlConfig(c));
}

// Removes a property's crawl credentials from the secret store and leaves its row alone, so header
// names and the form login remain there without values. Where saveSecrets tolerates an unready
// store when there is nothing to keep, this fails, so success means the removal was carried out.
Status ClearPropertyCredentials(const Context& ctx, int64_t id) {
  if (id == 0) return base::Ok();
  auto store = CurrentSecretStore();
  TRY(store->Ready(ctx));
  return store->RemoveAll(ctx, PropertyKey(kCrawlConfigPrefix, id));
}

// ---- extractors -------------------------------------------------------------------------------

Result<std::vector<PropertyExtractor>> GetPropertyExtractors(const Context& ctx, db::DBTX* db, int64_t id) {
  std::vector<PropertyExtractor> list;
  if (!db || id == 0) return list;
  auto stored = TRY(readStored(ctx, db, PropertyKey(kExtractorsPrefix, id)));
  // An emptied list and one that was never saved give the same empty result; the literal "[]"
  // skips the decoding.
  if (!stored || *stored == "[]") return list;
  TRY(json::Unmarshal(*stored, list));
  return list;
}

Status SetPropertyExtractors(const Context& ctx, db::DBTX* db, int64_t id, const std::vector<PropertyExtractor>& list) {
  if (!db || id == 0) return base::Ok();
  return writeStored(ctx, db, PropertyKey(kExtractorsPrefix, id), json::Marshal(list, EmptyList));
}

// ---- monitor baseline ---------------------------------------------------------------------------

Result<MonitorBaseline> GetPropertyMonitorBaseline(const Context& ctx, db::DBTX* db, int64_t id) {
  // With no row the caller gets a default-constructed baseline, not an error.
  MonitorBaseline b;
  if (!db || id == 0) return b;
  auto stored = TRY(readStored(ctx, db, PropertyKey(kMonitorBaselinePrefix, id)));
  if (!stored) return b;
  TRY(json::Unmarshal(*stored, b));
  return b;
}

Status SetPropertyMonitorBaseline(const Context& ctx, db::DBTX* db, int64_t id, MonitorBaseline b) {
  if (!db || id == 0) return base::Ok();
  // Stamps the current time only if the caller gave none, so a baseline captured earlier keeps its
  // own time.
  if (b.CapturedAt.empty()) b.CapturedAt = base::FormatRFC3339(base::Now());
  return writeStored(ctx, db, PropertyKey(kMonitorBaselinePrefix, id), json::Marshal(b));
}

// ---- robots.txt ------------------------------------------------------------------------------------

Result<PropertyRobotsConfig> GetPropertyRobotsFromStore(const Context& ctx, db::DBTX* db, int64_t id) {
  // Answers from the saved copy alone and fetches nothing; without a row the record is as
  // constructed.
  PropertyRobotsConfig r;
  if (!db || id == 0) return r;
  auto stored = TRY(readStored(ctx, db, PropertyKey(kRobotsPrefix, id)));
  if (!stored) return r;
  TRY(json::Unmarshal(*stored, r));
  return r;
}

Status SetPropertyRobots(const Context& ctx, db::DBTX* db, int64_t id, std::string_view content,
                         base::SysTime fetchedAt) {
  if (!db || id == 0) return base::Ok();
  // Empty content is stored too, together with its fetch time, so the row still records that a
  // fetch took place.
  PropertyRobotsConfig r{.Content = std::string(content), .FetchedAt = base::FormatRFC3339(fetchedAt)};
  return writeStored(ctx, db, PropertyKey(kRobotsPrefix, id), json::Marshal(r));
}

}  // namespace settings
