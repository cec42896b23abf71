#include "base/in_runs.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace base {

void InRuns(size_t n, size_t minRun, const std::function<void(size_t from, size_t to)>& each) {
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t most = std::clamp<size_t>(cores / 2, 1, 4);
  const size_t runs = std::clamp<size_t>(minRun == 0 ? 1 : n / minRun, 1, most);
  if (runs == 1) {
    if (n > 0) each(0, n);
    return;
  }
  const size_t step = (n + runs - 1) / runs;
  std::vector<std::thread> helpers;
  helpers.reserve(runs - 1);
  for (size_t r = 1; r < runs; ++r) helpers.emplace_back(each, std::min(n, r * step), std::min(n, (r + 1) * step));
  each(0, std::min(n, step));
  for (auto& h : helpers) h.join();
}

}  // namespace base
