/*
 * Turns the automation arguments of agent tools into model values: parameter targets, numbers,
 * periods and lists of points. The JSON readers at the end check only the form of the input, and
 * the functions above them give it meaning once the project, the meter and the parameter's
 * description are known. `resolve_target` comes first, since the description it finds is what
 * `value_of` and `given_points` need. Failures travel back as finished texts for the agent. The
 * schema functions describe the same records to callers and must stay in step with the readers.
 */
#include "agent/tools/automation_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "agent/args.hpp"
#include "agent/text/text_automation.hpp"
#include "agent/text/text_params.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/document_json.hpp"

namespace tavrin::agent::automation {

namespace {

using model::AutomationPoint;
using model::CurveShape;
using model::ParamTarget;
using model::Ticks;

constexpr std::string_view kExactlyOne = "target 要给且只给 channel、effect、mixer 之一，再加 param";
// Other names agents may use for the level. The two lists differ because the real parameter is
// "gain_db" on a channel and "fader_db" on a mixer track.
constexpr std::array<std::string_view, 5> kChannelLevel = {"gain", "fader", "volume", "gain_db", "level_db"};
constexpr std::array<std::string_view, 5> kFaderLevel = {"gain", "fader", "volume", "level_db", "fader_db"};
// The order must follow `ShapeKind`, because the reader casts an index into this array to the
// enum.
constexpr std::array<std::string_view, 6> kShapeNames = {"rise",     "fall",   "sine",
                                                         "triangle", "square", "steps"};

bool among(std::string_view text, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

using base::join;

void append_ids(std::vector<std::string>& out, model::ParamTable table) {
  for (const model::ParamDesc& d : table) out.emplace_back(d.id);
}

bool is_choice(const model::ParamDesc& desc) {
  return desc.kind == model::ParamKind::Choice;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Targets

std::expected<Resolved, std::string> resolve_target(const model::Project& project, const TargetArg& arg) {
  const std::string param(base::trim(arg.param));
  // Counts the owners given; none is refused just like two or three, since either leaves the
  // target undecided.
  const int owners = int(arg.channel.has_value()) + int(arg.effect.has_value()) + int(arg.mixer.has_value());
  if (owners != 1) return std::unexpected(std::string(kExactlyOne));

  ParamTarget target;
  if (arg.channel) {
    auto id = find_channel(project.channels, *arg.channel);
    if (!id) return std::unexpected(id.error());
    if (param == "pan") {
      target = ParamTarget::channel(*id, "pan");
    } else if (among(param, kChannelLevel)) {
      target = ParamTarget::channel(*id, "gain_db");
    } else {
      // Every other name is taken as a parameter of the channel's instrument and is checked by the
      // lookup below.
      target = ParamTarget::instrument(*id, param);
    }
  } else if (arg.mixer) {
    auto strip = arg.mixer->resolve(project.mixer.tracks);
    if (!strip) return std::unexpected(strip.error());
    // "volume" becomes "fader_db", while a name outside the list, such as "pan", goes through
    // unchanged.
    target = ParamTarget::mixer_track(*strip, among(param, kFaderLevel) ? std::string("fader_db") : param);
  } else {
    // The effect's existence is not checked here; a wrong id shows up as a missing description
    // below.
    target = ParamTarget::effect(model::EffectId(*arg.effect), param);
  }

  // One check for all owners: a target is accepted only if the project has a description for it.
  // The lookup happens before the target is moved into the result.
  if (const model::ParamDesc* desc = target.desc(project)) return Resolved{std::move(target), desc};

  std::vector<std::string> ids;
  if (const auto* effect = std::get_if<ParamTarget::Effect>(&target.value)) {
    // Separates an effect that does not exist from one that lacks the parameter, so the text can
    // point to the right remedy.
    auto found = project.effect(effect->effect);
    if (!found)
      return std::unexpected(
          fmt::format("没有效果 {}；get_mixer 列出每条混音轨的效果", effect->effect.text()));
    append_ids(ids, model::effect_params(found->slot->kind));
  } else {
    // Offers the names accepted above rather than the model's own ids; "volume" is in both level
    // lists.
    ids = {"volume", "pan"};
    if (arg.channel) {
      // With a channel given, the target is one of these two forms, so when `t` is null `c` is
      // not.
      const auto* t = std::get_if<ParamTarget::Instrument>(&target.value);
      const auto* c = std::get_if<ParamTarget::Channel>(&target.value);
      const model::Channel* channel = project.channel(t != nullptr ? t->channel : c->channel);
      if (channel != nullptr) append_ids(ids, model::instrument_params(channel->instrument));
    }
  }
  return std::unexpected(
      fmt::format("{} 没有参数「{}」；能自动化的有：{}", target_text(target), param, join(ids, "、")));
}

// ---------------------------------------------------------------------------------------------------
// Values, rates and points

std::expected<float, std::string> value_of(const model::ParamDesc& desc, const Json& value,
                                           std::string_view label) {
  float v = 0;
  // Booleans become 1 and 0, the same numbers that "on" and "off" give further down.
  if (value.is_boolean()) {
    v = value.get<bool>() ? 1.0f : 0.0f;
  } else if (value.is_number()) {
    v = *base::read_f32(value);
  } else if (value.is_string()) {
    const std::string_view text = base::trim(value.get_ref<const std::string&>());
    if (is_choice(desc)) {
      // A choice is matched by name regardless of case and stored as its index: with the choices
      // "1/4", "1/8", "1/16" the text "1/8" gives 1.
      const std::string wanted = base::ascii_lower(text);
      auto it = std::find_if(desc.choices.begin(), desc.choices.end(),
                             [&](std::string_view c) { return base::ascii_lower(c) == wanted; });
      // For a choice parameter, text has to be one of the names; a numeral in quotes is not read
      // as an index, whereas a JSON number is taken as it stands.
      if (it == desc.choices.end()) {
        std::vector<std::string> names(desc.choices.begin(), desc.choices.end());
        return std::unexpected(
            fmt::format("{}：{} 没有选项「{}」；可选：{}", label, desc.id, text, join(names, "、")));
      }
      v = static_cast<float>(it - desc.choices.begin());
    } else {
      // Lower-casing lets "ON" or "True" work as a switch before the text is tried as a number.
      const std::string lower = base::ascii_lower(text);
      if (lower == "on" || lower == "true") {
        v = 1;
      } else if (lower == "off" || lower == "false") {
        v = 0;
      } else if (auto number = base::parse_f32(lower)) {
        v = *number;
      } else {
        return std::unexpected(fmt::format("{}：{} 要是数字（{}..{}{}），收到「{}」", label, desc.id,
                                           base::float_text(desc.min), base::float_text(desc.max),
                                           agent::unit_text(desc.unit), text));
      }
    }
  } else {
    return std::unexpected(fmt::format("{}：{} 要是数字或选项名", label, desc.id));
  }
  // Stops a value that would compare false with everything. The parameter's range is not applied
  // here, so the result may lie outside it.
  if (std::isnan(v)) return std::unexpected(fmt::format("{}：不是一个数", label));
  return v;
}

// Reads either a count of bars, whose length follows the meter, or a fraction of 3840 ticks, which
// is the same in any meter.
std::expected<Ticks, std::string> rate_ticks(std::string_view rate, Ticks bar) {
  const auto bad = [&] {
    return std::unexpected(fmt::format(
        "rate「{}」写法不对：写 \"1/8\"、\"1/16\"、\"1/8T\"（三连）、\"1/8D\"（附点）、\"1 bar\"、\"2 bars\"",
        rate));
  };
  const std::string lower = base::ascii_lower(base::trim(rate));
  std::string_view s = lower;
  for (std::string_view unit : {std::string_view("bars"), std::string_view("bar")}) {
    if (!s.ends_with(unit)) continue;
    auto count = base::parse_i64(base::trim(s.substr(0, s.size() - unit.size())));
    Ticks period = 0;
    // The count comes from the agent, so the multiplication is checked for overflow. With bars of
    // 3840 ticks "2 bars" gives 7680; zero and negative counts are refused.
    if (!count || *count <= 0 || __builtin_mul_overflow(*count, bar, &period)) return bad();
    return period;
  }
  double factor = 1;
  // The text is already lower-case, so "D" arrives as "d". "1/8" is 480 ticks, "1/8D" 720 and
  // "1/8T" 320.
  if (!s.empty() && (s.back() == '.' || s.back() == 'd')) {
    factor = 1.5;
    s.remove_suffix(1);
  } else if (!s.empty() && s.back() == 't') {
    factor = 2.0 / 3.0;
    s.remove_suffix(1);
  }
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return bad();
  auto num = base::parse_f64(base::trim(s.substr(0, slash)));
  auto den = base::parse_f64(base::trim(s.substr(slash + 1)));
  // Written as a negated comparison so that a NaN is refused along with zero and negative numbers.
  if (!num || !den || !(*num > 0) || !(*den > 0)) return bad();
  // Rounds to whole ticks. A rate such as "1/10000" comes to 0.384, rounds to 0 and is refused,
  // which matters because the shapes divide by the period.
  const double period = std::round(*num * 3840.0 / *den * factor);
  // Periods beyond any song length are refused with the same text as unreadable ones.
  if (!(period >= 1) || period > 1e15) return bad();
  return static_cast<Ticks>(period);
}

namespace {

std::expected<std::vector<AutomationPoint>, std::string> explicit_points(const model::Meter& meter,
                                                                         const std::vector<PointArg>& points,
                                                                         const model::ParamDesc& desc,
                                                                         Ticks start, Ticks end) {
  std::vector<AutomationPoint> out;
  out.reserve(points.size());
  std::size_t n = 0;
  for (const PointArg& p : points) {
    // Counts from 1 in the order the agent wrote the points, so messages name the right one even
    // though sorting follows.
    ++n;
    auto at = p.at.ticks(meter);
    if (!at) return std::unexpected(at.error());
    // Both ends are allowed, so a point may sit exactly on the end of the range.
    if (*at < start || *at > end) {
      return std::unexpected(fmt::format("第 {} 个点在 {}，不在要写的范围 {}–{} 里", n, meter.format(*at),
                                         meter.format(start), meter.format(end)));
    }
    auto value = value_of(desc, p.value, fmt::format("第 {} 个点", n));
    if (!value) return std::unexpected(value.error());
    // A point without a shape runs straight to the next one.
    out.push_back({*at, *value, p.shape.value_or(CurveShape::Linear), p.tension.value_or(0.0f)});
  }
  // Stable, so two points on the same tick keep the order given; a jump written as old value, then
  // new value would otherwise be able to flip.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  return out;
}

std::expected<std::vector<AutomationPoint>, std::string> shape_points(const model::Meter& meter,
                                                                      const ShapeArg& shape,
                                                                      const model::ParamDesc& desc,
                                                                      Ticks start, Ticks end) {
  // Without `low` or `high` the shape spans the parameter's whole range.
  float low = desc.min;
  float high = desc.max;
  if (shape.low) {
    auto v = value_of(desc, *shape.low, "shape.low");
    if (!v) return std::unexpected(v.error());
    low = *v;
  }
  if (shape.high) {
    auto v = value_of(desc, *shape.high, "shape.high");
    if (!v) return std::unexpected(v.error());
    high = *v;
  }
  const Ticks bar = meter.bar_ticks();
  // Matches the defaults the schema text promises: a quarter note per step for a staircase, one
  // bar per cycle for the rest.
  Ticks period = shape.type == ShapeKind::steps ? model::kTicksPerQuarter : bar;
  if (shape.rate) {
    auto p = rate_ticks(*shape.rate, bar);
    if (!p) return std::unexpected(p.error());
    period = *p;
  }
  const Ticks length = end - start;
  // floor(per_period × length ÷ period) without forming the product.
  const auto cycles = [&](Ticks per_period) {
    // Whole periods and the remainder are scaled apart to keep intermediate values small. With a
    // length of 9600, a period of 3840 and 12 points per period: 2 × 12 + 1920 × 12 / 3840 = 30.
    return (length / period) * per_period + (length % period) * per_period / period;
  };

  std::vector<AutomationPoint> out;
  // Each periodic shape checks its count before adding points, so a fast rate over a long range is
  // refused without filling memory.
  const auto too_many = [](Ticks count) {
    return std::unexpected(
        fmt::format("shape 生成了 {} 个点，最多 {}：rate 放慢或者小节少一点", count, kMaxShapePoints));
  };
  switch (shape.type) {
    case ShapeKind::rise:
    case ShapeKind::fall: {
      // Out-of-range bends are limited to -1..1 rather than refused.
      const float tension = std::clamp(shape.curve.value_or(0.0f), -1.0f, 1.0f);
      const bool rising = shape.type == ShapeKind::rise;
      // The first point carries the curve, because a point's shape describes the way to the next
      // one; a bend of 0 stays plain linear.
      out.push_back(
          {start, rising ? low : high, tension != 0 ? CurveShape::Curve : CurveShape::Linear, tension});
      out.push_back({end, rising ? high : low, CurveShape::Linear, 0.0f});
      break;
    }
    case ShapeKind::sine: {
      // Twelve points per cycle and one more to close it: exactly two cycles give 25 points. A
      // range that ends within a cycle stops at the last point that fits.
      const Ticks count = cycles(12) + 1;
      if (count > Ticks(kMaxShapePoints)) return too_many(count);
      for (Ticks k = 0; k < count; ++k) {
        // Multiplying before dividing keeps rounding from adding up: with a period of 500 the
        // first point is at 41, yet the twelfth is at exactly 500.
        const Ticks t = k * period / 12;
        // Half of one minus the cosine is 0 at the start of a cycle and 1 at its middle, so the
        // wave begins at `low` and peaks half a period later.
        const auto w = static_cast<float>(
            (1.0 - std::cos(static_cast<double>(t) / static_cast<double>(period) * 2.0 * std::numbers::pi)) *
            0.5);
        // In-between values go through `sanitize`; shapes that use just the two ends store them as
        // given.
        out.push_back({start + t, desc.sanitize(low + (high - low) * w), CurveShape::Linear, 0.0f});
      }
      break;
    }
    case ShapeKind::triangle:
    case ShapeKind::square: {
      // Two points per cycle, one at each half, plus the closing one.
      const Ticks count = cycles(2) + 1;
      if (count > Ticks(kMaxShapePoints)) return too_many(count);
      const bool square = shape.type == ShapeKind::square;
      for (Ticks k = 0; k < count; ++k) {
        const bool even = k % 2 == 0;
        // The comparison flips the order for one of the two shapes: a triangle starts at `low` and
        // a square at `high`, and both then alternate.
        const float value = even != square ? low : high;
        // Holding makes the square jump at each half period; the triangle's linear points give its
        // slopes.
        out.push_back({start + k * period / 2, value, square ? CurveShape::Hold : CurveShape::Linear, 0.0f});
      }
      break;
    }
    case ShapeKind::steps: {
      // A range shorter than one period still gets a single step. A partial period at the end
      // starts no new step, so the last value is held through it.
      const Ticks count = std::max<Ticks>(length / period, 1);
      if (count > Ticks(kMaxShapePoints)) return too_many(count);
      for (Ticks k = 0; k < count; ++k) {
        // A single step stays at `low`, which also avoids dividing by zero. Four steps lie at 0,
        // 1/3, 2/3 and 1 of the way, so the last one reaches `high`.
        const float value =
            count == 1 ? low : low + (high - low) * static_cast<float>(k) / static_cast<float>(count - 1);
        out.push_back({start + k * period, desc.sanitize(value), CurveShape::Hold, 0.0f});
      }
      break;
    }
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::vector<AutomationPoint>>, std::string> given_points(
    const model::Meter& meter, const std::optional<std::vector<PointArg>>& points,
    const std::optional<ShapeArg>& shape, const model::ParamDesc& desc, Ticks start, Ticks end) {
  using Result = std::optional<std::vector<AutomationPoint>>;
  if (points && shape) return std::unexpected(bad_args("automate", "points 和 shape 只给一个"));
  // An unset result means that neither form was given. An empty `points` list is different: it
  // comes back as a set but empty vector.
  if (!points && !shape) return Result();
  auto made = points ? explicit_points(meter, *points, desc, start, end)
                     : shape_points(meter, *shape, desc, start, end);
  if (!made) return std::unexpected(made.error());
  return Result(std::move(*made));
}

// ---------------------------------------------------------------------------------------------------
// Selectors

base::ReadResult<std::optional<std::vector<AutomationSel>>> read_selectors(const Json& v) {
  return base::JsonRead<std::optional<std::vector<AutomationSel>>>::read(v);
}

// ---------------------------------------------------------------------------------------------------
// Schema types

schema::Type where_type() {
  return schema::enumeration(
      "Where", {{"pattern", "A lane of the pattern: plays wherever the pattern plays, repeating with it."},
                {"song", "A clip on the playlist, in song time."}});
}

// The field names must equal those the `PointArg` reader accepts, since that reader refuses
// unknown fields.
schema::Type point_arg_type() {
  namespace s = schema;
  s::Record r("PointArg");
  r.field(
       "at", position_type(),
       "Where: \"bar:beat\" (\"2:3\") or a bar (2). In a pattern, counted in the pattern (1:1 is its start); "
       "on the song, a song position.")
      .field("value", s::any(), "In the parameter's unit (get_params); choices by name (\"1/8\").")
      .field(
          "shape", s::optional(s::curve_shape()),
          "How it goes on to the next point: linear (default), curve (bent by `tension`), stairs (`tension` "
          "sets how many: 4 at 0, 2 at -1, 32 at 1), hold (stays, then jumps).")
      .field("tension", s::optional(s::float32()), "-1..1.");
  return s::record(std::move(r));
}

schema::Type shape_arg_type() {
  namespace s = schema;
  // The order here is free, as the reader matches names against `kShapeNames`; the names
  // themselves have to agree.
  s::Type kind =
      s::enumeration("ShapeKind", {{"triangle", ""},
                                   {"rise", "low → high over the bars."},
                                   {"fall", "high → low over the bars."},
                                   {"sine", "Between low and high, one cycle per `rate`, starting low."},
                                   {"square", "high for the first half of every `rate`, low for the second."},
                                   {"steps", "A staircase from low to high, one step per `rate`."}});
  s::Record r("ShapeArg");
  // `low` and `high` accept any JSON because `value_of` takes numbers, booleans and choice names.
  r.field("type", std::move(kind))
      .field("low", s::any(), "Bottom value (default: the parameter's minimum).", s::default_without_json())
      .field("high", s::any(), "Top value (default: the parameter's maximum).", s::default_without_json())
      .field(
          "rate", s::optional(s::string()),
          "Cycle of sine / triangle / square (default \"1 bar\"), step of steps (default \"1/4\"): \"1/8\", "
          "\"1/16T\", \"1/8D\", \"2 bars\".")
      .field("curve", s::optional(s::float32()), "Bend of rise / fall, -1..1 (0 straight; >0 starts slow).");
  return s::record(std::move(r));
}

// All three fields are optional in the schema, and the combinations that make sense are explained
// in the description text.
schema::Type selectors_type() {
  namespace s = schema;
  s::Record r(
      "AutomationSel",
      "What `remove {automation: [...]}` deletes: an automation clip (`clip`), a pattern's lane\n(`pattern` "
      "+ `target`), every lane of a pattern (`pattern`), or all automation of a\nparameter (`target`).");
  r.field("clip", s::optional(s::clip_id()))
      .field("pattern", s::optional(s::pattern_id()))
      .field("target", s::optional(s::target_arg()));
  return s::optional(s::array(s::record(std::move(r))));
}

}  // namespace tavrin::agent::automation

namespace tavrin::base {

using agent::automation::AutomationSel;
using agent::automation::PointArg;
using agent::automation::ShapeArg;
using agent::automation::ShapeKind;
using agent::automation::TargetArg;

// Requires only `param`; that exactly one owner is given is checked later by `resolve_target`,
// which has a clearer text for it.
ReadResult<TargetArg> JsonRead<TargetArg>::read(const Json& v) {
  TargetArg a;
  auto s = read_record(v, {.expecting = "struct TargetArg", .unknown = UnknownFields::refuse},
                       {Field::optional("channel", a.channel), Field::optional("effect", a.effect),
                        Field::optional("mixer", a.mixer), Field::required("param", a.param)});
  if (!s) return std::unexpected(std::move(s.error()));
  return a;
}

// `value` is kept as raw JSON, because its meaning depends on the parameter, which is not known
// while reading.
ReadResult<PointArg> JsonRead<PointArg>::read(const Json& v) {
  PointArg p;
  auto s = read_record(v, {.expecting = "struct PointArg", .unknown = UnknownFields::refuse},
                       {Field::required("at", p.at), Field::required("value", p.value),
                        Field::optional("shape", p.shape, model::read_optional_curve_shape),
                        Field::optional("tension", p.tension)});
  if (!s) return std::unexpected(std::move(s.error()));
  return p;
}

ReadResult<ShapeKind> JsonRead<ShapeKind>::read(const Json& v) {
  auto i = read_unit_variant(v, agent::automation::kShapeNames);
  if (!i) return std::unexpected(std::move(i.error()));
  // Valid only while the name array and the enum have the same order.
  return static_cast<ShapeKind>(*i);
}

// Optional fields stay unset rather than receiving defaults here, since those depend on the
// parameter and the meter.
ReadResult<ShapeArg> JsonRead<ShapeArg>::read(const Json& v) {
  ShapeArg a;
  auto s = read_record(
      v, {.expecting = "struct ShapeArg", .unknown = UnknownFields::refuse},
      {Field::required("type", a.type), Field::optional("low", a.low), Field::optional("high", a.high),
       Field::optional("rate", a.rate), Field::optional("curve", a.curve)});
  if (!s) return std::unexpected(std::move(s.error()));
  return a;
}

// Accepts any subset of the three fields, even an empty object; judging the combination is left to
// the code that uses the selector.
ReadResult<AutomationSel> JsonRead<AutomationSel>::read(const Json& v) {
  AutomationSel a;
  auto s = read_record(v, {.expecting = "struct AutomationSel", .unknown = UnknownFields::refuse},
                       {Field::optional("clip", a.clip), Field::optional("pattern", a.pattern),
                        Field::optional("target", a.target)});
  if (!s) return std::unexpected(std::move(s.error()));
  return a;
}

}  // namespace tavrin::base
