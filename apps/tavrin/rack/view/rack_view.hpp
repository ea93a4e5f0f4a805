// The channel rack's view: builds the panel from the rack's state (rack_state.hpp) and the application
// state, one file per region: the panel and its body (rack_view.cpp), the toolbar and column heads
// (toolbar.cpp), the rows (rows.cpp), the step cells, note previews and the playing-cell overlay
// (steps.cpp), the popup menus and the delete dialog (menus.cpp). Handlers call the rack's commands
// (commands.hpp), the step gesture (step_paint.hpp) or the knob control (widgets/knob.hpp); none edits
// the project itself.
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
#include "rack/rack_state.hpp"
#include "rack/step_gesture.hpp"
#include "rack/step_paint.hpp"
#include "rack/values.hpp"
#include "shell/editor.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/knob.hpp"
#include "widgets/numfield.hpp"
#include "widgets/virtual_list.hpp"

namespace tavrin::app::rack {

class RackView : public RackState {
 public:
  static ui::Entity<RackView> create(ui::Entity<AppState> state, ui::Window& window);

  // The panel for a `width` × `height` area of the window.
  ui::Element render(ui::Window& window, float width, float height);

  // Escape: aborts a step, knob or scroll-bar thumb drag, else closes the rename, the typed entry, the
  // open menu or the delete dialog. True when it ended something.
  bool escape(ui::Window& window);
  // Escape during a drag, the window's deactivation and the rack's disappearance: the drag aborts (its
  // edits are taken back, a thumb drag puts the rows back where it found them) and the typed entry
  // closes without applying.
  void abort_gestures();
  // The live automated values of this frame: keeps the channel parameters' values and notifies when
  // they changed (true then).
  bool set_automated(const Automated& live);
  // Clamps the page and, while following and playing without a step gesture, turns to the playhead's page.
  void follow_playhead();
  // A rename or typed value whose row scrolled out of view ends as a press elsewhere ends it, so no key
  // reaches a box that is not shown.
  void end_entries_out_of_view();

  // Commands of the view's own state (menus and tests).
  void open_menu(MenuKind kind, const std::string& anchor, model::ChannelId channel = {},
                 Knob knob = Knob::Gain);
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

  // The knob being dragged or typed, as the knob control holds it.
  bool knob_drag() const { return knobs_.read().active(); }
  std::optional<model::ChannelId> typing() const;
  bool typing_invalid() const { return knobs_.read().invalid(); }
  const ui::Entity<ui::TextInput>& knob_input() const { return knobs_.read().input(); }

  // The agent's marks and reveal (the window's link; none in a rack without an agent). A press in the
  // rack ends a running reveal; while it runs, steps and notes not yet revealed are drawn off.
  AgentLink* agent = nullptr;

  const ui::Entity<ui::TextInput>& rename_input() const { return rename_input_; }
  // The rows list's scroll: its offset, and its viewport as the last layout left it.
  const ui::ScrollHandle& rows_scroll() const { return scroll_; }
  const ui::Entity<AppState>& state() const { return state_; }

 private:
  RackView() = default;
  const model::Pattern* shown_pattern() const { return RackState::shown_pattern(state_.read()); }
  std::int64_t total_steps_shown() const { return RackState::total_steps_shown(state_.read()); }
  // Runs a command on the application state and notifies it.
  template <class F>
  void run(F&& f) const {
    state_.update([&](AppState& s) { f(s); });
    state_.notify();
  }
  void select(const std::optional<model::ChannelId>& channel);
  void redraw() const;
  void focus_back();
  std::optional<float> seq_x(const model::ChannelId& channel, float x) const;

