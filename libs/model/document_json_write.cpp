// The compact writer of the document and the in-memory JSON values of its records.
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document_json.hpp"

namespace tavrin::model {

using base::JsonWriter;

namespace {

// Turns a project into compact JSON text, and turns single values of it into in-memory JSON. The
// text path runs from write_project_json or project_pieces into DocWriter::project, which emits
// the fields in a fixed order and hands channels, patterns and mixer tracks to record(), where a
// text kept from the last write can be reused. RecordTextsWrite carries those texts from one write
// to the next through the RecordTexts cache. The functions ending in _json build the matching
// values on their own, so a change to a key or to a left-out default has to be made in both
// halves.
void write_params(JsonWriter& w, const ParamMap& params) {
  w.begin_object();
  for (const auto& [id, value] : params) w.key(id).f32(value);  // the map is in byte order of its keys
  w.end_object();
}

// A linear point without tension comes out with "at" and "value" alone. points_json leaves out the
// same two fields under the same conditions.
void write_point(JsonWriter& w, const AutomationPoint& p) {
  w.begin_object();
  w.member("at", p.at);
  w.key("value").f32(p.value);
  if (p.shape != CurveShape::Linear) w.member("shape", curve_shape_tag(p.shape));
  if (p.tension != 0.0F) w.key("tension").f32(p.tension);  // either zero is left out
  w.end_object();
}

// How deep the containers of a JSON value nest (a scalar: 0), without recursion.
std::size_t json_depth(const Json& v) {
  std::size_t deepest = 0;
  // The stack holds pointers into v, each with the number of containers around it. For {"a":[1]}
  // the object is met at 0 and gives 1, the array is met at 1 and gives 2, and the number is
  // skipped, so the result is 2.
  std::vector<std::pair<const Json*, std::size_t>> stack{{&v, 0}};
  while (!stack.empty()) {
    // Copied out before the pop, since a reference to the top element would dangle once it is
    // gone.
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& e : *node) stack.emplace_back(&e, depth + 1);
  }
  return deepest;
}

// The nesting above a recipe's arguments: document, "patterns", pattern, "rows", row, "recipe".
constexpr std::size_t kRecipeArgsOuterDepth = 6;

// The texts of one kind of record: those of the last write, taken out as they are used again, and those
// of this write.
template <class T>
struct KeptTexts {
  RecordTexts::Map<T>* before = nullptr;  // none: every record is written in place
  RecordTexts::Map<T> after;
};

// The state of one write. The plain writers leave the three `before` maps unset;
// RecordTextsWrite::run sets them all to turn reuse on. The functions for a single record touch
// just `w` and `first_fault`, which lets them run equally well on a second DocWriter with its own
// buffer.
struct DocWriter {
  JsonWriter& w;
  // Set by row() for recipe arguments that nest too deep. The writing goes on after it, and it
  // becomes the result once the writer has finished.
  std::optional<base::JsonWriteError> first_fault;
  KeptTexts<Channel> channels{};
  KeptTexts<Pattern> patterns{};
  KeptTexts<MixerTrack> tracks{};
  std::size_t written = 0;  // records written anew into the kept texts
  // Set: a kept text is handed out here after the text before it went to the spill, never copied.
  std::function<void(std::string_view)> borrow;

