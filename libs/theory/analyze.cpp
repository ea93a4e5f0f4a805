/*
 * Turns a list of notes, timed in ticks, into a theory report: likely keys, chords per time
 * window, note errors, density, durations, range and voice-leading findings. analyze runs the
 * sequence, while the other public functions take plain data and can be called alone. Keys come
 * from a duration-weighted pitch-class histogram correlated with rotated profiles; chords come
 * from windows reduced to pitch-class sets and scored against a table of qualities. onset_groups
 * must come before find_parallels, which relies on its ordering. Nothing is kept between calls and
 * the input notes are not changed; faulty notes are reported, yet the analysis still runs over
 * them.
 */
#include "theory/analyze.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "base/num.hpp"

namespace tavrin::theory {

using base::div_floor;
using base::mod_floor;

namespace {

using Profile = std::array<double, 12>;
// In the four profiles, index 0 is the tonic and index n the pitch class n semitones above it.
// Pearson correlation ignores scale and offset, so the two sets may use different magnitudes.
constexpr Profile kKkMajor = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Profile kKkMinor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
constexpr Profile kTkpMajor = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                               0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr Profile kTkpMinor = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                               0.105, 0.747, 0.404, 0.067, 0.133, 0.330};

// Indexed by pitch class, as letter (0 is C) and accidental. The two tables differ where the usual
// key names do: pitch class 1 is D flat in major but C sharp in minor, and 8 is A flat against G
// sharp.
constexpr NoteName kMajorTonics[12] = {{0, 0}, {1, -1}, {1, 0},  {2, -1}, {2, 0},  {3, 0},
                                       {3, 1}, {4, 0},  {5, -1}, {5, 0},  {6, -1}, {6, 0}};
constexpr NoteName kMinorTonics[12] = {{0, 0}, {0, 1}, {1, 0}, {2, -1}, {2, 0},  {3, 0},
                                       {3, 1}, {4, 0}, {4, 1}, {5, 0},  {6, -1}, {6, 0}};

// A whole note is 3840 ticks, so 4/4 gives 3840 and 6/8 gives 6 * 3840 / 8 = 2880. Values below 1
// count as 1, which keeps the division defined.
std::int64_t bar_ticks(const Meter& m) {
  return std::max<std::int64_t>(m.numerator, 1) * 3840 / std::max<std::int64_t>(m.denominator, 1);
}

NoteName spell_with(const std::optional<Key>& key, int pc) {
  return key ? key->spell(pc) : default_spelling(pc);
}

// Indexed by semitones above the key's root. Six semitones is written "#4" here even where the
// reason text also mentions b5.
constexpr const char* kDegreeTexts[12] = {"1", "b2", "2", "b3", "3", "4", "#4", "5", "b6", "6", "b7", "7"};

}  // namespace

// Centres both arrays on their means, then divides the covariance sum by the root of the product
// of the squared deviations. The result does not depend on how many ticks went into the histogram.
double pearson(const std::array<double, 12>& x, const std::array<double, 12>& y) {
  double mx = 0, my = 0;
  for (int i = 0; i < 12; ++i) {
    mx += x[static_cast<std::size_t>(i)];
    my += y[static_cast<std::size_t>(i)];
  }
  mx /= 12;
  my /= 12;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    double dx = x[i] - mx, dy = y[i] - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  double prod = sxx * syy;
  // A flat array has no deviation, so the division would be 0/0. A histogram without any notes
  // therefore correlates 0 with each key. Writing the test as a negated comparison also sends NaN
  // here.
  if (!(prod > 0)) return 0;
  return sxy / std::sqrt(prod);
}

