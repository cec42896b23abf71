#include "seo/union_find.h"

#include <gtest/gtest.h>

namespace {

TEST(UnionFind, JoinsTowardsTheSecondRoot) {
  auto uf = seo::newUnionFind(5);
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(uf.find(i), i);
  uf.Union(0, 1);
  EXPECT_EQ(uf.find(0), 1u);  // a's root now points at b's root
  uf.Union(1, 2);
  EXPECT_EQ(uf.find(0), 2u);
  EXPECT_EQ(uf.find(1), 2u);
  auto before = uf.parents();
  uf.Union(0, 2);  // already one set
  uf.Union(3, 3);  // itself
  EXPECT_EQ(uf.parents(), before);
  EXPECT_EQ(uf.find(3), 3u);
  EXPECT_EQ(uf.find(4), 4u);
}

TEST(UnionFind, LongChainWithoutRecursion) {
  // Each union hangs the previous root under the next element, so the
  // deepest element sits at the end of a chain of 200,000 before any find.
  constexpr size_t n = 200000;
  seo::unionFind uf(n);
  for (size_t i = 0; i + 1 < n; i++) uf.Union(i, i + 1);
  for (size_t i = 0; i + 1 < n; i++) ASSERT_EQ(uf.parents()[i], i + 1);
  EXPECT_EQ(uf.find(0), n - 1);
  // find flattened the whole path.
  for (size_t i = 0; i < n; i++) ASSERT_EQ(uf.parents()[i], n - 1);
}

}  // namespace
