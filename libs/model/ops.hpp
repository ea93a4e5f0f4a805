// The closed set of edit operations on a song document and the frame that applies them: one at a time
// or as all-or-nothing batches, with warnings for corrected values and errors for what cannot be
// corrected. Plain functions without threads: the caller holds the project exclusively during a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/effect_kind.hpp"
#include "model/ids.hpp"
#include "model/params.hpp"
#include "model/project.hpp"
#include "model/time.hpp"

namespace tavrin::model {

// ---------------------------------------------------------------------------------------------
// Records used only by operations

// A change to one existing note; an absent field leaves that property unchanged.
struct NoteEdit {
  NoteId id;
  std::optional<std::uint8_t> pitch;
  std::optional<Ticks> start;
  std::optional<Ticks> length;
  std::optional<std::uint8_t> velocity;
  std::optional<bool> slide;
  bool operator==(const NoteEdit&) const = default;
};

// Bar numbers, counting from 1; `to` is included.
struct BarRange {
  std::uint32_t from = 1;
  std::uint32_t to = 1;
  bool operator==(const BarRange&) const = default;
};

// Which notes of a row "edit_notes" acts on: every present criterion must hold.
struct NoteFilter {
  std::optional<std::vector<NoteId>> ids;
  std::optional<BarRange> bars;
  std::optional<Ticks> from;
  std::optional<Ticks> to;
  std::optional<std::uint8_t> pitch_min;
  std::optional<std::uint8_t> pitch_max;
  std::optional<std::uint8_t> velocity_min;
  std::optional<std::uint8_t> velocity_max;
  bool operator==(const NoteFilter&) const = default;
};

namespace note_action {
struct Transpose {
  std::int32_t semitones = 0;
  bool operator==(const Transpose&) const = default;
};
struct Quantize {
  Ticks grid = 240;
  float strength = 1.0F;
  bool ends = false;
  bool operator==(const Quantize&) const = default;
};
struct ScaleVelocity {
  float factor = 1.0F;
  bool operator==(const ScaleVelocity&) const = default;
};
struct ScaleLength {
  float factor = 1.0F;
  bool operator==(const ScaleLength&) const = default;
};
struct Delete {
  bool operator==(const Delete&) const = default;
};
struct SetSlide {
  bool slide = false;
  bool operator==(const SetSlide&) const = default;
};
struct Humanize {
  Ticks timing = 0;
  std::uint8_t velocity = 0;
  std::uint64_t seed = 0;
  bool operator==(const Humanize&) const = default;
};
}  // namespace note_action

// What "edit_notes" does to the selected notes (variants in their fixed order).
using NoteAction =
    std::variant<note_action::Transpose, note_action::Quantize, note_action::ScaleVelocity,
                 note_action::ScaleLength, note_action::Delete, note_action::SetSlide, note_action::Humanize>;

// ---------------------------------------------------------------------------------------------
// The operations, in their fixed order (the variant index is the operation's number, 0 to 42).

namespace op {
struct SetProject {
  std::optional<std::string> name;
  std::optional<double> tempo_bpm;
  std::optional<Meter> meter;
  std::optional<float> swing;
};
struct SetKey {
  std::optional<Key> key;
};
struct AddChannel {
  std::string name;
  Instrument instrument;
  std::optional<Color> color;
  std::optional<std::uint64_t> mixer_track;
  std::optional<std::uint64_t> index;
};
struct RemoveChannel {
  ChannelId channel;
};
struct SetChannel {
  ChannelId channel;
  std::optional<std::string> name;
  std::optional<Color> color;
  std::optional<float> gain_db;
  std::optional<float> pan;
  std::optional<bool> mute;
  std::optional<bool> solo;
  std::optional<std::uint64_t> mixer_track;
};
struct MoveChannel {
  ChannelId channel;
  std::uint64_t index = 0;
};
struct SetInstrument {
  ChannelId channel;
  Instrument instrument;
};
struct SetInstrumentParams {
  ChannelId channel;
  ParamMap params;
};
struct AddPattern {
  std::optional<std::string> name;
  std::optional<std::uint32_t> length_bars;
};
struct DuplicatePattern {
  PatternId pattern;
  std::optional<std::string> name;
};
struct RemovePattern {
  PatternId pattern;
};
struct SetPattern {
  PatternId pattern;
  std::optional<std::string> name;
  std::optional<std::uint32_t> length_bars;
};
struct SetStep {
  PatternId pattern;
  ChannelId channel;
  std::uint64_t index = 0;
  bool on = false;
  std::optional<std::uint8_t> velocity;
};
struct SetSteps {
  PatternId pattern;
  ChannelId channel;
  std::vector<Step> steps;
  std::optional<Recipe> recipe;
};
struct AddNotes {
  PatternId pattern;
  ChannelId channel;
  std::vector<NoteSpec> notes;
};
struct RemoveNotes {
  PatternId pattern;
  ChannelId channel;
  std::vector<NoteId> notes;
};
struct UpdateNotes {
  PatternId pattern;
  ChannelId channel;
  std::vector<NoteEdit> edits;
};
struct WriteNotes {
  PatternId pattern;
  ChannelId channel;
  BarRange bars;
  std::vector<NoteSpec> notes;
  std::optional<Recipe> recipe;
};
struct EditNotes {
  PatternId pattern;
  ChannelId channel;
  NoteFilter filter;
  NoteAction action;
};
struct AddClip {
  PatternId pattern;
  std::uint64_t track = 0;
  Ticks start = 0;
  std::optional<Ticks> length;
};
struct RemoveClip {
  ClipId clip;
};
struct MoveClip {
  ClipId clip;
  std::optional<std::uint64_t> track;
  std::optional<Ticks> start;
  std::optional<Ticks> length;
};
struct DuplicateClip {
  ClipId clip;
  std::optional<std::uint64_t> track;
  std::optional<Ticks> start;
};
struct SetLoop {
  std::optional<LoopRegion> region;
};
struct SetPlaylistTrack {
  std::uint64_t track = 0;
  std::optional<std::string> name;
  std::optional<bool> mute;
};
struct AddPlaylistTrack {
  std::optional<std::string> name;
  std::optional<std::uint64_t> index;
};
struct RemovePlaylistTrack {
  std::uint64_t track = 0;
};
struct MovePlaylistTrack {
  std::uint64_t track = 0;
  std::uint64_t index = 0;
};
struct SetMarkers {
  std::vector<Marker> markers;
};
struct SetPatternAutomation {
  PatternId pattern;
  ParamTarget target;
  std::optional<std::vector<AutomationPoint>> points;
  std::optional<bool> enabled;
};
struct RemovePatternAutomation {
  PatternId pattern;
  ParamTarget target;
};
struct AddAutomationClip {
  ParamTarget target;
  std::uint64_t track = 0;
  Ticks start = 0;
  std::optional<Ticks> length;
  std::vector<AutomationPoint> points;
  std::optional<bool> enabled;
};
struct SetAutomationClip {
  ClipId clip;
  std::optional<std::vector<AutomationPoint>> points;
  std::optional<bool> enabled;
};
struct AddMixerTrack {
  std::optional<std::string> name;
};
struct SetMixerTrack {
  MixerTrackRef track;
  std::optional<std::string> name;
  std::optional<float> fader_db;
  std::optional<float> pan;
  std::optional<bool> mute;
  std::optional<bool> solo;
};
struct SetRouting {
  MixerTrackRef track;
  std::optional<MixerTrackRef> output;
  std::optional<bool> is_send;
};
struct SetSend {
  MixerTrackRef track;
  std::uint64_t to = 0;
  std::optional<float> level_db;
  std::optional<bool> pre;
};
struct SetMixLock {
  MixerTrackRef track;
  bool locked = false;
};
struct RemoveSend {
  MixerTrackRef track;
  std::uint64_t to = 0;
};
struct AddEffect {
  MixerTrackRef track;
  EffectKind kind = EffectKind::Eq;
  std::optional<std::uint64_t> index;
  std::optional<bool> enabled;
  ParamMap params;
};
struct RemoveEffect {
  EffectId effect;
};
struct MoveEffect {
  EffectId effect;
  std::uint64_t index = 0;
};
struct SetEffect {
  EffectId effect;
  std::optional<bool> enabled;
  ParamMap params;
};
}  // namespace op

using OpVariant = std::variant<
    op::SetProject, op::SetKey, op::AddChannel, op::RemoveChannel, op::SetChannel, op::MoveChannel,
    op::SetInstrument, op::SetInstrumentParams, op::AddPattern, op::DuplicatePattern, op::RemovePattern,
    op::SetPattern, op::SetStep, op::SetSteps, op::AddNotes, op::RemoveNotes, op::UpdateNotes, op::WriteNotes,
    op::EditNotes, op::AddClip, op::RemoveClip, op::MoveClip, op::DuplicateClip, op::SetLoop,
    op::SetPlaylistTrack, op::AddPlaylistTrack, op::RemovePlaylistTrack, op::MovePlaylistTrack,
    op::SetMarkers, op::SetPatternAutomation, op::RemovePatternAutomation, op::AddAutomationClip,
    op::SetAutomationClip, op::AddMixerTrack, op::SetMixerTrack, op::SetRouting, op::SetSend, op::SetMixLock,
    op::RemoveSend, op::AddEffect, op::RemoveEffect, op::MoveEffect, op::SetEffect>;

static_assert(std::variant_size_v<OpVariant> == 43);

// One edit operation. Built field by field by its caller; all checking happens when it is applied.
// Copying an Op copies everything in it.
struct Op {
  OpVariant v;

