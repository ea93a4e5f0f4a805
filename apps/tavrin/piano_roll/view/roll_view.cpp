/*
 * Turns keys, pointer input, timers and state changes into calls on the panel and draws the
 * result. Commands mostly run through act(), which changes the panel and the state together,
 * raises `gen_` and asks for a render; changes made elsewhere come in through on_sync(), from the
 * state's observer and from frame(). `gen_` is what tells body() that its kept picture is out of
 * date, so code that changes the panel has to raise it. attach() joins the parts: it binds the
 * keys, creates the view and registers it with the shell through an adapter.
 */
#include "piano_roll/view/roll_view.hpp"

#include <algorithm>
#include <cmath>

#include "agent/pace.hpp"
#include "piano_roll/texts.hpp"
#include "piano_roll/tools/run.hpp"
#include "piano_roll/tools/view/tool_panel.hpp"
#include "ui/keys.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

namespace th = theme;

// ---- keys ----

namespace {

// One key and the name of its action. The name has to match a handler registered in render()
// letter by letter, or the key does nothing.
struct Binding {
  const char* keys;
  const char* action;
};
constexpr Binding kBindings[] = {
    {"delete", "piano_roll::DeleteNotes"},
    {"backspace", "piano_roll::DeleteNotes"},
    {"cmd-a", "piano_roll::SelectAll"},
    {"cmd-c", "piano_roll::CopyNotes"},
    {"cmd-x", "piano_roll::CutNotes"},
    {"cmd-v", "piano_roll::PasteNotes"},
    {"cmd-shift-v", "piano_roll::PasteAtPointer"},
    {"cmd-d", "piano_roll::DuplicateNotes"},
    {"left", "piano_roll::NudgeLeft"},
    {"right", "piano_roll::NudgeRight"},
    {"up", "piano_roll::NudgeUp"},
    {"down", "piano_roll::NudgeDown"},
    {"shift-up", "piano_roll::OctaveUp"},
    {"shift-down", "piano_roll::OctaveDown"},
    {"alt-left", "piano_roll::FineLeft"},
    {"alt-right", "piano_roll::FineRight"},
    {"alt-up", "piano_roll::NudgeUp"},
    {"alt-down", "piano_roll::NudgeDown"},
    {"b", "piano_roll::BrushTool"},
    {"s", "piano_roll::SelectTool"},
    {"e", "piano_roll::EraserTool"},
    {"shift-f10", "piano_roll::OpenContextMenu"},
    {"ctrl-enter", "piano_roll::OpenContextMenu"},
};

// Used for the bindings and for the root element's key context; the two have to agree for the keys
// to arrive.
constexpr const char* kContext = "PianoRoll";

}  // namespace

void bind_keys(ui::Keymap& keymap) {
  // The delete action stands for the whole table: if it is already bound, an earlier call did the
  // work, and a second one would add each key again.
  for (const ui::KeyBinding& b : keymap.bindings())
    if (b.action && *b.action == "piano_roll::DeleteNotes") return;
  for (const Binding& b : kBindings) (void)keymap.bind(b.keys, b.action, kContext);
  // Bound to no action in text inputs, so typing these letters in a field does not switch the
  // tool.
  for (const char* k : {"b", "s", "e"}) (void)keymap.bind(k, std::nullopt, ui::kInputContext);
}

// ---- creation and wiring ----

ui::Entity<RollView> RollView::create(ui::Entity<AppState> state, ui::Window& window, AgentLink* agent) {
  // Set up in two steps: the weak handle that the handlers and timers need exists only after the
  // entity is made, so `self_` and the callbacks follow in the update below.
  RollView v;
  v.state_ = state;
  v.window_ = &window;
  v.agent_ = agent;
  auto e = ui::Entity<RollView>::make(std::move(v));
  const auto weak = e.downgrade();
  e.update([&](RollView& r) {
    r.self_ = weak;
    // Lets the panel run something later without knowing the window. The timer holds the view
    // weakly but the window by reference, so the window has to outlive it.
    r.panel.schedule = [weak, &window](int ms, std::function<void(Panel&, AppState&)> fn) {
      window
          .after(ui::Millis(ms),
                 widgets::with_view_notify(weak,
                                           [fn = std::move(fn)](RollView& rv, ui::Window&) {
                                             rv.state_.update([&](AppState& st) { fn(rv.panel, st); });
                                             ++rv.gen_;
                                           }))
          .detach();
    };
    // on_sync() updates the state without notifying it, so this observer does not set itself off.
    r.subs_.push_back(ui::observe(r.state_, [weak, &window] {
      if (auto s = weak.upgrade()) s->update([&](RollView& rv) { (void)rv.on_sync(window); });
    }));
    (void)r.on_sync(window);
  });
  return e;
}

