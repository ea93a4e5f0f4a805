/*
 * Turns a list of timed, voiced chords into accompaniment notes in a chosen texture. It first
 * builds a list of hits, each a tick paired with the chord sounding there, from chord starts, bar
 * lines or a step rhythm repeated in each bar. A second pass gives each hit a length bounded by
 * the next hit and by its chord's end, then plays block voices, a single figure note, a bass note
 * or a strum. Times are integer ticks, 3840 to a whole note.
 */
#include "theory/comp.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "theory/chord.hpp"
#include "theory/chord_lookup.hpp"
#include "theory/drums.hpp"

namespace tavrin::theory::comp {

std::span<const std::string_view> texture_names() {
  static constexpr std::array<std::string_view, 11> kNames{
      "block",    "block_quarters", "offbeat_stab", "charleston", "broken", "alberti",
      "arp_wide", "waltz",          "stride",       "pad",        "strum"};
  return kNames;
}

namespace {

// One moment to play: the tick, the position in the chord list, and the number of the stroke
// within its bar, which picks the note of a figure.
struct Hit {
  std::int64_t t = 0;
  std::size_t chord = 0;
  std::size_t index = 0;
};

std::string_view rhythm_of(Texture texture, const StrumParams& strum) {
  switch (texture) {
    case Texture::BlockQuarters:
    case Texture::Stride:
      return "x...x...x...x...";
    case Texture::OffbeatStab:
      return "..x...x...x...x.";
    case Texture::Charleston:
      return "x.....x.........";
    case Texture::Broken:
    case Texture::Alberti:
    case Texture::ArpWide:
      return "x.x.x.x.x.x.x.x.";
    case Texture::Waltz:
      return "x...x...x...";
    case Texture::Strum:
      return strum.pattern;
    case Texture::Block:
    case Texture::Pad:
      break;
  }
  return "";
}

// Earlier roles win over earlier intervals. For a sus4 chord the search for a third finds none and
// settles on the fourth, 5; a bare fifth chord gets the fallback.
int first_of_role(const std::vector<std::uint8_t>& iv, std::initializer_list<ToneRole> roles, int fallback) {
  for (auto role : roles)
    for (auto x : iv)
      if (tone_role(iv, x) == role) return x;
  return fallback;
}

}  // namespace

std::vector<TNote> comp(const std::vector<recipe::VoicedChord>& chords, std::uint8_t numerator,
                        std::uint8_t denominator, const CompParams& params, double tempo) {
  std::vector<TNote> notes;
  if (chords.empty()) return notes;
  const std::int64_t num = std::max<std::int64_t>(numerator, 1), den = std::max<std::int64_t>(denominator, 1);
  std::int64_t end = 0;
  using Lookup = ChordLookup<recipe::VoicedChord>;
  for (const auto& c : chords) end = std::max(end, Lookup::end_of(c));
  const std::int64_t bar = num * 3840 / den;
  const std::size_t steps_per_bar = static_cast<std::size_t>(std::max<std::int64_t>(1, num * 16 / den));
  const Lookup lookup(chords);
  auto sounding = [&](std::int64_t t) { return lookup.at(t); };
  // The gate is in thousandths of the available length: 500 halves it, and values above 1000 let
  // notes overlap the next hit.
  const std::int64_t gate = params.gate ? std::clamp<std::int64_t>(*params.gate, 10, 2000)
                                        : (params.texture == Texture::OffbeatStab ? 500 : 1000);
  double bpm = std::isfinite(tempo) ? std::clamp(tempo, 1.0, 2000.0) : 120.0;
  const auto tempo_milli = static_cast<std::int64_t>(std::round(bpm * 1000.0));

  std::vector<Hit> hits;
  if (params.texture == Texture::Block) {
    std::vector<std::int64_t> times;
    for (const auto& c : chords) times.push_back(c.start);
    // Held chords are struck again at bar lines: one chord of 7680 ticks in 4/4 sounds at 0 and
    // 3840. The bar > 0 test keeps the loop from standing still.
    for (std::int64_t b = 0; bar > 0 && b < end; b += bar) times.push_back(b);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (auto t : times)
      if (auto k = sounding(t)) hits.push_back({t, *k, 0});
  } else if (params.texture == Texture::Pad) {
    for (std::size_t k = 0; k < chords.size(); ++k) hits.push_back({chords[k].start, k, 0});
  } else {
    auto parsed = drums::parse_steps(rhythm_of(params.texture, params.strum));
    std::vector<drums::Step> rhythm =
        parsed ? drums::fit_steps(*parsed, steps_per_bar).steps : std::vector<drums::Step>{};
    for (std::int64_t b = 0; bar > 0 && b < end; b += bar) {
      std::size_t index = 0;
      for (std::size_t i = 0; i < rhythm.size(); ++i) {
        if (rhythm[i].is_rest()) continue;
        std::int64_t t = b + 240 * static_cast<std::int64_t>(i);
        if (auto k = sounding(t)) hits.push_back({t, *k, index});
        // Counted even when no chord sounds, so a gap in the chords does not shift the figure
        // within the bar.
        ++index;
      }
    }
  }

  // Strum directions: true for up.
  std::vector<bool> directions;
  for (char c : params.strum.directions) {
    if (c == 'U' || c == 'u')
      directions.push_back(true);
    else if (c == 'D' || c == 'd')
      directions.push_back(false);
  }
  std::uint64_t strokes = 0;
  // Microseconds to ticks in integers, rounded by adding half the divisor: 60,000 at 120 bpm is
  // 115.2, so 115. The limits on tempo and spread keep the product within 64 bits.
  auto ticks_of_us = [&](std::int64_t us) {
    return (us * tempo_milli * 1920 + 60'000'000'000LL) / 120'000'000'000LL;
  };

  auto emit = [&](std::int64_t t, std::int64_t len, std::int32_t pitch, int vel) {
    notes.push_back(TNote{t, std::max<std::int64_t>(1, len),
                          static_cast<std::uint8_t>(std::clamp(pitch, 0, 127)),
                          static_cast<std::uint8_t>(std::clamp(vel, 1, 127)), false});
  };
  for (std::size_t h = 0; h < hits.size(); ++h) {
    const auto& hit = hits[h];
    const auto& vc = chords[hit.chord];
    const auto& voices = vc.pitches;
    if (voices.empty()) continue;
    // The last hit has no successor and may ring until the latest chord end. A next hit at the
    // same tick or earlier still leaves a length of 1.
    std::int64_t avail_end = h + 1 < hits.size() ? hits[h + 1].t : end;
    avail_end = std::min(avail_end, Lookup::end_of(vc));
    std::int64_t length = std::max<std::int64_t>(1, ((avail_end - hit.t) * gate + 500) / 1000);
    const int bass_pc = vc.chord.bass ? vc.chord.bass->pc() : vc.chord.root.pc();
    const std::int32_t low = voices.front() - 12;
    // Places the bass 1 to 12 semitones below the first voice: with 60 on top of pitch class 7,
    // low is 48 and the bass is 55.
    const std::int32_t bass = low + mod12(bass_pc - low);
    const auto& iv = vc.chord.intervals;
    const int fifth = first_of_role(iv, {ToneRole::Fifth}, 7);
    const int third = first_of_role(iv, {ToneRole::Third, ToneRole::Fourth, ToneRole::Second}, 4);
    const std::size_t n = voices.size(), mid = (n - 1) / 2, top = n - 1, hi = hit.index;
    const int vel = params.velocity;
    auto all = [&](std::int64_t len) {
      for (auto p : voices) emit(hit.t, len, p, vel);
    };
    switch (params.texture) {
      case Texture::Block:
      case Texture::BlockQuarters:
      case Texture::OffbeatStab:
      case Texture::Pad:
        all(length);
        break;
      case Texture::Charleston:
        all(hi % 2 == 1 ? std::min<std::int64_t>(length, 480) : length);
        break;
      case Texture::Broken:
        emit(hit.t, length, voices[std::array<std::size_t, 4>{0, mid, top, mid}[hi % 4]], vel);
        break;
      case Texture::Alberti:
        emit(hit.t, length, voices[std::array<std::size_t, 4>{0, top, mid, top}[hi % 4]], vel);
        break;
      case Texture::ArpWide: {
        // For C major with the bass at 48 the figure runs 48, 55, 60, 64, 60, 55.
        const std::array<std::int32_t, 6> fig{bass,      bass + fifth, bass + 12, bass + 12 + third,
                                              bass + 12, bass + fifth};
        emit(hit.t, length, fig[hi % 6], vel);
        break;
      }
      case Texture::Waltz:
        if (hi == 0)
          emit(hit.t, length, bass, vel);
        else
          all(length);
        break;
      case Texture::Stride:
        if (hi % 4 == 0)
          emit(hit.t, length, bass, vel);
        else if (hi % 4 == 2)
          emit(hit.t, length, bass + fifth - 12, vel);
        else
          all(length);
        break;
      case Texture::Strum: {
        // Directions cycle over the strokes of the whole piece and do not restart at bar lines; an
        // empty list means all down.
        const bool up = !directions.empty() && directions[strokes % directions.size()];
        ++strokes;
        std::vector<std::int32_t> strings;
        if (up) {
          std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(params.strum.up_voices, n));
          // An up stroke takes the last voices in their given order, and only then sorts them from
          // high to low.
          strings.assign(voices.end() - static_cast<std::ptrdiff_t>(take), voices.end());
          std::sort(strings.begin(), strings.end());
          std::reverse(strings.begin(), strings.end());
        } else {
          strings = voices;
          std::sort(strings.begin(), strings.end());
        }
        const auto k = static_cast<std::int64_t>(strings.size());
        const std::int64_t spread_ticks =
            ticks_of_us(static_cast<std::int64_t>(std::min<std::uint64_t>(params.strum.spread, 100'000'000)));
        const std::int64_t cap_ticks = ticks_of_us(60'000);
        // The whole roll is held to about 60 ms: at 120 bpm six strings get at most 115 / 5 = 23
        // ticks each. Taking k as at least 2 avoids dividing by zero.
        const std::int64_t step = std::min(spread_ticks, cap_ticks / (std::max<std::int64_t>(k, 2) - 1));
        for (std::int64_t i = 0; i < k; ++i) {
          // Late strings start no later than the last tick of the stroke, so each keeps at least
          // one tick and all end together.
          std::int64_t s = std::min(hit.t + i * step, hit.t + length - 1);
          int v = vel - (up ? params.strum.up_drop : 0) - static_cast<int>(i) * params.strum.string_step;
          emit(s, hit.t + length - s, strings[static_cast<std::size_t>(i)], v);
        }
        break;
      }
    }
  }
  // Pad follows the chords in list order, which need not be time order, so ordering waits until
  // the notes are complete.
  sort_notes(notes);
  return notes;
}

}  // namespace tavrin::theory::comp