  Op() = default;
  template <class T>
  requires std::is_constructible_v<OpVariant, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, Op>)Op(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor)

  // The operation's number, 0 to 42, and its tag ("set_project", "add_channel", ...).
  std::size_t index() const { return v.index(); }
  std::string_view tag() const;
};

// The tag of operation number i (0 to 42); empty beyond.
std::string_view op_tag(std::size_t i);

// ---------------------------------------------------------------------------------------------
// Warnings, touched objects, errors and outcomes

enum class WarningKind : std::uint8_t {
  Clamped = 0,
  Rounded = 1,
  Truncated = 2,
  Removed = 3,
  Suppressed = 4
};

struct Warning {
  WarningKind kind = WarningKind::Clamped;
  std::string field;    // a field name or path ("tempo_bpm", "notes[3].velocity"); empty for the summary
  std::string message;  // complete English message
  std::optional<double> requested;
  std::optional<double> applied;
  bool operator==(const Warning&) const = default;
};

namespace objref {
struct Project {
  bool operator==(const Project&) const = default;
};
struct Channel {
  ChannelId id;
  bool operator==(const Channel&) const = default;
};
struct Pattern {
  PatternId id;
  bool operator==(const Pattern&) const = default;
};
struct Row {
  PatternId pattern;
  ChannelId channel;
  bool operator==(const Row&) const = default;
};
struct Notes {
  PatternId pattern;
  ChannelId channel;
  std::vector<NoteId> ids;
  bool operator==(const Notes&) const = default;
};
struct Clip {
  ClipId id;
  bool operator==(const Clip&) const = default;
};
struct Lane {
  PatternId pattern;
  ParamTarget target;
  bool operator==(const Lane&) const = default;
};
struct Playlist {
  bool operator==(const Playlist&) const = default;
};
struct MixerTrack {
  MixerTrackRef track;
  bool operator==(const MixerTrack&) const = default;
};
struct Effect {
  EffectId id;
  bool operator==(const Effect&) const = default;
};
}  // namespace objref

