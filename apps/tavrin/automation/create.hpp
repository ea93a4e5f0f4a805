// New automation for a parameter, and the edits the playlist commits from its automation clips.
//
// Threads: the window's thread (they change the application state through its edit path).
#pragma once

#include <span>
#include <string_view>

#include "model/project.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::automation {

inline constexpr std::string_view kNewClipLabel = "新建自动化片段";
inline constexpr std::string_view kNewLaneLabel = "新建自动化";
inline constexpr std::string_view kEditPointsLabel = "编辑自动化";
inline constexpr std::string_view kRemovePointLabel = "删除自动化点";

// "新建自动化片段（乐曲）" (`song` true): a four-bar song clip from the bar of the playhead on the first
// playlist track free over those bars, two flat points at the parameter's current value.
// "新建自动化（Pattern）" (`song` false): a lane in the current pattern (none is made when it exists),
// then the lane is shown: the channel selected, the piano roll's lane parameter set.
// True when the clip was made or the lane exists; false for a target without a descriptor, a missing
// current pattern or a refused edit (which leaves the edit path's status).
bool create(AppState& state, const model::ParamTarget& target, bool song);

// The end of a point drag in an automation clip: one "编辑自动化" edit when `points` differ from the
// clip's, none otherwise. True when an edit was made.
bool commit_points(AppState& state, const model::ClipId& clip, std::span<const model::AutomationPoint> points,
                   std::string_view label = kEditPointsLabel);

}  // namespace tavrin::app::automation
