// Parameter tables as agents read them before setting parameters: one line per parameter naming the id
// the editing tools take, its label, range or choices, default and, when a value is stored, the current
// value. The time effect's sixteen steps fold into one pattern line, the compressor's sidechain shows as
// a mixer strip, and effect kinds with presets get a write-only "preset" line first.
//
// Threads: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

// The legend that follows a table's owner when current values are shown.
inline constexpr std::string_view kParamsLegend = "（行末 = 是当前值，没有 = 的是默认值）";

// The unit text of a descriptor's unit ("dB", "Hz", "ms", "s", "%", "st", "ct", "oct", ":1"; empty for
// none and note numbers).
std::string_view unit_text(model::ParamUnit unit);

// The table of `descriptors` with the stored `values` (null: no current values at all); lines joined with
// "\n", no trailing line break.
std::string params_table(model::ParamTable descriptors, const model::ParamMap* values);

}  // namespace tavrin::agent
