// Collects the process log's lines while alive (one capture at a time).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace testutil {

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mu());
    lines().clear();
    base::SetLogSink([](std::string_view line) {
      std::lock_guard lock(mu());
      lines().emplace_back(line);
    });
  }
  ~LogCapture() { base::SetLogSink(nullptr); }
  // Returns a copy made under the lock, so callers can search it while other threads go on
  // logging.
  std::vector<std::string> get() {
    std::lock_guard lock(mu());
    return lines();
  }
  bool contains(const std::string& text) {
    for (const auto& l : get())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  int count(const std::string& text) {
    int n = 0;
    for (const auto& l : get()) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  // The mutex and the list are function statics shared by successive captures: the sink needs no
  // pointer to an object, and lines logged under an earlier capture stay until the next
  // constructor clears them.
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

}  // namespace testutil
