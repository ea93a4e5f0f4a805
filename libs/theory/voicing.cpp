/*
 * Turns chords, given as a root pitch class and semitone intervals, into lists of concrete
 * pitches, one per voice. fit_voices picks the tones, build_voicing stacks them through close and
 * rearranges them for the wanted kind, and center_voicing moves the result by whole octaves.
 * voice_progression runs this chain for the first chord and then derives each later voicing by the
 * chosen mode: afresh, with lead_nearest, with free_search, or by transposing the first one.
 * free_search can come back empty, because no voicing fits or its step budget ran out, and
 * lead_nearest then takes its place.
 */
#include "theory/voicing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace tavrin::theory {

namespace {
// Indexed by the enumerator's value in both directions, so the order has to match VoicingKind. A
// new kind also needs the modulus in voicing_kind_name raised.
constexpr std::array<std::string_view, 11> kKindNames = {"close",      "open",    "drop2",   "drop3",
                                                         "drop24",     "shell_a", "shell_b", "rootless_a",
                                                         "rootless_b", "spread",  "power"};
constexpr std::array<std::string_view, 4> kLeadingNames = {"none", "nearest", "free", "parallel"};

// Relies on mod12 returning 0 to 11 for negative arguments too: class 0 with base 61 gives 61 + 11
// = 72.
int first_at_or_above(int pc, int base) {
  return base + mod12(pc - base);
}

std::int64_t sum_of(const Voicing& v) {
  std::int64_t s = 0;
  for (auto p : v) s += p;
  return s;
}
}  // namespace

std::string_view voicing_kind_name(VoicingKind kind) {
  // The remainder keeps the index inside the table even when the enum holds a value outside its
  // enumerators.
  return kKindNames[static_cast<std::size_t>(kind) % 11];
}
std::optional<VoicingKind> voicing_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<VoicingKind>(i);
  return std::nullopt;
}
std::string_view voice_leading_name(VoiceLeading mode) {
  return kLeadingNames[static_cast<std::size_t>(mode) % 4];
}
std::optional<VoiceLeading> voice_leading_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kLeadingNames.size(); ++i)
    if (kLeadingNames[i] == name) return static_cast<VoiceLeading>(i);
  return std::nullopt;
}

// Stacks the tones upward in the order given, starting from the one the inversion selects, each at
// the first pitch above the one before. For {0, 4, 7} in inversion 1 from base 60 the classes
// become 4, 7, 0 and the result 64, 67, 72. The inversion wraps at the number of tones, so 3 on a
// triad is root position again.
Voicing close(int root_pc, const std::vector<std::uint8_t>& intervals, std::uint32_t inversion, int base) {
  Voicing out;
  if (intervals.empty()) return out;
  std::vector<int> pcs;
  // Reducing to a class drops the octave of extended tones: 14 becomes 2 and lands wherever the
  // stack has reached.
  for (auto iv : intervals) pcs.push_back(mod12(root_pc + iv));
  std::rotate(pcs.begin(), pcs.begin() + static_cast<std::ptrdiff_t>(inversion % pcs.size()), pcs.end());
  int p = first_at_or_above(pcs[0], base);
  out.push_back(p);
  for (std::size_t i = 1; i < pcs.size(); ++i) {
    // Starting at p + 1 keeps the pitches strictly rising, so a repeated class lands an octave
    // higher: {0, 12} from 60 gives 60, 72.
    p = first_at_or_above(pcs[i], p + 1);
    out.push_back(p);
  }
  return out;
}

namespace {
// The tones that shells, rootless voicings and power chords are built from, as intervals above the
// root. The third may hold a fourth or second, and the seventh may hold a sixth.
struct Tones {
  int third, fifth, seventh, ninth;
  bool no_seventh;
};

// Fills each slot from the chord's roles and falls back to a major third (4), fifth (7), sixth (9)
// and ninth (14), so a bare triad still yields a usable set.
Tones classify(const std::vector<std::uint8_t>& given) {
  auto chord = Chord::from_intervals(0, 0, given);
  auto first_role = [&](ToneRole role) -> std::optional<int> {
    for (auto v : chord.intervals)
      if (tone_role(chord.intervals, v) == role) return v;
    return std::nullopt;
  };
  Tones t{};
  auto third = first_role(ToneRole::Third);
  if (!third) third = first_role(ToneRole::Fourth);
  if (!third) third = first_role(ToneRole::Second);
  t.third = third.value_or(4);
  t.fifth = first_role(ToneRole::Fifth).value_or(7);
  auto seventh = first_role(ToneRole::Seventh);
  t.seventh = seventh.value_or(9);
  t.ninth = 14;
  for (auto v : given)
    if (v >= 13 && v <= 15) {
      t.ninth = v;
      break;
    }
  // A sixth in the given intervals counts as filling the seventh's slot, whose default is already
  // 9. Only when both are absent do the callers leave that slot out.
  t.no_seventh = !seventh && std::find(given.begin(), given.end(), 9) == given.end();
  return t;
}

std::vector<std::uint8_t> u8s(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}
}  // namespace

