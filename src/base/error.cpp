/*
 * Builds the shared errors and adds context to them: Wrap turns "open" and "denied" into "open:
 * denied" but keeps the inner kind and code, so callers can still test for them.
 */
#include "base/error.h"

namespace base {

Error Wrap(std::string_view prefix, const Error& inner) {
  std::string text;
  text.reserve(prefix.size() + 2 + inner.message().size());
  text.append(prefix).append(": ").append(inner.message());
  return Error(std::move(text), inner.kind(), inner.code());
}

Error Canceled() { return Error("context canceled", ErrorKind::Canceled); }
Error DeadlineExceeded() { return Error("context deadline exceeded", ErrorKind::DeadlineExceeded); }
Error NoRow() { return Error("sql: no rows in result set", ErrorKind::NoRow); }

}  // namespace base
