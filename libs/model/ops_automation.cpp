// Automation operations: pattern lanes and playlist automation clips, and the pruning of automation
// whose parameter is gone.
#include <fmt/format.h>

#include <algorithm>

#include "model/ops_detail.hpp"

namespace tavrin::model::ops_detail {

namespace {

constexpr std::size_t kMaxLanesInPattern = kMaxLanes;

}  // namespace

// Judges each lane and clip by whether its target still resolves to a parameter in `p`, so it must
// run after the change that may have taken the parameter away. Patterns are handled one by one,
// then the playlist, and `total` runs across both.
void prune_automation(Ctx& ctx, Project& p) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < p.patterns.size(); ++i) {
    const Pattern& pat = *p.patterns[i];
    // The verdicts are taken in a read-only pass first, so `mut()` is called only for a pattern
    // that really loses a lane. The flags stay valid by position because the lanes are not changed
    // in between.
    std::vector<bool> dead(pat.automation.size(), false);
    bool any = false;
    for (std::size_t k = 0; k < pat.automation.size(); ++k) {
      dead[k] = pat.automation[k].target.desc(p) == nullptr;
      any = any || dead[k];
    }
    if (!any) continue;
    Pattern& m = p.patterns[i].mut();
    std::vector<AutomationLane> kept;
    std::vector<AutomationLane> gone;
    // Both lists keep the original lane order.
    for (std::size_t k = 0; k < m.automation.size(); ++k) {
      (dead[k] ? gone : kept).push_back(std::move(m.automation[k]));
    }
    m.automation = std::move(kept);
    total += gone.size();
    for (auto& lane : gone) ctx.touch(ObjectRef::lane(m.id, std::move(lane.target)));
  }
  auto& clips = p.playlist.automation;
  // The ids are copied out before the erase, which destroys the clips that hold them.
  std::vector<ClipId> gone;
  for (const auto& c : clips) {
    if (c.target.desc(p) == nullptr) gone.push_back(c.id);
  }
  if (!gone.empty()) {
    std::erase_if(clips, [&](const AutomationClip& c) { return c.target.desc(p) == nullptr; });
    total += gone.size();
    for (auto& id : gone) ctx.touch(ObjectRef::clip(std::move(id)));
  }
  // One warning covers the whole pass: two dead lanes and one dead clip give a single entry with 3
  // as its applied value. The touched references above are recorded even when this warning is
  // suppressed.
  if (total > 0) {
    ctx.warn_with([&] {
      return Warning{WarningKind::Removed, "automation",
                     fmt::format("removed {} automation lanes and clips of parameters that are gone", total),
                     std::nullopt, static_cast<double>(total)};
    });
  }
}

// Updates the lane with an equal target or creates it, so a pattern gets no second lane for the
// same target here.
Result arm(Project& p, op::SetPatternAutomation&& o, Ctx& ctx) {
  auto pi = pattern_index(p, o.pattern);
  if (!pi) return std::unexpected(pi.error());
  auto desc = target_desc(p, o.target);
  if (!desc) return std::unexpected(desc.error());
  // Points may lie no later than the pattern's end: 4 bars of 3840 ticks give 15360.
  const Ticks R = static_cast<Ticks>(p.patterns[*pi]->length_bars) * bar_len(p.meter);
  std::optional<std::vector<AutomationPoint>> points;
  if (o.points) {
    auto checked = ctx.points(**desc, std::move(*o.points), R);
    if (!checked) return std::unexpected(checked.error());
    points = std::move(*checked);
  }
  const Pattern& cur = *p.patterns[*pi];
  auto found = std::find_if(cur.automation.begin(), cur.automation.end(),
                            [&](const AutomationLane& l) { return l.target == o.target; });
  if (found != cur.automation.end()) {
    const auto k = static_cast<std::size_t>(found - cur.automation.begin());
    // With neither field given, an existing lane stays as it is, yet the operation succeeds and
    // reports the lane as touched.
    if (points || o.enabled) {
      AutomationLane& lane = p.patterns[*pi].mut().automation[k];
      if (points) lane.points = std::move(*points);
      if (o.enabled) lane.enabled = *o.enabled;
    }
  } else {
    if (!points) {
      return std::unexpected(OpError::invalid(
          "points", fmt::format("pattern {} has no automation of {} yet: give the points of the new lane",
                                o.pattern.text(), o.target.debug_text())));
    }
    // The limit is tested only for a new lane, so a full pattern still accepts changes to the
    // lanes it has.
    if (cur.automation.size() >= kMaxLanesInPattern) {
      return std::unexpected(OpError::limit_exceeded("automation lanes in a pattern", kMaxLanesInPattern));
    }
    AutomationLane lane;
    lane.target = o.target;
    lane.enabled = o.enabled.value_or(true);
    lane.points = std::move(*points);
    p.patterns[*pi].mut().automation.push_back(std::move(lane));
  }
  // Pattern and target are moved from only here, because the search, the error texts and the new
  // lane need them earlier.
  ctx.touch(ObjectRef::lane(std::move(o.pattern), std::move(o.target)));
  return {};
}

