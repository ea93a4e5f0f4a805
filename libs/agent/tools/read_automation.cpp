/*
 * Collects automation lanes from patterns and automation clips from the playlist, and renders them
 * as text lines or as JSON. get_automation parses the arguments, takes one copy of the project,
 * resolves the optional target and pattern against it, gathers pointers into it and only then
 * branches on the format. Lanes and clips share the point helpers: lanes pass an offset of 0,
 * clips pass their start, so clip points come out as song positions. Text formats values through
 * the parameter's description, while JSON gives the plain numbers.
 */
#include "agent/tools/read_automation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "agent/args.hpp"
#include "agent/text/text_args.hpp"
#include "agent/text/text_automation.hpp"
#include "agent/text/text_params.hpp"
#include "agent/tools/automation_args.hpp"
#include "base/numtext.hpp"

namespace tavrin::agent {

namespace automation {

std::string unit_text(const model::ParamDesc& desc) {
  if (desc.kind == model::ParamKind::Choice) {
    std::string out = "choices ";
    for (std::size_t i = 0; i < desc.choices.size(); ++i) {
      if (i > 0) out += "/";
      out += desc.choices[i];
    }
    return out;
  }
  // The agent:: prefix is needed, because the plain name would find this function and not the one
  // that takes a unit.
  return fmt::format("{}..{}{}", value_text(desc, desc.min), value_text(desc, desc.max),
                     agent::unit_text(desc.unit));
}

std::string value_text(const model::ParamDesc& desc, float value) {
  if (desc.kind == model::ParamKind::Choice) {
    // NaN is tested first because clamp and round would let it through. Other values snap to the
    // nearest choice: in a range of 0..3, 1.6 selects index 2 and 9 selects index 3.
    const float index =
        std::isnan(value) ? desc.default_value : std::round(std::clamp(value, desc.min, desc.max));
    // Guards the table access when the range is wider than the list of choices; such a value is
    // printed as a number instead.
    if (index >= 0 && index < static_cast<float>(desc.choices.size())) {
      return std::string(desc.choices[static_cast<std::size_t>(index)]);
    }
    return base::float_text(value);
  }
  std::string text = base::fixed_text(value, 2);
  // Zeros are stripped only after a decimal point, so "0.50" becomes "0.5" and "100.00" becomes
  // "100", while a text without a point keeps its zeros.
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text;
}

std::string points_text(const model::Meter& meter, const model::ParamDesc& desc,
                        std::span<const model::AutomationPoint> points, model::Ticks offset) {
  if (points.empty()) return "(no points)";
  std::string out;
  for (const model::AutomationPoint& p : points) {
    if (!out.empty()) out += " | ";
    out += fmt::format("{} {}", meter.format(offset + p.at), value_text(desc, p.value));
    // Linear is the unmarked case and adds nothing. Hold is written without a tension; the other
    // shapes carry theirs, as in "tag(0.50)".
    if (p.shape == model::CurveShape::Hold) {
      out += " hold";
    } else if (p.shape != model::CurveShape::Linear) {
      out += fmt::format(" {}({})", model::curve_shape_tag(p.shape), base::fixed_text(p.tension, 2));
    }
  }
  return out;
}

}  // namespace automation

namespace {

using base::Field;

constexpr std::string_view kTool = "get_automation";

struct GetAutomationArgs {
  std::optional<automation::TargetArg> target;
  std::optional<std::string> pattern;
  Format format = Format::text;
};

base::ReadResult<GetAutomationArgs> read_args(const Json& v) {
  GetAutomationArgs a;
  // Absent fields leave the defaults: no target, no pattern, text format. An unknown field is
  // refused, so a misspelt filter cannot silently return everything.
  auto s =
      base::read_record(v, {.expecting = "struct GetAutomationArgs", .unknown = base::UnknownFields::refuse},
                        {Field::optional("target", a.target), Field::optional("pattern", a.pattern),
                         Field::optional("format", a.format)});
  if (!s) return std::unexpected(std::move(s.error()));
  return a;
}

Json number_or_null(float v) {
  // JSON has no NaN or infinity, so such a value becomes null.
  return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr);
}

Json points_json(const model::Meter& meter, std::span<const model::AutomationPoint> points,
                 model::Ticks offset) {
  Json out = Json::array();
  for (const model::AutomationPoint& p : points) {
    Json point = Json::object();
    point["at"] = meter.format(offset + p.at);
    point["at_ticks"] = offset + p.at;
    point["value"] = number_or_null(p.value);
    point["shape"] = std::string(model::curve_shape_tag(p.shape));
    point["tension"] = number_or_null(p.tension);
    out.push_back(std::move(point));
  }
  return out;
}

// Keeps a lane together with its pattern, whose id and name the output needs. Both pointers refer
// to the project copy in get_automation and must not outlive it.
struct LaneAt {
  const model::Pattern* pattern;
  const model::AutomationLane* lane;
};

}  // namespace

