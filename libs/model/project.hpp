// The song document: channels with their instruments, patterns with rows, notes and automation lanes,
// the playlist and the mixer, plus the small value types they are made of (keys, pitches, colours).
//
// Sharing: channels, patterns and mixer tracks are Shared<T> records, so copying a Project copies only
// their handles plus the small fields and the playlist. Change a record only through the *_mut
// accessors (or Shared::mut), which first make the record private to the project being changed; any
// other copy (an undo snapshot, the engine's copy) keeps seeing the old record.
//
// Threads: a Project belongs to one thread; copies of it may be handed to other threads and read there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/effect_kind.hpp"
#include "model/ids.hpp"
#include "model/shared.hpp"
#include "model/time.hpp"

namespace tavrin::model::params {
struct ParamDesc;
}  // namespace tavrin::model::params

namespace tavrin::model {

using params::ParamDesc;
struct Project;

// A parameter map: parameter id to value, ordered by id (byte order); looks up by string_view. A missing
// entry stands for the descriptor's default.
using ParamMap = std::map<std::string, float, std::less<>>;

// ---------------------------------------------------------------------------------------------------
// Keys, pitches and colours

// The thirteen modes of a key, in index order.
enum class KeyMode : std::uint8_t {
  Major,
  Minor,
  Dorian,
  Phrygian,
  Lydian,
  Mixolydian,
  Locrian,
  HarmonicMinor,
  MelodicMinor,
  MajorPentatonic,
  MinorPentatonic,
  Blues,
  Chromatic,
};
inline constexpr std::size_t key_mode_count = 13;

// The word of a mode in key texts ("major", "harmonic minor", ...); empty outside the enumeration.
std::string_view key_mode_word(KeyMode mode) noexcept;
// The mode whose word equals `word` exactly, or none.
std::optional<KeyMode> key_mode_from_word(std::string_view word) noexcept;

// The song's key: a tonic pitch class (0 = C .. 11 = B) and a mode.
struct Key {
  std::uint8_t tonic = 0;
  KeyMode mode = KeyMode::Major;

  // Reads "A minor", "Am", "F# dorian", "C harmonic-minor", ... An error gives the text
  // "\"x\" is not a key like \"A minor\" or \"F# dorian\"".
  static std::expected<Key, std::string> from_str(std::string_view text);
  // "{tonic name} {mode word}", e.g. "Eb major"; the tonic is taken modulo 12.
  std::string str() const;

  friend bool operator==(const Key&, const Key&) = default;
};

// Tonic names used when a key is written ("C", "C#", "D", "Eb", ...), by pitch class.
std::string_view tonic_name(std::uint8_t pitch_class) noexcept;

// Reads a pitch class at the start of a text: a letter A..G in either case and at most one accidental
// ("#", "♯", "b", "♭"). Gives the pitch class in 0..=11 and the rest of the text, or none.
std::optional<std::pair<std::uint8_t, std::string_view>> parse_pitch_class(std::string_view text) noexcept;

// A MIDI note number (60 = middle C).
using Pitch = std::uint8_t;
// "C4" for 60, "C#4" for 61, "C-1" for 0, "G9" for 127 (sharps only).
std::string pitch_text(Pitch pitch);

// A 24-bit RGB colour: red in bits 16..23, green 8..15, blue 0..7; the upper 8 bits are zero.
struct Color {
  std::uint32_t rgb = 0;

  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t v) : rgb(v) {}

  // Reads "#7fabda" or "7fabda" (six ASCII hex digits, either case; no white space). An error gives the
  // text "\"x\" is not a colour like #7fabda".
  static std::expected<Color, std::string> from_str(std::string_view text);
  // "#7fabda": six lowercase hexadecimal digits.
  std::string str() const;

  friend constexpr bool operator==(Color, Color) = default;
};

// ---------------------------------------------------------------------------------------------------
// Channels and instruments

// A channel's sound: a sampler, a SoundFont player or a synth patch, each with its parameter values.
struct Instrument {
  struct Sampler {
    std::string sample_ref;  // e.g. "factory:drums/kick"
    ParamMap params;
    friend bool operator==(const Sampler&, const Sampler&) = default;
  };
  struct SoundFont {
    std::string sf_ref;        // the SoundFont file reference
    std::uint16_t bank = 0;    // 0..=16383
    std::uint8_t program = 0;  // 0..=127
    ParamMap params;
    friend bool operator==(const SoundFont&, const SoundFont&) = default;
  };
  struct SynthPatch {
    std::string preset;  // the synth preset's name
    ParamMap params;
    friend bool operator==(const SynthPatch&, const SynthPatch&) = default;
  };
  enum class Kind : std::uint8_t { Sampler, SoundFont, SynthPatch };