  // toolbar.cpp
  ui::Element toolbar(ui::Window& w, bool expanded, const Pages& pages, std::int64_t total);
  ui::Element column_heads(const RowMetrics& m) const;
  // rows.cpp
  ui::Element row(ui::Window& w, std::size_t index, const RowMetrics& m, bool expanded, bool any_solo,
                  const model::Pattern* pattern, std::int64_t total);
  ui::Element knob(const model::Channel& channel, Knob knob, float diameter);
  // The row's card (border, selection tint, the agent's bar) and its controls.
  ui::Element row_card(const model::Channel& c, std::size_t index, const RowMetrics& m, bool expanded,
                       bool selected, bool marked);
  ui::Element mute_button(const model::Channel& c, std::size_t index);
  ui::Element solo_button(const model::Channel& c, std::size_t index, bool expanded);
  ui::Element rename_field(const RowMetrics& m);
  ui::Element name_chip(const model::Channel& c, const RowMetrics& m, bool dim, bool marked);
  ui::Element route_box(const model::Channel& c, const RowMetrics& m, bool expanded);
  // The piano-roll button (`piano`, a melodic row of the expanded rack) and the more button.
  ui::Element end_group(const model::Channel& c, std::size_t index, const RowMetrics& m, bool piano);
  // steps.cpp
  ui::Element steps(const model::Channel& channel, const model::PatternRow* row, const RowMetrics& m,
                    bool dimmed, std::int64_t total);
  // The playing cell over the step rows built this frame (channels first…last − 1).
  ui::Element playhead_overlay(const RowMetrics& m, std::int64_t total, std::size_t first, std::size_t last);
  void on_steps_down(const model::ChannelId& channel, const ui::MouseDownEvent& e);
  void on_steps_right_down(const model::ChannelId& channel, const ui::MouseDownEvent& e);
  static void on_drag_move(RackView& v, const ui::MouseMoveEvent& e, ui::Window& w,
                           const ui::Entity<RackView>& self);
  static void on_drag_up(RackView& v, const ui::MouseUpEvent& e, ui::Window& w,
                         const ui::Entity<RackView>& self);
  // scroll_bars.cpp: the rows' vertical scroll bar, from `top` px below its box's top to its bottom, at
  // its right edge; the sideways bar along the bottom of the body.
  ui::Element rows_bar(float top);
  ui::Element across_bar();
  // menus.cpp
  ui::Element menu_view(ui::Window& w);
  ui::Element delete_dialog(ui::Window& w, ui::Size viewport);

  static void rename_commit(RackView& v, ui::Window& w);
  static void rename_cancel(RackView& v, ui::Window& w);

  ui::Entity<AppState> state_;
  ui::WeakEntity<RackView> self_;
  ui::Window* window_ = nullptr;
  ui::Entity<ui::TextInput> rename_input_;
  ui::Entity<widgets::KnobControl> knobs_;
  ui::Entity<widgets::NumField> swing_;
  ui::ScrollHandle scroll_;
  ui::ScrollHandle across_;  // the body's sideways scroll, where the rows are wider than the rack
  std::map<model::ChannelId, std::shared_ptr<ui::Bounds>> seq_bounds_;
  // The reveal as this render sees it (set at the start of each render).
  std::optional<reveal::Frame> frame_;
  // The rows the last render built (only those near the view are).
  widgets::RowWindow built_rows_;
  std::vector<ui::Subscription> subs_;
};

// The rack as the shell's editor of the channel rack.
class RackEditor final : public shell::Editor {
 public:
  RackEditor(ui::Entity<RackView> view, ui::WeakEntity<shell::RootView> root)
      : view_(std::move(view)), root_(std::move(root)) {}
  ui::Element render(ui::Window& window, const shell::Rect& area) override;
  bool escape(ui::Window& window) override;
  void frame(ui::Window& window) override;
  void hidden(ui::Window& window) override;

 private:
  ui::Entity<RackView> view_;
  ui::WeakEntity<shell::RootView> root_;
};

// Registers the rack as the shell's channel-rack editor (docked and expanded) with the window's agent
// link. Call after `shell::install`.
ui::Entity<RackView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window);

}  // namespace tavrin::app::rack
