/*
 * Builds the agent's elements from the link's current state each time a shell slot is drawn, and
 * wires their clicks back to that state. A handler holds a weak reference, finds the link again
 * when it runs, changes it and notifies, so the next draw shows the result. `attach` fills the
 * slots and adds the frame and deactivation callbacks. What must outlast one draw lives in the
 * `AgentPanel` entity: the confirmation's start time, the scroll position, the thumb's drag and
 * the subscriptions.
 */
#include "agent_panel/panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "agent/pump.hpp"
#include "agent_panel/actions.hpp"
#include "shell/texts.hpp"
#include "state/actions.hpp"
#include "state/keymap.hpp"
#include "ui/paint.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/scroll_bar.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::agent_panel {
namespace {

using ui::Color;
using ui::Element;

using theme::rgb;

// One line of text that never wraps. Callers with long text add `truncate` inside a box with
// `min_w(0)` and `overflow_hidden`; the modal's sentences use `ui::text` directly because they
// have to wrap.
Element label(std::string s, std::uint32_t color, float size, float line) {
  return ui::text(std::move(s)).text_color(rgb(color)).text_size(size).line_height(line).whitespace_nowrap();
}

// `name` becomes part of an asset path: "play" loads icons/play.svg. `flex_none` keeps the icon at
// its size when the row gets narrow.
Element icon(std::string_view name, std::uint32_t color, float size) {
  return ui::svg(fmt::format("icons/{}.svg", name)).size(size).text_color(rgb(color)).flex_none();
}

// Any value above 2 falls to the error colour, so a newly added tone shows as an error until it
// gets a case here. `strip` also tests for 2 and 3 by number, so the meanings must stay in step.
std::uint32_t tone_color(std::uint8_t tone) {
  switch (tone) {
    case 0:
      return theme::kTextFaint;
    case 1:
      return theme::kTextDim;
    case 2:
      return theme::kAgent;
    default:
      return theme::kError;
  }
}

// Runs `f` on the root view and repaints it.
template <class F>
auto with_root(ui::WeakEntity<shell::RootView> weak, F f) {
  // `f` gets only the root view; the click event and the window are dropped. The weak handle means
  // a handler stored in the view's elements does not keep that view alive.
  return widgets::with_view_notify(
      std::move(weak), [f = std::move(f)](shell::RootView& r, const ui::ClickEvent&, ui::Window&) { f(r); });
}

// The button comes back without a click handler; `strip` adds it. `flex_none` keeps the buttons at
// full width, so a narrow window shortens the status text instead. `id` also serves as the mark by
// which the tests find the button.
Element strip_button(std::string id, std::string_view icon_name, std::uint32_t icon_color, std::string text,
                     std::uint32_t text_color, std::string tip) {
  return ui::div()
      .id(id)
      .mark(id)
      .h(28)
      .px(8)
      .flex_none()
      .flex()
      .items_center()
      .gap(6)
      .rounded(4)
      .hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); })
      .tooltip(std::move(tip))
      .child(icon(icon_name, icon_color, 14))
      .child(label(std::move(text), text_color, 13, 20));
}

// Also without a handler: `dialog` attaches one to each button it makes.
Element modal_button(std::string id, std::string text, bool primary) {
  return ui::div()
      .id(id)
      .mark(id)
      .h(28)
      .px(12)
      .flex()
      .items_center()
      .rounded(4)
      .bg(rgb(primary ? theme::kAccent : theme::kActiveBg))
      .child(label(std::move(text), primary ? theme::kOnAccent : theme::kText, 13, 20));
}

