// Reads that do not depend on one another, run at the same time on the
// connections of a pool: each statement leases a connection of its own, so
// a view made of several whole-property reads takes about as long as its
// longest one instead of their sum.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "db/sql.h"

namespace db {

// How many independent reads may run at once on d: as many as the pool
// opens connections; on anything else (a transaction is one connection) one
// at a time.
size_t ReadsAtOnce(DBTX* d);

// Runs every task once, at most atOnce of them at a time (this thread runs
// some of them too), and returns when all have finished. Tasks start in the
// order given, so the longest should come first. A task holds at most one
// connection at a time (each read finishes before the next begins), so tasks
// waiting for a connection never wait on one another.
void RunSideBySide(const std::vector<std::function<void()>>& tasks, size_t atOnce);

}  // namespace db
