// The effect chain column of the selected strip: heading, presets and add buttons, the slot list with
// its drop line, and the docked device panel.
#include <fmt/format.h>

#include "mixer/view/mixer_view.hpp"
#include "panels/param_text.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::mixer {

using theme::rgb;
using ui::Element;

// Builds the column afresh from the current state in one of two layouts. Both share the slot list,
// the presets button and the add handler; the compact one returns early, and everything after that
// branch belongs to the full one. `width` matters only in the full layout.
Element MixerView::chain(ui::Window& w, bool full, float width) {
  const AppState& s = state_.read();
  const model::Project& p = s.project();
  const MixerTrackRef ref = ps.selected;
  const std::optional<ChainHeading> heading = chain_heading(p.mixer, ref);
  const model::MixerTrack* t = p.mixer_track(ref);
  // The selection can still name a removed track until `follow_state` falls back to the master, so
  // an empty element stands in here; everything below dereferences both `heading` and `t`.
  if (!heading || t == nullptr) return ui::div();
  // This is about the chain having no free slot (16 of 16), whereas the parameter `full` picks the
  // layout.
  const bool is_full = t->effects.size() >= kMaxEffects;
  // Handlers hold only a weak reference to the view and upgrade it when they run, so a click that
  // arrives after the view is gone does nothing.
  const auto weak = self_;

  Element col = ui::div();
  col.id("chain")
      .mark("chain")
      .h_full()
      .flex_col()
      .bg(rgb(theme::kPanelBg))
      .border(1, rgb(theme::kBorder))
      .rounded(4)
      .overflow_hidden();
  if (full) {
    col.w(width).flex_none();
  } else {
    col.flex_1().min_w(200);
  }

  // Built once and moved into whichever heading is drawn; only one of the two branches may consume
  // it.
  Element presets = widgets::icon_button("chain-presets", "bookmark", true, false);
  presets.mark("chain-presets").tooltip("效果链：存为预设 / 载入预设");
  presets.on_click([weak, ref](const ui::ClickEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([&](MixerView& mv) {
        mv.open_menu(MixerMenu{.kind = MenuKind::ChainPresets, .track = ref, .anchor = "chain-presets"});
      });
    }
  });
  auto open_add = [weak, ref](const ui::ClickEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([&](MixerView& mv) {
        mv.open_menu(MixerMenu{.kind = MenuKind::AddEffect, .track = ref, .anchor = "add-effect"});
      });
    }
  };

  // The slot list.
  Element list = ui::div();
  list.id("chain-scroll").mark("chain-scroll").relative().overflow_y_scroll().track_scroll(chain_scroll_);
  // The canvas callback writes the list's bounds into this shared box. It captures its own copy of
  // the pointer, so the target stays valid whatever happens to the view. Being absolute, the
  // canvas takes no room among the slots.
  const std::shared_ptr<ui::Bounds> cb = chain_bounds_;
  Element recorder = ui::canvas([cb](ui::Bounds b, ui::Window&) { *cb = b; }, {});
  recorder.absolute().inset(0);
  list.child(std::move(recorder));
  Element slots = ui::div();
  slots.w_full().flex_col().gap(4);
  // Only the last slot can be pinned, and only when `master_limited` holds: in a master chain of
  // reverb then limiter, index 1 is pinned and index 0 is not. A limiter ending an insert track's
  // chain stays movable.
  const bool limited = master_limited(p, ref);
  for (std::size_t i = 0; i < t->effects.size(); ++i) {
    slots.child(chain_slot(t->effects[i], limited && i + 1 == t->effects.size()));
  }
  if (!full && t->effects.empty()) {
    slots.child(ui::div().w_full().py(8).flex().justify_center().child(
        widgets::text("还没有效果", 12, 18, theme::kTextDim)));
  }
  // The slots get their own relative wrapper so that the drop line's offset counts from the top of
  // the first slot. The line is absolute, so showing it does not shift the rows under the pointer.
  Element stack = ui::div();
  stack.relative().w_full().child(std::move(slots));
  // `moved` stays false while the pointer is within 4 px of the press, so a plain click shows no
  // line. Slots are 40 high with a gap of 4; for target 3 the gap spans 128 to 132 and the 2 px
  // line sits at 129, in its middle.
  if (ps.slot_drag && ps.slot_drag->moved) {
    stack.child(ui::div()
                    .absolute()
                    .left(0)
                    .right(0)
                    .h(2)
                    .top(drop_line_top(ps.slot_drag->target))
                    .bg(rgb(theme::kTextBright)));
  }
  list.child(std::move(stack));

  if (!full) {
    Element head = ui::div();
    head.w_full().h(28).flex_none().flex().items_center().gap(4).px(4);
    head.child(widgets::icon("zap", theme::kTextDim, 14));
    head.child(widgets::text(fmt::format("{} · 效果链", heading->title), 12, 18, theme::kText)
                   .font_weight(500)
                   .truncate()
                   .flex_1()
                   .min_w(0));
    head.child(std::move(presets));
    Element add = widgets::icon_button("add-effect", "plus", !is_full, false);
    add.mark("add-effect").tooltip(is_full ? "这条轨的效果已满" : "添加效果");
    // With a full chain the button gets no click handler at all, and its tooltip gives the reason.
    if (!is_full) add.on_click(open_add);
    head.child(std::move(add));
    col.child(std::move(head));
    // The zero minimum height lets the list shrink below its content, so that a long chain scrolls
    // instead of pushing past the column.
    list.flex_1().min_h(0).px(4).pb(4);
    col.child(std::move(list));
    return col;
  }

  Element title = ui::div();
  title.w_full().flex_none().px(12).pt(12).flex_col();
  title.child(widgets::text(heading->title, 14, 20, theme::kText).font_weight(600).truncate());
  title.child(widgets::text(heading->path, 12, 18, theme::kTextDim));
  col.child(std::move(title));
  Element row = ui::div();
  row.w_full().h(28).flex_none().px(12).flex().items_center().justify_between();
  row.child(widgets::text("效果链", 12, 18, theme::kTextDim)).child(std::move(presets));
  col.child(std::move(row));
  const bool docked = ps.shown_effect && !ps.floating;
  // The add button, drawn like an empty slot.
  Element add = ui::div();
  add.id("add-effect")
      .mark("add-effect")
      .w_full()
      .h(40)
      .mt(4)
      .rounded(4)
      .border(1, rgb(theme::kStrongBorder))
      .border_dashed()
      .flex()
      .items_center()
      .justify_center()
      .gap(8)
      .tooltip(is_full ? "这条轨的效果已满" : "添加效果");
  const std::uint32_t ac = is_full ? theme::kTextFaint : theme::kText;
  add.child(widgets::icon("plus", ac, 14)).child(widgets::text("添加效果", 13, 20, ac));
  if (!is_full) {
    add.cursor(ui::Cursor::Pointer)
        .hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); })
        .on_click(open_add);
  }
  // The button goes after the slot wrapper, so it scrolls with the slots without affecting the
  // drop line. For n slots the list is 44n + 52 high (56 when empty): two slots give 84 + 4 + 40 +
  // 12 = 140. `docked_panel_height` subtracts these same amounts, so the sizes here and there must
  // change together.
  list.child(std::move(add));
  list.w_full().px(12).pb(12).flex_none();
  // The same cap is used by `docked_panel_height`. Three slots would need 184, so from there on
  // the list scrolls and the docked panel keeps its room.
  if (docked) list.max_h(166);
  col.child(std::move(list));
  col.child(widgets::hline());
  Element area = ui::div();
  area.w_full().flex_1().min_h(0).flex_col();
  if (!ps.shown_effect) {
    area.p(12).child(widgets::text(t->effects.empty() ? "这条轨还没有效果" : "点一个效果展开它的面板", 12, 18,
                                   theme::kTextFaint));
  } else if (ps.floating) {
    area.p(12).child(widgets::text("面板已放大为浮动窗口", 12, 18, theme::kTextFaint));
  } else {
    // The widths leave out the column's 1 px border on both sides and, for the first, another 12
    // px of padding per side: a 340 px column gives 314 and 338. The height is computed from the
    // mixer's recorded bounds because the panel is given its size as numbers.
    area.child(effect_panel(w, SlotBox{width - 2 - 24, false, std::max(width - 2, 0.0f),
                                       docked_panel_height(panel_bounds_->height, t->effects.size())}));
  }
  col.child(std::move(area));
  return col;
}

