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
  auto pool = db::Open(*dir + "/quorvanel/quorvanel.db");
  if (!pool) {
    base::LogLine("open db:" + pool.error().message());
    return nullptr;
  }
  p->db = *pool;
  auto queries = db::Prepare(base::Context::Background(), *p->db);
  if (!queries) {
    base::LogLine("prepare queries:" + queries.error().message());
    return nullptr;
  }
  p->queries = std::move(*queries);
  return p;
}

void Program::Close(binding::Registry& registry) {
  if (!registry.Close(std::chrono::seconds(5))) return;
  (void)queries.Close();
  if (db) (void)db->Close();
}

}  // namespace app
