/*
 * Stamps and terminates each line on the caller's stack, then takes one lock to choose the sink or
 * stderr and write.
 */
#include "base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace base {
namespace {
std::mutex logMu;
LogSink sink = nullptr;
}  // namespace

void SetLogSink(LogSink s) {
  std::lock_guard<std::mutex> lock(logMu);
  sink = s;
}

void LogLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line(stamp);
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> lock(logMu);
  if (sink) {
    // The sink runs with logMu held, so it must not call LogLine or SetLogSink: the mutex is not
    // recursive.
    sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace base
