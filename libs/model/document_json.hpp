// The song document's JSON form, record by record: the compact writer used for project files, the
// readers that turn a parsed (and migrated) JSON tree back into a Project, the readers of single values
// used by tool arguments and presets, and converters of records into in-memory JSON values.
//
// Writing rules: compact text, keys in each record's declared order, optional keys left out where the
// record says so, 32-bit floats in their shortest form at 32 bits, parameter maps and rows in ascending
// byte order of their keys. A float that is not finite has no JSON form: the writer then fails, naming
// where it was, so a file that cannot be read back is never produced.
//
// Reading rules: a record is an object (unknown keys skipped, the first missing required key reported
// after all present values were read) or a positional array of its values in writer order. Errors are
// the standard decoding texts ("missing field `name`", "invalid type: null, expected f32", ...),
// without a path.
//
// Threads: plain functions over values the caller owns; any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "model/project.hpp"

namespace tavrin::model {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a project file may have; files are parsed with this limit
// and the writer refuses a document (a recipe's arguments) that would go deeper.
inline constexpr std::size_t kDocumentMaxDepth = 128;

// ---------------------------------------------------------------------------------------------------
// The whole document

// Appends the compact text of `project` to `out`. Fails (with the writer's message naming the place)
// only for a float that is not finite or recipe arguments nested too deep; `out` then holds garbage
// that the caller drops.
std::expected<void, base::JsonWriteError> write_project_json(std::string& out, const Project& project);
// The same text handed over piece by piece: whenever `out` holds at least `spill_at` bytes at the close
// of an object or array, `sink` takes them (see JsonWriter::set_spill); `out` ends with the last piece.
std::expected<void, base::JsonWriteError> write_project_json(std::string& out, const Project& project,
                                                             std::size_t spill_at,
                                                             std::function<void(std::string&)> sink);

// The compact text of every channel, pattern and mixer track of the last document written through it,
// kept by the identity of the shared record. A Shared record is changed in place only while no other
// handle holds it, and the cache holds one to each record it keeps, so an edited record is always a new
// one and a kept text never goes stale. Writing the next revision through the cache writes again only
// the records that are new since the last write; the bytes are the plain writer's.
//
// Threads: one writer at a time uses a cache (the handles it holds belong to that writer's thread).
class RecordTexts {
 public:
  // Records whose text is kept; channels, patterns and mixer tracks together.
  std::size_t size() const { return channels_.size() + patterns_.size() + tracks_.size(); }
  // How many records the last write through the cache had to write anew.
  std::size_t last_written() const { return last_written_; }
  void clear() { *this = RecordTexts(); }

  template <class T>
  struct Kept {
    Shared<T> record;  // holds the record, so its address names it while it is kept
    std::string text;
  };
  template <class T>
  using Map = std::unordered_map<const T*, Kept<T>>;