// Correlates the histogram with the major and minor profile on each of the 12 tonics and returns
// all 24 estimates, best first. analyze depends on that full size when it takes the first three.
// With an empty histogram all correlations are 0, and C major comes first by the tie order.
std::vector<KeyEstimate> key_find_histogram(const std::array<double, 12>& histogram, ProfileSet profiles) {
  const Profile& major = profiles == ProfileSet::KrumhanslKessler ? kKkMajor : kTkpMajor;
  const Profile& minor = profiles == ProfileSet::KrumhanslKessler ? kKkMinor : kTkpMinor;
  std::vector<KeyEstimate> out;
  for (int t = 0; t < 12; ++t)
    for (int m = 0; m < 2; ++m) {
      const Profile& prof = m == 0 ? major : minor;
      // Shifts the profile so that its tonic weight lands on pitch class t. For t = 2, rotated[2]
      // takes prof[0] and rotated[9] takes prof[7], the weight of the fifth.
      Profile rotated{};
      for (int p = 0; p < 12; ++p)
        rotated[static_cast<std::size_t>(p)] = prof[static_cast<std::size_t>(mod12(p - t))];
      NoteName tonic = m == 0 ? kMajorTonics[t] : kMinorTonics[t];
      out.push_back(
          KeyEstimate{Key{m == 0 ? ScaleMode::Major : ScaleMode::Minor, tonic.letter, tonic.accidental},
                      pearson(histogram, rotated)});
    }
  // Candidates were made in tonic order, major first, so a stable sort keeps those tie-breaks.
  std::stable_sort(out.begin(), out.end(), [](const KeyEstimate& a, const KeyEstimate& b) {
    // strong_order is a total order over doubles, so the comparator stays valid for the sort even
    // with NaN, where a plain > would not.
    return std::strong_order(a.correlation, b.correlation) > 0;
  });
  return out;
}