  std::variant<Sampler, SoundFont, SynthPatch> value;

  Instrument() = default;
  Instrument(Sampler s) : value(std::move(s)) {}     // NOLINT: implicit on purpose
  Instrument(SoundFont s) : value(std::move(s)) {}   // NOLINT
  Instrument(SynthPatch s) : value(std::move(s)) {}  // NOLINT

  // A synth with an empty preset name and no parameter values.
  static Instrument synth() { return Instrument(SynthPatch{}); }

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
  // "sampler", "soundfont" or "synth".
  std::string_view tag() const noexcept;
  const ParamMap& params() const noexcept;
  ParamMap& params() noexcept;

  // The value of parameter `id` over the instrument's descriptor table: none when the table has no such
  // descriptor, else the stored value unchanged, else the default. Allocates nothing. (params.cpp)
  std::optional<float> param(std::string_view id) const noexcept;

  friend bool operator==(const Instrument&, const Instrument&) = default;
};

struct Channel {
  ChannelId id;
  std::string name;
  Color color;
  Instrument instrument;
  float gain_db = 0;  // -96..=6
  float pan = 0;      // -1..=1
  bool mute = false;
  bool solo = false;
  std::size_t mixer_track = 0;  // index into the mixer's insert tracks

  friend bool operator==(const Channel&, const Channel&) = default;
};

// ---------------------------------------------------------------------------------------------------
// Parameter targets and automation points

// A reference to an insert track (by index) or the master.
struct MixerTrackRef {
  enum class Kind : std::uint8_t { Master, Track };
  Kind kind = Kind::Master;
  std::size_t index = 0;  // meaningful for Track only

  static constexpr MixerTrackRef master() noexcept { return {}; }
  static constexpr MixerTrackRef track(std::size_t i) noexcept { return {Kind::Track, i}; }
  constexpr bool is_master() const noexcept { return kind == Kind::Master; }

  // "Master" or "Track(3)".
  std::string debug_text() const;

  friend constexpr bool operator==(const MixerTrackRef& a, const MixerTrackRef& b) noexcept {
    return a.kind == b.kind && (a.kind == Kind::Master || a.index == b.index);
  }
};

// Which parameter an automation lane or clip drives.
struct ParamTarget {
  struct Channel {  // a channel-strip parameter ("gain_db", "pan")
    ChannelId channel;
    std::string param;
    friend bool operator==(const Channel&, const Channel&) = default;
  };
  struct Instrument {  // a parameter of the channel's instrument
    ChannelId channel;
    std::string param;
    friend bool operator==(const Instrument&, const Instrument&) = default;
  };
  struct MixerTrack {  // "fader_db", "pan" or "send_<n>" of an insert track or the master
    MixerTrackRef track;
    std::string param;
    friend bool operator==(const MixerTrack&, const MixerTrack&) = default;
  };
  struct Effect {  // a parameter of an effect slot
    EffectId effect;
    std::string param;
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  enum class Kind : std::uint8_t { Channel, Instrument, MixerTrack, Effect };

  std::variant<Channel, Instrument, MixerTrack, Effect> value;

  ParamTarget() = default;
  ParamTarget(Channel t) : value(std::move(t)) {}     // NOLINT: implicit on purpose
  ParamTarget(Instrument t) : value(std::move(t)) {}  // NOLINT
  ParamTarget(MixerTrack t) : value(std::move(t)) {}  // NOLINT
  ParamTarget(Effect t) : value(std::move(t)) {}      // NOLINT

  static ParamTarget channel(ChannelId id, std::string param) {
    return Channel{std::move(id), std::move(param)};
  }
  static ParamTarget instrument(ChannelId id, std::string param) {
    return Instrument{std::move(id), std::move(param)};
  }
  static ParamTarget mixer_track(MixerTrackRef track, std::string param) {
    return MixerTrack{track, std::move(param)};
  }
  static ParamTarget effect(EffectId id, std::string param) {
    return Effect{std::move(id), std::move(param)};
  }

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
  // The parameter name of whichever case.
  const std::string& param() const noexcept;

  // E.g. MixerTrack { track: Track(0), param: "fader_db" }.
  std::string debug_text() const;

  // The descriptor of the parameter the target names in `project`, or null. Allocates nothing.
  // (params.cpp)
  const ParamDesc* desc(const Project& project) const noexcept;
  // The current value of that parameter as stored (not cleaned), or none wherever desc gives null.
  // (params.cpp)
  std::optional<float> current_value(const Project& project) const noexcept;