// Returns the pitches in ascending order, or none for an empty interval list. The inversion
// affects only the close, open and drop kinds; the others always start from a fixed tone.
Voicing build_voicing(int root_pc, const std::vector<std::uint8_t>& intervals, VoicingKind kind,
                      std::uint32_t inversion, int base) {
  Voicing v;
  if (intervals.empty()) return v;
  auto t = classify(intervals);
  switch (kind) {
    case VoicingKind::Close:
    case VoicingKind::Open:
    case VoicingKind::Drop2:
    case VoicingKind::Drop3:
    case VoicingKind::Drop24: {
      v = close(root_pc, intervals, inversion, base);
      auto n = v.size();
      // Raises the second voice by an octave; the final sort then moves it into place: 48, 52, 55,
      // 58 becomes 48, 55, 58, 64.
      if (kind == VoicingKind::Open && n >= 2) v[1] += 12;
      // Drops count from the top voice, and the size checks keep the unsigned index from wrapping
      // below zero.
      if (kind == VoicingKind::Drop2 && n >= 2) v[n - 2] -= 12;
      if (kind == VoicingKind::Drop3 && n >= 3) v[n - 3] -= 12;
      if (kind == VoicingKind::Drop24) {
        // With four voices 48, 52, 55, 58 the 55 and the 48 go down, giving 36, 43, 52, 58. Two or
        // three voices have no fourth from the top, so only the second is lowered.
        if (n >= 4) {
          v[n - 2] -= 12;
          v[n - 4] -= 12;
        } else if (n >= 2) {
          v[n - 2] -= 12;
        }
      }
      break;
    }
    case VoicingKind::ShellA:
      v = close(root_pc, t.no_seventh ? u8s({0, t.third}) : u8s({0, t.third, t.seventh}), 0, base);
      break;
    // The order in the list decides the layout, because close stacks upward: root, seventh, third
    // for C7 from 48 gives 48, 58, 64, where ShellA gives 48, 52, 58.
    case VoicingKind::ShellB:
      v = close(root_pc, t.no_seventh ? u8s({0, t.third}) : u8s({0, t.seventh, t.third}), 0, base);
      break;
    case VoicingKind::RootlessA:
      v = close(root_pc,
                t.no_seventh ? u8s({t.third, t.fifth, t.ninth}) : u8s({t.third, t.fifth, t.seventh, t.ninth}),
                0, base);
      break;
    case VoicingKind::RootlessB:
      v = close(root_pc,
                t.no_seventh ? u8s({t.ninth, t.third, t.fifth}) : u8s({t.seventh, t.ninth, t.third, t.fifth}),
                0, base);
      break;
    case VoicingKind::Spread: {
      int r = first_at_or_above(root_pc, base);
      std::vector<std::uint8_t> others;
      for (auto iv : intervals)
        if (iv != 0) others.push_back(iv);
      v.push_back(r);
      // The remaining tones start an octave above the base, which leaves a gap over the root: {0,
      // 4, 7, 11} from 48 gives 48, 64, 67, 71.
      auto upper = close(root_pc, others, 0, base + 12);
      v.insert(v.end(), upper.begin(), upper.end());
      break;
    }
    case VoicingKind::Power: {
      int r = first_at_or_above(root_pc, base);
      v = {r, r + t.fifth, r + 12};
      break;
    }
  }
  // Raised and dropped voices are out of order at this point, while callers read the front as the
  // lowest and the back as the highest voice.
  std::sort(v.begin(), v.end());
  return v;
}

// Brings the tone count to the number of voices, by removing tones in order of importance or by
// adding octave doublings. The result can still be shorter than asked, since doubling ends at
// interval 48 plus a fifth.
std::vector<std::uint8_t> fit_voices(std::vector<std::uint8_t> intervals, std::size_t voices,
                                     bool drop_root) {
  const auto given = intervals;
  auto remove_first = [&](int x) {
    auto it = std::find(intervals.begin(), intervals.end(), x);
    if (it != intervals.end()) intervals.erase(it);
  };
  auto has = [&](int x) { return std::find(intervals.begin(), intervals.end(), x) != intervals.end(); };
  if (intervals.size() > voices) {
    // Earlier entries are given up first. For {0, 4, 7, 10, 14} and three voices the 7 and the 14
    // go, leaving 0, 4, 10; with drop_root the 7 and the 0 go, leaving 4, 10, 14.
    for (int x : {7, 0, 14, 21, 17, 9, 2, 5}) {
      if (intervals.size() <= voices) break;
      if (x == 0 && !drop_root) continue;
      remove_first(x);
    }
  }
  // Handles what the list left over: the highest tone that is not a third or seventh goes first,
  // even the root with drop_root false, and only then the protected ones from the top.
  while (intervals.size() > voices) {
    auto it = std::find_if(intervals.rbegin(), intervals.rend(),
                           [](std::uint8_t v) { return v != 3 && v != 4 && v != 10 && v != 11; });
    // A reverse iterator's base points one element past it, so it has to be advanced once before
    // conversion to erase the element that was found.
    if (it != intervals.rend())
      intervals.erase(std::next(it).base());
    else
      intervals.pop_back();
  }
  for (int o = 12; o <= 48 && intervals.size() < voices; o += 12) {
    if (!has(o)) intervals.push_back(static_cast<std::uint8_t>(o));
    // Checked again because the root doubling may have taken the last free voice. For {0, 4, 7}
    // and five voices the first round adds 12 and then 19.
    if (intervals.size() < voices) {
      auto it = std::find_if(given.begin(), given.end(), [](std::uint8_t v) { return v >= 6 && v <= 8; });
      if (it != given.end() && !has(*it + o)) intervals.push_back(static_cast<std::uint8_t>(*it + o));
    }
  }
  std::sort(intervals.begin(), intervals.end());
  return intervals;
}

