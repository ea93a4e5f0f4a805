/*
 * Builds a bass line from timed chords by one of three routes. Walking lines divide the bars into
 * runs of beats under one chord, give each run a target pitch and fill the way to the next target.
 * Root-per-chord and step patterns instead collect planned onsets, which plans_to_notes turns into
 * notes once the following onset is known. In every route a chord's root is placed near the
 * previous one by nearest_in_range, so the order of the chord vector affects the pitches. Chords
 * are found by time and referred to by their index in that vector, which must stay unchanged
 * meanwhile.
 */
#include "theory/bass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "base/num.hpp"
#include "theory/chord.hpp"
#include "theory/chord_lookup.hpp"
#include "theory/drums.hpp"
#include "theory/recipe_hash.hpp"

namespace tavrin::theory::bass {

// The names follow the order of the BassPattern enumerators, so keep the two lists in step.
std::span<const std::string_view> bass_pattern_names() {
  static constexpr std::array<std::string_view, 11> kNames{
      "root_whole", "root_eighths", "root_fifth",  "octave",  "offbeat", "offbeat_16",
      "tresillo",   "syncopated",   "follow_kick", "walking", "pedal"};
  return kNames;
}

namespace {

// Steps are sixteenths, and tokens are separated by spaces. Each sounding step takes the next
// token, and the tokens wrap when they run out: "R 8" over eight hits alternates root and octave.
struct PatternRow {
  std::string_view steps;
  std::string_view tokens;
};

PatternRow pattern_row(BassPattern p) {
  switch (p) {
    case BassPattern::RootEighths:
      return {"x.x.x.x.x.x.x.x.", "R"};
    case BassPattern::RootFifth:
      return {"x.......x.......", "R 5b"};
    case BassPattern::Octave:
      return {"x.x.x.x.x.x.x.x.", "R 8"};
    case BassPattern::Offbeat:
      return {"..x...x...x...x.", "R"};
    case BassPattern::Offbeat16:
      return {"..xx..xx..xx..xx", "R"};
    case BassPattern::Tresillo:
      return {"x..x..x.x..x..x.", "R R 5 R R 5"};
    case BassPattern::Syncopated:
      return {"x..x....x.x..x..", "R R R 8 7"};
    case BassPattern::FollowKick:
      return {"x.....x......x..", "R"};
    case BassPattern::Pedal:
      return {"x...............", "T"};
    // These two patterns are built without a step row, by their own branches in generate_bass.
    case BassPattern::RootWhole:
    case BassPattern::Walking:
      break;
  }
  return {"", ""};
}

// The order of roles sets the priority, not the order of intervals: with Third listed before
// Fourth, a third wins even if the chord stores the fourth first.
int first_of_roles(const std::vector<std::uint8_t>& iv, std::initializer_list<ToneRole> roles, int fallback) {
  for (auto role : roles)
    for (auto x : iv)
      if (tone_role(iv, x) == role) return x;
  return fallback;
}

// A slash bass replaces the root: C/E gives 4, plain C gives 0.
int bass_pc(const Chord& c) {
  return c.bass ? c.bass->pc() : c.root.pc();
}

using Lookup = ChordLookup<ChordEvent>;

// An empty chord means the note is not cut at a chord end, which is how the pedal tone holds
// across changes.
struct Plan {
  std::int64_t t = 0;
  std::int32_t pitch = 0;
  std::optional<std::size_t> chord;
};

// Rounds to the nearest tick, so 3 ticks at gate 500 give 2. The result is at least 1, even when
// no time is available.
std::int64_t gated(std::int64_t available, std::int64_t g) {
  return std::max<std::int64_t>(1, (available * g + 500) / 1000);
}

TNote note_of(std::int64_t t, std::int64_t len, std::int32_t pitch, int vel) {
  return TNote{t, len, static_cast<std::uint8_t>(std::clamp(pitch, 0, 127)),
               static_cast<std::uint8_t>(std::clamp(vel, 1, 127)), false};
}

// Chords lacking a tone fall back to 7, 10 or 4 semitones for the fifth, seventh and third. Token
// "5" prefers the fifth above the root and "5b" the one below: with range 28..55 and root 36 they
// give 43 and 31. With root 50, "5" would reach 57 and drops to 45. The octave moves are taken to
// fit the range, and an unknown token plays the root.
std::int32_t token_pitch(std::string_view token, std::int32_t r, const Chord& c, std::int32_t lo,
                         std::int32_t hi) {
  const auto& iv = c.intervals;
  const int fifth = first_of_roles(iv, {ToneRole::Fifth}, 7);
  const int seventh = first_of_roles(iv, {ToneRole::Seventh}, 10);
  const int third = first_of_roles(iv, {ToneRole::Third, ToneRole::Fourth, ToneRole::Second}, 4);
  if (token == "R") return r;
  if (token == "5") return (r + fifth > hi && r + fifth - 12 >= lo) ? r + fifth - 12 : r + fifth;
  if (token == "5b") return r + fifth - 12 < lo ? r + fifth : r + fifth - 12;
  if (token == "8") {
    if (r + 12 <= hi) return r + 12;
    if (r - 12 >= lo) return r - 12;
    return r;
  }
  if (token == "7") return r + seventh - 12 >= lo ? r + seventh - 12 : r + seventh;
  if (token == "3") return (r + third > hi && r + third - 12 >= lo) ? r + third - 12 : r + third;
  return r;
}

// Plans must be in ascending time, since each note may last until the next onset. A chord that
// ends sooner cuts it: onsets at 0 and 1920 with a chord ending at 960 leave 960 ticks before the
// gate is applied.
std::vector<TNote> plans_to_notes(const std::vector<Plan>& plans, const std::vector<ChordEvent>& chords,
                                  std::int64_t end, std::int64_t g, int vel) {
  std::vector<TNote> notes;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    std::int64_t avail_end = k + 1 < plans.size() ? plans[k + 1].t : end;
    if (plans[k].chord) {
      const auto& c = chords[*plans[k].chord];
      avail_end = std::min(avail_end, Lookup::end_of(c));
    }
    notes.push_back(note_of(plans[k].t, gated(avail_end - plans[k].t, g), plans[k].pitch, vel));
  }
  return notes;
}

// A run of beats within one bar that share a chord. A chord held over a bar line gives one segment
// per bar, so each bar gets its own target.
struct Segment {
  std::vector<std::int64_t> beats;
  std::size_t chord = 0;
  std::int64_t bar_start = 0;
  bool fills = false;
};

std::vector<TNote> walking(const std::vector<ChordEvent>& chords, const Key& key, std::int64_t num,
                           std::int64_t den, const BassParams& p, std::int64_t end, std::int64_t g) {
  std::vector<TNote> notes;
  std::int64_t beat = 3840 / den;
  // A whole note is 3840 ticks. Meters 6/8, 9/8 and 12/8 walk in dotted quarters of 1440, so 6/8
  // has two beats; other eighth meters walk in eighths, so 7/8 has seven.
  if (den == 8) beat = (num == 6 || num == 9 || num == 12) ? 1440 : 480;
  const std::int64_t bar = num * 3840 / den;
  // The loops below advance by bar and by beat, so both must be positive for them to end.
  if (end < 1 || bar < 1 || beat < 1) return notes;
  const std::int32_t lo = p.lowest, hi = p.highest;

  const Lookup sounding(chords);
  std::vector<Segment> segs;
  for (std::int64_t b = 0; b < end; b += bar) {
    for (std::int64_t t = b; t < b + bar && t < end; t += beat) {
      auto k = sounding.at(t);
      if (!k) continue;
      if (!segs.empty() && segs.back().chord == *k && segs.back().bar_start == b)
        segs.back().beats.push_back(t);
      else
        segs.push_back(Segment{{t}, *k, b, false});
    }
  }
  // Marks segments that own a complete bar: four beats of 960 fill a 4/4 bar of 3840. A bar shared
  // by two chords, or cut short by the end, does not count.
  for (auto& s : segs) s.fills = static_cast<std::int64_t>(s.beats.size()) * beat >= bar;

  std::vector<std::int32_t> targets;
  int repeat = 0;
  for (std::size_t s = 0; s < segs.size(); ++s) {
    const Chord& c = chords[segs[s].chord].chord;
    // Counts successive full bars of the same harmony, comparing pitch classes and bass, so a
    // repeated chord event counts like a held one. Odd repeats aim at the third, or else the
    // fifth: four bars of C major target C, E, C, E.
    if (s > 0 && segs[s].fills && segs[s - 1].fills) {
      const Chord& pc = chords[segs[s - 1].chord].chord;
      if (c.pcs() == pc.pcs() && bass_pc(c) == bass_pc(pc))
        ++repeat;
      else
        repeat = 0;
    } else {
      repeat = 0;
    }
    int cls = bass_pc(c);
    if (repeat % 2 == 1) {
      const auto& iv = c.intervals;
      int add = first_of_roles(iv, {ToneRole::Third}, -1);
      if (add < 0) add = first_of_roles(iv, {ToneRole::Fifth}, -1);
      // The -1 marks a missing tone and must not be added, so a chord with neither third nor fifth
      // goes back to its root.
      cls = mod12(c.root.pc() + std::max(add, 0));
    }
    // Each target is placed close to the one before, starting from the center, which keeps the
    // leaps between segments small.
    targets.push_back(nearest_in_range(cls, targets.empty() ? p.center : targets.back(), p.center, lo, hi));
  }

  struct Walk {
    std::int64_t t;
    std::int32_t pitch;
  };
  std::vector<Walk> walk;
  for (std::size_t s = 0; s < segs.size(); ++s) {
    const auto& seg = segs[s];
    // A segment of m beats is one target, m - 2 inner notes and one approach note. A single beat
    // gets just the target.
    const auto m = static_cast<std::int32_t>(seg.beats.size());
    const std::int32_t start = targets[s];
    std::vector<std::int32_t> line{start};
    if (m > 1) {
      const Chord& chord = chords[seg.chord].chord;
      const auto pcs = chord.pcs();
      auto in_chord = [&](std::int32_t x) {
        return std::find(pcs.begin(), pcs.end(), mod12(x)) != pcs.end();
      };
      // The last segment leads back to the first target, so the line can loop.
      const std::int32_t next = targets[(s + 1) % targets.size()];
      int dir = next > start ? 1 : next < start ? -1 : ((recipe::seeded_hash(p.seed, {s, 77}) & 1) ? -1 : 1);
      // Candidates stand in order of preference: a semitone either side of the next target, a
      // whole step if the key contains it, then seven semitones either side. The first pass
      // accepts only the side the line comes from: going from 36 up to 41 picks 40. The second
      // pass accepts either side.
      std::array<std::optional<std::int32_t>, 6> cands{next - 1, next + 1};
      if (key.contains(next - 2)) cands[2] = next - 2;
      if (key.contains(next + 2)) cands[3] = next + 2;
      cands[4] = next - 7;
      cands[5] = next + 7;
      auto in_range = [&](std::int32_t x) { return x >= lo && x <= hi; };
      std::optional<std::int32_t> approach;
      for (auto c : cands)
        if (c && (dir > 0 ? *c < next : *c > next) && *c != start && in_range(*c)) {
          approach = c;
          break;
        }
      if (!approach)
        for (auto c : cands)
          if (c && *c != start && in_range(*c)) {
            approach = c;
            break;
          }
      // The last resort is not checked against the range; the octave shift after the loop may
      // still bring the line inside.
      if (!approach) approach = next - 1;
      std::int32_t current = start;
      for (std::int32_t i = 0; i < m - 2; ++i) {
        std::optional<std::int32_t> chosen;
        // With fewer semitones between start and approach than inner beats to fill, the first move
        // goes the other way to gain room. For start 36, approach 37 and four beats of C major
        // there are 0 semitones for 2 beats, so the search goes down and takes 31.
        if (i == 0 && std::abs(*approach - start) - 1 < m - 2) {
          int sgn = *approach < start ? 1 : *approach > start ? -1 : dir;
          for (int k = 1; k <= 7; ++k) {
            std::int32_t x = start + k * sgn;
            if (in_range(x) && in_chord(x)) {
              chosen = x;
              break;
            }
          }
        }
        // The pitch two notes back is avoided, so the line does not rock between the same two
        // notes.
        const bool avoid_on = line.size() >= 2;
        const std::int32_t avoid = avoid_on ? line[line.size() - 2] : 0;
        if (!chosen)
          chosen = step_toward(current, *approach, dir, m - 3 - i, avoid_on, avoid, pcs, key, lo, hi);
        // A third equal pitch in a row is replaced by searching again from one semitone further
        // on.
        if (line.size() >= 2 && *chosen == line[line.size() - 1] && *chosen == line[line.size() - 2])
          chosen = step_toward(*chosen + dir, *approach, dir, m - 3 - i, avoid_on, avoid, pcs, key, lo, hi);
        line.push_back(*chosen);
        current = *chosen;
      }
      line.push_back(*approach);
    }
    const bool any_low = std::any_of(line.begin(), line.end(), [&](std::int32_t x) { return x < lo; });
    const bool all_up_fit =
        std::all_of(line.begin(), line.end(), [&](std::int32_t x) { return x + 12 <= hi; });
    const bool any_high = std::any_of(line.begin(), line.end(), [&](std::int32_t x) { return x > hi; });
    const bool all_down_fit =
        std::all_of(line.begin(), line.end(), [&](std::int32_t x) { return x - 12 >= lo; });
    // The whole line moves by an octave or not at all, which keeps its contour. It moves only if
    // every note stays within the limit on the side it moves to.
    if (any_low && all_up_fit) {
      for (auto& x : line) x += 12;
    } else if (any_high && all_down_fit) {
      for (auto& x : line) x -= 12;
    }
    for (std::size_t k = 0; k < seg.beats.size() && k < line.size(); ++k)
      walk.push_back({seg.beats[k], line[k]});
  }

  for (std::size_t k = 0; k < walk.size(); ++k) {
    const std::int64_t t = walk[k].t;
    const std::int64_t next_t = k + 1 < walk.size() ? walk[k + 1].t : end;
    // Capping at one beat keeps a note from stretching across a silent gap between chords.
    std::int64_t len = gated(std::min(beat, next_t - t), g);
    if (k + 1 < walk.size()) {
      const std::int64_t gap = next_t - t;
      const std::int64_t in_bar = next_t % bar;
      const std::int64_t which = in_bar / beat;
      // Ghost notes lead only into the second and fourth beats of a bar. The hash is taken from
      // the tick of that beat, so the same seed repeats the choice, and a ghost value of 250
      // passes 250 of the 1000 remainders.
      if ((which == 1 || which == 3) && gap >= 960 &&
          recipe::seeded_hash(p.seed, {static_cast<std::uint64_t>(next_t), 13}) % 1000 < p.ghost) {
        notes.push_back(note_of(next_t - 480, 480, walk[k].pitch, 40));
        // The main note ends by the time the ghost note begins, 480 ticks before the next beat.
        // The gap of at least 960 leaves it 480 ticks or more of room.
        len = std::max<std::int64_t>(1, std::min(len, gap - 480));
      }
    }
    notes.push_back(note_of(t, len, walk[k].pitch, p.velocity));
  }
  return notes;
}

}  // namespace