  friend bool operator==(const ParamTarget&, const ParamTarget&) = default;
};

// How the curve runs from a point to the next one.
enum class CurveShape : std::uint8_t { Linear, Curve, Stairs, Hold };
// "linear", "curve", "stairs", "hold".
std::string_view curve_shape_tag(CurveShape shape) noexcept;
std::optional<CurveShape> curve_shape_from_tag(std::string_view tag) noexcept;

struct AutomationPoint {
  Ticks at = 0;
  float value = 0;  // in the target parameter's own unit and range
  CurveShape shape = CurveShape::Linear;
  float tension = 0;  // -1..=1, shapes "curve" and "stairs"
  friend bool operator==(const AutomationPoint&, const AutomationPoint&) = default;
};

// Automation that plays with a pattern; positions from the pattern's start.
struct AutomationLane {
  ParamTarget target;
  bool enabled = true;
  std::vector<AutomationPoint> points;  // sorted by `at`; at most 4096
  friend bool operator==(const AutomationLane&, const AutomationLane&) = default;
};

// ---------------------------------------------------------------------------------------------------
// Patterns

struct Step {
  bool on = false;
  std::uint8_t velocity = 100;
  friend bool operator==(const Step&, const Step&) = default;
};

// A note without an identifier yet (edit operations issue the ids).
struct NoteSpec {
  Pitch pitch = 60;
  Ticks start = 0;
  Ticks length = kTicksPerQuarter;  // at least 1
  std::uint8_t velocity = 100;      // 1..=127
  bool slide = false;
  friend bool operator==(const NoteSpec&, const NoteSpec&) = default;
};

struct Note {
  NoteId id;
  Pitch pitch = 60;                 // 0..=127
  Ticks start = 0;                  // from the pattern start
  Ticks length = kTicksPerQuarter;  // at least 1
  std::uint8_t velocity = 100;      // 1..=127
  bool slide = false;               // glides from the previous note

  static Note from_spec(NoteId id, const NoteSpec& s) {
    return {id, s.pitch, s.start, s.length, s.velocity, s.slide};
  }
  NoteSpec spec() const { return {pitch, start, length, velocity, slide}; }
  friend bool operator==(const Note&, const Note&) = default;
};

// How a row was generated: the tool's name and its arguments as given.
struct Recipe {
  std::string tool;
  nlohmann::ordered_json args;
  friend bool operator==(const Recipe&, const Recipe&) = default;
};

struct PatternRow {
  std::vector<Step> steps;
  std::vector<Note> notes;  // sorted by start, then pitch, then id
  std::optional<Recipe> recipe;
  friend bool operator==(const PatternRow&, const PatternRow&) = default;
};

struct Pattern {
  PatternId id;
  std::string name;
  std::uint32_t length_bars = 1;           // 1..=64
  std::map<ChannelId, PatternRow> rows;    // a channel without a row plays nothing here
  std::vector<AutomationLane> automation;  // at most 64; at most one lane per target
  friend bool operator==(const Pattern&, const Pattern&) = default;
};

// ---------------------------------------------------------------------------------------------------
// Playlist

struct PlaylistTrack {
  std::string name;
  bool mute = false;
  friend bool operator==(const PlaylistTrack&, const PlaylistTrack&) = default;
};

struct PatternClip {
  ClipId id;
  PatternId pattern;
  std::size_t track = 0;  // index into the playlist's tracks
  Ticks start = 0;
  Ticks length = 0;
  friend bool operator==(const PatternClip&, const PatternClip&) = default;
};

struct LoopRegion {
  Ticks start = 0;
  Ticks end = 0;  // start before end
  friend bool operator==(const LoopRegion&, const LoopRegion&) = default;
};

struct AutomationClip {
  ClipId id;
  std::size_t track = 0;
  Ticks start = 0;
  Ticks length = 0;
  ParamTarget target;
  bool enabled = true;
  std::vector<AutomationPoint> points;  // positions from the clip's start
  friend bool operator==(const AutomationClip&, const AutomationClip&) = default;
};

enum class MarkerKind : std::uint8_t { Section, LoopStart };
// "section", "loop_start".
std::string_view marker_kind_tag(MarkerKind kind) noexcept;
std::optional<MarkerKind> marker_kind_from_tag(std::string_view tag) noexcept;

struct Marker {
  Ticks at = 0;
  std::string name;
  Color color;
  MarkerKind kind = MarkerKind::Section;
  friend bool operator==(const Marker&, const Marker&) = default;
};

struct Playlist {
  std::vector<PlaylistTrack> tracks;  // 1..=64
  std::vector<PatternClip> clips;     // at most 8192, sorted
  std::optional<LoopRegion> loop_region;
  std::vector<AutomationClip> automation;  // at most 2048, sorted
  std::vector<Marker> markers;             // at most 256, sorted by position
  friend bool operator==(const Playlist&, const Playlist&) = default;
};

// ---------------------------------------------------------------------------------------------------
// Mixer

struct EffectSlot {
  EffectId id;
  EffectKind kind = EffectKind::Eq;
  bool enabled = true;  // false: bypassed
  ParamMap params;      // missing entries take the kind's defaults

