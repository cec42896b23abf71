// Near-duplicate groups at their 300-page cap over long real texts (the
// largest pages of the PostgreSQL manual that postgresql-doc-15 installs), in
// memory and read back from a SQLite file, and URL templates over 100,000
// generated addresses. Each reports its time per run and the growth of the
// process's peak resident size during the runs ("peak_MiB": the high-water
// mark is reset to the current size before the first run, so the figure is
// what the work itself adds at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "db/open.h"
#include "html/dom.h"
#include "seo/near_duplicate.h"
#include "seo/templates.h"

namespace {

constexpr const char* kDocDir = "/usr/share/doc/postgresql-doc-15/html";

// Resident-size figures of this process from /proc, in KiB.
long procStatus(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}
// Makes the high-water mark the current resident size; returns that size.
long resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return procStatus("VmRSS:");
}
void reportPeak(benchmark::State& state, long startKiB) {
  state.counters["peak_MiB"] = static_cast<double>(procStatus("VmHWM:") - startKiB) / 1024.0;
}

// The largest manual pages as the crawler stores them: title and body text.
const std::vector<seo::NearDuplicatePage>& largestPages() {
  static const std::vector<seo::NearDuplicatePage> list = [] {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kDocDir, ec))
      if (e.path().extension() == ".html") files.push_back(e.path());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return std::filesystem::file_size(a) > std::filesystem::file_size(b);
    });
    if (files.size() > seo::kNearDuplicatePageLimit) files.resize(seo::kNearDuplicatePageLimit);
    std::vector<seo::NearDuplicatePage> out;
    for (const auto& f : files) {
      seo::NearDuplicatePage p;
      p.url = "https://www.postgresql.org/docs/15/" + f.filename().string();
      if (auto doc = html::Parse(testutil::ReadFile(f))) {
        auto titles = html::ElementsByTag(doc->root(), "title");
        p.title = db::NullString(html::Text(titles.empty() ? nullptr : titles.front()));
        p.text = db::NullString(html::Text(doc->body()));
      }
      out.push_back(std::move(p));
    }
    return out;
  }();
  return list;
}

bool havePages(benchmark::State& state) {
  if (largestPages().size() == seo::kNearDuplicatePageLimit) return true;
  state.SkipWithError("install postgresql-doc-15 (scripts/setup) for the documentation pages");
  return false;
}

void textCounters(benchmark::State& state) {
  int64_t bytes = 0;
  for (const auto& p : largestPages()) bytes += static_cast<int64_t>(p.text.String.size());
  state.counters["pages"] = static_cast<double>(largestPages().size());
  state.counters["text_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_NearDuplicateGroups(benchmark::State& state) {
  if (!havePages(state)) return;
  long start = resetPeak();
  size_t groups = 0;
  for (auto _ : state) groups = seo::GroupNearDuplicatePages(largestPages()).size();
  reportPeak(state, start);
  textCounters(state);
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_NearDuplicateGroups)->Unit(benchmark::kMillisecond);

// The same pages stored in a SQLite file and grouped from there, as the
// bound method does.
void BM_NearDuplicateGroupsStored(benchmark::State& state) {
  if (!havePages(state)) return;
  testutil::TempDir dir;
  auto pool = db::Open(dir.file("quorvanel/quorvanel.db"));
  if (!pool) {
    state.SkipWithError(pool.error().message().c_str());
    return;
  }
  auto ctx = base::Context::Background();
  (void)(*pool)->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'docs', 'https://d/')");
  (void)(*pool)->ExecContext(ctx, "BEGIN");
  for (const auto& p : largestPages())
    (void)(*pool)->ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url, title, text) VALUES (?, 1, ?, ?, ?)",
                               {p.url, p.url, p.title, p.text});
  (void)(*pool)->ExecContext(ctx, "COMMIT");

  long start = resetPeak();
  size_t groups = 0;
  for (auto _ : state) {
    auto g = seo::ComputeNearDuplicateGroups(ctx, pool->get(), 1);
    if (!g) {
      state.SkipWithError(g.error().message().c_str());
      break;
    }
    groups = g->size();
  }
  reportPeak(state, start);
  textCounters(state);
  state.counters["groups"] = static_cast<double>(groups);
  (void)(*pool)->Close();
}
BENCHMARK(BM_NearDuplicateGroupsStored)->Unit(benchmark::kMillisecond);

// 100,000 addresses of a shop with a blog and news: products by number and by
// hexadecimal id, categories with a few literal values, dated news, posts by
// slug and a few static pages.
std::vector<seo::URLWithIssues> generatedAddresses() {
  std::vector<seo::URLWithIssues> out;
  const std::string host = "https://shop.example";
  const char* categories[] = {"tea", "coffee", "cocoa", "herbal", "gifts", "tools", "cups", "sale"};
  for (int i = 0; out.size() < 100000; i++) {
    std::string n = std::to_string(i);
    switch (i % 6) {
      case 0: out.push_back({host + "/products/" + n, i % 4}); break;
      case 1: out.push_back({host + "/category/" + categories[i % 8] + "/" + n, i % 3}); break;
      case 2: {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + i % 25, 1 + i % 12, 1 + i % 28);
        out.push_back({host + "/news/" + date + "/story-" + n, 1});
        break;
      }
      case 3: out.push_back({host + "/blog/post-about-" + n + "-things", 0}); break;
      case 4: {
        char id[40];
        std::snprintf(id, sizeof id, "%08x-%04x-4%03x-a%03x-%012x", i * 2654435761u, i & 0xffff, i & 0xfff, i & 0xfff,
                      i * 40503u);
        out.push_back({host + "/item/" + id, 2});
        break;
      }
      default: out.push_back({host + "/page-" + std::to_string(i % 30) + "/about", 0}); break;
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.URL < b.URL; });
  return out;
}

void BM_UrlTemplates(benchmark::State& state) {
  const auto addresses = generatedAddresses();
  long start = resetPeak();
  size_t templates = 0;
  for (auto _ : state) templates = seo::ExtractTemplatesWithMapping(addresses).templates.size();
  reportPeak(state, start);
  state.counters["addresses"] = static_cast<double>(addresses.size());
  state.counters["templates"] = static_cast<double>(templates);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(addresses.size()));
}
BENCHMARK(BM_UrlTemplates)->Unit(benchmark::kMillisecond);

}  // namespace