  // A shared record: its kept text when there is one, else its text written on its own and kept. A
  // record whose text has a fault is written in place instead, so the fault names its place in the
  // document just as the plain writer does.
  template <class T, class Write>
  void record(const Shared<T>& r, KeptTexts<T>& texts, Write write) {
    if (texts.before == nullptr) {
      write(*this);
      return;
    }
    // The lookup goes by the record's address and compares no content, so a record must not change
    // in place while its text is kept. An edited record has to arrive as a new object to be
    // written anew.
    const T* key = &*r;
    auto kept = texts.after.find(key);  // the same record a second time in this document
    if (kept == texts.after.end()) {
      if (auto old = texts.before->find(key); old != texts.before->end()) {
        kept = texts.after.emplace(key, std::move(old->second)).first;
        // The moved-from entry goes at once. A later use of the same record finds the text in
        // `after`, which is searched first.
        texts.before->erase(old);
      } else {
        std::string text;
        JsonWriter alone(text);
        // The inner writer has neither `before` maps nor `borrow`, so the record is written
        // plainly into its own buffer.
        DocWriter inner{alone, std::nullopt};
        write(inner);
        // The inner fault is dropped with the inner writer. The second run of `write` raises it
        // again on this object, whose first_fault is the one that gets reported, so `write` has to
        // produce the same output each time it is run.
        if (!alone.finish() || inner.first_fault) {
          write(*this);
          return;
        }
        ++written;
        // The entry takes the handle r along with the text, since the key by itself is a bare
        // address.
        kept = texts.after.emplace(key, RecordTexts::Kept<T>{r, std::move(text)}).first;
      }
    }
    if (borrow) {
      // The writer has to be told of a value even though the text goes past it, or the separators
      // that follow would be wrong. The call comes before borrow so that the text already written
      // lands ahead of the kept one.
      w.written_value("");  // the separator, and everything before it to the spill
      borrow(kept->second.text);
    } else {
      w.written_value(kept->second.text);
    }
  }

  void channel(const Channel& c) {
    w.begin_object();
    w.member("id", c.id.text());
    w.member("name", c.name);
    w.member("color", c.color.str());
    w.key("instrument");
    write_instrument(w, c.instrument);
    w.key("gain_db").f32(c.gain_db);
    w.key("pan").f32(c.pan);
    w.member("mute", c.mute);
    w.member("solo", c.solo);
    w.member("mixer_track", c.mixer_track);
    w.end_object();
  }

  // The pattern and channel ids are not written here; they name the row in the fault message.
  void row(const PatternId& pattern, const ChannelId& channel, const PatternRow& r) {
    w.begin_object();
    w.key("steps").begin_array();
    for (const auto& s : r.steps) {
      w.begin_object();
      w.member("on", s.on);
      w.member("velocity", s.velocity);
      w.end_object();
    }
    w.end_array();
    w.key("notes").begin_array();
    for (const auto& n : r.notes) {
      w.begin_object();
      w.member("id", n.id.value);
      w.member("pitch", n.pitch);
      w.member("start", n.start);
      w.member("length", n.length);
      w.member("velocity", n.velocity);
      if (n.slide) w.member("slide", true);
      w.end_object();
    }
    w.end_array();
    w.key("recipe");
    if (!r.recipe) {
      w.null();
    } else {
      w.begin_object();
      w.member("tool", r.recipe->tool);
      w.key("args");
      // Arguments of {"a":[1]} have depth 2 and so reach level 8 of the document. The check comes
      // before the arguments are written, and the null put in their place gives the key its value,
      // so the rest of the document can still be written.
      if (json_depth(r.recipe->args) + kRecipeArgsOuterDepth > kDocumentMaxDepth) {
        // The first fault found stays; later ones do not replace it.
        if (!first_fault)
          first_fault = base::JsonWriteError{"the recipe arguments of pattern " + pattern.text() + ", row " +
                                             channel.text() + " nest deeper than a project file may (" +
                                             std::to_string(kDocumentMaxDepth) + " levels)"};
        w.null();
      } else {
        w.json(r.recipe->args);
      }
      w.end_object();
    }
    w.end_object();
  }

  void lane(const AutomationLane& l) {
    w.begin_object();
    w.key("target");
    write_param_target(w, l.target);
    if (!l.enabled) w.member("enabled", false);
    w.key("points");
    write_points(w, l.points);
    w.end_object();
  }

