/*
 * Builds the playlist's element tree and carries events between the window, the shared AppState
 * and the view's Panel. attach is the way in: it binds the keys, creates the view and registers it
 * with the shell, which then drives it through PlaylistEditor. Handlers share one pattern: the
 * panel changes itself or the state inside an update, and the state, the view or both are notified
 * afterwards. The view follows outside changes through an observer on the state. A rename runs
 * through rename_input_, whose events lead back to commit_rename.
 */
#include "playlist/view/playlist_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "agent/pace.hpp"
#include "agent/reveal.hpp"
#include "playlist/scene.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::playlist {

using theme::rgb;
using ui::Element;

void bind_playlist_keys(ui::Keymap& keymap) {
  // The delete action stands for the whole table: once it has a keystroke, a second call with the
  // same key map returns here. It must therefore stay in the table below, or each call would bind
  // everything again.
  if (keymap.keystroke_for(kDeleteClips)) return;
  const std::pair<const char*, std::string_view> keys[] = {
      {"delete", kDeleteClips},   {"backspace", kDeleteClips}, {"cmd-a", kSelectAllClips},
      {"cmd-d", kDuplicateClips}, {"left", kNudgeLeft},        {"right", kNudgeRight},
      {"up", kNudgeUp},           {"down", kNudgeDown},        {"v", kSelectTool},
      {"b", kBrushTool},
  };
  // The context string must match the key_context that render gives the root element. The nullopt
  // bindings below take v, b and cmd-d back inside text inputs, so that v typed into a name stays
  // a letter.
  for (const auto& [k, a] : keys) (void)keymap.bind(k, a, std::string_view("Playlist"));
  (void)keymap.bind("v", std::nullopt, ui::kInputContext);
  (void)keymap.bind("b", std::nullopt, ui::kInputContext);
  // Typing in a rename box never duplicates clips either.
  (void)keymap.bind("cmd-d", std::nullopt, ui::kInputContext);
}

// ---- creation ----

ui::Entity<PlaylistView> PlaylistView::create(ui::Entity<AppState> state, ui::Window& window) {
  PlaylistView v;
  v.state_ = state;
  v.window_ = &window;
  v.rename_input_ = ui::TextInput::create(window);
  // The name shows only in its box until it commits: a key repaints the box alone.
  v.rename_input_.update([](ui::TextInput& t) { t.set_shown_alone(true); });
  // The weak handle can be taken only once the view lives in its entity, so self_ and the
  // subscriptions are set up in a second step. The callbacks hold the weak handle because the view
  // owns subs_; a strong one would keep the view alive through its own subscriptions.
  auto e = ui::Entity<PlaylistView>::make(std::move(v));
  const auto weak = e.downgrade();
  e.update([&](PlaylistView& pv) {
    pv.self_ = weak;
    pv.state_.update([&](AppState& s) { (void)pv.panel.sync(s); });
    pv.subs_.push_back(ui::observe(pv.state_, [weak] {
      auto s = weak.upgrade();
      if (!s) return;
      s->update([](PlaylistView& view) {
        // The state is updated here but not notified, since this callback is itself the answer to
        // a notify of the state. Only the view is notified, after its update has ended.
        const FocusMove move = view.state_.update([&](AppState& st) { return view.panel.sync(st); });
        if (view.window_ != nullptr) {
          if (move == FocusMove::ToPanel) view.window_->focus(view.focus_);
          // The focus goes back to the root only if the playlist held it, so a field focused
          // elsewhere keeps the keyboard.
          if (move == FocusMove::ToRoot && view.window_->contains_focus(view.focus_))
            shell::focus_root(*view.window_);
        }
      });
      s->notify();
    }));
    pv.subs_.push_back(
        ui::subscribe<ui::TextInputEvent>(pv.rename_input_, [weak](const ui::TextInputEvent& ev) {
          if (ev.kind != ui::TextInputEvent::Kind::Enter && ev.kind != ui::TextInputEvent::Kind::FocusOut)
            return;
          auto s = weak.upgrade();
          if (!s) return;
          s->update([](PlaylistView& view) { view.commit_rename(); });
        }));
  });
  return e;
}

// Repaints this view alone. Changes that other observers of the state must see go through
// state_changed instead.
void PlaylistView::redraw() const {
  if (auto s = self_.upgrade()) s->notify();
}

void PlaylistView::state_changed() const {
  state_.notify();
  redraw();
}

void PlaylistView::start_rename(RenameTarget::Kind kind, std::size_t index) {
  (void)panel.start_rename(state_.read().project(), kind, index);
}

