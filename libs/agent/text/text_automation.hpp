// The short texts by which the agent text views name automation: `target_text` ("ch4.flt_cutoff",
// "m2.volume", "master.pan", "fx1.mix") and `automation_summary`, the automation lines of the project
// overview (one per pattern with lanes, then one per automation clip of the song).
//
// Threads: pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "model/project.hpp"

namespace tavrin::agent::automation {

// The target's short text: "{owner}.{param}" with channel ids, effect ids, "m{n}" or "master"; a
// channel's or strip's level ("gain_db", "fader_db") reads "volume".
std::string target_text(const model::ParamTarget& target);

// A clip's span: "bars {}-{}" when its start and end lie on bar lines of `bar_ticks` (at least 1 is
// used), else "{start}–{end}" as "bar:beat:tick".
std::string clip_span_text(const model::Meter& meter, model::Ticks bar_ticks, model::Ticks start,
                           model::Ticks length);

// The overview's automation lines in order: "{pattern} lanes {lane},{lane}" per pattern with lanes
// (a switched-off lane carries "(off)"), then "{clip} {target} {range}[ (off)]" per automation clip.
// `bar_ticks` is the bar length in ticks (at least 1 is used).
std::vector<std::string> automation_summary(const model::Project& project, model::Ticks bar_ticks);

}  // namespace tavrin::agent::automation