// Brings the panel in line with the state, moves the keyboard focus if the panel asks for it and
// returns whether something changed. It raises `gen_` itself but leaves the notify to the caller.
bool RollView::on_sync(ui::Window& window) {
  const View before = panel.view;
  const auto shown_before = panel.shown;
  const std::size_t selected_before = panel.selection.size();
  const FocusChange f = state_.update([&](AppState& st) { return panel.sync(st); });
  if (f == FocusChange::Take) window.focus(focus_);
  // The focus is handed back only while the roll still has it; a focus that has moved elsewhere
  // stays there.
  if (f == FocusChange::GiveBack && window.is_focused(focus_)) shell::focus_root(window);
  const bool changed = f != FocusChange::None || panel.view != before || panel.shown != shown_before ||
                       panel.selection.size() != selected_before;
  if (changed) ++gen_;
  return changed;
}

// The common path of a command: run `fn` on the panel and the state, raise `gen_`, then notify.
// With `edits` the state's observers are told as well; without it this view alone is redrawn.
void RollView::act(const std::function<void(Panel&, AppState&)>& fn, bool edits) {
  state_.update([&](AppState& st) { fn(panel, st); });
  ++gen_;
  if (edits) state_.notify();
  if (auto s = self_.upgrade()) s->notify();
}

bool RollView::escape(ui::Window&) {
  bool closed = false;
  // act() runs the function before it returns, so `closed` holds the panel's answer by the next
  // line.
  act([&](Panel& p, AppState& st) { closed = p.escape(st); }, false);
  return closed;
}

void RollView::hidden(ui::Window&) {
  act([](Panel& p, AppState& st) { p.hidden(st); }, false);
}

void RollView::frame(ui::Window& window) {
  // Changes that reach the state without its notification (the agent's edits, the transport) are
  // synced here; a frame that changes nothing costs a comparison.
  if (on_sync(window))
    if (auto s = self_.upgrade()) s->notify();
  // The status bar's count follows the selection, also while the roll is not shown (a channel chosen in
  // the rack empties it then).
  const std::size_t n = panel.selection.size();
  // Compared first, because a notify in each frame would keep the whole window redrawing.
  if (state_.read().selected_notes != n) {
    state_.update([&](AppState& st) { st.selected_notes = n; });
    state_.notify();
  }
  // A running reveal shows its notes at their own instants: draw every frame while it runs.
  if (agent_ != nullptr && state_.read().expanded_editor == EditorKind::PianoRoll) {
    AppState& st = state_.get();
    if (reveal::running(agent_->reveal, st.project().revision, st.clock().now(), current_pace()) ||
        panel.reveal_from) {
      ++gen_;
      if (auto s = self_.upgrade()) s->notify();
    }
  }
}

// ---- render ----

