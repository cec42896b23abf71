// Parsing, querying and both content extractors over 1,000 real pages: the
// HTML manual of the Debian package postgresql-doc-15 (scripts/setup installs it).
// Parsing reports bytes per second, the rest pages per second (items).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "html/content.h"
#include "html/dom.h"
#include "html/readability.h"
#include "html/selector.h"
#include "html/xpath.h"

namespace {

constexpr const char* kDocDir = "/usr/share/doc/postgresql-doc-15/html";
constexpr size_t kPages = 1000;

const std::vector<std::string>& pages() {
  static const std::vector<std::string> all = [] {
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(kDocDir))
      for (const auto& e : std::filesystem::directory_iterator(kDocDir))
        if (e.path().extension() == ".html") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    if (paths.size() > kPages) paths.resize(kPages);
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(testutil::ReadFile(p));
    return out;
  }();
  return all;
}

bool ready(benchmark::State& state) {
  if (pages().size() < kPages) {
    state.SkipWithError("postgresql-doc-15 is not installed (scripts/setup installs it)");
    return false;
  }
  return true;
}

void BM_Parse(benchmark::State& state) {
  if (!ready(state)) return;
  size_t bytes = 0;
  for (const auto& p : pages()) bytes += p.size();
  for (auto _ : state)
    for (const auto& p : pages()) benchmark::DoNotOptimize(html::Parse(p));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages().size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// A hostile page: a unit the tree builder nests without end, repeated to
// the page's size (2.2 MB for the optgroup unit). The nesting cap keeps the
// tree, and so the builder's work, shallow.
void BM_ParseHostile(benchmark::State& state, const char* unit, size_t repeats) {
  std::string page;
  for (size_t i = 0; i < repeats; ++i) page += unit;
  for (auto _ : state) benchmark::DoNotOptimize(html::Parse(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK_CAPTURE(BM_ParseHostile, optgroups, "<optgroup></p>", 160000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseHostile, optgroups_10MB, "<optgroup></p>", 750000)->Unit(benchmark::kMillisecond);
// What a compressed bomb of paragraphs leaves at the 10 MiB body cap: 950,000
// elements, each closed.
BENCHMARK_CAPTURE(BM_ParseHostile, paragraphs_10MB, "<p>bomb</p>", 950000)->Unit(benchmark::kMillisecond);

// The queries a page record needs, on documents parsed beforehand.
void BM_Query(benchmark::State& state) {
  if (!ready(state)) return;
  std::vector<html::Document> docs;
  for (const auto& p : pages()) docs.push_back(std::move(*html::Parse(p)));
  std::vector<html::Selector> sels;
  for (const char* s : {"title", "meta[name='description']", "meta[property='og:title']", "link[rel='canonical']",
                        "h1", "img", "a[href]", "form[data-webmcp-tool], form[rel='webmcp-tool']", "div.sect1 p code"})
    sels.push_back(*html::Selector::Compile(s));
  for (auto _ : state)
    for (const auto& d : docs)
      for (const auto& s : sels) benchmark::DoNotOptimize(s.All(d.root()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * docs.size()));
}
BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond);

void BM_XPath(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state)
    for (const auto& p : pages()) benchmark::DoNotOptimize(html::XPathFirstText(p, "//div[@class='sect1']/p[1]"));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages().size()));
}
BENCHMARK(BM_XPath)->Unit(benchmark::kMillisecond);

void BM_Readability(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state)
    for (const auto& p : pages()) benchmark::DoNotOptimize(html::ExtractReadable(p, nullptr));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages().size()));
}
BENCHMARK(BM_Readability)->Unit(benchmark::kMillisecond);

void BM_MainContent(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state)
    for (const auto& p : pages()) benchmark::DoNotOptimize(html::ExtractMainContent(p, nullptr));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages().size()));
}
BENCHMARK(BM_MainContent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