// The whole row is the press target for both opening the panel and dragging; the controls inside
// it stop their own presses.
Element MixerView::chain_slot(const model::EffectSlot& slot, bool pinned) {
  // Copied because the handlers run later, when the slot reference may no longer be valid.
  const model::EffectId id = slot.id;
  const auto weak = self_;
  Element row = widgets::field_box();
  row.id("chain:" + id.text())
      .mark("chain:" + id.text())
      .w_full()
      .h(40)
      .flex_none()
      .px(4)
      .flex()
      .items_center()
      .gap(4);
  row.hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); });
  if (ps.shown_effect == id) row.border_color(rgb(theme::kTextBright));
  if (ps.slot_drag && ps.slot_drag->moved && ps.slot_drag->effect == id) row.opacity(0.5f);
  // Any gesture still running is aborted before the new press starts. The press itself decides
  // nothing: released without real motion it opens or closes the effect's panel, otherwise it
  // moves the slot. Pinned rows have this handler too, so a click still opens their panel, but a
  // drag never moves them.
  row.on_mouse_down(ui::MouseButton::Left, [weak, id](const ui::MouseDownEvent& ev, ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([&](MixerView& mv) {
        mv.abort_gesture();
        mv.slot_->press(id, ev);
        mv.redraw();
      });
    }
  });
  Element on = ui::div();
  on.id("chain-on:" + id.text())
      .mark("chain-on:" + id.text())
      .size(24)
      .flex_none()
      .rounded(3)
      .flex()
      .items_center()
      .justify_center();
  if (slot.enabled) {
    on.border(1, rgb(theme::kText)).bg(rgb(theme::kText)).child(widgets::icon("check", theme::kWindowBg, 12));
  } else {
    on.border(1, rgb(theme::kStrongBorder)).bg(rgb(theme::kFieldBg));
  }
  on.tooltip(slot.enabled ? "开 · 点击旁路" : "旁路 · 点击启用");
  // Without this, a click on the checkbox would also count as a press on the row and toggle the
  // panel along with the bypass.
  on.on_mouse_down(ui::MouseButton::Left, widgets::stop_press);
  on.on_click(widgets::with_view(weak, [id](MixerView& mv, const ui::ClickEvent&, ui::Window&) {
    mv.act([&](AppState& s, PanelState& p) { p.toggle_effect(s, id); });
  }));
  row.child(std::move(on));
  row.child(widgets::text(std::string(params::effect_title(slot.kind)), 13, 20,
                          slot.enabled ? theme::kText : theme::kTextFaint)
                .font_weight(500)
                .truncate()
                .flex_1()
                .min_w(0));
  if (!slot.enabled) row.child(widgets::text("旁路", 12, 18, theme::kTextDim));
  // A pinned row ends here, with a note and a small spacer in place of the grip and the menu
  // button.
  if (pinned) {
    row.child(widgets::text("固定在末端", 11, 16, theme::kTextFaint)).child(ui::div().w(4).flex_none());
    return row;
  }
  // The grip is only a hint and has no handler; dragging works from anywhere on the row that does
  // not stop the press.
  row.child(ui::div().size(24).flex_none().flex().items_center().justify_center().child(
      widgets::icon("grip-vertical", theme::kTextDim, 14)));
  // The id includes the effect's, so the menu is anchored to this row's button and not to another
  // slot's.
  const std::string more_id = "chain-more:" + id.text();
  Element more = ui::div();
  more.id(more_id)
      .mark(more_id)
      .size(24)
      .flex_none()
      .rounded(4)
      .flex()
      .items_center()
      .justify_center()
      .child(widgets::icon("ellipsis", theme::kTextDim, 14))
      .tooltip("上移、下移、删除");
  more.hover([](ui::Style& st) { st.background = rgb(theme::kActiveBg); });
  more.on_mouse_down(ui::MouseButton::Left, widgets::stop_press);
  more.on_click(widgets::with_view(weak, [id, more_id](MixerView& mv, const ui::ClickEvent&, ui::Window&) {
    mv.open_menu(MixerMenu{.kind = MenuKind::Slot, .effect = id, .anchor = more_id});
  }));
  row.child(std::move(more));
  return row;
}

}  // namespace tavrin::app::mixer
