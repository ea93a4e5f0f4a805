// Reading and writing the recipe document.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <span>

#include "base/text.hpp"
#include "theory/recipe.hpp"

namespace tavrin::theory::recipe {

using base::Field;
using base::Json;
using base::Need;
using base::ReadStatus;

namespace {

// The position of a name is the index of its alternative in Recipe::kind: tag() looks names up by
// kind.index(), and read() passes the matched position to read_variant_at. A new kind therefore
// needs its name here at the same position as its alternative in the variant.
constexpr std::array<std::string_view, 8> kKinds{"chords", "drums", "euclid", "arp",
                                                 "bass",   "comp",  "melody", "steps"};
// Each name sits at the value of its VoicingKind enumerator, because enum_field casts the matched
// index to the enum and enum_json uses the enum value as index. Inserting a name in the middle
// shifts the meaning of all later ones.
constexpr std::array<std::string_view, 11> kVoicings{"close",      "open",    "drop2",   "drop3",
                                                     "drop24",     "shell_a", "shell_b", "rootless_a",
                                                     "rootless_b", "spread",  "power"};
constexpr std::array<std::string_view, 4> kLeadings{"none", "nearest", "free", "parallel"};
constexpr std::array<std::string_view, 4> kHumanize{"off", "tight", "natural", "loose"};

struct NamedRate {
  std::string_view name;
  std::int64_t ticks;
};
// Ticks count 960 to the quarter note: a triplet eighth is 960 / 3 = 320 and a dotted eighth 480 *
// 3 / 2 = 720. Names are lower case because Rate::try_from compares them with lowered input, and
// the tick values are distinct so that Rate::text finds one name.
constexpr std::array<NamedRate, 7> kRates{{
    {"1/4", 960},
    {"1/8", 480},
    {"1/16", 240},
    {"1/32", 120},
    {"1/8t", 320},
    {"1/8.", 720},
    {"1/16t", 160},
}};

// Captures dst by reference and the name table as a span, so the record and the table must outlive
// the Field. The matched index is cast straight to the enum: "free" in kLeadings becomes value 2.
template <class E>
Field enum_field(std::string_view key, E& dst, std::span<const std::string_view> names) {
  return Field(key, Need::optional, [&dst, names](const Json& v) -> ReadStatus {
    auto r = base::read_unit_variant(v, names, base::UnitForm::null_or_empty_map);
    if (!r) return std::unexpected(std::move(r.error()));
    // Reached only after a successful read, so a bad value leaves dst as it was.
    dst = static_cast<E>(*r);
    return {};
  });
}

template <class T, class R>
Field value_field(std::string_view key, T& dst, R reader) {
  return Field::optional(key, dst, reader);
}

Field text_field(std::string_view key, std::string& dst) {
  return value_field(key, dst, &base::read_string);
}
Field opt_text_field(std::string_view key, std::optional<std::string>& dst) {
  return value_field(key, dst, [](const Json& v) { return base::read_optional(v, &base::read_string); });
}
Field u32_field(std::string_view key, std::uint32_t& dst) {
  return value_field(key, dst, &base::read_u32);
}
Field u8_field(std::string_view key, std::uint8_t& dst) {
  return value_field(key, dst, &base::read_u8);
}
Field i32_field(std::string_view key, std::int32_t& dst) {
  return value_field(key, dst, &base::read_i32);
}
Field f32_field(std::string_view key, float& dst) {
  return value_field(key, dst, &base::read_f32);
}
Field bool_field(std::string_view key, bool& dst) {
  return value_field(key, dst, &base::read_bool);
}
Field voices_field(std::string_view key, std::optional<std::uint64_t>& dst) {
  return value_field(key, dst, [](const Json& v) { return base::read_optional(v, &base::read_usize); });
}
// Goes through Rate::try_from, so a document may give a name in either case or a tick count as a
// string: "1/8T" yields 320 and "240" yields 240. The parser's message is wrapped in JsonReadError
// so that it travels like other read errors.
Field rate_field(std::string_view key, Rate& dst) {
  return Field(key, Need::optional, [&dst](const Json& v) -> ReadStatus {
    auto s = base::read_str(v);
    if (!s) return std::unexpected(std::move(s.error()));
    auto r = Rate::try_from(*s);
    if (!r) return std::unexpected(base::JsonReadError(std::move(r.error())));
    dst = *r;
    return {};
  });
}
Field humanize_field(HumanizeLevel& dst) {
  return enum_field("humanize", dst, kHumanize);
}
Field voicing_field(VoicingKind& dst) {
  return enum_field("voicing", dst, kVoicings);
}
Field leading_field(VoiceLeading& dst) {
  return enum_field("voice_leading", dst, kLeadings);
}

// Unknown fields are refused here, so a key that a write_kind emits must also be listed in the
// read_kind for the same recipe, otherwise a document written by this code would no longer load.
ReadStatus read_fields(const base::TaggedContent& content, std::initializer_list<Field> fields) {
  return base::read_record(content,
                           {.expecting = "struct variant",
                            .unknown = base::UnknownFields::refuse,
                            .extra = base::ExtraElements::elements_in_sequence},
                           fields);
}

// The fields write straight into r, so after an error r may hold a mix of new and old values;
// read_variant_at discards the record in that case.
ReadStatus read_kind(const base::TaggedContent& c, ChordsRecipe& r) {
  return read_fields(
      c, {opt_text_field("progression", r.progression), u32_field("bars_per_chord", r.bars_per_chord),
          voicing_field(r.voicing), leading_field(r.voice_leading), i32_field("center", r.center),
          voices_field("voices", r.voices),
          value_field("bass_octave", r.bass_octave,
                      [](const Json& v) { return base::read_optional(v, &base::read_i32); }),
          bool_field("cyclic", r.cyclic), u8_field("velocity", r.velocity), f32_field("gate", r.gate),
          humanize_field(r.humanize)});
}
ReadStatus read_kind(const base::TaggedContent& c, DrumsRecipe& r) {
  return read_fields(c, {text_field("style", r.style), opt_text_field("variant", r.variant),
                         f32_field("density", r.density), u32_field("fill_every", r.fill_every),
                         enum_field("fill", r.fill, drums::fill_kind_names()), humanize_field(r.humanize)});
}
ReadStatus read_kind(const base::TaggedContent& c, EuclidRecipe& r) {
  return read_fields(
      c, {u32_field("hits", r.hits), u32_field("steps", r.steps), u32_field("rotation", r.rotation),
          u8_field("pitch", r.pitch), rate_field("step", r.step), u8_field("velocity", r.velocity),
          f32_field("gate", r.gate), humanize_field(r.humanize)});
}
ReadStatus read_kind(const base::TaggedContent& c, ArpRecipe& r) {
  return read_fields(
      c,
      {opt_text_field("progression", r.progression), u32_field("bars_per_chord", r.bars_per_chord),
       enum_field("mode", r.mode, arp::arp_mode_names()), u8_field("octaves", r.octaves),
       rate_field("rate", r.rate), f32_field("gate", r.gate),
       value_field("steps", r.steps, [](const Json& v) { return base::read_optional(v, &base::read_u32); }),
       bool_field("retrigger", r.retrigger), u8_field("velocity", r.velocity),
       opt_text_field("accent", r.accent), bool_field("no_repeat", r.no_repeat), voicing_field(r.voicing),
       leading_field(r.voice_leading), i32_field("center", r.center), voices_field("voices", r.voices),
       humanize_field(r.humanize)});
}
ReadStatus read_kind(const base::TaggedContent& c, BassRecipe& r) {
  return read_fields(
      c, {opt_text_field("progression", r.progression), u32_field("bars_per_chord", r.bars_per_chord),
          enum_field("pattern", r.pattern, bass::bass_pattern_names()), i32_field("center", r.center),
          i32_field("lowest", r.lowest), i32_field("highest", r.highest), f32_field("gate", r.gate),
          u8_field("velocity", r.velocity), opt_text_field("kick", r.kick),
          f32_field("ghost_density", r.ghost_density), humanize_field(r.humanize)});
}
ReadStatus read_kind(const base::TaggedContent& c, CompRecipe& r) {
  return read_fields(
      c, {opt_text_field("progression", r.progression), u32_field("bars_per_chord", r.bars_per_chord),
          enum_field("texture", r.texture, comp::texture_names()), voicing_field(r.voicing),
          leading_field(r.voice_leading), i32_field("center", r.center), voices_field("voices", r.voices),
          u8_field("velocity", r.velocity),
          value_field("gate", r.gate, [](const Json& v) { return base::read_optional(v, &base::read_f32); }),
          text_field("strum_pattern", r.strum_pattern), text_field("strum_directions", r.strum_directions),
          f32_field("strum_spread_ms", r.strum_spread_ms), humanize_field(r.humanize)});
}
ReadStatus read_kind(const base::TaggedContent& c, MelodyRecipe& r) {
  return read_fields(
      c, {text_field("text", r.text), i32_field("transpose", r.transpose), humanize_field(r.humanize)});
}
ReadStatus read_kind(const base::TaggedContent& c, StepsRecipe& r) {
  return read_fields(c, {text_field("rows", r.rows), rate_field("step", r.step), humanize_field(r.humanize)});
}

template <std::size_t I>
std::expected<Recipe, std::string> read_variant_at(const base::TaggedContent& c, std::size_t index) {
  using Variant = decltype(Recipe::kind);
  if constexpr (I < std::variant_size_v<Variant>) {
    if (index == I) {
      std::variant_alternative_t<I, Variant> record;
      if (auto s = read_kind(c, record); !s) return std::unexpected(s.error().message());
      return Recipe{Variant(std::in_place_index<I>, std::move(record))};
    }
    return read_variant_at<I + 1>(c, index);
  } else {
    return std::unexpected(std::string("unknown recipe kind"));
  }
}

// ---- writing

Json f32_json(float v) {
  // JSON has no NaN or infinity, so these become null. A finite float is widened exactly, which
  // shows its binary value: 0.8f is written as about 0.800000012.
  return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr);
}
template <class T>
Json opt_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
// Floats need their own version because opt_json would pass the value on without the finite check.
// An absent value and a non-finite one both become null and cannot be told apart in the document.
Json opt_f32_json(const std::optional<float>& v) {
  return v ? f32_json(*v) : Json(nullptr);
}
template <class E>
Json enum_json(E v, std::span<const std::string_view> names) {
  // The enum value is used directly as index, so v must be one of the enumerators that the table
  // names.
  return Json(std::string(names[static_cast<std::size_t>(v)]));
}

// Adds keys to an object that already carries "type" from Recipe::write. Members without a value
// are written as null, so the same set of keys appears for each chords recipe.
void write_kind(Json& o, const ChordsRecipe& r) {
  o["progression"] = opt_json(r.progression);
  o["bars_per_chord"] = r.bars_per_chord;
  o["voicing"] = enum_json(r.voicing, kVoicings);
  o["voice_leading"] = enum_json(r.voice_leading, kLeadings);
  o["center"] = r.center;
  o["voices"] = opt_json(r.voices);
  o["bass_octave"] = opt_json(r.bass_octave);
  o["cyclic"] = r.cyclic;
  o["velocity"] = r.velocity;
  o["gate"] = f32_json(r.gate);
  o["humanize"] = enum_json(r.humanize, kHumanize);
}
void write_kind(Json& o, const DrumsRecipe& r) {
  o["style"] = r.style;
  o["variant"] = opt_json(r.variant);
  o["density"] = f32_json(r.density);
  o["fill_every"] = r.fill_every;
  o["fill"] = enum_json(r.fill, drums::fill_kind_names());
  o["humanize"] = enum_json(r.humanize, kHumanize);
}
void write_kind(Json& o, const EuclidRecipe& r) {
  o["hits"] = r.hits;
  o["steps"] = r.steps;
  o["rotation"] = r.rotation;
  o["pitch"] = r.pitch;
  // Written as text, not as a number, because rate_field reads a string: 240 ticks become "1/16".
  o["step"] = r.step.text();
  o["velocity"] = r.velocity;
  o["gate"] = f32_json(r.gate);
  o["humanize"] = enum_json(r.humanize, kHumanize);
}
void write_kind(Json& o, const ArpRecipe& r) {
  o["progression"] = opt_json(r.progression);
  o["bars_per_chord"] = r.bars_per_chord;
  o["mode"] = enum_json(r.mode, arp::arp_mode_names());
  o["octaves"] = r.octaves;
  o["rate"] = r.rate.text();
  o["gate"] = f32_json(r.gate);
  o["steps"] = opt_json(r.steps);
  o["retrigger"] = r.retrigger;
  o["velocity"] = r.velocity;
  o["accent"] = opt_json(r.accent);
  o["no_repeat"] = r.no_repeat;
  o["voicing"] = enum_json(r.voicing, kVoicings);
  o["voice_leading"] = enum_json(r.voice_leading, kLeadings);
  o["center"] = r.center;
  o["voices"] = opt_json(r.voices);
  o["humanize"] = enum_json(r.humanize, kHumanize);
}
void write_kind(Json& o, const BassRecipe& r) {
  o["progression"] = opt_json(r.progression);
  o["bars_per_chord"] = r.bars_per_chord;
  o["pattern"] = enum_json(r.pattern, bass::bass_pattern_names());
  o["center"] = r.center;
  o["lowest"] = r.lowest;
  o["highest"] = r.highest;
  o["gate"] = f32_json(r.gate);
  o["velocity"] = r.velocity;
  o["kick"] = opt_json(r.kick);
  o["ghost_density"] = f32_json(r.ghost_density);
  o["humanize"] = enum_json(r.humanize, kHumanize);
}
void write_kind(Json& o, const CompRecipe& r) {
  o["progression"] = opt_json(r.progression);
  o["bars_per_chord"] = r.bars_per_chord;
  o["texture"] = enum_json(r.texture, comp::texture_names());
  o["voicing"] = enum_json(r.voicing, kVoicings);
  o["voice_leading"] = enum_json(r.voice_leading, kLeadings);
  o["center"] = r.center;
  o["voices"] = opt_json(r.voices);
  o["velocity"] = r.velocity;
  // The gate is optional only in this kind, hence opt_f32_json in place of f32_json.
  o["gate"] = opt_f32_json(r.gate);
  o["strum_pattern"] = r.strum_pattern;
  o["strum_directions"] = r.strum_directions;
  o["strum_spread_ms"] = f32_json(r.strum_spread_ms);
  o["humanize"] = enum_json(r.humanize, kHumanize);
}
void write_kind(Json& o, const MelodyRecipe& r) {
  o["text"] = r.text;
  o["transpose"] = r.transpose;
  o["humanize"] = enum_json(r.humanize, kHumanize);
}
void write_kind(Json& o, const StepsRecipe& r) {
  o["rows"] = r.rows;
  o["step"] = r.step.text();
  o["humanize"] = enum_json(r.humanize, kHumanize);
}

}  // namespace