// Shifts the whole voicing by the octave that brings its mean nearest to the centre, so the
// intervals between voices stay as they are. Comparing sums with n * center avoids a division and
// its rounding.
Voicing center_voicing(Voicing voicing, int center) {
  if (voicing.empty()) return voicing;
  auto n = static_cast<std::int64_t>(voicing.size());
  std::int64_t sum = sum_of(voicing);
  std::int64_t best_shift = 0;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t s = -132; s <= 132; s += 12) {
    std::int64_t d = std::llabs(sum + n * s - n * center);
    // Shifts are tried from low to high and only a strict improvement wins, so a tie goes to the
    // lower octave: {54, 60} around 63 stays where it is.
    if (d < best) {
      best = d;
      best_shift = s;
    }
  }
  for (auto& p : voicing) p += static_cast<std::int32_t>(best_shift);
  return voicing;
}

namespace {
// The limit is the lowest pitch the lower note may have before the interval is reported; the name
// goes into the message.
struct LowLimit {
  const char* name;
  int limit;
};
// Index by semitones 0..16; limit 0 means never reported.
constexpr LowLimit kLowLimits[17] = {
    {"", 0},
    {"小二度", 52},
    {"大二度", 51},
    {"小三度", 48},
    {"大三度", 46},
    {"纯四度", 46},
    {"增四 / 减五（三全音）", 46},
    {"纯五度", 34},
    {"小六度 / 增五度", 43},
    {"大六度 / 减七度", 41},
    {"小七度", 41},
    {"大七度", 41},
    {"", 0},
    {"小九度", 40},
    {"大九度", 39},
    {"增九度 / 小十度", 36},
    {"大十度", 34},
};

bool pair_too_close(int lower, int upper) {
  int d = upper - lower;
  // The range test on d has to come before the table lookup, which has 17 entries. The limit
  // itself is still allowed: a minor third is reported from 47 downward, not at 48.
  return d >= 1 && d <= 16 && d != 12 && lower < kLowLimits[d].limit;
}
}  // namespace

// Takes its own copy because it sorts and removes duplicates. Only the lowest three distinct
// pitches are compared, so the upper voices never cause a warning.
std::vector<LowIntervalWarning> check_low_intervals(std::vector<std::int32_t> pitches) {
  std::sort(pitches.begin(), pitches.end());
  pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
  if (pitches.size() > 3) pitches.resize(3);
  std::vector<LowIntervalWarning> out;
  static constexpr std::pair<int, int> pairs[] = {{0, 1}, {0, 2}, {1, 2}};
  for (auto [a, b] : pairs) {
    if (static_cast<std::size_t>(b) >= pitches.size()) continue;
    int lo = pitches[static_cast<std::size_t>(a)];
    int hi = pitches[static_cast<std::size_t>(b)];
    if (!pair_too_close(lo, hi)) continue;
    int d = hi - lo;
    out.push_back(LowIntervalWarning{
        fmt::format("低音区音程过密：{} 与 {} 相距{}，下方音低于建议下限 {}；建议把上方音升八度或删掉",
                    pitch_name(lo), pitch_name(hi), kLowLimits[d].name, pitch_name(kLowLimits[d].limit)),
        lo, hi, d, kLowLimits[d].limit});
  }
  return out;
}

namespace {
// Reads both voicings up to count, which therefore must not exceed the size of either.
std::int64_t movement(const Voicing& a, const Voicing& b, std::size_t count) {
  std::int64_t m = 0;
  for (std::size_t k = 0; k < count; ++k) m += std::llabs(static_cast<std::int64_t>(a[k]) - b[k]);
  return m;
}
}  // namespace