std::expected<ReadResult, Fail> get_automation(Host& host, const Json& arguments) {
  auto args = parse_with(kTool, arguments, read_args);
  if (!args) return std::unexpected(args.error());
  // Sent after parsing, so malformed arguments give no cue, but before the lookups, so an unknown
  // pattern or target still does.
  host.cue(Cue{Cue::Read{std::nullopt}});
  const model::Project project = host.project();

  std::optional<model::ParamTarget> target;
  if (args->target) {
    auto resolved = automation::resolve_target(project, *args->target);
    if (!resolved) return std::unexpected(Fail{resolved.error()});
    target = std::move(resolved->target);
  }
  std::optional<model::PatternId> only;
  if (args->pattern) {
    auto id = find_pattern(project.patterns, *args->pattern);
    if (!id) return std::unexpected(Fail{id.error()});
    only = *id;
  }

  std::vector<LaneAt> lanes;
  for (const auto& pattern : project.patterns) {
    if (only && pattern->id != *only) continue;
    for (const model::AutomationLane& lane : pattern->automation)
      if (!target || lane.target == *target) lanes.push_back({&pattern.get(), &lane});
  }
  std::vector<const model::AutomationClip*> clips;
  // Clips sit in the playlist and belong to no pattern, so asking for one pattern leaves them out
  // entirely.
  if (!only) {
    for (const model::AutomationClip& clip : project.playlist.automation)
      if (!target || clip.target == *target) clips.push_back(&clip);
  }
  const model::Meter& meter = project.meter;

  if (args->format == Format::json) {
    // Both arrays are part of the result even when empty, so a reader of the JSON needs no test
    // for missing keys.
    Json lanes_json = Json::array();
    for (const LaneAt& l : lanes) {
      Json lane = Json::object();
      lane["pattern"] = l.pattern->id.text();
      lane["target"] = automation::target_text(l.lane->target);
      lane["enabled"] = l.lane->enabled;
      lane["points"] = points_json(meter, l.lane->points, 0);
      lanes_json.push_back(std::move(lane));
    }
    Json clips_json = Json::array();
    for (const model::AutomationClip* c : clips) {
      Json clip = Json::object();
      clip["clip"] = c->id.text();
      // Tracks are stored from 0 and shown from 1, here and in the text form.
      clip["track"] = c->track + 1;
      clip["start"] = meter.format(c->start);
      clip["end"] = meter.format(c->start + c->length);
      clip["target"] = automation::target_text(c->target);
      clip["enabled"] = c->enabled;
      clip["points"] = points_json(meter, c->points, c->start);
      clips_json.push_back(std::move(clip));
    }
    Json out = Json::object();
    out["lanes"] = std::move(lanes_json);
    out["clips"] = std::move(clips_json);
    return ReadResult{"", {}, std::move(out)};
  }

  std::vector<std::string> lines;
  for (const LaneAt& l : lanes) {
    const model::ParamDesc* desc = l.lane->target.desc(project);
    // Range and values cannot be written without a description, so the text form skips such a lane
    // or clip; the JSON form needs none and still lists it.
    if (desc == nullptr) continue;
    lines.push_back(fmt::format("lane {} \"{}\" {} {}{}: {}", l.pattern->id.text(), l.pattern->name,
                                automation::target_text(l.lane->target), automation::unit_text(*desc),
                                l.lane->enabled ? "" : " (off)",
                                automation::points_text(meter, *desc, l.lane->points, 0)));
  }
  for (const model::AutomationClip* c : clips) {
    const model::ParamDesc* desc = c->target.desc(project);
    if (desc == nullptr) continue;
    lines.push_back(fmt::format("clip {} track {} {} {} {}{}: {}", c->id.text(), c->track + 1,
                                automation::clip_span_text(meter, meter.bar_ticks(), c->start, c->length),
                                automation::target_text(c->target), automation::unit_text(*desc),
                                c->enabled ? "" : " (off)",
                                automation::points_text(meter, *desc, c->points, c->start)));
  }
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  // Tests the lines and not the lanes and clips, so the message also appears when every match was
  // skipped for want of a description.
  return ReadResult{lines.empty() ? std::string("no automation") : std::move(text), {}, std::nullopt};
}

Json get_automation_schema() {
  namespace s = schema;
  s::Record r("GetAutomationArgs");
  // These names must match the fields in read_args: a field offered here but not read there would
  // be refused as unknown.
  r.field("target", s::optional(s::target_arg()), "Only this parameter.")
      .field("pattern", s::optional(s::pattern_id()), "Only the lanes of this pattern.")
      .field("format", s::format(), "\"text\" (default) or \"json\".", s::default_without_json());
  return s::schema_of(r);
}

}  // namespace tavrin::agent
