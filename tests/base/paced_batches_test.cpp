#include "base/paced_batches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"

namespace {

base::PacedBatches batches(size_t batchBytes, int64_t pace) {
  return base::PacedBatches({.open = "f([", .close = "]);", .batchBytes = batchBytes, .paceMicros = pace, .keepNames = true});
}

// An event as the window sends it, [name, data].
bool add(base::PacedBatches& q, const std::string& name, const std::string& data) {
  const std::string quoted = base::json::Quote(name);
  return q.Add(name, {"[", quoted, ",", data, "]"});
}

// The items of a batch's text: its argument read as JSON.
std::vector<std::string> items(const base::PacedBatches::Batch& b) {
  std::string_view t = b.text;
  EXPECT_TRUE(t.starts_with("f([") && t.ends_with("]);")) << t;
  auto v = base::json::Parse(t.substr(2, t.size() - 4));
  EXPECT_TRUE(v && v->isArray()) << t;
  std::vector<std::string> out;
  if (v && v->isArray())
    for (const auto& e : v->array()) out.push_back(e.array()[0].asString() + "=" + base::json::Write(e.array()[1]));
  return out;
}

// One batch at a time, at most one per pace, everything gathered meanwhile
// in the next, in order; the producer is told to ask only when no ask is
// due.
TEST(PacedBatches, HandsOnOneBatchAtATimeAtMostOnePerPace) {
  auto q = batches(1 << 20, 50'000);
  int64_t wait = -1;
  EXPECT_FALSE(q.Next(0, &wait));  // nothing gathered
  EXPECT_EQ(wait, 0);

  EXPECT_TRUE(add(q, "a", "1"));
  EXPECT_FALSE(add(q, "b", "{\"x\":[2]}"));  // an ask is due already
  auto first = q.Next(1'000, &wait);
  ASSERT_TRUE(first);
  EXPECT_EQ(items(*first), (std::vector<std::string>{"a=1", "b={\"x\":[2]}"}));
  EXPECT_EQ(first->names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first->count, 2u);
  EXPECT_EQ(first->bytes, base::PacedBatches::Cost({"[", "\"a\"", ",", "1", "]"}) +
                              base::PacedBatches::Cost({"[", "\"b\"", ",", "{\"x\":[2]}", "]"}));

  EXPECT_TRUE(add(q, "c", "null"));  // nothing was due once the batch was taken
  EXPECT_FALSE(add(q, "d", "null"));
  EXPECT_FALSE(q.Next(100'000, &wait));  // the first is still running
  EXPECT_EQ(wait, 0);
  q.Ran();
  EXPECT_FALSE(q.Next(30'000, &wait));  // ran, but the pace has not passed
  EXPECT_EQ(wait, 21'000);
  EXPECT_FALSE(add(q, "e", "null"));  // the waiting consumer will ask
  auto second = q.Next(51'000, &wait);
  ASSERT_TRUE(second);
  EXPECT_EQ(items(*second), (std::vector<std::string>{"c=null", "d=null", "e=null"}));
  q.Ran();
  EXPECT_FALSE(q.Next(200'000, &wait));
  EXPECT_TRUE(add(q, "f", "null"));  // idle again: the producer asks
}

// A batch takes no more once past its bytes, so a consumer far behind gets
// several batches, each one at its turn; one item larger than that still
// goes, alone.
TEST(PacedBatches, SplitsWhatGathersPastTheBatchBytes) {
  auto q = batches(40, 0);
  const std::string big(100, 'x');
  add(q, "big", "\"" + big + "\"");
  for (int i = 0; i < 6; ++i) add(q, "n", std::to_string(i));
  std::vector<std::vector<std::string>> got;
  int64_t wait = 0;
  for (int64_t now = 0; auto b = q.Next(now, &wait); ++now) {
    got.push_back(items(*b));
    EXPECT_TRUE(b->bytes <= 40 + 10 || b->count == 1) << b->text;
    q.Ran();
  }
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"big=\"" + big + "\""}));
  std::vector<std::string> rest;
  for (size_t i = 1; i < got.size(); ++i) rest.insert(rest.end(), got[i].begin(), got[i].end());
  EXPECT_EQ(rest, (std::vector<std::string>{"n=0", "n=1", "n=2", "n=3", "n=4", "n=5"}));
}

// Producers on several threads: every item arrives once, each thread's in
// its order.
TEST(PacedBatches, KeepsEachProducersOrder) {
  auto q = batches(256, 0);
  constexpr int kThreads = 4, kEach = 2000;
  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&q, &finished, t] {
      for (int i = 0; i < kEach; ++i) add(q, "t" + std::to_string(t), std::to_string(i));
      ++finished;
    });
  std::vector<int> next(kThreads, 0);
  int seen = 0;
  int64_t wait = 0, now = 0;
  for (;;) {
    const bool last = finished == kThreads;  // then this drain takes the rest
    while (auto b = q.Next(++now, &wait)) {
      for (const std::string& item : items(*b)) {
        const int t = item[1] - '0';
        EXPECT_EQ(item, "t" + std::to_string(t) + "=" + std::to_string(next[t]));
        ++next[t];
        ++seen;
      }
      q.Ran();
    }
    if (last) break;
    std::this_thread::yield();
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(seen, kThreads * kEach);
}

}  // namespace
