// Readers of the document's records from a parsed JSON tree.
#include <array>
#include <string_view>
#include <utility>

#include "model/document_json.hpp"

namespace tavrin::model {

using base::ExtraElements;
using base::Field;
using base::JsonReadError;
using base::ReadResult;
using base::ReadStatus;
using base::RecordSpec;

namespace {

// Used for records read straight from a value. `extra` stays at RecordSpec's default here, which
// is the one difference from variant_spec.
constexpr RecordSpec spec(std::string_view expecting) {
  return RecordSpec{.expecting = expecting};
}
// Used for the body of a tagged variant, where the record is read from the result of read_tag
// instead of from the whole value. The text names the variant's own struct, so a fault in the body
// is told apart from a fault in the tag.
constexpr RecordSpec variant_spec(std::string_view expecting) {
  return RecordSpec{.expecting = expecting, .extra = ExtraElements::elements_in_sequence};
}

// T appears only in the return type and cannot be deduced, so each call names the type its
// function returns. The error is moved through unchanged.
template <class T>
ReadResult<T> fail(JsonReadError e) {
  return std::unexpected(std::move(e));
}

// Serves the ids that are JSON strings: channels, patterns, clips and effects. The text is wrapped
// as it stands; whether a record with that id exists is not looked up here.
template <class Id>
ReadResult<Id> read_id(const Json& v) {
  auto s = base::read_str(v);
  if (!s) return fail<Id>(std::move(s.error()));
  return Id(*s);
}

// Ticks are signed 64-bit numbers in the file, so the sign of a position or length is not judged
// here.
ReadResult<Ticks> read_ticks(const Json& v) {
  return base::read_i64(v);
}

// Note ids are unsigned numbers in the file, unlike the string ids that read_id handles, so the
// two readers cannot be exchanged.
ReadResult<NoteId> read_note_id(const Json& v) {
  auto n = base::read_u64(v);
  if (!n) return fail<NoteId>(std::move(n.error()));
  return NoteId(*n);
}

// A list read element by element into `out` (which is cleared first on success only as read).
template <class T, class R>
ReadStatus read_list_into(const Json& v, std::vector<T>& out, R reader) {
  // Null and objects are refused too: an empty list has to be written as [], or its key left out
  // where the field is optional.
  if (!v.is_array()) return std::unexpected(base::invalid_type(v, "a sequence"));
  // Elements gather in a local list, so a fault at a later element leaves `out` exactly as it was.
  std::vector<T> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    auto r = reader(e);
    // The first faulty element ends the read. Its error is passed on as it is, without the
    // element's index.
    if (!r) return std::unexpected(std::move(r.error()));
    list.push_back(std::move(*r));
  }
  out = std::move(list);
  return {};
}

// Works like read_list_into, but moves each element into a Shared handle of its own. Channels,
// patterns and mixer tracks are kept this way, so that one record can later be replaced without
// touching the others. `reader` still returns the plain record.
template <class T, class R>
ReadStatus read_shared_list_into(const Json& v, std::vector<Shared<T>>& out, R reader) {
  if (!v.is_array()) return std::unexpected(base::invalid_type(v, "a sequence"));
  std::vector<Shared<T>> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    auto r = reader(e);
    if (!r) return std::unexpected(std::move(r.error()));
    list.emplace_back(std::move(*r));
  }
  out = std::move(list);
  return {};
}

// Makes a record field out of a list member. The element reader is a template argument, so the
// lambda captures nothing but `dst`, and it captures that by reference: the member must outlive
// the read_record call that the field is passed to.
template <class T, auto Reader>
Field list_field(std::string_view key, base::Need need, std::vector<T>& dst) {
  return Field(key, need, [&dst](const Json& v) { return read_list_into(v, dst, Reader); });
}

