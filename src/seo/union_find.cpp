/*
 * Starts each element as its own root, then merges sets by re-pointing one root at another.
 */
#include "seo/union_find.h"

#include <numeric>

namespace seo {

unionFind::unionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }

size_t unionFind::find(size_t x) {
  size_t root = x;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[x] != root) {
    // The old parent is saved first; overwriting it would lose the rest of the chain.
    size_t next = parent_[x];
    parent_[x] = root;
    x = next;
  }
  return root;
}

void unionFind::Union(size_t a, size_t b) {
  size_t ra = find(a);
  size_t rb = find(b);
  if (ra != rb) parent_[ra] = rb;
}

unionFind newUnionFind(size_t n) { return unionFind(n); }

}  // namespace seo