// Picks the voicing of the wanted kind that needs the least total movement from the previous one.
// For the close, open and drop kinds, low and high limit the lowest voice only; the shell,
// rootless, spread and power kinds place themselves by the centre and do not use them. An empty
// previous voicing gives an empty result.
Voicing lead_nearest(const Voicing& previous, const Chord& chord, VoicingKind kind, int center, int low,
                     int high) {
  center = std::clamp(center, 0, 127);
  const std::size_t n = previous.size();
  if (n == 0) return {};
  const int root = chord.root.pc();
  switch (kind) {
    case VoicingKind::Close:
    case VoicingKind::Open:
    case VoicingKind::Drop2:
    case VoicingKind::Drop3:
    case VoicingKind::Drop24: {
      auto fitted = fit_voices(chord.intervals, n, false);
      std::optional<Voicing> best;
      std::int64_t best_move = 0, best_dist = 0;
      for (std::uint32_t i = 0; i < fitted.size(); ++i) {
        auto v = build_voicing(root, fitted, kind, i, 0);
        // The chord may have too few tones to fill all voices, and movement compares voice by
        // voice, so only equal sizes can be scored.
        if (v.size() != n) continue;
        // The voicing was built from base 0, so these octave steps cover the whole pitch range
        // once per inversion.
        for (int j = 0; j <= 10; ++j) {
          Voicing c = v;
          for (auto& p : c) p += 12 * j;
          if (c.front() < low || c.front() > high || c.back() > 127) continue;
          std::int64_t mv = movement(c, previous, n);
          std::int64_t dist = std::llabs(sum_of(c) - static_cast<std::int64_t>(n) * center);
          // Equal movement is decided by distance from the centre and then by the lower pitches,
          // so the result does not depend on the order in which inversions and octaves are tried.
          if (!best || mv < best_move ||
              (mv == best_move && (dist < best_dist || (dist == best_dist && c < *best)))) {
            best = c;
            best_move = mv;
            best_dist = dist;
          }
        }
      }
      if (best) return *best;
      // Reached when no inversion in any octave passes the limits or matches the voice count; the
      // range is then given up in favour of a centred root position.
      return center_voicing(build_voicing(root, fitted, kind, 0, 48), center);
    }
    // The A or B in the requested kind does not matter here: both forms are built and the one
    // closer to the previous voicing is taken.
    case VoicingKind::ShellA:
    case VoicingKind::ShellB:
    case VoicingKind::RootlessA:
    case VoicingKind::RootlessB: {
      bool shell = kind == VoicingKind::ShellA || kind == VoicingKind::ShellB;
      auto a = center_voicing(
          build_voicing(root, chord.intervals, shell ? VoicingKind::ShellA : VoicingKind::RootlessA, 0, 48),
          center);
      auto b = center_voicing(
          build_voicing(root, chord.intervals, shell ? VoicingKind::ShellB : VoicingKind::RootlessB, 0, 48),
          center);
      struct Score {
        std::int64_t move, dist;
      };
      auto score = [&](const Voicing& c) {
        std::size_t m = c.size();
        // The form may have a different number of voices than before. Only the common voices are
        // compared, and each extra or missing one costs as much as an octave of movement.
        std::int64_t mv = movement(c, previous, std::min(n, m)) +
                          12 * std::llabs(static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n));
        return Score{mv, std::llabs(sum_of(c) - static_cast<std::int64_t>(m) * center)};
      };
      auto sa = score(a), sb = score(b);
      bool take_b = false;
      if (sb.move != sa.move)
        take_b = sb.move < sa.move;
      else if (sb.dist != sa.dist)
        take_b = sb.dist < sa.dist;
      else {
        // On equal scores the lower pitches win, then the shorter voicing; if these agree as well,
        // form A is kept.
        std::size_t common = std::min(a.size(), b.size());
        auto cmp = std::lexicographical_compare_three_way(
            b.begin(), b.begin() + static_cast<std::ptrdiff_t>(common), a.begin(),
            a.begin() + static_cast<std::ptrdiff_t>(common));
        if (cmp != 0)
          take_b = cmp < 0;
        else
          take_b = b.size() < a.size();
      }
      return take_b ? b : a;
    }
    case VoicingKind::Spread:
      return center_voicing(build_voicing(root, fit_voices(chord.intervals, n, false), kind, 0, 48), center);
    case VoicingKind::Power:
      return center_voicing(build_voicing(root, chord.intervals, kind, 0, 48), center);
  }
  return {};
}

// ---- free search ----

namespace {

// Depth-first search over one candidate pitch per voice, lowest voice first. Branches are cut with
// a lower bound of the cost (exact for the voices placed, optimistic for the rest) and, where the
// bound ties the best voicing so far, with the tie-breaks (largest move, then pitch order); children
// are tried in the order of their bounds so that good voicings are found early. The result equals
// that of visiting every voicing, because voicings are compared by a total order.
struct Search {
  Voicing previous;
  std::size_t voices = 0;
  std::vector<std::vector<std::int32_t>> candidates;  // per voice, ascending
  std::vector<int> required;                          // pitch classes
  FreeSearchSettings settings;

