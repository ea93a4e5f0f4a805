// Monotonic time for the application state: status clearing, playhead estimates, autosave pacing and
// the typing keyboard's note times. The window passes the system clock; tests pass a ManualClock.
//
// Threads: `now` may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace tavrin::app {

// A reading of the monotonic clock.
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() noexcept = 0;
};

// std::chrono::steady_clock.
std::shared_ptr<Clock> system_clock();

// A clock that moves only when told to (tests). Starts at an arbitrary fixed reading.
class ManualClock final : public Clock {
 public:
  ManualClock() = default;
  Instant now() noexcept override { return Instant(Duration(ns_.load(std::memory_order_relaxed))); }
  void advance(Duration d) noexcept { ns_.fetch_add(d.count(), std::memory_order_relaxed); }
  void set(Instant t) noexcept { ns_.store(t.time_since_epoch().count(), std::memory_order_relaxed); }

 private:
  std::atomic<Duration::rep> ns_{Duration::rep{1'000'000'000'000}};
};

// Seconds between two instants; 0 when `later` is earlier than `earlier`.
double seconds_since(Instant earlier, Instant later) noexcept;

}  // namespace tavrin::app
