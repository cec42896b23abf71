// 32-bit floats in Go's JSON forms, for the records that carry them (page
// embeddings): written as the shortest text that reads back to the same
// float, read as a JSON number.
#pragma once

#include <string>

#include "base/json.h"

namespace base::json {

// Go's text for a float32: the shortest digits that read back to the same
// 32-bit float, exponent form below 1e-6 and from 1e21 on.
std::string FormatFloat32(float f);

template <>
struct Codec<float> {
  static void write(Writer& w, float x, unsigned) { w.Number(FormatFloat32(x)); }
  static void read(const Value& v, float& x, Decoder& d) {
    if (v.isNull()) return;
    if (!v.isNumber()) return d.typeError(v, "float32");
    x = static_cast<float>(v.asDouble());
  }
  static bool empty(float x) { return x == 0; }
  static std::string goName() { return "float32"; }
};

}  // namespace base::json
