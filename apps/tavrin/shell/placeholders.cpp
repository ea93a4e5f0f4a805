// The placeholders of the areas no view fills yet, and the default slots.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "agent/pace.hpp"
#include "agent/pump.hpp"
#include "shell/shell_menus.hpp"
#include "shell/texts.hpp"
#include "shell/view_parts.hpp"
#include "state/commands.hpp"
#include "state/frame.hpp"
#include "state/keymap.hpp"
#include "state/menus.hpp"
#include "ui/bounds.hpp"
#include "ui/live.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/numfield.hpp"
#include "widgets/panel.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell {

using namespace parts;

// Stacks the panel's header over a body that only names the editor. The playlist's body also gets
// a playhead bar, so its position can be followed before a real view is attached. The header's
// mark ends in the numeric value of the kind, so renumbering `EditorKind` changes the marks.
Element editor_placeholder(EditorKind k, const ui::Entity<AppState>& state) {
  Element header = panel::header(k, state).mark(fmt::format("panel-header:{}", static_cast<int>(k)));
  // `relative()` makes this box the frame for the playhead canvas, which is placed absolutely with
  // inset 0 and so covers the body without moving the centred label.
  Element body = ui::div().flex_1().relative().flex().items_center().justify_center().child(
      label(fmt::format("{}：由编辑器面板填入", editor_name(k)), theme::kTextFaint, 12, 18));
  if (k == EditorKind::Playlist) {
    // The song's playhead, drawn from the live position without rebuilding anything.
    model::Ticks end = 0;
    const model::Project& project = state.read().project();
    // The song ends where the furthest clip ends, whatever the order of the list: clips at 0 with
    // length 400 and at 100 with length 50 give 400, not 150.
    for (const auto& c : project.playlist.clips) end = std::max(end, c.start + c.length);
    // Without clips `end` is still 0, and the painter divides by it; one bar stands in as the
    // song's length.
    if (end <= 0) end = project.meter.bar_ticks();
    // `end` is captured by value because the painter runs after this function has returned. A
    // changed clip list therefore moves the scale only when the placeholder is built again, while
    // the position is read anew at each paint.
    body.child(ui::canvas(nullptr,
                          [end](ui::Bounds b, ui::Painter& p, ui::Window& w) {
                            const double pos = w.live().read(kLivePosition);
                            // A position past the last clip stays at the right edge instead of
                            // leaving the panel.
                            const double frac = std::clamp(pos / static_cast<double>(end), 0.0, 1.0);
                            // The bar's own 2 pixels are taken off the travel, so it stays inside
                            // at the end: in a body 402 wide a fraction of 0.25 puts it 100 from
                            // the left, and 1.0 puts it at 400. The `max` keeps the travel from
                            // going negative in a body narrower than the bar.
                            const float x = b.x + static_cast<float>(frac) * std::max(b.width - 2, 0.0f);
                            p.fill_rect({x, b.y, 2, b.height}, rgb(theme::kAccent));
                          })
                   .live()
                   .absolute()
                   .inset(0));
  }
  return ui::div().size_full().flex_col().child(std::move(header)).child(std::move(body));
}

