/*
 * Turns a row's notes into either edits or new notes, working on copies and leaving the caller's
 * span alone. Quantize and humanize convert the notes to theory notes, move them, and pass both
 * lists to `edits`, which clamps the result into the pattern and keeps just the fields that
 * changed. Arpeggiate and `to_chords` build fresh specs instead, since their output does not match
 * the input note for note. `with_edits` and `preview_notes` turn those two kinds of result back
 * into plain notes for display. The shared state is constant: the chord table and the inversion
 * labels.
 */
#include "piano_roll/tools/notes.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "base/num.hpp"
#include "theory/chord.hpp"
#include "theory/voicing.hpp"

namespace tavrin::app::piano_roll {
namespace {

theory::TNote tnote(const Note& n) {
  return {n.start, n.length, n.pitch, n.velocity, false};
}

std::vector<theory::TNote> tnotes(std::span<const Note> notes) {
  std::vector<theory::TNote> out;
  out.reserve(notes.size());
  for (const Note& n : notes) out.push_back(tnote(n));
  return out;
}

// Matches the name or an alias; the first quality that fits wins. The pointer refers to an element
// of the theory library's own list, and null means the symbol is unknown.
const theory::ChordQuality* find_quality(std::string_view symbol) {
  for (const auto& q : theory::chord_qualities()) {
    if (q.name == symbol) return &q;
    if (std::find(q.aliases.begin(), q.aliases.end(), symbol) != q.aliases.end()) return &q;
  }
  return nullptr;
}

// The position in this table is the chord's number in the settings and in the panel's three rows
// of five, so reordering changes what a number means. The last column has to equal the quality's
// interval count, because the panel limits inversions by it while `chord_pitches` limits them by
// the intervals themselves. The ninths have five tones but offer four inversions, as many as there
// are labels.
constexpr std::array<tools::ChordEntry, tools::kChordCount> kChords{{
    {"大三和弦", "", "大三", 3, 3},
    {"小三和弦", "m", "小三", 3, 3},
    {"属七 7", "7", "7", 4, 4},
    {"大七 maj7", "maj7", "maj7", 4, 4},
    {"小七 m7", "m7", "m7", 4, 4},
    {"挂二 sus2", "sus2", "sus2", 3, 3},
    {"挂四 sus4", "sus4", "sus4", 3, 3},
    {"加九 add9", "add9", "add9", 4, 4},
    {"强力和弦 5", "5", "强力", 1, 2},
    {"减三和弦", "dim", "减三", 3, 3},
    {"增三和弦", "aug", "增三", 3, 3},
    {"半减七 m7b5", "m7b5", "m7b5", 4, 4},
    {"减七 dim7", "dim7", "dim7", 4, 4},
    {"大九 maj9", "maj9", "maj9", 4, 5},
    {"小九 m9", "m9", "m9", 4, 5},
}};

constexpr std::array<std::string_view, 4> kInversions{"原位", "第一转位", "第二转位", "第三转位"};

}  // namespace

std::vector<Note> picked(std::span<const Note> notes, const Selection& ids) {
  std::vector<Note> out;
  for (const Note& n : notes)
    if (ids.contains(n.id)) out.push_back(n);
  return out;
}

// A selection that holds no note of this row gives an empty list, not the whole row: the fallback
// depends on the selection being empty, not on the result.
std::vector<Note> selected_or_all(std::span<const Note> notes, const Selection& selection) {
  if (selection.empty()) return {notes.begin(), notes.end()};
  return picked(notes, selection);
}

namespace tools {

std::span<const ChordEntry> chord_table() {
  return kChords;
}

const ChordEntry& chord_entry(std::size_t index) {
  return kChords[index < kChords.size() ? index : 0];
}

std::string_view inversion_label(std::size_t index) {
  return index < kInversions.size() ? kInversions[index] : std::string_view{};
}

// The inversion has no effect on "5", which takes the power voicing before the inversion is looked
// at.
std::vector<std::uint8_t> chord_pitches(int root, std::string_view symbol, std::size_t inversion) {
  std::vector<int> pitches;
  const theory::ChordQuality* q = find_quality(symbol);
  if (q == nullptr || q->intervals.empty()) {
    pitches.push_back(root);
  } else if (symbol == "5") {
    const auto v =
        theory::build_voicing(theory::mod12(root), q->intervals, theory::VoicingKind::Power, 0, root);
    pitches.assign(v.begin(), v.end());
  } else {
    // The subtraction cannot wrap, because empty interval lists were handled above. A triad asked
    // for inversion 3 is played in inversion 2.
    const std::size_t k = std::min(inversion, q->intervals.size() - 1);
    if (k == 0) {
      for (auto iv : q->intervals) pitches.push_back(root + iv);
    } else {
      const auto v = theory::close(theory::mod12(root), q->intervals, static_cast<std::uint32_t>(k), root);
      pitches.assign(v.begin(), v.end());
    }
  }
  // The range check must come before the narrowing cast, or a pitch above 255 would wrap into a
  // wrong note. A major chord on 125 gives 125, 129 and 132, and 125 alone remains.
  std::vector<std::uint8_t> out;
  for (int p : pitches)
    if (p >= 0 && p <= 127) out.push_back(static_cast<std::uint8_t>(p));
  return out;
}

std::vector<NoteEdit> edits(std::span<const Note> notes, std::span<const theory::TNote> new_notes,
                            Ticks length) {
  // At least 1, so that both clamps below have a valid range even for an empty pattern.
  const Ticks L = std::max<Ticks>(length, 1);
  std::vector<NoteEdit> out;
  const std::size_t n = std::min(notes.size(), new_notes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Note& old = notes[i];
    const theory::TNote& nn = new_notes[i];
    const Ticks start = std::clamp<Ticks>(nn.start, 0, L - 1);
    // Uses the clamped start, so the note ends inside the pattern. With a length of 3840, a new
    // note at 3900 lasting 480 becomes start 3839, length 1.
    const Ticks len = std::clamp<Ticks>(nn.length, 1, L - start);
    const auto vel = static_cast<std::uint8_t>(std::clamp<int>(nn.velocity, 1, 127));
    NoteEdit e{.id = old.id};
    if (start != old.start) e.start = start;
    if (len != old.length) e.length = len;
    if (vel != old.velocity) e.velocity = vel;
    if (e.start || e.length || e.velocity) out.push_back(e);
  }
  return out;
}

std::vector<NoteEdit> quantize(std::span<const Note> notes, Ticks grid, std::uint16_t strength,
                               Ticks length) {
  const Ticks g = std::max<Ticks>(grid, 1);
  const theory::QuantizeSettings qs{.grid = g,
                                    .swing = std::nullopt,
                                    .window = std::numeric_limits<std::int64_t>::max(),
                                    .strength = std::min<std::int64_t>(strength, 1000)};
  const Ticks L = std::max<Ticks>(length, 1);
  std::vector<theory::TNote> out = tnotes(notes);
  for (theory::TNote& n : out) {
    n.start = theory::quantize_notes(n.start, qs);
    // Falls back to the last grid line inside the pattern. For L = 3840 and g = 240, a start of
    // 3840 becomes 240 * 15 = 3600; clamping in `edits` alone would leave it off the grid at 3839.
    if (n.start >= L) n.start = g * base::div_floor(L - 1, g);
  }
  return edits(notes, out, length);
}

std::vector<NoteEdit> humanize(std::span<const Note> notes, theory::HumanizeLevel amount,
                               std::uint8_t numerator, std::uint8_t denominator, std::uint64_t seed,
                               Ticks length, double tempo) {
  // Brings the time signature into range before the theory call: a numerator of 0 counts as 1, one
  // above 32 as 32, and an unlisted denominator as 4.
  const std::uint8_t num = numerator == 0 ? 1 : std::min<std::uint8_t>(numerator, 32);
  const bool known = denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
                     denominator == 16 || denominator == 32;
  const std::uint8_t den = known ? denominator : 4;
  const auto out =
      theory::humanize(tnotes(notes), theory::HumanizeAmounts::for_level(amount), num, den, seed, tempo);
  return edits(notes, out, length);
}

std::vector<NoteSpec> arpeggiate(std::span<const Note> notes, const ArpSettings& settings, Ticks length) {
  std::vector<Note> ordered(notes.begin(), notes.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const Note& a, const Note& b) {
    return std::tie(a.start, a.pitch, a.id) < std::tie(b.start, b.pitch, b.id);
  });
  std::vector<NoteSpec> out;
  std::size_t i = 0;
  while (i < ordered.size()) {
    // Distance is measured from the group's first note, not from the previous one: starts 0, 50
    // and 100 give the groups {0, 50} and {100}. This relies on the sort by start above.
    std::size_t j = i + 1;
    while (j < ordered.size() && ordered[j].start - ordered[i].start <= 60) ++j;
    std::vector<Note> group(ordered.begin() + static_cast<std::ptrdiff_t>(i),
                            ordered.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
    // The first sort puts equal starts in pitch order; this mode needs them in id order instead.
    if (settings.mode == theory::arp::ArpMode::AsPlayed && group.size() >= 2)
      std::stable_sort(group.begin(), group.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start, a.id) < std::tie(b.start, b.id);
      });
    Ticks end = 0;
    std::uint64_t sum = 0;
    theory::arp::Held held;
    held.start = group.front().start;
    for (const Note& n : group) {
      end = std::max(end, n.start + n.length);
      sum += n.velocity;
      held.pitches.push_back(n.pitch);
    }
    const std::uint64_t count = group.size();
    // The group's average velocity, rounded down and kept in 1..127: 100 and 81 give 90.
    const auto velocity =
        static_cast<std::uint8_t>(sum < count ? 1 : std::min<std::uint64_t>(sum / count, 127));
    // The chord is held until its longest-lasting note ends or the pattern does. A group that
    // starts at or past the pattern's end gets no positive length and is skipped.
    const Ticks stop = std::min(length, end);
    held.length = stop - held.start;
    if (held.length <= 0) continue;
    theory::arp::ArpParams params;
    params.rate = std::max<Ticks>(settings.step, 1);
    params.gate = settings.gate;
    params.octaves = settings.octaves;
    params.mode = settings.mode;
    params.velocity = velocity;
    // A fixed seed, so that the preview and the applied result request the same sequence in random
    // mode.
    params.seed = 1;
    params.retrigger = true;
    params.no_repeat = true;
    for (const theory::TNote& n : theory::arp::arpeggiate({held}, params)) {
      if (n.start >= length) continue;
      out.push_back(NoteSpec{.pitch = n.pitch,
                             .start = n.start,
                             .length = std::max<Ticks>(1, std::min(n.length, stop - n.start)),
                             .velocity = n.velocity,
                             .slide = false});
    }
  }
  return out;
}

