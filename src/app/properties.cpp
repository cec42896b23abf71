#include "app/service.h"

namespace app {

void AppService::bindProperties(binding::Binder<AppService>&) {}

}  // namespace app

namespace app {

base::Result<std::vector<std::pair<int64_t, std::string>>> AppService::menuProperties() {
  return base::Fail("app not initialised");
}

}  // namespace app
