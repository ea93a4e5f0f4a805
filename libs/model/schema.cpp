/*
 * Builds JSON Schema definitions from constant tag tables and fixed texts, and collects those in
 * use. definition() chooses between a plain text type, the colour pattern and a tag table;
 * Definitions::ref() stores its result under definition_name() and returns a reference, which the
 * optional and list forms wrap. Json keeps insertion order, so the order of the assignments is the
 * member order of the generated schema.
 */
#include "model/schema.hpp"

#include <span>
#include <string>

namespace tavrin::model::schema {
namespace {

// A tag of one of the kinds and the text agents read about it; an empty text means no description.
struct Tag {
  // Both views point at string literals, which live as long as the program, so the tables own no
  // text.
  std::string_view tag;
  std::string_view description;
};

constexpr Tag marker_kinds[] = {
    {"section", "A part of the song (intro, drop\u2026); it lasts until the next section marker."},
    {"loop_start", "Where a loop starts: \u2318-click loops from here to the next marker."},
};

constexpr Tag curve_shapes[] = {
    {"linear", "A straight line."},
    {"curve", "Exponential: tension > 0 starts slow and ends fast, < 0 the other way round."},
    {"stairs", "Even steps from this value to the next; the tension sets how many (2 to 32, 4 at 0)."},
    {"hold", "Stays at this value and jumps at the next point."},
};

// The order here is the order in the schema. Giving a text to a kind that has none moves it out of
// the shared enum into an entry of its own.
constexpr Tag effect_kinds[] = {
    {"eq", ""},
    {"filter", ""},
    {"delay", ""},
    {"reverb", ""},
    {"distortion", ""},
    {"compressor", ""},
    {"limiter", ""},
    {"timefx",
     "Rhythmic time effect: 16 steps per bar, each repeat, reverse, half speed, tape stop or gate."},
    {"multiband", "Three-band compressor, downward and upward."},
    {"saturation", "Tape, tube, hard-clip or wavefold saturation."},
    {"width", "Stereo width 0\u2013200 %, with mono bass below a cutoff."},
    {"transient", "Transient shaper: attack and sustain."},
    {"sweeten", "\u597d\u542c\u5316: one amount driving multiband, saturation and a limiter."},
    {"volshaper", "Volume Shaper (v0.3 A2): a tempo-synced gain curve (pump, gate, ramp)."},
};

Json text_type(std::string_view description) {
  Json out = Json::object();
  out["type"] = "string";
  out["description"] = description;
  return out;
}

// The tags without a description gathered into one plain "enum" entry placed first, then one constant
// per described tag in declaration order, all under "oneOf", then the type's own description.
Json tag_type(std::span<const Tag> tags, std::string_view description) {
  Json one_of = Json::array();
  Json plain = Json::array();
  for (const Tag& t : tags) {
    if (t.description.empty()) plain.push_back(t.tag);
  }
  // A table where each tag has a text, such as the marker kinds, gets no enum entry at all. The
  // effect kinds give one enum of seven tags followed by seven constants.
  if (!plain.empty()) {
    Json e = Json::object();
    e["type"] = "string";
    e["enum"] = std::move(plain);
    one_of.push_back(std::move(e));
  }
  for (const Tag& t : tags) {
    if (t.description.empty()) continue;
    Json c = Json::object();
    c["type"] = "string";
    c["const"] = t.tag;
    c["description"] = t.description;
    one_of.push_back(std::move(c));
  }
  Json out = Json::object();
  // oneOf accepts a value only if exactly one entry matches, so a tag must not appear twice in a
  // table: a repeated described tag would match two entries and be refused.
  out["oneOf"] = std::move(one_of);
  out["description"] = description;
  return out;
}

}  // namespace

std::string_view definition_name(SchemaType type) noexcept {
  // Without a default label, a compiler that warns about switches can point out a new enumerator
  // that has no name yet.
  switch (type) {
    case SchemaType::ChannelId:
      return "ChannelId";
    case SchemaType::PatternId:
      return "PatternId";
    case SchemaType::ClipId:
      return "ClipId";
    case SchemaType::EffectId:
      return "EffectId";
    case SchemaType::Color:
      return "Color";
    case SchemaType::MarkerKind:
      return "MarkerKind";
    case SchemaType::CurveShape:
      return "CurveShape";
    case SchemaType::EffectKind:
      return "EffectKind";
  }
  return {};
}

Json definition(SchemaType type) {
  switch (type) {
    case SchemaType::ChannelId:
      return text_type("A channel of the channel rack.");
    case SchemaType::PatternId:
      return text_type("A pattern.");
    case SchemaType::ClipId:
      return text_type("A pattern clip on the playlist.");
    case SchemaType::EffectId:
      return text_type("An effect in a mixer track's chain.");
    case SchemaType::Color: {
      Json out = Json::object();
      out["type"] = "string";
      // A schema pattern may match anywhere in the text, so the anchors are needed: without the
      // final one, #7fabda12 would pass too.
      out["pattern"] = "^#[0-9a-fA-F]{6}$";
      out["description"] = "sRGB colour, e.g. #7fabda";
      return out;
    }
    case SchemaType::MarkerKind:
      return tag_type(marker_kinds, "What a marker on the playlist is for.");
    case SchemaType::CurveShape:
      return tag_type(curve_shapes, "How a segment travels from its point to the next one.");
    case SchemaType::EffectKind:
      return tag_type(effect_kinds, "The effects a slot can hold.");
  }
  // Reached only for a value outside the enumeration; an empty schema puts no constraint on what
  // it describes.
  return Json::object();
}

std::string reference_text(SchemaType type) {
  // The name goes into the JSON pointer unescaped, which works because no definition name contains
  // a slash or a tilde.
  return "#/$defs/" + std::string(definition_name(type));
}

Json Definitions::ref(SchemaType type) {
  const std::string name(definition_name(type));
  // The check keeps a type at the position of its first use and saves building its definition
  // again.
  if (!defs_.contains(name)) defs_[name] = definition(type);
  Json out = Json::object();
  out["$ref"] = reference_text(type);
  return out;
}

Json Definitions::optional(SchemaType type) {
  Json null_type = Json::object();
  null_type["type"] = "null";
  Json out = Json::object();
  // Null is a second alternative beside the reference, so the stored definition stays the same for
  // required and optional uses.
  out["anyOf"] = Json::array({ref(type), std::move(null_type)});
  return out;
}

Json Definitions::list(SchemaType type) {
  Json out = Json::object();
  out["type"] = "array";
  out["items"] = ref(type);
  return out;
}

Json Definitions::optional_list(SchemaType type) {
  Json out = Json::object();
  // Only the list as a whole may be null; its items must still match the definition.
  out["type"] = Json::array({"array", "null"});
  out["items"] = ref(type);
  return out;
}

}  // namespace tavrin::model::schema