// Tries each pitch class of the set as a root against each row of the quality table, scores what
// fits, and returns at most three readings with different symbols. bass_pc should be one of
// pitch_classes, as it is when recognize_chords calls. bass_count is the number of notes sharing
// the bass's pitch class and matters only for the foreign-bass search.
std::vector<ChordCandidate> identify_chord(const std::vector<int>& pitch_classes, int bass_pc,
                                           std::size_t bass_count, const std::optional<Key>& key) {
  std::set<int> set;
  for (int pc : pitch_classes) set.insert(mod12(pc));
  bass_pc = mod12(bass_pc);
  std::vector<ChordCandidate> all;
  const auto& rows = chord_qualities();
  // Indexed by the row's class. The weights stay far below the 10 points of one matched tone, so
  // they mainly decide between readings that explain the notes equally well.
  static constexpr int kClassWeight[4] = {3, 1, 2, 0};
  // Builds one candidate. Intervals are sorted and made unique because added tones are appended at
  // the end. Root, suffix and bass must be set before symbol() is called, and a bass is set only
  // when it differs from the root, which gives slash chords.
  auto make = [&](int root, std::vector<std::uint8_t> intervals, std::string suffix, int score,
                  std::size_t row) {
    auto name = spell_with(key, root);
    std::sort(intervals.begin(), intervals.end());
    intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
    Chord c;
    c.intervals = std::move(intervals);
    c.suffix = std::move(suffix);
    c.root = name;
    if (root != bass_pc) c.bass = spell_with(key, bass_pc);
    ChordCandidate cand{c, c.symbol(), score, root == bass_pc, row};
    all.push_back(std::move(cand));
  };
  // A single pitch class, however often doubled, names no chord, and neither does an empty set.
  if (set.size() < 2) return {};
  if (set.size() == 2) {
    int other = *set.begin() == bass_pc ? *std::next(set.begin()) : *set.begin();
    // Two classes can only form a bare fifth or its inversion. With bass C and G above, d is 7 and
    // the root is C; with bass G and C above, d is 5 and the root is still C, now over G. Other
    // distances yield no candidate.
    int d = mod12(other - bass_pc);
    if (d == 7)
      make(bass_pc, {0, 7}, "5", 25, 6);
    else if (d == 5)
      make(other, {0, 7}, "5", 25, 6);
    else
      return {};
  } else {
    // Suffix per added tone, by semitones above the root. The empty entries 0, 4, 7 and 11 are
    // exactly the classes that extras_ok refuses, so a suffix is never silently missing.
    static constexpr const char* kAdded[12] = {"",       "addb9", "add9",   "add#9", "",       "add11",
                                               "add#11", "",      "addb13", "add13", "add#13", ""};
    for (int r : set) {
      std::set<int> p;
      // The set as seen from this root, so p always contains 0.
      for (int pc : set) p.insert(mod12(pc - r));
      for (std::size_t row = 0; row < rows.size(); ++row) {
        std::set<int> t;
        // Table intervals may exceed an octave; folding them lets a ninth stored as 14 match pitch
        // class 2.
        for (auto iv : rows[row].intervals) t.insert(iv % 12);
        std::vector<int> missing, extra;
        std::size_t common = 0;
        for (int x : t) {
          if (p.count(x))
            ++common;
          else
            missing.push_back(x);
        }
        for (int x : p)
          if (!t.count(x)) extra.push_back(x);
        // Of the template's tones only the perfect fifth may be absent, since chords are often
        // voiced without it. A missing third or seventh rules the row out.
        if (!(missing.empty() || (missing.size() == 1 && missing[0] == 7))) continue;
        bool extras_ok = std::all_of(extra.begin(), extra.end(), [](int x) {
          return x == 1 || x == 2 || x == 3 || x == 5 || x == 6 || x == 8 || x == 9 || x == 10;
        });
        if (!extras_ok) continue;
        auto intervals = rows[row].intervals;
        std::string suffix(rows[row].name);
        for (int x : extra) {
          // An added tone is placed an octave up, so class 2 becomes interval 14 to go with
          // "add9".
          intervals.push_back(static_cast<std::uint8_t>(x + 12));
          suffix += kAdded[x];
        }
        // For C, E, G and D with C in the bass, a row of {0, 4, 7} has 3 common tones and 1 extra:
        // 30 + 5 - 6 = 29 plus the class weight. A row that contains all four tones gets 45 plus
        // its weight and wins.
        int score = 10 * static_cast<int>(common) + kClassWeight[rows[row].cls] + (r == bass_pc ? 5 : 0) -
                    3 * static_cast<int>(missing.size()) - 6 * static_cast<int>(extra.size());
        make(r, std::move(intervals), std::move(suffix), score, row);
      }
    }
    // Second reading: a complete chord over a foreign bass. The bass is taken out and the rest
    // must equal a row exactly, with nothing missing or added. A doubled bass is taken as part of
    // the chord, so this applies only when it sounds once.
    if (set.size() >= 4 && bass_count == 1) {
      std::set<int> u = set;
      u.erase(bass_pc);
      for (int r : u) {
        std::set<int> shape;
        for (int pc : u) shape.insert(mod12(pc - r));
        for (std::size_t row = 0; row < rows.size(); ++row) {
          std::set<int> t;
          for (auto iv : rows[row].intervals) t.insert(iv % 12);
          if (t != shape) continue;
          // With C, E and G over D, the three upper classes score 30 + 10 = 40 plus the weight,
          // ahead of the added-tone reading on C, which gets 30 - 6 = 24 plus the same weight.
          make(r, rows[row].intervals, std::string(rows[row].name),
               kClassWeight[rows[row].cls] + 10 * static_cast<int>(u.size()) + 10, row);
        }
      }
    }
  }
  // Ties fall to the reading whose root is the bass, then to the earlier table row, then to the
  // lower root pitch class, so the result does not depend on the order of the input.
  std::stable_sort(all.begin(), all.end(), [](const ChordCandidate& a, const ChordCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.root_is_bass != b.root_is_bass) return a.root_is_bass;
    if (a.row != b.row) return a.row < b.row;
    return a.chord.root.pc() < b.chord.root.pc();
  });
  std::vector<ChordCandidate> kept;
  // Different rows or searches can arrive at the same symbol; the best-scored one is kept, because
  // the list is already sorted.
  for (auto& c : all) {
    if (kept.size() == 3) break;
    if (std::none_of(kept.begin(), kept.end(), [&](const ChordCandidate& k) { return k.symbol == c.symbol; }))
      kept.push_back(std::move(c));
  }
  return kept;
}