  void pattern(const Pattern& p) {
    w.begin_object();
    w.member("id", p.id.text());
    w.member("name", p.name);
    w.member("length_bars", p.length_bars);
    w.key("rows").begin_object();
    for (const auto& [channel, r] : p.rows) {  // byte order of the channel ids
      w.key(channel.text());
      row(p.id, channel, r);
    }
    w.end_object();
    // An empty automation list leaves the key out altogether, while "rows" is written even when it
    // is empty.
    if (!p.automation.empty()) {
      w.key("automation").begin_array();
      for (const auto& l : p.automation) lane(l);
      w.end_array();
    }
    w.end_object();
  }

  // "tracks", "clips" and "loop_region" are written in every case, with null for no loop.
  // "automation" and "markers" appear only when they have entries.
  void playlist(const Playlist& p) {
    w.begin_object();
    w.key("tracks").begin_array();
    for (const auto& t : p.tracks) {
      w.begin_object();
      w.member("name", t.name);
      w.member("mute", t.mute);
      w.end_object();
    }
    w.end_array();
    w.key("clips").begin_array();
    for (const auto& c : p.clips) {
      w.begin_object();
      w.member("id", c.id.text());
      w.member("pattern", c.pattern.text());
      w.member("track", c.track);
      w.member("start", c.start);
      w.member("length", c.length);
      w.end_object();
    }
    w.end_array();
    w.key("loop_region");
    if (p.loop_region) {
      w.begin_object();
      w.member("start", p.loop_region->start);
      w.member("end", p.loop_region->end);
      w.end_object();
    } else {
      w.null();
    }
    if (!p.automation.empty()) {
      w.key("automation").begin_array();
      for (const auto& c : p.automation) {
        w.begin_object();
        w.member("id", c.id.text());
        w.member("track", c.track);
        w.member("start", c.start);
        w.member("length", c.length);
        w.key("target");
        write_param_target(w, c.target);
        if (!c.enabled) w.member("enabled", false);
        w.key("points");
        write_points(w, c.points);
        w.end_object();
      }
      w.end_array();
    }
    if (!p.markers.empty()) {
      w.key("markers").begin_array();
      for (const auto& m : p.markers) {
        w.begin_object();
        w.member("at", m.at);
        w.member("name", m.name);
        w.member("color", m.color.str());
        w.member("kind", marker_kind_tag(m.kind));
        w.end_object();
      }
      w.end_array();
    }
    w.end_object();
  }

  // Serves the mixer's tracks and the master alike. "output", "sends", "is_send" and "mix_lock"
  // are written only when set, so a missing key stands for the unset state.
  void mixer_track(const MixerTrack& t) {
    w.begin_object();
    w.member("name", t.name);
    w.key("fader_db").f32(t.fader_db);
    w.key("pan").f32(t.pan);
    w.member("mute", t.mute);
    w.member("solo", t.solo);
    w.key("effects").begin_array();
    for (const auto& e : t.effects) {
      w.begin_object();
      w.member("id", e.id.text());
      w.member("kind", effect_kind_tag(e.kind));
      w.member("enabled", e.enabled);
      w.key("params");
      write_params(w, e.params);
      w.end_object();
    }
    w.end_array();
    if (t.output) w.member("output", *t.output);
    if (!t.sends.empty()) {
      w.key("sends").begin_array();
      for (const auto& s : t.sends) {
        w.begin_object();
        w.member("to", s.to);
        w.key("level_db").f32(s.level_db);
        if (s.pre) w.member("pre", true);
        w.end_object();
      }
      w.end_array();
    }
    if (t.is_send) w.member("is_send", true);
    if (t.mix_lock) w.member("mix_lock", true);
    w.end_object();
  }

