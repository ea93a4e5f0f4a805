/*
 * Converts presets between JSON text and Preset values, and builds them from a mixer's effect
 * slots. Preset::parse checks the format number, then decode reads the head, the kind tag and the
 * one content field that this kind needs; json_text writes the same shape back. kKindTags ties the
 * numbers of PresetKind to the JSON words, so its order must match the enum. Read errors are
 * passed up as values, and parse turns them into a Chinese message.
 */
#include "agent/presets/presets.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "base/json_write.hpp"
#include "model/document_json.hpp"

namespace tavrin::agent::presets {

namespace {

using base::Json;
using base::ReadResult;
using base::ReadStatus;

constexpr std::string_view kKindTags[] = {"instrument", "effect", "chain"};

// The kind is kept as text and is not matched against the known effect kinds here, so a caller
// must be ready for a word it does not know.
ReadResult<EffectPreset> read_effect_preset(const Json& v) {
  EffectPreset e;
  auto s = base::read_record(
      v, {.expecting = "struct EffectPreset"},
      {base::Field::required("kind", e.kind), base::Field::optional("enabled", e.enabled),
       base::Field::optional("params", e.params, [](const Json& p) { return model::read_param_map(p); })});
  if (!s) return std::unexpected(std::move(s.error()));
  return e;
}

ReadResult<std::vector<EffectPreset>> read_effect_presets(const Json& v) {
  return base::read_seq(v, read_effect_preset);
}

ReadResult<Preset> decode(const Json& v) {
  // A preset is an object only; the content keys stand beside "format" and "name".
  if (!v.is_object()) return std::unexpected(base::invalid_type(v, "struct Preset"));
  Preset p;
  // The head is read before the kind tag, so a preset that lacks its name and also has a bad kind
  // is reported for the name.
  auto head =
      base::read_record(v, {.expecting = "struct Preset"},
                        {base::Field::required("format", p.format), base::Field::required("name", p.name)});
  if (!head) return std::unexpected(std::move(head.error()));

  const base::TagSpec tag{
      .tag = "kind", .expecting = "struct Preset", .variants = kKindTags, .accept_index = true};
  auto content = base::read_tag(v, tag);
  if (!content) return std::unexpected(std::move(content.error()));

  ReadStatus body;
  // The variant is a position in kKindTags, which is what makes the cast to PresetKind valid.
  switch (static_cast<PresetKind>(content->variant)) {
    case PresetKind::Instrument: {
      model::Instrument inst;
      body = base::read_record(*content, {.expecting = "struct variant PresetBody::Instrument"},
                               {base::Field::required("instrument", inst, [](const Json& i) {
                                 return model::read_instrument(i, /*accept_index=*/true);
                               })});
      p.body = std::move(inst);
      break;
    }
    case PresetKind::Effect: {
      EffectPreset e;
      body = base::read_record(*content, {.expecting = "struct variant PresetBody::Effect"},
                               {base::Field::required("effect", e, read_effect_preset)});
      p.body = std::move(e);
      break;
    }
    case PresetKind::Chain: {
      std::vector<EffectPreset> list;
      body = base::read_record(*content, {.expecting = "struct variant PresetBody::Chain"},
                               {base::Field::required("effects", list, read_effect_presets)});
      p.body = std::move(list);
      break;
    }
  }
  // One test serves all three cases. After a failed read, p may already hold a partly filled body,
  // but it is dropped here and only the error leaves the function.
  if (!body) return std::unexpected(std::move(body.error()));
  return p;
}

// A parameter map whose values all have a JSON form (see Preset::json_text).
model::ParamMap writable(const model::ParamMap& params) {
  model::ParamMap out;
  for (const auto& [id, value] : params) {
    // JSON has no NaN and there is no sensible number to put in its place, so the parameter is
    // left out.
    if (std::isnan(value)) continue;
    if (std::isinf(value)) {
      // An infinity keeps its sign and becomes the largest finite float, about 3.4e38 either way.
      // lowest() is needed for the negative side, since min() is the smallest positive normal
      // value.
      out.emplace(id, value > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest());
    } else {
      out.emplace(id, value);
    }
  }
  return out;
}

void write_params(base::JsonWriter& w, const model::ParamMap& params) {
  w.begin_object();
  // writable returns a new map, which the range-for keeps alive until the loop ends.
  for (const auto& [id, value] : writable(params)) w.key(id).f32(value);
  w.end_object();
}

void write_effect(base::JsonWriter& w, const EffectPreset& e) {
  w.begin_object();
  w.key("kind").string(e.kind);
  w.key("enabled").boolean(e.enabled);
  w.key("params");
  // Writes the object that is the value of the key just written, so the two calls must stay
  // together.
  write_params(w, e.params);
  w.end_object();
}

// Copies what it takes, so the preset does not depend on the slot afterwards. The kind is stored
// as its tag, which keeps files independent of the enum's numbers.
EffectPreset entry_of(const model::EffectSlot& slot) {
  return EffectPreset{.kind = kind_id(slot.kind), .enabled = slot.enabled, .params = slot.params};
}

}  // namespace

std::string_view preset_kind_tag(PresetKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // A number outside the table gives an empty view instead of a read past its end.
  return i < std::size(kKindTags) ? kKindTags[i] : std::string_view{};
}

std::optional<PresetKind> preset_kind_from_tag(std::string_view tag) noexcept {
  for (std::size_t i = 0; i < std::size(kKindTags); ++i) {
    if (kKindTags[i] == tag) return static_cast<PresetKind>(i);
  }
  return std::nullopt;
}

// There are three outcomes: null succeeds with an empty optional, a known kind succeeds with a
// value, and anything else is an error. Callers must therefore test the result first and the
// optional second.
base::ReadResult<std::optional<PresetKind>> read_optional_preset_kind(const base::Json& v) {
  if (v.is_null()) return std::optional<PresetKind>();
  auto i = base::read_unit_variant(v, kKindTags);
  if (!i) return std::unexpected(std::move(i.error()));
  return std::optional<PresetKind>(static_cast<PresetKind>(*i));
}

base::Json preset_kind_definition() {
  Json one_of = Json::array();
  // The words are written out again here and must stay equal to kKindTags, or the schema would
  // describe kinds that the reader does not take. One "const" entry per word lets each carry its
  // own description, which a plain "enum" list cannot.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"instrument", "A channel's instrument with its parameters."},
      {"effect", "One effect with its parameters."},
      {"chain", "The whole effect chain of a mixer strip."},
  };
  for (const auto& [word, text] : rows) {
    Json s = Json::object();
    s["type"] = "string";
    s["const"] = word;
    s["description"] = text;
    one_of.push_back(std::move(s));
  }
  Json def = Json::object();
  def["oneOf"] = std::move(one_of);
  def["description"] = "What a preset holds.";
  return def;
}