std::int32_t nearest_in_range(int pc, std::int32_t prev, std::int32_t center, std::int32_t lowest,
                              std::int32_t highest) {
  // The closest pitch of the class to prev inside the range is one of: the nearest at or below prev,
  // the nearest above it, or the class's lowest or highest pitch in the range.
  std::optional<std::int64_t> best;
  if (lowest <= highest) {
    // Widening to 64 bits keeps the distances from overflowing for extreme inputs.
    const std::int64_t lo = lowest, hi = highest, pv = prev;
    const std::int64_t below = pv - mod12(static_cast<int>(mod12(prev) - pc));
    const std::int64_t first = lo + mod12(static_cast<int>(pc - mod12(lowest)));
    const std::int64_t last = hi - mod12(static_cast<int>(mod12(highest) - pc));
    auto key = [&](std::int64_t x) { return std::make_tuple(std::llabs(x - pv), std::llabs(x - center), x); };
    // For class 7, previous pitch 40 and range 28..55 the candidates are 31, 43, 31 and 55; 43
    // wins at distance 3. The last two matter when prev lies outside the range.
    for (std::int64_t x : {below, below + 12, first, last}) {
      if (x < lo || x > hi) continue;
      if (!best || key(x) < key(*best)) best = x;
    }
  }
  if (best) return static_cast<std::int32_t>(*best);
  // Takes the shorter way round the octave: a class 7 semitones up is reached by going down 5, and
  // the tie at 6 goes down.
  int d = mod12(pc - prev);
  if (d < 6) return prev + d;
  if (d == 6) return prev - 6;
  return prev + d - 12;
}

