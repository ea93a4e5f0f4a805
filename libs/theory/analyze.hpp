// The note analysis report: key finding (two profile sets), the key check against the project key,
// chord recognition per half bar, and findings on the written notes (invalid notes, out-of-key
// notes, range, voice overlaps, parallels, density, durations). Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "theory/chord.hpp"
#include "theory/pitch.hpp"
#include "theory/progression.hpp"
#include "theory/rhythm.hpp"
#include "theory/scale.hpp"

namespace tavrin::theory {

// The default limits span the whole MIDI pitch range, 0 to 127, so a default range excludes no
// valid pitch. Both limits are signed 32-bit values, wider than the 8-bit pitches stored in the
// reports below.
struct PitchRange {
  std::int32_t low = 0;
  std::int32_t high = 127;
};

// The optional members keep "not given" apart from a real value: an empty length is not a length
// of 0, and an empty range is not the full default range. Parallels are off unless the caller asks
// for them.
struct AnalyzeOptions {
  std::optional<std::int64_t> length;
  std::optional<Swing> swing;
  std::vector<ChordEvent> chords;
  std::optional<PitchRange> range;
  Meter meter{4, 4};
  bool parallels = false;
  std::optional<Key> key;
};

struct KeyEstimate {
  Key key;
  double correlation = 0;
};

enum class KeyCheck : std::uint8_t { Agrees, Differs, NoKey };
enum class ProfileSet : std::uint8_t { KrumhanslKessler, TemperleyKostkaPayne };

enum class NoteErrorKind : std::uint8_t {
  BadLength,
  NegativeStart,
  StartOutsideClip,
  BadPitch,
  BadVelocity,
  Overlap
};
struct NoteError {
  std::string message;
  std::size_t index = 0;
  NoteErrorKind kind = NoteErrorKind::BadLength;
};

struct OutOfKeyNote {
  std::size_t index = 0;
  std::int64_t start = 0;
  std::uint8_t pitch = 0;
  std::string name;
  std::string degree;
  std::string reason;
};
struct OutOfKeyReport {
  std::vector<OutOfKeyNote> notes;
  std::vector<std::pair<std::string, std::uint64_t>> degrees;
  double share = 0;
};

struct RangeReport {
  std::uint64_t below = 0;
  std::uint64_t above = 0;
  std::int32_t low = 0;
  std::int32_t high = 0;
  // Pitch 0 is a valid MIDI note, so it cannot double as "none"; an empty optional says that no
  // pitch was recorded.
  std::optional<std::uint8_t> lowest;
  std::optional<std::uint8_t> highest;
};

struct ParallelMotion {
  std::int64_t start = 0;
  std::size_t lower_voice = 0;
  std::size_t upper_voice = 0;
  bool octaves = false;
  // The defaulted comparison covers all four fields, so two motions with the same start and voices
  // but a different octaves flag are unequal. A field added later joins the comparison
  // automatically.
  bool operator==(const ParallelMotion&) const = default;
};

// Because repeats stay in, the size of pitches counts notes and not distinct pitches: 60, 60, 64
// gives a group of three.
struct OnsetGroup {
  std::int64_t start = 0;
  std::vector<std::int32_t> pitches;  // ascending, repeats kept
};

struct DensityReport {
  std::vector<std::uint64_t> notes_per_bar;
  double grid_occupancy = 0;
  std::uint32_t max_polyphony = 0;
  double mean_polyphony = 0;
  std::int64_t longest_silence = 0;
  // The empty braces zero all five pairs, so time can be added to an entry without setting it
  // first.
  std::array<std::pair<std::uint8_t, std::int64_t>, 5> register_time{};
  std::uint64_t off_grid = 0;
};

struct DurationStats {
  std::uint64_t count = 0;
  std::int64_t total = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::int64_t median = 0;
  double mean = 0;
  std::vector<std::tuple<std::string, std::int64_t, std::uint64_t>> named;
};

struct RecognizedChord {
  std::int64_t start = 0;
  std::int64_t end = 0;
  // A window can be listed with its start and end and still have no symbol, so test this before
  // reading it.
  std::optional<std::string> symbol;
  std::vector<std::string> alternatives;
};

struct ChordCandidate {
  Chord chord;
  std::string symbol;
  std::int32_t score = 0;
  bool root_is_bass = false;
  std::size_t row = 0;
};

struct Crossing {
  std::int64_t tick = 0;
  std::uint8_t lower_highest = 0;
  std::uint8_t upper_lowest = 0;
  bool operator==(const Crossing&) const = default;
};

struct AnalysisReport {
  std::vector<NoteError> errors;
  std::vector<KeyEstimate> key_candidates;
  double key_margin = 0;
  bool key_ambiguous = false;
  bool profiles_agree = false;
  KeyEstimate temperley_key;
  std::optional<std::string> key_note;
  // NoKey is the starting value, so a report whose check was never filled in does not claim that
  // the keys agree or differ.
  KeyCheck key_check = KeyCheck::NoKey;
  std::int64_t length = 0;
  // An empty optional differs from a report with no notes in it: the first holds no result, the
  // second holds a result that found nothing.
  std::optional<OutOfKeyReport> out_of_key;
  std::optional<RangeReport> range;
  std::vector<std::pair<std::int64_t, std::size_t>> overlaps;
  std::vector<ParallelMotion> parallels;
  DensityReport density;
  DurationStats durations;
  std::vector<RecognizedChord> chords;
  std::vector<Warning> warnings;
};

// Bounds on what a report lists for absurdly long clips: bars of the per-bar note counts and chord
// windows. Everything else is computed over the whole length.
inline constexpr std::int64_t kMaxReportBars = 100000;
// With two half-bar windows to a bar, 200000 windows cover the same 100000 bars as the limit
// above, so change the two together.
inline constexpr std::size_t kMaxChordWindows = 200000;

// `notes` must hold at least one note.
AnalysisReport analyze(const std::vector<TNote>& notes, const AnalyzeOptions& options);
std::vector<KeyEstimate> key_find_histogram(const std::array<double, 12>& histogram, ProfileSet profiles);
double pearson(const std::array<double, 12>& x, const std::array<double, 12>& y);
std::vector<RecognizedChord> recognize_chords(const std::vector<TNote>& notes, std::int64_t window,
                                              std::int64_t length, const std::optional<Key>& key);
std::vector<ChordCandidate> identify_chord(const std::vector<int>& pitch_classes, int bass_pc,
                                           std::size_t bass_count, const std::optional<Key>& key);

std::vector<NoteError> validate_notes(const std::vector<TNote>& notes,
                                      std::optional<std::int64_t> clip_length);
std::vector<OnsetGroup> onset_groups(const std::vector<TNote>& notes);
// Takes the groups that onset_groups returns, so raw notes go through that function first. The
// ascending pitch order within a group is part of the input contract.
std::vector<ParallelMotion> find_parallels(const std::vector<OnsetGroup>& groups);
std::vector<Crossing> part_crossings(const std::vector<TNote>& lower, const std::vector<TNote>& upper);

}  // namespace tavrin::theory
