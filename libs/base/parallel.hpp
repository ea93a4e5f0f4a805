// Independent pieces of work spread over a few threads. Any thread may call it.
#pragma once

#include <cstddef>
#include <functional>

namespace tavrin::base {

// Runs work(i) once for every i in [0, count) on at most `max_threads` threads (0: as many as the machine
// has cores), the calling thread being one of them, and returns when every piece is done. Work that writes
// its result at its own index keeps the order of the indexes whatever thread ran it. When no further
// thread can be started, the threads that exist (at least the caller's) do the rest. If pieces throw, the
// others still run and the first exception is rethrown at the end.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work,
                  std::size_t max_threads = 0);

}  // namespace tavrin::base
