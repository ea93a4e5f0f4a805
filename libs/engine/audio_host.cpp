/*
 * Wraps the standard steady clock and thread sleep. The clock object holds no state, so readings
 * from separate instances compare directly, and interrupt() keeps its empty default, so a sleep
 * runs its full time.
 */
#include "engine/audio_host.hpp"

#include <chrono>
#include <thread>

namespace tavrin::engine {
namespace {

class SteadyClock final : public Clock {
 public:
  std::uint64_t now_ns() noexcept override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void sleep_ns(std::uint64_t ns) override { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  return std::make_shared<SteadyClock>();
}

}  // namespace tavrin::engine
