// quorvatel-devserver [--port N] [--token T] [--open-file PATH] [--save-dir DIR] [--search-engines BASE]
//
// The back end and the embedded front end over loopback HTTP, for end-to-end
// tests and front-end work in a browser. Uses the same configuration folder
// and database as the desktop program, so tests point HOME or XDG_CONFIG_HOME
// at a temporary folder. Prints "listening on http://127.0.0.1:PORT" once it
// accepts connections; ends on SIGINT or SIGTERM. With --open-file (for
// tests) the service gets a shell without a window whose open dialog always
// answers PATH, so imports that ask for a file can be driven end to end.
// With --save-dir (for tests) its save dialog answers a new file in DIR, so
// exports can be driven end to end; without it exports fail as they do
// without a window.
// With --search-engines (for tests) the mention search asks servers under
// BASE in place of the public engines.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/export_service.h"
#include "app/program.h"
#include "app/service.h"
#include "base/hash.h"
#include "base/log.h"
#include "devserver/dialog_shell.h"
#include "devserver/server.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: quorvatel-devserver [--port N] [--token T] [--open-file PATH] [--save-dir DIR] "
               "[--search-engines BASE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string token;
  std::optional<std::string> openFile;
  std::optional<std::string> saveDir;
  std::optional<std::string> searchEngines;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if ((a == "--port" || a == "--token" || a == "--open-file" || a == "--save-dir" ||
         a == "--search-engines") && i + 1 < argc) {
      std::string_view v = argv[++i];
      if (a == "--search-engines") {
        searchEngines = std::string(v);
        continue;
      }
      if (a == "--save-dir") {
        saveDir = std::string(v);
        continue;
      }
      if (a == "--open-file") {
        openFile = std::string(v);
        continue;
      }
      if (a == "--token") {
        token = v;
        continue;
      }
      auto r = std::from_chars(v.data(), v.data() + v.size(), port);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || port < 0 || port > 65535) return usage();
    } else {
      return usage();
    }
  }
  bool madeToken = token.empty();
  if (madeToken) token = base::SHA256Hex(base::UUIDv4()).substr(0, 32);

  // Block the stop signals before any thread starts, so only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto program = app::OpenProgram();
  if (!program) return 1;

  binding::Registry registry;
  devserver::Server server(registry, token);
  std::unique_ptr<devserver::DialogShell> shell;
  if (openFile || saveDir)
    shell = std::make_unique<devserver::DialogShell>(openFile.value_or(""), saveDir.value_or(""));
  auto service = app::NewAppService(shell.get(), server.Emitter(), &program->queries, program->db);
  if (searchEngines) service->setSearchEngines(insearch::Engines::Under(*searchEngines));
  service->Bind(registry);
  // Without a save folder the bridge is a service without a window: every
  // export fails as it does there.
  app::DialogExports exports(*service, shell && shell->savesFiles() ? shell.get() : nullptr, shell.get(),
                             &program->queries, program->db);
  exports.Bind(registry);

  auto bound = server.Start(port);
  if (!bound) {
    base::LogLine(bound.error().message());
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", *bound);
  std::fflush(stdout);
  if (madeToken) std::fprintf(stderr, "open http://127.0.0.1:%d/?token=%s\n", *bound, token.c_str());

  int sig = 0;
  sigwait(&stopSignals, &sig);
  // The service's long work ends before the server stops: stopping it waits
  // for the calls it is serving, and an import is one long call.
  if (program->Close(registry, service.get())) server.Stop();
  std::fflush(nullptr);
  std::_Exit(0);
}