std::expected<Preset, std::string> Preset::parse(std::string_view text) {
  auto tree = base::parse_json(text);
  if (!tree) return std::unexpected(fmt::format("不是预设文件：{}", tree.error().message()));
  const Json& v = *tree;
  // A newer format is reported as such before anything else is checked.
  if (v.is_object()) {
    auto it = v.find("format");
    // Only an unsigned number above kPresetFormat is caught here. A missing, negative or textual
    // format goes on to decode. The type is tested before get, so get only ever converts a number.
    if (it != v.end() && it->is_number_unsigned() && it->get<std::uint64_t>() > kPresetFormat) {
      return std::unexpected(fmt::format("预设是更新版本的软件存的（格式 {}，这个版本只认到 {}）",
                                         it->get<std::uint64_t>(), kPresetFormat));
    }
  }
  auto p = decode(v);
  if (!p) return std::unexpected(fmt::format("预设文件坏了：{}", p.error().message()));
  return std::move(*p);
}

// Keeps the order of the slots and includes disabled ones with their flag. No slots give a chain
// with an empty list.
Preset Preset::chain(std::string name, std::span<const model::EffectSlot> slots) {
  std::vector<EffectPreset> entries;
  entries.reserve(slots.size());
  for (const auto& s : slots) entries.push_back(entry_of(s));
  return Preset{.format = kPresetFormat, .name = std::move(name), .body = std::move(entries)};
}

Preset Preset::effect(std::string name, const model::EffectSlot& slot) {
  return Preset{.format = kPresetFormat, .name = std::move(name), .body = entry_of(slot)};
}

std::string Preset::summary() const {
  if (const auto* inst = std::get_if<model::Instrument>(&body)) {
    if (const auto* s = std::get_if<model::Instrument::Sampler>(&inst->value)) {
      const std::string_view ref = s->sample_ref;
      const auto slash = ref.rfind('/');
      // Shows the part after the last slash: "drums/kicks/a.wav" gives "a.wav", and a reference
      // without a slash is shown whole.
      return fmt::format("采样器 · {}", slash == std::string_view::npos ? ref : ref.substr(slash + 1));
    }
    if (const auto* sf = std::get_if<model::Instrument::SoundFont>(&inst->value)) {
      return fmt::format("SoundFont · bank {} program {}", sf->bank, sf->program);
    }
    // Sampler and SoundFont have returned above. std::get throws when the variant holds another
    // type, so a new kind of instrument needs its own branch before this line.
    const auto& synth = std::get<model::Instrument::SynthPatch>(inst->value);
    if (synth.preset.empty()) return "合成器";
    return fmt::format("合成器 · {}", synth.preset);
  }
  if (const auto* e = std::get_if<EffectPreset>(&body)) return e->kind;
  const auto& list = std::get<std::vector<EffectPreset>>(body);
  std::string kinds;
  // The arrow goes before each entry but the first: kinds "eq" and "limiter" give "2 个效果：eq →
  // limiter".
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) kinds += " → ";
    kinds += list[i].kind;
  }
  return fmt::format("{} 个效果：{}", list.size(), kinds);
}

std::string Preset::json_text() const {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::pretty);
  w.begin_object();
  // Writes the current format number, not the preset's own `format` field, because the text below
  // has the current shape.
  w.key("format").integer(kPresetFormat);
  w.key("name").string(name);
  w.key("kind").string(preset_kind_tag(kind()));
  if (const auto* inst = std::get_if<model::Instrument>(&body)) {
    // Works on a copy because this method is const and the parameters must be cleaned before
    // write_instrument sees them; effects get the same cleaning inside write_params.
    model::Instrument copy = *inst;
    copy.params() = writable(inst->params());
    w.key("instrument");
    model::write_instrument(w, copy);
  } else if (const auto* e = std::get_if<EffectPreset>(&body)) {
    w.key("effect");
    write_effect(w, *e);
  } else {
    // The content key follows the body's type: "instrument", "effect" or "effects". decode
    // requires the same key for the matching kind, so a change here must be made there too.
    w.key("effects").begin_array();
    for (const auto& entry : std::get<std::vector<EffectPreset>>(body)) write_effect(w, entry);
    w.end_array();
  }
  w.end_object();
  return out;
}

std::string kind_id(model::EffectKind kind) {
  return std::string(model::effect_kind_tag(kind));
}

}  // namespace tavrin::agent::presets