// One object an operation touched.
struct ObjectRef {
  std::variant<objref::Project, objref::Channel, objref::Pattern, objref::Row, objref::Notes, objref::Clip,
               objref::Lane, objref::Playlist, objref::MixerTrack, objref::Effect>
      v;
  bool operator==(const ObjectRef&) const = default;

  static ObjectRef project() { return {objref::Project{}}; }
  static ObjectRef channel(ChannelId id) { return {objref::Channel{std::move(id)}}; }
  static ObjectRef pattern(PatternId id) { return {objref::Pattern{std::move(id)}}; }
  static ObjectRef row(PatternId p, ChannelId c) { return {objref::Row{std::move(p), std::move(c)}}; }
  static ObjectRef notes(PatternId p, ChannelId c, std::vector<NoteId> ids) {
    return {objref::Notes{std::move(p), std::move(c), std::move(ids)}};
  }
  static ObjectRef clip(ClipId id) { return {objref::Clip{std::move(id)}}; }
  static ObjectRef lane(PatternId p, ParamTarget t) { return {objref::Lane{std::move(p), std::move(t)}}; }
  static ObjectRef playlist() { return {objref::Playlist{}}; }
  static ObjectRef mixer_track(MixerTrackRef t) { return {objref::MixerTrack{t}}; }
  static ObjectRef effect(EffectId id) { return {objref::Effect{std::move(id)}}; }
};

