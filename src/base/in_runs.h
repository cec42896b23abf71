// Work over many independent items split into runs done on a few threads:
// the items of a large property (a hundred thousand addresses to normalise,
// say) take a fraction of the time, a small one stays on the calling thread.
#pragma once

#include <cstddef>
#include <functional>

namespace base {

// Calls each(run, from, to) for consecutive runs, numbered from 0, that
// together cover [0, n), and returns once every run is done. The runs go
// side by side (this thread takes the first) when n holds at least two runs
// of minRun items, at most half the processors' worth and never more than
// four; otherwise there is one run of everything, on this thread. Each run
// must touch only its own items. Returns the number of runs.
size_t InNumberedRuns(size_t n, size_t minRun, const std::function<void(size_t run, size_t from, size_t to)>& each);

// The same without the runs' numbers.
void InRuns(size_t n, size_t minRun, const std::function<void(size_t from, size_t to)>& each);

// How many runs InNumberedRuns makes of n items.
size_t RunsOf(size_t n, size_t minRun);

}  // namespace base
