/*
 * Turns a declared effect chain into the operations that lead there from the strip's present one.
 * `set_effects` reads the JSON through the strict readers, resolves the parameters of the whole
 * list before the first operation, then splits the work at the first differing kind: slots before
 * it are updated in place, old slots from there on are removed, declared ones from there on are
 * added. The reply takes its ids from the project afterwards, because the request holds none.
 */
#include "agent/tools/write_effects.hpp"

#include <algorithm>
#include <optional>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text_args.hpp"
#include "agent/tools/write_params.hpp"
#include "model/document_json.hpp"
#include "model/params.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "set_effects";

struct EffectArg {
  model::EffectKind kind = model::EffectKind::Eq;
  Json params = Json::object();
  // Left out means on, not "as it is": `set_effects` turns an empty value into true, so a
  // switched-off slot declared without this field is switched on.
  std::optional<bool> enabled;
};

struct SetEffectsArgs {
  TrackArg track;
  std::vector<EffectArg> effects;
};

// Checks only that the value is a map. Which ids are valid depends on the effect's kind, so the
// contents wait for `resolve_params`.
base::ReadResult<Json> read_object(const Json& v) {
  if (!v.is_object()) return std::unexpected(base::invalid_type(v, "a map"));
  return v;
}

base::ReadResult<EffectArg> read_effect(const Json& v) {
  EffectArg e;
  auto s = base::read_record(
      v, {.expecting = "struct EffectArg", .unknown = base::UnknownFields::refuse},
      {base::Field::required("kind", e.kind, model::read_effect_kind),
       base::Field::optional("params", e.params, read_object), base::Field::optional("enabled", e.enabled)});
  if (!s) return std::unexpected(s.error());
  return e;
}

base::ReadResult<std::vector<EffectArg>> read_effects(const Json& v) {
  return base::read_seq(v, read_effect);
}

base::ReadResult<SetEffectsArgs> read_args(const Json& v) {
  SetEffectsArgs a;
  auto s = base::read_record(
      v, {.expecting = "struct SetEffectsArgs", .unknown = base::UnknownFields::refuse},
      {base::Field::required("track", a.track), base::Field::required("effects", a.effects, read_effects)});
  if (!s) return std::unexpected(s.error());
  return a;
}

struct Declared {
  model::EffectKind kind;
  // May lack parameters of the kind; the comparison in `set_effects` reads a missing one as its
  // default.
  model::ParamMap params;
  bool enabled = true;
};

}  // namespace

std::vector<std::string> chain_ids(const std::vector<model::EffectSlot>& slots) {
  std::vector<std::string> out;
  out.reserve(slots.size());
  for (const auto& s : slots) out.push_back(s.id.text());
  return out;
}

ToolResult set_effects(Work& work, const Json& args) {
  auto a = parse_with(kTool, args, read_args);
  if (!a) return std::unexpected(a.error());
  auto strip = a->track.resolve(work.project.mixer.tracks);
  if (!strip) return fail(strip.error());

  // Resolving the full list first means that a bad parameter in the last effect returns before
  // this call has applied anything.
  std::vector<Declared> declared;
  for (const auto& e : a->effects) {
    auto params = with_sidechain(work.project.mixer.tracks, e.kind, e.params);
    if (!params) return fail(params.error());
    auto map = resolve_params(model::effect_kind_name(e.kind), model::effect_params(e.kind), *params);
    if (!map) return fail(map.error());
    declared.push_back({e.kind, std::move(*map), e.enabled.value_or(true)});
  }

  // A copy, not a reference into the project: the operations below change this chain while
  // `current` is still being indexed.
  const std::vector<model::EffectSlot> current = work.project.mixer_track(*strip)->effects;
  std::size_t matched = 0;
  // Kinds A, B, C against a declared A, C stop at matched = 1: A is updated, B and C are removed
  // and a new C is added, so the old C's id is lost even though its kind is declared.
  while (matched < current.size() && matched < declared.size() &&
         current[matched].kind == declared[matched].kind)
    ++matched;

  for (std::size_t k = 0; k < matched; ++k) {
    const model::EffectSlot& slot = current[k];
    const Declared& want = declared[k];
    model::ParamMap changes;
    // Walks the kind's descriptors instead of the declared map, so a parameter the agent left out
    // goes back to its default if the slot stores another value.
    for (const model::ParamDesc& d : model::effect_params(slot.kind)) {
      const float* s = model::find_stored(slot.params, d.id);
      const float stored = s != nullptr ? *s : d.default_value;
      const float* w = model::find_stored(want.params, d.id);
      const float asked = w != nullptr ? *w : d.default_value;
      // Compares with the sanitized value, so a request that sanitizes to what is already stored
      // is no change. The operation is given the value as asked.
      if (stored != d.sanitize(asked)) changes.insert_or_assign(std::string(d.id), asked);
    }
    if (changes.empty() && slot.enabled == want.enabled) continue;
    if (auto r = work.apply(model::op::SetEffect{slot.id, want.enabled, std::move(changes)}); !r)
      return std::unexpected(r.error());
  }
  // Removal goes by id, so taking out one slot does not disturb the lookup of the next.
  for (std::size_t k = matched; k < current.size(); ++k)
    if (auto r = work.apply(model::op::RemoveEffect{current[k].id}); !r) return std::unexpected(r.error());
  for (std::size_t k = matched; k < declared.size(); ++k) {
    auto r = work.apply(model::op::AddEffect{*strip, declared[k].kind, std::nullopt, declared[k].enabled,
                                             std::move(declared[k].params)});
    if (!r) return std::unexpected(r.error());
  }

  Json ids = Json::array();
  for (auto& id : chain_ids(work.project.mixer_track(*strip)->effects)) ids.push_back(std::move(id));
  return Json::object({{"track", track_name(*strip)}, {"effects", std::move(ids)}});
}

Json set_effects_schema() {
  namespace s = schema;
  // The readers refuse unknown fields, so a field added here needs its counterpart in
  // `read_effect` or `read_args`.
  s::Record effect("EffectArg");
  effect.field("kind", s::effect_kind())
      .field("params", s::any_object(),
             "Parameter values by id; the rest are at their defaults. Choices by name or index.",
             s::default_value(Json::object()))
      .field("enabled", s::optional(s::boolean()), "Default true.");
  s::Record r("SetEffectsArgs");
  r.field("track", s::track_arg(), "1, 2, … or \"master\".")
      .field("effects", s::array(s::record(std::move(effect))),
             "The whole chain, in order. An empty list removes every effect.");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
