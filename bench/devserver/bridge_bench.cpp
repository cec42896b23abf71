// The dev bridge's answers as a browser asks for them (accepting brotli and
// gzip): a call whose answer is a site-graph-like JSON list of 64 KiB, 1 MiB
// and 4.4 MiB, and every file of the front end. Reports the time per answer,
// the bytes that crossed the loopback interface, and the content coding used.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <string>

#include "assets/assets.h"
#include "base/json.h"
#include "devserver/server.h"

namespace {

// A bound method answering with n bytes or so of graph nodes.
struct Graph {
  base::json::Value Nodes(int64_t bytes) {
    base::json::Value list = base::json::Value::MakeArray();
    for (int64_t i = 0, size = 0; size < bytes; ++i) {
      base::json::Value n = base::json::Value::MakeObject();
      n.set("id", "a1b2c3d4-0000-5000-8000-" + std::to_string(100000000000 + i));
      n.set("url", "https://shop.example/category-" + std::to_string(i % 97) + "/product-" + std::to_string(i));
      n.set("title", "Product " + std::to_string(i) + " | Shop");
      n.set("status_code", 200);
      n.set("issue_count", static_cast<int64_t>(i % 7));
      n.set("worst_issue_severity", i % 3 ? "warning" : "error");
      n.set("word_count", static_cast<int64_t>(300 + i % 900));
      size += 260;
      list.push_back(std::move(n));
    }
    return list;
  }
};

struct Bridge {
  Graph graph;
  binding::Registry reg;
  devserver::Server server{reg, "bench"};
  int port = 0;
  Bridge() {
    binding::Binder<Graph>(reg, &graph).Add("Nodes", &Graph::Nodes);
    port = server.Start(0).value();
  }
};

Bridge& bridge() {
  static Bridge b;
  return b;
}

httplib::Headers browserHeaders() {
  return {{"Authorization", "Bearer bench"}, {"Accept-Encoding", "gzip, deflate, br, zstd"}};
}

void BM_CallAnswer(benchmark::State& state) {
  Bridge& b = bridge();
  httplib::Client c("127.0.0.1", b.port);
  c.set_decompress(false);  // the bytes on the wire; a browser's decoding is not timed
  c.set_read_timeout(120, 0);
  std::string body = "{\"id\": " + std::to_string(binding::MethodID("Nodes")) + ", \"args\": [" +
                     std::to_string(state.range(0)) + "]}";
  size_t wire = 0;
  for (auto _ : state) {
    auto res = c.Post("/api/call", browserHeaders(), body, "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("call failed");
      break;
    }
    wire = res->body.size();
    benchmark::DoNotOptimize(res->body.data());
  }
  state.counters["wire_KiB"] = static_cast<double>(wire) / 1024;
  state.SetLabel(c.Post("/api/call", browserHeaders(), body, "application/json")->get_header_value("Content-Encoding"));
}
BENCHMARK(BM_CallAnswer)->Arg(64 << 10)->Arg(1 << 20)->Arg(5540 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every embedded file, as a page load asks for them.
void BM_FrontEndFiles(benchmark::State& state) {
  Bridge& b = bridge();
  httplib::Client c("127.0.0.1", b.port);
  c.set_decompress(false);
  c.set_read_timeout(120, 0);
  size_t wire = 0;
  for (auto _ : state) {
    wire = 0;
    for (const auto& a : assets::All()) {
      std::string path = "/" + std::string(a.path);
      auto res = c.Get(path, browserHeaders());
      if (!res || res->status != 200) {
        state.SkipWithError(("GET " + path + " failed").c_str());
        return;
      }
      wire += res->body.size();
    }
  }
  state.counters["wire_KiB"] = static_cast<double>(wire) / 1024;
}
BENCHMARK(BM_FrontEndFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
