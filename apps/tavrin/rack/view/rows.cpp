// The rack's rows: one card per channel with mute, solo, the pan and gain knobs (the knob control), the
// colour stripe, the name chip or its rename field, the route selector, the step area (steps.cpp) and
// the end buttons.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "agent_panel/panel.hpp"
#include "browser/view.hpp"
#include "rack/commands.hpp"
#include "rack/view/parts.hpp"
#include "rack/view/rack_view.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dial.hpp"
#include "widgets/numfield.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::rack {

namespace {

using parts::label;
using theme::rgb;
using ui::Element;

}  // namespace

// The value shown comes from the channel together with the live automated values, so a change seen
// by set_automated reaches the dial through the rebuild it asks for. The knob control then wraps
// the finished element and adds the handling of drags and typing.
Element RackView::knob(const model::Channel& channel, Knob k, float diameter) {
  const float shown = shown_knob_value(k, channel, automated);
  const std::string id = knob_element_id(k, channel.id);
  const bool dragging = knobs_.read().dragging(id);
  const std::uint32_t colour = channel.color.rgb;
  Element e = ui::div();
  e.w(36).h_full().flex().items_center().justify_center();
  // The canvas captures plain copies, so painting touches neither the project nor the view. A new
  // value, colour or drag state therefore shows only after the row is built again.
  e.child(ui::canvas({}, [k, colour, dragging, diameter, shown](ui::Bounds b, ui::Painter& p, ui::Window&) {
            widgets::paint_dial(knob_dial(k, b.x, b.y, b.width, diameter, shown), colour, dragging, p);
          }).size(diameter));
  e.tooltip(knob_tooltip(k, shown));
  return knobs_.read().knob(command::knob_law(channel.id, k), std::move(e));
}