// A tag's position is the case number in read_instrument, and with accept_index that number may
// also stand in the data itself. Reordering the names would therefore change what existing data
// means, not only the code.
constexpr std::array<std::string_view, 3> kInstrumentTags{"sampler", "soundfont", "synth"};
// The positions are the case numbers in read_param_target, so this order and that switch have to
// change together.
constexpr std::array<std::string_view, 4> kTargetTags{"channel", "instrument", "mixer_track", "effect"};
// read_curve_shape casts the position straight to CurveShape, so the names must stand in the order
// of the enumerators.
constexpr std::array<std::string_view, 4> kShapeTags{"linear", "curve", "stairs", "hold"};
// Must follow the order of MarkerKind's enumerators, because read_marker_kind casts the position.
constexpr std::array<std::string_view, 2> kMarkerKindTags{"section", "loop_start"};
// Position 0 is the form without a number and position 1 the form with one; read_mixer_track_ref
// tests for 0.
constexpr std::array<std::string_view, 2> kTrackRefTags{"master", "track"};

using base::Need;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Small values

ReadResult<Meter> read_meter(const Json& v) {
  Meter m;
  // The pattern of all record readers below: each field refers to a member of the local record and
  // is filled in place, and the record is returned only once the status is good. A half-filled
  // record never reaches the caller.
  auto s = base::read_record(
      v, spec("struct Meter"),
      {Field::required("numerator", m.numerator), Field::required("denominator", m.denominator)});
  if (!s) return fail<Meter>(std::move(s.error()));
  return m;
}

// All five counters are optional, so an empty object is accepted and a counter that is absent
// keeps its member's initial value.
ReadResult<IdCounters> read_id_counters(const Json& v) {
  IdCounters c;
  auto s = base::read_record(v, spec("struct IdCounters"),
                             {Field::optional("channel", c.channel), Field::optional("pattern", c.pattern),
                              Field::optional("clip", c.clip), Field::optional("effect", c.effect),
                              Field::optional("note", c.note)});
  if (!s) return fail<IdCounters>(std::move(s.error()));
  return c;
}

ReadResult<Key> read_key(const Json& v) {
  auto s = base::read_str(v);
  if (!s) return fail<Key>(std::move(s.error()));
  // There are two ways to fail: a value that is not a string gives read_str's type error, while a
  // string that does not parse gives the parser's own text, wrapped as a read error.
  auto k = Key::from_str(*s);
  if (!k) return fail<Key>(JsonReadError(std::move(k.error())));
  return *k;
}

ReadResult<Color> read_color(const Json& v) {
  auto s = base::read_str(v);
  if (!s) return fail<Color>(std::move(s.error()));
  // Same two steps as read_key: first the JSON type, then the text itself, each with its own
  // error.
  auto c = Color::from_str(*s);
  if (!c) return fail<Color>(JsonReadError(std::move(c.error())));
  return *c;
}

ReadResult<std::optional<Color>> read_optional_color(const Json& v) {
  return base::read_optional(v, read_color);
}

ReadResult<MarkerKind> read_marker_kind(const Json& v) {
  auto i = base::read_unit_variant(v, kMarkerKindTags);
  if (!i) return fail<MarkerKind>(std::move(i.error()));
  // The cast is in range because the index comes from kMarkerKindTags: "section" gives 0 and
  // "loop_start" gives 1.
  return static_cast<MarkerKind>(*i);
}

ReadResult<std::optional<MarkerKind>> read_optional_marker_kind(const Json& v) {
  return base::read_optional(v, read_marker_kind);
}

ReadResult<std::vector<ChannelId>> read_channel_ids(const Json& v) {
  return base::read_seq(v, read_id<ChannelId>);
}

// Null and [] stay distinct: null gives no list at all, [] gives a list that is present but empty.
ReadResult<std::optional<std::vector<PatternId>>> read_optional_pattern_ids(const Json& v) {
  return base::read_optional(v, [](const Json& e) { return base::read_seq(e, read_id<PatternId>); });
}

// ---------------------------------------------------------------------------------------------------
// Channels and instruments

ReadResult<ParamMap> read_param_map(const Json& v) {
  ParamMap map;
  // Names are taken as they come and are not compared with any parameter descriptor here. A value
  // that is not a number fails the whole map, so no partial map is returned.
  auto s = base::read_map_each(v, [&map](const std::string& key, const Json& value) -> ReadStatus {
    auto f = base::read_f32(value);
    if (!f) return std::unexpected(std::move(f.error()));
    // Should a name come twice, the later value replaces the earlier one.
    map.insert_or_assign(key, *f);
    return {};
  });
  if (!s) return fail<ParamMap>(std::move(s.error()));
  return map;
}