// Walks over windows of equal size from 0 to length and names the chord in each. Windows without a
// recognisable chord still get an entry, with no symbol, so the results cover the time line
// without gaps up to kMaxChordWindows. A length or window below 1 gives an empty list.
std::vector<RecognizedChord> recognize_chords(const std::vector<TNote>& notes, std::int64_t window,
                                              std::int64_t length, const std::optional<Key>& key) {
  std::vector<RecognizedChord> out;
  if (length < 1 || window < 1) return out;
  // Notes by start; `active` holds the notes that began before the window's end and may still sound.
  std::vector<const TNote*> by_start;
  for (const auto& n : notes) by_start.push_back(&n);
  std::stable_sort(by_start.begin(), by_start.end(),
                   [](const TNote* a, const TNote* b) { return a->start < b->start; });
  std::vector<const TNote*> active;
  std::size_t next = 0;
  std::size_t windows = 0;
  for (std::int64_t ws = 0; ws < length && windows < kMaxChordWindows; ws += window, ++windows) {
    // The last window may be shorter. With length 3000 and window 1920 the windows are 0 to 1920
    // and 1920 to 3000. Taking the minimum first keeps ws + window from passing the length.
    std::int64_t we = ws + std::min(window, length - ws);
    std::int64_t wlen = we - ws;
    while (next < by_start.size() && by_start[next]->start < we) active.push_back(by_start[next++]);
    // Dropping ended notes here is final, because ws only grows. Together with `next`, this avoids
    // scanning all notes again for each window.
    std::erase_if(active, [&](const TNote* n) { return n->start + n->length <= ws; });
    std::vector<const TNote*> in;
    for (const auto* n : active) {
      std::int64_t overlap = std::min(n->start + n->length, we) - std::max(n->start, ws);
      // A note counts only if it sounds for more than a quarter of the window, which keeps short
      // passing notes out of the chord. In a window of 1920 ticks, 480 is not enough and 481 is.
      if (overlap > 0 && overlap * 4 > wlen) in.push_back(n);
    }
    // Keep the input order among the window's notes.
    std::sort(in.begin(), in.end());
    RecognizedChord rc{ws, we, std::nullopt, {}};
    if (!in.empty()) {
      // A start value above any pitch; `in` is not empty here, so it is always replaced.
      int bass = 1000;
      for (const auto* n : in) bass = std::min<int>(bass, n->pitch);
      std::vector<int> pcs;
      std::size_t bass_count = 0;
      for (const auto* n : in) {
        if (std::find(pcs.begin(), pcs.end(), n->pitch % 12) == pcs.end()) pcs.push_back(n->pitch % 12);
        if (n->pitch % 12 == bass % 12) ++bass_count;
      }
      auto cands = identify_chord(pcs, bass % 12, bass_count, key);
      for (const auto& c : cands) rc.alternatives.push_back(c.symbol);
      if (!cands.empty()) rc.symbol = cands.front().symbol;
    }
    out.push_back(std::move(rc));
    if (ws > length - window) break;  // the next start would pass the length (and must not overflow)
  }
  return out;
}

// Checks each note on its own, then pairs of equal pitch for overlap. The checks are independent,
// so one note can produce several errors. Message texts count notes from 1, while the stored index
// counts from 0.
std::vector<NoteError> validate_notes(const std::vector<TNote>& notes,
                                      std::optional<std::int64_t> clip_length) {
  std::vector<NoteError> errors;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& n = notes[i];
    auto num = i + 1;
    if (n.length < 1)
      errors.push_back(
          {fmt::format("第 {} 个音的时值是 {}，必须大于 0", num, n.length), i, NoteErrorKind::BadLength});
    if (n.start < 0)
      errors.push_back(
          {fmt::format("第 {} 个音的起点是 {}，不能为负", num, n.start), i, NoteErrorKind::NegativeStart});
    // A start equal to the clip length is already outside. A note that starts inside and rings
    // past the end is accepted.
    if (clip_length && n.start >= *clip_length)
      errors.push_back({fmt::format("第 {} 个音的起点 {} 超出片段长度 {}", num, n.start, *clip_length), i,
                        NoteErrorKind::StartOutsideClip});
    if (n.pitch > 127)
      errors.push_back(
          {fmt::format("第 {} 个音的音高 {} 不在 0–127", num, n.pitch), i, NoteErrorKind::BadPitch});
    if (n.velocity == 0 || n.velocity > 127)
      errors.push_back(
          {fmt::format("第 {} 个音的力度 {} 不在 1–127", num, n.velocity), i, NoteErrorKind::BadVelocity});
  }
  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices rather than notes, so errors can still name the original positions.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (notes[a].pitch != notes[b].pitch) return notes[a].pitch < notes[b].pitch;
    return notes[a].start < notes[b].start;
  });
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const auto& a = notes[order[k]];
    const auto& b = notes[order[k + 1]];
    // Comparing neighbours is enough to notice any clash: if a note reaches past a later one of
    // the same pitch, it also reaches past its direct successor. Notes that merely touch, such as
    // one ending at 480 and the next starting there, do not overlap. The error is filed under the
    // later note.
    if (a.pitch == b.pitch && a.length >= 1 && a.start + a.length > b.start)
      errors.push_back({fmt::format("第 {} 个音和第 {} 个音音高相同（{}）并且重叠", order[k] + 1,
                                    order[k + 1] + 1, pitch_name(a.pitch)),
                        order[k + 1], NoteErrorKind::Overlap});
  }
  // Being stable, the sort keeps the order of the checks within a note, with overlaps last.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const NoteError& a, const NoteError& b) { return a.index < b.index; });
  return errors;
}

