/*
 * Loads the schema.org vocabulary and answers lookups, subclass tests and domain tests on it.
 * LoadDefinitions takes the bulk graph from a cache file or the network and, when that cannot be
 * used, builds an incomplete vocabulary from the JSON-LD context document. A Vocabulary has its
 * tables filled first and its indexes and digest derived afterwards; it is then shared as const,
 * so a snapshot outlives its replacement. loadMu_ admits one loader at a time, while mu_ guards
 * the installed state and is not held during a fetch, so readers keep getting answers from the old
 * vocabulary meanwhile. A failed load is remembered, and its error is repeated until the retry
 * interval has passed.
 */
#include "schema/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "base/hash.h"
#include "base/log.h"
#include "base/strings.h"
#include "schema/fetch.h"

namespace schema {

using base::json::Value;

namespace {

constexpr std::string_view kBulkPath = "/version/latest/schemaorg-all-https.jsonld";
constexpr std::string_view kContextPath = "/docs/jsonldcontext.json";
constexpr std::string_view kCacheFileName = "schemaorg-all-https.jsonld";
constexpr std::string_view kHttpsNS = "https://schema.org/";
constexpr std::string_view kHttpNS = "http://schema.org/";

// "@type" holds the word: a text containing it, or a list with such a text.
bool typeFieldContains(const Value* v, std::string_view word) {
  // The word may sit anywhere in the text, so both "rdfs:Class" and "owl:Class" hold "Class".
  if (!v) return false;
  if (v->isString()) return base::Contains(v->asString(), word);
  if (v->isArray())
    for (const auto& e : v->array())
      if (e.isString() && base::Contains(e.asString(), word)) return true;
  return false;
}

// Accepts a text, an object with "@id", or a list of these nested to any depth. References that
// normalize to nothing are dropped, unlike in domainRefs.
void parseClassRefs(const Value* v, std::vector<std::string>& out) {
  if (!v) return;
  if (v->isString()) {
    std::string n = NormalizeSchemaType(v->asString());
    if (!n.empty()) out.push_back(std::move(n));
  } else if (v->isObject()) {
    const Value* id = v->find("@id");
    if (id && id->isString() && !id->asString().empty()) {
      std::string n = NormalizeSchemaType(id->asString());
      if (!n.empty()) out.push_back(std::move(n));
    }
  } else if (v->isArray()) {
    for (const auto& e : v->array()) parseClassRefs(&e, out);
  }
}

// An object is one entry, a list its entries, a text one entry; anything else none.
std::vector<std::string> domainRefs(const Value* v) {
  std::vector<std::string> out;
  if (!v) return out;
  if (v->isArray()) {
    out.reserve(v->array().size());
    // An entry without a name stays in the list as an empty text; matchesDomain passes over those.
    for (const auto& e : v->array()) out.push_back(DomainRefName(e));
  } else if (v->isObject() || v->isString()) {
    out.push_back(DomainRefName(*v));
  }
  return out;
}

// A label that is not a plain text, such as an object carrying a language, falls back to the short
// name.
std::string labelFromItem(const Value& node, const std::string& shortName) {
  const Value* l = node.find("rdfs:label");
  if (l && l->isString() && !l->asString().empty()) return l->asString();
  return shortName;
}

// ---- cache file ---------------------------------------------------------

struct CacheRead {
  std::string data;
  base::SysTime mtime;
};

// The private fallback folder must be a real folder of ours that nobody else
// can enter; anything else (a link, another user's folder) disables the cache.
bool privateDirOK(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // No permission bit may be set for group or others: mode 0700 passes, 0750 does not.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<CacheRead> readCache(const Registry::CachePath& p) {
  if (p.privateFallback && !privateDirOK(p.dir)) return std::nullopt;
  // O_NOFOLLOW refuses a link in the file's place, and O_NONBLOCK keeps the open from waiting on a
  // named pipe, which the S_ISREG test below then rejects.
  int fd = ::open(p.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  CacheRead out;
  struct stat st;
  // Checked on the open descriptor and not on the path, so the file examined is the file read even
  // if the path is replaced in between.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!p.privateFallback || st.st_uid == ::geteuid());
  if (ok) {
    out.mtime = base::SysTime(std::chrono::seconds(st.st_mtim.tv_sec)) +
                std::chrono::duration_cast<base::SysTime::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    // The size is a hint for the allocation; the loop reads until end of file. A read error
    // discards what was gathered, so a partial body is not returned.
    out.data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      out.data.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

// Creates the missing parents first, then the folder itself. The slash > 0 test ends the recursion
// below the root. EEXIST counts as success because another process may create the folder between
// the stat and the mkdir.
bool mkdirAll(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !mkdirAll(dir.substr(0, slash), mode)) return false;
  return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// Writes the whole body through a temporary file renamed into place, so a
// reader never sees a partly written cache. Failures are ignored: the cache
// only spares downloads.
void writeCache(const Registry::CachePath& p, std::string_view data) {
  if (p.privateFallback) {
    if (::mkdir(p.dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    // mkdir leaves an existing folder as it is, so owner and mode are tested after it in both
    // cases.
    if (!privateDirOK(p.dir)) return;
  } else if (!mkdirAll(p.dir, 0755)) {
    return;
  }
  // The temporary file sits in the target folder because rename replaces a file in one step only
  // within one file system. mkstemp overwrites the X characters in place, hence the writable
  // string.
  std::string tmp = p.dir + "/." + std::string(kCacheFileName) + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return;
  bool ok = true;
  size_t off = 0;
  while (ok && off < data.size()) {
    // write may take fewer bytes than asked, so off moves on by what was really written and the
    // loop goes round again.
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  // mkstemp creates the file with mode 0600. The mode is set before the rename, so the file
  // appears under its final name already readable by those meant to read it.
  if (ok) ok = ::fchmod(fd, p.privateFallback ? 0600 : 0644) == 0;
  // A delayed write error may show up only at close, so a failed close also discards the temporary
  // file.
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), p.file.c_str()) != 0) ::unlink(tmp.c_str());
}

// Go's wording for a document that is JSON but not the expected shape.
std::string goKind(const Value& v) {
  switch (v.type()) {
    case Value::Type::Bool: return "bool";
    case Value::Type::Number: return "number";
    case Value::Type::String: return "string";
    case Value::Type::Array: return "array";
    case Value::Type::Object: return "object";
    default: return "null";
  }
}

}  // namespace

std::string NormalizeSchemaType(std::string_view name) {
  for (std::string_view prefix : {kHttpsNS, kHttpNS, std::string_view("schema:"), std::string_view("schema.org/")})
    if (base::HasPrefix(name, prefix)) name.remove_prefix(prefix.size());
  return std::string(name);
}

std::string DomainRefName(const Value& entry) {
  if (entry.isString()) return NormalizeSchemaType(entry.asString());
  if (entry.isObject()) {
    const Value* id = entry.find("@id");
    if (id && id->isString()) return NormalizeSchemaType(id->asString());
  }
  return "";
}

// ---- Vocabulary -------------------------------------------------------------

template <class T>
const T* Vocabulary::Table<T>::find(std::string_view name) const {
  // An exact match wins, so two keys that differ only in case can both still be reached by their
  // own spelling.
  if (auto it = exact.find(name); it != exact.end()) return &it->second;
  bool ascii = base::IsASCII(name);
  if (ascii) {
    if (auto it = folded.find(base::AsciiLower(name)); it != folded.end()) return it->second;
  }
  // The slow scan is needed only where the ASCII index cannot decide: when the name, or at least
  // one key, has characters outside ASCII. Otherwise a miss above is final.
  if (!ascii || nonAsciiKeys) {
    for (const auto& [k, v] : exact)
      if (base::EqualFold(k, name)) return &v;
  }
  return nullptr;
}

// Call this once exact is filled: later entries would be missing from folded, whose pointers refer
// to the values inside exact. Where keys differ only in case, emplace keeps the first one met.
template <class T>
void Vocabulary::Table<T>::index() {
  folded.reserve(exact.size());
  for (const auto& [k, v] : exact) {
    if (!base::IsASCII(k)) {
      nonAsciiKeys = true;
      continue;
    }
    folded.emplace(base::AsciiLower(k), &v);
  }
}

const SchemaDefinition* Vocabulary::findType(std::string_view name) const {
  const ClassEntry* e = types_.find(name);
  return e ? &e->def : nullptr;
}

const SchemaProperty* Vocabulary::findProperty(std::string_view name) const { return properties_.find(name); }

// Equal names match even when the vocabulary knows neither. Otherwise the answer comes from the
// ancestors computed beforehand, whose sorted order binary_search relies on. A vocabulary built
// from the context document has no ancestors, so there only equality can match.
bool Vocabulary::isOrSubclassOf(std::string_view type, std::string_view parent) const {
  std::string t = NormalizeSchemaType(type), p = NormalizeSchemaType(parent);
  if (t.empty() || p.empty()) return false;
  if (t == p) return true;
  const ClassEntry* c = types_.find(t);
  return c && std::binary_search(c->ancestors.begin(), c->ancestors.end(), p);
}

// One matching entry is enough; an empty domain list matches nothing.
bool Vocabulary::matchesDomain(std::string_view type, const std::vector<std::string>& domain) const {
  for (const auto& d : domain)
    if (!d.empty() && isOrSubclassOf(type, d)) return true;
  return false;
}

// Walks upwards breadth first from the direct parents. If A lists B and C, and both list D, the
// queue meets D twice but expands it once, and A ends with B, C, D.
void Vocabulary::computeAncestors() {
  for (auto& [key, entry] : types_.exact) {
    std::unordered_set<std::string> seen;
    std::deque<std::string> queue(entry.def.SubClassOf.begin(), entry.def.SubClassOf.end());
    while (!queue.empty()) {
      std::string name = NormalizeSchemaType(queue.front());
      queue.pop_front();
      // Besides sparing repeats, this ends the walk when classes name each other as parents. A
      // parent without an entry of its own is still recorded as an ancestor.
      if (!seen.insert(name).second) continue;
      if (const ClassEntry* up = types_.find(name))
        queue.insert(queue.end(), up->def.SubClassOf.begin(), up->def.SubClassOf.end());
    }
    entry.ancestors.assign(seen.begin(), seen.end());
    std::sort(entry.ancestors.begin(), entry.ancestors.end());
  }
}

// The text starts with the completeness mark, so equal entries give different digests for a full
// and a fallback vocabulary. Ancestors are left out because they follow from SubClassOf.
void Vocabulary::computeFingerprint() {
  // Entries in key order, each field ended by a byte no name holds, so the
  // text (and its digest) depends on the content alone.
  std::string text = incomplete_ ? "incomplete\x1e" : "complete\x1e";
  auto add = [&](const std::string& s) { (text += s) += '\x1f'; };
  auto addList = [&](const std::vector<std::string>& list) {
    for (const auto& s : list) add(s);
    // The list ends with its own mark, so moving a name from the domain list to the range list
    // changes the text.
    text += '\x1d';
  };
  auto sortedKeys = [](const auto& table) {
    std::vector<const std::string*> keys;
    keys.reserve(table.exact.size());
    for (const auto& [k, v] : table.exact) keys.push_back(&k);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    return keys;
  };
  for (const std::string* k : sortedKeys(types_)) {
    const SchemaDefinition& d = types_.exact.at(*k).def;
    add(*k), add(d.ID), add(d.Label), addList(d.SubClassOf);
  }
  text += '\x1e';
  for (const std::string* k : sortedKeys(properties_)) {
    const SchemaProperty& p = properties_.exact.at(*k);
    add(*k), add(p.ID), add(p.Label), addList(p.DomainIncludes), addList(p.RangeIncludes);
  }
  // Sixteen hex digits keep 64 bits of the digest.
  fingerprint_ = base::SHA256Hex(text).substr(0, 16);
}

std::shared_ptr<const Vocabulary> Vocabulary::FromGraph(const Value::Array& graph) {
  auto v = std::make_shared<Vocabulary>();
  for (const auto& node : graph) {
    if (!node.isObject()) continue;
    const Value* id = node.find("@id");
    if (!id || !id->isString() || id->asString().empty()) continue;
    std::string shortName = NormalizeSchemaType(id->asString());
    if (shortName.empty()) continue;
    const Value* type = node.find("@type");
    if (typeFieldContains(type, "Class")) {
      ClassEntry e;
      e.def.ID = id->asString();
      e.def.Label = labelFromItem(node, shortName);
      parseClassRefs(node.find("rdfs:subClassOf"), e.def.SubClassOf);
      // shortName is copied here and moved only in the branch below, because a node may be both a
      // class and a property. A later node with the same short name replaces the earlier one.
      v->types_.exact.insert_or_assign(shortName, std::move(e));
    }
    if (typeFieldContains(type, "Property")) {
      SchemaProperty p;
      p.ID = id->asString();
      p.Label = labelFromItem(node, shortName);
      p.DomainIncludes = domainRefs(node.find("schema:domainIncludes"));
      p.RangeIncludes = domainRefs(node.find("schema:rangeIncludes"));
      v->properties_.exact.insert_or_assign(std::move(shortName), std::move(p));
    }
  }
  // The index comes before the ancestors, whose walk looks parents up through find and may need
  // the folded names.
  v->types_.index();
  v->properties_.index();
  v->computeAncestors();
  v->computeFingerprint();
  return v;
}

// The context maps terms to ids and gives no parents, domains or ranges, so those stay empty and
// computeAncestors is not called. Without an "@context" object the result has no entries.
std::shared_ptr<const Vocabulary> Vocabulary::FromContext(const Value& doc) {
  auto v = std::make_shared<Vocabulary>();
  v->incomplete_ = true;
  const Value* ctx = doc.isObject() ? doc.find("@context") : nullptr;
  if (ctx && ctx->isObject()) {
    const Value* vocab = ctx->find("@vocab");
    std::string prefix = vocab && vocab->isString() ? vocab->asString() : std::string(kHttpNS);
    for (const auto& [term, def] : ctx->object()) {
      // Leaves out keywords such as "@vocab" and terms mapped to a plain text.
      if (base::HasPrefix(term, "@") || !def.isObject()) continue;
      const Value* idv = def.find("@id");
      if (!idv || !idv->isString()) continue;
      const std::string& rawID = idv->asString();
      std::string shortName, id;
      if (base::HasPrefix(rawID, "schema:")) {
        shortName = rawID.substr(7);
        id = prefix + shortName;
      } else if (base::HasPrefix(rawID, kHttpNS) || base::HasPrefix(rawID, kHttpsNS)) {
        shortName = NormalizeSchemaType(rawID);
        id = rawID;
      } else {
        continue;
      }
      if (shortName.empty()) continue;
      // The context does not say which terms are classes, so the spelling decides: a first letter
      // from A to Z makes a class, anything else a property.
      if (shortName[0] >= 'A' && shortName[0] <= 'Z') {
        ClassEntry e;
        e.def.ID = std::move(id);
        e.def.Label = term;
        v->types_.exact.insert_or_assign(std::move(shortName), std::move(e));
      } else {
        SchemaProperty p;
        p.ID = std::move(id);
        p.Label = term;
        v->properties_.exact.insert_or_assign(std::move(shortName), std::move(p));
      }
    }
  }
  v->types_.index();
  v->properties_.index();
  v->computeFingerprint();
  return v;
}

// ---- Registry -------------------------------------------------------------

Registry::Registry(RegistryOptions opts) : opts_(std::move(opts)) {
  // Fills in what the caller left out, so the other methods can call clock and fetch without
  // testing them. An interval of zero or less becomes 24 hours.
  if (!opts_.clock) opts_.clock = [] { return base::Now(); };
  if (!opts_.fetch) opts_.fetch = DefaultFetch();
  if (opts_.fetchInterval <= std::chrono::seconds(0)) opts_.fetchInterval = std::chrono::hours(24);
  while (base::HasSuffix(opts_.baseURL, "/")) opts_.baseURL.pop_back();
}

// The configured base comes first, then XDG_CACHE_HOME, then .cache under HOME, and last the
// private folder under the temporary folder.
Registry::CachePath Registry::vocabCachePath() const {
  CachePath p;
  std::string base = opts_.cacheBase;
  if (base.empty()) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg) {
      // A relative XDG_CACHE_HOME is not used, and HOME is not tried after it: base stays empty
      // and the private folder is taken.
      if (xdg[0] == '/') base = xdg;
    } else if (home && *home) {
      base = std::string(home) + "/.cache";
    }
  }
  if (base.empty()) {
    // No user cache folder: a folder of our own under the temporary folder,
    // per user, so that nobody else can plant or replace the file.
    const char* tmp = std::getenv("TMPDIR");
    std::string t = tmp && *tmp ? tmp : "/tmp";
    while (t.size() > 1 && base::HasSuffix(t, "/")) t.pop_back();
    p.dir = t + "/quorvatel-" + std::to_string(::geteuid());
    p.privateFallback = true;
  } else {
    p.dir = base + "/quorvatel";
  }
  p.file = p.dir + "/" + std::string(kCacheFileName);
  return p;
}

// The caller holds mu_. An incomplete vocabulary can be fresh too; callers for whom that matters
// test incomplete_ as well.
bool Registry::freshLocked(base::SysTime now) const {
  return loaded_ && now - lastFetch_ < opts_.fetchInterval;
}

bool Registry::IsIncomplete() const {
  std::shared_lock lock(mu_);
  return incomplete_;
}

bool Registry::IsLoaded() const {
  std::shared_lock lock(mu_);
  return loaded_;
}

// Null until a first load succeeds. The shared pointer keeps this vocabulary alive after a reload
// installs another.
std::shared_ptr<const Vocabulary> Registry::Snapshot() const {
  std::shared_lock lock(mu_);
  return vocab_;
}

// Returns a copy, because the entry belongs to a vocabulary that a reload may drop once the lock
// is released.
std::optional<SchemaDefinition> Registry::lookupType(std::string_view name) const {
  std::shared_lock lock(mu_);
  if (!vocab_) return std::nullopt;
  if (const SchemaDefinition* d = vocab_->findType(name)) return *d;
  return std::nullopt;
}

std::optional<SchemaProperty> Registry::lookupProperty(std::string_view name) const {
  std::shared_lock lock(mu_);
  if (!vocab_) return std::nullopt;
  if (const SchemaProperty* p = vocab_->findProperty(name)) return *p;
  return std::nullopt;
}

bool Registry::TypeIsOrSubclassOf(std::string_view type, std::string_view parent) const {
  std::string t = NormalizeSchemaType(type), p = NormalizeSchemaType(parent);
  if (t.empty() || p.empty()) return false;
  // Equal names are answered before the lock is taken, and even when nothing is loaded.
  if (t == p) return true;
  std::shared_lock lock(mu_);
  return vocab_ && vocab_->isOrSubclassOf(t, p);
}

bool Registry::TypeMatchesDomainIncludes(std::string_view type, const std::vector<Value>& entries) const {
  for (const auto& e : entries) {
    std::string name = DomainRefName(e);
    // TypeIsOrSubclassOf takes mu_ itself, so this must not be called with the lock held.
    if (!name.empty() && TypeIsOrSubclassOf(type, name)) return true;
  }
  return false;
}

// The caller holds mu_ exclusively, so readers see these fields change together. incomplete_ is
// read through vocab_ because the parameter is empty after the move.
void Registry::install(std::shared_ptr<const Vocabulary> vocab) {
  vocab_ = std::move(vocab);
  loaded_ = true;
  incomplete_ = vocab_->incomplete();
  lastFetch_ = opts_.clock();
}

// Returns at once while the vocabulary is fresh, or with the stored error while a recent failure
// is within retryInterval. Otherwise one caller loads, and those waiting on loadMu_ find its
// outcome in the second check.
base::Status Registry::LoadDefinitions() {
  auto quickCheck = [&]() -> std::optional<base::Status> {
    base::SysTime now = opts_.clock();
    std::shared_lock lock(mu_);
    if (freshLocked(now)) return base::Ok();
    if (failedAt_ && now - *failedAt_ < opts_.retryInterval) return base::Fail(lastError_);
    return std::nullopt;
  };
  if (auto st = quickCheck()) return *st;
  std::lock_guard load(loadMu_);
  if (auto st = quickCheck()) return *st;  // another caller loaded (or failed) meanwhile

  // Wrapped in a lambda so that its many early returns all reach the failure bookkeeping below,
  // with the lock taken inside already released.
  base::Status st = [&]() -> base::Status {
    auto bytes = loadVocabularyBytes(opts_.fetchInterval);
    if (!bytes) return applyContextFallback(bytes.error());
    auto doc = base::json::Parse(bytes->data);
    if (!doc) return applyContextFallback(base::Wrap("decode vocabulary", doc.error()));
    const Value* graph = doc->isObject() ? doc->find("@graph") : nullptr;
    if (!doc->isObject() && !doc->isNull())
      return applyContextFallback(base::Error("decode vocabulary: json: cannot unmarshal " + goKind(*doc) +
                                              " into Go value of type struct"));
    if (graph && !graph->isArray() && !graph->isNull())
      return applyContextFallback(base::Error("decode vocabulary: json: cannot unmarshal " + goKind(*graph) +
                                              " into Go struct field .@graph"));
    // A null document, a missing or null "@graph" and an empty list all end here.
    if (!graph || !graph->isArray() || graph->array().empty())
      return applyContextFallback(base::Error("vocabulary @graph is empty"));
    // Null entries are let through because FromGraph skips whatever is not an object; another kind
    // of entry rejects the whole document.
    for (const auto& n : graph->array())
      if (!n.isObject() && !n.isNull())
        return applyContextFallback(base::Error("decode vocabulary: json: cannot unmarshal " + goKind(n) +
                                                " into Go struct field .@graph of type map[string]interface {}"));
    auto vocab = Vocabulary::FromGraph(graph->array());
    // Only a download that decoded goes to the cache: a broken answer must
    // not be reused for a day.
    if (bytes->fromNetwork) writeCache(vocabCachePath(), bytes->data);
    std::unique_lock lock(mu_);
    // Installs unless a full vocabulary that is still fresh is already in place; an incomplete one
    // is replaced even while fresh.
    if (!(freshLocked(opts_.clock()) && !incomplete_)) {
      install(vocab);
      base::Logf("Loaded schema.org vocabulary: {} types, {} properties", vocab->typeCount(), vocab->propertyCount());
    }
    return base::Ok();
  }();

  std::unique_lock lock(mu_);
  // A successful fallback counts as success here and clears the earlier failure.
  if (st) {
    failedAt_.reset();
  } else {
    failedAt_ = opts_.clock();
    lastError_ = st.error();
  }
  return st;
}

// Tries a cache file younger than maxAge, then the network. If the fetch gives no response, a
// cache file of any age will do.
base::Result<Registry::Bytes> Registry::loadVocabularyBytes(std::chrono::seconds maxAge) {
  CachePath path = vocabCachePath();
  if (auto c = readCache(path); c && !c->data.empty() && opts_.clock() - c->mtime < maxAge)
    return Bytes{std::move(c->data), false};
  auto resp = opts_.fetch(opts_.baseURL + std::string(kBulkPath), std::chrono::seconds(120));
  if (!resp) {
    if (auto c = readCache(path); c && !c->data.empty()) return Bytes{std::move(c->data), false};
    return base::FailWrap("fetch vocabulary", resp.error());
  }
  if (resp->status != 200) return base::Fail("fetch vocabulary: status " + std::to_string(resp->status));
  if (resp->readError) return base::Fail(*resp->readError);
  return Bytes{std::move(resp->body), true};
}

// cause is only logged; if the context document fails too, TRY returns that second error to the
// caller.
base::Status Registry::applyContextFallback(const base::Error& cause) {
  base::Logf("Warning: schema.org bulk vocabulary unavailable ({}); using jsonldcontext fallback", cause.message());
  auto vocab = TRY(fetchContextFallbackMaps());
  std::unique_lock lock(mu_);
  // The fallback does not displace a full vocabulary that is still fresh, and the caller gets
  // success because that one is usable.
  if (freshLocked(opts_.clock()) && !incomplete_) return base::Ok();
  install(vocab);
  base::Logf("Loaded {} schema types and {} properties from jsonldcontext fallback", vocab->typeCount(),
             vocab->propertyCount());
  return base::Ok();
}

// The context document is not written to the cache file, which holds the bulk graph alone.
base::Result<std::shared_ptr<const Vocabulary>> Registry::fetchContextFallbackMaps() {
  auto resp = opts_.fetch(opts_.baseURL + std::string(kContextPath), std::chrono::seconds(30));
  if (!resp) return base::FailWrap("failed to fetch schema.org context", resp.error());
  if (resp->status != 200) return base::Fail("failed to fetch schema.org context: status " + std::to_string(resp->status));
  if (resp->readError) return base::FailWrap("failed to decode schema.org context", *resp->readError);
  auto doc = base::json::Parse(resp->body);
  if (!doc) return base::FailWrap("failed to decode schema.org context", doc.error());
  if (!doc->isObject() && !doc->isNull())
    return base::Fail("failed to decode schema.org context: json: cannot unmarshal " + goKind(*doc) +
                      " into Go value of type map[string]interface {}");
  return Vocabulary::FromContext(*doc);
}

// Built with default options on the first call, and shared by the callers after it.
Registry& GetRegistry() {
  static Registry* r = new Registry();  // lives until the process ends; C++ statics initialise once
  return *r;
}

}  // namespace schema