void PlaylistView::commit_rename() {
  // Committing on Enter moves the focus, which can raise FocusOut and lead here a second time. By
  // then the rename is closed, and the call ends at this check instead of writing the name twice.
  if (!panel.rename) return;
  const std::string text = rename_input_.read().text();
  state_.update([&](AppState& st) { panel.commit_rename(st, text); });
  state_.notify();
  if (window_ != nullptr) window_->focus(focus_);
  redraw();
}

// After any handler: a rename that opened takes the keyboard.
void PlaylistView::after_press(ui::Window& w) {
  // rename_focused_ remembers which opening was already served, so the box is filled and focused
  // once per rename. A later handler during the same rename finds both values equal and leaves the
  // typed text alone. The remembered value starts at 0, so an opening has to carry another number
  // to be noticed.
  if (panel.rename && rename_focused_ != panel.rename_opened) {
    rename_focused_ = panel.rename_opened;
    rename_input_.update([&](ui::TextInput& t) {
      // The text goes in before select_all, so the first key typed replaces the old name.
      t.set_text(panel.rename_initial);
      t.select_all();
    });
    rename_input_.notify();
    w.focus(rename_input_.read().focus_handle());
  }
}

void PlaylistView::arm_hint(ui::Window& w) {
  // Dropping the old subscription first means that at most one hint timer is pending, and that
  // leaving an overlap ends the wait without starting a new one.
  hint_timer_.reset();
  if (!panel.over_overlap) return;
  // The timer carries the hover number from the moment it was armed, which lets hint_due tell a
  // hover that is still current from one that has since been replaced.
  const std::uint64_t seq = panel.hover_seq;
  hint_timer_ = w.after(std::chrono::milliseconds(400), [weak = self_, seq](ui::Window&) {
    auto s = weak.upgrade();
    if (!s) return;
    if (s->update([&](PlaylistView& v) { return v.panel.hint_due(seq); })) s->notify();
  });
}

bool PlaylistView::escape(ui::Window&) {
  if (!panel.escape()) return false;
  redraw();
  return true;
}

void PlaylistView::frame(ui::Window&) {
  // The view is redrawn only when follow reports a change, so frames during which the page stands
  // still cost no rebuild.
  if (state_.update([&](AppState& s) { return panel.follow(s); })) redraw();
  // A rename box scrolled out of view ends as a press elsewhere does: no key reaches a box not shown.
  if (!panel.rename_shown()) commit_rename();
}

void PlaylistView::hidden(ui::Window&) {
  // The timer is dropped whether or not a drag was running, so a hint cannot come up after the
  // view has been hidden.
  if (panel.cancel_drag()) redraw();
  hint_timer_.reset();
}

// ---- drags ----

void PlaylistView::on_drag_move(PlaylistView& v, const ui::MouseMoveEvent& e, ui::Window&,
                                const ui::Entity<PlaylistView>& self) {
  const auto [x, y] = v.local(e.position);
  // A scrub moves the playhead, which the state's observers show.
  if (v.state_.update([&](AppState& s) { return v.panel.drag_move(s, x, y, e.modifiers.alt); }))
    v.state_.notify();
  // The view is notified on every move, even when drag_move returns false and the state's
  // observers hear nothing.
  self.notify();
}

void PlaylistView::on_drag_up(PlaylistView& v, const ui::MouseUpEvent&, ui::Window& w,
                              const ui::Entity<PlaylistView>& self) {
  // A release that arrives while the window is losing activation counts as a cancel. This check
  // has to come before drag_up, which is the step that applies the gesture.
  if (w.deactivating()) {
    // Leaving the window aborts the gesture: nothing is applied.
    (void)v.panel.cancel_drag();
    self.notify();
    return;
  }
  v.state_.update([&](AppState& s) { v.panel.drag_up(s); });
  v.state_.notify();
  v.after_press(w);
  self.notify();
}

// ---- the tree ----

