/*
 * Turns pointer positions into step edits by comparing the wanted state with the project passed to
 * each call, without changing the project itself. The caller must apply the returned edits before
 * the next call, or the same differences are found again. A press fixes the state to paint; moves
 * then either paint cells or, once velocity mode is entered, adjust the anchor alone until the
 * gesture ends.
 */
#include "rack/step_paint.hpp"

#include <algorithm>
#include <cmath>

#include "rack/grid.hpp"

namespace tavrin::app::rack {
namespace {

const model::Pattern* find_pattern(const model::Project& project, const model::PatternId& id) noexcept {
  for (const auto& p : project.patterns) {
    if (p->id == id) return &*p;
  }
  return nullptr;
}

StepEdit step_edit(const model::PatternId& pattern, const model::ChannelId& channel, std::int64_t index,
                   bool on, std::optional<std::uint8_t> velocity, std::string_view label) {
  model::op::SetStep op;
  op.pattern = pattern;
  op.channel = channel;
  // The operation's index is unsigned, so a negative value is raised to 0 instead of wrapping to a
  // huge one.
  op.index = static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0));
  op.on = on;
  op.velocity = velocity;
  return {std::move(op), label};
}

}  // namespace

std::int64_t pattern_steps(const model::Project& project, const model::Pattern& pattern) noexcept {
  return total_steps(project.meter, pattern.length_bars);
}

const model::Step* find_step(const model::Project& project, const model::PatternId& pattern,
                             const model::ChannelId& channel, std::int64_t index) noexcept {
  const model::Pattern* p = find_pattern(project, pattern);
  if (p == nullptr || index < 0) return nullptr;
  const auto row = p->rows.find(channel);
  // A row may store fewer steps than the pattern is long; an index past its end is a missing step,
  // not an error.
  if (row == p->rows.end() || static_cast<std::uint64_t>(index) >= row->second.steps.size()) return nullptr;
  return &row->second.steps[static_cast<std::size_t>(index)];
}

StepPaint StepPaint::press(const model::Project& project, model::PatternId pattern, model::ChannelId channel,
                           std::uint64_t gesture, std::int64_t anchor, float y,
                           std::vector<StepEdit>& edits) {
  StepPaint paint;
  paint.pattern_ = std::move(pattern);
  paint.channel_ = std::move(channel);
  paint.gesture_ = gesture;
  paint.anchor_ = paint.last_ = anchor;
  paint.start_y_ = y;
  const model::Step* step = find_step(project, paint.pattern_, paint.channel_, anchor);
  const bool lit = step != nullptr && step->on;
  // The whole gesture paints the opposite of the pressed cell. A lit cell is only marked pending,
  // because the press may still become a velocity drag, which must not turn it off first.
  paint.on_ = !lit;
  paint.pending_ = lit;
  if (!lit) paint.set(project, anchor, edits);
  return paint;
}

void StepPaint::set(const model::Project& project, std::int64_t index, std::vector<StepEdit>& edits) const {
  const model::Step* step = find_step(project, pattern_, channel_, index);
  // A missing step counts as off: painting off skips it, painting on sends an edit.
  if (step != nullptr ? step->on == on_ : !on_) return;
  edits.push_back(step_edit(pattern_, channel_, index, on_, std::nullopt, on_ ? "点亮步进" : "关闭步进"));
}

std::vector<StepEdit> StepPaint::move(const model::Project& project, std::int64_t at, float y, bool fine) {
  std::vector<StepEdit> edits;
  // Positive when y has decreased since the press: from 100 to 94 gives 6, enough to pass the 4 px
  // threshold.
  const float dy = start_y_ - y;
  if (!velocity_mode_ && std::fabs(dy) >= kVelocityDragThreshold && last_ == anchor_ && at == anchor_) {
    velocity_mode_ = true;
    // Clears the pending turn-off, so that the release keeps the cell whose velocity was just set.
    pending_ = false;
    const model::Step* step = find_step(project, pattern_, channel_, anchor_);
    // Read once on entry: dy is measured from the press, so adding it to an already changed
    // velocity would count the drag twice.
    start_velocity_ = step != nullptr ? step->velocity : 100;
  }
  if (velocity_mode_) {
    const std::uint8_t v = drag_velocity(start_velocity_, dy, fine);
    const model::Step* step = find_step(project, pattern_, channel_, anchor_);
    if (step != nullptr && step->on && step->velocity == v) return edits;
    edits.push_back(step_edit(pattern_, channel_, anchor_, true, v, "调整力度"));
    return edits;
  }
  const model::Pattern* p = find_pattern(project, pattern_);
  if (p == nullptr) return edits;
  // A drag beyond the end stops at the last step: in a 16-step pattern, 20 becomes 15.
  const std::int64_t target = std::min(at, std::max<std::int64_t>(pattern_steps(project, *p) - 1, 0));
  // Leaving a pressed lit cell settles it as painting. The anchor needs its own edit here, since
  // the loop below skips the cell the drag came from.
  if (target != last_ && pending_) {
    pending_ = false;
    set(project, anchor_, edits);
  }
  // Fills the cells a fast pointer jumped over, in either direction: from 3 to 6 it visits 4, 5
  // and 6. With no change of cell it sets nothing.
  for (std::int64_t i = std::min(target, last_); i <= std::max(target, last_); ++i) {
    if (i != last_) set(project, i, edits);
  }
  last_ = target;
  return edits;
}

std::vector<StepEdit> StepPaint::release(const model::Project& project) {
  std::vector<StepEdit> edits;
  // Still pending only for a plain click on a lit cell; an unlit one was already handled at the
  // press.
  if (pending_) {
    pending_ = false;
    set(project, anchor_, edits);
  }
  return edits;
}

std::optional<StepEdit> right_press(const model::Project& project, const model::PatternId& pattern,
                                    const model::ChannelId& channel, std::int64_t at) {
  const model::Step* step = find_step(project, pattern, channel, at);
  if (step == nullptr || !step->on) return std::nullopt;
  return step_edit(pattern, channel, at, false, std::nullopt, "关闭步进");
}

}  // namespace tavrin::app::rack
