// How far a process's memory rises while a benchmark runs. The whole
// resident peak (VmHWM) counts every page of a memory-mapped database file
// the process touches, which is the kernel's file cache and not memory of
// the program; the anonymous resident size (heap, SQLite's page caches,
// thread stacks) is what a report of many pages must keep bounded, so it is
// sampled on its own.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace benchmem {

// A size of /proc/self/status in KiB ("VmRSS", "VmHWM", ...).
inline int64_t statusKiB(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::atoll(line.c_str() + key.size() + 1);
  return 0;
}

// Sets the resident peak (VmHWM) back to the resident size now.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Resident memory not backed by a file, in KiB: of this process, or of the
// process pid.
inline int64_t anonKiB(pid_t pid = 0) {
  long size = 0, resident = 0, shared = 0;
  const std::string statm = pid ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm";
  FILE* f = std::fopen(statm.c_str(), "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld %ld", &size, &resident, &shared) != 3) resident = shared = 0;
  std::fclose(f);
  return int64_t(resident - shared) * (sysconf(_SC_PAGESIZE) / 1024);
}

// The highest anonymous resident size while it lives, sampled every
// millisecond, and the level it started from (this process's freed heap
// handed back first; another process's, pid, as it stands).
class AnonPeak {
 public:
  explicit AnonPeak(pid_t pid = 0) : pid_(pid) {
    if (!pid_) malloc_trim(0);
    before_ = peak_ = anonKiB(pid_);
    sampler_ = std::thread([this] {
      while (!stop_.load()) {
        peak_ = std::max(peak_.load(), anonKiB(pid_));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~AnonPeak() { stop(); }
  AnonPeak(const AnonPeak&) = delete;
  AnonPeak& operator=(const AnonPeak&) = delete;
  void stop() {
    if (sampler_.joinable()) {
      stop_ = true;
      sampler_.join();
      peak_ = std::max(peak_.load(), anonKiB(pid_));
    }
  }
  double beforeMiB() const { return double(before_) / 1024; }
  double riseMiB() const { return double(peak_.load() - before_) / 1024; }

 private:
  pid_t pid_ = 0;
  int64_t before_ = 0;
  std::atomic<int64_t> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace benchmem
