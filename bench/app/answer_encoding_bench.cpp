// The encoding alone of the largest answer a view gives: the link graph of
// 100,000 pages with 8 links each (800,000 edges), written by the JSON layer
// from the result records as the bound method does, with no store behind
// it, so the writer's own cost shows apart from the reads.
//
//   build/release/bench/app/bench_app --benchmark_filter=BM_EncodeLinkGraph
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "models/linking.h"

namespace {

std::string encodeBenchURL(int n) {
  switch (n % 4) {
    case 0: return "https://big.example/product/item-" + std::to_string(n);
    case 1: return "https://big.example/blog/post-" + std::to_string(n);
    case 2: return "https://big.example/docs/s" + std::to_string(n % 40) + "/page-" + std::to_string(n);
    default: return "https://big.example/category/lamp/" + std::to_string(n) + "?a=1&b=<2>";
  }
}

void BM_EncodeLinkGraph(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  models::SiteLinkGraph g;
  g.Nodes.reserve(pages);
  g.Edges.reserve(static_cast<size_t>(pages) * 8);
  for (int n = 0; n < pages; ++n) {
    models::SiteGraphNode node;
    node.ID = std::to_string(n + 1);
    node.URL = encodeBenchURL(n);
    node.Title = "Page " + std::to_string(n) + " about \"lamps\" & caf\xc3\xa9s";
    node.StatusCode = n % 50 == 7 ? 404 : 200;
    node.IssueCount = 1 + n % 3;
    node.WorstIssueSeverity = n % 3 ? "warning" : "error";
    node.WordCount = 300 + n % 200;
    node.InternalLinksCount = 8;
    node.GscClicks = n % 5 ? 0 : n % 700;
    node.GaSessions = n % 10 ? 0 : n % 300;
    g.Nodes.push_back(std::move(node));
    for (int k = 0; k < 8; ++k) g.Edges.push_back({encodeBenchURL(n), encodeBenchURL((n + k * 7919) % pages)});
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = base::json::Marshal(g);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["json_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_EncodeLinkGraph)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
