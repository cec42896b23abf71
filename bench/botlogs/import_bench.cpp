// Access-log import at size: a generated combined-format log (most lines
// browsers, about a quarter crawlers, spread over thirty days) imported
// through ImportBotAccessLogPath into a real SQLite file, in a process of its
// own, beside `wc -l` over the same file in the same run.
//
//   build/release/bench/botlogs/bench_botlogs                       # 256 MiB and 1 GiB
//   build/release/bench/botlogs/bench_botlogs --benchmark_filter=/64 # a quick look
//   build/release/bench/botlogs/bench_botlogs --benchmark_filter=Again # 300,000 lines, twice
//
// The log and the database live under $QV_TEST_TMP (default /tmp); the
// 1 GiB run needs about 1.5 GiB free there.
//
// Counters:
//   lines, hits                      what the import read and stored
//   lines_per_second, MiB_per_second the whole import: digest, parse, store
//   parse_lines_per_second           the reader alone over the same file (no storing)
//   peak_rss_MiB, start_rss_MiB      the importing process (see docsite.h)
//   wc_lines_per_second, wc_peak_rss_MiB   `wc -l` on the same file
//
// BM_ImportThenImportAgain imports a log of a given number of lines, then
// the same file again (refused as already imported), in one process:
//   first_s, again_s                 the two imports' wall times
//   again_duplicate                  1 when the second was refused
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "../scraper/docsite.h"
#include "app/service.h"
#include "botlogs/botlogs.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace {

// A deterministic log of at least `bytes` bytes, or of `lines` lines when
// that is given.
void writeLog(const std::string& path, size_t bytes, uint64_t lines = 0) {
  static const char* kAgents[] = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36",
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15",
      "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
      "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36",
      "curl/8.5.0",
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; +claudebot@anthropic.com)",
  };
  static const char* kStatus[] = {"200", "200", "200", "200", "304", "301", "404", "200", "500", "200"};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::string buf;
  buf.reserve(1 << 20);
  size_t written = 0;
  uint64_t x = 88172645463325252ull;
  for (uint64_t i = 0; lines ? i < lines : written < bytes; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    unsigned agent = (x % 100) < 75 ? unsigned(x >> 8) % 6 : 6 + unsigned(x >> 8) % 4;
    char line[512];
    int n = std::snprintf(line, sizeof line,
                          "198.51.%u.%u - - [%02u/May/2024:%02u:%02u:%02u +0000] \"GET /section-%u/page-%u?ref=%u "
                          "HTTP/1.1\" %s %u \"https://example.com/\" \"%s\"\n",
                          unsigned(x >> 16) % 256, unsigned(x >> 24) % 256, 1 + unsigned(i / 200000) % 30,
                          unsigned(x >> 32) % 24, unsigned(x >> 37) % 60, unsigned(x >> 43) % 60,
                          unsigned(x >> 20) % 50, unsigned(x >> 28) % 4000, unsigned(x >> 40) % 8,
                          kStatus[(x >> 50) % 10], 500 + unsigned(x >> 12) % 60000, kAgents[agent]);
    buf.append(line, size_t(n));
    if (buf.size() > (1 << 20) - 512) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      written += buf.size();
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
}

// Opens the store at path with one property and a service over it, runs fn,
// then closes them.
void withStore(const std::string& path, const std::function<void(app::AppService&, int64_t)>& fn) {
  auto pool = db::Open(path);
  if (!pool) return;
  auto queries = db::Prepare(base::Context::Background(), **pool);
  if (!queries) return;
  auto prop = queries->CreateProperty(base::Context::Background(),
                                      {.Uuid = "bench", .Name = "Bench", .Url = "https://example.com/"});
  if (!prop) return;
  auto svc = app::NewAppService(nullptr, nullptr, &*queries, *pool);
  fn(*svc, prop->ID);
  svc.reset();
  (void)queries->Close();
  (void)(*pool)->Close();
}

