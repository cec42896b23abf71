// Error values and the Result<T> alias used by every fallible operation.
//
// An Error carries the text that callers (and ultimately the front end) see,
// plus an optional kind so code can branch on "no row" or "cancelled" without
// comparing message texts. Wrapping keeps the kind and the numeric code.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

enum class ErrorKind {
  None,
  NoRow,             // a one-row query found nothing
  Busy,              // the database was busy or locked
  Canceled,          // the context was cancelled
  DeadlineExceeded,  // the context's deadline passed
  NotFound,          // a file, key or entry does not exist
  Invalid,           // malformed input
  ReauthRequired,    // the vendor relay wants the Google account connected again
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::None, int code = 0)
      : message_(std::move(message)), kind_(kind), code_(code) {}

  const std::string& message() const { return message_; }
  const char* what() const { return message_.c_str(); }
  ErrorKind kind() const { return kind_; }
  // A subsystem-specific numeric code (the SQLite result code, an HTTP status, ...).
  int code() const { return code_; }
  bool is(ErrorKind k) const { return kind_ == k; }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::None;
  int code_ = 0;
};

template <class T = void>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::None,
                                   int code = 0) {
  return std::unexpected<Error>(Error(std::move(message), kind, code));
}
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

// "prefix: inner", keeping the inner error's kind and code.
Error Wrap(std::string_view prefix, const Error& inner);
inline std::unexpected<Error> FailWrap(std::string_view prefix, const Error& inner) {
  return std::unexpected<Error>(Wrap(prefix, inner));
}

inline Status Ok() { return {}; }

Error Canceled();
Error DeadlineExceeded();
Error NoRow();

}  // namespace base

// Propagates the error of a Result-returning expression; yields its value otherwise.
#define TRY(expr)                                                     \
  ({                                                                  \
    auto&& try_result_ = (expr);                                      \
    if (!try_result_) return ::std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                   \
  })

// Like TRY, but wraps the error text with a prefix first.
#define TRY_WRAP(prefix, expr)                                                  \
  ({                                                                            \
    auto&& try_result_ = (expr);                                                \
    if (!try_result_) return ::base::FailWrap((prefix), try_result_.error());   \
    std::move(try_result_).value();                                             \
  })
