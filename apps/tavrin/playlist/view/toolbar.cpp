/*
 * Builds the playlist's toolbar row, the playhead overlay and the inline rename box. Toolbar
 * handlers reach the view through a weak handle, change the panel or the state, and then ask for
 * the redraw themselves. The playhead keeps a copy of the scroll and zoom taken when it was built
 * but reads the transport at paint time, so it moves without a new tree. The rename box only
 * places the shared text input and handles cancelling; a commit comes from the input's own events.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "agent/pace.hpp"
#include "agent/reveal.hpp"
#include "playlist/scene.hpp"
#include "playlist/view/playlist_view.hpp"
#include "state/keymap.hpp"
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

namespace {

// The view the playhead overlay paints with, published at every render.
struct SharedView {
  // A copy taken at build time: a scroll or zoom reaches the overlay only through a new render.
  View view;
  bool compact = true;
};

std::string_view tool_label(Tool t) {
  return t == Tool::Select ? "选择" : "画笔";
}

}  // namespace

Element PlaylistView::toolbar(ui::Window&) {
  const auto weak = self_;
  const AppState& s = state_.read();
  const model::Project& p = s.project();
  // Wraps a function as a click handler that does nothing once the view is gone. It notifies
  // nobody, so each function passed in has to call redraw or state_changed itself.
  auto with = [weak](auto f) {
    return [weak, f](const ui::ClickEvent&, ui::Window& w) {
      if (auto v = weak.upgrade()) v->update([&](PlaylistView& pv) { f(pv, w); });
    };
  };
  std::vector<Element> items;
  {
    // Segment indexes are cast straight to and from Tool, so the labels must stay in the order of
    // the enum's values.
    Element seg = widgets::segmented(
        "pl-tool", {std::string(tool_label(Tool::Select)), std::string(tool_label(Tool::Brush))},
        static_cast<std::size_t>(panel.tool), 128, 28, [weak](std::size_t i, ui::Window&) {
          if (auto v = weak.upgrade()) {
            v->update([&](PlaylistView& pv) { pv.panel.tool = static_cast<Tool>(i); });
            v->notify();
          }
        });
    items.push_back(std::move(seg));
  }
  auto sep = [] { return ui::div().w(1).h(20).flex_none().bg(rgb(theme::kBorder)); };
  items.push_back(sep());
  items.push_back(widgets::text("画笔片段", 12, 18, theme::kTextDim));
  // The two choosers open their menu 4 px below themselves.
  auto chooser = [&](const char* id, std::string label, float width, const char* tip,
                     PlaylistMenu::Kind kind) {
    Element dd = widgets::dropdown(id, std::move(label), width, 28);
    dd.mark(id).tooltip(tip);
    dd.on_click(with([id = std::string(id), kind](PlaylistView& pv, ui::Window&) {
      // The anchor is looked up at the click, by the same id the dropdown was marked with, so the
      // menu opens where the chooser is then shown.
      const ui::Point at = probe::menu_anchor_below(id);
      pv.panel.menu = PlaylistMenu{kind, 0, at.x, at.y};
      pv.redraw();
    }));
    return dd;
  };
  std::string pattern = "—";
  // If the selected pattern is no longer in the project, the label falls back to the first one.
  // The check for an empty list protects front() and leaves the dash.
  if (!p.patterns.empty())
    pattern = AppState::pattern_label(
        p.patterns, p.pattern(s.selection.pattern) != nullptr ? s.selection.pattern : p.patterns.front()->id);
  items.push_back(chooser("pl:pattern", pattern, 168, "画笔放置的 Pattern（单击片段也会选中它的 Pattern）",
                          PlaylistMenu::Kind::Pattern));
  items.push_back(sep());
  items.push_back(widgets::text("吸附", 12, 18, theme::kTextDim));
  items.push_back(chooser("pl:snap", std::string(snap_label(panel.snap)), 96,
                          "移动、放置和循环区间吸附到的网格", PlaylistMenu::Kind::Snap));
  items.push_back(sep());
  {
    Element add = widgets::button("pl:add-track", "+ 轨道", true);
    add.mark("pl:add-track")
        .tooltip("在最后加一条轨道（轨头右键可在任意位置插入、删除；拖动轨头排序；双击改名）");
    add.on_click(with([](PlaylistView& pv, ui::Window&) {
      // The track count as index puts the new track after the last one. The project changes here,
      // so state_changed is called where the other buttons need only a redraw.
      pv.state_.update([](AppState& st) { add_track(st, st.project().playlist.tracks.size()); });
      pv.state_changed();
    }));
    items.push_back(std::move(add));
  }
  items.push_back(ui::div().flex_1());
  {
    // The limits are 16 and 256 px per bar, and a step halves or doubles. From 64, two steps out
    // reach 16 and this condition turns false, and two steps in do the same for the other button
    // at 256.
    Element out = widgets::icon_button("pl:zoom-out", "zoom-out", panel.view.px_per_bar > 16, false);
    out.mark("pl:zoom-out").tooltip(fmt::format("缩小（{} + 滚轮）", key_text("cmd")));
    out.on_click(with([](PlaylistView& pv, ui::Window&) {
      pv.panel.zoom_step(pv.state_.read().project(), 0.5);
      pv.redraw();
    }));
    items.push_back(std::move(out));
    Element in = widgets::icon_button("pl:zoom-in", "zoom-in", panel.view.px_per_bar < 256, false);
    in.mark("pl:zoom-in").tooltip(fmt::format("放大（{} + 滚轮）", key_text("cmd")));
    in.on_click(with([](PlaylistView& pv, ui::Window&) {
      pv.panel.zoom_step(pv.state_.read().project(), 2);
      pv.redraw();
    }));
    items.push_back(std::move(in));
  }
  Element row = ui::div();
  // A minimum width of 0 lets the row shrink below the width of its contents when it shares the
  // compact header.
  row.flex().items_center().gap(8).flex_1().min_w(0);
  row.children(std::move(items));
  return row;
}

Element PlaylistView::playhead() {
  auto shared = std::make_shared<SharedView>(SharedView{panel.view, panel.compact()});
  const auto state = state_;
  Element e = ui::canvas({}, [shared, state](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    const double live_pos = w.live().read(shell::kLivePosition);
    const bool playing = w.live().read(shell::kLivePlaying) != 0;
    const AppState& s = state.read();
    if (s.mode != TransportMode::Song) return;
    // The live position counts only during playback. While stopped, the state's position is used,
    // so a moved playhead shows at once.
    const double pos = playing ? live_pos : static_cast<double>(s.position);
    const Sizes& z = sizes(shared->compact);
    const float wv = std::max(b.width, z.min_w), hv = std::max(b.height, z.min_h);
    const float line_top = z.lanes_top - 8;
    // Converts ticks to bars, subtracts the first visible bar and scales. With 3840 ticks per bar,
    // tick 38400 at 64 px per bar and no scroll gives 640 px right of the headers.
    const auto x = static_cast<float>(z.header_w + (pos / shared->view.bt() - shared->view.view_start) *
                                                       shared->view.px_per_bar);
    // The 6 px margin keeps a triangle that is partly in view. Written as a negated range, the
    // test also rejects a NaN position, for which every comparison is false.
    if (!(x >= z.header_w - 6 && x <= wv + 6)) return;
    // Keeps the overlay off the track headers and the bottom strip. No return may come between
    // this and pop_clip.
    p.push_clip({b.x + z.header_w, b.y, wv - z.header_w, hv - z.bottom_h});
    const float scale = p.device_pixel_ratio();
    // Rounds to whole device pixels so the 1 px line stays sharp: at a scale of 2, x = 100.3
    // becomes 201 device pixels, or 100.5.
    const float xs = std::round(x * scale) / scale;
    p.fill_rect({b.x + xs, b.y + line_top, 1, hv - z.bottom_h - line_top}, rgb(theme::kPlayhead));
    const float cx = b.x + xs + 0.5f;
    const ui::Point tri[] = {{cx - 5, b.y + line_top}, {cx + 5, b.y + line_top}, {cx, b.y + line_top + 7}};
    p.fill_polygon(tri, rgb(theme::kPlayhead));
    // The reported area holds the line and the triangle with 1 px to spare on every side: 12 px
    // wide for a triangle of 10.
    p.mark_drawn({cx - 6, b.y + line_top - 1, 12, hv - z.bottom_h - line_top + 2});
    p.pop_clip();
  });
  // The overlay covers its parent exactly, so its bounds share the origin of the lanes'
  // coordinates.
  e.live().absolute().inset(0);
  return e;
}

Element PlaylistView::rename_box(ui::Window&) {
  // Call this only while a rename is open, as the optional is read without a check.
  const RenameTarget t = *panel.rename;
  const Sizes& z = panel.sz();
  const Layout l = panel.layout();
  float left = 0, top = 0, w = 0, h = Panel::kRenameBoxH;
  if (t.kind == RenameTarget::Kind::Track) {
    left = 12;
    top = static_cast<float>(t.index) * z.row_h - panel.view.scroll_y + (panel.compact() ? 54.0f : 104.0f);
    w = panel.compact() ? 64 : 96;
  } else {
    const auto& ms = state_.read().project().playlist.markers;
    // The marker may have gone while its rename was open; an empty element then takes the place of
    // the box.
    if (t.index >= ms.size()) return ui::empty();
    const auto x = static_cast<float>(z.header_w + panel.view.x_of(static_cast<double>(ms[t.index].at)));
    w = 160;
    h = panel.compact() ? 22 : 24;
    // A panel narrower than the box keeps it at the lanes' left edge.
    left = std::max(z.header_w, std::min(x, l.width - 160));
  }
  const auto weak = self_;
  auto cancel = [weak](ui::Window& win) {
    win.stop_propagation();
    auto v = weak.upgrade();
    if (!v) return;
    v->update([&](PlaylistView& pv) {
      // The rename is closed before the focus moves. Losing the focus raises FocusOut, which
      // commits, and commit_rename has to find nothing open or Escape would write the typed name.
      pv.panel.cancel_rename();
      win.focus(pv.focus_);
    });
    v->notify();
  };
  Element box = widgets::field_box();
  box.absolute()
      .left(left)
      .top(top)
      .w(w)
      .h(h)
      .border_color(rgb(theme::kSelectionLine))
      .px(4)
      .flex()
      .items_center()
      .text_size(13)
      .line_height(20)
      .text_color(rgb(theme::kText));
  box.mark("pl:rename");
  box.child(ui::text_input(rename_input_).flex_1().min_w(0));
  // Without this, a press in the box would reach the root's handler, which takes the focus and so
  // ends the rename.
  box.on_mouse_down(ui::MouseButton::Left,
                    [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
  // Escape can arrive as a key or as the input's own action, so both lead to cancel. Both are
  // caught in the capture phase, and stopping them there keeps the same press from also closing
  // something further out.
  box.capture_key_down([cancel](const ui::KeyEvent& ev, ui::Window& win) {
    if (ev.key == "escape") cancel(win);
  });
  box.capture_action(std::string(ui::input_action::kEscape), cancel);
  return box;
}

}  // namespace tavrin::app::playlist
