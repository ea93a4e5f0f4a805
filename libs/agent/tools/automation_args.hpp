// The argument forms of the automation tools: `TargetArg` (which parameter: one owner and a parameter id)
// with `resolve_target`; `PointArg` and `ShapeArg` (explicit points or a generated ramp, wave or
// staircase) with `given_points`, which turns them into the model's automation points over a tick range,
// and `value_of`, which turns an agent's value (number, boolean, number text, choice name) into the
// parameter's number; `AutomationSel`, the remove tool's selector of automation to delete. Each form has
// its JSON reader and the schema type agents see.
//
// Threads: pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text_args.hpp"
#include "agent/tools/write_frame.hpp"
#include "base/json_read.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::agent::automation {

// ---------------------------------------------------------------------------------------------------
// Targets

// Which parameter, as the agent names it: exactly one of `channel`, `effect`, `mixer` (checked by
// `resolve_target`, not by the reader), and `param` (an id or an alias such as "volume").
struct TargetArg {
  std::optional<std::string> channel;
  std::optional<std::string> effect;
  std::optional<TrackArg> mixer;
  std::string param;

  bool operator==(const TargetArg&) const = default;
};

// A resolved target and its descriptor (static table data, never dangling).
struct Resolved {
  model::ParamTarget target;
  const model::ParamDesc* desc = nullptr;
};

// The model's target with its descriptor, or the agent-facing text: the exactly-one text, the texts of
// `find_channel` and `TrackArg::resolve`, "没有效果 {}；get_mixer 列出每条混音轨的效果" or
// "{target} 没有参数「{param}」；能自动化的有：{ids}".
std::expected<Resolved, std::string> resolve_target(const model::Project& project, const TargetArg& arg);

// ---------------------------------------------------------------------------------------------------
// Points and shapes

struct PointArg {
  Position at;
  Json value;  // converted by value_of
  std::optional<model::CurveShape> shape;
  std::optional<float> tension;
};

// The generated shapes, in their numbered order.
enum class ShapeKind : std::uint8_t { rise, fall, sine, triangle, square, steps };

struct ShapeArg {
  ShapeKind type = ShapeKind::rise;
  std::optional<Json> low;   // default: the parameter's minimum
  std::optional<Json> high;  // default: the parameter's maximum
  std::optional<std::string> rate;
  std::optional<float> curve;
};

// At most this many generated points.
inline constexpr std::size_t kMaxShapePoints = 4096;

// The agent's value as the parameter's number, or an error text beginning with `label`. Not clamped or
// rounded (the model fits stored values to the parameter).
std::expected<float, std::string> value_of(const model::ParamDesc& desc, const Json& value,
                                           std::string_view label);

// The period of a `rate` text in ticks ("1/8" 480, "1/8T" 320, "1/8D" 720, "2 bars"), or the rate error
// text quoting `rate` as written.
std::expected<model::Ticks, std::string> rate_ticks(std::string_view rate, model::Ticks bar);

// The points of `points` or of `shape` over start..end (absolute ticks, both ends included): none when
// neither is given; the explicit points stably sorted by tick; an error text otherwise (giving both is
// the automate tool's argument error).
std::expected<std::optional<std::vector<model::AutomationPoint>>, std::string> given_points(
    const model::Meter& meter, const std::optional<std::vector<PointArg>>& points,
    const std::optional<ShapeArg>& shape, const model::ParamDesc& desc, model::Ticks start, model::Ticks end);

// ---------------------------------------------------------------------------------------------------
// Selectors of the remove tool

// One selector: a clip, a pattern's lanes (of one target), or all automation of a target. The reader
// checks keys and types only ({} passes).
struct AutomationSel {
  std::optional<std::string> clip;
  std::optional<std::string> pattern;
  std::optional<TargetArg> target;

  bool operator==(const AutomationSel&) const = default;
};

// The optional selector list: null gives none, an array one selector per element.
base::ReadResult<std::optional<std::vector<AutomationSel>>> read_selectors(const Json& v);

// ---------------------------------------------------------------------------------------------------
// Schema types

schema::Type where_type();      // "Where": "pattern" or "song", each described
schema::Type point_arg_type();  // "PointArg"
schema::Type shape_arg_type();  // "ShapeArg" with "ShapeKind"
schema::Type selectors_type();  // optional array of "AutomationSel"

}  // namespace tavrin::agent::automation

namespace tavrin::base {

template <>
struct JsonRead<agent::automation::TargetArg> {
  static ReadResult<agent::automation::TargetArg> read(const Json& v);
};
template <>
struct JsonRead<agent::automation::PointArg> {
  static ReadResult<agent::automation::PointArg> read(const Json& v);
};
template <>
struct JsonRead<agent::automation::ShapeKind> {
  static ReadResult<agent::automation::ShapeKind> read(const Json& v);
};
template <>
struct JsonRead<agent::automation::ShapeArg> {
  static ReadResult<agent::automation::ShapeArg> read(const Json& v);
};
template <>
struct JsonRead<agent::automation::AutomationSel> {
  static ReadResult<agent::automation::AutomationSel> read(const Json& v);
};

}  // namespace tavrin::base
