/*
 * Drives the vocabulary registry through its ways of loading (fresh cache, download, stale cache,
 * context fallback, remembered failure) and then checks the vocabulary object and the name lookups
 * directly. Most loading tests build a Rig, prepare its cache file and the site's answers, move
 * the clock, call LoadDefinitions and judge by request counts, flags, log text and the file left
 * in the cache. Answers have to be set before the load that is meant to see them, because the site
 * replies 404 on a path without one. The cache-folder tests leave out the Rig's explicit cache
 * base, so that environment variables decide the place. The vocabulary tests feed parsed fixtures
 * straight to the two builders, without a cache or a site.
 */
#include "schema/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "helpers.h"
#include "schema/validator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using schematest::Fixture;
using schematest::kBulkPath;
using schematest::kContextPath;

namespace {

// A registry over a temporary cache folder, a loopback site and a hand clock.
struct Rig {
  // The registry is declared last and so destroyed first, while the folder, the site and the clock
  // it was given still exist.
  testutil::TempDir dir;
  schematest::SiteServer site;
  schematest::ManualClock clock;
  std::unique_ptr<schema::Registry> reg;

  // An empty address stands for the rig's own site. With any other address that site still runs
  // but gets no requests, so bulkHits and contextHits say nothing there. Nothing is loaded here,
  // which leaves a test time to write the cache first.
  explicit Rig(std::string baseURL = "") {
    schema::RegistryOptions o;
    o.baseURL = baseURL.empty() ? site.url() : baseURL;
    o.cacheBase = dir.path().string();
    // The function holds a pointer to this rig's clock, so a later advance is seen by the registry
    // without being passed on.
    o.clock = clock.func();
    reg = std::make_unique<schema::Registry>(o);
  }
  std::string cacheFile() const { return dir.file("quorvatel/schemaorg-all-https.jsonld"); }
  void writeCache(const std::string& body) { testutil::WriteFile(cacheFile(), body); }
  // The site counts a request before it looks for an answer, so one that ends in 404 counts as
  // well.
  int bulkHits() { return site.hits(kBulkPath); }
  int contextHits() { return site.hits(kContextPath); }
};

// The site has no answers here, so a request would both raise a counter and get a 404. Zero hits
// together with a complete vocabulary show that the cache file alone was enough.
TEST(RegistryLoad, FreshCacheOfTheRealVocabularyMakesNoRequest) {
  Rig rig;
  rig.writeCache(testutil::ReadFile(schematest::RealVocabularyPath()));
  // The capture has to exist before the load, or the "Loaded" line is written before anything
  // listens.
  schematest::LogCapture log;
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_EQ(rig.bulkHits(), 0);
  EXPECT_EQ(rig.contextHits(), 0);
  EXPECT_FALSE(rig.reg->IsIncomplete());
  EXPECT_TRUE(log.contains("Loaded schema.org vocabulary: "));
  auto snap = rig.reg->Snapshot();
  EXPECT_GT(snap->typeCount(), 900u);
  EXPECT_GT(snap->propertyCount(), 1400u);
  EXPECT_TRUE(rig.reg->TypeIsOrSubclassOf("NewsArticle", "CreativeWork"));
  // Both names are reduced to short names before the walk up the parents, so a prefixed type can
  // be compared with a parent given as a full address.
  EXPECT_TRUE(rig.reg->TypeIsOrSubclassOf("schema:Restaurant", "https://schema.org/Organization"));
  EXPECT_FALSE(rig.reg->TypeIsOrSubclassOf("Person", "CreativeWork"));
  auto headline = rig.reg->lookupProperty("headline");
  ASSERT_TRUE(headline);
  // The ID keeps the prefixed form used in the graph, while the lookup goes by the short name.
  EXPECT_EQ(headline->ID, "schema:headline");
  EXPECT_FALSE(headline->DomainIncludes.empty());
  // Lookups fall back to a match ignoring letter case.
  auto art = rig.reg->lookupType("newsARTICLE");
  ASSERT_TRUE(art);
  EXPECT_EQ(art->Label, "NewsArticle");
}

TEST(RegistryLoad, EmptyCacheCountsAsMissingAndTheDownloadIsCached) {
  Rig rig;
  rig.writeCache("");
  std::string body = Fixture("mini-vocab.jsonld");
  rig.site.answer(kBulkPath, 200, body);
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_EQ(rig.bulkHits(), 1);
  EXPECT_FALSE(rig.reg->IsIncomplete());
  EXPECT_EQ(testutil::ReadFile(rig.cacheFile()), body);
  struct stat st;
  ASSERT_EQ(::stat(rig.cacheFile().c_str(), &st), 0);
  // In the user's cache folder the file is readable by others (0644); the private fallback folder
  // gets 0600 instead.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Installed and fresh: the next call does nothing.
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_EQ(rig.bulkHits(), 1);
}

// When no connection can be made, a cache older than a day is still used. An HTTP error status is
// treated differently: there the stale file is passed over in favour of the context.
TEST(RegistryLoad, ConnectionFailureUsesAStaleCacheAndLeavesIt) {
  Rig rig(schematest::RefusingURL());
  rig.writeCache(Fixture("mini-vocab.jsonld"));
  auto before = fs::last_write_time(rig.cacheFile());
  // Moving the registry's clock ages the file past its day without touching the file's own time,
  // which is compared further down.
  rig.clock.advance(25h);
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_FALSE(rig.reg->IsIncomplete());
  EXPECT_TRUE(rig.reg->lookupType("CreativeWork"));
  // An unchanged time shows that using the stale file did not rewrite it, so it does not pass for
  // fresh at a later load.
  EXPECT_EQ(fs::last_write_time(rig.cacheFile()), before);
}

// The bulk path has no answer set, so it replies 404. That is a reply and not a connection
// failure, and the load goes on to the context although a usable stale cache lies there.
TEST(RegistryLoad, NotFoundSkipsTheCacheAndFallsBackToTheContextForADay) {
  Rig rig;
  rig.writeCache(Fixture("mini-vocab.jsonld"));
  rig.clock.advance(25h);  // the cache is stale
  rig.site.answer(kContextPath, 200, Fixture("mini-context.json"));
  schematest::LogCapture log;
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_EQ(rig.bulkHits(), 1);
  EXPECT_EQ(rig.contextHits(), 1);
  EXPECT_TRUE(rig.reg->IsIncomplete());
  EXPECT_TRUE(log.contains("Warning: schema.org bulk vocabulary unavailable (fetch vocabulary: status 404); using "
                           "jsonldcontext fallback"));
  EXPECT_TRUE(log.contains("Loaded 2 schema types and 2 properties from jsonldcontext fallback"));
  // The fallback stays for 24 hours; then the bulk file is tried again.
  rig.clock.advance(23h);
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_EQ(rig.bulkHits(), 1);
  rig.site.answer(kBulkPath, 200, Fixture("mini-vocab.jsonld"));
  // The two steps add up to 23 + 2 = 25 hours since the fallback was installed, just past its 24.
  // The earlier call at 23 hours made no request.
  rig.clock.advance(2h);
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_EQ(rig.bulkHits(), 2);
  EXPECT_FALSE(rig.reg->IsIncomplete());
}

// Both sources fail with different statuses, so the message shows which one is reported: the
// context's 503, the last one tried, and not the bulk file's 500.
TEST(RegistryLoad, FailureIsRememberedThenRetriedAfterTheShortInterval) {
  Rig rig;
  rig.site.answer(kBulkPath, 500, "");
  rig.site.answer(kContextPath, 503, "");
  auto st = rig.reg->LoadDefinitions();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to fetch schema.org context: status 503");
  EXPECT_EQ(rig.bulkHits(), 1);
  EXPECT_EQ(rig.contextHits(), 1);
  EXPECT_FALSE(rig.reg->IsLoaded());

  rig.clock.advance(1min);
  st = rig.reg->LoadDefinitions();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to fetch schema.org context: status 503");
  EXPECT_EQ(rig.bulkHits(), 1);  // remembered: no new attempt

  // Six minutes have now passed since the failure (1 + 5). The call after one minute repeated the
  // stored error; this one asks the site again and finds the bulk file.
  rig.clock.advance(5min);
  rig.site.answer(kBulkPath, 200, Fixture("mini-vocab.jsonld"));
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_EQ(rig.bulkHits(), 2);
  EXPECT_FALSE(rig.reg->IsIncomplete());
}

TEST(RegistryLoad, NothingReachableGivesTheContextFetchError) {
  Rig rig(schematest::RefusingURL());
  auto st = rig.reg->LoadDefinitions();
  ASSERT_FALSE(st);
  // The end of the message comes from the failed connection and can differ between systems, so
  // just the start is compared.
  EXPECT_TRUE(st.error().message().starts_with("failed to fetch schema.org context: ")) << st.error().message();
}

// A reply with status 200 whose body is not JSON has to be decoded before it is stored. Otherwise
// the page would sit in the cache as a fresh vocabulary and block the next download.
TEST(RegistryLoad, UndecodableDownloadIsNotCached) {
  Rig rig;
  rig.site.answer(kBulkPath, 200, "<html>maintenance</html>");
  rig.site.answer(kContextPath, 200, Fixture("mini-context.json"));
  schematest::LogCapture log;
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_TRUE(rig.reg->IsIncomplete());
  EXPECT_FALSE(fs::exists(rig.cacheFile()));
  EXPECT_TRUE(log.contains("(decode vocabulary: "));
}

TEST(RegistryLoad, EmptyGraphFallsBack) {
  Rig rig;
  // This body decodes without trouble but defines no terms, so it takes the same way to the
  // context as a failed download.
  rig.site.answer(kBulkPath, 200, R"({"@graph": []})");
  rig.site.answer(kContextPath, 200, R"({"@context": "https://schema.org"})");
  schematest::LogCapture log;
  ASSERT_TRUE(rig.reg->LoadDefinitions());
  EXPECT_TRUE(log.contains("(vocabulary @graph is empty)"));
  // A context that is not an object installs an empty, incomplete vocabulary.
  EXPECT_TRUE(log.contains("Loaded 0 schema types and 0 properties from jsonldcontext fallback"));
  EXPECT_TRUE(rig.reg->IsIncomplete());
}

TEST(RegistryLoad, ConcurrentFirstUseLoadsOnce) {
  Rig rig;
  rig.site.answer(kBulkPath, 200, testutil::ReadFile(schematest::RealVocabularyPath()));
  constexpr int kThreads = 8;
  // The barrier holds the threads until all eight have arrived, so that their first calls overlap
  // instead of finding the work already done.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      if (rig.reg->LoadDefinitions()) ++ok;
      // Readers run beside the load and beside each other.
      if (rig.reg->TypeIsOrSubclassOf("BlogPosting", "Thing")) ++ok;
    });
  for (auto& t : threads) t.join();
  // Each thread adds one for a successful load and one for the walk from BlogPosting to Thing,
  // which needs the vocabulary: 2 * 8 = 16. A thread that returned before the load was complete
  // would leave the sum short.
  EXPECT_EQ(ok.load(), 2 * kThreads);
  EXPECT_EQ(rig.bulkHits(), 1);
}