namespace {

// A cell of the card at `left`, `width` wide and the card's height, its content centred.
Element placed(float left, float width) {
  // Cells are positioned absolutely inside the card, so adding, removing or resizing one never
  // moves its neighbours. The card must stay a positioned element for these offsets to count from
  // it.
  Element b = ui::div();
  b.absolute().top(0).left(left).w(width).h_full().flex().items_center().justify_center();
  return b;
}

// Keeps a press on a row control from selecting the row under it.
void keep_press(Element& e) {
  // The card selects its channel on a left press that bubbles up to it. Stopping the press here
  // leaves the control's own click handler to do its work with the selection unchanged.
  e.on_mouse_down(ui::MouseButton::Left,
                  [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
}

}  // namespace

// Builds one card from the back to the front: row_card supplies the background layers, then the
// controls follow, and the typing entry comes last. The index must be valid in the project's
// channel list, because it is used without a check.
Element RackView::row(ui::Window& w, std::size_t index, const RowMetrics& m, bool expanded, bool any_solo,
                      const model::Pattern* pattern, std::int64_t total) {
  const AppState& s = state_.read();
  // This reference is good only while the row is being built. The helpers copy the channel's id
  // into their handlers, which run later, when the list may have changed.
  const model::Channel& c = *s.project().channels[index];
  const bool dim = dimmed(c, any_solo);
  // Null when there is no shown pattern or the pattern holds no row for this channel; the code
  // below and steps() both accept that.
  const model::PatternRow* prow = parts::row_of(pattern, c.id);
  // Marks are keyed by pattern and channel together, so a channel touched in another pattern is
  // not marked here.
  const bool marked =
      agent != nullptr && pattern != nullptr && agent->marks.rows.contains({pattern->id, c.id});

  Element card = row_card(c, index, m, expanded, s.selection.channel == c.id, marked);
  // The column positions in the metrics are shifted by 6 to become offsets inside the card. The
  // columns share this shift, so changing it for one of them alone puts that column out of line.
  card.child(placed(m.mute_x - 6, 24).child(mute_button(c, index)));
  card.child(placed(m.solo_x - 6, 24).child(solo_button(c, index, expanded)));
  // Knobs (the typed one gives its place to the typing entry, added last so that it lies over its
  // neighbours: it is wider than a knob's column).
  std::optional<Element> entry;
  // The 36 px knob cells start 2 px further left than the common shift, hence 8: a column at 60
  // gives a cell from 52 to 88.
  for (Knob k : {Knob::Pan, Knob::Gain}) {
    const float x = (k == Knob::Pan ? m.pan_x : m.gain_x) - 8;
    // The control names the typed knob by its element id, so this comparison has to use the same
    // id function as knob().
    if (knobs_.read().typing() == knob_element_id(k, c.id)) {
      Element box = knobs_.read().entry();
      box.id(knob_entry_id(c.id)).mark(knob_entry_id(c.id)).w(76).h(22).flex_none();
      keep_press(box);
      Element holder = ui::div();
      // The holder has no width of its own, so the 76 px box starts at the knob's left edge. Using
      // placed() with the column's 36 px would centre the box and push it out to both sides.
      holder.absolute().top(0).left(x).h_full().flex().items_center().child(std::move(box));
      entry = std::move(holder);
    } else {
      card.child(placed(x, 36).child(knob(c, k, m.knob_d)));
    }
  }
  // Colour stripe.
  {
    Element bar = ui::div();
    bar.w(3).h(m.stripe_h).rounded(1).bg(rgb(c.color.rgb));
    card.child(placed(m.stripe_x - 6, 3).child(std::move(bar)));
  }
  // The chip and the rename field take the same cell, so starting or ending a rename does not
  // shift the row.
  card.child(placed(m.name_x - 6, m.name_w)
                 .child(renaming == c.id ? rename_field(m) : name_chip(c, m, dim, marked)));
  card.child(placed(m.route_x - 6, m.route_w).child(route_box(c, m, expanded)));
  // Step area.
  {
    Element holder = ui::div();
    holder.absolute().top(0).left(m.steps_x - 6).w(grid.width()).h_full().flex().items_center();
    // Besides building the cells, steps() registers the row's bounds, which playhead_overlay looks
    // up. A drum row that has never been built has no entry there and gets no playing cell.
    holder.child(steps(c, prow, m, dim, total));
    card.child(std::move(holder));
  }
  // The same test as the melodic one in steps(): a row with notes shows the preview, and in the
  // expanded rack also gets the button to the piano roll.
  card.child(end_group(c, index, m, expanded && prow != nullptr && !prow->notes.empty()));
  if (entry) card.child(std::move(*entry));
  (void)w;
  // The outer box has the full row height and centres the card in it, so the space between cards
  // is the difference: a row of 40 with a card of 36 leaves 2 px above and 2 px below.
  Element outer = ui::div();
  outer.w_full().h(m.row_h).flex_none().flex().items_center().child(std::move(card));
  return outer;
}

// Adds the selection tint and the agent's bar before returning, so that the controls row() appends
// later are drawn over them. Handlers hold a weak reference, so a card does not keep the view
// alive.
Element RackView::row_card(const model::Channel& c, std::size_t index, const RowMetrics& m, bool expanded,
                           bool selected, bool marked) {
  const std::uint32_t colour = c.color.rgb;
  const auto weak = self_;
  const model::ChannelId ch = c.id;
  const std::string cid = c.id.text();
  Element card = ui::div();
  // The border is 2 px in every state and only its colour changes. Dropping it for unselected rows
  // would move the card's contents whenever the selection changes.
  card.id("row", index)
      .mark("row:" + cid)
      .relative()
      .w_full()
      .h(m.card_h)
      .rounded(4)
      .border(2, rgb(selected   ? colour
                     : expanded ? theme::kRowExpandedBorder
                                : theme::kPanelBg));
  // Receives only the presses that no control on the card has stopped, which makes the free parts
  // of the row select the channel.
  card.on_mouse_down(
      ui::MouseButton::Left,
      widgets::with_view(weak, [ch](RackView& r, const ui::MouseDownEvent&, ui::Window&) { r.select(ch); }));
  card.drag_over<browser::SoundDrag>([colour](ui::Style& st) {
    st.border_color = rgb(colour);
    st.background = rgb(theme::mix_rgb(colour, theme::kPanelBg, 0.18f));
  });
  card.on_drop<browser::SoundDrag>(
      widgets::with_view(weak, [ch](RackView& r, const browser::SoundDrag& d, ui::Window&) {
        r.run([&](AppState& st) { command::drop_sound_on_channel(st, d.entry, ch); });
      }));

  if (selected) {
    Element tint = ui::div();
    // Ends 8 px before the step area, which starts at steps_x - 6. The left corners use a radius
    // of 2 because the card's radius of 4 is reduced by its 2 px border.
    tint.absolute()
        .top(0)
        .left(0)
        .w(m.steps_x - 14)
        .h_full()
        .bg(rgb(theme::mix_rgb(colour, theme::kPanelBg, 0.18f)))
        .rounded({2, 0, 0, 2});
    card.child(std::move(tint));
  }
  if (marked)
    card.child(
        ui::div().absolute().top(0).left(0).w(2).h_full().bg(rgb(theme::kAgent)).mark("agent-bar:" + cid));
  return card;
}

Element RackView::mute_button(const model::Channel& c, std::size_t index) {
  const auto weak = self_;
  const model::ChannelId ch = c.id;
  Element b = ui::div();
  b.id("mute", index)
      .mark("mute:" + c.id.text())
      .size(24)
      .rounded(4)
      .flex()
      .items_center()
      .justify_center()
      .hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); });
  Element dot = ui::div();
  dot.size(8).rounded(4);
  // A muted channel shows a hollow ring and an audible one a filled dot of the same size, so the
  // dot's place does not change.
  if (c.mute)
    dot.border(1, rgb(theme::kStrongBorder));
  else
    dot.bg(rgb(theme::kText));
  b.child(std::move(dot));
  b.tooltip(c.mute ? "已静音 · 点击取消" : "静音");
  keep_press(b);
  // The click sets the opposite of the state this button was drawn with instead of toggling the
  // current one. Two clicks handled before a rebuild therefore both set the same value.
  b.on_click(widgets::with_view(weak, [ch, muted = c.mute](RackView& r, const ui::ClickEvent&, ui::Window&) {
    r.run([&](AppState& st) { command::set_mute(st, ch, !muted); });
  }));
  return b;
}

