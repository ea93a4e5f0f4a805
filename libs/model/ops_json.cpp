/*
 * Turns an edit operation into an ordered JSON object by visiting the alternative it holds and
 * appending its fields through a chain of calls. A set of `value` overloads chooses the form of
 * each field from its static type; the list and optional templates call back into that set, so
 * nested data ends either in the document writers or in the note writers defined here. Keys come
 * out in the order of the calls, since ordered_json keeps insertion order. No state outlives a
 * call.
 */
#include "model/ops_json.hpp"

#include <optional>
#include <type_traits>

#include "base/json_write.hpp"
#include "model/document_json.hpp"

namespace tavrin::model {

namespace {

using Json = nlohmann::ordered_json;

// The value of one field, by its type.
Json value(const std::string& v) {
  return v;
}
// Each arithmetic type has its own overload so that calls match exactly. Without one, an argument
// could convert equally well to several others and the call would be ambiguous, or a bool could
// end up as the number 1.
Json value(bool v) {
  return v;
}
// Written as a JSON number, not as a character.
Json value(std::uint8_t v) {
  return v;
}
Json value(std::uint32_t v) {
  return v;
}
// Stays unsigned in the JSON value, so numbers above the signed 64-bit maximum keep their sign and
// digits.
Json value(std::uint64_t v) {
  return v;
}
Json value(std::int32_t v) {
  return v;
}
Json value(std::int64_t v) {
  return v;
}
// Widening to double is exact, so both floating types can share base::json_float and its treatment
// of non-finite values.
Json value(float v) {
  return base::json_float(static_cast<double>(v));
}
Json value(double v) {
  return base::json_float(v);
}
Json value(const ChannelId& v) {
  return v.text();
}
Json value(const PatternId& v) {
  return v.text();
}
Json value(const ClipId& v) {
  return v.text();
}
Json value(const EffectId& v) {
  return v.text();
}
// Note identifiers are written as numbers, unlike the channel, pattern, clip and effect
// identifiers above, which are written as text.
Json value(NoteId v) {
  return v.value;
}
Json value(const Meter& v) {
  return meter_json(v);
}
// A key is one string, not an object with a tonic field.
Json value(const Key& v) {
  return v.str();
}
Json value(Color v) {
  return color_json(v);
}
Json value(const Instrument& v) {
  return instrument_json(v);
}
Json value(const Step& v) {
  return step_json(v);
}
Json value(const Recipe& v) {
  return recipe_json(v);
}
Json value(const LoopRegion& v) {
  return loop_region_json(v);
}
Json value(const Marker& v) {
  return marker_json(v);
}
Json value(const ParamTarget& v) {
  return param_target_json(v);
}
Json value(MixerTrackRef v) {
  return mixer_track_ref_json(v);
}
Json value(EffectKind v) {
  return effect_kind_json(v);
}
Json value(const ParamMap& v) {
  return params_json(v);
}
Json value(const NoteSpec& v) {
  return note_spec_json(v);
}
Json value(const NoteEdit& v) {
  return note_edit_json(v);
}
Json value(const BarRange& v) {
  Json o = Json::object();
  o["from"] = v.from;
  o["to"] = v.to;
  return o;
}
Json value(const NoteFilter& v) {
  return note_filter_json(v);
}
Json value(const NoteAction& v) {
  return note_action_json(v);
}
// An exact non-template match wins over the list template below. Without this overload the
// template would be chosen and would look for a `value` of a single point, which this set does not
// have.
Json value(const std::vector<AutomationPoint>& v) {
  return points_json(v);
}
// The array is created before the loop, so an empty list gives [] and not null. An overload for a
// new element type belongs above this template, because the call inside finds only those declared
// before it.
template <class T>
Json value(const std::vector<T>& list) {
  Json a = Json::array();
  for (const auto& e : list) a.push_back(value(e));
  return a;
}
// A present value looks just like a plain field of its type, with no wrapper. The template stands
// after the list template so that an optional list resolves as well.
template <class T>
Json value(const std::optional<T>& v) {
  return v ? value(*v) : Json(nullptr);
}

// An object under construction: fields added in order.
struct Obj {
  // Starts as an object, so one without any fields would print as {} and not as null.
  Json o = Json::object();
  // Returns the object itself so that calls can be chained. A new key goes to the end; using a key
  // twice would replace the first value in its old place, so keys within one object must differ.
  template <class T>
  Obj& f(const char* key, const T& v) {
    o[key] = value(v);
    return *this;
  }
};

// Sets the tag before any field, which makes "op" the first key. No operation below has a field of
// that name, which would overwrite it.
Obj start(std::string_view tag) {
  Obj ob;
  ob.o["op"] = std::string(tag);
  return ob;
}

}  // namespace

// The slide key appears only when it is true, so a plain note has four keys and a missing key
// means false. note_edit_json differs: it writes the slide key every time.
Json note_spec_json(const NoteSpec& n) {
  Obj ob;
  ob.f("pitch", n.pitch).f("start", n.start).f("length", n.length).f("velocity", n.velocity);
  if (n.slide) ob.f("slide", true);
  // A member of a local variable is not moved implicitly on return, so without std::move the whole
  // JSON tree would be copied.
  return std::move(ob.o);
}

Json note_edit_json(const NoteEdit& e) {
  Obj ob;
  ob.f("id", e.id)
      .f("pitch", e.pitch)
      .f("start", e.start)
      .f("length", e.length)
      .f("velocity", e.velocity)
      .f("slide", e.slide);
  return std::move(ob.o);
}

// All eight keys are written whatever the filter uses. Bars and the from/to pair stand side by
// side as they are held; nothing here resolves one against the other.
Json note_filter_json(const NoteFilter& f) {
  Obj ob;
  ob.f("ids", f.ids)
      .f("bars", f.bars)
      .f("from", f.from)
      .f("to", f.to)
      .f("pitch_min", f.pitch_min)
      .f("pitch_max", f.pitch_max)
      .f("velocity_min", f.velocity_min)
      .f("velocity_max", f.velocity_max);
  return std::move(ob.o);
}

Json note_action_json(const NoteAction& action) {
  Obj ob;
  // The lambda is instantiated once for each alternative, and `if constexpr` drops the branches
  // that do not apply. With a plain `if`, every branch would have to compile for every action, and
  // members such as `a.grid` do not exist in all of them.
  std::visit(
      [&ob](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        namespace na = note_action;
        if constexpr (std::is_same_v<T, na::Transpose>) {
          // The explicit std::string matters: a bare literal would convert to bool before it
          // converted to a string, and the type would be written as true.
          ob.f("type", std::string("transpose")).f("semitones", a.semitones);
        } else if constexpr (std::is_same_v<T, na::Quantize>) {
          ob.f("type", std::string("quantize")).f("grid", a.grid).f("strength", a.strength).f("ends", a.ends);
        } else if constexpr (std::is_same_v<T, na::ScaleVelocity>) {
          ob.f("type", std::string("scale_velocity")).f("factor", a.factor);
        } else if constexpr (std::is_same_v<T, na::ScaleLength>) {
          ob.f("type", std::string("scale_length")).f("factor", a.factor);
        } else if constexpr (std::is_same_v<T, na::Delete>) {
          // This action has no parameters, so the type is its whole content.
          ob.f("type", std::string("delete"));
        } else if constexpr (std::is_same_v<T, na::SetSlide>) {
          ob.f("type", std::string("set_slide")).f("slide", a.slide);
        } else {
          // Takes every action not named above. A new action without these three members fails to
          // compile here, but one that has them would be labelled humanize, so it needs a branch
          // of its own first.
          ob.f("type", std::string("humanize"))
              .f("timing", a.timing)
              .f("velocity", a.velocity)
              .f("seed", a.seed);
        }
      },
      action);
  return std::move(ob.o);
}

// The tag comes from op.tag() and the fields from the alternative in op.v. The operation is
// written as it was requested: values that its arm would later reject or adjust appear unchanged.
Json op_json(const Op& op) {
  Obj ob = start(op.tag());
  std::visit(
      [&ob](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::SetProject>) {
          // Key order is independent of the order of application; the arm applies swing before the
          // meter.
          ob.f("name", o.name).f("tempo_bpm", o.tempo_bpm).f("meter", o.meter).f("swing", o.swing);
        } else if constexpr (std::is_same_v<T, op::SetKey>) {
          // Null has a meaning here: it clears the key of the project, whereas in SetProject it
          // leaves a field alone.
          ob.f("key", o.key);
        } else if constexpr (std::is_same_v<T, op::AddChannel>) {
          // A null colour, mixer track or index means that the arm chooses: a palette colour, the
          // default route and the end of the list.
          ob.f("name", o.name)
              .f("instrument", o.instrument)
              .f("color", o.color)
              .f("mixer_track", o.mixer_track)
              .f("index", o.index);
        } else if constexpr (std::is_same_v<T, op::RemoveChannel>) {
          ob.f("channel", o.channel);
        } else if constexpr (std::is_same_v<T, op::SetChannel>) {
          ob.f("channel", o.channel)
              .f("name", o.name)
              .f("color", o.color)
              .f("gain_db", o.gain_db)
              .f("pan", o.pan)
              .f("mute", o.mute)
              .f("solo", o.solo)
              .f("mixer_track", o.mixer_track);
        } else if constexpr (std::is_same_v<T, op::MoveChannel>) {
          ob.f("channel", o.channel).f("index", o.index);
        } else if constexpr (std::is_same_v<T, op::SetInstrument>) {
          ob.f("channel", o.channel).f("instrument", o.instrument);
        } else if constexpr (std::is_same_v<T, op::SetInstrumentParams>) {
          ob.f("channel", o.channel).f("params", o.params);
        } else if constexpr (std::is_same_v<T, op::AddPattern>) {
          ob.f("name", o.name).f("length_bars", o.length_bars);
        } else if constexpr (std::is_same_v<T, op::DuplicatePattern>) {
          ob.f("pattern", o.pattern).f("name", o.name);
        } else if constexpr (std::is_same_v<T, op::RemovePattern>) {
          ob.f("pattern", o.pattern);
        } else if constexpr (std::is_same_v<T, op::SetPattern>) {
          ob.f("pattern", o.pattern).f("name", o.name).f("length_bars", o.length_bars);
        } else if constexpr (std::is_same_v<T, op::SetStep>) {
          ob.f("pattern", o.pattern)
              .f("channel", o.channel)
              .f("index", o.index)
              .f("on", o.on)
              .f("velocity", o.velocity);
        } else if constexpr (std::is_same_v<T, op::SetSteps>) {
          ob.f("pattern", o.pattern).f("channel", o.channel).f("steps", o.steps).f("recipe", o.recipe);
        } else if constexpr (std::is_same_v<T, op::AddNotes>) {
          ob.f("pattern", o.pattern).f("channel", o.channel).f("notes", o.notes);
        } else if constexpr (std::is_same_v<T, op::RemoveNotes>) {
          ob.f("pattern", o.pattern).f("channel", o.channel).f("notes", o.notes);
        } else if constexpr (std::is_same_v<T, op::UpdateNotes>) {
          ob.f("pattern", o.pattern).f("channel", o.channel).f("edits", o.edits);
        } else if constexpr (std::is_same_v<T, op::WriteNotes>) {
          ob.f("pattern", o.pattern)
              .f("channel", o.channel)
              .f("bars", o.bars)
              .f("notes", o.notes)
              .f("recipe", o.recipe);
        } else if constexpr (std::is_same_v<T, op::EditNotes>) {
          ob.f("pattern", o.pattern).f("channel", o.channel).f("filter", o.filter).f("action", o.action);
        } else if constexpr (std::is_same_v<T, op::AddClip>) {
          ob.f("pattern", o.pattern).f("track", o.track).f("start", o.start).f("length", o.length);
        } else if constexpr (std::is_same_v<T, op::RemoveClip>) {
          ob.f("clip", o.clip);
        } else if constexpr (std::is_same_v<T, op::MoveClip>) {
          ob.f("clip", o.clip).f("track", o.track).f("start", o.start).f("length", o.length);
        } else if constexpr (std::is_same_v<T, op::DuplicateClip>) {
          ob.f("clip", o.clip).f("track", o.track).f("start", o.start);
        } else if constexpr (std::is_same_v<T, op::SetLoop>) {
          ob.f("region", o.region);
        } else if constexpr (std::is_same_v<T, op::SetPlaylistTrack>) {
          ob.f("track", o.track).f("name", o.name).f("mute", o.mute);
        } else if constexpr (std::is_same_v<T, op::AddPlaylistTrack>) {
          ob.f("name", o.name).f("index", o.index);
        } else if constexpr (std::is_same_v<T, op::RemovePlaylistTrack>) {
          ob.f("track", o.track);
        } else if constexpr (std::is_same_v<T, op::MovePlaylistTrack>) {
          ob.f("track", o.track).f("index", o.index);
        } else if constexpr (std::is_same_v<T, op::SetMarkers>) {
          ob.f("markers", o.markers);
        } else if constexpr (std::is_same_v<T, op::SetPatternAutomation>) {
          ob.f("pattern", o.pattern).f("target", o.target).f("points", o.points).f("enabled", o.enabled);
        } else if constexpr (std::is_same_v<T, op::RemovePatternAutomation>) {
          ob.f("pattern", o.pattern).f("target", o.target);
        } else if constexpr (std::is_same_v<T, op::AddAutomationClip>) {
          ob.f("target", o.target)
              .f("track", o.track)
              .f("start", o.start)
              .f("length", o.length)
              .f("points", o.points)
              .f("enabled", o.enabled);
        } else if constexpr (std::is_same_v<T, op::SetAutomationClip>) {
          ob.f("clip", o.clip).f("points", o.points).f("enabled", o.enabled);
        } else if constexpr (std::is_same_v<T, op::AddMixerTrack>) {
          ob.f("name", o.name);
        } else if constexpr (std::is_same_v<T, op::SetMixerTrack>) {
          ob.f("track", o.track)
              .f("name", o.name)
              .f("fader_db", o.fader_db)
              .f("pan", o.pan)
              .f("mute", o.mute)
              .f("solo", o.solo);
        } else if constexpr (std::is_same_v<T, op::SetRouting>) {
          // A null output leaves the routing as it is. Sending the track back to the master is a
          // value of its own, so the two cases must not be merged.
          ob.f("track", o.track).f("output", o.output).f("is_send", o.is_send);
        } else if constexpr (std::is_same_v<T, op::SetSend>) {
          // `to` is a bare insert track index counted from 0, since the master cannot receive a
          // send, while `track` is a reference.
          ob.f("track", o.track).f("to", o.to).f("level_db", o.level_db).f("pre", o.pre);
        } else if constexpr (std::is_same_v<T, op::SetMixLock>) {
          ob.f("track", o.track).f("locked", o.locked);
        } else if constexpr (std::is_same_v<T, op::RemoveSend>) {
          ob.f("track", o.track).f("to", o.to);
        } else if constexpr (std::is_same_v<T, op::AddEffect>) {
          // A null index appends the effect, and a null enabled switches it on.
          ob.f("track", o.track)
              .f("kind", o.kind)
              .f("index", o.index)
              .f("enabled", o.enabled)
              .f("params", o.params);
        } else if constexpr (std::is_same_v<T, op::RemoveEffect>) {
          ob.f("effect", o.effect);
        } else if constexpr (std::is_same_v<T, op::MoveEffect>) {
          ob.f("effect", o.effect).f("index", o.index);
        } else {
          // The last branch is not a catch-all: an operation added without a branch of its own
          // stops the build here.
          static_assert(std::is_same_v<T, op::SetEffect>);
          ob.f("effect", o.effect).f("enabled", o.enabled).f("params", o.params);
        }
      },
      op.v);
  return std::move(ob.o);
}

}  // namespace tavrin::model