// A dimming backdrop and a centred box; a press on the backdrop outside the box, or Escape, runs `dismiss`.
Element modal(std::string id, std::string title, std::string line, std::string explanation, Element actions,
              ui::Size viewport, std::function<void()> dismiss) {
  // The width is fixed at 420 px, so `line` and `explanation` wrap and the box grows in height
  // only.
  Element box =
      ui::div()
          .id(id)
          .mark(id)
          .w(420)
          .p(24)
          .bg(rgb(theme::kPanelBg))
          .border(1, rgb(theme::kBorder))
          .rounded(10)
          .shadow(ui::BoxShadow{theme::kDropShadow, {0, 16}, 40, 0})
          .flex_col()
          .gap(12)
          .occlude()
          .child(label(std::move(title), theme::kText, 20, 28).font_weight(600))
          .child(ui::text(std::move(line)).text_color(rgb(theme::kText)).text_size(13).line_height(20))
          .child(
              ui::text(std::move(explanation)).text_color(rgb(theme::kTextDim)).text_size(12).line_height(18))
          .child(std::move(actions));
  // A press inside the box must stop here. If it went on to the scrim's handler, touching the box
  // would dismiss the prompt, and for the confirmation that means a refusal.
  box.on_mouse_down(ui::MouseButton::Left,
                    [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });
  Element scrim = ui::div()
                      .id("agent-dialog-scrim")
                      .mark("agent-dialog-scrim")
                      .absolute()
                      .left(0)
                      .top(0)
                      .w(viewport.width)
                      .h(viewport.height)
                      .bg(theme::kScrim)
                      .occlude()
                      .flex()
                      .items_center()
                      .justify_center()
                      .child(std::move(box));
  // Acts on the press, not on the release. `dismiss` is captured by copy here and again for
  // Escape, since either handler may be the one that runs.
  scrim.on_mouse_down(ui::MouseButton::Left, [dismiss](const ui::MouseDownEvent&, ui::Window& w) {
    dismiss();
    w.stop_propagation();
  });
  // The prompt holds the keyboard while it is shown; Escape answers as a press outside does.
  scrim.modal().on_action(std::string(Action(GlobalAction::Escape).name()),
                          [dismiss](ui::Window&) { dismiss(); });
  return scrim;
}

// The drawer list's scrollbar: the bar of every list (widgets/scroll_bar.hpp) along a track as tall as
// the list's viewport.
constexpr float kBarWidth = 8;

// Runs for pointer moves during a drag, through the capture element that `scrollbar` adds. The
// gesture in `thumb` moves the list, and the notify redraws it at its new position.
void thumb_move(AgentPanel& p, const ui::MouseMoveEvent& e, ui::Window&, const ui::Entity<AgentPanel>& self) {
  p.thumb.move(widgets::pointer_of(e));
  self.notify();
}

// The window's own release as it deactivates is no person's: the drag aborts.
void thumb_up(AgentPanel& p, const ui::MouseUpEvent& e, ui::Window& w, const ui::Entity<AgentPanel>& self) {
  p.thumb.release(widgets::pointer_of(e), w.deactivating());
  self.notify();
}

Element scrollbar(const ui::Entity<AgentPanel>& panel) {
  // `drawer` gives this same scroll handle to the list, so the bar and the rows work from one
  // position.
  const ui::ScrollHandle scroll = panel.read().drawer_scroll;
  Element bar = ui::div()
                    .id("agent-drawer-scrollbar")
                    .mark("agent-drawer-scrollbar")
                    .w(kBarWidth)
                    .flex_none()
                    .relative();
  // Painted from the scroll position of this frame's layout, so a wheel turn moves the thumb at once.
  bar.child(ui::canvas({},
                       [scroll](ui::Bounds b, ui::Painter& painter, ui::Window&) {
                         const auto thumb = widgets::v_thumb(scroll);
                         // With no thumb to show, nothing is painted, but the track keeps its 8
                         // px, so the rows do not change width when a thumb appears.
                         if (!thumb) return;
                         // Inset by 1 px on each side: a track 8 px wide gives a thumb 6 px wide
                         // with a corner radius of 3, which makes its ends round.
                         painter.quad(ui::Bounds{b.x + 1, b.y + thumb->start, b.width - 2, thumb->length},
                                      rgb(theme::kRollThumb), ui::Corners::all((b.width - 2) / 2));
                       })
                .live()
                .size_full());
  // A press on the thumb takes it where it was pressed; a press beside it pages by one view.
  bar.on_mouse_down(ui::MouseButton::Left, [weak = panel.downgrade()](const ui::MouseDownEvent& e,
                                                                      ui::Window& w) {
    auto self = weak.upgrade();
    if (!self) return;
    // `press_v_bar` works out from the pointer's height and the scroll state what the press means.
    // If it begins a drag, `thumb` becomes active and the notify rebuilds the bar with the capture
    // element below.
    self->update([&](AgentPanel& p) { p.thumb.start(widgets::press_v_bar(p.drawer_scroll, e.position.y)); });
    self->notify();
    w.stop_propagation();
  });
  // The capture element exists only while a drag is active, so plain pointer movement never
  // reaches `thumb_move`. It also means the bar has to be redrawn after the press before moves are
  // followed.
  if (panel.read().thumb.active()) bar.child(widgets::drag_capture<AgentPanel>(panel, thumb_move, thumb_up));
  return bar;
}

}  // namespace

