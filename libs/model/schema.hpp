// JSON Schema (draft 2020-12) definitions of the model's small types that appear in agent tool
// arguments: the four text identifiers, the colour and the three kinds (marker, curve shape, effect).
// Each type has a fixed definition name and a builder of its definition; `Definitions` collects the
// definitions one argument schema uses under "$defs" and answers with references to them, in the plain,
// optional, list and optional-list forms.
//
// Threads: plain functions and values; any thread. They allocate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "model/effect_kind.hpp"
#include "model/ids.hpp"
#include "model/project.hpp"

namespace tavrin::model::schema {

using Json = nlohmann::ordered_json;

// The model types with a schema definition, in this order.
enum class SchemaType : std::uint8_t {
  ChannelId,
  PatternId,
  ClipId,
  EffectId,
  Color,
  MarkerKind,
  CurveShape,
  EffectKind,
};
inline constexpr std::size_t schema_type_count = 8;
inline constexpr std::array<SchemaType, schema_type_count> all_schema_types{
    SchemaType::ChannelId, SchemaType::PatternId,  SchemaType::ClipId,     SchemaType::EffectId,
    SchemaType::Color,     SchemaType::MarkerKind, SchemaType::CurveShape, SchemaType::EffectKind,
};

// The schema type of a model type, for generators working from argument records:
// schema_type_of<ChannelId> is SchemaType::ChannelId.
template <class T>
inline constexpr bool has_schema = false;
template <class T>
inline constexpr SchemaType schema_type_of = SchemaType::ChannelId;  // only meaningful where has_schema<T>

#define TAVRIN_MODEL_SCHEMA_TYPE(Type)                  \
  template <>                                           \
  inline constexpr bool has_schema<model::Type> = true; \
  template <>                                           \
  inline constexpr SchemaType schema_type_of<model::Type> = SchemaType::Type;
TAVRIN_MODEL_SCHEMA_TYPE(ChannelId)
TAVRIN_MODEL_SCHEMA_TYPE(PatternId)
TAVRIN_MODEL_SCHEMA_TYPE(ClipId)
TAVRIN_MODEL_SCHEMA_TYPE(EffectId)
TAVRIN_MODEL_SCHEMA_TYPE(Color)
TAVRIN_MODEL_SCHEMA_TYPE(MarkerKind)
TAVRIN_MODEL_SCHEMA_TYPE(CurveShape)
TAVRIN_MODEL_SCHEMA_TYPE(EffectKind)
#undef TAVRIN_MODEL_SCHEMA_TYPE

// The definition name ("ChannelId", "Color", "EffectKind", ...); empty outside the enumeration.
std::string_view definition_name(SchemaType type) noexcept;

// The type's definition, members in their fixed order with "description" last. For example the colour:
// {"type":"string","pattern":"^#[0-9a-fA-F]{6}$","description":"sRGB colour, e.g. #7fabda"}.
Json definition(SchemaType type);

// "#/$defs/<name>".
std::string reference_text(SchemaType type);

// The definitions of one argument schema. Each type is defined once, at its first use; every use
// answers with a reference to it.
class Definitions {
 public:
  // {"$ref":"#/$defs/<name>"}.
  Json ref(SchemaType type);
  // {"anyOf":[<ref>,{"type":"null"}]}.
  Json optional(SchemaType type);
  // {"type":"array","items":<ref>}.
  Json list(SchemaType type);
  // {"type":["array","null"],"items":<ref>}.
  Json optional_list(SchemaType type);

  // The collected definitions, name to definition, in order of first use: the value of "$defs".
  const Json& defs() const noexcept { return defs_; }

 private:
  Json defs_ = Json::object();
};

}  // namespace tavrin::model::schema