  std::vector<std::int64_t> min_move, max_move;
  // Suffix sums over voices k..: smallest and largest candidate, smallest move; and the number of
  // voice pairs (i < j, j >= k) that could still form a parallel fifth or octave.
  std::vector<std::int64_t> lo_from, hi_from, move_from, prev_from;
  std::vector<std::int64_t> open_pairs_from;
  std::vector<std::uint16_t> pcs_from;  // pitch classes available in voices k.. (bit mask)
  std::vector<std::vector<bool>> pair_possible;

  // A complete voicing with the keys it is ranked by: cost first, then the largest single move,
  // then the pitches.
  struct Best {
    std::int64_t cost;
    std::int64_t largest_move;
    Voicing voicing;
  };
  std::optional<Best> best;
  // Shared by all recursion levels; only the entries below the current depth are meaningful.
  Voicing current;
  // Bounds the work of one search; weights chosen to defeat the bound could otherwise make it run
  // for seconds. A search that gives up counts as having found nothing.
  std::int64_t budget = kFreeSearchBudget;
  bool gave_up = false;

  // Larger than a realistic cost, so such a branch sorts last and is cut as soon as one voicing
  // has been found.
  static constexpr std::int64_t kImpossible = INT64_MAX / 4;

  std::int64_t n() const { return static_cast<std::int64_t>(voices); }

  // Both voices have to move, in the same direction, and keep an interval class of 7 or 0. 60-67
  // to 62-69 counts, and so does a twelfth that stays a twelfth, because octaves are ignored.
  bool parallel(std::size_t i, std::size_t j) const {
    int di = current[i] - previous[i], dj = current[j] - previous[j];
    if (di == 0 || dj == 0 || (di > 0) != (dj > 0)) return false;
    int before = mod12(previous[j] - previous[i]), after = mod12(current[j] - current[i]);
    return before == after && (before == 7 || before == 0);
  }

  // What the remaining voices k >= depth can still reach: the candidates above the last placed voice
  // (and within the 12-semitone steps from voice 2 upward), which for the lowest three voices also
  // pass the low-interval check against the voices placed.
  struct Reach {
    std::int64_t lo, hi, least, most;
  };
  bool reach(std::size_t depth, std::size_t k, Reach& r) const {
    const auto& c = candidates[k];
    std::int64_t lower = INT64_MIN, upper = INT64_MAX;
    if (depth >= 1) {
      std::int64_t last = current[depth - 1];
      // Voices rise by at least one semitone and, from the third voice on, by at most 12. With two
      // voices placed, the upper at 64, voice 3 can lie from 66 to 88. After a single voice there
      // is no upper limit, since the second may be any distance above it.
      lower = last + static_cast<std::int64_t>(k - depth + 1);
      if (depth >= 2) upper = last + 12 * static_cast<std::int64_t>(k - depth + 1);
    }
    auto first = std::lower_bound(c.begin(), c.end(), lower);
    auto end = upper == INT64_MAX ? c.end() : std::upper_bound(c.begin(), c.end(), upper);
    if (first >= end) return false;
    const std::int64_t p = previous[k];
    if (settings.check_low && depth >= 1 && k < 3) {
      // Starting with inverted extremes means that least keeps its initial value if no candidate
      // passes, which is how the function detects that the voice cannot be placed.
      r = {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
      for (auto it = first; it != end; ++it) {
        bool fits = true;
        for (std::size_t j = 0; j < depth && fits; ++j) fits = !pair_too_close(current[j], *it);
        if (!fits) continue;
        std::int64_t x = *it, mv = std::llabs(x - p);
        r.lo = std::min(r.lo, x);
        r.hi = std::max(r.hi, x);
        r.least = std::min(r.least, mv);
        r.most = std::max(r.most, mv);
      }
      return r.least != INT64_MAX;
    }
    r.lo = *first;
    r.hi = *(end - 1);
    r.most = std::max(std::llabs(r.lo - p), std::llabs(r.hi - p));
    // In an ascending list the candidate closest to the previous pitch is either the first one not
    // below it or the one just before that.
    auto near = std::lower_bound(first, end, p);
    r.least = INT64_MAX;
    if (near != end) r.least = std::llabs(*near - p);
    if (near != first) r.least = std::min<std::int64_t>(r.least, std::llabs(*(near - 1) - p));
    return true;
  }

  // Lower bound of the cost of every completion once voices 0..depth-1 are placed. The centre term
  // and the moves of the remaining voices are bounded together: if those voices sum to S, they move
  // at least |S - (their previous sum)| in total, and at least their smallest moves each.
  std::int64_t lower_bound(std::size_t depth, std::int64_t moves, std::int64_t sum, std::int64_t pars) const {
    const auto& s = settings;
    std::int64_t lo = 0, hi = 0, least = 0;
    const std::int64_t prev = prev_from[depth];
    Reach top{};
    for (std::size_t k = depth; k < voices; ++k) {
      Reach r{};
      if (!reach(depth, k, r)) return kImpossible;
      lo += r.lo;
      hi += r.hi;
      least += r.least;
      if (k == voices - 1) top = r;
    }
    const std::int64_t target = n() * s.center;
    auto f = [&](std::int64_t rest) {
      std::int64_t rest_moves = std::max<std::int64_t>(least, std::llabs(rest - prev));
      return s.center_weight * std::llabs(sum + rest - target) + n() * 10 * (moves + rest_moves);
    };
    // f is piecewise linear in the sum of the remaining voices, so its minimum over lo to hi lies
    // at an end or at a bend. The bends are where the centre term reaches zero and where the
    // movement term leaves its floor. With three voices, centre 60 and 60 already placed, the
    // centre term bends at 120. This also holds for a negative centre weight.
    std::int64_t best_f = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t x : {lo, hi, target - sum, prev, prev - least, prev + least})
      best_f = std::min<std::int64_t>(best_f, f(std::clamp(x, lo, hi)));
    std::size_t t = voices - 1;
    // Exact once the top voice is placed. Before that the cheapest case is assumed, which for a
    // negative weight is the largest move and not the smallest.
    std::int64_t top_term;
    if (depth > t)
      top_term = s.top_weight * std::llabs(static_cast<std::int64_t>(current[t]) - previous[t]);
    else
      top_term = s.top_weight * (s.top_weight >= 0 ? top.least : top.most);
    // With a negative weight parallels lower the cost, so each pair still open is counted as one;
    // otherwise none of them is.
    std::int64_t par_term =
        s.parallel_weight * (s.parallel_weight >= 0 ? pars : pars + open_pairs_from[depth]);
    return best_f + n() * (top_term + par_term);
  }

