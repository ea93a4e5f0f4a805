/*
 * Each thread, the caller included, takes the next index from a shared atomic counter until count
 * is reached, so a slow piece holds up one thread only; the first exception is kept under a mutex
 * and rethrown after the join.
 */
#include "base/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::base {

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t max_threads) {
  if (count == 0) return;
  if (max_threads == 0) max_threads = std::max(1u, std::thread::hardware_concurrency());
  // Both operands are at least 1 here, so the subtraction, which leaves out the caller, cannot
  // wrap.
  const std::size_t helpers = std::min(count, max_threads) - 1;

  std::atomic<std::size_t> next{0};
  std::mutex fault_mutex;
  std::exception_ptr fault;
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(fault_mutex);
        if (!fault) fault = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < helpers; ++t) {
      try {
        threads.emplace_back(drain);
      } catch (...) {
        break;  // no more threads to be had
      }
    }
    drain();
  }  // joined
  if (fault) std::rethrow_exception(fault);
}

}  // namespace tavrin::base
