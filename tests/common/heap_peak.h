// How far the process's memory rose above where it stood while some work
// ran. Under the address sanitizer the resident peak also counts the freed
// blocks the sanitizer holds back to catch late uses, so there the live heap
// is sampled instead; elsewhere the resident peak (VmHWM) is read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define QV_HEAP_PEAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HEAP_PEAK_ASAN 1
#endif
#endif
#ifdef QV_HEAP_PEAK_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testutil {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB, or -1.
inline long ProcStatusMiB(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size())) / 1024;
  return -1;
}

// Starts measuring when made; GrowthMiB stops and gives the rise of the peak
// over the start.
class HeapPeak {
 public:
  HeapPeak() {
#ifdef QV_HEAP_PEAK_ASAN
    start_ = __sanitizer_get_current_allocated_bytes();
    peak_ = start_;
    sampler_ = std::thread([this] {
      while (!done_.load()) {
        const size_t now = __sanitizer_get_current_allocated_bytes();
        if (now > peak_.load()) peak_.store(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
#else
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = static_cast<size_t>(ProcStatusMiB("VmRSS:"));
#endif
  }
  ~HeapPeak() { stop(); }
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  long GrowthMiB() {
    stop();
#ifdef QV_HEAP_PEAK_ASAN
    return static_cast<long>((peak_.load() - start_) >> 20);
#else
    return ProcStatusMiB("VmHWM:") - static_cast<long>(start_);
#endif
  }

 private:
  void stop() {
    done_ = true;
    if (sampler_.joinable()) sampler_.join();
  }
  size_t start_ = 0;  // bytes under the sanitizer, else MiB
  std::atomic<size_t> peak_{0};
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

}  // namespace testutil
