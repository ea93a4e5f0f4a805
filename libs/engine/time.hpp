// Engine time: ticks (960 per quarter note) to sample positions and back. Any thread, real-time safe.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/num.hpp"

namespace tavrin::engine {

inline constexpr std::int64_t ticks_per_beat = 960;
inline constexpr std::int64_t ticks_per_whole = 3840;

// A non-finite or non-positive tempo plays at 120 beats per minute.
inline double sanitize_tempo(double tempo_bpm) noexcept {
  return (std::isfinite(tempo_bpm) && tempo_bpm > 0.0) ? tempo_bpm : 120.0;
}

// round(ticks × 60 × rate ÷ (tempo × 960)), half away from zero, saturated to the 64-bit range
// (huge tick values give the largest or smallest position instead of overflowing).
inline std::int64_t tick_to_sample(std::int64_t tick, double tempo, std::uint32_t rate) noexcept {
  const double v = static_cast<double>(tick) * 60.0 * static_cast<double>(rate) / (tempo * 960.0);
  return base::round_sat<std::int64_t>(v);
}

// round(tempo × samples × 960 ÷ (rate × 60)), half away from zero, saturated.
inline std::int64_t sample_to_tick(std::int64_t sample, double tempo, std::uint32_t rate) noexcept {
  const double v = tempo * static_cast<double>(sample) * 960.0 / (static_cast<double>(rate) * 60.0);
  return base::round_sat<std::int64_t>(v);
}

// Bar length in ticks: numerator × floor(3840 ÷ max(denominator, 1)).
inline std::int64_t bar_ticks(std::uint8_t numerator, std::uint8_t denominator) noexcept {
  return static_cast<std::int64_t>(numerator) * (ticks_per_whole / (denominator < 1 ? 1 : denominator));
}

// The furthest song tick that expansions (pattern repetitions in clips, lane repetitions) reach: twelve
// hours of song time at the tempo, far beyond the longest render, so absurd clip lengths stay bounded.
inline std::int64_t song_tick_limit(double tempo_bpm) noexcept {
  return base::round_sat<std::int64_t>(12.0 * 3600.0 * sanitize_tempo(tempo_bpm) / 60.0 * 960.0);
}

}  // namespace tavrin::engine
