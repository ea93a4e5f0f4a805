// The play plan: the engine's compiled, read-only picture of one project at one sample rate, and the
// expansions of the playlist and of patterns into sorted note lists.
//
// Threads: everything here runs on the control side (under the controller's lock). A built `Plan` is
// immutable and shared by reference count; the audio thread only reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/autoplan.hpp"
#include "model/project.hpp"

namespace tavrin::engine {

inline constexpr std::uint16_t no_index = 0xFFFF;  // master strip, or "none" in an index list

// A note on the sample timeline.
struct NoteEvent {
  std::int64_t start = 0;
  std::int64_t end = 1;  // always at least start + 1
  std::uint16_t channel = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 1;
  bool slide = false;
  friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

// A note on the tick timeline.
struct TickNote {
  std::size_t channel = 0;
  std::int64_t start = 0;
  std::int64_t end = 1;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 1;
  bool slide = false;
  friend bool operator==(const TickNote&, const TickNote&) = default;
};

struct Timeline {
  bool loop_on = false;
  std::int64_t loop_start = 0;
  std::int64_t loop_end = 0;
  std::vector<NoteEvent> events;  // sorted by (start, channel, pitch, velocity, end, slide)
  std::int64_t length = 0;
};

// Identity of an instrument object, for reuse across installations.
struct SoundFontKey {
  std::string file;
  std::uint16_t bank = 0;
  std::uint8_t program = 0;
  friend bool operator==(const SoundFontKey&, const SoundFontKey&) = default;
};
struct SampleKey {
  std::string sample;
  friend bool operator==(const SampleKey&, const SampleKey&) = default;
};
struct SynthKey {
  friend bool operator==(const SynthKey&, const SynthKey&) = default;
};
using InstrumentKey = std::variant<SoundFontKey, SampleKey, SynthKey>;

struct ChannelPlan {
  bool routed = false;
  std::size_t mixer_track = 0;
  std::string id;
  InstrumentKey key;
  float gain_db = 0.0f;
  float pan = 0.0f;
  bool mute = false;
  bool solo = false;
  std::uint8_t choke = 0;
};

struct SendPlan {
  float level_db = 0.0f;
  std::uint16_t target = 0;
  bool pre = false;
};

struct StripPlan {
  std::string name;
  std::vector<std::uint16_t> effects;
  std::vector<SendPlan> sends;
  std::uint64_t downstream = 0;
  std::uint64_t feeding = 0;
  bool output_valid = false;
  std::uint16_t output = 0;
  float fader_db = 0.0f;
  float pan = 0.0f;
  bool mute = false;
  bool solo = false;
  bool sidechain_source = false;
};

struct EffectPlan {
  bool on_insert = false;
  std::size_t strip = 0;
  std::string id;
  model::EffectKind kind = model::EffectKind::Eq;
  bool enabled = true;
  bool sidechain_valid = false;
  std::uint16_t sidechain = 0;
};

struct Plan {
  Timeline song;
  Timeline pattern;
  std::vector<ChannelPlan> channels;
  std::vector<StripPlan> strips;
  std::vector<std::uint16_t> order;
  StripPlan master;
  std::vector<EffectPlan> effects;
  std::vector<AutoTarget> targets;
  std::vector<Envelope> song_envelopes;
  std::vector<Envelope> pattern_envelopes;
  std::optional<std::string> pattern_id;
  double tempo_bpm = 120.0;
  std::uint64_t revision = 0;
  std::uint32_t sample_rate = 1;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;

  // sample(t) at this plan's tempo and rate (saturating).
  std::int64_t sample(std::int64_t tick) const noexcept;
};

using PlanPtr = std::shared_ptr<const Plan>;

// An empty plan at `sample_rate` (raised to at least 1): tempo 120, meter 4/4, nothing in it.
Plan empty_plan(std::uint32_t sample_rate);

// Compiles a project. Never fails: every inconsistency resolves to something playable.
Plan compile(const model::Project& project, std::uint32_t sample_rate,
             const std::optional<std::string>& selected_pattern);

// Notes of one pattern relative to its start, before cutting, sorted by nothing in particular.
std::vector<TickNote> pattern_notes(const model::Project& project, const model::Pattern& pattern);
// The whole playlist as sorted tick notes. The repetition of a pattern inside a clip is bounded by the
// clip's span, so a huge clip cannot expand into more notes than fit in its span.
std::vector<TickNote> expand_song(const model::Project& project);
// One pattern starting at tick 0, notes cut at the pattern's end, sorted; empty when no pattern has the id.
std::vector<TickNote> expand_pattern(const model::Project& project, std::string_view pattern_id);
// Sorts stably by (start, channel, pitch, velocity, end, slide).
void sort_ticks(std::vector<TickNote>& notes);
// Converts tick notes into a sample timeline.
Timeline timeline(const std::vector<TickNote>& notes, double tempo, std::uint32_t sample_rate,
                  std::int64_t end_tick, std::optional<std::pair<std::int64_t, std::int64_t>> loop);

// Pattern length in ticks: length_bars × bar length.
std::int64_t pattern_length(const model::Project& project, const model::Pattern& pattern);

// Index of the first timeline event whose start is not before `position` (binary search). Any thread.
std::size_t first_event_at_or_after(const Timeline& timeline, std::int64_t position) noexcept;

}  // namespace tavrin::engine
