// A byte sink that only counts what an export writes into it.
#pragma once

#include <cstdint>
#include <string_view>

#include "export/frame.h"

namespace benchapp {

class CountingSink : public exports::ByteSink {
 public:
  base::Status Write(std::string_view b) override {
    bytes += int64_t(b.size());
    return base::Ok();
  }
  int64_t bytes = 0;
};

}  // namespace benchapp
