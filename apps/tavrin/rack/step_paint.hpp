// A left-button gesture on a rack row's step cells, as a state machine over project snapshots: the press
// lights an unlit cell at once, a horizontal drag paints the pressed cell's new state over the cells it
// passes, a vertical drag of 4 px or more on the pressed cell sets its velocity, and the release turns a
// pressed lit cell off when nothing else happened. Each call returns the step edits to send as live edits
// under the gesture's key (one undo step, named by the first edit).
//
// The gesture reads and edits its own pattern, the one current at the press, even when the current
// pattern changes while it lasts (an agent edit, a menu).
//
// Threads: pure; the UI thread holds the object.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/ops.hpp"
#include "model/project.hpp"

namespace tavrin::app::rack {

// One edit a step gesture sends: the operation and its undo label ("点亮步进", "关闭步进", "调整力度").
struct StepEdit {
  model::op::SetStep op;
  std::string_view label;
};

// Steps of a pattern in the project's meter.
std::int64_t pattern_steps(const model::Project& project, const model::Pattern& pattern) noexcept;
// The step at `index` of the channel's row in `pattern`, when the row has one.
const model::Step* find_step(const model::Project& project, const model::PatternId& pattern,
                             const model::ChannelId& channel, std::int64_t index) noexcept;

class StepPaint {
 public:
  // A press on absolute step `anchor` (inside the pattern's length; the caller checks) at pointer y. The
  // edit lights the cell when it was off; a lit cell changes only on release or when painting starts.
  static StepPaint press(const model::Project& project, model::PatternId pattern, model::ChannelId channel,
                         std::uint64_t gesture, std::int64_t anchor, float y, std::vector<StepEdit>& edits);

  // A pointer move over absolute step `at` (the drag cell of the page shown now) at pointer y.
  std::vector<StepEdit> move(const model::Project& project, std::int64_t at, float y, bool fine);
  // The release: a pressed lit cell that was neither painted past nor dragged turns off.
  std::vector<StepEdit> release(const model::Project& project);

  const model::PatternId& pattern() const noexcept { return pattern_; }
  const model::ChannelId& channel() const noexcept { return channel_; }
  std::uint64_t gesture() const noexcept { return gesture_; }
  std::int64_t anchor() const noexcept { return anchor_; }
  std::int64_t last() const noexcept { return last_; }
  bool velocity_mode() const noexcept { return velocity_mode_; }
  bool paints_on() const noexcept { return on_; }
  bool pending() const noexcept { return pending_; }

 private:
  // Brings step `index` to the paint's state when it differs (a missing step is only ever turned on).
  void set(const model::Project& project, std::int64_t index, std::vector<StepEdit>& edits) const;

  model::PatternId pattern_;
  model::ChannelId channel_;
  std::uint64_t gesture_ = 0;
  std::int64_t anchor_ = 0;
  std::int64_t last_ = 0;
  float start_y_ = 0;
  std::uint8_t start_velocity_ = 100;
  bool velocity_mode_ = false;
  bool on_ = true;
  bool pending_ = false;
};

// A right press on absolute step `at`: turns a lit step off (one ordinary edit "关闭步进"); an off or
// missing step gives nothing.
std::optional<StepEdit> right_press(const model::Project& project, const model::PatternId& pattern,
                                    const model::ChannelId& channel, std::int64_t at);

}  // namespace tavrin::app::rack
