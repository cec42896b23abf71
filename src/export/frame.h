// The pieces every saved file shares: where its bytes go (a byte sink), the
// error a service without a window answers, the proposed file name's stem
// and date, the byte-order mark ahead of CSV text and the quoting of CSV
// fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timeutil.h"

namespace exports {

// Where an export writes. Write takes every byte or fails.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual base::Status Write(std::string_view bytes) = 0;
};

// Appends to a string; never fails.
class StringSink : public ByteSink {
 public:
  base::Status Write(std::string_view bytes) override {
    out.append(bytes);
    return base::Ok();
  }
  std::string out;
};

// Writes to an open file descriptor it does not own; path only names it in
// errors ("write <path>: <reason>").
class FdSink : public ByteSink {
 public:
  FdSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  base::Status Write(std::string_view bytes) override;

 private:
  int fd_;
  std::string path_;
};

// Gathers writes into one block of about `size` bytes before handing them
// to `to`, so that a file of many short records costs a few large writes
// rather than two per record. A write that fills the block hands it on and
// answers that hand-on's error; Flush hands on what is left and must be
// called before the bytes are counted as written.
class BufferedSink : public ByteSink {
 public:
  explicit BufferedSink(ByteSink& to, size_t size = size_t(1) << 20) : to_(&to), size_(size) {}
  base::Status Write(std::string_view bytes) override;
  base::Status Flush();

 private:
  ByteSink* to_;
  size_t size_;
  std::string buf_;
};

// What every dialog export answers when the service runs without a window.
// Always this one value: callers tell it from every other failure with
// IsHeadlessError (its code is kHeadlessCode), and the text stays the one
// users see.
inline constexpr std::string_view kHeadlessMessage =
    "export requires desktop app (use API export endpoints for headless)";
inline constexpr int kHeadlessCode = 0x51564857;  // no other error carries it
const base::Error& HeadlessError();
bool IsHeadlessError(const base::Error& e);

// The property's name reduced to ASCII letters, digits, "-" and "_",
// lower-cased; "property-<id>" when nothing is left.
std::string fileNameStem(std::string_view name, int64_t id);
// The local calendar date of t as "2006-01-02".
std::string dateStamp(base::SysTime t);

inline constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";

// The byte-order mark, then the text; either write's error unwrapped.
base::Status writeCSVWithBOM(ByteSink& sink, std::string_view csv);

// One CSV field: quotes doubled, the whole quoted when it holds a comma, a
// quote, a carriage return or a line feed. A field that starts with "=",
// "+", "-", "@", a tab or a carriage return would run as a formula when the
// file is opened in a spreadsheet: it gets a leading apostrophe and is
// quoted.
std::string csvEscape(std::string_view field);

// Opens path for writing, created with permission bits perm (before the
// umask) or truncated; -1 with errno set on failure. A symbolic link in the
// path's place is refused (ELOOP), never followed: one planted in the save
// folder must not send an export over a file elsewhere.
int createExportFile(const std::string& path, unsigned perm);

// Creates or truncates path as createExportFile does and writes bytes; the
// error names the path ("open <path>: ...").
base::Status writeFileWhole(const std::string& path, std::string_view bytes, unsigned perm = 0644);

// The error text of a failed system call on path, as "<op> <path>: <reason>".
base::Error pathError(std::string_view op, const std::string& path, int err);

}  // namespace exports

namespace exports {

// Compact JSON text laid out with each member and element on its own line,
// indent once per level, ": " after keys; empty objects and lists stay "{}"
// and "[]"; no line feed after the last closing bracket.
std::string indentJSON(std::string_view compact, std::string_view indent = "  ");

}  // namespace exports