  // The value of parameter `id` over the kind's table: none when the kind has no such descriptor, else
  // the stored value unchanged, else the default. Allocates nothing. (params.cpp)
  std::optional<float> param(std::string_view id) const noexcept;

  friend bool operator==(const EffectSlot&, const EffectSlot&) = default;
};

struct MixerSend {
  std::size_t to = 0;  // destination insert track
  float level_db = 0;  // -96..=6
  bool pre = false;    // taken before the fader
  friend bool operator==(const MixerSend&, const MixerSend&) = default;
};

struct MixerTrack {
  std::string name;
  float fader_db = 0;  // -96..=6
  float pan = 0;       // -1..=1
  bool mute = false;
  bool solo = false;
  std::vector<EffectSlot> effects;    // insert chain, processing order
  std::optional<std::size_t> output;  // the insert track this track feeds; none: the master
  std::vector<MixerSend> sends;       // at most one per destination, sorted by destination
  bool is_send = false;               // a return track; channels are not routed to it by default
  bool mix_lock = false;              // the mix assistant leaves this track alone
  friend bool operator==(const MixerTrack&, const MixerTrack&) = default;
};

struct Mixer {
  std::vector<Shared<MixerTrack>> tracks;  // insert tracks, 1..=64, referred to by index
  Shared<MixerTrack> master;               // never has an output or sends, never a send track
  friend bool operator==(const Mixer&, const Mixer&) = default;
};

// Where an effect slot sits.
struct EffectLocation {
  MixerTrackRef track;
  std::size_t slot_index = 0;  // position in that track's chain
  const EffectSlot* slot = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// The document

inline constexpr std::uint32_t kSchemaVersion = 4;

struct Project {
  std::uint32_t schema_version = kSchemaVersion;
  std::string name;
  double tempo_bpm = 120;  // 20..=999
  Meter meter;
  std::optional<Key> key;
  float swing = 0;                        // 0..=1
  std::vector<Shared<Channel>> channels;  // rack order; at most 128
  std::vector<Shared<Pattern>> patterns;  // at most 999
  Playlist playlist;
  Mixer mixer;
  std::uint64_t revision = 0;  // rises with every applied edit, batch, undo or redo step
  IdCounters ids;

  // A new song: tempo 120, 4/4, one empty pattern "p1", eight playlist tracks, eight insert tracks and
  // the master, counters channel 1, pattern 2, clip 1, effect 1, note 1.
  static Project create(std::string name);

  // --- change (copy-on-write) ---
  Channel& channel_mut(std::size_t i) { return channels.at(i).mut(); }
  Pattern& pattern_mut(std::size_t i) { return patterns.at(i).mut(); }
  MixerTrack& track_mut(std::size_t i) { return mixer.tracks.at(i).mut(); }
  MixerTrack& master_mut() { return mixer.master.mut(); }
  // The insert track or the master; null for an index past the insert tracks.
  MixerTrack* mixer_track_mut(MixerTrackRef ref);

  // --- look-ups ---
  std::optional<std::size_t> channel_index(const ChannelId& id) const noexcept;
  const Channel* channel(const ChannelId& id) const noexcept;
  // The position of the first pattern with that id.
  std::optional<std::size_t> pattern_index(const PatternId& id) const noexcept;
  const Pattern* pattern(const PatternId& id) const noexcept;
  // The insert track or the master; null for an index past the insert tracks.
  const MixerTrack* mixer_track(MixerTrackRef ref) const noexcept;
  // The first automation clip with that id (pattern clips are not searched).
  const AutomationClip* automation_clip(const ClipId& id) const noexcept;
  // The lane of the first pattern with that id whose target equals `target`.
  const AutomationLane* automation_lane(const PatternId& pattern, const ParamTarget& target) const noexcept;
  // The first slot with that id: insert tracks in order (each chain in order), then the master.
  std::optional<EffectLocation> effect(const EffectId& id) const noexcept;

  // The insert track a new channel at rack position n is routed to: the n-th ordinary (non-send) track,
  // or the last of them; when every insert track is a send track, n but at most the last index.
  std::size_t default_mixer_track(std::size_t n) const noexcept;
  // Whole bars covered by the pattern clips (largest end over the bar length, rounded up); 0 without clips.
  std::uint64_t song_length_bars() const noexcept;

  // Position texts in the project's meter.
  std::expected<Ticks, TimeError> parse_position(std::string_view text) const {
    return model::parse_position(meter, text);
  }
  std::string format_position(Ticks ticks) const { return meter.format(ticks); }

  friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace tavrin::model