// Reads in two steps: read_tag finds the variant, then the matching record reader takes the body
// from the tag's result. The index form of the tag is off unless the caller asks for it, and the
// document's own readers leave it off.
ReadResult<Instrument> read_instrument(const Json& v, bool accept_index) {
  auto tag = base::read_tag(v, base::TagSpec{.tag = "type",
                                             .expecting = "internally tagged enum Instrument",
                                             .variants = kInstrumentTags,
                                             .accept_index = accept_index});
  if (!tag) return fail<Instrument>(std::move(tag.error()));
  switch (tag->variant) {
    case 0: {
      Instrument::Sampler s;
      // The body is read through `*tag`, not `v`, because the tag is already consumed. The same
      // holds for the other variants.
      auto st = base::read_record(
          *tag, variant_spec("struct Sampler"),
          {Field::required("sample_ref", s.sample_ref), Field::optional("params", s.params, read_param_map)});
      if (!st) return fail<Instrument>(std::move(st.error()));
      return Instrument(std::move(s));
    }
    case 1: {
      Instrument::SoundFont s;
      auto st = base::read_record(
          *tag, variant_spec("struct SoundFont"),
          {Field::required("sf_ref", s.sf_ref), Field::optional("bank", s.bank),
           Field::optional("program", s.program), Field::optional("params", s.params, read_param_map)});
      if (!st) return fail<Instrument>(std::move(st.error()));
      return Instrument(std::move(s));
    }
    // Takes index 2, "synth", the last of the three tags. Both of its fields are optional, so
    // {"type":"synth"} alone is a complete instrument. A fourth tag would land here as well unless
    // it gets its own case.
    default: {
      Instrument::SynthPatch s;
      auto st = base::read_record(
          *tag, variant_spec("struct SynthPatch"),
          {Field::optional("preset", s.preset), Field::optional("params", s.params, read_param_map)});
      if (!st) return fail<Instrument>(std::move(st.error()));
      return Instrument(std::move(s));
    }
  }
}

ReadResult<std::optional<Instrument>> read_optional_instrument(const Json& v) {
  // The lambda is needed because read_instrument takes two parameters and its default argument is
  // lost when the function is passed by name. It also fixes accept_index to false.
  return base::read_optional(v, [](const Json& e) { return read_instrument(e); });
}