// Prefers a chord tone up to 4 semitones on, then a scale tone up to 6, then a plain semitone,
// always strictly between from and target. From 36 toward 43 in C major with one note remaining it
// returns 40, which leaves 3 semitones.
std::int32_t step_toward(std::int32_t from, std::int32_t target, int default_dir, std::int32_t remaining,
                         bool avoid_on, std::int32_t avoid, const std::vector<std::uint8_t>& chord_pcs,
                         const Key& key, std::int32_t lowest, std::int32_t highest) {
  const int dir = target > from ? 1 : target < from ? -1 : default_dir;
  auto c = [&](int k) { return from + k * dir; };
  auto between = [&](std::int32_t x) { return (x > from && x < target) || (x < from && x > target); };
  auto allowed = [&](std::int32_t x, std::int32_t d) {
    return std::abs(target - x) > d && !(avoid_on && x == avoid);
  };
  auto in_chord = [&](std::int32_t x) {
    return std::find(chord_pcs.begin(), chord_pcs.end(), mod12(x)) != chord_pcs.end();
  };
  // The first pass keeps more than `remaining` semitones free for the notes still to come; the
  // second gives up that reserve and just stays off the target.
  for (std::int32_t d : {remaining, 0}) {
    for (int k = 1; k <= 4; ++k)
      if (between(c(k)) && allowed(c(k), d) && in_chord(c(k))) return c(k);
    for (int k = 1; k <= 6; ++k)
      if (between(c(k)) && allowed(c(k), d) && key.contains(c(k))) return c(k);
    if (between(c(1)) && allowed(c(1), d)) return c(1);
  }
  // Nothing between the two pitches fits, so chord tones on either side are tried, the travel
  // direction first. The target itself is excluded so that it is not sounded early.
  for (int k = 1; k <= 7; ++k) {
    for (std::int32_t x : {c(k), from - k * dir})
      if (x != target && x >= lowest && x <= highest && in_chord(x) && std::abs(x - target) <= 7) return x;
  }
  // Repeats the pitch when nothing fits; walking checks for a third repeat.
  return from;
}

