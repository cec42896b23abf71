// How many page-sized rows per second the pool stores and reads back.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace {

using base::Context;

// A page of about 40 KB: HTML, readable HTML and text of realistic sizes.
struct Page {
  std::string html, readable, text;
};

const Page& samplePage() {
  // Built once on first use and then shared, so generating the text costs the timed loops nothing
  // after the first insert. The fixed seed gives the same page in every run.
  static const Page page = [] {
    Page p;
    std::mt19937 rng(7);
    const char* words[] = {"audit", "search", "crawl", "index", "page", "content", "link", "title", "meta", "site"};
    // The text must reach 6,000 bytes before the HTML is cut from it: the largest offset, 4,999,
    // plus 400 is 5,399, so every paragraph gets its full 400 bytes.
    while (p.text.size() < 6000) {
      p.text += words[rng() % 10];
      p.text += ' ';
    }
    while (p.html.size() < 30000) p.html += "<div class=\"c\"><p>" + p.text.substr(rng() % 5000, 400) + "</p></div>\n";
    p.readable = p.html.substr(0, 8000);
    return p;
  }();
  return page;
}

struct Fixture {
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  db::Stmt insert;
  // Number of the next page. It is atomic and never reset, so ids stay distinct across benchmarks
  // that share this database.
  std::atomic<int64_t> next{0};

  Fixture() {
    pool = *db::Open(dir.file("bench/quorvanel.db"));
    (void)pool->ExecContext(Context::Background(),
                            "INSERT INTO properties (uuid, name, url) VALUES ('u', 'bench', 'https://example.com/')");
    insert = *pool->PrepareContext(
        Context::Background(),
        "INSERT INTO scrape_results (id, property_id, url, title, description, html, readable_html, text, "
        "status_code, word_count, seo_verification_errors, updated_at) "
        "VALUES (?, 1, ?, ?, ?, ?, ?, ?, 200, 900, '[]', CURRENT_TIMESTAMP)");
  }

  // The statement passed in decides where the row goes: one prepared on the pool writes by itself,
  // one bound to a transaction writes inside it.
  base::Status insertOne(db::DBTX& on, const db::Stmt& st) {
    const Page& p = samplePage();
    // The number is used up even if the insert then fails.
    int64_t n = next++;
    std::string id = "page-" + std::to_string(n);
    std::string url = "https://example.com/p/" + std::to_string(n);
    auto r = st.ExecContext(Context::Background(), {id, url, "A page title", "A description", p.html, p.readable, p.text});
    if (!r) return std::unexpected(r.error());
    return {};
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_InsertPage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto st = f.insertOne(*f.pool, f.insert);
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
  state.SetItemsProcessed(state.iterations());
  // 44,000 is the nominal page: 30,000 of HTML, 8,000 of readable HTML and 6,000 of text. The
  // short columns are not counted.
  state.SetBytesProcessed(state.iterations() * 44000);
}
BENCHMARK(BM_InsertPage)->Unit(benchmark::kMicrosecond);

// 100 pages per write transaction, the way a batch import would write.
void BM_InsertPagesInTx(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto st = db::InTx(*f.pool, Context::Background(), [&](db::Tx& tx) -> base::Status {
      // Binds the already prepared insert to this transaction, so the SQL is not prepared again
      // for each batch.
      db::Stmt in = tx.StmtContext(Context::Background(), f.insert);
      for (int i = 0; i < 100; ++i) TRY(f.insertOne(tx, in));
      return {};
    });
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
  // Counts pages, not batches, so the rate compares directly with BM_InsertPage.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_InsertPagesInTx)->Unit(benchmark::kMillisecond);

// Reads whole rows back by id, from several threads at once.
void BM_ReadPage(benchmark::State& state) {
  auto& f = fixture();
  // Needed when this benchmark runs alone, as the loop reads page-0 to page-999. Only thread 0
  // fills the table; the others wait for it at the start of the timed loop.
  if (state.thread_index() == 0 && f.next.load() < 1000) {
    for (int i = 0; i < 1000; ++i) (void)f.insertOne(*f.pool, f.insert);
  }
  // One statement shared by all threads and initialised once. It is created after the fixture, so
  // at exit it is destroyed before the pool.
  static db::Stmt get = *fixture().pool->PrepareContext(
      Context::Background(), "SELECT id, url, title, description, html, readable_html, text, status_code, updated_at "
                             "FROM scrape_results WHERE id = ?");
  // Seeding with the thread index gives each thread its own sequence of ids, the same in every
  // run.
  std::mt19937 rng(state.thread_index());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string id = "page-" + std::to_string(rng() % 1000);
    auto rows = get.QueryContext(Context::Background(), {id});
    // Covers both a failed query and an empty result; there is nothing to scan in either case, so
    // the loop ends.
    if (!rows || !*rows->Next()) {
      state.SkipWithError("page missing");
      break;
    }
    std::string idOut, url;
    db::NullString title, desc, html, readable, text;
    db::NullInt64 status;
    base::SysTime updated;
    auto st = rows->Scan(idOut, url, title, desc, html, readable, text, status, updated);
    if (!st) state.SkipWithError(st.error().message().c_str());
    bytes += html.String.size() + readable.String.size() + text.String.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
  // Each thread reports its own bytes, and the library adds them up.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadPage)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
