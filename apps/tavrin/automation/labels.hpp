// Display texts of an automation target: its owner and its parameter ("Lead · 截止频率",
// "混响（混音轨 2 Bus）· 混合", "主输出 · 音量").
//
// Threads: pure; any thread.
#pragma once

#include <string>

#include "model/project.hpp"

namespace tavrin::app::automation {

// "{owner} · {parameter}".
std::string target_label(const model::Project& project, const model::ParamTarget& target);

// The parameter part: a send ("send_<n>") names its destination track, an effect's or instrument's
// parameter takes the device panel's label, otherwise "声像", "音量" or "参数".
std::string param_label(const model::Project& project, const model::ParamTarget& target);

// "混音轨 {n} {name}" for insert track i (n = i + 1), "混音轨 {n}" past the tracks, "主输出" for the master.
std::string mixer_track_text(const model::Project& project, model::MixerTrackRef track);

}  // namespace tavrin::app::automation