// Groups notes with exactly equal starts; a difference of one tick makes a new group. Pitches
// ascend within a group, which lets callers treat position j as a voice counted from the bottom.
// Duplicate pitches are kept.
std::vector<OnsetGroup> onset_groups(const std::vector<TNote>& notes) {
  std::vector<TNote> sorted = notes;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TNote& a, const TNote& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.pitch < b.pitch;
  });
  std::vector<OnsetGroup> out;
  for (const auto& n : sorted) {
    if (out.empty() || out.back().start != n.start) out.push_back(OnsetGroup{n.start, {}});
    out.back().pitches.push_back(n.pitch);
  }
  return out;
}

// Looks at neighbouring groups of the same size and compares each pair of voices. Groups of
// different sizes are skipped because positions could not be matched to voices.
std::vector<ParallelMotion> find_parallels(const std::vector<OnsetGroup>& groups) {
  std::vector<ParallelMotion> out;
  for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
    const auto& a = groups[g].pitches;
    const auto& b = groups[g + 1].pitches;
    if (a.size() != b.size()) continue;
    for (std::size_t j = 0; j < a.size(); ++j)
      for (std::size_t k = j + 1; k < a.size(); ++k) {
        int dj = b[j] - a[j], dk = b[k] - a[k];
        // Both voices must move, and in the same direction; a held voice or contrary motion is no
        // parallel.
        if (dj == 0 || dk == 0 || (dj > 0) != (dk > 0)) continue;
        // Intervals are folded to one octave, so a twelfth counts as a fifth. C4 and G4 moving to
        // D4 and A4 give 7 before and 7 after, and are reported. A value of 0 covers both unisons
        // and octaves and sets the last field.
        int before = mod12(a[k] - a[j]), after = mod12(b[k] - b[j]);
        if (before != after || (before != 7 && before != 0)) continue;
        out.push_back(ParallelMotion{groups[g + 1].start, j, k, before == 0});
      }
  }
  return out;
}

// Compares the highest sounding lower note with the lowest sounding upper note at each onset of
// either part. Onsets suffice: when two notes sound together, both already sound at the start of
// the later one. A moment where one part rests is skipped, and equal pitches do not cross.
std::vector<Crossing> part_crossings(const std::vector<TNote>& lower, const std::vector<TNote>& upper) {
  std::set<std::int64_t> moments;
  for (const auto& n : lower) moments.insert(n.start);
  for (const auto& n : upper) moments.insert(n.start);
  std::vector<Crossing> out;
  for (auto t : moments) {
    std::optional<int> hi_low, lo_up;
    for (const auto& n : lower)
      if (n.start <= t && t < n.start + n.length) hi_low = std::max<int>(hi_low.value_or(-1), n.pitch);
    for (const auto& n : upper)
      if (n.start <= t && t < n.start + n.length) lo_up = std::min<int>(lo_up.value_or(1000), n.pitch);
    if (hi_low && lo_up && *hi_low > *lo_up)
      out.push_back(Crossing{t, static_cast<std::uint8_t>(*hi_low), static_cast<std::uint8_t>(*lo_up)});
  }
  return out;
}