ReadResult<Channel> read_channel(const Json& v) {
  Channel c;
  // All nine keys are required. `mixer_track` is read as a plain index and is not compared with
  // the mixer, which this reader does not see.
  auto s = base::read_record(
      v, spec("struct Channel"),
      {Field::required("id", c.id, read_id<ChannelId>), Field::required("name", c.name),
       Field::required("color", c.color, read_color),
       Field::required("instrument", c.instrument, [](const Json& e) { return read_instrument(e); }),
       Field::required("gain_db", c.gain_db), Field::required("pan", c.pan), Field::required("mute", c.mute),
       Field::required("solo", c.solo), Field::required("mixer_track", c.mixer_track, base::read_usize)});
  if (!s) return fail<Channel>(std::move(s.error()));
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Automation points and parameter targets

ReadResult<CurveShape> read_curve_shape(const Json& v) {
  auto i = base::read_unit_variant(v, kShapeTags);
  if (!i) return fail<CurveShape>(std::move(i.error()));
  // The index is the position in kShapeTags, for example "stairs" gives 2, and is cast directly to
  // the enum.
  return static_cast<CurveShape>(*i);
}

ReadResult<std::optional<CurveShape>> read_optional_curve_shape(const Json& v) {
  return base::read_optional(v, read_curve_shape);
}

// Position and value are required. A point written without "shape" or "tension" keeps the initial
// values of those members.
ReadResult<AutomationPoint> read_point(const Json& v) {
  AutomationPoint p;
  auto s = base::read_record(
      v, spec("struct AutomationPoint"),
      {Field::required("at", p.at, read_ticks), Field::required("value", p.value),
       Field::optional("shape", p.shape, read_curve_shape), Field::optional("tension", p.tension)});
  if (!s) return fail<AutomationPoint>(std::move(s.error()));
  return p;
}

// The points keep the order of the array and are not sorted here. The curve functions in
// automation.hpp need them sorted by position, so that order has to be ensured before a list is
// evaluated.
ReadResult<std::vector<AutomationPoint>> read_points(const Json& v) {
  return base::read_seq(v, read_point);
}

// Accepts two shapes of value: the tag "master", which carries no number, and an object such as
// {"track":3}, which gives track index 3. The index is not checked against the number of tracks.
ReadResult<MixerTrackRef> read_mixer_track_ref(const Json& v) {
  auto var = base::read_variant(v, kTrackRefTags);
  if (!var) return fail<MixerTrackRef>(std::move(var.error()));
  if (var->index == 0) {
    // The master form may still come as an object with a value beside the tag; that value must be
    // empty, so a number given with "master" is an error instead of being dropped silently.
    if (auto s = base::read_unit(var->value, base::UnitForm::null_or_empty_map); !s)
      return fail<MixerTrackRef>(std::move(s.error()));
    return MixerTrackRef::master();
  }
  // A null pointer means that the tag stood alone as the string "track", with no number to read.
  // This has to be tested before the dereference below.
  if (var->value == nullptr)
    return fail<MixerTrackRef>(base::invalid_type_text("unit variant", "newtype variant"));
  auto i = base::read_usize(*var->value);
  if (!i) return fail<MixerTrackRef>(std::move(i.error()));
  return MixerTrackRef::track(*i);
}

// The tag selects one of four target records, and each case fills its own type before assigning it
// to `out`. Channel and instrument targets have the same two keys, so the tag alone tells them
// apart.
ReadResult<ParamTarget> read_param_target(const Json& v) {
  auto tag = base::read_tag(
      v, base::TagSpec{
             .tag = "type", .expecting = "internally tagged enum ParamTarget", .variants = kTargetTags});
  if (!tag) return fail<ParamTarget>(std::move(tag.error()));
  // One status serves all cases and is tested once after the switch. `out` may by then hold a
  // half-read target, which is dropped when the status is an error.
  ReadStatus s;
  ParamTarget out;
  switch (tag->variant) {
    case 0: {
      ParamTarget::Channel t;
      s = base::read_record(
          *tag, variant_spec("struct variant ParamTarget::Channel"),
          {Field::required("channel", t.channel, read_id<ChannelId>), Field::required("param", t.param)});
      out = std::move(t);
      break;
    }
    case 1: {
      ParamTarget::Instrument t;
      s = base::read_record(
          *tag, variant_spec("struct variant ParamTarget::Instrument"),
          {Field::required("channel", t.channel, read_id<ChannelId>), Field::required("param", t.param)});
      out = std::move(t);
      break;
    }
    // The "track" value is itself a tagged reference, not a bare index: {"track":{"track":2}} aims
    // at track 2 and {"track":"master"} at the master.
    case 2: {
      ParamTarget::MixerTrack t;
      s = base::read_record(
          *tag, variant_spec("struct variant ParamTarget::MixerTrack"),
          {Field::required("track", t.track, read_mixer_track_ref), Field::required("param", t.param)});
      out = std::move(t);
      break;
    }
    // Takes index 3, "effect". The effect is named by its id alone, without the mixer track it
    // sits on.
    default: {
      ParamTarget::Effect t;
      s = base::read_record(
          *tag, variant_spec("struct variant ParamTarget::Effect"),
          {Field::required("effect", t.effect, read_id<EffectId>), Field::required("param", t.param)});
      out = std::move(t);
      break;
    }
  }
  if (!s) return fail<ParamTarget>(std::move(s.error()));
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Patterns

namespace {

// Only "on" is required; a step without "velocity" keeps the member's initial value.
ReadResult<Step> read_step(const Json& v) {
  Step st;
  auto s = base::read_record(v, spec("struct Step"),
                             {Field::required("on", st.on), Field::optional("velocity", st.velocity)});
  if (!s) return fail<Step>(std::move(s.error()));
  return st;
}

// Everything but "slide" is required. Start and length are in ticks, and neither is compared with
// the length of the pattern here.
ReadResult<Note> read_note(const Json& v) {
  Note n;
  auto s = base::read_record(
      v, spec("struct Note"),
      {Field::required("id", n.id, read_note_id), Field::required("pitch", n.pitch),
       Field::required("start", n.start, read_ticks), Field::required("length", n.length, read_ticks),
       Field::required("velocity", n.velocity), Field::optional("slide", n.slide)});
  if (!s) return fail<Note>(std::move(s.error()));
  return n;
}

ReadResult<Recipe> read_recipe(const Json& v) {
  Recipe r;
  auto s = base::read_record(v, spec("struct Recipe"),
                             {Field::required("tool", r.tool), Field::optional("args", r.args)});
  if (!s) return fail<Recipe>(std::move(s.error()));
  return r;
}

// A null recipe and an absent one both leave the row without a recipe.
ReadResult<std::optional<Recipe>> read_optional_recipe(const Json& v) {
  return base::read_optional(v, read_recipe);
}

// All three keys are optional, so {} is a valid row with no steps, notes or recipe. Steps and
// notes are independent lists, and a row may carry both.
ReadResult<PatternRow> read_row(const Json& v) {
  PatternRow row;
  auto s = base::read_record(v, spec("struct PatternRow"),
                             {list_field<Step, read_step>("steps", Need::optional, row.steps),
                              list_field<Note, read_note>("notes", Need::optional, row.notes),
                              Field::optional("recipe", row.recipe, read_optional_recipe)});
  if (!s) return fail<PatternRow>(std::move(s.error()));
  return row;
}

// Reads an object whose keys are channel ids. The map orders rows by id, so the order of the keys
// in the file does not survive. An id is not matched against the project's channels here.
ReadStatus read_rows(const Json& v, std::map<ChannelId, PatternRow>& rows) {
  std::map<ChannelId, PatternRow> out;
  auto s = base::read_map_each(v, [&out](const std::string& key, const Json& value) -> ReadStatus {
    auto r = read_row(value);
    if (!r) return std::unexpected(std::move(r.error()));
    // The key is already a string, so it becomes an id directly, without read_id. A repeated id
    // would replace the earlier row as a whole, not merge with it.
    out.insert_or_assign(ChannelId(key), std::move(*r));
    return {};
  });
  if (!s) return s;
  // Assigned only after every row was read, so a fault leaves the caller's rows untouched.
  rows = std::move(out);
  return {};
}

// Only the target is required. A lane without "points" reads as an empty one, for which
// curve_value gives none.
ReadResult<AutomationLane> read_lane(const Json& v) {
  AutomationLane lane;
  auto s = base::read_record(
      v, spec("struct AutomationLane"),
      {Field::required("target", lane.target, read_param_target), Field::optional("enabled", lane.enabled),
       list_field<AutomationPoint, read_point>("points", Need::optional, lane.points)});
  if (!s) return fail<AutomationLane>(std::move(s.error()));
  return lane;
}

}  // namespace

ReadResult<Pattern> read_pattern(const Json& v) {
  Pattern p;
  // "rows" is an object, not an array, so list_field does not fit; its lambda hands p.rows to
  // read_rows, which reports a status instead of returning a value.
  auto s =
      base::read_record(v, spec("struct Pattern"),
                        {Field::required("id", p.id, read_id<PatternId>), Field::required("name", p.name),
                         Field::required("length_bars", p.length_bars),
                         Field("rows", Need::optional, [&p](const Json& e) { return read_rows(e, p.rows); }),
                         list_field<AutomationLane, read_lane>("automation", Need::optional, p.automation)});
  if (!s) return fail<Pattern>(std::move(s.error()));
  return p;
}

// ---------------------------------------------------------------------------------------------------
// Playlist

namespace {

ReadResult<PlaylistTrack> read_playlist_track(const Json& v) {
  PlaylistTrack t;
  auto s = base::read_record(v, spec("struct PlaylistTrack"),
                             {Field::required("name", t.name), Field::optional("mute", t.mute)});
  if (!s) return fail<PlaylistTrack>(std::move(s.error()));
  return t;
}

// The pattern is named by id but the playlist track by index, so reordering tracks affects a clip
// while reordering patterns does not. Neither reference is resolved here.
ReadResult<PatternClip> read_pattern_clip(const Json& v) {
  PatternClip c;
  auto s = base::read_record(
      v, spec("struct PatternClip"),
      {Field::required("id", c.id, read_id<ClipId>),
       Field::required("pattern", c.pattern, read_id<PatternId>),
       Field::required("track", c.track, base::read_usize), Field::required("start", c.start, read_ticks),
       Field::required("length", c.length, read_ticks)});
  if (!s) return fail<PatternClip>(std::move(s.error()));
  return c;
}

// Both ends are required once a region is present, and their order is not compared here. To have
// no region, the whole value is null or left out.
ReadResult<LoopRegion> read_loop_region(const Json& v) {
  LoopRegion r;
  auto s = base::read_record(
      v, spec("struct LoopRegion"),
      {Field::required("start", r.start, read_ticks), Field::required("end", r.end, read_ticks)});
  if (!s) return fail<LoopRegion>(std::move(s.error()));
  return r;
}

ReadResult<std::optional<LoopRegion>> read_optional_loop_region(const Json& v) {
  return base::read_optional(v, read_loop_region);
}

// Shares the target and point forms with AutomationLane and adds its own id and its place on the
// playlist. "enabled" and "points" may be left out, the other keys may not.
ReadResult<AutomationClip> read_automation_clip(const Json& v) {
  AutomationClip c;
  auto s = base::read_record(
      v, spec("struct AutomationClip"),
      {Field::required("id", c.id, read_id<ClipId>), Field::required("track", c.track, base::read_usize),
       Field::required("start", c.start, read_ticks), Field::required("length", c.length, read_ticks),
       Field::required("target", c.target, read_param_target), Field::optional("enabled", c.enabled),
       list_field<AutomationPoint, read_point>("points", Need::optional, c.points)});
  if (!s) return fail<AutomationClip>(std::move(s.error()));
  return c;
}

// "kind" may be left out, and the marker then keeps the initial kind of the member. When present
// it must be one of the kMarkerKindTags names; null is not accepted here, unlike in
// read_optional_marker_kind.
ReadResult<Marker> read_marker(const Json& v) {
  Marker m;
  auto s = base::read_record(
      v, spec("struct Marker"),
      {Field::required("at", m.at, read_ticks), Field::required("name", m.name),
       Field::required("color", m.color, read_color), Field::optional("kind", m.kind, read_marker_kind)});
  if (!s) return fail<Marker>(std::move(s.error()));
  return m;
}

}  // namespace

ReadResult<Playlist> read_playlist(const Json& v) {
  Playlist p;
  // "tracks" and "clips" must be present even when empty, while "automation" and "markers" may be
  // missing and then stay empty lists.
  auto s = base::read_record(
      v, spec("struct Playlist"),
      {list_field<PlaylistTrack, read_playlist_track>("tracks", Need::required, p.tracks),
       list_field<PatternClip, read_pattern_clip>("clips", Need::required, p.clips),
       Field::optional("loop_region", p.loop_region, read_optional_loop_region),
       list_field<AutomationClip, read_automation_clip>("automation", Need::optional, p.automation),
       list_field<Marker, read_marker>("markers", Need::optional, p.markers)});
  if (!s) return fail<Playlist>(std::move(s.error()));
  return p;
}

// ---------------------------------------------------------------------------------------------------
// Mixer

ReadResult<EffectKind> read_effect_kind(const Json& v) {
  auto i = base::read_unit_variant(v, effect_kind_tags);
  if (!i) return fail<EffectKind>(std::move(i.error()));
  // The index goes through a table, not a cast, so the enum's numeric values are free, but
  // effect_kind_tags and all_effect_kinds must list the kinds in the same order.
  return all_effect_kinds[*i];
}

namespace {

// The parameters are read without regard to the kind, so a name that the effect does not know is
// kept here and not reported.
ReadResult<EffectSlot> read_effect_slot(const Json& v) {
  EffectSlot e;
  auto s = base::read_record(
      v, spec("struct EffectSlot"),
      {Field::required("id", e.id, read_id<EffectId>), Field::required("kind", e.kind, read_effect_kind),
       Field::required("enabled", e.enabled), Field::optional("params", e.params, read_param_map)});
  if (!s) return fail<EffectSlot>(std::move(s.error()));
  return e;
}

// "to" is an index of a mixer track, not an id, and is not checked here against the tracks or
// against the sending track itself.
ReadResult<MixerSend> read_send(const Json& v) {
  MixerSend m;
  auto s = base::read_record(v, spec("struct MixerSend"),
                             {Field::required("to", m.to, base::read_usize),
                              Field::required("level_db", m.level_db), Field::optional("pre", m.pre)});
  if (!s) return fail<MixerSend>(std::move(s.error()));
  return m;
}

// Null gives none, which stays distinct from 0, a real track index.
ReadResult<std::optional<std::size_t>> read_output(const Json& v) {
  return base::read_optional(v, base::read_usize);
}

}  // namespace

// Used for the numbered tracks and for the master alike, so both take the same keys. Effects and
// sends keep the order of their arrays.
ReadResult<MixerTrack> read_mixer_track(const Json& v) {
  MixerTrack t;
  auto s = base::read_record(
      v, spec("struct MixerTrack"),
      {Field::required("name", t.name), Field::required("fader_db", t.fader_db),
       Field::required("pan", t.pan), Field::required("mute", t.mute), Field::required("solo", t.solo),
       list_field<EffectSlot, read_effect_slot>("effects", Need::optional, t.effects),
       Field::optional("output", t.output, read_output),
       list_field<MixerSend, read_send>("sends", Need::optional, t.sends),
       Field::optional("is_send", t.is_send), Field::optional("mix_lock", t.mix_lock)});
  if (!s) return fail<MixerTrack>(std::move(s.error()));
  return t;
}

ReadResult<Mixer> read_mixer(const Json& v) {
  Mixer m;
  // The master is a single record outside the "tracks" list, so it takes up no index there.
  auto s = base::read_record(
      v, spec("struct Mixer"),
      {Field("tracks", Need::required,
             [&m](const Json& e) { return read_shared_list_into(e, m.tracks, read_mixer_track); }),
       Field::required("master", m.master, [](const Json& e) -> ReadResult<Shared<MixerTrack>> {
         auto t = read_mixer_track(e);
         if (!t) return fail<Shared<MixerTrack>>(std::move(t.error()));
         // The member is a Shared handle while read_mixer_track returns the plain record, so the
         // record is moved into a new handle here.
         return Shared<MixerTrack>(std::move(*t));
       })});
  if (!s) return fail<Mixer>(std::move(s.error()));
  return m;
}

// ---------------------------------------------------------------------------------------------------
// The document

ReadResult<Project> read_project(const Json& doc) {
  Project p;
  // Records are read one by one and the references between them, by id or by index, are not
  // compared here. `schema_version` is stored as found and selects nothing, which is why the tree
  // has to be migrated before this call.
  auto s = base::read_record(
      doc, spec("struct Project"),
      {Field::required("schema_version", p.schema_version), Field::required("name", p.name),
       Field::required("tempo_bpm", p.tempo_bpm), Field::required("meter", p.meter, read_meter),
       Field::optional("key", p.key, [](const Json& e) { return base::read_optional(e, read_key); }),
       Field::optional("swing", p.swing),
       Field("channels", Need::required,
             [&p](const Json& e) { return read_shared_list_into(e, p.channels, read_channel); }),
       Field("patterns", Need::required,
             [&p](const Json& e) { return read_shared_list_into(e, p.patterns, read_pattern); }),
       Field::required("playlist", p.playlist, read_playlist), Field::required("mixer", p.mixer, read_mixer),
       Field::optional("revision", p.revision), Field::optional("ids", p.ids, read_id_counters)});
  // The first fault in any nested record surfaces here and the partly read project is dropped, so
  // a caller gets either a fully read project or an error.
  if (!s) return fail<Project>(std::move(s.error()));
  return p;
}

}  // namespace tavrin::model
