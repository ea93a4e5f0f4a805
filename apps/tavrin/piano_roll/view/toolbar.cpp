// The toolbar: the tool, the tool panels' buttons, the snap grid, the slide, scale and ghost toggles and
// the selection count. It holds no state: every control shows and sets a panel field.
#include <fmt/format.h>

#include "piano_roll/texts.hpp"
#include "piano_roll/tools/batch.hpp"
#include "piano_roll/tools/notes.hpp"
#include "piano_roll/view/roll_view.hpp"
#include "state/keymap.hpp"
#include "widgets/controls.hpp"
#include "widgets/probe.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

namespace th = theme;

namespace {

// A one-pixel vertical rule between groups of controls. `flex_none` keeps its width when the row
// is too narrow for its children.
ui::Element separator() {
  return ui::div().w(1).h(20).flex_none().bg(theme::rgb(th::kBorder));
}

// Runs `fn` on the panel and redraws it.
template <class F>
void on_panel(const ui::WeakEntity<RollView>& weak, F fn) {
  // The view can be gone by the time a click arrives, because the handlers hold it weakly; the
  // click is then dropped. `fn` and `changed()` run inside one update, and the redraw is requested
  // only after that update has ended.
  auto s = weak.upgrade();
  if (!s) return;
  s->update([&](RollView& rv) {
    fn(rv.panel);
    rv.changed();
  });
  s->notify();
}

// Builds a two-state button for any bool of the panel. The member pointer tells the click handler
// which field to flip, while `on` only decides how this build looks. The handler negates the
// field's value at click time rather than storing `!on`, so an element built earlier cannot write
// back an old state.
ui::Element toggle(const ui::WeakEntity<RollView>& weak, const char* id, const char* label, bool on,
                   float width, bool Panel::*field) {
  ui::Element b = widgets::field_box();
  b.id(id).mark(id);
  b.w(width).h(28).flex_none().flex().items_center().justify_center().gap(4).cursor(ui::Cursor::Pointer);
  if (on) b.bg(theme::rgb(th::kActiveBg)).border_color(theme::rgb(th::kStrongBorder));
  b.hover([](ui::Style& s) {
    s.background = theme::rgb(th::kHoverBg);
    s.border_color = theme::rgb(th::kStrongBorder);
  });
  // The 12-pixel slot is added even when the check mark is absent, so the label keeps its place
  // when the state flips.
  ui::Element slot = ui::div().w(12).h(12).flex_none();
  if (on) slot.child(widgets::icon("check", th::kText, 12));
  b.child(std::move(slot)).child(widgets::text(label, 12, 18, on ? th::kText : th::kTextDim));
  b.on_click([weak, field](const ui::ClickEvent&, ui::Window&) {
    on_panel(weak, [field](Panel& p) { p.*field = !(p.*field); });
  });
  return b;
}

// A button that opens one of the tool panels under itself.
ui::Element tool_button(const ui::WeakEntity<RollView>& weak, const char* id, const std::string& label,
                        float width, const char* tooltip, tools::ToolKind kind, bool lit = false) {
  ui::Element b = widgets::dropdown(id, label, width, 28);
  b.mark(id);
  if (lit) b.bg(theme::rgb(th::kActiveBg)).border_color(theme::rgb(th::kStrongBorder));
  // The handler keeps `id` as a bare pointer, not a copy of the text, so callers must pass a
  // string that outlives the element. The toolbar passes literals.
  b.on_click([weak, id, kind](const ui::ClickEvent&, ui::Window&) {
    on_panel(weak, [&](Panel& p) {
      // The position is looked up at click time under the same id that was given to `mark` above.
      // Changing one without the other breaks the link between the button and its panel.
      const ui::Point at = probe::menu_anchor_below(id);
      p.open_tool(kind, {at.x, at.y});
    });
  });
  return widgets::tip(std::move(b), tooltip);
}

}  // namespace