  // Only the newest voice is compared with those below it, since the earlier pairs passed when
  // they were placed. Expects at least one placed voice.
  bool low_ok(std::size_t placed) const {
    if (!settings.check_low || placed > 3) return true;
    // Voices rise strictly, so the lowest three voices are the lowest three distinct pitches.
    std::size_t k = placed - 1;
    for (std::size_t j = 0; j < k; ++j)
      if (pair_too_close(current[j], current[k])) return false;
    return true;
  }

  // True when no completion of the placed prefix can beat the best voicing.
  bool hopeless(std::size_t depth, std::int64_t bound, std::int64_t largest) const {
    if (!best) return false;
    if (bound != best->cost) return bound > best->cost;
    std::int64_t rest_largest = largest;
    for (std::size_t k = depth; k < voices; ++k) rest_largest = std::max(rest_largest, min_move[k]);
    if (rest_largest != best->largest_move) return rest_largest > best->largest_move;
    for (std::size_t k = 0; k < depth; ++k)
      if (current[k] != best->voicing[k]) return current[k] > best->voicing[k];
    return false;
  }

  // Extends the prefix in current by one voice at a time. The arguments carry its running totals:
  // movement, pitch sum, a bit mask of pitch classes, the number of parallels and the largest
  // move.
  void go(std::size_t depth, std::int64_t moves, std::int64_t sum, std::uint16_t have, std::int64_t pars,
          std::int64_t largest) {
    if (depth == voices) {
      for (int pc : required)
        if (!(have & (1u << pc))) return;
      const auto& s = settings;
      std::size_t t = voices - 1;
      // The cost is scaled by the number of voices, so the distance of the mean from the centre
      // becomes a whole-number difference of sums. lower_bound uses the same scale, and the two
      // have to change together.
      std::int64_t cost =
          s.center_weight * std::llabs(sum - n() * s.center) +
          n() * (10 * moves + s.top_weight * std::llabs(static_cast<std::int64_t>(current[t]) - previous[t]) +
                 s.parallel_weight * pars);
      if (!best || cost < best->cost ||
          (cost == best->cost &&
           (largest < best->largest_move || (largest == best->largest_move && current < best->voicing))))
        best = Best{cost, largest, current};
      return;
    }
    // Every missing required class must still be reachable by the remaining voices.
    std::size_t missing = 0;
    for (int pc : required)
      if (!(have & (1u << pc))) {
        if (!(pcs_from[depth] & (1u << pc))) return;
        ++missing;
      }
    // A voice supplies one class only, so two missing classes with one voice left cannot be
    // completed.
    if (missing > voices - depth) return;

    struct Child {
      std::int64_t bound;
      std::int32_t pitch;
      std::int64_t pars;
    };
    std::vector<Child> children;
    children.reserve(candidates[depth].size());
    for (auto x : candidates[depth]) {
      // Rejected candidates are charged too, so the limit holds for searches that discard nearly
      // everything. It counts steps and not time, which makes the outcome the same on a slow and a
      // fast machine.
      if (--budget < 0) {
        gave_up = true;
        return;
      }
      if (depth >= 1 && x <= current[depth - 1]) continue;
      if (depth >= 2 && x > current[depth - 1] + 12) continue;
      // Has to be stored before the checks below, because low_ok, parallel and lower_bound read
      // the new voice from current.
      current[depth] = x;
      if (!low_ok(depth + 1)) continue;
      std::int64_t p = pars;
      for (std::size_t i = 0; i < depth; ++i)
        if (pair_possible[i][depth] && parallel(i, depth)) ++p;
      std::int64_t mv = moves + std::llabs(static_cast<std::int64_t>(x) - previous[depth]);
      children.push_back(Child{lower_bound(depth + 1, mv, sum + x, p), x, p});
    }
    // Candidates ascend, and a stable sort keeps that order among equal bounds, so the lower
    // pitch, which wins ties, is tried first.
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.bound < b.bound; });
    for (const auto& c : children) {
      // The loop that collected the children left its last candidate here, so the pitch has to be
      // set again before hopeless and the deeper levels read it.
      current[depth] = c.pitch;
      std::int64_t move = std::llabs(static_cast<std::int64_t>(c.pitch) - previous[depth]);
      std::int64_t lg = std::max(largest, move);
      if (hopeless(depth + 1, c.bound, lg)) {
        // Later children have bounds at least as high, so a bound above the best cost ends the
        // loop. On an equal bound a later child may still win a tie-break, hence the plain
        // continue.
        if (best && c.bound > best->cost) break;  // children are in bound order
        continue;
      }
      if (gave_up) return;
      go(depth + 1, moves + move, sum + c.pitch, static_cast<std::uint16_t>(have | (1u << mod12(c.pitch))),
         c.pars, lg);
    }
  }
};

}  // namespace

