// The per-call log line most bound methods write first.
#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "base/json.h"

namespace app {

// The line logCall writes (without the logger's time prefix):
//   "app_call method=M"                         without fields
//   "app_call method=M fields={...}"            compact JSON, keys sorted
//   "app_call method=M fields_encode_error=E"   when a field cannot be encoded
std::string callLogLine(std::string_view method, const std::optional<base::json::Value>& fields);
void logCall(std::string_view method, const std::optional<base::json::Value>& fields = std::nullopt);
// The same with the fields written in place:
//   logCall("StartCrawl", {{"property_id", id}, {"url", url}});
void logCall(std::string_view method, std::initializer_list<std::pair<std::string_view, base::json::Value>> fields);
// An address as a log line shows it: as given, with any password masked.
std::string loggedAddress(std::string_view address);

}  // namespace app