// Tries the names first, then a plain positive tick count. Surrounding space is ignored, as is
// letter case in names, and a single leading plus is allowed for counts: " 1/8T " gives 320 and
// "+240" gives 240. Zero, a minus sign, a fraction outside the table such as "1/3" and an empty
// string all end in the error.
std::expected<Rate, std::string> Rate::try_from(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  std::string lower = base::to_lower(trimmed);
  for (const auto& r : kRates)
    if (lower == r.name) return Rate{r.ticks};
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  bool ok = !digits.empty();
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    // Checks before multiplying, so that v * 10 plus the digit cannot overflow. At v =
    // 922337203685477580 a final 7 still fits and gives INT64_MAX, while for 8 the limit drops to
    // 922337203685477579 and the text is refused.
    if (v > (INT64_MAX - (c - '0')) / 10) {
      ok = false;
      break;
    }
    v = v * 10 + (c - '0');
  }
  if (ok && v > 0) return Rate{v};
  return std::unexpected(
      fmt::format("不认识的速率「{}」；可用的有 1/4、1/8、1/16、1/32、1/8t、1/16t、1/8.", text));
}

// For a positive tick count try_from turns the result back into the same value: 720 gives "1/8.",
// and 100, which has no name, gives "100".
std::string Rate::text() const {
  for (const auto& r : kRates)
    if (r.ticks == ticks) return std::string(r.name);
  return std::to_string(ticks);
}

std::span<const std::string_view> recipe_kind_names() {
  return kKinds;
}

std::string_view Recipe::tag() const {
  return kKinds[kind.index()];
}

// Works in two stages: read_tag matches "type" against kKinds and yields the position, then
// read_variant_at reads the remaining content as that alternative. Both stages report failure as a
// plain message.
std::expected<Recipe, std::string> Recipe::read(const Json& value) {
  auto content = base::read_tag(
      value, {.tag = "type", .expecting = "internally tagged enum Recipe", .variants = kKinds});
  if (!content) return std::unexpected(content.error().message());
  return read_variant_at<0>(*content, content->variant);
}

Json Recipe::write() const {
  Json o = Json::object();
  o["type"] = std::string(tag());
  // std::visit selects the write_kind overload for the alternative held, so a new alternative
  // without an overload fails to compile.
  std::visit([&](const auto& r) { write_kind(o, r); }, kind);
  return o;
}

}  // namespace tavrin::theory::recipe
