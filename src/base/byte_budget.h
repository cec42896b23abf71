// A bound on the bytes handed to a consumer and not yet given back, for a
// producer that must not run ahead of a consumer without limit: Take waits
// while the bound would be passed, Give returns bytes as the consumer is done
// with them. An item larger than the whole bound still goes through once
// nothing else is held, so no item waits for ever. While the budget is closed
// (before it is opened, and once it is closed again) nothing waits: a
// consumer that is not there yet, or is gone, gives nothing back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace base {

class ByteBudget {
 public:
  explicit ByteBudget(size_t bound) : bound_(bound) {}

  // Charges bytes, first waiting while the budget is open, something is
  // held and the bytes would pass the bound.
  void Take(size_t bytes) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return !open_ || held_ == 0 || held_ + bytes <= bound_; });
    held_ += bytes;
  }
  // Charges bytes without waiting, for a thread that must never wait (the
  // consumer's own).
  void Force(size_t bytes) {
    std::lock_guard lock(mu_);
    held_ += bytes;
  }
  void Give(size_t bytes) {
    {
      std::lock_guard lock(mu_);
      held_ = bytes < held_ ? held_ - bytes : 0;
    }
    room_.notify_all();
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  // Lets every waiter through, and every later Take at once.
  void Close() {
    {
      std::lock_guard lock(mu_);
      open_ = false;
    }
    room_.notify_all();
  }
  size_t Held() const {
    std::lock_guard lock(mu_);
    return held_;
  }

 private:
  const size_t bound_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  size_t held_ = 0;
  bool open_ = false;
};

}  // namespace base