Element RackView::solo_button(const model::Channel& c, std::size_t index, bool expanded) {
  const auto weak = self_;
  const model::ChannelId ch = c.id;
  Element b = ui::div();
  b.id("solo", index)
      .mark("solo:" + c.id.text())
      .w(24)
      .h(expanded ? 24 : 20)
      .rounded(4)
      .border(1, rgb(c.solo ? theme::kAccent : theme::kBorder))
      .bg(rgb(c.solo ? theme::kAccent : theme::kFieldBg))
      .flex()
      .items_center()
      .justify_center();
  Element t = label("独", 12, 18, c.solo ? theme::kOnAccent : theme::kTextDim);
  // The hover background is given only to the inactive button; on an active one it would cover the
  // accent fill that shows the solo is on.
  if (c.solo)
    t.font_weight(500);
  else
    b.hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); });
  b.child(std::move(t));
  b.tooltip(c.solo ? "独奏：开" : "独奏");
  keep_press(b);
  b.on_click(widgets::with_view(weak, [ch, soloed = c.solo](RackView& r, const ui::ClickEvent&, ui::Window&) {
    r.run([&](AppState& st) { command::set_solo(st, ch, !soloed); });
  }));
  return b;
}

// Every row would show the same rename input, so the field is built only for the channel named by
// `renaming`.
Element RackView::rename_field(const RowMetrics& m) {
  const auto weak = self_;
  Element box = widgets::field_box();
  box.w(m.name_w)
      .h(m.stripe_h)
      .border_color(rgb(theme::kTextBright))
      .px(4)
      .flex()
      .items_center()
      .text_size(13)
      .line_height(20)
      .text_color(rgb(theme::kText));
  box.child(ui::text_input(rename_input_));
  keep_press(box);
  // Escape is taken in the capture phase, before the text input inside can use it, and goes no
  // further, so one key press cancels the rename and nothing else. Other keys pass through to the
  // input.
  box.capture_key_down([weak](const ui::KeyEvent& ev, ui::Window& win) {
    if (ev.key != "escape") return;
    win.stop_propagation();
    widgets::with_view(weak, [](RackView& r, ui::Window& wn) { rename_cancel(r, wn); })(win);
  });
  // Escape can also arrive as the text input's own action instead of a plain key, so that path
  // cancels in the same way.
  box.capture_action(std::string(ui::input_action::kEscape), [weak](ui::Window& win) {
    win.stop_propagation();
    widgets::with_view(weak, [](RackView& r, ui::Window& wn) { rename_cancel(r, wn); })(win);
  });
  return box;
}