// Finds the cheapest voicing with as many voices as the previous one, each moving by at most the
// radius. Returns nothing for an empty previous voicing, for more than eight voices, when no
// voicing satisfies the rules, or when the budget runs out.
std::optional<Voicing> free_search(const Voicing& previous, const Chord& chord,
                                   const FreeSearchSettings& given) {
  if (previous.empty() || previous.size() > 8) return std::nullopt;
  Search s;
  s.settings = given;
  s.settings.radius = std::clamp(given.radius, 0, 24);
  s.settings.center = std::clamp(given.center, 0, 127);
  s.previous = previous;
  const std::size_t n = previous.size();
  s.voices = n;
  auto pcs = chord.pcs();
  std::uint16_t chord_mask = 0;
  for (auto pc : pcs) chord_mask = static_cast<std::uint16_t>(chord_mask | (1u << pc));
  s.candidates.resize(n);
  s.min_move.resize(n);
  s.max_move.resize(n);
  s.lo_from.assign(n + 1, 0);
  s.hi_from.assign(n + 1, 0);
  s.move_from.assign(n + 1, 0);
  s.prev_from.assign(n + 1, 0);
  s.prev_from.assign(n + 1, 0);
  s.open_pairs_from.assign(n + 1, 0);
  s.pcs_from.assign(n + 1, 0);
  s.pair_possible.assign(n, std::vector<bool>(n, false));
  for (std::size_t i = 0; i < n; ++i) {
    auto& c = s.candidates[i];
    // Computed in 64 bits so that a previous pitch near the limits of its type cannot overflow
    // when the radius is applied.
    std::int64_t lo =
        std::max<std::int64_t>(static_cast<std::int64_t>(previous[i]) - s.settings.radius, s.settings.low);
    std::int64_t hi =
        std::min<std::int64_t>(static_cast<std::int64_t>(previous[i]) + s.settings.radius, s.settings.high);
    for (std::int64_t x = lo; x <= hi; ++x)
      if (chord_mask & (1u << mod12(static_cast<int>(x)))) c.push_back(static_cast<std::int32_t>(x));
    // One voice without a chord tone in reach already rules out a complete voicing.
    if (c.empty()) return std::nullopt;
    std::int64_t mn = std::numeric_limits<std::int64_t>::max(), mx = 0;
    for (auto x : c) {
      std::int64_t d = std::llabs(static_cast<std::int64_t>(x) - previous[i]);
      mn = std::min(mn, d);
      mx = std::max(mx, d);
    }
    s.min_move[i] = mn;
    s.max_move[i] = mx;
    for (std::size_t j = i + 1; j < n; ++j) {
      int iv = mod12(previous[j] - previous[i]);
      // A parallel needs the interval class before the step to be 0 or 7, which depends on the
      // previous voicing alone, so it is settled once for the whole search.
      s.pair_possible[i][j] = iv == 0 || iv == 7;
    }
  }
  // Runs from the top voice down because each suffix value builds on the one after it, with the
  // extra entry at n as the zero start.
  for (std::size_t i = n; i-- > 0;) {
    std::uint16_t m = s.pcs_from[i + 1];
    for (auto x : s.candidates[i]) m = static_cast<std::uint16_t>(m | (1u << mod12(x)));
    s.pcs_from[i] = m;
    s.lo_from[i] = s.lo_from[i + 1] + s.candidates[i].front();
    s.hi_from[i] = s.hi_from[i + 1] + s.candidates[i].back();
    s.move_from[i] = s.move_from[i + 1] + s.min_move[i];
    s.prev_from[i] = s.prev_from[i + 1] + previous[i];
    s.prev_from[i] = s.prev_from[i + 1] + previous[i];
    std::int64_t open = 0;
    for (std::size_t a = 0; a < i; ++a) open += s.pair_possible[a][i] ? 1 : 0;  // pairs ending at voice i
    s.open_pairs_from[i] = s.open_pairs_from[i + 1] + open;
  }
  // Required classes: the guide third (else fourth, else second), then the seventh or the root.
  auto first_role = [&](ToneRole role) -> std::optional<int> {
    for (auto v : chord.intervals)
      if (tone_role(chord.intervals, v) == role) return v;
    return std::nullopt;
  };
  int root_pc = chord.root.pc();
  auto guide = first_role(ToneRole::Third);
  if (!guide) guide = first_role(ToneRole::Fourth);
  if (!guide) guide = first_role(ToneRole::Second);
  // The guide tone goes in first so that the cut below keeps it when there is only one voice. G7
  // requires 11 and 5, plain G 11 and 7.
  if (guide) s.required.push_back(mod12(root_pc + *guide));
  auto seventh = first_role(ToneRole::Seventh);
  s.required.push_back(seventh ? mod12(root_pc + *seventh) : root_pc);
  if (s.required.size() > n) s.required.resize(n);
  s.current.assign(n, 0);
  s.go(0, 0, 0, 0, 0, 0);
  // A voicing may have been found before the budget ran out, but it is not proven to be the
  // cheapest and is dropped.
  if (s.gave_up) return std::nullopt;
  if (!s.best) return std::nullopt;
  return s.best->voicing;
}

