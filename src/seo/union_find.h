// A disjoint-set forest over the elements 0..n-1, shared by the analyses that
// group pages (hreflang clusters, near-duplicate groups).
//
// There are no ranks or sizes: Union(a, b) always hangs a's root under b's
// root, so callers that care which element ends up as the root can rely on
// that direction. find compresses paths iteratively, so long chains (hundreds
// of thousands of elements) never deepen the call stack. Indexes must lie in
// 0..n-1; callers pass positions of their own lists.
#pragma once

#include <cstddef>
#include <vector>

namespace seo {

class unionFind {
 public:
  explicit unionFind(size_t n);

  // The root of x's set; every element on the way is left pointing at it.
  size_t find(size_t x);
  // Joins the sets of a and b; the root of a's set now points at b's root.
  // Joining two members of one set changes nothing.
  void Union(size_t a, size_t b);

  size_t size() const { return parent_.size(); }
  // Parent index per element; an element is a root when it is its own parent.
  const std::vector<size_t>& parents() const { return parent_; }

 private:
  std::vector<size_t> parent_;
};

// n singleton sets.
unionFind newUnionFind(size_t n);

}  // namespace seo
