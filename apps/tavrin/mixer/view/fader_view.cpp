// The lower part of a mixer strip: the fader with its scale, the value box, mute and solo.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "mixer/knobs.hpp"
#include "mixer/view/mixer_view.hpp"
#include "panels/param_text.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "values/values.hpp"
#include "widgets/controls.hpp"
#include "widgets/numfield.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::mixer {

using theme::rgb;
using ui::Element;

// Builds the fader as layers over one area: a painted canvas, the scale labels if the strip has
// room for them, a transparent hit strip and the meter. The track must exist in the project, as
// the lookup is dereferenced.
Element MixerView::fader_area(MixerTrackRef ref, const StripMetrics& m, std::uint32_t colour) {
  const AppState& s = state_.read();
  const model::MixerTrack& t = *s.project().mixer_track(ref);
  const std::string key = strip_key(ref);
  const float w = strip_width(m, ref);
  const FaderGeometry g = fader_geometry(m, w);
  // One bounds cell per strip, kept in the map across renders. The canvas writes it when laid out
  // and the press handler reads it later, so both must share the same object.
  auto& cell = fader_bounds_[key];
  if (!cell) cell = std::make_shared<ui::Bounds>();
  const std::shared_ptr<ui::Bounds> bounds = cell;
  // The thumb, fill and tooltip all follow the shown level, which takes automated values into
  // account and so can differ from the track's stored one.
  const float shown = shown_fader_db(t, ref, ps.automated);
  const float pos = values::db_to_position(shown);
  const bool dragged = ps.fader_drag && ps.fader_drag->track == ref;
  const std::uint32_t fill = fader_fill(colour);
  // The callbacks below run after this method has returned, so they hold a copy of the metrics and
  // not the reference.
  const StripMetrics metrics = m;

  Element area = ui::div();
  // The area starts at its minimum height and grows to its maximum. The large grow weight gives it
  // nearly all the spare height against siblings with small weights.
  area.relative()
      .mx(4)
      .basis(ui::Length::px(m.fader_min_h))
      .min_h(m.fader_min_h)
      .max_h(m.fader_max_h)
      .grow(1000)
      .shrink(1);
  Element canvas = ui::canvas(
      [bounds, key](ui::Bounds b, ui::Window&) {
        *bounds = b;
        probe::set("fader:" + key, b);
      },
      [g, pos, dragged, fill, metrics](ui::Bounds b, ui::Painter& p, ui::Window&) {
        const float x = b.x + g.centre_x;
        const float y0 = b.y + g.top_inset;
        // The thumb's travel is the height less both insets. With a height of 200 and insets of 10
        // it is 180; a strip too short for any travel paints nothing.
        const float L = b.height - g.top_inset - g.bottom_inset;
        if (L <= 0) return;
        if (g.scale_w > 0) {
          for (const ScaleMark& mk : scale_marks()) {
            // Rounding the offset keeps the ticks evenly sharp at 1 px high.
            p.fill_rect({b.x + g.scale_w + 2, y0 + std::round(L * (1 - mk.position)), 4, 1},
                        rgb(theme::kStrongBorder));
          }
        }
        p.quad({x - 2, y0, 4, L}, rgb(theme::kWindowBg), ui::Corners::all(2));
        // Window y grows downwards, so the position is inverted: with a travel of 180, position
        // 0.75 puts the thumb's centre 45 below the top of the track, and the fill covers the
        // remaining 135.
        const float ty = y0 + L * (1 - pos);
        if (pos > 0) p.fill_rect({x - 1, ty, 2, y0 + L - ty}, rgb(fill));
        const float tw = metrics.thumb_w;
        const float th = metrics.thumb_h;
        p.quad({x - tw / 2, ty - th / 2, tw, th}, rgb(dragged ? theme::kTextBright : theme::kText),
               ui::Corners::all(2), ui::Edges::all(1), rgb(theme::kWindowBg));
        // The line across the thumb marks the exact level. It is inset 3 px at each end, hence the
        // width less 6.
        p.fill_rect({x - tw / 2 + 3, ty - 0.5f, tw - 6, 1}, rgb(theme::kWindowBg));
      });
  canvas.absolute().inset(0);
  area.child(std::move(canvas));
  if (g.scale_w > 0) {
    Element scale = ui::div();
    // The column is 22 px shorter than the area. In an area 222 high it is 200, so the label of a
    // mark at 0.75 has its top 50 down the column, 56 below the area's top.
    scale.absolute().left(0).top(6).bottom(16).w(26);
    for (const ScaleMark& mk : scale_marks()) {
      Element l = widgets::num(mk.label, 11, 16, theme::kTextDim);
      // The label's top at the fraction (1 − q) of the column: positioned in percent of the column.
      l.absolute().right(0).style(
          [q = mk.position](ui::Style& st) { st.inset.top = ui::Length::pct(100 * (1 - q)); });
      scale.child(std::move(l));
    }
    area.child(std::move(scale));
  }
  const auto weak = self_;
  // The grab zone is 32 px wide and centred on the track, so a press need not land on the 4 px
  // groove. It spans the full height, insets included.
  Element hit = ui::div();
  hit.id("fader-hit:" + key)
      .absolute()
      .top(0)
      .bottom(0)
      .left(g.centre_x - 16)
      .w(32)
      .cursor(ui::Cursor::ResizeUpDown);
  hit.tooltip(fader_tooltip(shown));
  hit.on_mouse_down(ui::MouseButton::Left,
                    [weak, ref, bounds, metrics](const ui::MouseDownEvent& ev, ui::Window& w) {
                      w.stop_propagation();
                      if (auto v = weak.upgrade()) {
                        v->update([&](MixerView& mv) {
                          // Any gesture still running ends first, because the view holds at most
                          // one active gesture at a time.
                          mv.abort_gesture();
                          // The height is read at press time, so the drag uses the area as last
                          // laid out and not as it was when this element was built.
                          mv.fader_->press(ref, ev, bounds->height, metrics);
                          mv.redraw();
                        });
                      }
                    });
  hit.on_mouse_down(ui::MouseButton::Right, [weak, ref](const ui::MouseDownEvent& ev, ui::Window& w) {
    w.stop_propagation();
    if (auto v = weak.upgrade()) {
      v->update([&](MixerView& mv) {
        // The menu opens at the pointer and names the track and parameter it automates.
        mv.open_menu(MixerMenu{.kind = MenuKind::Automation,
                               .track = ref,
                               .param = "fader_db",
                               .x = ev.position.x,
                               .y = ev.position.y});
      });
    }
  });
  area.child(std::move(hit));
  add_meter(area, ref, g);
  return area;
}

