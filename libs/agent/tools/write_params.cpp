/*
 * Reads an agent's loosely typed parameter values into the float map the model's operations take,
 * then applies it to an instrument or an effect. For an effect, with_sidechain first rewrites the
 * trigger strip to its stored number, and resolve_params then checks the object against the
 * descriptor table of that effect kind; an instrument goes straight to resolve_params. Both
 * readers return new values and leave the work alone, so a bad key or value is reported before
 * anything is applied.
 */
#include "agent/tools/write_params.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text_args.hpp"
#include "agent/text/text_params.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/mixfx.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "set_params";

// channel and effect are alternatives, which set_params checks after reading. params starts as an
// empty object, so leaving it out reads the same as giving {}.
struct SetParamsArgs {
  std::optional<std::string> channel;
  std::optional<std::string> effect;
  Json params = Json::object();
  std::optional<bool> enabled;
};

base::ReadResult<Json> read_object(const Json& v) {
  if (!v.is_object()) return std::unexpected(base::invalid_type(v, "a map"));
  return v;
}

base::ReadResult<SetParamsArgs> read_args(const Json& v) {
  SetParamsArgs a;
  auto s = base::read_record(
      v, {.expecting = "struct SetParamsArgs", .unknown = base::UnknownFields::refuse},
      {base::Field::optional("channel", a.channel), base::Field::optional("effect", a.effect),
       base::Field::optional("params", a.params, read_object), base::Field::optional("enabled", a.enabled)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// Compares the tables element by element, not by address, so a table counts as the time-effect one
// whenever its descriptors are equal to that table's.
bool same_table(model::ParamTable a, model::ParamTable b) {
  return std::ranges::equal(a, b);
}

// Lets a preset of the wrong type go through the same name lookup as a text instead of throwing on
// the conversion.
std::string text_or_empty(const Json& v) {
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Collects views, not copies, so what `name` returns must stay valid until the join below has
// built the text.
template <class Range, class Name>
std::string names_of(const Range& presets, Name name) {
  std::vector<std::string_view> out;
  for (const auto& p : presets) out.push_back(name(p));
  return fmt::format("{}", fmt::join(out, "、"));
}

std::string unknown_preset(std::string_view owner, std::string_view asked, std::string_view known) {
  return fmt::format("{} 没有预置「{}」；有：{}", owner, asked, known);
}

// One explicit value: a number, true/false, or a text (a choice name, "on"/"off", a number).
std::expected<float, std::string> convert(std::string_view owner, const model::ParamDesc& d, const Json& v) {
  // Comes before the look at the parameter's kind, so true on a choice parameter selects index 1
  // and false index 0.
  if (v.is_boolean()) return v.get<bool>() ? 1.0F : 0.0F;
  // For a choice parameter the number is taken as the index; it is not compared with the number of
  // choices here.
  if (v.is_number()) return static_cast<float>(v.get<double>());
  if (!v.is_string()) return std::unexpected(fmt::format("{} 的 {} 要是数字或选项名", owner, d.id));
  const std::string_view text = base::trim(v.get_ref<const std::string&>());
  // A choice accepts nothing but its own names as text, so "on" or "2" works only if a choice is
  // called that. The position in the list is the value: the third name gives 2.0. Case is ignored
  // for ASCII letters.
  if (d.kind == model::ParamKind::Choice) {
    const std::string lowered = base::ascii_lower(text);
    for (std::size_t i = 0; i < d.choices.size(); ++i)
      if (base::ascii_lower(d.choices[i]) == lowered) return static_cast<float>(i);
    return std::unexpected(
        fmt::format("{} 的 {} 没有选项「{}」；可选：{}", owner, d.id, text, fmt::join(d.choices, "、")));
  }
  const std::string lowered = base::ascii_lower(text);
  if (lowered == "on" || lowered == "true") return 1.0F;
  if (lowered == "off" || lowered == "false") return 0.0F;
  // Reached only by text that is neither on/true nor off/false. When it is not a number either,
  // the error states the range and unit, though the range itself is not enforced here.
  if (auto f = base::parse_f32(text)) return *f;
  return std::unexpected(fmt::format("{} 的 {} 要是数字（{}..{}{}），收到「{}」", owner, d.id,
                                     base::float_text(d.min), base::float_text(d.max), unit_text(d.unit),
                                     text));
}

// Overwrites ids already present, which is what lets a pattern refine a preset and an explicit key
// refine both.
void insert_all(model::ParamMap& out, const model::ParamMap& values) {
  for (const auto& [id, value] : values) out.insert_or_assign(id, value);
}

}  // namespace

std::expected<model::ParamMap, std::string> resolve_params(std::string_view owner,
                                                           model::ParamTable descriptors,
                                                           const Json& params) {
  model::ParamMap out;
  const bool timefx = same_table(descriptors, model::effect_params(model::EffectKind::Timefx));
  const bool volshaper = same_table(descriptors, model::effect_params(model::EffectKind::Volshaper));
  const bool fx_presets = !model::mixfx::fx_presets(descriptors).empty();
  // Gives a pointer into `params`, or null when the key is absent or `params` is no object, so the
  // preset steps below need no type check of their own.
  const auto member = [&](std::string_view key) -> const Json* {
    if (!params.is_object()) return nullptr;
    auto it = params.find(std::string(key));
    return it == params.end() ? nullptr : &*it;
  };

  if (timefx) {
    if (const Json* p = member("preset")) {
      const std::string asked = text_or_empty(*p);
      const auto* preset = model::mixfx::timefx_preset(asked);
      if (preset == nullptr)
        return std::unexpected(unknown_preset(
            owner, asked, names_of(model::mixfx::timefx_presets(), [](const auto& x) { return x.name; })));
      insert_all(out, preset->param_map());
    }
    // Applied after the preset, so where both set the same id the step from the pattern stays.
    if (const Json* p = member("pattern")) {
      if (!p->is_string())
        return std::unexpected(fmt::format("{} 的 pattern 要是步模式串，比如 \"....RRRR....SSSS\"", owner));
      auto steps = model::mixfx::parse_timefx_pattern(p->get_ref<const std::string&>());
      if (!steps) return std::unexpected(fmt::format("{} 的 pattern：{}", owner, steps.error()));
      insert_all(out, *steps);
    }
  }
  if (fx_presets) {
    if (const Json* p = member("preset")) {
      const std::string asked = text_or_empty(*p);
      const auto* preset = model::mixfx::fx_preset(descriptors, asked);
      if (preset == nullptr)
        return std::unexpected(unknown_preset(
            owner, asked,
            names_of(model::mixfx::fx_presets(descriptors), [](const auto& x) { return x.name; })));
      insert_all(out, preset->param_map(descriptors));
    }
  }
  if (volshaper) {
    if (const Json* p = member("preset")) {
      const std::string asked = text_or_empty(*p);
      const auto* preset = model::mixfx::volshaper_preset(asked);
      if (preset == nullptr)
        return std::unexpected(unknown_preset(
            owner, asked, names_of(model::mixfx::volshaper_presets(), [](const auto& x) { return x.name; })));
      insert_all(out, preset->param_map());
    }
  }

  // member found nothing in a non-object, so the map returned here is empty; set_params then
  // refuses it unless there is something else to change.
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) {
    // These keys were used up above and have no descriptor lookup to go through. With a table that
    // has no presets, "preset" is not skipped and is treated as an ordinary parameter id.
    if (timefx && (key == "preset" || key == "pattern")) continue;
    if ((fx_presets || volshaper) && key == "preset") continue;
    const model::ParamDesc* d = model::find_param(descriptors, key);
    if (d == nullptr) {
      std::vector<std::string_view> ids;
      for (const auto& x : descriptors) ids.push_back(x.id);
      return std::unexpected(fmt::format("{} 没有参数「{}」；有：{}", owner, key, fmt::join(ids, "、")));
    }
    auto converted = convert(owner, *d, value);
    if (!converted) return std::unexpected(converted.error());
    // NaN is the one value that differs from itself; a text or number that converts to it is
    // refused before it can enter the map.
    if (*converted != *converted) return std::unexpected(fmt::format("{} 的 {} 不是一个数", owner, key));
    out.insert_or_assign(key, *converted);
  }
  return out;
}

std::expected<Json, std::string> with_sidechain(
    const std::vector<model::Shared<model::MixerTrack>>& mixer_tracks, model::EffectKind kind,
    const Json& params) {
  Json copy = params;
  // Other effect kinds keep a key called "sidechain" untouched, and resolve_params then judges it
  // like any other id.
  if (kind != model::EffectKind::Compressor || !copy.is_object() || !copy.contains("sidechain")) return copy;
  Json& value = copy["sidechain"];
  std::optional<TrackArg> ref;
  // null and false both mean no trigger. This must come before the next check, which refuses the
  // remaining booleans, so true is an error.
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) {
    value = 0;
    return copy;
  }
  if (value.is_boolean() || value.is_array() || value.is_object())
    return std::unexpected(std::string("sidechain 写触发轨的编号或名字，或者 \"none\""));
  if (value.is_number()) {
    // Compared as a double so that 0 and 0.0 both switch the trigger off.
    if (value.get<double>() == 0.0) {
      value = 0;
      return copy;
    }
    // Stays -1 for a number that cannot be a strip, such as 2.5 or an unsigned value above the
    // int64 maximum, so that resolve is given something outside the numbering from 1.
    std::int64_t n = -1;
    // Tested before is_number_integer, which is also true for unsigned values; the range check
    // then prevents a large one from wrapping to a negative number.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        n = static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
      n = value.get<std::int64_t>();
    }
    ref = TrackArg{n};
  } else {
    // The earlier branches leave only text here. The trimmed lowercase form serves to spot the
    // "off" words, while resolve receives the text as written because it may be a strip's name.
    const std::string& text = value.get_ref<const std::string&>();
    const std::string lowered = base::ascii_lower(base::trim(text));
    if (lowered.empty() || lowered == "0" || lowered == "off" || lowered == "无" || lowered == "none") {
      value = 0;
      return copy;
    }
    ref = TrackArg{text};
  }
  auto strip = ref->resolve(mixer_tracks);
  if (!strip) return std::unexpected(strip.error());
  if (strip->is_master())
    return std::unexpected(std::string("sidechain 不能是 master：触发源要是一条混音轨"));
  // The strip index counts from 0 and the stored number from 1, which keeps 0 free for no trigger:
  // the strip at index 2 is stored as 3.
  value = static_cast<std::uint64_t>(strip->index + 1);
  return copy;
}

