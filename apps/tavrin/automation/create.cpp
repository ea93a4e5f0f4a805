/*
 * Turns a request to automate a parameter into one edit on the application state, either a clip in
 * the playlist or a lane in the selected pattern. Everything is worked out from the current
 * project first: the label, the starting value, the span and the track. The operation then goes
 * through state.edit, and a refusal ends the call before the selection, lane target or status
 * message is touched. Committing dragged points takes the same route, but skips the edit when
 * nothing changed.
 */
#include "automation/create.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "automation/labels.hpp"
#include "model/ops.hpp"
#include "model/params.hpp"

namespace tavrin::app::automation {
namespace {

// Both spans are half-open, so clips that merely touch do not collide: a clip at 0 of length 3840
// leaves a range starting at 3840 free.
bool overlaps(model::Ticks start, model::Ticks length, model::Ticks from, model::Ticks to) {
  return start < to && from < start + length;
}

// The first playlist track with no clip over [from, to); the track count when all are taken.
std::size_t free_track(const model::Playlist& playlist, model::Ticks from, model::Ticks to) {
  for (std::size_t t = 0; t < playlist.tracks.size(); ++t) {
    const bool busy = std::any_of(playlist.clips.begin(), playlist.clips.end(),
                                  [&](const model::PatternClip& c) {
                                    return c.track == t && overlaps(c.start, c.length, from, to);
                                  }) ||
                      std::any_of(playlist.automation.begin(), playlist.automation.end(),
                                  [&](const model::AutomationClip& c) {
                                    return c.track == t && overlaps(c.start, c.length, from, to);
                                  });
    if (!busy) return t;
  }
  return playlist.tracks.size();
}

}  // namespace

bool create(AppState& state, const model::ParamTarget& target, bool song) {
  const model::Project& project = state.project();
  const model::ParamDesc* desc = target.desc(project);
  if (desc == nullptr) return false;
  const std::string label = target_label(project, target);
  // A target that yields no current value starts from the descriptor's default; either way the
  // value is sanitised before it is stored in the points.
  const float value = desc->sanitize(target.current_value(project).value_or(desc->default_value));
  auto point = [&](model::Ticks at) {
    return model::AutomationPoint{at, value, model::CurveShape::Linear, 0};
  };

  if (song) {
    const model::Ticks bar = project.meter.bar_ticks();
    // Clamping first keeps the start from going negative: with 3840-tick bars, position 5000 gives
    // start 3840, while -5000 would give -3840.
    const model::Ticks pos = std::max<model::Ticks>(state.position, 0);
    const model::Ticks start = pos - pos % bar;
    const model::Ticks length = 4 * bar;
    const std::size_t track = free_track(project.playlist, start, start + length);
    // Point ticks count from the clip's start, not the song's, hence 0 and length. The track may
    // equal the track count when none is free; the edit then decides.
    model::op::AddAutomationClip op{target, track, start, length, {point(0), point(length)}, std::nullopt};
    if (!state.edit(std::move(op), std::string(kNewClipLabel))) return false;
    state.say(fmt::format("自动化片段 · {}：在播放列表第 {} 轨，在片段上画点", label, track + 1));
    return true;
  }

  const model::PatternId pattern_id = state.selection.pattern;
  const model::Pattern* pattern = project.pattern(pattern_id);
  if (pattern == nullptr) return false;
  const bool exists = std::any_of(pattern->automation.begin(), pattern->automation.end(),
                                  [&](const model::AutomationLane& l) { return l.target == target; });
  if (!exists) {
    const model::Ticks length = pattern_length_ticks(*pattern, project.meter);
    model::op::SetPatternAutomation op{pattern_id, target, std::vector{point(0), point(length)},
                                       std::nullopt};
    if (!state.edit(std::move(op), std::string(kNewLaneLabel))) return false;
  }
  // The project is fetched again because an edit may have run since the first reference was taken.
  // A channel that cannot be found clears the selection; targets of other kinds leave it alone.
  const model::Project& now = state.project();
  if (const auto* c = std::get_if<model::ParamTarget::Channel>(&target.value)) {
    state.selection.channel = now.channel(c->channel) ? std::optional(c->channel) : std::nullopt;
  } else if (const auto* i = std::get_if<model::ParamTarget::Instrument>(&target.value)) {
    state.selection.channel = now.channel(i->channel) ? std::optional(i->channel) : std::nullopt;
  }
  state.lane_target = target;
  state.say(fmt::format("自动化 · {}：在钢琴卷帘下方的自动化轨里画点", label));
  return true;
}

bool commit_points(AppState& state, const model::ClipId& clip, std::span<const model::AutomationPoint> points,
                   std::string_view label) {
  const model::AutomationClip* c = state.project().automation_clip(clip);
  if (c == nullptr) return false;
  // The four-iterator form also compares lengths, so adding or removing a point counts as a
  // change.
  if (std::equal(c->points.begin(), c->points.end(), points.begin(), points.end())) return false;
  model::op::SetAutomationClip op{clip, std::vector(points.begin(), points.end()), std::nullopt};
  return state.edit(std::move(op), std::string(label)).has_value();
}

}  // namespace tavrin::app::automation
