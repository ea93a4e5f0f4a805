/*
 * Provides one shared steady clock, created on first use, and a difference in seconds that is
 * never negative.
 */
#include "state/clock.hpp"

namespace tavrin::app {

namespace {
class SteadyClock final : public Clock {
 public:
  Instant now() noexcept override { return std::chrono::steady_clock::now(); }
};
}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

double seconds_since(Instant earlier, Instant later) noexcept {
  // Equal or reversed instants give 0, so callers need no check.
  if (later <= earlier) return 0.0;
  return std::chrono::duration<double>(later - earlier).count();
}

}  // namespace tavrin::app
