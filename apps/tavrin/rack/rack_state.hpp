// The channel rack's own state over the application state: the page and the follow rule, the open
// popup menu, the pending delete, the channel being renamed, the pointer gesture, the grid's metrics of the
// last layout and the live automated channel values. Window-free: the view draws from it and its
// handlers change it through these functions; `sync` runs after every change of the application state.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/project.hpp"
#include "rack/grid.hpp"
#include "rack/step_paint.hpp"
#include "rack/values.hpp"
#include "state/app_state.hpp"
#include "ui/geometry.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::rack {

enum class MenuKind : std::uint8_t { Pattern, Length, Route, AddChannel, Row, Knob };

// The open popup menu: its kind, the channel (and knob) it belongs to, and its window position.
struct RackMenu {
  MenuKind kind = MenuKind::Pattern;
  model::ChannelId channel;
  Knob knob = Knob::Gain;
  ui::Point at;
};

struct RackState {
  std::int64_t page = 0;
  bool follow = true;
  std::optional<RackMenu> menu;
  std::optional<model::ChannelId> pending_delete;
  std::optional<model::ChannelId> renaming;
  // The step paint under way (what the cells draw), and the rack's one pointer gesture: the one that
  // runs the paint (step_gesture.hpp) or the drag of the rows' scroll-bar thumb; the knobs' drags are
  // the knob control's own.
  std::optional<StepPaint> paint;
  std::unique_ptr<widgets::PointerGesture> gesture;
  GridMetrics grid;
  Automated automated;
  // The channels as the rows list was last laid out (none before its first layout): a channel not among
  // them was added since; and `AppState::rack_reveals` as that layout found it.
  std::optional<std::vector<model::ChannelId>> listed;
  std::uint64_t reveals_seen = 0;

  // The shown pattern: the current one, else the first; none without patterns.
  static const model::Pattern* shown_pattern(const AppState& s);
  // Its steps (16 without a pattern).
  static std::int64_t total_steps_shown(const AppState& s);

  // Clamps the page and, while following and playing without a step gesture, turns to the playhead's
  // page. True when the page changed.
  bool follow_playhead(const AppState& s);
  // Turns the page by `delta`; a turn while playing stops following.
  void turn_page(const AppState& s, int delta);
  void toggle_follow(const AppState& s);
  // Keeps the channel parameters of this frame's automated values; true when they changed.
  bool set_automated(const Automated& live);
  // The rows list's scroll as the rows are laid out (`m`'s rows in a viewport `viewport` px high, now
  // scrolled to `offset`, ended by the add row with `add_row`): the offset that brings the selected
  // channel's row whole into view when, since the last layout, that channel was added — by "+" and its
  // menu, the expanded rack's add row, a sound dropped on the rack, the browser's "添加为新通道", or an
  // agent's edit that the follow rule selected — or the follow of an agent's edit selected it
  // (`AppState::rack_reveals` moved); with the add row too when the row is the last one (so the add row
  // stays at hand for the next channel). None when the list stays where it is (neither happened, nothing
  // selected, the row and the add row already in view, the first layout). Remembers the channels and
  // the count for the next layout.
  std::optional<float> scroll_to_selected(const AppState& s, const RowMetrics& m, float offset,
                                          float viewport, bool add_row = false);
  // Drops what refers to a channel that is gone: the menu of its row, route or knob, its pending delete.
  // True when something was dropped. A rename is kept: its commit reports the refused edit.
  bool sync(const AppState& s);
};

}  // namespace tavrin::app::rack