 private:
  // The writer takes the texts it uses out of the cache and puts this write's back (document_json_write).
  friend struct RecordTextsWrite;
  Map<Channel> channels_;
  Map<Pattern> patterns_;
  Map<MixerTrack> tracks_;
  std::size_t last_written_ = 0;
};

// The same text as write_project_json, the records' texts taken from `cache` where it has them; the cache
// then holds the records of this document (and no others). On a fault the cache is emptied.
std::expected<void, base::JsonWriteError> write_project_json(std::string& out, const Project& project,
                                                             std::size_t spill_at,
                                                             std::function<void(std::string&)> sink,
                                                             RecordTexts& cache);

// The same text in pieces, in order, for a file written straight from them (base::write_pieces_atomic):
// the kept texts are handed out as they are, not copied. The views point into `between` and into the
// cache, and stay valid until the next write through the cache.
struct ProjectPieces {
  std::deque<std::string> between;  // the text outside the kept records
  std::vector<std::string_view> pieces;
  std::size_t size() const;
};
std::expected<ProjectPieces, base::JsonWriteError> project_pieces(const Project& project, RecordTexts& cache);

// Reads a project from a parsed document tree (already migrated to the current version).
base::ReadResult<Project> read_project(const Json& doc);

// ---------------------------------------------------------------------------------------------------
// Readers of single values (document records and tool arguments)

base::ReadResult<Meter> read_meter(const Json& v);
base::ReadResult<IdCounters> read_id_counters(const Json& v);
// A JSON string handed to the text parse; its error text is the read's error.
base::ReadResult<Key> read_key(const Json& v);
base::ReadResult<Color> read_color(const Json& v);
// Null gives none.
base::ReadResult<std::optional<Color>> read_optional_color(const Json& v);
// "section" / "loop_start", or {"section": null}.
base::ReadResult<MarkerKind> read_marker_kind(const Json& v);
base::ReadResult<std::optional<MarkerKind>> read_optional_marker_kind(const Json& v);
// An array of strings, each taken verbatim.
base::ReadResult<std::vector<ChannelId>> read_channel_ids(const Json& v);
base::ReadResult<std::optional<std::vector<PatternId>>> read_optional_pattern_ids(const Json& v);

// An instrument tagged by "type" (object or positional array). With `accept_index` (the preset
// library's path) the tag may also be the variant's number 0..=2.
base::ReadResult<Instrument> read_instrument(const Json& v, bool accept_index = false);
// Null gives none.
base::ReadResult<std::optional<Instrument>> read_optional_instrument(const Json& v);
base::ReadResult<Channel> read_channel(const Json& v);
// A parameter object: member values read as 32-bit floats.
base::ReadResult<ParamMap> read_param_map(const Json& v);

base::ReadResult<CurveShape> read_curve_shape(const Json& v);
base::ReadResult<std::optional<CurveShape>> read_optional_curve_shape(const Json& v);
base::ReadResult<AutomationPoint> read_point(const Json& v);
base::ReadResult<std::vector<AutomationPoint>> read_points(const Json& v);
base::ReadResult<ParamTarget> read_param_target(const Json& v);

base::ReadResult<Pattern> read_pattern(const Json& v);
base::ReadResult<Playlist> read_playlist(const Json& v);
base::ReadResult<MixerTrack> read_mixer_track(const Json& v);
base::ReadResult<Mixer> read_mixer(const Json& v);
base::ReadResult<EffectKind> read_effect_kind(const Json& v);
base::ReadResult<MixerTrackRef> read_mixer_track_ref(const Json& v);

// ---------------------------------------------------------------------------------------------------
// Compact writers of single records (the document's own forms), for other files that embed them

void write_instrument(base::JsonWriter& w, const Instrument& instrument);
void write_param_target(base::JsonWriter& w, const ParamTarget& target);
void write_points(base::JsonWriter& w, std::span<const AutomationPoint> points);
void write_mixer_track_ref(base::JsonWriter& w, MixerTrackRef ref);

// ---------------------------------------------------------------------------------------------------
// In-memory JSON values: the same keys, order and omissions as the document, floats widened to 64 bits
// (a 32-bit 0.1 becomes 0.10000000149011612), a float that is not finite becomes null. Never fail.

Json color_json(Color color);
Json clip_id_json(const std::optional<ClipId>& id);
Json clip_ids_json(std::span<const ClipId> ids);
Json curve_shape_json(CurveShape shape);
Json points_json(std::span<const AutomationPoint> points);
Json effect_kind_json(EffectKind kind);
Json mixer_track_ref_json(MixerTrackRef ref);
Json marker_kind_json(MarkerKind kind);
Json params_json(const ParamMap& params);
Json instrument_json(const Instrument& instrument);
Json param_target_json(const ParamTarget& target);
Json meter_json(const Meter& meter);
Json step_json(const Step& step);
Json recipe_json(const Recipe& recipe);
Json loop_region_json(const LoopRegion& region);
Json marker_json(const Marker& marker);

}  // namespace tavrin::model
