// Building a JSON object one member at a time, as the views that answer with
// a map (link counts per address, figures per template) do: each set must
// cost about the same at 100,000 members as at 10.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"

namespace {

std::vector<std::string> JsonBenchKeys(int64_t n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) keys.push_back("https://example.com/page/" + std::to_string(i) + "/");
  return keys;
}

// n distinct keys added with set.
void BM_Json_SetNewKeys(benchmark::State& state) {
  auto keys = JsonBenchKeys(state.range(0));
  for (auto _ : state) {
    base::json::Value v;
    for (const auto& k : keys) v.set(k, int64_t{1});
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Json_SetNewKeys)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor: the same members appended with no key check at all.
void BM_Json_AppendOnlyFloor(benchmark::State& state) {
  auto keys = JsonBenchKeys(state.range(0));
  for (auto _ : state) {
    base::json::Value::Object o;
    for (const auto& k : keys) o.emplace_back(k, int64_t{1});
    auto v = base::json::Value::MakeObject(std::move(o));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Json_AppendOnlyFloor)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A tally: n keys each counted twice through operator[], the second time
// replacing the member in place.
void BM_Json_TallyTwice(benchmark::State& state) {
  auto keys = JsonBenchKeys(state.range(0));
  for (auto _ : state) {
    base::json::Value v;
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& k : keys) {
        auto& x = v[k];
        x = base::json::Value(x.asDouble() + 1);
      }
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_Json_TallyTwice)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reading back a per-page figures object of n members as the report cache
// keeps it: the parse alone, and the parse into the typed map.
struct PageFigures {
  int64_t Sessions = 0, PageViews = 0;
  double BounceRate = 0;
};
constexpr std::string_view jsonTypeName(const PageFigures*) { return "PageFigures"; }
constexpr auto jsonFields(const PageFigures*) {
  return std::make_tuple(base::json::field("sessions", &PageFigures::Sessions),
                         base::json::field("page_views", &PageFigures::PageViews),
                         base::json::field("bounce_rate", &PageFigures::BounceRate));
}

std::string figuresObject(int64_t n) {
  std::map<std::string, PageFigures> m;
  for (int64_t i = 0; i < n; ++i)
    m["/products/colour-" + std::to_string(i % 13) + "/item-" + std::to_string(i)] = {i % 97, i % 211, 0.25 + i % 7};
  return base::json::Marshal(m);
}

void BM_Json_ParseFigures(benchmark::State& state) {
  const std::string text = figuresObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(base::json::Parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Json_ParseFigures)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Json_UnmarshalFigures(benchmark::State& state) {
  const std::string text = figuresObject(state.range(0));
  for (auto _ : state) {
    std::map<std::string, PageFigures> m;
    benchmark::DoNotOptimize(base::json::Unmarshal(text, m));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Json_UnmarshalFigures)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// The allocator keeps what an iteration frees: otherwise each iteration's
// first touch of memory handed back to the system (page faults) outweighs
// the work measured, and a figure depends on which benchmark ran before it.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
