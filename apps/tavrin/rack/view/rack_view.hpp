// The channel rack's view: the panel (toolbar, column heads, rows list, add-channel controls), one row per
// channel (mute, solo, pan and gain knobs, name chip, route selector, step cells or the note preview, the
// end buttons), the step and knob gestures, the rack's popup menus and delete dialog, the inline rename
// and the typed knob values. It draws and hit-tests with the window-free numbers of grid.hpp,
// values.hpp, step_paint.hpp and menus.hpp, and changes the project only through the application state.
//
// The playing cell is drawn by a thin overlay canvas that reads the live transport position, so playback
// frames repaint it without rebuilding the rack. Live automated channel values rebuild the rack only when
// they change.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/link.hpp"
#include "agent/reveal.hpp"
#include "rack/grid.hpp"
#include "rack/step_paint.hpp"
#include "rack/values.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/numfield.hpp"

namespace tavrin::app::rack {

enum class MenuKind : std::uint8_t { Pattern, Length, Route, AddChannel, Row, Knob };

// The open popup menu: its kind, the channel (and knob) it belongs to, and its window position.
struct RackMenu {
  MenuKind kind = MenuKind::Pattern;
  model::ChannelId channel;
  Knob knob = Knob::Gain;
  ui::Point at;
};

struct KnobDrag {
  model::ChannelId channel;
  Gesture gesture;
  float start_value = 0;
  float start_y = 0;
  float last_value = 0;
  Knob knob = Knob::Gain;
};

// Background of the rows list while a sound is dragged over it.
inline constexpr std::uint32_t kDropHover = 0x282e35;

class RackView {
 public:
  static ui::Entity<RackView> create(ui::Entity<AppState> state, ui::Window& window);

  // The panel for a `width` × `height` area of the window.
  ui::Element render(ui::Window& window, float width, float height);

  // Escape: closes the open menu, the delete dialog, or an entry. True when it closed something.
  bool escape(ui::Window& window);
  // The live automated values of this frame: keeps the channel parameters' values and notifies when
  // they changed (true then).
  bool set_automated(const Automated& live);
  // Clamps the page and, while following and playing without a step gesture, turns to the playhead's page.
  void follow_playhead();

  // Commands (menus and tests).
  void open_menu(MenuKind kind, const std::string& anchor, model::ChannelId channel = {}, Knob knob = Knob::Gain);
  void start_rename(const model::ChannelId& channel);
  void commit_rename();
  void start_knob_typing(const model::ChannelId& channel, Knob knob);
  void commit_knob(bool keep_open);
  void stop_knob_typing();
  void set_length(std::uint32_t bars);
  void route(const model::ChannelId& channel, std::optional<std::size_t> track);
  void delete_channel(const model::ChannelId& channel);
  void turn_page(int delta);
  void toggle_follow();

  // The rack's state (read by tests and the agent panel's probes).
  std::int64_t page = 0;
  bool follow = true;
  std::optional<RackMenu> menu;
  std::optional<model::ChannelId> pending_delete;
  std::optional<model::ChannelId> renaming;
  std::optional<model::ChannelId> typing;
  Knob typing_knob = Knob::Gain;
  bool typing_invalid = false;
  std::optional<StepPaint> paint;
  std::optional<KnobDrag> knob_drag;
  GridMetrics grid;
  Automated automated;
  // The agent's marks and reveal (the window's link; none in a rack without an agent). A press in the
  // rack ends a running reveal; while it runs, steps and notes not yet revealed are drawn off.
  AgentLink* agent = nullptr;

  const ui::Entity<ui::TextInput>& rename_input() const { return rename_input_; }
  const ui::Entity<ui::TextInput>& knob_input() const { return knob_input_; }
  const ui::Entity<AppState>& state() const { return state_; }

 private:
  friend ui::Entity<RackView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window);
  RackView() = default;
  // The shown pattern: the current one, else the first; none without patterns.
  const model::Pattern* shown_pattern() const;
  std::int64_t total_steps_shown() const;
  void select(const std::optional<model::ChannelId>& channel);
  void send(const std::vector<StepEdit>& edits, Gesture g);
  void redraw() const;
  // Rows in view that the last render did not build (the list scrolled past them).
  bool rows_missing() const;
  void focus_back();
  std::optional<float> seq_x(const model::ChannelId& channel, float x) const;

  ui::Element toolbar(ui::Window& w, bool expanded, const Pages& pages, std::int64_t total);
  ui::Element column_heads(const RowMetrics& m) const;
  ui::Element row(ui::Window& w, std::size_t index, const RowMetrics& m, bool expanded, bool any_solo,
                  const model::Pattern* pattern, std::int64_t total);
  ui::Element knob(const model::Channel& channel, Knob knob, float diameter);
  ui::Element steps(const model::Channel& channel, const model::PatternRow* row, const RowMetrics& m,
                    bool dimmed, std::int64_t total);
  // The playing cell over the step rows built this frame (channels first…last − 1).
  ui::Element playhead_overlay(const RowMetrics& m, std::int64_t total, std::size_t first, std::size_t last);
  ui::Element menu_view(ui::Window& w);
  ui::Element delete_dialog(ui::Window& w, ui::Size viewport);

  void on_steps_down(const model::ChannelId& channel, const ui::MouseDownEvent& e);
  void on_steps_right_down(const model::ChannelId& channel, const ui::MouseDownEvent& e);
  void on_knob_down(const model::ChannelId& channel, Knob knob, const ui::MouseDownEvent& e);
  static void on_drag_move(RackView& v, const ui::MouseMoveEvent& e, ui::Window& w, const ui::Entity<RackView>& self);
  static void on_drag_up(RackView& v, const ui::MouseUpEvent& e, ui::Window& w, const ui::Entity<RackView>& self);
  static void entry_commit(RackView& v, ui::Window& w);
  static void entry_cancel(RackView& v, ui::Window& w);
  static void rename_commit(RackView& v, ui::Window& w);
  static void rename_cancel(RackView& v, ui::Window& w);

  ui::Entity<AppState> state_;
  ui::WeakEntity<RackView> self_;
  ui::Window* window_ = nullptr;
  ui::Entity<ui::TextInput> rename_input_;
  ui::Entity<ui::TextInput> knob_input_;
  ui::Entity<widgets::NumField> swing_;
  ui::ScrollHandle scroll_;
  std::map<model::ChannelId, std::shared_ptr<ui::Bounds>> seq_bounds_;
  // The reveal as this render sees it (set at the start of each render).
  std::optional<reveal::Frame> frame_;
  // The rows the last render built: [first, last) of `count`, `row_h` apart; `windowed` when it built
  // only those near the view (the body's size was known).
  struct BuiltRows {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t count = 0;
    float row_h = 0;
    bool windowed = false;
  };
  BuiltRows built_rows_;
  std::vector<ui::Subscription> subs_;
};

// Puts the rack into the shell's rack slot (docked and expanded), hooks Escape and the live automated
// values. Call after `shell::install` and before the browser attaches (its area drop wraps the slot).
ui::Entity<RackView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window);

}  // namespace tavrin::app::rack