std::vector<Note> with_edits(std::span<const Note> notes, std::span<const NoteEdit> edits) {
  std::map<NoteId, const NoteEdit*> by_id;
  // When two edits name the same note, the later one replaces the earlier one entirely; their
  // fields are not merged.
  for (const NoteEdit& e : edits) by_id[e.id] = &e;
  std::vector<Note> out(notes.begin(), notes.end());
  for (Note& n : out) {
    const auto it = by_id.find(n.id);
    if (it == by_id.end()) continue;
    const NoteEdit& e = *it->second;
    if (e.start) n.start = *e.start;
    if (e.length) n.length = *e.length;
    if (e.pitch) n.pitch = *e.pitch;
    if (e.velocity) n.velocity = *e.velocity;
    if (e.slide) n.slide = *e.slide;
  }
  return out;
}

}  // namespace tools

namespace batch {

std::vector<NoteSpec> to_chords(std::span<const Note> notes, std::string_view symbol, std::size_t inversion) {
  std::set<std::pair<Ticks, std::uint8_t>> made;
  std::vector<NoteSpec> out;
  for (const Note& n : notes) {
    for (std::uint8_t p : tools::chord_pitches(n.pitch, symbol, inversion)) {
      // The first note to make a pitch at a given start keeps it, with its own length and
      // velocity. Major chords on 60 and 64 at the same start give 60, 64, 67 and then 68, 71; the
      // second 64 is dropped.
      if (!made.insert({n.start, p}).second) continue;
      out.push_back(
          NoteSpec{.pitch = p, .start = n.start, .length = n.length, .velocity = n.velocity, .slide = false});
    }
  }
  return out;
}

}  // namespace batch

std::vector<Note> preview_notes(std::span<const NoteSpec> specs) {
  std::vector<Note> out;
  out.reserve(specs.size());
  // These ids are just positions, so they must not be used to address notes of the project.
  for (std::size_t i = 0; i < specs.size(); ++i) out.push_back(Note::from_spec(NoteId(i), specs[i]));
  return out;
}

}  // namespace tavrin::app::piano_roll
