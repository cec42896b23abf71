#include "app/program.h"

#include "app/startup.h"
#include "base/log.h"

namespace app {

std::unique_ptr<Program> OpenProgram() {
  auto dir = UserConfigDir();
  if (!dir) {
    base::LogLine(dir.error().message());
    return nullptr;
  }
  base::Logf("configDir: {}", *dir);
  auto p = std::make_unique<Program>();
  p->configDir = *dir;
  return p;
}

void Program::Close(binding::Registry& registry) {
  if (!registry.Close(std::chrono::seconds(5))) return;
}

}  // namespace app
