// The walk's pending work with a budget so small that nearly every record
// goes to disk and back: the order must be exactly that of an in-memory
// stack or queue, whatever the mix of pushes and pops.
#include "scraper/frontier.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using scraper::VisitedSet;
using scraper::WalkQueue;
using scraper::WalkStack;

std::string recordOf(int i) {
  // Lengths from 0 to a few hundred bytes, some past the budget alone.
  return std::string(static_cast<size_t>(i % 7 == 0 ? 300 : i % 13), char('a' + i % 26)) + std::to_string(i);
}

TEST(Frontier, SpilledRecordsComeBackInOrder) {
  for (size_t budget : {64u, 1024u, 1u << 20}) {
    SCOPED_TRACE(budget);
    WalkStack stack(budget);
    WalkQueue queue(budget);
    std::vector<std::string> stackWant;
    std::deque<std::string> queueWant;
    std::mt19937 rng(7);
    std::string got;
    for (int i = 0; i < 20000; ++i) {
      // Pushes outnumber pops two to one for the first half, then the
      // other way round, so both sides grow deep and drain.
      const bool push = (rng() % 3 != 0) == (i < 10000);
      if (push) {
        stack.Push(recordOf(i));
        stackWant.push_back(recordOf(i));
        queue.Push(recordOf(i));
        queueWant.push_back(recordOf(i));
      } else {
        ASSERT_EQ(stack.Pop(got), !stackWant.empty());
        if (!stackWant.empty()) {
          ASSERT_EQ(got, stackWant.back()) << i;
          stackWant.pop_back();
        }
        ASSERT_EQ(queue.Pop(got), !queueWant.empty());
        if (!queueWant.empty()) {
          ASSERT_EQ(got, queueWant.front()) << i;
          queueWant.pop_front();
        }
      }
      ASSERT_EQ(stack.size(), stackWant.size());
      ASSERT_EQ(queue.size(), queueWant.size());
    }
    while (stack.Pop(got)) {
      ASSERT_EQ(got, stackWant.back());
      stackWant.pop_back();
    }
    while (queue.Pop(got)) {
      ASSERT_EQ(got, queueWant.front());
      queueWant.pop_front();
    }
    EXPECT_TRUE(stackWant.empty());
    EXPECT_TRUE(queueWant.empty());
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.diskBytes(), 0u) << "the file is given back as the walk comes back";
  }
}

TEST(Frontier, VisitedSetTakesEachKeyOnce) {
  VisitedSet seen;
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(seen.Insert("https://h/" + std::to_string(i)));
  for (int i = 0; i < 100000; ++i) ASSERT_FALSE(seen.Insert("https://h/" + std::to_string(i)));
  EXPECT_TRUE(seen.Contains("https://h/99999"));
  EXPECT_FALSE(seen.Contains("https://h/100000"));
  EXPECT_TRUE(seen.Insert(""));
  EXPECT_FALSE(seen.Insert(""));
  EXPECT_EQ(seen.size(), 100001u);
}

}  // namespace
