// The argument schemas of the agent tools. Every tool's arguments are a declared record; its schema is
// generated as JSON Schema (draft 2020-12, named types referenced under "$defs"), then simplified for
// agents: formats, zero minimums and null alternatives dropped, references inlined (`slim`). `schema_of`
// is the whole way from a declared record to the schema a tool publishes (before the "revision" property
// that `input_schema` of args.hpp adds for editing tools).
//
// Declaring an argument record:
//
//   namespace s = tavrin::agent::schema;
//   s::Record r("GetPatternArgs");
//   r.field("pattern", s::pattern_id(), "Pattern id (p1) or name.")
//    .field("bars", s::optional(s::bars()), "Only these bars.")
//    .field("format", s::format(), "text or json.", s::default_without_json());
//   Json published = s::schema_of(r);
//
// The field types are written in the words the tools' argument lists use: string, boolean, integer of
// a width, number, array of X, object of any values, any JSON value, a named type (referenced), optional X
// (null allowed, never required). A field is required unless its type is optional or it is declared
// with a default. The model's small types (identifiers, colour, kinds) come from model/schema.hpp.
//
// Key order matters (agents and tests read the schemas as text): objects keep insertion order, removing a
// key moves the object's last key into its place, merging appends.
//
// Threads: plain values; any thread. Nothing is cached: every call builds anew.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.hpp"
#include "model/schema.hpp"

namespace tavrin::agent::schema {

using Json = base::Json;

// The draft 2020-12 meta-schema, named by every generated root in "$schema".
inline constexpr std::string_view kMetaSchema = "https://json-schema.org/draft/2020-12/schema";

class Generator;

// A field type: how its schema is generated, and whether it is an optional value.
struct Type {
  std::function<Json(Generator&)> make;
  bool optional = false;
};

// Collects the definitions of one generated schema. Each named type is defined once, at its first use;
// every use answers with a reference "#/$defs/<name>". The model's types go through the model's own
// collector.
class Generator {
 public:
  // {"$ref":"#/$defs/<name>"}; `define` builds the definition at the name's first use.
  Json reference(std::string_view name, const std::function<Json(Generator&)>& define);
  // The reference to one of the model's types.
  Json reference(model::schema::SchemaType type);
  // The schema of a field type.
  Json generate(const Type& type) { return type.make(*this); }

  // The definitions collected so far, in order of first use: the value of "$defs".
  Json definitions() const;

 private:
  model::schema::Definitions model_;
  Json own_ = Json::object();
  std::vector<std::string> order_;
};

// ---------------------------------------------------------------------------------------------------
// Field types

Type string();
Type boolean();
Type uint();     // integer of the platform's width: format "uint", minimum 0
Type uint8();    // format "uint8", minimum 0, maximum 255
Type uint16();   // format "uint16", minimum 0, maximum 65535
Type uint32();   // format "uint32", minimum 0
Type uint64();   // format "uint64", minimum 0
Type int32();    // format "int32"
Type int64();    // format "int64"
Type float32();  // number, format "float"
Type float64();  // number, format "double"
Type array(Type item);
// A map from text to any JSON value: {"type":"object","additionalProperties":true}.
Type any_object();
// Any JSON value: the schema true.
Type any();
// X with null allowed; never required.
Type optional(Type type);
// A named type with a hand-written definition, referenced.
Type named(std::string name, Json definition);
// A named type whose definition is generated (it may use further named types), referenced.
Type named(std::string name, std::function<Json(Generator&)> define);
// One of the model's types, referenced.
Type model_type(model::schema::SchemaType type);

// The schema `optional` makes of X's schema: a single "type" becomes [type, "null"], a "type" list gains
// "null", a "const" becomes an "enum" with null, an "enum" gains null; a reference or a schema with
// "anyOf", "oneOf", "allOf" or "if" becomes {"anyOf":[X, {"type":"null"}]} (an "anyOf" alone that already
// allows null stays as it is).
Json allow_null(Json schema);

// ---------------------------------------------------------------------------------------------------
// Enumerations of plain names

struct Variant {
  std::string name;
  std::string doc;  // empty: no doc text
};

// The definition of an enumeration: {"type":"string","enum":[...]} when no variant has a doc text, else
// "oneOf" of one plain "enum" entry (the variants without doc, when any) and one "const" entry per
// documented variant; then the enumeration's own "description" when `doc` is not empty.
Json enumeration_definition(const std::vector<Variant>& variants, std::string_view doc = {});
// The enumeration as a named, referenced type.
Type enumeration(std::string name, const std::vector<Variant>& variants, std::string_view doc = {});

// ---------------------------------------------------------------------------------------------------
// Records

// A declared default: written as "default" when it has a JSON form; `std::nullopt` for a default that has
// none (an enumeration without a JSON writer, such as `Format`). Either way the field is not required.
struct Default {
  std::optional<Json> json;
};
inline Default default_value(Json value) {
  return Default{std::move(value)};
}
inline Default default_without_json() {
  return Default{std::nullopt};
}

// An argument record: its name, fields in declaration order and its own doc text.
class Record {
 public:
  explicit Record(std::string name, std::string doc = {});

