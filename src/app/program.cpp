#include "app/program.h"

#include "app/service.h"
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

bool Program::Close(binding::Registry& registry, AppService* service) {
  // The long work is cancelled before the calls are waited for: an import
  // runs on its call, which would otherwise hold the close for as long as
  // the file takes.
  (void)registry.Close(std::chrono::milliseconds(0));
  if (service) service->Close();
  if (!registry.Close(std::chrono::seconds(5))) return false;
  (void)queries.Close();
  if (db) (void)db->Close();
  return true;
}

}  // namespace app