Element RackView::name_chip(const model::Channel& c, const RowMetrics& m, bool dim, bool marked) {
  const auto weak = self_;
  const model::ChannelId ch = c.id;
  const std::string cid = c.id.text();
  const std::uint32_t colour = c.color.rgb;
  Element chip = ui::div();
  chip.id("name:" + cid)
      .mark("name:" + cid)
      .w(m.name_w)
      .h(m.stripe_h)
      .rounded(4)
      .px(8)
      .flex()
      .items_center()
      .gap(4)
      .bg(rgb(dim ? theme::mix_rgb(colour, theme::kPanelBg, 0.45f) : colour))
      .overflow_hidden();
  Element name = label(c.name, 13, 20, theme::kWindowBg);
  // The minimum width of 0 lets the name shrink below the length of its text and be cut off, which
  // keeps room in the chip for the mute label and the agent's tag.
  name.font_weight(500).truncate().flex_1().min_w(0);
  chip.child(std::move(name));
  if (c.mute) chip.child(label("静音", 12, 18, theme::kWindowBg));
  if (marked) chip.child(agent_panel::ai_tag());
  chip.tooltip(fmt::format("{} · 双击改名，右键更多", c.name));
  // Both clicks of a double click come through here: the first selects the channel, the second
  // selects it again and starts the rename. A third click has a count of 3 and does not restart
  // it.
  chip.on_click(widgets::with_view(weak, [ch](RackView& r, const ui::ClickEvent& ev, ui::Window&) {
    r.select(ch);
    if (ev.click_count() == 2) r.start_rename(ch);
  }));
  // This sets the menu directly so that it opens at the pointer, while the more button goes
  // through open_menu with an element as its anchor. Capturing by reference is fine because the
  // inner function is called at once.
  chip.on_mouse_down(ui::MouseButton::Right, [weak, ch](const ui::MouseDownEvent& ev, ui::Window& win) {
    win.stop_propagation();
    widgets::with_view_notify(weak, [&](RackView& r) {
      r.select(ch);
      r.menu = RackMenu{MenuKind::Row, ch, Knob::Gain, ev.position};
    })();
  });
  return chip;
}

Element RackView::route_box(const model::Channel& c, const RowMetrics& m, bool expanded) {
  const auto weak = self_;
  const model::ChannelId ch = c.id;
  const std::string rid = "route:" + c.id.text();
  Element box = widgets::field_box();
  box.id(rid)
      .mark(rid)
      .w(m.route_w)
      .h(expanded ? 24 : 22)
      .pl(6)
      .pr(2)
      .flex()
      .items_center()
      .justify_between()
      .hover([](ui::Style& st) {
        st.background = rgb(theme::kHoverBg);
        st.border_color = rgb(theme::kStrongBorder);
      });
  // Mixer tracks are stored from zero and shown from one, so a stored 0 reads as 1, here and in
  // the tooltip.
  box.child(widgets::num(std::to_string(c.mixer_track + 1), 12, 18, theme::kText));
  box.child(widgets::icon("kel-caret-down", theme::kTextDim, 12));
  box.tooltip(fmt::format("送往混音轨 {}", c.mixer_track + 1));
  keep_press(box);
  // The box's element id is also the anchor handed to open_menu, so the two must stay the same
  // string.
  box.on_click(widgets::with_view(weak, [ch, rid](RackView& r, const ui::ClickEvent&, ui::Window&) {
    r.open_menu(MenuKind::Route, rid, ch);
  }));
  return box;
}

Element RackView::end_group(const model::Channel& c, std::size_t index, const RowMetrics& m, bool piano) {
  const auto weak = self_;
  const model::ChannelId ch = c.id;
  Element end = ui::div();
  // Starts 8 px after the step area's right edge, using the same steps_x - 6 origin as the step
  // holder in row(). The buttons flow from there, so the more button moves left when there is no
  // piano button.
  end.absolute().top(0).left(m.steps_x - 6 + grid.width() + 8).h_full().flex().items_center().gap(4);
  if (piano) {
    Element button = widgets::icon_button("piano", index, "piano", true, false);
    button.tooltip("在钢琴卷帘里编辑");
    button.on_click(widgets::with_view(weak, [ch](RackView& r, const ui::ClickEvent&, ui::Window&) {
      r.run([&](AppState& st) { command::open_in_piano_roll(st, ch); });
    }));
    end.child(std::move(button));
  }
  const std::string mid = "more:" + c.id.text();
  Element more = ui::div();
  more.id(mid)
      .mark(mid)
      .size(28)
      .rounded(4)
      .border(1, ui::Color{})
      .flex()
      .items_center()
      .justify_center()
      .hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); })
      .active([](ui::Style& st) { st.background = rgb(theme::kActiveBg); });
  more.child(widgets::icon("ellipsis", theme::kTextDim, 16));
  more.tooltip("改名、移动、删除");
  keep_press(more);
  more.on_click(widgets::with_view(weak, [ch, mid](RackView& r, const ui::ClickEvent&, ui::Window&) {
    r.open_menu(MenuKind::Row, mid, ch);
  }));
  end.child(std::move(more));
  return end;
}

}  // namespace tavrin::app::rack