namespace {

// Explains a note outside the key by its distance r in semitones from the root. analyze uses it
// only when no chord at that moment accounts for the note.
std::string out_of_key_reason(int r, bool minor) {
  switch (r) {
    case 1:
      return "弗里几亚 / 那不勒斯";
    case 3:
      return minor ? "调外音" : "蓝调音";
    case 4:
      return minor ? "同主音大调（辟卡迪三度）" : "调外音";
    case 6:
      return minor ? "利底亚 / 副属" : "蓝调音（b5），或利底亚 / 副属（#4）";
    case 8:
      return minor ? "调外音" : "同主音小调的借用音";
    case 9:
      return minor ? "和声 / 旋律小调" : "调外音";
    case 10:
      return minor ? "调外音" : "蓝调音";
    case 11:
      return minor ? "和声 / 旋律小调" : "调外音";
    default:
      return "调外音";
  }
}

// Fills the density figures for a span of L ticks from time 0. Without a positive report length,
// the latest note end is used; if that is below 1 too, the per-bar counts stay empty and the mean
// is 0.
DensityReport density_of(const std::vector<TNote>& notes, std::int64_t report_length,
                         const AnalyzeOptions& o) {
  DensityReport d;
  std::int64_t latest_end = INT64_MIN;
  for (const auto& n : notes) latest_end = std::max(latest_end, n.start + n.length);
  const std::int64_t L = report_length > 0 ? report_length : latest_end;
  const std::int64_t bar = bar_ticks(o.meter);
  if (L >= 1) {
    // Rounds up, so 4000 ticks in 4/4 make 2 bars. The list is capped at kMaxReportBars, and notes
    // starting beyond it are not counted.
    std::int64_t bars = L / bar + (L % bar != 0 ? 1 : 0);
    d.notes_per_bar.assign(static_cast<std::size_t>(std::min<std::int64_t>(bars, kMaxReportBars)), 0);
    for (const auto& n : notes) {
      if (n.start < 0) continue;
      auto b = static_cast<std::size_t>(n.start / bar);
      if (b < d.notes_per_bar.size()) ++d.notes_per_bar[b];
    }
  }
  if (L >= 240) {
    // Only whole slots of 240 ticks count: 1000 ticks give 4, and a note at 970 falls in none of
    // them. Several starts in one slot count once.
    std::int64_t slots = L / 240;
    std::set<std::int64_t> used;
    for (const auto& n : notes) {
      std::int64_t s = div_floor(n.start, 240);
      if (s >= 0 && s < slots) used.insert(s);
    }
    d.grid_occupancy = static_cast<double>(used.size()) / static_cast<double>(slots);
  }
  std::vector<std::pair<std::int64_t, int>> events;
  for (const auto& n : notes) {
    events.emplace_back(n.start, 1);
    events.emplace_back(n.start + n.length, -1);
  }
  // At equal times -1 sorts before +1, so a note that ends as the next begins does not raise the
  // polyphony to 2.
  std::sort(events.begin(), events.end());
  std::int64_t prev = 0, count = 0, sounding = 0, longest = 0, max_poly = 0;
  const std::int64_t top = std::max<std::int64_t>(L, 0);
  for (auto [time, delta] : events) {
    std::int64_t t = std::clamp<std::int64_t>(time, 0, top);
    // The stretch up to t is added with the old count, so this must precede the update. Notes at 0
    // to 960 and 480 to 960 give 480 + 2 * 480 = 1440; over 1920 ticks the mean polyphony is 0.75.
    sounding += count * (t - prev);
    if (count == 0) longest = std::max(longest, t - prev);
    count += delta;
    max_poly = std::max(max_poly, count);
    prev = t;
  }
  // Adds the silence after the last event, 960 ticks in that example.
  longest = std::max(longest, L - prev);
  d.longest_silence = longest;
  d.max_polyphony = static_cast<std::uint32_t>(std::max<std::int64_t>(max_poly, 0));
  d.mean_polyphony = L >= 1 ? static_cast<double>(sounding) / static_cast<double>(L) : 0;
  // Half-open pitch ranges that overlap on purpose of the table: pitch 50 adds to the second and
  // the third, so the five sums can exceed the total note time.
  static constexpr std::pair<int, int> bands[5] = {{28, 44}, {28, 56}, {48, 73}, {60, 85}, {72, 97}};
  for (std::size_t b = 0; b < 5; ++b) {
    std::int64_t ticks = 0;
    for (const auto& n : notes)
      if (n.pitch >= bands[b].first && n.pitch < bands[b].second)
        ticks += std::max<std::int64_t>(n.length, 0);
    d.register_time[b] = {static_cast<std::uint8_t>(b), ticks};
  }
  for (const auto& n : notes) {
    bool on;
    if (!o.swing || o.swing->period < 1) {
      on = mod_floor(n.start, 240) == 0;
    } else {
      std::int64_t k = div_floor(n.start, 240);
      on = false;
      // The neighbouring slots are tried too, so a swung line that lands outside its straight slot
      // is still matched. The start must equal it to the tick.
      for (std::int64_t j = k - 1; j <= k + 1; ++j)
        on = on || swing_line(j * 240, o.swing->period, o.swing->amount) == n.start;
    }
    if (!on) ++d.off_grid;
  }
  return d;
}

DurationStats durations_of(const std::vector<TNote>& notes) {
  DurationStats s;
  std::vector<std::int64_t> lengths;
  for (const auto& n : notes) lengths.push_back(n.length);
  std::sort(lengths.begin(), lengths.end());
  s.count = lengths.size();
  if (lengths.empty()) return s;
  s.min = lengths.front();
  s.max = lengths.back();
  // For an even count this is the upper of the two middle values: 240, 480, 960 and 1920 give 960.
  s.median = lengths[lengths.size() / 2];
  s.total = std::accumulate(lengths.begin(), lengths.end(), std::int64_t{0});
  s.mean = static_cast<double>(s.total) / static_cast<double>(lengths.size());
  static constexpr std::pair<const char*, std::int64_t> named[] = {
      {"1", 3840}, {"2.", 2880}, {"2", 1920}, {"4.", 1440}, {"4", 960},  {"8.", 720}, {"4t", 640},
      {"8", 480},  {"8t", 320},  {"16", 240}, {"16t", 160}, {"32", 120}, {"64", 60}};
  // Only exact lengths are named, so 700 ticks do not count as a dotted eighth of 720. Names that
  // do not occur are left out.
  for (auto [text, ticks] : named) {
    auto c = static_cast<std::uint64_t>(std::count(lengths.begin(), lengths.end(), ticks));
    if (c > 0) s.named.emplace_back(text, ticks, c);
  }
  return s;
}

}  // namespace