// Why an operation failed.
struct OpError {
  enum class Kind : std::uint8_t { NotFound, UnknownParam, Invalid, LimitExceeded };
  Kind kind = Kind::Invalid;
  // NotFound: the kind of object; UnknownParam: the owner; Invalid: the field; LimitExceeded: what.
  std::string first;
  // NotFound: the id; UnknownParam: the parameter; Invalid: the reason.
  std::string second;
  // LimitExceeded: the limit.
  std::uint64_t limit = 0;

  static OpError not_found(std::string kind, std::string id) {
    return {Kind::NotFound, std::move(kind), std::move(id), 0};
  }
  static OpError unknown_param(std::string owner, std::string param) {
    return {Kind::UnknownParam, std::move(owner), std::move(param), 0};
  }
  static OpError invalid(std::string field, std::string reason) {
    return {Kind::Invalid, std::move(field), std::move(reason), 0};
  }
  static OpError limit_exceeded(std::string what, std::uint64_t limit) {
    return {Kind::LimitExceeded, std::move(what), {}, limit};
  }

  // The English text: no channel "ch9", the synth has no parameter "cutof", tempo_bpm: not a number,
  // too many automation points: the limit is 4096.
  std::string message() const;
  // The diagnostic form: NotFound { kind: "clip", id: "clip1" }.
  std::string debug() const;
  bool operator==(const OpError&) const = default;
};

// A failed batch: the position of the failing operation and its error.
struct BatchError {
  std::uint64_t index = 0;
  OpError error;
  std::string message() const;  // op 2: no pattern "p9"
  std::string debug() const;    // BatchError { index: 2, error: NotFound { ... } }
  bool operator==(const BatchError&) const = default;
};

struct Outcome {
  std::vector<Warning> warnings;  // at most 33 (32 kept plus the summary)
  std::vector<ObjectRef> touched;
  std::uint64_t revision = 0;
};

struct BatchOutcome {
  std::vector<Outcome> outcomes;
  std::uint64_t revision = 0;
};

// ---------------------------------------------------------------------------------------------
// The context of one operation

class Ctx {
 public:
  static constexpr std::size_t max_warnings = 32;
  static constexpr std::size_t max_name_chars = 128;
  static constexpr std::size_t max_points = 4096;

  // Records the object unless an equal reference is already listed.
  void touch(ObjectRef ref);
  // Puts the reference at the front of the touched list, without the duplicate test.
  void touch_front(ObjectRef ref);

  // Records a warning; `make` builds it and runs only when the warning will be kept.
  template <class Make>
  void warn_with(Make&& make) {
    if (warnings_.size() >= max_warnings) {
      ++suppressed_;
      return;
    }
    warnings_.push_back(make());
  }
  void warn(WarningKind kind, std::string field, std::string message, std::optional<double> requested,
            std::optional<double> applied);

  // A Clamped warning "{field}: {requested} is out of range, used {applied}". `field` is a text or a
  // callable giving one (formatted only when the warning is kept).
  template <class Field>
  void clamped(Field&& field, double requested, double applied) {
    warn_with([&] { return make_clamped(field_text(field), requested, applied); });
  }

  std::string name(std::string_view field, std::string_view name);
  std::expected<double, OpError> f64(double tempo);
  template <class Field>
  std::expected<float, OpError> f32(Field&& field, float value, float min, float max) {
    if (value != value) return std::unexpected(OpError::invalid(field_text(field), "not a number"));
    float r = value < min ? min : (value > max ? max : value);
    if (r != value) clamped(field, static_cast<double>(value), static_cast<double>(r));
    return r;
  }
  template <class Field>
  std::int64_t integer(Field&& field, std::int64_t value, std::int64_t min, std::int64_t max) {
    std::int64_t r = value < min ? min : (value > max ? max : value);
    if (r != value) clamped(field, static_cast<double>(value), static_cast<double>(r));
    return r;
  }
  // The same for an unsigned index from outside.
  template <class Field>
  std::uint64_t index(Field&& field, std::uint64_t value, std::uint64_t min, std::uint64_t max) {
    std::uint64_t r = value < min ? min : (value > max ? max : value);
    if (r != value) clamped(field, static_cast<double>(value), static_cast<double>(r));
    return r;
  }

