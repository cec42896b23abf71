// Opening the database file: the connection pool with its per-connection
// settings, the schema, the full-text index and the start-up repairs.
//
//   auto pool = TRY(db::Open(configDir + "/quorvanel/quorvanel.db"));
//   ... use *pool as a db::DBTX, prepare db::Queries on it ...
//   pool->Close();   // at exit, after the prepared queries
//
// Errors are those of the failing step, unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "db/sql.h"

namespace db {

// Opens (creating when missing) the database at path: creates its folder with
// mode 0700, builds the pool, brings the file to the current schema, builds the
// full-text index when it is missing or unmarked, removes duplicate
// integration accounts, and returns the pool.
//
// Sizing comes from the environment: MORV_DB_MAX_OPEN_CONNS (default: the
// processors this process may run on, clamped to 4..8), MORV_DB_CACHE_SIZE_KB
// (default 262144) and MORV_DB_MMAP_SIZE_BYTES (default: as much of the file
// as SQLite maps, 2 GiB in Debian's build).
base::Result<std::shared_ptr<Pool>> Open(const std::string& path);

// The environment variable's value when it is set, a decimal integer and
// greater than 0; otherwise def.
int64_t envInt(const char* name, int64_t def);

// The default connection limit: the processors in this process's affinity
// mask, raised to 4 and lowered to 8.
int64_t defaultMaxOpenConns();
int64_t connLimitForCPUs(int64_t cpus);

// The SQLite URI file name for an absolute path, with the characters that a
// URI gives meaning to ("?", "#", "%") escaped so any folder name opens the
// file it names.
std::string sqliteURI(std::string_view absPath);

// The pragmas each new connection runs, in order.
std::vector<std::string> connectionPragmas(int64_t cacheSizeKB, int64_t mmapSizeBytes);

base::Result<bool> ftsTableExists(DBTX& d);
base::Result<int64_t> userVersion(DBTX& d);
// Creates the full-text table and its triggers and fills it from the stored
// pages, unless the table exists and user_version marks it as built.
base::Status ensureScrapeResultsFTS(DBTX& d);
// Keeps the oldest integration account per (provider, e-mail) and adds the
// unique index over that pair. Failures are ignored.
void migrateIntegrationAccounts(DBTX& d);

}  // namespace db