// Rebuilds the whole row from the panel's current fields. Clicks never touch the elements: they go
// through `on_panel`, which changes a field and asks for a redraw, and the next build shows the
// result. Handlers capture `weak` by value, since they run after this method has returned.
ui::Element RollView::toolbar(ui::Window&) {
  const auto weak = self_;
  ui::Element row = ui::div();
  row.id("pr-toolbar").w_full().h(40).flex_none().flex().items_center().px(12).gap(8);
  // The segment index is cast straight to `Tool` and back, so the order of the three labels must
  // match the order of the enum's values.
  row.child(widgets::segmented("pr-tool", {"画笔", "选择", "橡皮"}, static_cast<std::size_t>(panel.tool), 168,
                               28, [weak](std::size_t i, ui::Window&) {
                                 on_panel(weak, [i](Panel& p) { p.tool = static_cast<Tool>(i); });
                               }));
  row.child(separator());
  using K = tools::ToolKind;
  // The chord button reflects the stamp: while one is set, the button is lit and its text is made
  // from the chord's symbol. With no stamp, `chord_button_text` gets an empty optional.
  const auto& stamp = panel.tool_settings.stamp;
  const std::optional<std::string_view> symbol =
      stamp ? std::optional(tools::chord_entry(stamp->chord).symbol) : std::nullopt;
  row.child(tool_button(weak, "pr:quantize", "量化", 72, "把音符起点拉到吸附网格上", K::Quantize));
  row.child(tool_button(weak, "pr:chord", chord_button_text(symbol), 124,
                        "选一种和弦和转位，画笔一笔画出整个和弦；也能把选中的音符变成和弦", K::Chord,
                        stamp.has_value()));
  row.child(tool_button(weak, "pr:arp", "琶音", 72, "把和弦拆成一个个音", K::Arpeggio));
  row.child(
      tool_button(weak, "pr:humanize", "人性化", 84, "给起点和力度加一点可重复的随机偏差", K::Humanize));
  row.child(separator());
  row.child(widgets::text("吸附", 12, 18, th::kTextDim));
  // This is not built with `tool_button` because it opens a menu through `panel.menu` instead of a
  // tool panel.
  ui::Element snap = widgets::dropdown("pr:snap", std::string(snap_label(panel.snap)), 88, 28);
  snap.mark("pr:snap");
  snap.on_click([weak](const ui::ClickEvent&, ui::Window&) {
    on_panel(weak, [](Panel& p) {
      const ui::Point at = probe::menu_anchor_below("pr:snap");
      // An open tool panel is closed first, so that it and the snap list are not both up.
      p.tool_open.reset();
      p.menu = Menu{MenuKind::SnapList, 0, {at.x, at.y}};
    });
  });
  row.child(widgets::tip(std::move(snap), "吸附网格"));
  row.child(separator());
  row.child(
      widgets::tip(toggle(weak, "pr:slide", "滑音", panel.slide, 56, &Panel::slide),
                   "开着时画出的音符是滑音音符：不起新音，把正在响的音滑到它的音高。选中音符按 S 切换"));
  row.child(
      widgets::tip(toggle(weak, "pr:scale", "音阶高亮", panel.scale_highlight, 88, &Panel::scale_highlight),
                   "按工程的调给音阶内的行着色"));
  row.child(widgets::tip(toggle(weak, "pr:ghosts", "幽灵音符", panel.ghosts, 96, &Panel::ghosts),
                         "显示这个 Pattern 里其它通道的音符（只读）"));
  // An empty stretching element takes up the free width and pushes the selection count to the
  // right end of the row.
  row.child(ui::div().flex_1());
  // The count exists only while something is selected, so the mark `pr:selected-count` is absent
  // from the row otherwise.
  if (!panel.selection.empty()) {
    ui::Element count = widgets::text(batch::selection_status(panel.selection.size()), 12, 18, th::kTextDim);
    count.id("pr-selected-count").mark("pr:selected-count");
    row.child(widgets::tip(std::move(count),
                           fmt::format("{} 拖动框选，{} 追加，{} 减去；右键空白处：选择、力度、长度、切碎…",
                                       key_text("cmd"), key_text("shift"), key_text("cmd-alt"))));
  }
  return row;
}

}  // namespace tavrin::app::piano_roll
