/*
 * Gives notes seeded variation in onset and velocity, and moves onsets towards a straight or swung
 * grid. Rounding goes through floor division, so that negative values round in the same direction
 * as positive ones. The swing and quantize functions work in 128-bit integers and saturate on the
 * way back to 64 bits.
 */
#include "theory/rhythm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "base/num.hpp"
#include "theory/rng.hpp"

namespace tavrin::theory {

using base::div_floor;
using base::mod_floor;

namespace {
constexpr std::array<std::string_view, 4> kLevelNames = {"off", "tight", "natural", "loose"};
}

std::string_view humanize_level_name(HumanizeLevel level) {
  return kLevelNames[static_cast<std::size_t>(level) % 4];
}
std::optional<HumanizeLevel> humanize_level_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kLevelNames.size(); ++i)
    if (kLevelNames[i] == name) return static_cast<HumanizeLevel>(i);
  return std::nullopt;
}

HumanizeAmounts HumanizeAmounts::for_level(HumanizeLevel level) {
  switch (level) {
    case HumanizeLevel::Off:
      return {0, 0, 0, 0};
    case HumanizeLevel::Tight:
      return {4000, 4000, 0, 0};
    case HumanizeLevel::Natural:
      return {10000, 8000, 0, 0};
    case HumanizeLevel::Loose:
      return {17500, 12500, 0, 0};
  }
  return {};
}

std::vector<TNote> humanize(const std::vector<TNote>& notes, HumanizeAmounts a, std::uint8_t numerator,
                            std::uint8_t denominator, std::uint64_t seed, double tempo) {
  // These limits, with the tempo limit below, keep the product in ticks inside 64 bits: the
  // largest offset at tempo 2000 makes 10000000 * 2000000 * 1920, about 3.8e16.
  a.timing_us = std::clamp<std::int64_t>(a.timing_us, 0, 1'000'000);
  a.velocity_milli = std::clamp<std::int64_t>(a.velocity_milli, 0, 127'000);
  a.offset_us = std::clamp<std::int64_t>(a.offset_us, -10'000'000, 10'000'000);
  a.accent = std::clamp(a.accent, -127, 127);
  if (!std::isfinite(tempo)) tempo = 120;
  tempo = std::clamp(tempo, 1.0, 2000.0);
  const auto bpm_milli = static_cast<std::int64_t>(std::floor(tempo * 1000 + 0.5));
  auto ticks = [&](std::int64_t us) {
    // Converts microseconds to ticks at 960 per quarter, rounding halves up: 10000 us at tempo 120
    // is 19.2 and gives 19.
    return div_floor(us * bpm_milli * 1920 + 60'000'000'000, 120'000'000'000);
  };

  const std::int64_t n = numerator <= 1 ? 1 : numerator;
  const std::int64_t d = denominator <= 1 ? 1 : denominator;
  const std::int64_t bar = n * 3840 / d;
  const std::int64_t beat = d == 8 ? ((n == 6 || n == 9 || n == 12) ? 1440 : 480) : 3840 / d;
  const std::int64_t half = bar / 2;

  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0);
  // Noise is indexed by time and pitch order, while out keeps the order of the input.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (notes[x].start != notes[y].start) return notes[x].start < notes[y].start;
    return notes[x].pitch < notes[y].pitch;
  });

  std::vector<TNote> out = notes;
  std::uint64_t timing_pos = 0;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    std::size_t idx = order[rank];
    const TNote& in = notes[idx];
    // Advances only on a new onset, so the notes of a chord share one timing shift, while velocity
    // below draws by rank, note by note.
    if (rank > 0 && in.start != notes[order[rank - 1]].start) ++timing_pos;
    TNote& o = out[idx];
    std::int64_t r = pink_milli(seed, 1, timing_pos);
    std::int64_t jitter = div_floor(2 * a.timing_us * r + 1000, 2000);
    o.start = std::max<std::int64_t>(0, base::saturating_add(in.start, ticks(jitter + a.offset_us)));

    // Grades the position in the bar, later scaled by accent. In 4/4, position 0 gets 2, 1920 gets
    // 1, 960 gets 0, 480 gets -1 and 240 gets -2. A bar with an odd count of beats has no half-bar
    // grade.
    std::int64_t p = mod_floor(in.start, bar);
    int step;
    if (p == 0)
      step = 2;
    else if (p == half && bar % 2 == 0 && (bar / beat) % 2 == 0)
      step = 1;
    else if (p % beat == 0)
      step = 0;
    else if (p % 480 == 0)
      step = -1;
    else
      step = -2;

    std::int64_t q = pink_milli(seed, 2, rank);
    std::int64_t vel = in.velocity + div_floor(2 * a.velocity_milli * q + 1'000'000, 2'000'000) +
                       static_cast<std::int64_t>(step) * a.accent;
    o.velocity = static_cast<std::uint8_t>(std::clamp<std::int64_t>(vel, 1, 127));
    o.length = std::max<std::int64_t>(in.length, 1);
    o.pitch = std::min<std::uint8_t>(in.pitch, 127);
    o.slide = false;
  }

  std::vector<std::size_t> by_pitch(notes.size());
  std::iota(by_pitch.begin(), by_pitch.end(), 0);
  std::stable_sort(by_pitch.begin(), by_pitch.end(), [&](std::size_t x, std::size_t y) {
    if (out[x].pitch != out[y].pitch) return out[x].pitch < out[y].pitch;
    return out[x].start < out[y].start;
  });
  for (std::size_t k = 0; k + 1 < by_pitch.size(); ++k) {
    std::size_t x = by_pitch[k], y = by_pitch[k + 1];
    if (out[x].pitch != out[y].pitch) continue;
    // Shortens only neighbours of equal pitch that were apart in the input, so overlaps already
    // there stay. Notes at 0 and 240, the first 240 long, moved to 5 and 238 leave the first with
    // length 233.
    bool apart_before = notes[y].start >= base::saturating_add(notes[x].start, notes[x].length);
    if (apart_before && out[y].start < base::saturating_add(out[x].start, out[x].length))
      out[x].length = std::max<std::int64_t>(out[y].start - out[x].start, 1);
  }
  return out;
}