TEST(RegistryCache, PrivateFolderWhenThereIsNoUserCacheFolder) {
  testutil::TempDir tmp;
  // Puts the changed variables back when the test ends, also after a failed ASSERT. A variable
  // that was unset is saved as nullopt and unset again, which differs from restoring it as empty.
  struct EnvGuard {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const char* k, const char* v) {
      const char* old = std::getenv(k);
      saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
      v ? ::setenv(k, v, 1) : ::unsetenv(k);
    }
    ~EnvGuard() {
      for (auto& [k, v] : saved) v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
    }
  } env;
  env.set("XDG_CACHE_HOME", "relative/cache");  // a relative path counts as no cache folder
  env.set("TMPDIR", tmp.path().c_str());

  schematest::SiteServer site;
  std::string body = Fixture("mini-vocab.jsonld");
  site.answer(kBulkPath, 200, body);
  schema::RegistryOptions o;
  o.baseURL = site.url();
  schema::Registry reg(o);
  // Working out the path creates nothing on disk: the mkdir below expects the folder to be absent
  // still.
  auto path = reg.vocabCachePath();
  EXPECT_TRUE(path.privateFallback);
  EXPECT_EQ(path.dir, tmp.file("quorvatel-" + std::to_string(::geteuid())));

  // Another party's link in place of the cache file is neither read nor followed.
  std::string victim = tmp.file("victim");
  testutil::WriteFile(victim, "keep");
  // Mode 0700 makes the folder acceptable, so that the load gets as far as the link inside it and
  // the test does not stop at the folder's mode.
  ASSERT_EQ(::mkdir(path.dir.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(victim.c_str(), path.file.c_str()), 0);
  ASSERT_TRUE(reg.LoadDefinitions());
  EXPECT_EQ(site.hits(kBulkPath), 1);
  EXPECT_EQ(testutil::ReadFile(victim), "keep");
  // The download replaces the link itself with a regular file. Writing through the link would have
  // changed the victim's "keep".
  EXPECT_FALSE(fs::is_symlink(path.file));
  EXPECT_EQ(testutil::ReadFile(path.file), body);
  struct stat st;
  ASSERT_EQ(::stat(path.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder that others can enter is not trusted: its file is not read.
  ASSERT_EQ(::chmod(path.dir.c_str(), 0755), 0);
  // A second registry is needed because the first has its vocabulary installed and would not look
  // at the folder again. The file from the first load is fresh, so the second request can come
  // only from the folder's mode.
  schema::Registry again(o);
  ASSERT_TRUE(again.LoadDefinitions());
  EXPECT_EQ(site.hits(kBulkPath), 2);
}

TEST(RegistryCache, UserCacheFolderFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* wantDir;  // nullptr: the private fallback
  };
  // An absolute XDG folder wins over HOME, and an unset or empty one leads to HOME/.cache. A
  // relative one goes straight to the private fallback even though HOME is set.
  const Case cases[] = {
      {"/x/cache", "/home/u", "/x/cache/quorvatel"},
      {nullptr, "/home/u", "/home/u/.cache/quorvatel"},
      {"", "/home/u", "/home/u/.cache/quorvatel"},
      {"rel", "/home/u", nullptr},
      {nullptr, nullptr, nullptr},
  };
  std::string savedXDG = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : cases) {
    c.xdg ? ::setenv("XDG_CACHE_HOME", c.xdg, 1) : ::unsetenv("XDG_CACHE_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    schema::Registry reg(schema::RegistryOptions{.baseURL = schematest::RefusingURL()});
    auto p = reg.vocabCachePath();
    if (c.wantDir) {
      EXPECT_EQ(p.dir, c.wantDir);
      EXPECT_FALSE(p.privateFallback);
    } else {
      EXPECT_TRUE(p.privateFallback) << p.dir;
    }
  }
  ::setenv("XDG_CACHE_HOME", savedXDG.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(Vocabulary, GraphIngest) {
  auto doc = base::json::Parse(Fixture("mini-vocab.jsonld"));
  ASSERT_TRUE(doc);
  auto v = schema::Vocabulary::FromGraph(doc->find("@graph")->array());
  EXPECT_FALSE(v->incomplete());
  // Nodes with an empty id or short name are skipped; a node can be both.
  EXPECT_EQ(v->typeCount(), 6u);
  // The node named Both is counted in the 6 types and again in the 5 properties.
  EXPECT_EQ(v->propertyCount(), 5u);
  ASSERT_TRUE(v->findType("Both"));
  ASSERT_TRUE(v->findProperty("Both"));
  EXPECT_EQ(v->findType("Article")->Label, "Article");  // no label: the short name
  EXPECT_EQ(v->findType("CreativeWork")->SubClassOf, std::vector<std::string>{"Thing"});

  struct Case {
    const char* type;
    const char* parent;
    bool want;
  };
  // The walk starts with a lookup of the type, which may ignore case, and then compares parent
  // names exactly. Loop1 and Loop2 lead back to each other, so the walk has to remember where it
  // has been.
  const Case cases[] = {
      {"Article", "Thing", true},
      {"article", "Thing", true},     // the type may differ in case
      {"Article", "thing", false},    // the parent must match exactly
      {"Missing", "Missing", true},   // equal names need no vocabulary
      {"", "", false},
      {"Loop1", "Loop2", true},
      {"Loop1", "Thing", false},      // a cycle ends
      {"schema:Article", "https://schema.org/CreativeWork", true},
  };
  for (const auto& c : cases) EXPECT_EQ(v->isOrSubclassOf(c.type, c.parent), c.want) << c.type << " " << c.parent;

  // An empty domain list is valid everywhere (the caller's rule); entries that
  // name nothing match no type.
  EXPECT_TRUE(v->findProperty("anywhere")->DomainIncludes.empty());
  // This property has a domain list, but none of its entries names a type. It must not be taken
  // for the empty list, which means no restriction.
  EXPECT_FALSE(v->matchesDomain("Thing", v->findProperty("nowhere")->DomainIncludes));
  EXPECT_TRUE(v->matchesDomain("Article", v->findProperty("headline")->DomainIncludes));
  EXPECT_FALSE(v->matchesDomain("Thing", v->findProperty("headline")->DomainIncludes));
}

TEST(Vocabulary, FingerprintFollowsWhatTheChecksRead) {
  const std::string article = R"({"@id":"schema:Article","@type":"rdfs:Class","rdfs:subClassOf":{"@id":"schema:Thing"}})";
  const std::string thing = R"({"@id":"schema:Thing","@type":"rdfs:Class"})";
  const std::string headline =
      R"({"@id":"schema:headline","@type":"rdf:Property","schema:domainIncludes":{"@id":"schema:Article"}})";
  // Joins the nodes into one JSON array. The text starts as "[" with size 1, so the first node
  // gets no comma and each later one does.
  auto fingerprint = [](const std::vector<std::string>& nodes) {
    std::string text = "[";
    for (const auto& n : nodes) text += (text.size() > 1 ? "," : "") + n;
    auto graph = base::json::Parse(text + "]");
    EXPECT_TRUE(graph) << text;
    return schema::Vocabulary::FromGraph(graph->array())->fingerprint();
  };
  const std::string base = fingerprint({article, thing, headline});
  EXPECT_EQ(base.size(), 16u);
  // The order of the nodes in the file does not matter; their content does.
  EXPECT_EQ(fingerprint({headline, thing, article}), base);
  EXPECT_NE(fingerprint({article, thing}), base);
  // Article loses its parent here while the set of names stays the same, so the fingerprint has to
  // cover the hierarchy too. The next case does the same for a property's domain.
  EXPECT_NE(fingerprint({R"({"@id":"schema:Article","@type":"rdfs:Class"})", thing, headline}), base);
  EXPECT_NE(fingerprint({article, thing,
                         R"({"@id":"schema:headline","@type":"rdf:Property","schema:domainIncludes":{"@id":"schema:Thing"}})"}),
            base);
  auto context = base::json::Parse(Fixture("mini-context.json"));
  ASSERT_TRUE(context);
  EXPECT_NE(schema::Vocabulary::FromContext(*context)->fingerprint(), base);
  EXPECT_NE(schema::Vocabulary::FromContext(*context)->fingerprint(), schema::kBasicChecksStamp);

  // A registry that loads nothing runs the basic checks under their own stamp.
  Rig nowhere(schematest::RefusingURL());
  schematest::LogCapture log;
  // Asking for the basis tries to load first. With no cache and no connection that fails, and the
  // stamp then names the basic checks instead of a vocabulary.
  schema::ValidationBasis basis = schema::CurrentValidationBasis(*nowhere.reg);
  EXPECT_FALSE(basis.vocabulary);
  EXPECT_EQ(basis.stamp, schema::kBasicChecksStamp);
}

TEST(Vocabulary, ContextTerms) {
  auto doc = base::json::Parse(Fixture("mini-context.json"));
  ASSERT_TRUE(doc);
  auto v = schema::Vocabulary::FromContext(*doc);
  EXPECT_TRUE(v->incomplete());
  ASSERT_TRUE(v->findType("Thing"));
  EXPECT_EQ(v->findType("Thing")->ID, "https://schema.org/Thing");
  ASSERT_TRUE(v->findType("Article"));
  EXPECT_EQ(v->findType("Article")->ID, "http://schema.org/Article");
  ASSERT_TRUE(v->findProperty("name"));
  EXPECT_EQ(v->findProperty("name")->Label, "name");
  EXPECT_TRUE(v->findProperty("headline"));
  EXPECT_FALSE(v->findProperty("plain"));    // a text term is skipped
  EXPECT_FALSE(v->findProperty("foreign"));  // outside the vocabulary
  // The four terms found above make up the whole count, so the skipped entries were not filed
  // under some other name.
  EXPECT_EQ(v->typeCount() + v->propertyCount(), 4u);
}

TEST(Registry, NamesAndWalksBeforeAnyLoad) {
  const std::pair<const char*, const char*> names[] = {
      {"schema:Article", "Article"},
      {"https://schema.org/Article", "Article"},
      {"http://schema.org/Article", "Article"},
      {"schema.org/Article", "Article"},
      {"schema:", ""},
      {" Article", " Article"},
      {"https://schema.org/schema:Article", "Article"},  // each prefix once, in order
      {"schema:schema:Article", "schema:Article"},
  };
  for (auto [in, want] : names) EXPECT_EQ(schema::NormalizeSchemaType(in), want) << in;

  // Nothing is loaded, and the lookups below must not start a load themselves: IsLoaded is still
  // false after them. Names that are equal once shortened match without a vocabulary, but two
  // empty names do not.
  schema::Registry reg(schema::RegistryOptions{.baseURL = schematest::RefusingURL()});
  EXPECT_TRUE(reg.TypeIsOrSubclassOf("Article", "schema:Article"));
  EXPECT_FALSE(reg.TypeIsOrSubclassOf("Article", "Thing"));
  EXPECT_FALSE(reg.TypeIsOrSubclassOf("", ""));
  EXPECT_FALSE(reg.IsLoaded());
  EXPECT_FALSE(reg.TypeMatchesDomainIncludes("Article", {}));
  // The number 42 is passed over instead of ending the comparison, and the second entry matches by
  // name alone.
  EXPECT_TRUE(reg.TypeMatchesDomainIncludes(
      "Article", {base::json::Value(42), base::json::Value("schema:Article")}));
}

}  // namespace