  struct FittedNote {
    Ticks start = 0;
    Ticks length = 1;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 1;
    bool slide = false;
  };
  // Brings a note into [lowest, highest] for its start and at most `end` for its end; pitch at most 127,
  // velocity 1..=127. Requires lowest <= highest < end. `label` is e.g. "notes[3]".
  FittedNote note(std::string_view label, const NoteSpec& note, Ticks lowest, Ticks highest, Ticks end);

  std::expected<ParamMap, OpError> params(std::string_view owner, std::span<const ParamDesc> descs,
                                          const ParamMap& map);
  std::expected<Instrument, OpError> instrument(Instrument instrument);
  std::expected<std::vector<AutomationPoint>, OpError> points(const ParamDesc& desc,
                                                              std::vector<AutomationPoint> points,
                                                              Ticks largest);

  Outcome finish(std::uint64_t revision) &&;

  const std::vector<Warning>& warnings() const { return warnings_; }
  const std::vector<ObjectRef>& touched() const { return touched_; }
  std::uint64_t suppressed() const { return suppressed_; }

 private:
  template <class Field>
  static std::string field_text(Field&& field) {
    if constexpr (std::is_invocable_v<Field&>) {
      return std::string(field());
    } else {
      return std::string(std::string_view(field));
    }
  }
  static Warning make_clamped(std::string field, double requested, double applied);

  std::vector<Warning> warnings_;
  std::vector<ObjectRef> touched_;
  std::uint64_t suppressed_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The frame

// Applies one operation on a working copy; on success the copy replaces `project` with the revision
// raised by one. On failure `project` is untouched.
std::expected<Outcome, OpError> apply(Project& project, Op op);
// Applies the operations in order on one working copy: all or nothing, the revision raised by one.
std::expected<BatchOutcome, BatchError> apply_batch(Project& project, std::vector<Op> ops);
// Runs one operation on a working copy with its context (the arms of the behaviour groups).
std::expected<void, OpError> run(Project& project, Op op, Ctx& ctx);

// ---------------------------------------------------------------------------------------------
// Lookups and error constructors

std::expected<std::size_t, OpError> channel_index(const Project& project, const ChannelId& id);
std::expected<std::size_t, OpError> pattern_index(const Project& project, const PatternId& id);
std::expected<std::size_t, OpError> clip_index(const Playlist& playlist, const ClipId& id);
std::expected<std::size_t, OpError> automation_clip_index(const Playlist& playlist, const ClipId& id);

struct RowLocation {
  std::size_t pattern = 0;  // position in the pattern list
  Ticks length = 0;         // the pattern's length in ticks
  std::uint64_t steps = 0;  // the pattern's number of sixteenth steps
};
std::expected<RowLocation, OpError> locate_row(const Project& project, const PatternId& pattern,
                                               const ChannelId& channel);

std::expected<EffectLocation, OpError> effect_location(const Project& project, const EffectId& id);
std::expected<const ParamDesc*, OpError> target_desc(const Project& project, const ParamTarget& target);

OpError not_found_note(NoteId id);

// Shared procedures of the behaviour groups (also used by tools that build on operations).
void sort_notes(std::vector<Note>& notes);
// The order `sort_notes` keeps: by start, then pitch, then id.
bool note_before(const Note& a, const Note& b) noexcept;
void sort_clips(std::vector<PatternClip>& clips);
void sort_automation_clips(std::vector<AutomationClip>& clips);
// A bar range of a pattern as [start, end) ticks.
std::expected<std::pair<Ticks, Ticks>, OpError> bar_ticks(Ctx& ctx, BarRange bars, std::uint32_t length_bars,
                                                          Meter meter);

}  // namespace tavrin::model
