/*
 * Turns held chords into arpeggio notes. The pitches of a chord are stacked over the octaves into
 * a pool, arp_order gives the sequence of pool positions, and arpeggiate steps through time at the
 * rate, emitting notes from the pool. One counter drives both the position in that sequence and
 * the accent pattern, so a rest moves both on. Random mode picks its position from a seeded hash
 * and chord mode sounds the whole pool, so neither reads the order. Rate, gate and octaves are
 * forced into range, not rejected.
 */
#include "theory/arp.hpp"

#include <algorithm>
#include <array>

#include "base/num.hpp"
#include "base/text.hpp"
#include "theory/drums.hpp"
#include "theory/recipe_hash.hpp"

namespace tavrin::theory::arp {

// The names stand in the same order as the ArpMode enumerators, so a new mode needs its name at
// the matching position. The array is static, which keeps the returned span valid after the call.
std::span<const std::string_view> arp_mode_names() {
  static constexpr std::array<std::string_view, 12> kNames{"up",     "down",     "updown",  "updown_incl",
                                                           "downup", "converge", "diverge", "as_played",
                                                           "pinky",  "thumb",    "random",  "chord"};
  return kNames;
}

std::vector<std::size_t> arp_order(ArpMode mode, std::size_t n) {
  std::vector<std::size_t> o;
  if (mode == ArpMode::Random || mode == ArpMode::Chord || n == 0) return o;
  // A single entry is settled here because the modes below assume two or more: n - 2 in the
  // up-down case would wrap around, and pinky and thumb would give an empty order, which
  // arpeggiate would then use as a divisor.
  if (n == 1) return {0};
  // Alternates between the two ends and moves inward: n = 5 gives 0 4 1 3 2. The middle entry of
  // an odd count is pushed once, and hi is unsigned, so it must not be decremented at 0.
  auto converge = [&] {
    std::vector<std::size_t> c;
    std::size_t lo = 0, hi = n - 1;
    while (lo <= hi) {
      c.push_back(lo);
      if (lo != hi) c.push_back(hi);
      ++lo;
      if (hi == 0) break;
      --hi;
    }
    return c;
  };
  switch (mode) {
    case ArpMode::Up:
    case ArpMode::AsPlayed:
      for (std::size_t i = 0; i < n; ++i) o.push_back(i);
      break;
    case ArpMode::Down:
      for (std::size_t i = n; i-- > 0;) o.push_back(i);
      break;
    case ArpMode::UpDown:
      for (std::size_t i = 0; i < n; ++i) o.push_back(i);
      // The way back leaves out both end positions so that the repeating cycle does not strike
      // them twice: n = 4 gives 0 1 2 3 2 1.
      for (std::size_t i = n - 2; i >= 1; --i) o.push_back(i);
      break;
    case ArpMode::UpDownIncl:
      for (std::size_t i = 0; i < n; ++i) o.push_back(i);
      for (std::size_t i = n; i-- > 0;) o.push_back(i);
      break;
    case ArpMode::DownUp:
      for (std::size_t i = n; i-- > 0;) o.push_back(i);
      for (std::size_t i = 1; i + 1 < n; ++i) o.push_back(i);
      break;
    case ArpMode::Converge:
      o = converge();
      break;
    case ArpMode::Diverge:
      o = converge();
      std::reverse(o.begin(), o.end());
      break;
    case ArpMode::Pinky:
      // The top entry follows each lower one: n = 4 gives 0 3 1 3 2 3. Thumb mirrors this with the
      // bottom entry, 0 1 0 2 0 3.
      for (std::size_t i = 0; i + 1 < n; ++i) {
        o.push_back(i);
        o.push_back(n - 1);
      }
      break;
    case ArpMode::Thumb:
      for (std::size_t i = 1; i < n; ++i) {
        o.push_back(0);
        o.push_back(i);
      }
      break;
    case ArpMode::Random:
    case ArpMode::Chord:
      break;
  }
  return o;
}

std::vector<TNote> arpeggiate(const std::vector<Held>& chords, const ArpParams& p) {
  std::vector<TNote> notes;
  const std::int64_t rate = std::max<std::int64_t>(1, p.rate);
  const std::int64_t g = std::clamp<std::int64_t>(p.gate, 100, 2000);
  // Rounds to the nearest tick: rate 240 at gate 800 gives 192. A gate above 1000 makes notes
  // overlap the next step, and the lower bound of 1 prevents zero-length notes.
  const std::int64_t len = std::max<std::int64_t>(
      1, base::saturating_add(base::saturating_mul(rate, g), std::int64_t{500}) / 1000);
  std::vector<drums::Step> accents;
  if (p.accent) {
    if (auto s = drums::parse_steps(*p.accent)) accents = std::move(*s);
  }
  const std::size_t octaves = std::clamp<std::size_t>(p.octaves, 1, 4);
  std::uint64_t counter = 0;
  std::optional<std::size_t> last_pick;
  auto emit = [&](std::int64_t t, std::int32_t pitch, int vel) {
    notes.push_back(TNote{t, len, static_cast<std::uint8_t>(std::clamp(pitch, 0, 127)),
                          static_cast<std::uint8_t>(std::clamp(vel, 1, 127)), false});
  };
  for (const auto& chord : chords) {
    std::vector<std::int32_t> base;
    if (p.mode == ArpMode::AsPlayed) {
      for (auto x : chord.pitches)
        if (std::find(base.begin(), base.end(), x) == base.end()) base.push_back(x);
    } else {
      base = chord.pitches;
      std::sort(base.begin(), base.end());
      base.erase(std::unique(base.begin(), base.end()), base.end());
    }
    if (base.empty()) continue;
    std::vector<std::int32_t> pool;
    // Whole octaves are appended in turn: 60 64 67 over two octaves gives 60 64 67 72 76 79. A
    // voicing wider than an octave therefore leaves the pool out of ascending order.
    for (std::size_t o = 0; o < octaves; ++o)
      for (auto x : base) pool.push_back(x + static_cast<std::int32_t>(12 * o));
    const std::size_t n = pool.size();
    const auto order = arp_order(p.mode, n);
    // Without retrigger the order and the accent pattern carry on from the previous chord. The
    // last random pick is kept either way.
    if (p.retrigger) counter = 0;
    const std::int64_t chord_end = base::saturating_add(chord.start, chord.length);
    // Comparing the time left with the rate before adding avoids overflow when chord_end is
    // saturated. Only onsets are bounded by the chord end; a note may ring past it.
    for (std::int64_t t = chord.start; t < chord_end; t = chord_end - t <= rate ? chord_end : t + rate) {
      int vel = p.velocity;
      if (!accents.empty()) {
        const auto& s = accents[counter % accents.size()];
        if (s.is_rest()) {
          ++counter;
          continue;
        }
        if (s.kind == drums::StepKind::Accent)
          vel += 24;
        else if (s.kind == drums::StepKind::Ghost)
          vel -= 40;
      }
      if (p.mode == ArpMode::Chord) {
        for (auto x : pool) emit(t, x, vel);
      } else if (p.mode == ArpMode::Random) {
        std::uint64_t r = recipe::seeded_hash(p.seed, {counter, static_cast<std::uint64_t>(t)});
        __extension__ using Wide = unsigned __int128;
        // The high half of the 128-bit product scales the hash to 0..n-1 without a modulo: a hash
        // of 2^63 with n = 4 picks 2.
        auto pick = static_cast<std::size_t>((static_cast<Wide>(r) * n) >> 64);
        if (p.no_repeat && n > 1 && last_pick && *last_pick == pick) pick = (pick + 1) % n;
        last_pick = pick;
        emit(t, pool[pick], vel);
      } else {
        std::uint64_t position = (p.steps && *p.steps != 0) ? counter % *p.steps : counter;
        emit(t, pool[order[position % order.size()]], vel);
      }
      ++counter;
    }
  }
  sort_notes(notes);
  return notes;
}

std::optional<std::int64_t> rate_ticks(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 7> kRates{{
      {"1/4", 960},
      {"1/8", 480},
      {"1/8t", 320},
      {"1/8.", 720},
      {"1/16", 240},
      {"1/16t", 160},
      {"1/32", 120},
  }};
  std::string key = base::to_lower(base::trim(text));
  for (const auto& [name, ticks] : kRates)
    if (key == name) return ticks;
  return std::nullopt;
}

}  // namespace tavrin::theory::arp