// Produces one voicing per chord, in order, each later one depending on those before it unless the
// mode is None. fallback is set once a free search fails and stays set for the whole result.
VoicedProgression voice_progression(const std::vector<Chord>& chords, const VoicingSettings& settings,
                                    const FreeSearchSettings& free, std::uint32_t first_inversion) {
  VoicedProgression out;
  if (chords.empty()) return out;
  const auto voices = static_cast<std::size_t>(std::clamp(settings.voices, 1, 8));
  auto fresh = [&](const Chord& chord, std::optional<std::uint32_t> inversion) {
    auto iv =
        settings.keep_all_tones ? chord.intervals : fit_voices(chord.intervals, voices, settings.drop_root);
    std::uint32_t inv = 0;
    // An explicit inversion overrides the chord's bass. Otherwise the bass selects the tone to
    // start from, so C/E gives inversion 1; a bass outside the fitted tones leaves root position.
    if (inversion) {
      inv = *inversion;
    } else if (chord.bass) {
      int root = chord.root.pc();
      for (std::size_t k = 0; k < iv.size(); ++k)
        if (mod12(root + iv[k]) == chord.bass->pc()) {
          inv = static_cast<std::uint32_t>(k);
          break;
        }
    }
    return center_voicing(build_voicing(chord.root.pc(), iv, settings.kind, inv, 48), settings.center);
  };
  bool none = settings.leading == VoiceLeading::None;
  out.voicings.push_back(
      fresh(chords[0], none ? std::nullopt : std::optional<std::uint32_t>(first_inversion)));
  for (std::size_t k = 1; k < chords.size(); ++k) {
    // Valid only until the push_back in this round, which may reallocate the vector; the new
    // voicing is computed before that happens.
    const auto& prev = out.voicings.back();
    const auto& chord = chords[k];
    switch (settings.leading) {
      case VoiceLeading::None:
        out.voicings.push_back(fresh(chord, std::nullopt));
        break;
      case VoiceLeading::Nearest:
        out.voicings.push_back(
            lead_nearest(prev, chord, settings.kind, settings.center, settings.low, settings.high));
        break;
      case VoiceLeading::Free: {
        auto found = free_search(prev, chord, free);
        if (!found) {
          out.fallback = true;
          // Uses the close kind whatever settings.kind says.
          found = lead_nearest(prev, chord, VoicingKind::Close, settings.center, settings.low, settings.high);
        }
        out.voicings.push_back(std::move(*found));
        break;
      }
      case VoiceLeading::Parallel: {
        // The shift is measured from the first chord, so it does not add up along the progression.
        // Folding values above 6 keeps it between -5 and 6: C to G is 7 and becomes -5. Only the
        // root counts, so a minor chord after a major one gets the first chord's shape.
        int u = mod12(chord.root.pc() - chords[0].root.pc());
        if (u > 6) u -= 12;
        Voicing v = out.voicings.front();
        for (auto& p : v) p += u;
        out.voicings.push_back(std::move(v));
        break;
      }
    }
  }
  return out;
}

}  // namespace tavrin::theory
