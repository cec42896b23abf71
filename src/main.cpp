// The desktop program: opens the store, builds the service, binds it to the
// window's web view and runs the window until the application quits.
#include <cstdio>
#include <cstdlib>

#include "app/export_service.h"
#include "app/menu.h"
#include "app/program.h"
#include "app/service.h"
#include "base/log.h"
#include "shell/window.h"

int main() {
  shell::PrepareRendering();
  auto program = app::OpenProgram();
  if (!program) return 1;

  binding::Registry registry;
  shell::Application shellApp(shell::Options{}, registry);
  auto service = app::NewAppService(&shellApp, nullptr, &program->queries, program->db);
  service->Bind(registry);
  app::DialogExports exports(*service, &shellApp, &shellApp, &program->queries, program->db);
  exports.Bind(registry);
  (void)service->ServiceStartup(base::Context::Background());
  shellApp.SetOpenExternal([svc = service.get()](const std::string& url) {
    if (app::toShellSafeHTTPURL(url).empty()) return false;
    svc->openExternalURL(url);
    return true;
  });

  int status = shellApp.Run();
  if (status != 0) {
    base::Logf("run application: exit status {}", status);
    std::fflush(nullptr);
    std::_Exit(1);
  }
  (void)program->Close(registry, service.get());
  // Background tasks are neither stopped nor awaited: end here, before any
  // static destructor could run under them.
  std::fflush(nullptr);
  std::_Exit(0);
}