void BM_ImportAccessLog(benchmark::State& state) {
  const size_t mib = size_t(state.range(0));
  testutil::TempDir dir;
  const std::string log = dir.file("access.log");
  writeLog(log, mib << 20);
  const double sizeMiB = double(std::filesystem::file_size(log)) / (1 << 20);

  for (auto _ : state) {
    docsite::RunFigures ours = docsite::runInChild([&](double* figures) {
      withStore(dir.file("conf/quorvanel.db"), [&](app::AppService& svc, int64_t property) {
        auto got = svc.ImportBotAccessLogPath(property, log);
        if (!got) {
          std::fprintf(stderr, "import: %s\n", got.error().message().c_str());
          return;
        }
        figures[0] = double(got->LinesRead);
        figures[1] = double(got->HitCount);
      });
    });
    docsite::RunFigures parse = docsite::runInChild([&](double* figures) {
      int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
      botlogs::FdSource src(fd);
      botlogs::ParseStats stats;
      (void)botlogs::ParseReader(src, "https://example.com/", stats, [](botlogs::Hit&) { return base::Ok(); });
      figures[0] = double(stats.linesRead);
      ::close(fd);
    });
    int rc = 0;
    docsite::RunFigures wc = docsite::runCommand({"wc", "-l", log}, dir.path().string(), &rc);
    std::filesystem::remove(dir.file("conf/quorvanel.db"));
    if (!ours.ok || !wc.ok || rc != 0 || ours.figures[0] <= 0) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(ours.wallSeconds);
    const double lines = ours.figures[0];
    state.counters["log_MiB"] = sizeMiB;
    state.counters["lines"] = lines;
    state.counters["hits"] = ours.figures[1];
    state.counters["lines_per_second"] = lines / ours.wallSeconds;
    state.counters["MiB_per_second"] = sizeMiB / ours.wallSeconds;
    state.counters["parse_lines_per_second"] = parse.figures[0] / parse.wallSeconds;
    state.counters["peak_rss_MiB"] = docsite::mib(ours.peakRSSKiB);
    state.counters["start_rss_MiB"] = docsite::mib(ours.startRSSKiB);
    state.counters["parse_peak_rss_MiB"] = docsite::mib(parse.peakRSSKiB);
    state.counters["wc_lines_per_second"] = lines / wc.wallSeconds;
    state.counters["wc_peak_rss_MiB"] = docsite::mib(wc.peakRSSKiB);
  }
}
BENCHMARK(BM_ImportAccessLog)->Arg(64)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ImportThenImportAgain(benchmark::State& state) {
  const uint64_t lines = uint64_t(state.range(0));
  testutil::TempDir dir;
  const std::string log = dir.file("access.log");
  writeLog(log, 0, lines);
  for (auto _ : state) {
    docsite::RunFigures run = docsite::runInChild([&](double* figures) {
      withStore(dir.file("conf/quorvanel.db"), [&](app::AppService& svc, int64_t property) {
        using Clock = std::chrono::steady_clock;
        auto t0 = Clock::now();
        auto first = svc.ImportBotAccessLogPath(property, log);
        auto t1 = Clock::now();
        auto again = svc.ImportBotAccessLogPath(property, log);
        auto t2 = Clock::now();
        if (!first || !again) {
          std::fprintf(stderr, "import: %s\n", (!first ? first.error() : again.error()).message().c_str());
          return;
        }
        figures[0] = double(first->LinesRead);
        figures[1] = double(first->HitCount);
        figures[2] = std::chrono::duration<double>(t1 - t0).count();
        figures[3] = std::chrono::duration<double>(t2 - t1).count();
        figures[4] = again->Duplicate ? 1 : 0;
      });
    });
    std::filesystem::remove(dir.file("conf/quorvanel.db"));
    if (!run.ok || run.figures[0] <= 0) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(run.figures[2] + run.figures[3]);
    state.counters["lines"] = run.figures[0];
    state.counters["hits"] = run.figures[1];
    state.counters["first_s"] = run.figures[2];
    state.counters["again_s"] = run.figures[3];
    state.counters["again_duplicate"] = run.figures[4];
    state.counters["peak_rss_MiB"] = docsite::mib(run.peakRSSKiB);
  }
}
BENCHMARK(BM_ImportThenImportAgain)->Arg(300000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