// Runs the checks and fills the report section by section. Validation errors do not stop it, which
// is why negative lengths are clamped to 0 wherever time is summed. r.length must be settled
// before the density and chord steps, which both use it.
AnalysisReport analyze(const std::vector<TNote>& notes, const AnalyzeOptions& o) {
  AnalysisReport r;
  r.errors = validate_notes(notes, o.length);

  std::array<double, 12> hist{};
  // Weights each pitch class by sounding time rather than by number of notes, so long notes shape
  // the key most.
  for (const auto& n : notes) hist[n.pitch % 12] += static_cast<double>(std::max<std::int64_t>(n.length, 0));
  auto kk = key_find_histogram(hist, ProfileSet::KrumhanslKessler);
  auto tkp = key_find_histogram(hist, ProfileSet::TemperleyKostkaPayne);
  r.key_candidates.assign(kk.begin(), kk.begin() + 3);
  r.key_margin = kk[0].correlation - kk[1].correlation;
  r.key_ambiguous = r.key_margin < 0.1;
  r.temperley_key = tkp[0];
  // Both runs spell tonics from the same tables, so equal keys mean the same mode and tonic.
  r.profiles_agree = kk[0].key == tkp[0].key;
  std::vector<std::string> key_notes;
  if (r.key_ambiguous)
    key_notes.push_back(fmt::format("不确定：第一名 {} 和第二名 {} 的相关系数只差 {:.2f}",
                                    kk[0].key.display(), kk[1].key.display(), r.key_margin));
  if (!r.profiles_agree)
    key_notes.push_back(
        fmt::format("两套轮廓结论不同：Krumhansl–Kessler 认为是 {}，Temperley–Kostka–Payne 认为是 {}",
                    kk[0].key.display(), tkp[0].key.display()));
  if (!key_notes.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < key_notes.size(); ++i) joined += (i ? "；" : "") + key_notes[i];
    r.key_note = joined;
  }

  const std::int64_t bar = bar_ticks(o.meter);
  if (o.length) {
    r.length = *o.length;
  } else {
    std::int64_t latest = INT64_MIN;
    for (const auto& n : notes) latest = std::max(latest, n.start + n.length);
    // Rounds the latest end up to a full bar: 4000 ticks in 4/4 become 7680. Without notes the
    // result is 0, and recognize_chords then returns nothing.
    r.length = latest > 0 ? (latest + bar - 1) / bar * bar : 0;
  }

  if (o.key) {
    bool minor = mode_is_minor(o.key->mode);
    // The project's key agrees if it is among the three best candidates, not just the first. Modes
    // are compared as minor or not, because the candidates are only Major or Minor.
    bool agrees = std::any_of(r.key_candidates.begin(), r.key_candidates.end(), [&](const KeyEstimate& e) {
      return e.key.root_pc() == o.key->root_pc() && mode_is_minor(e.key.mode) == minor;
    });
    r.key_check = agrees ? KeyCheck::Agrees : KeyCheck::Differs;
    if (!agrees)
      r.warnings.push_back(Warning::make(
          "key_mismatch", fmt::format("音符听起来更像 {}，和工程的调 {} 不一致（只是提示，没有改动任何东西）",
                                      r.key_candidates[0].key.display(), o.key->display())));

    OutOfKeyReport rep;
    std::int64_t total = 0, outside = 0;
    std::array<std::uint64_t, 12> counts{};
    for (const auto& n : notes) total += std::max<std::int64_t>(n.length, 0);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const auto& n = notes[i];
      if (o.key->contains(n.pitch)) continue;
      int deg = mod12(n.pitch - o.key->root_pc());
      ++counts[static_cast<std::size_t>(deg)];
      outside += std::max<std::int64_t>(n.length, 0);
      std::string reason;
      // A chord event covering the note's start and containing its pitch class gives the reason
      // first. An empty reason then signals that the general table by degree is needed.
      for (const auto& ev : o.chords)
        if (ev.start <= n.start && n.start < ev.start + ev.length) {
          auto pcs = ev.chord.pcs();
          if (std::find(pcs.begin(), pcs.end(), n.pitch % 12) != pcs.end()) {
            reason = "和弦带来的（借用和弦或副属和弦）";
            break;
          }
        }
      if (reason.empty()) reason = out_of_key_reason(deg, minor);
      rep.notes.push_back(
          OutOfKeyNote{i, n.start, n.pitch, o.key->pitch_name(n.pitch), kDegreeTexts[deg], reason});
    }
    for (std::size_t d = 0; d < 12; ++d)
      if (counts[d] > 0) rep.degrees.emplace_back(kDegreeTexts[d], counts[d]);
    // A share of sounding time, not of notes: 480 ticks out of 1920 give 0.25. The guard covers
    // notes that add up to no time.
    rep.share = total >= 1 ? static_cast<double>(outside) / static_cast<double>(total) : 0;
    if (!rep.notes.empty())
      r.warnings.push_back(Warning::make(
          "out_of_key", fmt::format("有 {} 个调外音，占总时值的 {:.0f}%（调外音常常是有意的，只作提示）",
                                    rep.notes.size(), rep.share * 100)));
    r.out_of_key = std::move(rep);
  }

  if (o.range) {
    RangeReport rr;
    rr.low = o.range->low;
    rr.high = o.range->high;
    for (const auto& n : notes) {
      if (n.pitch < o.range->low) ++rr.below;
      if (n.pitch > o.range->high) ++rr.above;
      // The fallback values 255 and 0 let the first note set both extremes; without notes they
      // stay empty. Both bounds of the range itself count as inside.
      rr.lowest = std::min<std::uint8_t>(rr.lowest.value_or(255), n.pitch);
      rr.highest = std::max<std::uint8_t>(rr.highest.value_or(0), n.pitch);
    }
    if (rr.below + rr.above > 0)
      r.warnings.push_back(
          Warning::make("out_of_range", fmt::format("有 {} 个音低于、{} 个音高于建议音域 {}–{}", rr.below,
                                                    rr.above, pitch_name(rr.low), pitch_name(rr.high))));
    r.range = rr;
  }

  auto groups = onset_groups(notes);
  for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
    const auto& a = groups[g].pitches;
    const auto& b = groups[g + 1].pitches;
    if (a.size() != b.size() || a.size() < 2) continue;
    for (std::size_t j = 0; j + 1 < a.size(); ++j)
      if (a[j + 1] < b[j] || b[j + 1] < a[j]) r.overlaps.emplace_back(groups[g + 1].start, j);
  }
  if (o.parallels) r.parallels = find_parallels(groups);
  r.density = density_of(notes, r.length, o);
  r.durations = durations_of(notes);
  // Chords are read in half-bar windows, 1920 ticks in 4/4, with at least 1 so that the window is
  // never rejected.
  r.chords = recognize_chords(notes, std::max<std::int64_t>(bar / 2, 1), r.length, o.key);
  return r;
}

}  // namespace tavrin::theory