Element PlaylistView::render(ui::Window& w, float, float) {
  // Kept for the paths that get no window passed in, such as the state observer and commit_rename.
  window_ = &w;
  // The shell may switch the expanded editor without a notify of the state: follow it here.
  if ((state_.read().expanded_editor == EditorKind::Playlist) != panel.expanded) {
    const FocusMove move = state_.update([&](AppState& st) { return panel.sync(st); });
    if (move == FocusMove::ToPanel) w.focus(focus_);
    if (move == FocusMove::ToRoot && w.contains_focus(focus_)) shell::focus_root(w);
  }
  const bool compact = panel.compact();
  // Comes after the sync and before the toolbar and body are built, so both read values that
  // already fit the current project.
  panel.clamp(state_.read().project());
  const auto weak = self_;

  Element root = ui::div();
  root.id("playlist")
      .key_context("Playlist")
      .track_focus(focus_)
      .size_full()
      .flex_col()
      .bg(rgb(theme::kPanelBg))
      .text_size(13)
      .line_height(20)
      .text_color(rgb(theme::kText));
  // Each action runs f inside nested updates of the view and the state, and notifies both only
  // after those have ended. The stored handler copies weak and f because it outlives this render,
  // while act itself refers to the local root and is used only here.
  auto act = [&](std::string_view name, auto f) {
    root.on_action(std::string(name), [weak, f](ui::Window& win) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](PlaylistView& pv) { pv.state_.update([&](AppState& st) { f(pv.panel, st); }); });
      v->get().state_.notify();
      v->notify();
      (void)win;
    });
  };
  act(kDeleteClips, [](Panel& pl, AppState& st) { pl.delete_selected(st); });
  act(kSelectAllClips, [](Panel& pl, AppState& st) { pl.select_all(st.project()); });
  act(kDuplicateClips, [](Panel& pl, AppState& st) { pl.duplicate_selected(st); });
  act(kNudgeLeft, [](Panel& pl, AppState& st) { pl.nudge(st, -1, 0); });
  act(kNudgeRight, [](Panel& pl, AppState& st) { pl.nudge(st, 1, 0); });
  act(kNudgeUp, [](Panel& pl, AppState& st) { pl.nudge(st, 0, -1); });
  act(kNudgeDown, [](Panel& pl, AppState& st) { pl.nudge(st, 0, 1); });
  act(kSelectTool, [](Panel& pl, AppState&) { pl.tool = Tool::Select; });
  act(kBrushTool, [](Panel& pl, AppState&) { pl.tool = Tool::Brush; });
  // Any press in the playlist first shows the agent's edits that are still being revealed.
  if (agent != nullptr) {
    // The capture phase runs before the handlers of the elements inside, so they act on a project
    // in which the reveal is already finished. The agent pointer is read again at the press and
    // not captured.
    root.capture_mouse_down([weak](const ui::MouseDownEvent&, ui::Window&) {
      auto v = weak.upgrade();
      if (!v || v->read().agent == nullptr) return;
      PlaylistView& pv = v->get();
      if (pv.state_.update([&](AppState& st) { return reveal::finish_on_press(st, *pv.agent); }))
        pv.state_.notify();
    });
  }
  // Gives the playlist the keyboard for presses that reach the root. Children that must keep the
  // focus, such as the rename box, stop the press before it gets here.
  root.on_mouse_down(ui::MouseButton::Left, [weak](const ui::MouseDownEvent&, ui::Window& win) {
    win.stop_propagation();
    if (auto v = weak.upgrade()) win.focus(v->read().focus_);
  });

  Element header = panel::header(EditorKind::Playlist, state_);
  // The compact layout puts the toolbar inside the header, while the expanded one gives it a row
  // of its own, 40 px high.
  if (compact) {
    header.child(ui::div().w(8).flex_none());
    header.child(toolbar(w));
    root.child(std::move(header));
  } else {
    root.child(std::move(header));
    root.child(widgets::hline());
    root.child(ui::div().h(40).w_full().flex_none().px(12).flex().items_center().child(toolbar(w)));
  }
  root.child(body(w));
  // The capture layer is in the tree only while a gesture runs, so whatever starts one must also
  // cause a redraw. The upgrade cannot fail here, because render works on a live view.
  if (panel.busy())
    root.child(widgets::drag_capture<PlaylistView>(self_.upgrade().value(), &PlaylistView::on_drag_move,
                                                   &PlaylistView::on_drag_up));
  if (panel.menu) root.child(menu_view(w));
  return root;
}

// ---- the shell ----

ui::Element PlaylistEditor::render(ui::Window& window, const shell::Rect& area) {
  // Only the size is handed on: the root element fills its area through size_full and needs no
  // position.
  return view_.update([&](PlaylistView& v) { return v.render(window, area.w, area.h); });
}
bool PlaylistEditor::escape(ui::Window& window) {
  return view_.update([&](PlaylistView& v) { return v.escape(window); });
}
void PlaylistEditor::frame(ui::Window& window) {
  view_.update([&](PlaylistView& v) { v.frame(window); });
}
void PlaylistEditor::hidden(ui::Window& window) {
  view_.update([&](PlaylistView& v) { v.hidden(window); });
}

ui::Entity<PlaylistView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window) {
  bind_playlist_keys(window.keymap());
  shell::RootView& r = root.get();
  ui::Entity<PlaylistView> view = PlaylistView::create(r.root().state_entity(), window);
  // The agent is set before the editor is registered, so the first render already finds it and
  // installs the handler that finishes a reveal on a press.
  view.get().agent = &r.root().agent();
  shell::register_editor(root, window, EditorKind::Playlist, std::make_shared<PlaylistEditor>(view));
  return view;
}

}  // namespace tavrin::app::playlist