// A radius of half the size makes the square a circle: size 8 gives radius 4.
Element dot(std::uint8_t tone, float size) {
  return ui::div().size(size).flex_none().rounded(size / 2).bg(rgb(tone_color(tone)));
}

// Minimum sizes instead of fixed ones, so the tag can grow when its text needs more than 24 by 16
// px.
Element ai_tag() {
  return ui::div()
      .flex_none()
      .min_w(24)
      .min_h(16)
      .px(4)
      .rounded(3)
      .bg(rgb(theme::kAgent))
      .flex()
      .items_center()
      .justify_center()
      .child(label("AI", theme::kWindowBg, 11, 16));
}

Element strip(const ui::Entity<shell::RootView>& root) {
  shell::RootView& v = root.get();
  AgentLink& link = v.root().agent();
  // Asked once per draw and used for both the status and the undo button, so the two cannot
  // disagree within one strip.
  const bool undoable = has_ai_run(v.state());
  const AgentStatus st = link.status(undoable);
  // The connection is tested first because `conn` may be null. The strip then shows the pause
  // face, and a click does nothing, as `toggle_pause` returns at once.
  const bool paused = link.conn && link.conn->shared->gate.is_paused();
  const auto weak = root.downgrade();

  Element pause =
      paused ? strip_button("agent-pause", "play", theme::kText, "继续", theme::kText, "让 Agent 继续修改")
             : strip_button("agent-pause", "pause", st.tone == 2 ? theme::kAgent : theme::kText, "暂停",
                            st.tone == 2 ? theme::kAgent : theme::kText,
                            "暂停 Agent 的下一步修改（不停止播放）");
  // The handler does not capture `paused`. `toggle_pause` asks the gate again at the click, so the
  // state at that moment decides, not the one that was drawn.
  pause.on_click(with_root(weak, [](shell::RootView& r) { toggle_pause(r.root().agent()); }));

  Element follow = link.following
                       ? strip_button("agent-follow", "eye", theme::kAgent, "跟随", theme::kText,
                                      "界面跟着 Agent 切到它正在改的地方（你操作时不切）。点一下关掉")
                       : strip_button("agent-follow", "eye-off", theme::kTextDim, "不跟随", theme::kTextDim,
                                      "界面不跟随 Agent。点一下打开");
  follow.on_click(
      with_root(weak, [](shell::RootView& r) { r.root().agent().following = !r.root().agent().following; }));

  // Without an agent run the button only looks faint and still takes clicks. `undo_agent_edits`
  // deals with that case by returning when the document reports no run to undo.
  Element undo = strip_button("agent-undo", "undo-2", undoable ? theme::kText : theme::kTextFaint,
                              "撤销 AI 的修改", undoable ? theme::kText : theme::kTextFaint,
                              undoable ? "撤销 Agent 最近一批修改" : "没有可撤销的 AI 修改");
  undo.on_click(with_root(weak, [](shell::RootView& r) { undo_agent_edits(r.state(), r.root().agent()); }));

  // The status text takes whatever width the three buttons leave. `min_w(0)` lets it shrink below
  // its natural width, which `truncate` needs in order to cut it.
  return ui::div()
      .id("agent-strip")
      .size_full()
      .bg(rgb(theme::kPanelBg))
      .border_b(1)
      .border_color(rgb(theme::kBorder))
      .flex()
      .items_center()
      .gap(8)
      .px(12)
      .child(st.tone == 2 ? ai_tag() : dot(st.tone, 8))
      .child(ui::div().flex_1().min_w(0).overflow_hidden().child(
          label(st.detail, st.tone == 3 ? theme::kError : theme::kText, 13, 20)
              .mark("agent-strip-detail")
              .truncate()))
      .child(std::move(pause))
      .child(std::move(follow))
      .child(std::move(undo));
}