ui::Element RollView::render(ui::Window& w, float /*width*/, float /*height*/) {
  // The order matters: the reveal may move the view, clamp_view() then limits it to what is
  // allowed, and only after that is it copied for the playhead and read by body() for its key.
  AppState& st = state_.get();
  // Cleared first, so a render without an agent has no reveal left over from an earlier one.
  reveal_.reset();
  if (agent_ != nullptr) {
    reveal_ = reveal::Frame::of(agent_->reveal, st.project().revision, st.clock().now(), current_pace());
    follow_reveal(panel, st, agent_->reveal, agent_->marks, reveal_);
  }
  panel.clamp_view(st);
  *shared_view_ = panel.view;

  const auto weak = self_;
  ui::Element root = ui::div();
  root.id("piano-roll")
      .key_context(kContext)
      .track_focus(focus_)
      .size_full()
      .flex_col()
      .bg(theme::rgb(th::kPanelBg));
  // The capture phase comes before the children's own handlers, so a running reveal is dealt with
  // before the press reaches a note or a button.
  root.capture_mouse_down(widgets::with_view(weak, [](RollView& rv, const ui::MouseDownEvent&, ui::Window&) {
    rv.panel.reveal_from.reset();
    if (rv.agent_ != nullptr &&
        rv.state_.update([&](AppState& a) { return reveal::finish_on_press(a, *rv.agent_); }))
      rv.state_.notify();
  }));
  // Takes the presses that no child stopped, such as those on free space in the header, and gives
  // the roll the focus.
  root.on_mouse_down(ui::MouseButton::Left, [weak](const ui::MouseDownEvent&, ui::Window& win) {
    win.stop_propagation();
    if (auto s = weak.upgrade()) win.focus(s->read().focus_);
  });
  // Ties an action name to a panel call. `edits` is passed on to act() and decides whether the
  // state's observers are notified.
  const auto on = [&](const char* action, auto fn, bool edits) {
    root.on_action(action,
                   widgets::with_view(weak, [fn, edits](RollView& rv, ui::Window&) { rv.act(fn, edits); }));
  };
  on(
      "piano_roll::DeleteNotes", [](Panel& p, AppState& s) { p.delete_selected(s); }, true);
  on(
      "piano_roll::SelectAll", [](Panel& p, AppState& s) { p.select_all(s); }, true);
  on(
      "piano_roll::CopyNotes", [](Panel& p, AppState& s) { (void)p.copy(s); }, true);
  on(
      "piano_roll::CutNotes", [](Panel& p, AppState& s) { p.cut(s); }, true);
  on(
      "piano_roll::PasteNotes", [](Panel& p, AppState& s) { p.paste(s, false); }, true);
  on(
      "piano_roll::PasteAtPointer", [](Panel& p, AppState& s) { p.paste(s, true); }, true);
  on(
      "piano_roll::DuplicateNotes", [](Panel& p, AppState& s) { p.duplicate(s); }, true);
  on(
      "piano_roll::NudgeLeft", [](Panel& p, AppState& s) { p.nudge(s, -p.nudge_step(), 0); }, true);
  on(
      "piano_roll::NudgeRight", [](Panel& p, AppState& s) { p.nudge(s, p.nudge_step(), 0); }, true);
  on(
      "piano_roll::NudgeUp", [](Panel& p, AppState& s) { p.nudge(s, 0, 1); }, true);
  on(
      "piano_roll::NudgeDown", [](Panel& p, AppState& s) { p.nudge(s, 0, -1); }, true);
  // A fixed step of 60, whatever nudge_step() gives for the plain arrow keys.
  on(
      "piano_roll::FineLeft", [](Panel& p, AppState& s) { p.nudge(s, -60, 0); }, true);
  on(
      "piano_roll::FineRight", [](Panel& p, AppState& s) { p.nudge(s, 60, 0); }, true);
  on(
      "piano_roll::OctaveUp", [](Panel& p, AppState& s) { p.nudge(s, 0, 12); }, true);
  on(
      "piano_roll::OctaveDown", [](Panel& p, AppState& s) { p.nudge(s, 0, -12); }, true);
  on(
      "piano_roll::BrushTool", [](Panel& p, AppState&) { p.tool = Tool::Brush; }, false);
  on(
      "piano_roll::SelectTool", [](Panel& p, AppState& s) { p.select_tool(s); }, true);
  on(
      "piano_roll::EraserTool", [](Panel& p, AppState&) { p.tool = Tool::Eraser; }, false);
  on(
      "piano_roll::OpenContextMenu", [](Panel& p, AppState& s) { p.open_context_menu(s); }, false);

  root.child(header(w));
  root.child(toolbar(w));
  // Without a target there is nothing to edit: a hint takes the place of the body and the tool
  // panel is left out. The header and its menus stay, so a channel can be chosen from here.
  const std::optional<Target> t = Target::of(st);
  if (!t) {
    const char* text = st.project().channels.empty() ? "还没有通道。先在通道架里添加一个，再回来写音符。"
                                                     : "没有选中通道。在上面的通道菜单或通道架里选一个。";
    root.child(ui::div()
                   .id("pr-empty")
                   .mark("pr:empty")
                   .flex_1()
                   .min_h(0)
                   .bg(theme::rgb(th::kWindowBg))
                   .border_t(1)
                   .border_color(theme::rgb(th::kBorder))
                   .flex()
                   .items_center()
                   .justify_center()
                   .child(widgets::text(text, 13, 20, th::kTextDim)));
    if (panel.menu) root.child(menu_view(w));
    return root;
  }
  root.child(body(w, *t));
  // Present only while a gesture runs, so the moves and the release reach the drag even when the
  // pointer has left the body.
  if (panel.gesture_active()) {
    if (auto s = self_.upgrade()) {
      root.child(widgets::drag_capture<RollView>(
          *s,
          [](RollView& rv, const ui::MouseMoveEvent& e, ui::Window&, const ui::Entity<RollView>& self) {
            const Mods m{e.modifiers.shift, e.modifiers.alt, e.modifiers.cmd};
            // Read before `gen_` goes up. If both were 7, both become 8 and body() skips the
            // selection. If the copy was at 6, it stays at 6 and body() compares it again.
            const bool selection_current = rv.selection_gen_ == rv.gen_;
            rv.state_.update([&](AppState& a) { rv.panel.drag_move(a, {e.position.x, e.position.y}, m); });
            ++rv.gen_;
            // A drag step moves the preview, never the selection: the shared copy still holds it.
            if (selection_current) rv.selection_gen_ = rv.gen_;
            // A step redraws this view alone; the state's observers hear of the gesture once, at
            // the release.
            self.notify();
          },
          [](RollView& rv, const ui::MouseUpEvent& e, ui::Window& win, const ui::Entity<RollView>& self) {
            // The release the window makes when it stops being active is not a person's: the gesture
            // aborts, as on Escape or when the view is hidden.
            if (win.deactivating())
              rv.state_.update([&](AppState& a) { (void)rv.panel.cancel_drag(a); });
            else
              rv.state_.update([&](AppState& a) { rv.panel.drag_up(a, {e.position.x, e.position.y}); });
            ++rv.gen_;
            rv.state_.notify();
            self.notify();
          }));
    }
  }
  if (panel.menu) root.child(menu_view(w));
  if (panel.tool_open) root.child(tool_panel_view(w, *t));
  return root;
}

