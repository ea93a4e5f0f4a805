// Time for the window toolkit. Everything that depends on time (the frame tick, one-shot timers,
// click counting, tooltip delays) reads the window's clock, so tests drive time by hand.
//
// Threads: a clock is read on the UI thread; `ManualClock` is advanced by the test on that thread.
#pragma once

#include <chrono>

namespace tavrin::ui {

using Millis = std::chrono::milliseconds;
using Nanos = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary start.
  virtual Nanos now() const = 0;
};

// The steady system clock.
class SystemClock final : public Clock {
 public:
  Nanos now() const override;
};

// A clock that moves only when told to. Starts at 1 s, so a zero time stamp never looks recent.
class ManualClock final : public Clock {
 public:
  Nanos now() const override { return now_; }
  void advance(Nanos d) { now_ += d; }
  void set(Nanos t) { now_ = t; }

 private:
  Nanos now_ = std::chrono::seconds(1);
};

}  // namespace tavrin::ui