// Builds a row for every log entry on each draw, including those scrolled out of view, so the cost
// of a draw grows with the length of the log.
Element drawer(const ui::Entity<shell::RootView>& root, const ui::Entity<AgentPanel>& panel) {
  AgentLink& link = root.get().root().agent();
  const auto weak = root.downgrade();
  Element list = ui::div()
                     .id("agent-drawer-list")
                     .mark("agent-drawer-list")
                     .flex_1()
                     .min_w(0)
                     .flex_col()
                     .overflow_y_scroll()
                     .track_scroll(panel.read().drawer_scroll);
  // Counts from the newest entry, so "agent-drawer-row:0" is always the latest one. A mark names a
  // position, not an entry: each new entry moves the others down by one.
  std::size_t i = 0;
  for (const LogEntry& n : link.log.entries()) {  // newest first
    const bool ok = n.tone == LogTone::Ok;
    std::string_view mark_icon = "circle-check";
    // These defaults fit an `Ok` entry; the branches below replace both icon and text for a
    // failure or a conflict. An undoable `Ok` entry ends up with the check icon, "可撤销" and the
    // agent's colour.
    std::string mark_text = n.undoable ? "可撤销" : "完成";
    if (n.tone == LogTone::Failed) {
      mark_icon = "circle-x";
      mark_text = "失败";
    } else if (n.tone == LogTone::Conflict) {
      mark_icon = "circle-alert";
      mark_text = "冲突";
    }
    // The error colour wins over `undoable`, so the agent's colour appears on the icon only when
    // the entry is `Ok` as well.
    const std::uint32_t icon_color = !ok ? theme::kError : (n.undoable ? theme::kAgent : theme::kTextDim);
    Element row =
        ui::div().mark(fmt::format("agent-drawer-row:{}", i++)).flex().items_center().gap(8).px(12).py(6);
    if (n.undoable) row.child(ui::div().w(3).h(18).flex_none().rounded(1).bg(rgb(theme::kAgent)));
    row.child(label(n.time, theme::kTextDim, 12, 18))
        .child(ui::div().flex_1().min_w(0).overflow_hidden().child(
            label(n.text, theme::kText, 12, 18).truncate()))
        .child(icon(mark_icon, icon_color, 14))
        .child(label(std::move(mark_text), ok ? theme::kTextDim : theme::kError, 12, 18));
    list.child(std::move(row));
  }
  // The header keeps its 36 px and the body takes the rest. `min_h(0)` lets the body be shorter
  // than its rows, so the list scrolls instead of stretching the drawer. The close button only
  // clears `drawer_open`.
  return ui::div()
      .id("agent-drawer")
      .size_full()
      .bg(rgb(theme::kPanelBg))
      .border_l(1)
      .border_color(rgb(theme::kBorder))
      .flex_col()
      .child(ui::div()
                 .h(36)
                 .flex_none()
                 .flex()
                 .items_center()
                 .justify_between()
                 .pl(12)
                 .pr(4)
                 .border_b(1)
                 .border_color(rgb(theme::kBorder))
                 .child(ui::div()
                            .flex()
                            .items_center()
                            .gap(8)
                            .child(icon("scroll-text", theme::kTextDim, 16))
                            .child(label("Agent 活动日志", theme::kText, 14, 20).font_weight(600)))
                 .child(ui::div()
                            .id("agent-drawer-close")
                            .mark("agent-drawer-close")
                            .size(28)
                            .flex()
                            .items_center()
                            .justify_center()
                            .rounded(4)
                            .hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); })
                            .tooltip("收起日志")
                            .child(icon("x", theme::kTextDim, 16))
                            .on_click(with_root(
                                weak, [](shell::RootView& r) { r.root().agent().drawer_open = false; }))))
      .child(ui::div().flex_1().min_h(0).flex().child(std::move(list)).child(scrollbar(panel)));
}

