/*
 * Splits [0, n) into consecutive runs, starts a thread for each but the first, works the first on
 * the calling thread and joins the rest before returning.
 */
#include "base/in_runs.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace base {

size_t RunsOf(size_t n, size_t minRun) {
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t most = std::clamp<size_t>(cores / 2, 1, 4);
  return std::clamp<size_t>(minRun == 0 ? 1 : n / minRun, 1, most);
}

size_t InNumberedRuns(size_t n, size_t minRun, const std::function<void(size_t run, size_t from, size_t to)>& each) {
  const size_t runs = RunsOf(n, minRun);
  if (runs == 1) {
    if (n > 0) each(0, 0, n);
    return 1;
  }
  // Rounded up so no item is left over: 10 items in 3 runs give 4, 4 and 2. The min calls keep
  // later bounds within n.
  const size_t step = (n + runs - 1) / runs;
  std::vector<std::thread> helpers;
  helpers.reserve(runs - 1);
  for (size_t r = 1; r < runs; ++r)
    helpers.emplace_back(each, r, std::min(n, r * step), std::min(n, (r + 1) * step));
  each(0, 0, std::min(n, step));
  for (auto& h : helpers) h.join();
  return runs;
}

void InRuns(size_t n, size_t minRun, const std::function<void(size_t from, size_t to)>& each) {
  InNumberedRuns(n, minRun, [&](size_t, size_t from, size_t to) { each(from, to); });
}

}  // namespace base