  Record& field(std::string name, Type type, std::string doc = {});
  Record& field(std::string name, Type type, std::string doc, Default declared);
  // Unknown fields are accepted (every argument record of the catalogue refuses them).
  Record& allow_unknown_fields();

  const std::string& name() const { return name_; }
  // The record's object schema: "type", "additionalProperties" (false unless unknown fields are
  // accepted), "properties" (created with the first field), "required" (created with the first required
  // field), "description".
  Json object_schema(Generator& generator) const;

 private:
  struct Field {
    std::string name;
    Type type;
    std::string doc;
    std::optional<Default> declared;
  };
  std::string name_;
  std::string doc_;
  std::vector<Field> fields_;
  bool refuse_unknown_ = true;
};

// A record nested in an argument record, as a named, referenced type.
Type record(Record nested);

// ---------------------------------------------------------------------------------------------------
// Generating and publishing

// The generated root of an argument record: its object schema, then "title" (the record's name),
// "$schema" and "$defs" (when anything was defined). A complete draft 2020-12 schema.
Json generated(const Record& root);

// Simplifies a generated schema value in place, with the definitions taken out of its root, starting at
// `depth` (0 for a root): in every schema object "format" and a zero "minimum" are removed; unless its
// "description" mentions "null", "null" leaves a "type" list (a single type left becomes that type), a
// null "default" is removed, and null branches leave "anyOf" and "oneOf" (a single branch left is merged
// into the object); below depth 16 a "$ref" is replaced by its definition's members (the object's own
// members win). Values that are data ("default", "const", "enum", "examples") and the names under
// "properties" are left alone.
void slim(Json& value, const Json& definitions, int depth = 0);

// A generated root made ready for agents: "$defs" taken out and used to simplify it, "$schema", "title"
// and "description" removed, "properties" added when missing.
Json publish(Json root);

// The published argument schema of a record: publish(generated(root)).
Json schema_of(const Record& root);

// The schema of the empty argument record `NoArgs`:
// {"type":"object","additionalProperties":false,"properties":{}}.
Json no_args_schema();

// ---------------------------------------------------------------------------------------------------
// Shared types of the argument records

Type channel_id();  // ChannelId: a channel of the channel rack
Type pattern_id();  // PatternId
Type clip_id();     // ClipId: a pattern clip on the playlist
Type effect_id();   // EffectId
Type color();       // Color: "#rrggbb"
Type marker_kind();
Type curve_shape();
Type effect_kind();  // EffectKind: the effects a slot can hold
Type bars();         // Bars: "5-8" or one bar number
Type track_arg();    // TrackArg: a mixer strip by number, "master" or name
Type format();       // Format: "text" or "json"
Type preset_kind();  // PresetKind: instrument, effect or chain
Type style();        // Style: where the song's loudness should land
Type target_arg();   // TargetArg: which parameter (channel, effect or mixer strip, and param)
// An instrument object, written in place: {"type":"object"}.
Type instrument_object();

}  // namespace tavrin::agent::schema
