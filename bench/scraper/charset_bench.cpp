// Reading a fetched page as text: what sniffing and decoding cost a page of
// each encoding class, a megabyte at a time.
#include <benchmark/benchmark.h>

#include <string>

#include "net/http.h"
#include "scraper/collector.h"

namespace {

// Times scraper::ToUTF8 on synthetic pages of about one MiB, one per encoding case. Each table row
// says how the charset is declared, in the header, in a meta tag or not at all, and the benchmark
// argument picks the row.
struct Shape {
  const char* name;
  const char* contentType;
  const char* head;
  std::string unit;  // text in the page's encoding, repeated to a megabyte
};

const Shape kShapes[] = {
    {"utf8-undeclared", "text/html", "", "Zażółć gęślą jaźń 日本語 "},
    {"utf8-header", "text/html; charset=utf-8", "", "Zażółć gęślą jaźń 日本語 "},
    {"windows-1251-meta", "text/html", "<meta charset=windows-1251>", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0 "},
    {"windows-1252-fallback", "text/html", "", "caf\xE9 na\xEFve \x96 "},
    {"shift_jis-meta", "text/html", "<meta charset=shift_jis>", "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83y\x81[\x83W "},
    {"gbk-meta", "text/html", "<meta charset=gbk>", "\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3 "},
    {"euc-kr-header", "text/html; charset=euc-kr", "", "\xC7\xD1\xB1\xB9\xBE\xEE \xC6\xE4\xC0\xCC\xC1\xF6 "},
};

void BM_PageToUTF8(benchmark::State& state) {
  const Shape& s = kShapes[state.range(0)];
  // Whole units are appended until the page reaches 1 MiB, so no multibyte character is cut and
  // the overshoot stays below one unit.
  std::string page = std::string("<!doctype html><html><head>") + s.head + "<title>t</title></head><body><p>";
  while (page.size() < (1 << 20)) page += s.unit;
  page += "</p></body></html>";
  http::Headers h;
  h.Set("Content-Type", s.contentType);
  size_t out = 0;
  for (auto _ : state) {
    std::string text = scraper::ToUTF8(h, page);
    out = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetLabel(s.name);
  // The rate counts input bytes; the output size differs, as a one-byte Cyrillic letter takes two
  // in UTF-8.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["out_MiB"] = static_cast<double>(out) / (1 << 20);
}
// DenseRange includes both ends, so the seven shapes need 0 to 6.
BENCHMARK(BM_PageToUTF8)->DenseRange(0, std::size(kShapes) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
