#include "db/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace db {

size_t ReadsAtOnce(DBTX* d) {
  auto* pool = dynamic_cast<Pool*>(d);
  return pool ? static_cast<size_t>(std::max(pool->maxOpen(), 1)) : 1;
}

void RunSideBySide(const std::vector<std::function<void()>>& tasks, size_t atOnce) {
  const size_t threads = std::min(std::max<size_t>(atOnce, 1), tasks.size());
  if (threads <= 1) {
    for (const auto& task : tasks) task();
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) tasks[i]();
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (auto& t : helpers) t.join();
}

}  // namespace db