Result arm(Project& p, op::RemovePatternAutomation&& o, Ctx& ctx) {
  auto pi = pattern_index(p, o.pattern);
  if (!pi) return std::unexpected(pi.error());
  const Pattern& cur = *p.patterns[*pi];
  auto found = std::find_if(cur.automation.begin(), cur.automation.end(),
                            [&](const AutomationLane& l) { return l.target == o.target; });
  if (found == cur.automation.end()) {
    return std::unexpected(OpError::not_found(
        "automation lane", fmt::format("{} in pattern {}", o.target.debug_text(), o.pattern.text())));
  }
  const auto k = found - cur.automation.begin();
  auto& lanes = p.patterns[*pi].mut().automation;
  lanes.erase(lanes.begin() + k);
  ctx.touch(ObjectRef::lane(std::move(o.pattern), std::move(o.target)));
  return {};
}

// Every check that can fail comes before the clip id is issued.
Result arm(Project& p, op::AddAutomationClip&& o, Ctx& ctx) {
  if (p.playlist.automation.size() >= kMaxAutomationClips) {
    return std::unexpected(OpError::limit_exceeded("automation clips", kMaxAutomationClips));
  }
  auto desc = target_desc(p, o.target);
  if (!desc) return std::unexpected(desc.error());
  // Points are bounded by the song's end, not by the clip's own length, which is settled only
  // afterwards.
  auto points = ctx.points(**desc, std::move(o.points), kSongEnd);
  if (!points) return std::unexpected(points.error());
  const std::uint64_t track = fit_playlist_track(ctx, p, o.track);
  Ticks length = 0;
  if (o.length) {
    length = *o.length;
  } else {
    const Ticks W = bar_len(p.meter);
    const Ticks last = points->empty() ? 0 : points->back().at;  // sorted; within 0..=7680000
    // Rounds up to whole bars, at least one. With W = 3840, a last point at 3840 gives 1 bar, one
    // at 3841 gives 2, and an empty list gives 1.
    const Ticks bars = std::max<Ticks>((last + W - 1) / W, 1);
    length = W * bars;
  }
  // A given length and a derived one both pass through the same fitting together with the start.
  const auto [s, l] = fit_clip_span(ctx, o.start, length);
  AutomationClip c;
  c.id = p.ids.issue_clip();
  c.track = track;
  c.start = s;
  c.length = l;
  c.target = std::move(o.target);
  c.enabled = o.enabled.value_or(true);
  c.points = std::move(*points);
  // Copied before `c` is moved away; the sort may then change the clip's position, so the id is
  // what identifies it.
  ClipId id = c.id;
  p.playlist.automation.push_back(std::move(c));
  sort_automation_clips(p.playlist.automation);
  ctx.touch(ObjectRef::clip(std::move(id)));
  return {};
}

// Changes only points and the enabled flag. Track, start and length stay, so the list is not
// sorted again.
Result arm(Project& p, op::SetAutomationClip&& o, Ctx& ctx) {
  auto i = automation_clip_index(p.playlist, o.clip);
  if (!i) return std::unexpected(i.error());
  // The target must resolve even when only the enabled flag is set; otherwise the operation fails.
  auto desc = target_desc(p, p.playlist.automation[*i].target);
  if (!desc) return std::unexpected(desc.error());
  if (o.points) {
    auto points = ctx.points(**desc, std::move(*o.points), kSongEnd);
    if (!points) return std::unexpected(points.error());
    p.playlist.automation[*i].points = std::move(*points);
  }
  if (o.enabled) p.playlist.automation[*i].enabled = *o.enabled;
  ctx.touch(ObjectRef::clip(std::move(o.clip)));
  return {};
}

}  // namespace tavrin::model::ops_detail
