/*
 * Turns declared argument records into JSON Schema in two stages. First, object_schema asks each
 * field's Type to build its schema against a shared Generator, which gathers named types while the
 * fields hold references to them; generated then adds the root keywords and, last, the collected
 * definitions. Second, publish takes those definitions out, and slim walks the tree, dropping
 * keywords and null alternatives and copying definitions in place of references. Types are
 * closures that do nothing until a Generator runs them, so one declaration can be generated
 * repeatedly. Both stages edit objects through helpers that keep the key order predictable.
 */
#include "agent/catalog/schema_builder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "agent/presets/presets.hpp"

namespace tavrin::agent::schema {
namespace {

using model::schema::SchemaType;

// Removes `key` from an object; the object's last member moves into its place (the others keep their
// order). Nothing happens when the key is absent.
void swap_remove(Json& object, std::string_view key) {
  // With keys a, b, c, d, removing b gives a, d, c. The object is rebuilt, so iterators and
  // references into it are invalid after a removal, and callers must look keys up again.
  if (!object.is_object()) return;
  const std::size_t n = object.size();
  std::size_t index = 0;
  bool found = false;
  for (auto it = object.begin(); it != object.end(); ++it, ++index) {
    if (it.key() == key) {
      found = true;
      break;
    }
  }
  if (!found) return;
  if (index + 1 == n) {
    object.erase(std::string(key));
    return;
  }
  // The last value is taken out before the copy loop, which stops one short of the end and puts it
  // at the removed key's position instead.
  auto last = std::prev(object.end());
  std::string last_key = last.key();
  Json last_value = std::move(last.value());
  Json out = Json::object();
  std::size_t i = 0;
  for (auto it = object.begin(); it != object.end(); ++it, ++i) {
    if (i + 1 == n) break;
    if (i == index)
      out[last_key] = std::move(last_value);
    else
      out[it.key()] = std::move(it.value());
  }
  object = std::move(out);
}

// Appends the members of `from` that `into` does not have; `into`'s own members keep their values.
void merge_missing(Json& into, const Json& from) {
  // A boolean schema has no members, so merging one adds nothing.
  if (!from.is_object()) return;
  for (auto it = from.begin(); it != from.end(); ++it)
    if (!into.contains(it.key())) into[it.key()] = it.value();
}

// JSON numbers are stored as unsigned, signed or floating, so 0u, 0 and 0.0 are each tested in
// their own type. A value that is not a number is not zero.
bool is_zero(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() == 0;
  if (v.is_number_integer()) return v.get<std::int64_t>() == 0;
  if (v.is_number_float()) return v.get<double>() == 0.0;
  return false;
}

bool is_text(const Json& v, std::string_view text) {
  return v.is_string() && v.get_ref<const std::string&>() == text;
}

// Whether a branch of "anyOf" accepts null.
bool allows_null(const Json& branch) {
  // The schema true accepts every value, null included, and an empty object below means the same.
  if (branch.is_boolean()) return branch.get<bool>();
  if (!branch.is_object()) return false;
  if (branch.empty()) return true;
  if (auto t = branch.find("type"); t != branch.end()) {
    if (is_text(*t, "null")) return true;
    if (t->is_array() && std::find(t->begin(), t->end(), Json("null")) != t->end()) return true;
  }
  if (auto c = branch.find("const"); c != branch.end() && c->is_null()) return true;
  if (auto e = branch.find("enum");
      e != branch.end() && e->is_array() && std::find(e->begin(), e->end(), Json(nullptr)) != e->end())
    return true;
  // A "$ref" branch ends here too: the reference is not followed, so a branch whose definition
  // accepts null is still reported as not accepting it.
  return false;
}

Json null_schema() {
  Json out = Json::object();
  out["type"] = "null";
  return out;
}

// Members whose values are schemas by name (a map from names to schemas), not schema keywords.
bool is_schema_map(std::string_view key) {
  // The keys inside these maps are names chosen by a declaration. A field called "format" has to
  // survive, although the keyword "format" is removed from schemas.
  return key == "properties" || key == "patternProperties" || key == "$defs" || key == "dependentSchemas";
}

// Members whose values are data, not schemas.
bool is_data(std::string_view key) {
  // Simplifying inside these would change the values themselves: a default object with a member
  // named "format" would lose it.
  return key == "default" || key == "const" || key == "enum" || key == "examples";
}

Json scalar(std::string_view type, std::string_view format = {}) {
  Json out = Json::object();
  out["type"] = type;
  if (!format.empty()) out["format"] = format;
  return out;
}

// Each call returns a copy of the captured schema and leaves the generator untouched, so such a
// type is written in place and adds nothing to "$defs".
Type plain(Json schema) {
  return Type{[schema = std::move(schema)](Generator&) { return schema; }};
}

// A maximum of 0 means no "maximum" is written. That is how uint, uint32 and uint64 show their
// width through "format" alone, and once slim has removed the format and the zero minimum they are
// published as a bare integer type.
Json unsigned_integer(std::string_view format, std::uint64_t maximum = 0) {
  Json out = scalar("integer", format);
  out["minimum"] = 0u;
  if (maximum != 0) out["maximum"] = maximum;
  return out;
}

// The line break in the time effect's text is part of the text agents read.
constexpr std::string_view kTimefxDescription =
    "Rhythmic time effect: 16 steps per bar, each repeat, reverse, half\nspeed, tape stop or gate.";

// The model's definition of a type as the tool schemas publish it.
Json published_model_definition(SchemaType type, Json definition) {
  // The definition is a copy, so replacing the one description here leaves the model's collector
  // as it was.
  if (type != SchemaType::EffectKind) return definition;
  if (auto one_of = definition.find("oneOf"); one_of != definition.end() && one_of->is_array()) {
    for (Json& entry : *one_of)
      if (entry.is_object() && entry.contains("const") && is_text(entry["const"], "timefx"))
        entry["description"] = kTimefxDescription;
  }
  return definition;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Generator

Json Generator::reference(std::string_view name, const std::function<Json(Generator&)>& define) {
  const std::string key(name);
  // The first definition of a name wins. A later use with a different `define` gets the same
  // reference and its `define` is never run, so two different types must not share a name.
  if (!own_.contains(key) && std::find(order_.begin(), order_.end(), key) == order_.end()) {
    // The name is recorded before `define` runs, so an outer type comes before the types it uses:
    // TargetArg is listed ahead of ChannelId when it is the first to use it.
    order_.push_back(key);
    own_[key] = true;  // reserved, so that a type referring to itself ends
    Json definition = define ? define(*this) : Json(true);
    // The member is looked up again instead of holding a reference across `define`, because nested
    // named types may have added members to own_ in the meantime.
    own_[key] = std::move(definition);
  }
  Json out = Json::object();
  out["$ref"] = "#/$defs/" + key;
  return out;
}

Json Generator::reference(SchemaType type) {
  const std::string key(model::schema::definition_name(type));
  // Only the name goes into order_; the definition stays with the model's collector until
  // definitions() fetches it. Sharing order_ with the hand-written types gives both kinds one
  // common order of first use.
  if (std::find(order_.begin(), order_.end(), key) == order_.end()) order_.push_back(key);
  return model_.ref(type);
}

Json Generator::definitions() const {
  Json out = Json::object();
  for (const std::string& name : order_) {
    if (auto it = own_.find(name); it != own_.end()) {
      out[name] = *it;
      continue;
    }
    // order_ holds names, while the adjustment in published_model_definition is chosen by type, so
    // the name is matched back to its SchemaType first.
    for (SchemaType type : model::schema::all_schema_types) {
      if (model::schema::definition_name(type) != name) continue;
      if (auto it = model_.defs().find(name); it != model_.defs().end())
        out[name] = published_model_definition(type, *it);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Field types

Type string() {
  return plain(scalar("string"));
}
Type boolean() {
  return plain(scalar("boolean"));
}
Type uint() {
  return plain(unsigned_integer("uint"));
}
// Unlike the wider unsigned types, the 8 and 16 bit ones keep a bound after slim: this one is
// published as an integer with maximum 255.
Type uint8() {
  return plain(unsigned_integer("uint8", 255));
}
Type uint16() {
  return plain(unsigned_integer("uint16", 65535));
}
Type uint32() {
  return plain(unsigned_integer("uint32"));
}
Type uint64() {
  return plain(unsigned_integer("uint64"));
}
Type int32() {
  return plain(scalar("integer", "int32"));
}
Type int64() {
  return plain(scalar("integer", "int64"));
}
Type float32() {
  return plain(scalar("number", "float"));
}
Type float64() {
  return plain(scalar("number", "double"));
}

Type array(Type item) {
  return Type{[item = std::move(item)](Generator& g) {
    Json out = Json::object();
    out["type"] = "array";
    // The item is generated only when the array is, so a named item type is registered with the
    // generator of the schema being built.
    out["items"] = g.generate(item);
    return out;
  }};
}

Type any_object() {
  Json out = Json::object();
  out["type"] = "object";
  out["additionalProperties"] = true;
  return plain(std::move(out));
}

Type any() {
  return plain(Json(true));
}

Type optional(Type type) {
  // The flag is separate from the schema change: allow_null widens the values, while `true` tells
  // object_schema to leave the field out of "required".
  return Type{[inner = std::move(type)](Generator& g) { return allow_null(g.generate(inner)); }, true};
}

Type named(std::string name, Json definition) {
  return Type{[name = std::move(name), definition = std::move(definition)](Generator& g) {
    // Capturing the definition by reference is enough, because Generator::reference calls the
    // function before it returns and does not keep it.
    return g.reference(name, [&definition](Generator&) { return definition; });
  }};
}

Type named(std::string name, std::function<Json(Generator&)> define) {
  return Type{[name = std::move(name), define = std::move(define)](Generator& g) {
    return g.reference(name, define);
  }};
}

Type model_type(SchemaType type) {
  return Type{[type](Generator& g) { return g.reference(type); }};
}

Json allow_null(Json schema) {
  // true already accepts null and is returned as it is. false accepts nothing, so adding null
  // leaves a schema for null alone.
  if (schema.is_boolean()) return schema.get<bool>() ? schema : null_schema();
  if (!schema.is_object() || schema.empty()) return schema;
  // Keywords in one schema object must all hold together, so adding "null" to a "type" beside a
  // "$ref" would not let null through the referenced definition. These schemas are wrapped as one
  // branch of a new "anyOf" instead.
  const bool combined = schema.contains("$ref") || schema.contains("anyOf") || schema.contains("oneOf") ||
                        schema.contains("allOf") || schema.contains("if");
  if (combined) {
    // Only an "anyOf" without sibling keywords can be returned unchanged, since a sibling could
    // still refuse null.
    if (schema.size() == 1 && schema.contains("anyOf") && schema["anyOf"].is_array()) {
      const Json& branches = schema["anyOf"];
      if (std::any_of(branches.begin(), branches.end(), allows_null)) return schema;
    }
    Json out = Json::object();
    out["anyOf"] = Json::array({std::move(schema), null_schema()});
    return out;
  }
  bool handled = false;
  // "type" and the value list are both widened, because either one alone would still refuse null:
  // type string with enum text, json becomes type string or null with enum text, json, null.
  if (auto t = schema.find("type"); t != schema.end()) {
    handled = true;
    if (t->is_string() && !is_text(*t, "null"))
      *t = Json::array({*t, "null"});
    else if (t->is_array() && std::find(t->begin(), t->end(), Json("null")) == t->end())
      t->push_back("null");
  }
  if (schema.contains("const")) {
    handled = true;
    // The "enum" takes the place of the "const".
    Json out = Json::object();
    // The object is rebuilt member by member so that "enum" lands in the position "const" had and
    // the key order stays the same.
    for (auto it = schema.begin(); it != schema.end(); ++it) {
      if (it.key() == "const")
        out["enum"] = Json::array({it.value(), nullptr});
      else
        out[it.key()] = it.value();
    }
    schema = std::move(out);
  } else if (auto e = schema.find("enum"); e != schema.end() && e->is_array()) {
    handled = true;
    if (std::find(e->begin(), e->end(), Json(nullptr)) == e->end()) e->push_back(nullptr);
  }
  if (handled) return schema;
  // With none of "type", "const" or "enum" present there is no list to extend, so null becomes a
  // branch of its own.
  Json out = Json::object();
  out["anyOf"] = Json::array({std::move(schema), null_schema()});
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Enumerations

Json enumeration_definition(const std::vector<Variant>& variants, std::string_view doc) {
  // One documented variant is enough to switch the whole enumeration to "oneOf", because an "enum"
  // list has no room for a text per value.
  const bool any_doc =
      std::any_of(variants.begin(), variants.end(), [](const Variant& v) { return !v.doc.empty(); });
  Json out = Json::object();
  if (!any_doc) {
    Json names = Json::array();
    for (const Variant& v : variants) names.push_back(v.name);
    out["type"] = "string";
    out["enum"] = std::move(names);
  } else {
    Json one_of = Json::array();
    Json plain_names = Json::array();
    for (const Variant& v : variants)
      if (v.doc.empty()) plain_names.push_back(v.name);
    // The undocumented names come first as a group, whatever their place in the declaration;
    // documented ones follow in declared order. An empty group is left out, since an "enum" with
    // no values would match nothing.
    if (!plain_names.empty()) {
      Json entry = scalar("string");
      entry["enum"] = std::move(plain_names);
      one_of.push_back(std::move(entry));
    }
    for (const Variant& v : variants) {
      if (v.doc.empty()) continue;
      Json entry = scalar("string");
      entry["const"] = v.name;
      entry["description"] = v.doc;
      one_of.push_back(std::move(entry));
    }
    out["oneOf"] = std::move(one_of);
  }
  if (!doc.empty()) out["description"] = doc;
  return out;
}

// The definition is built here, at declaration, so the variants and the doc text need not outlive
// this call.
Type enumeration(std::string name, const std::vector<Variant>& variants, std::string_view doc) {
  return named(std::move(name), enumeration_definition(variants, doc));
}

// ---------------------------------------------------------------------------------------------------
// Records

Record::Record(std::string name, std::string doc) : name_(std::move(name)), doc_(std::move(doc)) {}

Record& Record::field(std::string name, Type type, std::string doc) {
  fields_.push_back(Field{std::move(name), std::move(type), std::move(doc), std::nullopt});
  return *this;
}

Record& Record::field(std::string name, Type type, std::string doc, Default declared) {
  fields_.push_back(Field{std::move(name), std::move(type), std::move(doc), std::move(declared)});
  return *this;
}

Record& Record::allow_unknown_fields() {
  refuse_unknown_ = false;
  return *this;
}

Json Record::object_schema(Generator& generator) const {
  Json out = Json::object();
  out["type"] = "object";
  if (refuse_unknown_) out["additionalProperties"] = false;
  for (const Field& f : fields_) {
    Json entry = generator.generate(f.type);
    // A default without a JSON form writes nothing, yet `declared` is still set, which is what
    // keeps the field out of "required" below.
    const bool writes_default = f.declared && f.declared->json.has_value();
    if (!f.doc.empty() || writes_default) {
      // Keywords cannot sit on a boolean schema: true is the empty schema, false one that never holds.
      if (entry.is_boolean()) {
        const bool accepts = entry.get<bool>();
        entry = Json::object();
        if (!accepts) entry["not"] = Json::object();
      }
      // The text sits beside a "$ref" or "anyOf" when the entry is one. Since slim lets an
      // object's own members win, this text replaces the description of the referenced type in the
      // published schema.
      if (!f.doc.empty()) entry["description"] = f.doc;
      if (writes_default) entry["default"] = *f.declared->json;
    }
    // Indexing creates "properties" at the first field, and likewise push_back turns a new, null
    // "required" into an array. Hence neither key exists for a record without fields, and
    // "properties" always precedes "required".
    out["properties"][f.name] = std::move(entry);
    if (!f.type.optional && !f.declared) out["required"].push_back(f.name);
  }
  if (!doc_.empty()) out["description"] = doc_;
  return out;
}

Type record(Record nested) {
  // The name is copied out before `nested` is moved into the closure. The closure owns the record,
  // so the caller's Record may go away before the schema is generated.
  std::string name = nested.name();
  return Type{[name = std::move(name), nested = std::move(nested)](Generator& g) {
    return g.reference(name, [&nested](Generator& inner) { return nested.object_schema(inner); });
  }};
}

// ---------------------------------------------------------------------------------------------------
// Generating and publishing

Json generated(const Record& root) {
  Generator generator;
  Json out = root.object_schema(generator);
  if (!out.contains("title")) out["title"] = root.name();
  out["$schema"] = kMetaSchema;
  // This has to follow object_schema, which fills the generator as it visits the fields; asked
  // earlier, it would return an empty object.
  Json definitions = generator.definitions();
  if (!definitions.empty()) out["$defs"] = std::move(definitions);
  return out;
}

void slim(Json& value, const Json& definitions, int depth) {
  if (value.is_array()) {
    for (Json& element : value) slim(element, definitions, depth);
    return;
  }
  if (!value.is_object()) return;

  swap_remove(value, "format");
  if (auto it = value.find("minimum"); it != value.end() && is_zero(*it)) swap_remove(value, "minimum");

  // The lookup comes after the removals above because they may rebuild the object. The test is a
  // plain search for the letters "null" in the text, so the wording of a field's doc decides
  // whether its null alternatives are published.
  const auto description = value.find("description");
  const bool keeps_null = description != value.end() && description->is_string() &&
                          description->get_ref<const std::string&>().find("null") != std::string::npos;
  if (!keeps_null) {
    // ["string","null"] becomes "string", while ["string","integer","null"] becomes the list
    // ["string","integer"].
    if (auto t = value.find("type"); t != value.end() && t->is_array()) {
      Json kept = Json::array();
      for (const Json& name : *t)
        if (!is_text(name, "null")) kept.push_back(name);
      // A type list of null alone stays: an empty list would be no schema at all.
      if (kept.size() == 1)
        *t = std::move(kept[0]);
      else if (!kept.empty())
        *t = std::move(kept);
    }
    if (auto d = value.find("default"); d != value.end() && d->is_null()) swap_remove(value, "default");
    for (std::string_view key : {std::string_view("anyOf"), std::string_view("oneOf")}) {
      auto it = value.find(key);
      if (it == value.end() || !it->is_array()) continue;
      Json kept = Json::array();
      for (const Json& branch : *it) {
        // Only a branch whose "type" is exactly "null" counts; a branch that allows null among
        // other types is kept and simplified when the walk reaches it.
        const bool null_branch =
            branch.is_object() && branch.contains("type") && is_text(branch["type"], "null");
        if (!null_branch) kept.push_back(branch);
      }
      if (kept.empty()) continue;  // only null branches: left as they are
      if (kept.size() == 1) {
        Json only = std::move(kept[0]);
        // The key is removed before merging so that a branch with an "anyOf" or "oneOf" of its own
        // can bring it in; merge_missing would skip a key still present.
        swap_remove(value, key);
        merge_missing(value, only);
      } else {
        *it = std::move(kept);
      }
    }
  }

  // The limit ends the inlining of types that refer to themselves. A record holding itself
  // directly as a field goes down two levels each time, so it is inlined at depths 2, 4 and so on
  // to 14, and its reference stays at 16.
  if (depth < 16) {
    if (auto r = value.find("$ref"); r != value.end() && r->is_string()) {
      const std::string& target = r->get_ref<const std::string&>();
      const std::size_t slash = target.rfind('/');
      // "#/$defs/TrackArg" gives "TrackArg". The name is a copy because removing "$ref" ends the
      // life of the string `target` refers to.
      const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
      if (definitions.is_object()) {
        if (auto def = definitions.find(name); def != definitions.end() && def->is_object()) {
          Json copy = *def;
          swap_remove(value, "$ref");
          // An optional Bars field documented "Only these bars." starts as an "anyOf" of the
          // reference and null. The step above leaves the description and "$ref"; here the
          // reference gives way to the type list string, integer, and the description stays the
          // field's own.
          merge_missing(value, copy);
        }
      }
    }
  }

  // A merged branch or an inlined definition may have brought a "format" back in after the first
  // removal.
  swap_remove(value, "format");

  // The children are visited last, so that members gained from a branch or a definition are
  // simplified as well.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    if (is_data(key)) continue;
    if (is_schema_map(key) && it.value().is_object()) {
      // The map itself is not passed to slim, which would treat field names as keywords. It still
      // counts as a level, so its members are two levels down.
      for (auto& member : it.value()) slim(member, definitions, depth + 2);
    } else {
      slim(it.value(), definitions, depth + 1);
    }
  }
}

Json publish(Json root) {
  Json definitions = Json::object();
  if (root.is_object()) {
    // The definitions leave the root before slim runs, so the walk does not enter them and
    // inlining reads from an object that is not being edited.
    if (auto it = root.find("$defs"); it != root.end()) {
      definitions = std::move(*it);
      swap_remove(root, "$defs");
    }
  }
  slim(root, definitions, 0);
  if (root.is_object()) {
    // In a root from generated(), these three are the last keys once "$defs" is gone, and removing
    // them from the end backwards moves no other key.
    swap_remove(root, "$schema");
    swap_remove(root, "title");
    swap_remove(root, "description");
    // A record without fields reaches this point with no "properties", so an empty one is
    // appended.
    if (!root.contains("properties")) root["properties"] = Json::object();
  }
  return root;
}

Json schema_of(const Record& root) {
  return publish(generated(root));
}

Json no_args_schema() {
  return schema_of(Record("NoArgs"));
}

// ---------------------------------------------------------------------------------------------------
// Shared types

Type channel_id() {
  return model_type(SchemaType::ChannelId);
}
Type pattern_id() {
  return model_type(SchemaType::PatternId);
}
Type clip_id() {
  return model_type(SchemaType::ClipId);
}
Type effect_id() {
  return model_type(SchemaType::EffectId);
}
Type color() {
  return model_type(SchemaType::Color);
}
Type marker_kind() {
  return model_type(SchemaType::MarkerKind);
}
Type curve_shape() {
  return model_type(SchemaType::CurveShape);
}
Type effect_kind() {
  return model_type(SchemaType::EffectKind);
}

// The schema checks only that the value is text or an integer. The range form and the start at 1
// are told to the agent in the description and are not enforced here.
Type bars() {
  Json def = Json::object();
  def["type"] = Json::array({"string", "integer"});
  def["description"] = "Bars from 1, both ends included: \"5-8\", or one bar: 3.";
  return named("Bars", std::move(def));
}

Type track_arg() {
  Json def = Json::object();
  def["type"] = Json::array({"integer", "string"});
  def["description"] = "Mixer strip: 1, 2, …, \"master\", or its name.";
  return named("TrackArg", std::move(def));
}

Type format() {
  return enumeration("Format", {{"text", ""}, {"json", ""}});
}

Type preset_kind() {
  // Name and definition both come from the presets code, so the published kinds follow it without
  // a second list here.
  return named(std::string(presets::kPresetKindDefinitionName), presets::preset_kind_definition());
}

Type style() {
  // Because "streaming" has a text, this becomes a "oneOf" of two entries: one "enum" with the
  // five other names, then the "const" for streaming.
  return enumeration("Style",
                     {
                         {"edm", ""},
                         {"dubstep", ""},
                         {"trap", ""},
                         {"hiphop", ""},
                         {"lofi", ""},
                         {"streaming", "Streaming platforms normalise to about −14 LUFS."},
                     },
                     "Where the loudness of the finished song should land.");
}

Type target_arg() {
  // The exactly-one rule exists only as text: the schema marks `channel`, `effect` and `mixer` as
  // optional and requires `param` alone, so it accepts none or several of the three.
  Record r("TargetArg", "Which parameter: exactly one of `channel`, `effect`, `mixer`, and its `param`.");
  r.field("channel", optional(channel_id()),
          "A channel (id or name): a parameter of its instrument (get_params), or the channel's own `volume` "
          "(dB) or `pan`.")
      .field("effect", optional(effect_id()), "An effect (fx1): one of its parameters.")
      .field("mixer", optional(track_arg()), "A mixer strip, 1, 2, … or \"master\": `volume` (dB) or `pan`.")
      .field("param", string(), "Parameter id: from get_params, or volume / pan.");
  return record(std::move(r));
}

Type instrument_object() {
  // Without "additionalProperties" the schema accepts an object with any members, so it says
  // nothing about the shape of an instrument.
  return plain(scalar("object"));
}

}  // namespace tavrin::agent::schema
