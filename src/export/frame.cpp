/*
 * Carries export bytes to a string, a buffer or a file, and shapes names, CSV fields and JSON text
 * on the way. The sinks stack: a BufferedSink gathers small writes for another sink, and an FdSink
 * loops until the system has taken them all. System call failures go through pathError, which
 * needs errno as the failed call left it.
 */
#include "export/frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace exports {

const base::Error& HeadlessError() {
  static const base::Error err(std::string(kHeadlessMessage), base::ErrorKind::None, kHeadlessCode);
  return err;
}

// Both are compared because the code alone is not enough of a mark: pathError puts errno values
// into the same field.
bool IsHeadlessError(const base::Error& e) {
  return e.code() == kHeadlessCode && e.message() == kHeadlessMessage;
}

// Works byte by byte, so "Café 5" becomes "caf5", and a name written wholly in non-ASCII letters
// with id 7 becomes "property-7".
std::string fileNameStem(std::string_view name, int64_t id) {
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z')
      out += char(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out += c;
  }
  if (out.empty()) out = "property-" + std::to_string(id);
  return out;
}

std::string dateStamp(base::SysTime t) { return base::LocalDate(t); }

base::Status writeCSVWithBOM(ByteSink& sink, std::string_view csv) {
  if (auto st = sink.Write(kUTF8BOM); !st) return st;
  return sink.Write(csv);
}

// For example a"b becomes "a""b", and =1+2 becomes "'=1+2". A negative number such as -5 starts
// like a formula too and gets the same treatment.
std::string csvEscape(std::string_view field) {
  bool formula = !field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                                    field[0] == '\t' || field[0] == '\r');
  std::string s;
  s.reserve(field.size() + 2);
  if (formula) s += '\'';
  bool quote = formula;
  for (char c : field) {
    if (c == '"') s += '"';
    if (c == '"' || c == ',' || c == '\r' || c == '\n') quote = true;
    s += c;
  }
  if (!quote) return s;
  return '"' + s + '"';
}

base::Error pathError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  // The system's texts start with a capital; ours read as one sentence.
  if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
  return base::Error(std::string(op) + " " + path + ": " + reason,
                     err == ENOENT ? base::ErrorKind::NotFound : base::ErrorKind::None, err);
}

base::Status FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(pathError("write", path_, errno));
    }
    // The system may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(size_t(n));
  }
  return base::Ok();
}

base::Status BufferedSink::Write(std::string_view bytes) {
  // With a size of 10 and 6 bytes held, 3 more are kept, while 4 more send the 6 on and are then
  // held themselves.
  if (buf_.size() + bytes.size() < size_) {
    buf_.append(bytes);
    return base::Ok();
  }
  // Full: what was gathered goes first, then a write as large as the block
  // goes on whole instead of through it.
  if (!buf_.empty()) {
    auto st = to_->Write(buf_);
    buf_.clear();
    if (!st) return st;
  }
  if (bytes.size() >= size_) return to_->Write(bytes);
  buf_.append(bytes);
  return base::Ok();
}

base::Status BufferedSink::Flush() {
  if (buf_.empty()) return base::Ok();
  // The buffer is emptied even when the write fails, so a second Flush would answer Ok; the first
  // error is the one to keep.
  auto st = to_->Write(buf_);
  buf_.clear();
  return st;
}

int createExportFile(const std::string& path, unsigned perm) {
  // perm counts only when the file is created; an existing file keeps its own mode.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, perm);
}

base::Status writeFileWhole(const std::string& path, std::string_view bytes, unsigned perm) {
  int fd = createExportFile(path, perm);
  if (fd < 0) return std::unexpected(pathError("open", path, errno));
  FdSink sink(fd, path);
  auto st = sink.Write(bytes);
  // The close runs in either case, but its error is reported only when the write succeeded, so
  // that the earlier cause is not hidden.
  if (::close(fd) != 0 && st) return std::unexpected(pathError("close", path, errno));
  return st;
}

}  // namespace exports

namespace exports {

std::string indentJSON(std::string_view in, std::string_view indent) {
  std::string out;
  out.reserve(in.size() * 2);
  int depth = 0;
  auto newline = [&] {
    out += '\n';
    for (int i = 0; i < depth; ++i) out += indent;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    switch (c) {
      case '"': {
        // Strings are copied whole, so brackets, commas and colons inside them cause no layout. A
        // backslash skips two bytes, which keeps \" from ending the string.
        size_t j = i + 1;
        while (j < in.size() && in[j] != '"') j += in[j] == '\\' ? 2 : 1;
        out.append(in.substr(i, j + 1 - i));
        i = j;
        break;
      }
      case '{':
      case '[': {
        char close = c == '{' ? '}' : ']';
        out += c;
        if (i + 1 < in.size() && in[i + 1] == close) {
          out += close;
          ++i;
          break;
        }
        ++depth;
        newline();
        break;
      }
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace exports