// Builds the tool panel for the open tool from the current notes, selection and settings, so each
// render shows a fresh preview. Needs `panel.tool_open`: its first part is the tool's number, its
// second the point the panel hangs from.
ui::Element RollView::tool_panel_view(ui::Window& w, const Target& t) {
  const AppState& st = state_.read();
  const auto kind = static_cast<tools::ToolKind>(panel.tool_open->first);
  const tools::ToolInput input = tool_input(st.project(), t.notes(st.project()), panel.selection, t.length,
                                            static_cast<std::uint8_t>(panel.snap));
  tools::view::PanelArgs args;
  args.kind = kind;
  args.at = {panel.tool_open->second.x, panel.tool_open->second.y};
  args.viewport = w.viewport();
  args.settings = &panel.tool_settings;
  // Points to a local that ends with this method, so the panel may read it while it is built, but
  // no callback may hold on to it.
  args.input = &input;
  if (const model::Channel* ch = st.project().channel(t.channel)) args.channel_rgb = ch->color.rgb;
  const auto weak = self_;
  tools::view::PanelCallbacks cb;
  // Stores the settings and asks for a render, which builds the panel again with the new values.
  // The notes stay as they are until the plan is applied.
  cb.changed = [weak](const tools::ToolSettings& settings, ui::Window&) {
    if (auto s = weak.upgrade()) {
      s->update([&](RollView& rv) {
        rv.panel.tool_settings = settings;
        rv.changed();
      });
      s->notify();
    }
  };
  cb.apply = widgets::with_view(weak, [](RollView& rv, const tools::ToolPlan& plan, ui::Window&) {
    rv.act([&](Panel& p, AppState& a) { p.apply_tool(a, plan); }, true);
  });
  // Clearing `tool_open` is all it takes: the next render leaves the panel out.
  cb.close = widgets::with_view(weak, [](RollView& rv, ui::Window&) {
    rv.act([](Panel& p, AppState&) { p.tool_open.reset(); }, false);
  });
  return tools::view::tool_panel(args, std::move(cb));
}

// ---- the shell's area ----

namespace {

// Passes the shell's calls on to the view, each inside an update of its entity. It holds the view
// strongly, so the view lives at least as long as the registered editor.
class EditorAdapter final : public shell::Editor {
 public:
  explicit EditorAdapter(ui::Entity<RollView> view) : view_(std::move(view)) {}
  ui::Element render(ui::Window& window, const shell::Rect& area) override {
    return view_.update([&](RollView& v) { return v.render(window, area.w, area.h); });
  }
  bool escape(ui::Window& window) override {
    return view_.update([&](RollView& v) { return v.escape(window); });
  }
  void frame(ui::Window& window) override {
    view_.update([&](RollView& v) { v.frame(window); });
  }
  void hidden(ui::Window& window) override {
    view_.update([&](RollView& v) { v.hidden(window); });
  }

 private:
  ui::Entity<RollView> view_;
};

}  // namespace

// Binds the keys, creates the view on the shell's state and agent, and registers it as the piano
// roll. The view keeps a plain pointer to the agent, so the root has to outlive it.
ui::Entity<RollView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window) {
  bind_keys(window.keymap());
  shell::RootView& r = root.get();
  ui::Entity<RollView> view = RollView::create(r.root().state_entity(), window, &r.root().agent());
  shell::register_editor(root, window, EditorKind::PianoRoll, std::make_shared<EditorAdapter>(view));
  return view;
}

}  // namespace tavrin::app::piano_roll
