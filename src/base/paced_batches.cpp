#include "base/paced_batches.h"

#include <algorithm>
#include <utility>

namespace base {

namespace {
// What the last item of a batch may usually add past its bytes.
constexpr size_t kMaxItemSlack = size_t(64) << 10;
}  // namespace

bool PacedBatches::Add(std::string_view name, std::initializer_list<std::string_view> pieces) {
  const size_t cost = Cost(pieces);
  std::lock_guard lock(mu_);
  if (gathered_.empty() || gathered_.back().bytes >= o_.batchBytes) gathered_.emplace_back();
  Batch& b = gathered_.back();
  if (b.text.empty()) {
    // Room for a whole batch at once: a text grown by doubling would hold
    // up to twice its bytes and copy them as it grows, and pages reserved
    // but never written are never resident.
    b.text.reserve(o_.open.size() + std::max(cost, o_.batchBytes + kMaxItemSlack) + o_.close.size());
    b.text.append(o_.open);
  } else {
    b.text.push_back(',');
  }
  for (std::string_view p : pieces) b.text.append(p);
  b.bytes += cost;
  ++b.count;
  if (o_.keepNames) b.names.emplace_back(name);
  return !std::exchange(due_, true);
}

std::optional<PacedBatches::Batch> PacedBatches::Next(int64_t now, int64_t* waitMicros) {
  *waitMicros = 0;
  // The batch running, when it has run, or the wait, when it has passed,
  // makes the consumer ask again: the ask stays due.
  if (running_) return std::nullopt;
  std::optional<Batch> batch;
  {
    std::lock_guard lock(mu_);
    if (gathered_.empty()) {
      due_ = false;
      return std::nullopt;
    }
    if (lastHandOn_ && now < *lastHandOn_ + o_.paceMicros) {
      *waitMicros = *lastHandOn_ + o_.paceMicros - now;
      return std::nullopt;
    }
    batch = std::move(gathered_.front());
    gathered_.pop_front();
    due_ = !gathered_.empty();
  }
  batch->text.append(o_.close);
  running_ = true;
  lastHandOn_ = now;
  return batch;
}

}  // namespace base
