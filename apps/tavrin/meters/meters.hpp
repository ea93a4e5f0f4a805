// Meter ballistics, apart from any window: the mixer's groups of stereo level meters (one per insert
// track, or one for the master) that fold the per-frame peaks into a pending maximum and, at each 33 ms
// tick of an injected clock, turn them into falling dB levels with a one-second peak hold and a latched
// clip light; and the gain-reduction meter of one compressor-like effect (the device panel's). The draw
// records of a meter
// (`meter_quads`) are built here too, so the view only replays them.
//
// Threads: the UI thread (plain values; time comes from the caller).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/clock.hpp"

namespace tavrin::app::meters {

inline constexpr auto kMeterPeriod = std::chrono::milliseconds(33);
inline constexpr float kMeterFall = 24.0f;     // dB per second: levels, holds and gain reduction
inline constexpr float kMeterFloor = -120.0f;  // dB
inline constexpr auto kHoldTime = std::chrono::seconds(1);

struct MeterChannel {
  Duration hold_age{};
  float level = kMeterFloor;
  float peak_hold = kMeterFloor;
  bool clip = false;
  bool operator==(const MeterChannel&) const = default;
};

struct MeterState {
  MeterChannel left;
  MeterChannel right;
  bool operator==(const MeterState&) const = default;
};

using Peak = std::pair<float, float>;  // linear amplitudes, 1.0 full scale

// The meters' own 33 ms pace on a frame clock that does not divide it: a tick is due one period after
// the previous due time (not after the frame that ran it), so ticks average 33 ms; a tick that fell a
// whole period behind starts afresh from now. The ballistics use the measured time between ticks.
class MeterPace {
 public:
  explicit MeterPace(Instant now) : last_(now), next_(now + kMeterPeriod) {}
  bool due(Instant now) const { return now >= next_ || now < last_; }
  // A tick ran at `now`: the time since the previous one (zero when the clock went backwards).
  Duration ticked(Instant now);

 private:
  Instant last_;
  Instant next_;
};

// One group of meters.
class MeterBank {
 public:
  explicit MeterBank(Instant now) : pace_(now) {}

  // A frame's peaks: each channel of `pending` keeps the larger of itself and the new peak.
  void fold(const std::vector<Peak>& peaks);
  // Whether a tick is due (the 33 ms pace).
  bool due(Instant now) const { return pace_.due(now); }
  // The ballistics step: folds `peaks`, takes the pending maxima, resizes to `count` meters and moves
  // levels, holds and clip lights. True when what is drawn changed (a tenth of a dB above −60, a clip
  // light, the number of meters).
  bool tick(Instant now, std::size_t count, const std::vector<Peak>& peaks);
  // Clears both clip lights of meter `i`; true when one was lit.
  bool clear_clip(std::size_t i);
  bool clipped(std::size_t i) const;

  const std::vector<MeterState>& states() const { return states_; }
  const std::vector<Peak>& pending() const { return pending_; }

 private:
  std::vector<MeterState> states_;
  std::vector<Peak> pending_;
  MeterPace pace_;
};

// dB of a linear peak: 20·log10(p) above 1e-6, else −120.
float peak_db(float peak) noexcept;

// The gain-reduction meter of one effect: the largest reduction between ticks, shown falling at
// 24 dB per second.
class GainReductionMeter {
 public:
  explicit GainReductionMeter(Instant now) : pace_(now) {}
  // Points the meter at an effect (none: nothing). A new target resets the reading; true then.
  bool watch(std::optional<std::string> effect);
  const std::optional<std::string>& effect() const { return effect_; }
  bool due(Instant now) const { return pace_.due(now); }
  // Folds the watched effect's current reduction from the live list.
  void collect(const std::vector<std::pair<std::string, float>>& reductions);
  // The ballistics step; true when the reading changed by a tenth of a dB.
  bool tick(Instant now, const std::vector<std::pair<std::string, float>>& reductions);
  float shown() const { return shown_; }
  // Height of the fill of a `height` px bar (0..24 dB, top down).
  float fill(float height) const;
  // The reading: "3.2 dB".
  std::string reading() const;

 private:
  std::optional<std::string> effect_;
  MeterPace pace_;
  float shown_ = 0;
  float peak_ = 0;
};

// ---- drawing ----

struct MeterQuad {
  float x = 0, y = 0, w = 0, h = 0;
  std::uint32_t colour = 0;
  float radius = 0;
  bool operator==(const MeterQuad&) const = default;
};

// The draw records of one stereo meter whose left channel's left edge is at `x` and whose scale runs from
// `top` down `length` px (window coordinates; the strip's fader gives them): per channel the background,
// the level (green, amber above −6 dB), the hold line and the clip light 6 px above the scale. Nothing
// while `length` is not positive.
std::vector<MeterQuad> meter_quads(const MeterState& state, float x, float top, float length);

}  // namespace tavrin::app::meters