ToolResult set_params(Work& work, const Json& args) {
  auto a = parse_with(kTool, args, read_args);
  if (!a) return std::unexpected(a.error());
  // Equal flags mean that both were given or neither was, so one comparison covers both mistakes.
  if (a->channel.has_value() == a->effect.has_value())
    return fail(bad_args(kTool, "channel 和 effect 给且只给一个"));

  if (a->channel) {
    auto id = find_channel(work.project.channels, *a->channel);
    if (!id) return fail(id.error());
    const model::Channel* channel = work.project.channel(*id);
    const std::string owner = fmt::format("通道 {}", id->text());
    auto map = resolve_params(owner, model::instrument_params(channel->instrument), a->params);
    if (!map) return fail(map.error());
    if (map->empty()) return fail(bad_args(kTool, "params 是空的"));
    // A failed operation already carries the error type the tool returns, so it is passed on as
    // is; the plain texts above need fail() around them.
    if (auto r = work.apply(model::op::SetInstrumentParams{*id, std::move(*map)}); !r)
      return std::unexpected(r.error());
    return Json::object({{"channel", id->text()}});
  }

  const model::EffectId id(*a->effect);
  const auto where = work.project.effect(id);
  if (!where) {
    // Applied to get the operation's own error for the unknown id, in place of a second wording
    // kept here.
    auto r = work.apply(model::op::SetEffect{id, std::nullopt, {}});
    if (!r) return std::unexpected(r.error());
    return fail(fmt::format("没有效果 {}", id.text()));  // the operation always refuses an unknown id
  }
  const model::EffectKind kind = where->slot->kind;
  const std::string owner = fmt::format("效果 {}", id.text());
  // Has to run before resolve_params, whose number conversion would refuse a strip name or a null.
  auto params = with_sidechain(work.project.mixer.tracks, kind, a->params);
  if (!params) return fail(params.error());
  auto map = resolve_params(owner, model::effect_params(kind), *params);
  if (!map) return fail(map.error());
  // Unlike the channel branch, an empty map is accepted when `enabled` is given, so an effect can
  // be switched without touching its parameters.
  if (map->empty() && !a->enabled) return fail(bad_args(kTool, "params 是空的"));
  if (auto r = work.apply(model::op::SetEffect{id, a->enabled, std::move(*map)}); !r)
    return std::unexpected(r.error());
  return Json::object({{"effect", id.text()}});
}

Json set_params_schema() {
  namespace s = schema;
  s::Record r("SetParamsArgs");
  r.field("channel", s::optional(s::channel_id()), "The instrument of this channel (id or name).")
      .field("effect", s::optional(s::effect_id()), "This effect (fx1).")
      .field("params", s::any_object(),
             "Values by parameter id, in the table's unit; choices by name or index.",
             s::default_value(Json::object()))
      .field("enabled", s::optional(s::boolean()), "Switch an effect on or off.");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