BassLine generate_bass(const std::vector<ChordEvent>& chords, const Key& key, std::uint8_t numerator,
                       std::uint8_t denominator, const BassParams& p) {
  BassLine out;
  if (chords.empty()) return out;
  // A zero meter value becomes 1, which prevents a division by zero.
  const std::int64_t num = std::max<std::int64_t>(numerator, 1), den = std::max<std::int64_t>(denominator, 1);
  std::int64_t end = 0;
  // Takes the latest end of any chord, which need not belong to the last one in the vector.
  for (const auto& c : chords) end = std::max(end, Lookup::end_of(c));
  const std::int64_t g = std::clamp<std::int64_t>(p.gate, 10, 2000);
  const std::int32_t lo = p.lowest, hi = p.highest;
  const Lookup sounding(chords);

  if (p.pattern == BassPattern::Walking) {
    out.notes = walking(chords, key, num, den, p, end, g);
    sort_notes(out.notes);
    return out;
  }

  // Entry i belongs to chord i; the plans index both vectors with the same number.
  std::vector<std::int32_t> roots;
  for (const auto& c : chords)
    roots.push_back(
        nearest_in_range(bass_pc(c.chord), roots.empty() ? p.center : roots.back(), p.center, lo, hi));
  // Placed from the center alone, so the pedal pitch does not depend on the chords.
  const std::int32_t tonic = nearest_in_range(key.root_pc(), p.center, p.center, lo, hi);
  const std::int64_t bar = num * 3840 / den;

  std::vector<Plan> plans;
  if (p.pattern == BassPattern::RootWhole) {
    for (std::int64_t b = 0; bar > 0 && b < end; b += bar) {
      // A note starts at each bar line and each chord change, so a chord held over the bar is
      // struck again. Duplicates are removed because a chord may start exactly on the bar line.
      std::vector<std::int64_t> times{b};
      for (const auto& c : chords)
        if (c.start >= b && c.start < b + bar) times.push_back(c.start);
      std::sort(times.begin(), times.end());
      times.erase(std::unique(times.begin(), times.end()), times.end());
      for (auto t : times)
        if (auto k = sounding.at(t)) plans.push_back({t, roots[*k], k});
    }
  } else {
    const auto row = pattern_row(p.pattern);
    // Counts sixteenths per bar: 12 in both 3/4 and 6/8. The shared rows are written for 16 and
    // are fitted to this number.
    const auto steps_per_bar = static_cast<std::size_t>(std::max<std::int64_t>(1, num * 16 / den));
    const bool follow = p.pattern == BassPattern::FollowKick;
    std::vector<drums::Step> rhythm;
    bool have = false;
    if (follow && p.kick) {
      if (auto s = drums::parse_steps(*p.kick)) {
        rhythm = std::move(*s);
        have = true;
      } else {
        out.warnings.push_back(Warning::make(
            "bad_kick_steps", fmt::format("kick 步进字符串有问题（{}），改用默认节奏", s.error().display())));
      }
    }
    // A kick string that fails to parse leaves a warning and still gets a bass line from the
    // built-in row.
    if (!have) rhythm = drums::parse_steps(row.steps).value_or(std::vector<drums::Step>{});
    auto fitted = drums::fit_steps(rhythm, steps_per_bar);
    // Other patterns are fitted without a report, since only this one can carry the caller's own
    // rhythm.
    if (follow && fitted.warning) out.warnings.push_back(*fitted.warning);
    std::vector<std::string> tokens;
    {
      std::istringstream in{std::string(row.tokens)};
      for (std::string tok; in >> tok;) tokens.push_back(tok);
    }
    if (tokens.empty()) tokens.push_back("R");
    for (std::int64_t b = 0; bar > 0 && b < end; b += bar) {
      // The token cycle restarts at each bar. A hit with no chord sounding still uses up its
      // token, so the hits after it keep their usual tones.
      std::size_t counter = 0;
      for (std::size_t i = 0; i < fitted.steps.size(); ++i) {
        if (fitted.steps[i].is_rest()) continue;
        const std::int64_t t = b + 240 * static_cast<std::int64_t>(i);
        if (t >= end) break;
        const std::string& tok = tokens[counter % tokens.size()];
        ++counter;
        if (tok == "T") {
          // The pedal is planned before the chord lookup, so it sounds even where no chord does.
          plans.push_back({t, tonic, std::nullopt});
          continue;
        }
        auto k = sounding.at(t);
        if (!k) continue;
        plans.push_back({t, token_pitch(tok, roots[*k], chords[*k].chord, lo, hi), k});
      }
    }
  }
  out.notes = plans_to_notes(plans, chords, end, g, p.velocity);
  sort_notes(out.notes);
  return out;
}

}  // namespace tavrin::theory::bass