namespace {
// Wide arithmetic so that onsets anywhere in the 64-bit range neither overflow nor lose exactness.
__extension__ typedef __int128 Wide;
Wide wide_div_floor(Wide a, Wide b) {
  Wide q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}
Wide wide_mod_floor(Wide a, Wide b) {
  return a - wide_div_floor(a, b) * b;
}
std::int64_t narrow(Wide v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}
// Maps the first half of a period onto amount thousandths of it and the second half onto the rest,
// so 500 is straight. With period 960 and amount 667 the midpoint 480 moves to 640. The period
// must be positive.
Wide wide_swing(Wide x, Wide period, std::uint16_t amount) {
  Wide w = std::min<int>(amount, 1000);
  Wide o = wide_mod_floor(x, period);
  Wide base = wide_div_floor(x, period) * period;
  if (2 * o < period) return base + wide_div_floor(2 * (2 * o * w) + 1000, 2000);
  return base + wide_div_floor(2 * (period * w + (2 * o - period) * (1000 - w)) + 1000, 2000);
}
}  // namespace

std::int64_t swing_line(std::int64_t x, std::int64_t period, std::uint16_t amount) {
  return narrow(wide_swing(x, period, amount));
}

std::int64_t quantize_notes(std::int64_t onset, const QuantizeSettings& s) {
  const Wide a = onset;
  Wide target = a;
  if (!s.swing) {
    if (s.grid > 0) target = wide_div_floor(2 * a + s.grid, 2 * Wide{s.grid}) * s.grid;
  } else {
    Wide grid = std::max<std::int64_t>(s.grid, 1);
    Wide k = wide_div_floor(a, grid);
    std::optional<Wide> best;
    // Tries five lines around the onset, because swing shifts them and the nearest need not be one
    // of the two beside it. On a tie the later one wins.
    for (Wide j = k - 2; j <= k + 2; ++j) {
      Wide x = j * grid;
      if (s.swing->period > 0) x = wide_swing(x, s.swing->period, s.swing->amount);
      Wide dist = x > a ? x - a : a - x;
      if (!best || dist <= (*best > a ? *best - a : a - *best)) best = x;
    }
    target = *best;
  }
  Wide d = target - a;
  Wide magnitude = d < 0 ? -d : d;
  // With window 100000 a distance of 50 ticks still moves, and 51 leaves the onset as it is.
  if (2000 * magnitude > s.window) return onset;
  return narrow(a + wide_div_floor(2 * d * s.strength + 1000, 2000));
}

}  // namespace tavrin::theory
