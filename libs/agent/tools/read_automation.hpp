// The get_automation tool: every automation lane of the patterns and every automation clip of the song,
// one line each (where, target, the parameter's range or choices, the points) or as JSON objects,
// optionally only one target's or one pattern's; and the texts it is made of.
//
// Threads: the handler runs where the call path runs read tools and works on its own copy of the
// project; the text functions are pure, any thread.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

std::expected<ReadResult, Fail> get_automation(Host& host, const Json& arguments);
Json get_automation_schema();

namespace automation {

// A parameter's range ("-96..6dB") or its choices ("choices 1/4/1/8/…").
std::string unit_text(const model::ParamDesc& desc);
// One value: a choice's name (NaN: the default's), else two decimals without trailing zeros ("-6", "0.5").
std::string value_text(const model::ParamDesc& desc, float value);
// The points as "bar:beat:tick value[ shape]" joined with " | "; "(no points)" for none. `offset` is added
// to every position (a clip's start).
std::string points_text(const model::Meter& meter, const model::ParamDesc& desc,
                        std::span<const model::AutomationPoint> points, model::Ticks offset);

}  // namespace automation

}  // namespace tavrin::agent
