// Loading the real vocabulary, and validating the JSON-LD of 10,000 pages
// against it. Reports pages per second and the heap the vocabulary holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/json.h"
#include "schema/registry.h"
#include "schema/validator.h"

namespace {

// Measures building a schema vocabulary from its JSON-LD graph, and validating generated pages
// against a loaded registry. Both benchmarks take the vocabulary from one in-memory copy, which
// the second writes into a temporary cache folder for the registry to load. Heap readings taken
// before and after a load give the memory figures.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Filled on the first call and kept for the life of the process, so later calls cost no disk read.
const std::string& vocabularyBytes() {
  static const std::string bytes = readFile(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld");
  return bytes;
}

// Counts allocated bytes rather than resident size, so freed memory that the allocator keeps for
// reuse is left out.
size_t heapInUse() { return mallinfo2().uordblks; }

void BM_LoadVocabulary(benchmark::State& state) {
  size_t held = 0;
  for (auto _ : state) {
    size_t before = heapInUse();
    auto doc = base::json::Parse(vocabularyBytes());
    auto vocab = schema::Vocabulary::FromGraph(doc->find("@graph")->array());
    // Frees the parsed document before the second heap reading; otherwise the difference would
    // count the JSON tree as well as the vocabulary.
    doc = base::json::Value();
    // Overwritten on each pass, so the counter reports the last iteration and not a sum.
    held = heapInUse() - before;
    benchmark::DoNotOptimize(vocab);
  }
  state.counters["vocabulary_bytes"] = static_cast<double>(held);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vocabularyBytes().size()));
}
BENCHMARK(BM_LoadVocabulary)->Unit(benchmark::kMillisecond);

// Page-like JSON-LD: an article with author and publisher, a breadcrumb, a
// product with offers and ratings, an organisation graph; some with faults.
std::vector<base::json::Value> pages(int n) {
  const char* templates[] = {
      R"([{"@context":"https://schema.org","@type":"NewsArticle","headline":"Story %d","image":["https://e.com/%d.jpg"],
          "datePublished":"2024-05-01T10:00:00+02:00","author":[{"@type":"Person","name":"A %d","url":"https://e.com/a"}],
          "publisher":{"@type":"Organization","name":"E","logo":{"@type":"ImageObject","url":"https://e.com/l.png"}}},
         {"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[
          {"@type":"ListItem","position":1,"name":"Home","item":"https://e.com/"},
          {"@type":"ListItem","position":2,"name":"News"}]}])",
      R"({"@context":"https://schema.org","@type":"Product","name":"Thing %d","image":"https://e.com/p/%d.jpg",
          "sku":"S%d","brand":{"@type":"Brand","name":"B"},"offers":{"@type":"Offer","price":"9.99","priceCurrency":"EUR",
          "availability":"https://schema.org/InStock"},"aggregateRating":{"@type":"AggregateRating","ratingValue":"4.5",
          "reviewCount":"12"},"colour":"red"})",
      R"({"@context":"https://schema.org","@graph":[{"@type":"Organization","@id":"https://e.com/#org","name":"E %d",
          "sameAs":["https://x.com/e","https://www.linkedin.com/company/e%d"],"address":{"streetAddress":"1 Road"}},
          {"@type":"WebSite","url":"https://e.com/","potentialAction":{"@type":"SearchAction",
          "target":"https://e.com/?q={q}","query-input":"required name=q"}},
          {"@type":"FAQPage","mainEntity":[{"@type":"Question","name":"Q%d","acceptedAnswer":{"@type":"Answer","text":"A"}}]}]})",
  };
  std::vector<base::json::Value> out;
  for (int i = 0; i < n; ++i) {
    // Templates rotate by index: page 7 takes 7 % 3 = 1, the product, and becomes "Thing 7" with
    // sku "S7".
    std::string t = templates[i % 3];
    std::string s;
    for (size_t k = 0; k < t.size(); ++k) {
      // Each %d in a template gets the same page number; a percent sign before anything else is
      // copied unchanged.
      if (t[k] == '%' && k + 1 < t.size() && t[k + 1] == 'd') {
        s += std::to_string(i);
        ++k;
      } else {
        s += t[k];
      }
    }
    // The result is dereferenced unchecked, so a template must still be valid JSON once its
    // numbers are filled in.
    out.push_back(*base::json::Parse(s));
  }
  return out;
}

void BM_Validate10kPages(benchmark::State& state) {
  // The static initialiser runs once, so the strict and google runs share one folder.
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qvbench-XXXXXX";
    std::string d = mkdtemp(tmpl);
    std::string sub = d + "/quorvatel";
    mkdir(sub.c_str(), 0755);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a registry opens it.
    std::ofstream(sub + "/schemaorg-all-https.jsonld", std::ios::binary) << vocabularyBytes();
    return d;
  }();
  schema::Registry reg(schema::RegistryOptions{.baseURL = "http://127.0.0.1:9", .cacheBase = dir});
  size_t before = heapInUse();
  if (!reg.LoadDefinitions()) {
    state.SkipWithError("vocabulary did not load");
    return;
  }
  size_t held = heapInUse() - before;
  // Built after the heap readings and before the timed loop, so neither figure includes the pages.
  auto input = pages(10000);
  const std::string mode = state.range(0) ? "google" : "strict";
  size_t findings = 0;
  for (auto _ : state)
    for (const auto& p : input) findings += schema::ValidateWith(reg, p, {mode}).size();
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * input.size()), benchmark::Counter::kIsRate);
  state.counters["registry_bytes"] = static_cast<double>(held);
  // Findings add up over all iterations, hence the division by iterations times pages.
  state.counters["findings_per_page"] = static_cast<double>(findings) / static_cast<double>(state.iterations() * input.size());
}
BENCHMARK(BM_Validate10kPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