  // The playlist, the revision, the id counters and the other plain fields are written afresh each
  // time; only the shared records go through record().
  void project(const Project& p) {
    w.begin_object();
    w.member("schema_version", p.schema_version);
    w.member("name", p.name);
    w.key("tempo_bpm").f64(p.tempo_bpm);
    w.key("meter").begin_object();
    w.member("numerator", p.meter.numerator);
    w.member("denominator", p.meter.denominator);
    w.end_object();
    w.key("key");
    if (p.key) {
      w.string(p.key->str());
    } else {
      w.null();
    }
    w.key("swing").f32(p.swing);
    w.key("channels").begin_array();
    // The lambda must write to the DocWriter it is given, not to this object: record() may run it
    // on an inner writer first and on this one after a fault.
    for (const auto& c : p.channels) record(c, channels, [&c](DocWriter& d) { d.channel(*c); });
    w.end_array();
    w.key("patterns").begin_array();
    for (const auto& pat : p.patterns) record(pat, patterns, [&pat](DocWriter& d) { d.pattern(*pat); });
    w.end_array();
    w.key("playlist");
    playlist(p.playlist);
    w.key("mixer").begin_object();
    w.key("tracks").begin_array();
    for (const auto& t : p.mixer.tracks) record(t, tracks, [&t](DocWriter& d) { d.mixer_track(*t); });
    w.end_array();
    w.key("master");
    // The master shares the kept texts of the tracks, which works because both are MixerTrack
    // records looked up by address.
    record(p.mixer.master, tracks, [&p](DocWriter& d) { d.mixer_track(*p.mixer.master); });
    w.end_object();
    w.member("revision", p.revision);
    w.key("ids").begin_object();
    w.member("channel", p.ids.channel);
    w.member("pattern", p.ids.pattern);
    w.member("clip", p.ids.clip);
    w.member("effect", p.ids.effect);
    w.member("note", p.ids.note);
    w.end_object();
    w.end_object();
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Compact writers

void write_instrument(JsonWriter& w, const Instrument& instrument) {
  w.begin_object();
  w.member("type", instrument.tag());
  // The last branch takes every alternative other than Sampler and SoundFont, so each of those
  // needs a `preset` member for this to compile. An alternative with other fields needs a branch
  // of its own, here and in instrument_json.
  std::visit(
      [&w](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Instrument::Sampler>) {
          w.member("sample_ref", v.sample_ref);
        } else if constexpr (std::is_same_v<T, Instrument::SoundFont>) {
          w.member("sf_ref", v.sf_ref);
          w.member("bank", v.bank);
          w.member("program", v.program);
        } else {
          w.member("preset", v.preset);
        }
        w.key("params");
        write_params(w, v.params);
      },
      instrument.value);
  w.end_object();
}

// The master is the bare string "master", while a track with index 3 becomes {"track":3}.
void write_mixer_track_ref(JsonWriter& w, MixerTrackRef ref) {
  if (ref.is_master()) {
    w.string("master");
  } else {
    w.begin_object();
    w.member("track", ref.index);
    w.end_object();
  }
}

void write_param_target(JsonWriter& w, const ParamTarget& target) {
  // Indexed by the variant's position, so the order here must follow the order of the alternatives
  // in ParamTarget: index 2 gives "mixer_track".
  static constexpr std::string_view kTags[] = {"channel", "instrument", "mixer_track", "effect"};
  w.begin_object();
  w.member("type", kTags[target.value.index()]);
  std::visit(
      [&w](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ParamTarget::MixerTrack>) {
          w.key("track");
          write_mixer_track_ref(w, t.track);
        } else if constexpr (std::is_same_v<T, ParamTarget::Effect>) {
          w.member("effect", t.effect.text());
        } else {
          // The remaining kinds are both addressed by a channel id; the "type" written above tells
          // them apart.
          w.member("channel", t.channel.text());
        }
        w.member("param", t.param);
      },
      target.value);
  w.end_object();
}

void write_points(JsonWriter& w, std::span<const AutomationPoint> points) {
  w.begin_array();
  for (const auto& p : points) write_point(w, p);
  w.end_array();
}

std::expected<void, base::JsonWriteError> write_project_json(std::string& out, const Project& project) {
  // The empty sink means that no spill is set, so the threshold of 0 has no effect and the whole
  // text ends up in `out`.
  return write_project_json(out, project, 0, {});
}

std::expected<void, base::JsonWriteError> write_project_json(std::string& out, const Project& project,
                                                             std::size_t spill_at,
                                                             std::function<void(std::string&)> sink) {
  JsonWriter w(out);
  if (sink) w.set_spill(spill_at, std::move(sink));
  DocWriter doc{w, std::nullopt};
  doc.project(project);
  // Errors are looked at only after the whole project has been walked, so on failure `out` or the
  // sink may already have received text. An error of the writer itself takes precedence over one
  // recorded by DocWriter.
  if (auto done = w.finish(); !done) return done;
  if (doc.first_fault) return std::unexpected(std::move(*doc.first_fault));
  return {};
}

// A write through the kept texts of the last one; this write's texts are kept afterwards.
struct RecordTextsWrite {
  // Lends the cache's maps to the DocWriter as `before`, writes the project, then puts the `after`
  // maps in their place.
  static std::expected<void, base::JsonWriteError> run(JsonWriter& w, const Project& project,
                                                       RecordTexts& cache,
                                                       std::function<void(std::string_view)> borrow) {
    DocWriter doc{w, std::nullopt};
    doc.borrow = std::move(borrow);
    doc.channels.before = &cache.channels_;
    doc.patterns.before = &cache.patterns_;
    doc.tracks.before = &cache.tracks_;
    doc.project(project);
    auto done = w.finish();
    if (done && doc.first_fault) done = std::unexpected(std::move(*doc.first_fault));
    if (!done) {
      // The write has already moved texts out of the cache's maps into those of `doc`, so what is
      // left is incomplete. After the clearing, the next write makes every text anew.
      cache.clear();
      return done;
    }
    // Records of the last write that this document no longer has are let go here.
    cache.channels_ = std::move(doc.channels.after);
    cache.patterns_ = std::move(doc.patterns.after);
    cache.tracks_ = std::move(doc.tracks.after);
    // Counts the records that had no kept text: with ten known records and one new one it is 1.
    cache.last_written_ = doc.written;
    return {};
  }
};

std::expected<void, base::JsonWriteError> write_project_json(std::string& out, const Project& project,
                                                             std::size_t spill_at,
                                                             std::function<void(std::string&)> sink,
                                                             RecordTexts& cache) {
  JsonWriter w(out);
  if (sink) w.set_spill(spill_at, std::move(sink));
  return RecordTextsWrite::run(w, project, cache, {});
}

std::size_t ProjectPieces::size() const {
  std::size_t n = 0;
  for (auto p : pieces) n += p.size();
  return n;
}

// Cuts the document into pieces that give the whole text when joined in order. The pieces of kept
// records view strings held by `cache`, the others view strings held by `out.between`, so the
// result is usable only while the cache still holds those texts.
std::expected<ProjectPieces, base::JsonWriteError> project_pieces(const Project& project,
                                                                  RecordTexts& cache) {
  ProjectPieces out;
  std::string between;  // the text since the last kept record
  auto close_between = [&] {
    if (between.empty()) return;
    out.between.push_back(std::move(between));
    // The view is taken from the stored string after the move, not from the local one, which is
    // about to be reused.
    out.pieces.emplace_back(out.between.back());
    between = std::string();
  };
  std::string buffer;
  JsonWriter w(buffer);
  // Everything the writer makes moves to `between` at once, so a kept text can follow it in order.
  w.set_spill(1, [&between](std::string& full) {
    between += full;
    full.clear();
  });
  auto done = RecordTextsWrite::run(w, project, cache, [&](std::string_view kept) {
    // Closing the text so far first keeps the pieces in document order.
    close_between();
    out.pieces.push_back(kept);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Whatever has not gone through the spill by the end is still in `buffer`; without this step the
  // document could lose its tail.
  between += buffer;
  close_between();
  return out;
}

// ---------------------------------------------------------------------------------------------------
// In-memory values

namespace {
Json f32_json(float v) {
  // Widening a float to double is exact, so json_float receives the very number that was stored.
  return base::json_float(static_cast<double>(v));
}
}  // namespace

Json color_json(Color color) {
  return color.str();
}

Json clip_id_json(const std::optional<ClipId>& id) {
  return id ? Json(id->text()) : Json(nullptr);
}

Json clip_ids_json(std::span<const ClipId> ids) {
  // Starting from an explicit array makes an empty list come out as [].
  Json a = Json::array();
  for (const auto& id : ids) a.push_back(id.text());
  return a;
}

Json curve_shape_json(CurveShape shape) {
  return std::string(curve_shape_tag(shape));
}

Json points_json(std::span<const AutomationPoint> points) {
  Json a = Json::array();
  for (const auto& p : points) {
    Json o = Json::object();
    o["at"] = p.at;
    o["value"] = f32_json(p.value);
    if (p.shape != CurveShape::Linear) o["shape"] = curve_shape_json(p.shape);
    if (p.tension != 0.0F) o["tension"] = f32_json(p.tension);
    a.push_back(std::move(o));
  }
  return a;
}

Json effect_kind_json(EffectKind kind) {
  return std::string(effect_kind_tag(kind));
}

Json mixer_track_ref_json(MixerTrackRef ref) {
  // The same two forms as in write_mixer_track_ref: a bare string for the master, an object for a
  // track.
  if (ref.is_master()) return "master";
  Json o = Json::object();
  o["track"] = static_cast<std::uint64_t>(ref.index);
  return o;
}

Json marker_kind_json(MarkerKind kind) {
  return std::string(marker_kind_tag(kind));
}

Json params_json(const ParamMap& params) {
  // A map without entries gives an empty object, as write_params does.
  Json o = Json::object();
  for (const auto& [id, value] : params) o[id] = f32_json(value);
  return o;
}

Json instrument_json(const Instrument& instrument) {
  Json o = Json::object();
  o["type"] = std::string(instrument.tag());
  std::visit(
      [&o](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Instrument::Sampler>) {
          o["sample_ref"] = v.sample_ref;
        } else if constexpr (std::is_same_v<T, Instrument::SoundFont>) {
          o["sf_ref"] = v.sf_ref;
          o["bank"] = v.bank;
          o["program"] = v.program;
        } else {
          o["preset"] = v.preset;
        }
        o["params"] = params_json(v.params);
      },
      instrument.value);
  return o;
}

Json param_target_json(const ParamTarget& target) {
  // This table is separate from the one in write_param_target and follows the same order rule, so
  // both have to change together.
  static constexpr std::string_view kTags[] = {"channel", "instrument", "mixer_track", "effect"};
  Json o = Json::object();
  o["type"] = std::string(kTags[target.value.index()]);
  std::visit(
      [&o](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ParamTarget::MixerTrack>) {
          o["track"] = mixer_track_ref_json(t.track);
        } else if constexpr (std::is_same_v<T, ParamTarget::Effect>) {
          o["effect"] = t.effect.text();
        } else {
          o["channel"] = t.channel.text();
        }
        o["param"] = t.param;
      },
      target.value);
  return o;
}

Json meter_json(const Meter& meter) {
  Json o = Json::object();
  o["numerator"] = meter.numerator;
  o["denominator"] = meter.denominator;
  return o;
}

Json step_json(const Step& step) {
  Json o = Json::object();
  o["on"] = step.on;
  o["velocity"] = step.velocity;
  return o;
}

Json recipe_json(const Recipe& recipe) {
  Json o = Json::object();
  o["tool"] = recipe.tool;
  // The arguments are copied whole and without a depth check; the nesting limit applies when
  // DocWriter::row writes them into a document.
  o["args"] = recipe.args;
  return o;
}

Json loop_region_json(const LoopRegion& region) {
  Json o = Json::object();
  o["start"] = region.start;
  o["end"] = region.end;
  return o;
}

Json marker_json(const Marker& marker) {
  Json o = Json::object();
  o["at"] = marker.at;
  o["name"] = marker.name;
  o["color"] = color_json(marker.color);
  o["kind"] = marker_kind_json(marker.kind);
  return o;
}

}  // namespace tavrin::model
