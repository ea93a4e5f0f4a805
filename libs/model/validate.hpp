// The whole-document check run after a project file has been read and migrated: version, ranges,
// counts, identifiers and their counters, ordering, references between records, parameter values,
// automation and mixer routing. It never stops at the first problem; every problem is one English
// sentence, and the loader joins them with "; " into its invalid-project error.
//
// Threads: plain functions of their arguments; any thread. They allocate (not for the audio thread).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/params.hpp"
#include "model/project.hpp"
#include "model/time.hpp"

namespace tavrin::model {

// Every problem of the document, in the fixed order of the checks; empty when the document is valid.
// Nothing is repaired.
std::vector<std::string> validate(const Project& project);

// The first problem of one automation lane or clip, or none: the target must name a parameter of the
// project, at most 4096 points sorted by position, and each point inside (not negative; with
// `in_pattern` not beyond `pattern_ticks`, which is used only then), with a clean value for the
// target's descriptor and a finite tension within -1..=1.
std::optional<std::string> automation_problem(const Project& project, const ParamTarget& target,
                                              std::span<const AutomationPoint> points, bool in_pattern,
                                              Ticks pattern_ticks);

// The first problem of one instrument's or effect slot's parameter map over its descriptor table, in
// identifier order: an identifier the table lacks, or a value that is not finite or that sanitize would
// change. None when every entry is clean.
std::optional<std::string> param_map_problem(ParamTable table, const ParamMap& params);

}  // namespace tavrin::model
