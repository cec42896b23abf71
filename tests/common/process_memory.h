// The resident memory of the processes this one started (a browser and its
// helpers), for tests and benchmarks that bound or report it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace testutil {

// Resident bytes of every process descended from this one.
inline size_t DescendantsResidentBytes() {
  std::map<int, int> parent;
  std::map<int, size_t> rss;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      int pid = atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream status(std::string("/proc/") + e->d_name + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("PPid:", 0) == 0) parent[pid] = atoi(line.c_str() + 5);
        if (line.rfind("VmRSS:", 0) == 0) rss[pid] = static_cast<size_t>(atol(line.c_str() + 6)) << 10;
      }
    }
    closedir(d);
  }
  const int self = getpid();
  size_t total = 0;
  for (const auto& [pid, bytes] : rss)
    for (int p = parent[pid], hops = 0; p > 1 && hops < 64; p = parent[p], ++hops)
      if (p == self) {
        total += bytes;
        break;
      }
  return total;
}

}  // namespace testutil