// Shows the level as text, or the typing box while this strip's value is being edited.
Element MixerView::value_box(MixerTrackRef ref, const StripMetrics& m) {
  const model::MixerTrack& t = *state_.read().project().mixer_track(ref);
  const std::string id = "level:" + strip_key(ref);
  const auto weak = self_;
  Element row = ui::div();
  row.w_full().h(m.value_box_h).flex_none().flex().items_center().px(4);
  // The box is capped at 24 px inside its row: a 30 px row holds a 24 px box, a 20 px row a 20 px
  // one.
  const float h = std::min(m.value_box_h, 24.0f);
  // The early return leaves the double-click handler off while typing, so clicks in the text
  // cannot restart the edit.
  if (ps.fader_typing == ref) {
    Element box = typing_box(id, 0, h);
    box.w_full();
    row.child(std::move(box));
    return row;
  }
  Element box = m.compact ? ui::div() : widgets::field_box();
  box.id(id).mark(id).w_full().h(h).rounded(4).flex().items_center().justify_center().child(
      widgets::num(values::fader_readout(shown_fader_db(t, ref, ps.automated)), 12, 18, theme::kText));
  box.on_mouse_down(ui::MouseButton::Left, widgets::stop_press);
  box.on_click([weak, ref](const ui::ClickEvent& ev, ui::Window&) {
    if (ev.click_count() != 2) return;
    if (auto v = weak.upgrade()) v->update([&](MixerView& mv) { mv.start_typing_fader(ref); });
  });
  row.child(std::move(box));
  return row;
}

// Both buttons draw from the track's flags at render time, but a click toggles the state current
// at that moment, so a stale drawing cannot write back an old value.
Element MixerView::buttons_row(MixerTrackRef ref, const StripMetrics& m) {
  const AppState& s = state_.read();
  const model::MixerTrack& t = *s.project().mixer_track(ref);
  const std::string key = strip_key(ref);
  const auto weak = self_;
  Element row = ui::div();
  row.w_full().h(m.buttons_row_h).flex_none().flex().items_center().justify_center().gap(4);
  auto button = [](std::string id, float w) {
    Element b = ui::div();
    b.id(id)
        .mark(id)
        .w(w)
        .h(24)
        .flex_none()
        .rounded(4)
        .border(1, rgb(theme::kBorder))
        .bg(rgb(theme::kFieldBg))
        .flex()
        .items_center()
        .justify_center()
        .gap(2);
    return b;
  };
  // Only a button that is off gets the hover look; one that is on keeps its own fill under the
  // pointer.
  auto idle_hover = [](Element& b) {
    b.hover([](ui::Style& st) {
      st.background = rgb(theme::kHoverBg);
      st.border_color = rgb(theme::kStrongBorder);
    });
  };
  // The master has no solo button, so its mute takes the width of two 36 px buttons.
  Element mute = button("mute:" + key, ref.is_master() ? 72 : 36);
  if (t.mute) {
    mute.bg(rgb(theme::kWindowBg))
        .border_color(rgb(theme::kStrongBorder))
        .child(widgets::icon("volume-x", theme::kText, 14));
  } else {
    idle_hover(mute);
    mute.child(widgets::text("静", 12, 18, theme::kTextDim));
  }
  // The button's look depends on the track's own mute alone; being suppressed by solo is reported
  // only through the tooltip.
  mute.tooltip(mute_tooltip(t.mute, solo_suppressed(s.project(), ref)));
  mute.on_mouse_down(ui::MouseButton::Left, widgets::stop_press);
  mute.on_click(widgets::with_view(weak, [ref](MixerView& mv, const ui::ClickEvent&, ui::Window&) {
    mv.act([&](AppState& st, PanelState& p) { p.toggle_mute(st, ref); });
  }));
  row.child(std::move(mute));
  if (!ref.is_master()) {
    Element solo = button("solo:" + key, 36);
    if (t.solo) {
      solo.bg(rgb(theme::kAccent))
          .border_color(rgb(theme::kAccent))
          .child(widgets::text("独", 12, 18, theme::kOnAccent).font_weight(500));
    } else {
      idle_hover(solo);
      solo.child(widgets::text("独", 12, 18, theme::kTextDim));
    }
    solo.tooltip(t.solo ? "独奏：开" : "独奏");
    solo.on_mouse_down(ui::MouseButton::Left, widgets::stop_press);
    solo.on_click(widgets::with_view(weak, [ref](MixerView& mv, const ui::ClickEvent&, ui::Window&) {
      mv.act([&](AppState& st, PanelState& p) { p.toggle_solo(st, ref); });
    }));
    row.child(std::move(solo));
  }
  return row;
}

}  // namespace tavrin::app::mixer
