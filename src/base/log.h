// The process-wide log: plain lines on standard error, each prefixed with the
// local date and time ("2006/01/02 15:04:05 "), written whole under a lock.
// No levels. Never pass a secret to it.
#pragma once

#include <fmt/core.h>

#include <string_view>

namespace base {

void LogLine(std::string_view text);

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

// Redirects log output (tests); nullptr restores standard error.
using LogSink = void (*)(std::string_view line);
void SetLogSink(LogSink sink);

}  // namespace base