Slots placeholder_slots(const ui::Entity<RootView>& root) {
  Slots s;
  // The slots outlive this call, so they hold a weak handle and do not keep the root view alive;
  // those that need the view also pass a result to use in its place.
  auto weak = root.downgrade();
  s.browser = [](ui::Window&, const Rect&) -> Element {
    return ui::div()
        .size_full()
        .flex_col()
        .child(ui::div()
                   .h(36)
                   .flex_none()
                   .flex()
                   .items_center()
                   .px(12)
                   .gap(8)
                   .child(icon("folder", theme::kTextDim, 16))
                   .child(label("音色", theme::kText, 14, 20).font_weight(600)))
        .child(ui::div().flex_1().flex().items_center().justify_center().child(
            label("音色浏览器：由浏览器面板填入", theme::kTextFaint, 12, 18)));
  };
  // The agent's status in the strip and its newest log entry in the log line, until the agent panel
  // brings its own.
  s.agent_strip =
      widgets::with_view_or(weak, ui::empty(), [](RootView& rv, ui::Window&, const Rect&) -> Element {
        RootState& r = rv.root();
        // Asked with the same `has_ai_run` argument as in `RootState::tick`, which repaints when
        // the status differs from the last frame's, so the strip follows changes made on the
        // server's threads.
        const AgentStatus st = r.agent().status(has_ai_run(r.state()));
        // Tone 3 colours the dot as an error; any other tone gets the accent.
        return ui::div()
            .size_full()
            .bg(rgb(theme::kPanelBg))
            .border_b(1)
            .border_color(rgb(theme::kBorder))
            .flex()
            .items_center()
            .gap(8)
            .px(12)
            .child(ui::div().size(8).rounded(4).bg(rgb(st.tone == 3 ? theme::kError : theme::kAccent)))
            .child(label(st.detail, theme::kText, 13, 20).truncate());
      });
  s.agent_log_line =
      widgets::with_view_or(weak, ui::empty(), [weak](RootView& rv, ui::Window&, const Rect&) -> Element {
        AgentLink& link = rv.root().agent();
        // `min_w(0)` lets this side shrink below its text's width, so a long entry is truncated
        // and the toggle, which is `flex_none`, keeps its place.
        Element left = ui::div().flex_1().min_w(0).overflow_hidden();
        // `agent_pieces` shows the line only once the log has an entry, but the slot does not rely
        // on that: an empty log has no front entry to read.
        if (link.log.empty()) {
          left.child(label("Agent 还没有操作", theme::kTextDim, 13, 20));
        } else {
          const LogEntry& n = link.log.entries().front();
          const bool failed = n.tone != LogTone::Ok;
          // Failure outranks undoable: a failed entry gets 3 even if it can be undone, a
          // successful one 2 when undoable and otherwise 1. The undo suffix in the text depends on
          // `undoable` alone.
          const int tone = failed ? 3 : n.undoable ? 2 : 1;
          left.flex().items_center().gap(8);
          left.child(ui::div().size(8).flex_none().rounded(4).bg(rgb(color::kAgentTone[tone])));
          left.child(label(fmt::format("{} · {}{}", n.time, n.text, n.undoable ? " · 可撤销" : ""),
                           failed ? theme::kError : theme::kText, 13, 20)
                         .min_w(0)
                         .truncate());
        }
        const bool open = link.drawer_open;
        return ui::div()
            .mark("agent-log")
            .size_full()
            .bg(rgb(theme::kWindowBg))
            .border_t(1)
            .border_color(rgb(theme::kBorder))
            .flex()
            .items_center()
            .justify_between()
            .px(12)
            .child(std::move(left))
            .child(ui::div()
                       .id("agent-log-toggle")
                       .mark("agent-log-toggle")
                       .h(24)
                       .flex_none()
                       .flex()
                       .items_center()
                       .gap(6)
                       .px(8)
                       .rounded(4)
                       .hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); })
                       .child(icon(open ? "panel-right" : "file-text", theme::kTextDim, 14))
                       .child(label(open ? "收起日志" : "展开日志", theme::kTextDim, 12, 18))
                       .on_click(widgets::with_view_notify(
                           weak, [](RootView& v, const ui::ClickEvent&, ui::Window&) {
                             // Flips the flag as it is at the click, not the `open` captured for
                             // the label, so two clicks before a rebuild cancel out.
                             // `RootState::agent_pieces` reads the same flag to give the drawer
                             // its room.
                             v.root().agent().drawer_open = !v.root().agent().drawer_open;
                           })));
      });
  // The drawer and the confirmation of a file write are the agent panel's: until it is attached the
  // drawer is an empty panel and nothing asks.
  s.agent_drawer = [](ui::Window&, const Rect&) -> Element {
    return ui::div().size_full().bg(rgb(theme::kPanelBg)).border_l(1).border_color(rgb(theme::kBorder));
  };
  s.agent_dialog = [](ui::Window&, ui::Size) -> std::optional<Element> { return std::nullopt; };
  // Returns the card whenever the view exists and does not look at `screens.home`; whoever calls
  // the slot has to check that flag.
  s.start_screen = widgets::with_view_or(
      weak, std::optional<Element>(),
      [weak](RootView& rv, ui::Window&, ui::Size viewport) -> std::optional<Element> {
        const std::string name = rv.state().project().name;
        // Begins below the title bar, which stays uncovered: a viewport 800 high gives a top of 36
        // and a height of 764. The `max` covers a viewport shorter than the title bar.
        return ui::div()
            .absolute()
            .left(0)
            .top(kTitleHeight)
            .w(viewport.width)
            .h(std::max(viewport.height - kTitleHeight, 0.0f))
            .bg(rgb(theme::kWindowBg))
            .occlude()
            .flex()
            .items_center()
            .justify_center()
            .child(ui::div()
                       .id("home-card")
                       .w(420)
                       .p(24)
                       .bg(rgb(theme::kPanelBg))
                       .border(1, rgb(theme::kBorder))
                       .rounded(10)
                       .flex_col()
                       .gap(12)
                       .child(label("欢迎回来", theme::kText, 20, 28).font_weight(600))
                       .child(label(fmt::format("打开的工程：「{}」", name), theme::kTextDim, 13, 20))
                       .child(ui::div()
                                  .id("home-continue")
                                  .mark("home-continue")
                                  .h(32)
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .bg(rgb(theme::kAccent))
                                  .rounded(4)
                                  .cursor(ui::Cursor::Pointer)
                                  .hover([](ui::Style& st) { st.background = rgb(theme::kAccentHover); })
                                  .active([](ui::Style& st) { st.background = rgb(theme::kAccentPressed); })
                                  .child(label("进入工程", theme::kOnAccent, 13, 20).font_weight(600))
                                  .on_click(widgets::with_view_notify(
                                      weak, [](RootView& v, const ui::ClickEvent&, ui::Window& w) {
                                        // The project is already loaded, so entering it only
                                        // clears the flag. While it is set, `typing_key_down`
                                        // takes no notes and closing the project does nothing.
                                        v.root().screens.home = false;
                                        // Hands the keyboard to the root view, as the card just
                                        // clicked goes away with the start screen.
                                        w.focus(v.focus());
                                      }))));
      });
  return s;
}

}  // namespace tavrin::app::shell
