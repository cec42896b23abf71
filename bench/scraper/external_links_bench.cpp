// The page viewer's external links read from a stored page of 10 MiB (the
// body cap): the scan the read makes, over shapes the exact pass reads and
// shapes it gives up on, each asked for its first page of 100 links.
#include <benchmark/benchmark.h>

#include <string>

#include "scraper/builder.h"

namespace {

struct Shape {
  const char* name;
  const char* head;
  std::string (*unit)(size_t i);
};

const Shape kShapes[] = {
    {"distinct-links", "", [](size_t i) { return "<p><a href=\"https://e" + std::to_string(i) + ".example/\" rel=nofollow>E</a>"; }},
    {"one-link-repeated", "", [](size_t) { return std::string("<a href=\"https://out.example/\">Out <b>now</b></a> "); }},
    {"links-open-in-a-table", "<table>",
     [](size_t i) { return "<a href=\"https://e" + std::to_string(i) + ".example/p\" rel=\"ugc nofollow\">E "; }},
    {"foreign-content", "<a href=\"https://out.example/\">Out</a>",
     [](size_t) { return std::string("<math><annotation-xml><svg><foreignObject><p><b>x"); }},
    {"links-in-svg-nested", "<svg>", [](size_t i) { return "<a href=\"https://e" + std::to_string(i % 97) + ".example/\">"; }},
};

void BM_ExternalLinksOf(benchmark::State& state) {
  const Shape& s = kShapes[state.range(0)];
  std::string page = std::string("<!doctype html><html><body>") + s.head;
  for (size_t i = 0; page.size() < (10u << 20); ++i) page += s.unit(i);
  int64_t total = 0;
  for (auto _ : state) {
    auto links = scraper::ExternalLinksOf(page, "https://site.example/a", "site.example", 1, 100);
    total = links.Total;
    benchmark::DoNotOptimize(links.Links.data());
  }
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["targets"] = static_cast<double>(total);
}
BENCHMARK(BM_ExternalLinksOf)->DenseRange(0, std::size(kShapes) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
