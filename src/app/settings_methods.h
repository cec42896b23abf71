// Records of the settings methods that the settings store's own records do
// not already give.
#pragma once

#include <optional>
#include <vector>

#include "base/json.h"
#include "settings/records.h"

namespace app {

// A property's extractors as the front end gets them: null when there is no
// property to ask about, else a list (an empty one as []).
struct ExtractorList {
  std::optional<std::vector<settings::PropertyExtractor>> list;
};

}  // namespace app

template <>
struct base::json::Codec<app::ExtractorList> {
  using List = std::vector<settings::PropertyExtractor>;
  static void write(Writer& w, const app::ExtractorList& v, unsigned) {
    if (!v.list) return w.Null();
    Codec<List>::write(w, *v.list, EmptyList);
  }
  static void read(const Value& v, app::ExtractorList& out, Decoder& d) {
    if (v.isNull()) return out.list.reset();
    out.list.emplace();
    Codec<List>::read(v, *out.list, d);
  }
  static bool empty(const app::ExtractorList& v) { return !v.list; }
  static std::string goName() { return Codec<List>::goName(); }
};
