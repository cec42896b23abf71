/*
 * Turns a call's name and optional fields into one text line for the logger, checking the fields
 * for numbers JSON cannot hold before they are encoded.
 */
#include "app/calllog.h"

#include <cmath>

#include "base/log.h"
#include "base/strings.h"
#include "urls/mask.h"

namespace app {

namespace {
// JSON has no NaN or infinity; report them as the encoder would.
std::optional<std::string> unsupported(const base::json::Value& v) {
  using T = base::json::Value::Type;
  switch (v.type()) {
    case T::Number: {
      double d = v.asDouble();
      if (std::isnan(d)) return "json: unsupported value: NaN";
      if (std::isinf(d)) return d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
      return std::nullopt;
    }
    // Containers are searched depth first, and the first bad number found ends the search.
    case T::Array:
      for (const auto& x : v.array())
        if (auto e = unsupported(x)) return e;
      return std::nullopt;
    case T::Object:
      for (const auto& [k, x] : v.object())
        if (auto e = unsupported(x)) return e;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}
}  // namespace

std::string callLogLine(std::string_view method, const std::optional<base::json::Value>& fields) {
  std::string line = "app_call method=";
  line += method;
  // Only absent fields end the line here; a JSON null is a present value and is still written.
  if (!fields) return line;
  // One bad number drops all the fields: {"a": 1, "b": [NaN]} gives only
  // "fields_encode_error=json: unsupported value: NaN".
  if (auto err = unsupported(*fields)) return line + " fields_encode_error=" + *err;
  return line + " fields=" + base::json::Write(*fields);
}

void logCall(std::string_view method, const std::optional<base::json::Value>& fields) {
  base::LogLine(callLogLine(method, fields));
}

void logCall(std::string_view method, std::initializer_list<std::pair<std::string_view, base::json::Value>> fields) {
  base::json::Value obj = base::json::Value::MakeObject();
  for (const auto& [k, v] : fields) obj.set(std::string(k), v);
  // An object value selects the overload taking an optional, so this doesn't call itself.
  logCall(method, obj);
}

std::string loggedAddress(std::string_view address) {
  return urls::MaskPasswordIn(std::string(address), base::TrimSpace(address));
}

}  // namespace app