// Shows at most one prompt. While the undo notice is up, a pending confirmation stays behind it,
// and its time limit keeps running because the frame callback in `attach` does the counting.
std::optional<Element> dialog(const ui::Entity<shell::RootView>& root, ui::Size viewport) {
  AgentLink& link = root.get().root().agent();
  const auto weak = root.downgrade();
  // Unlike `with_root`, this gives a callable without arguments, so one handler can serve as a
  // button's action and as the modal's `dismiss`. The button lambdas below drop the event and the
  // window for it.
  auto act = [weak](auto f) { return widgets::with_view_notify(weak, f); };
  if (link.undo_blocked) {
    // Emptying `undo_blocked` is what closes the notice: the repaint that follows no longer finds
    // it here.
    auto close = act([](shell::RootView& r) { r.root().agent().undo_blocked.reset(); });
    auto history = act([](shell::RootView& r) {
      r.root().agent().undo_blocked.reset();
      r.root().agent().drawer_open = true;
    });
    Element actions = ui::div()
                          .flex()
                          .justify_end()
                          .gap(8)
                          .child(modal_button("agent-undo-history", "查看历史", true)
                                     .on_click([history](const ui::ClickEvent&, ui::Window&) { history(); }))
                          .child(modal_button("agent-undo-cancel", "取消", false)
                                     .on_click([close](const ui::ClickEvent&, ui::Window&) { close(); }));
    // `close` doubles as `dismiss`, so the cancel button, Escape and a press on the backdrop all
    // do the same. With two human steps after the agent's run the line reads "需先撤销后续 2 步编辑".
    return modal(
        "agent-undo-dialog", "撤销 AI 的修改", fmt::format("需先撤销后续 {} 步编辑", *link.undo_blocked),
        fmt::format(
            "Agent 修改之后你又改过工程。为了不丢掉你的编辑，这里不会越过它们去撤销 AI 的修改。先用 {} "
            "撤销那几步，或者在历史里看看是哪些。",
            key_text("cmd-z")),
        std::move(actions), viewport, close);
  }
  if (!link.pending) return std::nullopt;
  // The `[&]` capture is used only during this call. The handler it returns holds the weak root
  // and `allow` by value, so it can outlive the function.
  auto answer = [&](bool allow) {
    return act([allow](shell::RootView& r) { agent_confirm(r.state(), r.root().agent(), allow); });
  };
  auto allow = answer(true);
  auto deny = answer(false);
  Element actions = ui::div()
                        .flex()
                        .justify_end()
                        .gap(8)
                        .child(modal_button("agent-confirm-allow", "替换", true)
                                   .on_click([allow](const ui::ClickEvent&, ui::Window&) { allow(); }))
                        .child(modal_button("agent-confirm-deny", "不要替换", false)
                                   .on_click([deny](const ui::ClickEvent&, ui::Window&) { deny(); }));
  // Passing `deny` as `dismiss` makes Escape and a press on the backdrop count as a refusal, so
  // the file is replaced only after a click on the allow button.
  return modal("agent-confirm-dialog", "替换已有文件？",
               fmt::format("Agent 要{}", link.pending->request.description),
               "这个文件已经存在，替换后原来的内容会丢失。同意后这个文件在本次会话里不再询问。",
               std::move(actions), viewport, deny);
}

