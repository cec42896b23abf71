// The start-up and shut-down steps the desktop program and the dev bridge
// share: configuration folder, database, prepared queries.
#pragma once

#include <memory>
#include <string>

#include "bind/registry.h"
#include "db/open.h"
#include "db/queries.h"

namespace app {

struct Program {
  std::string configDir;
  std::shared_ptr<db::Pool> db;
  db::Queries queries;

  // Stops taking calls, lets the running ones finish (for a bounded time),
  // then closes the prepared queries and the database. When a call is still
  // running the database stays open: the process is about to end, and
  // closing it under that call would be worse than leaving it to the exit.
  void Close(binding::Registry& registry);
};

// Runs the start-up steps, logging "configDir: <folder>"; on failure logs
// the reason ("open db:...", "prepare queries:...") and returns null, and
// the caller ends with status 1.
std::unique_ptr<Program> OpenProgram();

}  // namespace app
