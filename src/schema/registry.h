// The schema.org vocabulary held in memory: which classes and properties
// exist, the subclass links between classes and the classes each property may
// be used on. The JSON-LD validator asks it those questions.
//
// One registry serves the process (GetRegistry). It loads lazily on the first
// LoadDefinitions: from the cached bulk vocabulary file while that is younger
// than 24 hours, else from the schema.org site, and when the bulk file cannot
// be had, from the JSON-LD context file, which names the classes and
// properties but carries no links (the registry is then "incomplete"). An
// installed vocabulary stays for 24 hours. A load that fails altogether is
// remembered for a few minutes, so that callers fall back to basic checks at
// once instead of waiting on the network again for every page.
//
// Thread safety: every method may be called from any thread. Loads are
// serialised (concurrent first callers wait for one load); readers take a
// shared lock; an installed vocabulary is immutable and handed out as a
// shared snapshot, so a validation reads one consistent vocabulary.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/timeutil.h"

namespace schema {

// One class of the vocabulary.
struct SchemaDefinition {
  std::string ID;                       // the node's "@id" (or the id formed from the context file)
  std::vector<std::string> Type;        // not filled by any loader
  std::string Label;
  std::string Comment;                  // not filled by any loader
  std::vector<std::string> SubClassOf;  // short names of the direct superclasses, in source order
};

// One property of the vocabulary. The domain and range entries are kept as
// the short names they refer to (an entry that names nothing is kept as an
// empty name, so that "has entries, none usable" stays distinguishable from
// "no entries": the first is valid on no type, the second on every type).
struct SchemaProperty {
  std::string ID;
  std::vector<std::string> Type;
  std::string Label;
  std::string Comment;
  std::vector<std::string> DomainIncludes;
  std::vector<std::string> RangeIncludes;
};

// The short name: the text without the vocabulary's namespace prefixes
// ("https://schema.org/", "http://schema.org/", "schema:", "schema.org/",
// each removed at most once, in that order). Nothing else changes.
std::string NormalizeSchemaType(std::string_view name);

// The short name an entry of "domainIncludes" refers to: a text's short name,
// an object's "@id" short name when that is a text, else empty.
std::string DomainRefName(const base::json::Value& entry);

// One installed vocabulary. Immutable once built.
class Vocabulary {
 public:
  bool incomplete() const { return incomplete_; }
  // A digest of everything the validator reads here (every class and
  // property with its links, and whether the vocabulary is incomplete): two
  // vocabularies with one fingerprint give the same findings, so findings
  // worked out under one can be kept while the fingerprint stays.
  const std::string& fingerprint() const { return fingerprint_; }
  size_t typeCount() const { return types_.exact.size(); }
  size_t propertyCount() const { return properties_.exact.size(); }

  // Exact key first, then a match ignoring letter case.
  const SchemaDefinition* findType(std::string_view name) const;
  const SchemaProperty* findProperty(std::string_view name) const;

  // True when type names parent or one of its superclasses (see Registry).
  bool isOrSubclassOf(std::string_view type, std::string_view parent) const;
  // True when some non-empty entry names a class that type is or descends from.
  bool matchesDomain(std::string_view type, const std::vector<std::string>& domain) const;

  // Builders (used by the loaders and by tests).
  static std::shared_ptr<const Vocabulary> FromGraph(const base::json::Value::Array& graph);
  static std::shared_ptr<const Vocabulary> FromContext(const base::json::Value& contextDoc);

 private:
  struct ClassEntry {
    SchemaDefinition def;
    // Every name the upward walk from this class reaches through SubClassOf
    // (resolved names and dangling ones alike), sorted; the walk is done once
    // when the vocabulary is built.
    std::vector<std::string> ancestors;
  };
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  struct Table {
    std::unordered_map<std::string, T, StringHash, std::equal_to<>> exact;
    std::unordered_map<std::string, const T*, StringHash, std::equal_to<>> folded;  // ASCII-lowered key
    bool nonAsciiKeys = false;
    const T* find(std::string_view name) const;
    void index();
  };
  void computeAncestors();
  void computeFingerprint();

  Table<ClassEntry> types_;
  Table<SchemaProperty> properties_;
  bool incomplete_ = false;
  std::string fingerprint_;
};

// A response of the vocabulary fetch. readError is set when the status and
// headers arrived but the body could not be read whole.
struct FetchResponse {
  int status = 0;
  std::string body;
  std::optional<base::Error> readError;
};
// Sends one GET with the given whole-exchange time-out and no headers of our
// own. An error means no response at all (connection refused, time-out, ...).
using FetchFunc = std::function<base::Result<FetchResponse>(const std::string& url, std::chrono::seconds timeout)>;
using ClockFunc = std::function<base::SysTime()>;

struct RegistryOptions {
  std::string baseURL = "https://schema.org";  // both documents are fetched from here
  // The user's cache folder; empty means from the environment (XDG_CACHE_HOME,
  // else HOME/.cache, else a private folder under TMPDIR or /tmp).
  std::string cacheBase;
  ClockFunc clock;  // default: the system clock
  FetchFunc fetch;  // default: the shared HTTP client
  std::chrono::seconds fetchInterval = std::chrono::hours(24);
  // How long a load that failed altogether is remembered.
  std::chrono::seconds retryInterval = std::chrono::minutes(5);
};

class Registry {
 public:
  explicit Registry(RegistryOptions opts = {});

  // Makes sure a vocabulary is installed. Fails only when neither the bulk
  // file nor the context file could be had (with the context file's error),
  // or when such a failure happened less than retryInterval ago.
  base::Status LoadDefinitions();

  bool IsIncomplete() const;
  bool IsLoaded() const;
  // The installed vocabulary (null before the first successful load).
  std::shared_ptr<const Vocabulary> Snapshot() const;

  std::optional<SchemaDefinition> lookupType(std::string_view name) const;
  std::optional<SchemaProperty> lookupProperty(std::string_view name) const;
  // Both names are normalised; equal names are true even before any load; an
  // empty name is false. Otherwise a walk up the subclass links from type
  // (found exactly or ignoring case) compares each name exactly with parent.
  bool TypeIsOrSubclassOf(std::string_view type, std::string_view parent) const;
  // True when some entry (a text or an object with a text "@id") names a
  // class that type is or descends from; false for an empty list.
  bool TypeMatchesDomainIncludes(std::string_view type, const std::vector<base::json::Value>& entries) const;

  // Where the cache file lives, and whether that is the private temporary
  // fallback (no user cache folder).
  struct CachePath {
    std::string dir;
    std::string file;
    bool privateFallback = false;
  };
  CachePath vocabCachePath() const;

 private:
  struct Bytes {
    std::string data;
    bool fromNetwork = false;
  };
  base::Result<Bytes> loadVocabularyBytes(std::chrono::seconds maxAge);
  base::Status applyContextFallback(const base::Error& cause);
  base::Result<std::shared_ptr<const Vocabulary>> fetchContextFallbackMaps();
  void install(std::shared_ptr<const Vocabulary> vocab);
  bool freshLocked(base::SysTime now) const;

  RegistryOptions opts_;

  mutable std::shared_mutex mu_;  // guards the fields below
  std::shared_ptr<const Vocabulary> vocab_;
  bool loaded_ = false;
  bool incomplete_ = false;
  base::SysTime lastFetch_{};
  std::optional<base::SysTime> failedAt_;
  base::Error lastError_;

  std::mutex loadMu_;  // one load at a time
};

// The process's registry, created on first use.
Registry& GetRegistry();

}  // namespace schema