// The caller must keep the returned entity. The slots and callbacks hold the panel weakly and the
// subscriptions live inside it, so without an owner the drawer draws empty and unanswered
// confirmations no longer expire.
ui::Entity<AgentPanel> attach(const ui::Entity<shell::RootView>& root, ui::Window& window) {
  auto panel = ui::Entity<AgentPanel>::make();
  shell::Slots& s = root.get().slots();
  // Weak because the slots belong to the root view: a strong reference stored in them would make
  // the root own itself and never be freed.
  const auto weak = root.downgrade();
  using RootEntity = ui::Entity<shell::RootView>;
  s.agent_strip = widgets::with_entity_or(
      weak, ui::empty(), [](const RootEntity& e, ui::Window&, const shell::Rect&) { return strip(e); });
  // Needs both entities alive. The wrapper covers the root; the panel is upgraded by hand, with an
  // empty element as the answer when it is gone.
  s.agent_drawer = widgets::with_entity_or(
      weak, ui::empty(), [mine = panel.downgrade()](const RootEntity& e, ui::Window&, const shell::Rect&) {
        auto p = mine.upgrade();
        return p ? drawer(e, *p) : ui::empty();
      });
  s.agent_dialog = widgets::with_entity_or(
      weak, std::optional<Element>(),
      [](const RootEntity& e, ui::Window&, ui::Size viewport) { return dialog(e, viewport); });
  // Checks the time limit on every frame, with `confirm_since` carrying the start time from one to
  // the next. The root is notified only when a confirmation was refused, so this check asks for no
  // repaint on other frames.
  panel.get().subs.push_back(
      window.on_frame(widgets::with_view(panel.downgrade(), [weak](AgentPanel& p, ui::Window&) {
        auto e = weak.upgrade();
        if (e && expire_confirm(e->get().state(), e->get().root().agent(), p.confirm_since)) e->notify();
      })));
  // The thumb's drag ends as every gesture does: Escape, the window left and the drawer gone abort it,
  // which puts the list back where the press found it.
  const auto abort_thumb = [](const ui::Entity<AgentPanel>& e) {
    // The result tells whether a drag was really aborted. With none running it changes nothing and
    // returns false, so it can be called at any time.
    if (!e.read().thumb.active()) return false;
    e.update([](AgentPanel& p) { p.thumb.abort(); });
    e.notify();
    return true;
  };
  // Here the result matters: it tells the shell whether Escape ended a drag. The fallback for a
  // panel that is gone is false, the same as for no drag.
  s.agent_escape = widgets::with_entity_or(panel.downgrade(), false, abort_thumb);
  panel.get().subs.push_back(window.on_deactivate(widgets::with_entity(
      panel.downgrade(),
      [abort_thumb](const ui::Entity<AgentPanel>& p, ui::Window&) { (void)abort_thumb(p); })));
  // The drawer can disappear without a pointer event, for example when `drawer_open` is cleared
  // from elsewhere, and its capture element goes with it. Checking each frame ends a drag that
  // would otherwise wait for a release that never reaches it.
  panel.get().subs.push_back(window.on_frame(widgets::with_entity(
      panel.downgrade(), [weak, abort_thumb](const ui::Entity<AgentPanel>& p, ui::Window&) {
        if (!p.read().thumb.active()) return;
        // Asks what the root really shows instead of reading `drawer_open` alone. If the root is
        // gone the answer is false, and the drag is aborted too.
        const bool shown = widgets::with_view_or(
            weak, false, [](shell::RootView& r) { return r.root().agent_pieces().drawer; })();
        if (!shown) (void)abort_thumb(p);
      })));
  return panel;
}

}  // namespace tavrin::app::agent_panel
