// The start-up and shut-down steps the desktop program and the dev bridge
// share: configuration folder, database, prepared queries.
#pragma once

#include <memory>
#include <string>

#include "bind/registry.h"
#include "db/open.h"
#include "db/queries.h"

namespace app {

class AppService;

struct Program {
  std::string configDir;
  std::shared_ptr<db::Pool> db;
  db::Queries queries;

  // Stops taking calls, ends the service's long work (imports, crawls,
  // sitemap walks, extraction), lets the running calls finish (for a bounded
  // time), then closes the prepared queries and the database; true when no
  // call was left running. When one is, the database stays open: the
  // process is about to end, and closing it under that call would be worse
  // than leaving it to the exit.
  bool Close(binding::Registry& registry, AppService* service);
};

// Runs the start-up steps, logging "configDir: <folder>"; on failure logs
// the reason ("open db:...", "prepare queries:...") and returns null, and
// the caller ends with status 1.
std::unique_ptr<Program> OpenProgram();

}  // namespace app
