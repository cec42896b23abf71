// Throughput of the address helpers that run on every page and every link of
// a crawl, over a mix of real addresses (those in the schema.org examples) and
// typical crawl input: trailing slashes, fragments, queries, mixed-case hosts,
// escapes, ports, IPv6 hosts, relative paths and unparsable text.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "netutil/netutil.h"
#include "urls/href.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace {

const std::vector<std::string>& addresses() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out = {
        "https://www.example.com/",
        "https://www.example.com/blog/",
        "https://www.example.com/blog/2024/05/how-to-choose-running-shoes/",
        "https://www.example.com/blog/2024/05/how-to-choose-running-shoes/#comments",
        "http://Example.com/Products/Shoes?color=red&size=42&utm_source=newsletter",
        "https://shop.example.co.uk/category/men/shoes/?page=2&sort=price_asc",
        "https://example.com/search?q=caf%C3%A9+paris&lang=fr",
        "https://example.com/caf\xc3\xa9/menu/",
        "https://example.com/files/report%202023.pdf",
        "https://example.com/a%2Fb/c/",
        "https://example.com:8443/admin/login/",
        "http://[2001:db8::1]:8080/status/",
        "https://cdn.example.net/cdn-cgi/l/email-protection#abcdef",
        "https://example.com/wp-content/uploads/2023/01/hero-image-1920x1080.jpg",
        "https://blog.example.org/tag/seo/page/3/",
        "https://example.com/?",
        "https://example.com/product(123)/",
        "  https://example.com/with-blanks/  ",
        "/relative/path/",
        "about/team",
        "https://example.com:port/broken//",
        "mailto:hello@example.com",
        "HTTPS://WWW.EXAMPLE.COM/UPPER/CASE/PATH/",
        "https://user:secret@intranet.example.com/dashboard/",
    };
    // Real addresses from the shared data, when it is there.
    std::ifstream in(QV_SHARED_DATA_DIR "/schemaorg/examples-a.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    for (size_t pos = text.find("http"); pos != std::string::npos; pos = text.find("http", pos + 1)) {
      if (text.compare(pos, 7, "http://") != 0 && text.compare(pos, 8, "https://") != 0) continue;
      size_t end = text.find_first_of(" \t\r\n\"'<>", pos);
      out.push_back(text.substr(pos, end - pos));
      if (out.size() >= 1000) break;
    }
    return out;
  }();
  return list;
}

template <class F>
void run(benchmark::State& state, F fn) {
  const auto& list = addresses();
  size_t bytes = 0;
  for (const auto& a : list) bytes += a.size();
  for (auto _ : state) {
    for (const auto& a : list) benchmark::DoNotOptimize(fn(a));
  }
  state.SetItemsProcessed(state.iterations() * list.size());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["addresses"] = static_cast<double>(list.size());
}

void BM_NormalizeURL(benchmark::State& state) { run(state, [](const std::string& a) { return urls::NormalizeURL(a); }); }
void BM_MergeKey(benchmark::State& state) { run(state, [](const std::string& a) { return urls::MergeKey(a); }); }
void BM_Parse(benchmark::State& state) {
  run(state, [](const std::string& a) { return urls::Parse(a).has_value(); });
}
void BM_ResolveLink(benchmark::State& state) {
  const urls::URL page = *urls::Parse("https://www.example.com/blog/2024/05/post/");
  run(state, [&](const std::string& a) {
    auto ref = urls::Parse(a);
    return ref ? page.ResolveReference(*ref).String() : std::string();
  });
}
// The crawler's route for a link: the href taken as browsers take it, read
// leniently and resolved; beside BM_ResolveLink, the cost of that reading.
void BM_ResolveHref(benchmark::State& state) {
  const urls::URL page = *urls::Parse("https://www.example.com/blog/2024/05/post/");
  run(state, [&](const std::string& a) {
    auto r = urls::ResolveHref(page, a);
    return r ? r->String() : std::string();
  });
}
// The key of the crawler's visited set and the sitemap walk.
void BM_ResourceKey(benchmark::State& state) { run(state, [](const std::string& a) { return urls::ResourceKey(a); }); }
void BM_RegistrableDomain(benchmark::State& state) {
  run(state, [](const std::string& a) {
    auto u = urls::Parse(a);
    return netutil::RegistrableDomain(u ? u->Host : a);
  });
}

BENCHMARK(BM_NormalizeURL);
BENCHMARK(BM_MergeKey);
BENCHMARK(BM_Parse);
BENCHMARK(BM_ResolveLink);
BENCHMARK(BM_ResolveHref);
BENCHMARK(BM_ResourceKey);
BENCHMARK(BM_RegistrableDomain);

}  // namespace

BENCHMARK_MAIN();
