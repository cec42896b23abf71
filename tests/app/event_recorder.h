// An event emitter that keeps every event the service sends, so a test can
// wait for the ones that come from background tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/events.h"

namespace testutil {

struct Event {
  std::string name;
  std::string data;
};

class Recorder : public app::EventEmitter {
 public:
  void Emit(std::string_view name, const std::string& data) override {
    std::lock_guard l(mu_);
    events_.push_back({std::string(name), data});
    cv_.notify_all();
  }
  // Waits until n events of this name have come.
  void waitFor(std::string_view name, size_t n) {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return countLocked(name) >= n; });
  }
  // The same, giving up after timeout (a guard against a hang, not a speed
  // check): whether they came.
  template <class Duration>
  bool waitFor(std::string_view name, size_t n, Duration timeout) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, timeout, [&] { return countLocked(name) >= n; });
  }
  // How many events of this name have come (without copying their data,
  // which for a crawl's results can be megabytes each).
  size_t count(std::string_view name) {
    std::lock_guard l(mu_);
    return countLocked(name);
  }
  std::vector<Event> events() {
    std::lock_guard l(mu_);
    return events_;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  // The data of every event of this name, in order.
  std::vector<std::string> data(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.name == name) out.push_back(e.data);
    return out;
  }

 private:
  size_t countLocked(std::string_view name) const {
    size_t k = 0;
    for (const auto& e : events_) k += e.name == name;
    return k;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace testutil
