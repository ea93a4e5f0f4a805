// One mixer strip: frame, name chip and rename box, inputs and route rows, pan knob, sends, slot
// previews (the fader and buttons below are in fader_view.cpp).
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
#include "widgets/dial.hpp"
#include "widgets/numfield.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::mixer {

namespace {

using ui::Element;

using theme::rgb;

}  // namespace

// Builds one strip top to bottom from the current project state: colour bar, name, inputs, route,
// pan, sends, slot previews, then fader, value box and buttons. Each row method reads the state
// again and returns a finished element, and the heights in StripMetrics decide which optional rows
// exist. The handlers hold a weak handle to the view plus the track's ref or an effect or channel
// id, so they act on the state as it is when the event comes. Transient things such as the
// selection, the rename in progress and the shown effect are read from ps.
Element MixerView::strip(ui::Window&, MixerTrackRef ref, const StripMetrics& m) {
  const AppState& s = state_.read();
  const model::Project& p = s.project();
  const model::MixerTrack* t = p.mixer_track(ref);
  // A ref that no longer names a track gives an empty element. pan_row and slot_previews
  // dereference the same lookup unchecked and rely on this test having passed.
  if (t == nullptr) return ui::div();
  const std::string key = strip_key(ref);
  const float width = strip_width(m, ref);
  const std::optional<std::uint32_t> accent = single_colour(p, ref);
  const bool selected = ps.selected == ref;
  const bool suppressed = solo_suppressed(p, ref);
  const std::uint32_t colour = strip_colour(p, ref);
  // Handlers outlive this call, so they capture the weak handle and the ref by value, not t or p,
  // which may be gone by the time of the event.
  const auto weak = self_;

  Element inner = ui::div();
  // The frame is 4 px narrower than the strip and centred in the outer element, which leaves 2 px
  // on either side. A compact strip of 88 px therefore has an 84 px frame, and it is the frame
  // that carries the strip's id and mark.
  inner.id("strip:" + key)
      .mark("strip:" + key)
      .w(width - 4)
      .h_full()
      .flex_col()
      .border(2, rgb(0))
      .rounded(4)
      .overflow_hidden()
      .bg(rgb(strip_background(accent, selected)));
  // The 2 px border is there whether or not the strip is selected, so selecting changes its colour
  // and shifts nothing. In the compact layout an unselected frame takes the panel's background
  // colour and blends in.
  inner.border_color(
      rgb(selected ? accent.value_or(theme::kTextBright) : (m.compact ? theme::kPanelBg : theme::kBorder)));
  // Selection happens on the press, not on the release, and a press in a row below arrives here by
  // bubbling. A child that stops the press has to select the strip itself if it wants that, as the
  // route row does.
  inner.on_mouse_down(ui::MouseButton::Left, [weak, ref](const ui::MouseDownEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) v->update([&](MixerView& mv) { mv.select(ref); });
  });
  if (!m.compact) inner.child(ui::div().w_full().h(4).flex_none().bg(rgb(colour)));
  inner.child(name_row(ref, m, accent, t->mute || suppressed));
  if (m.inputs_row_h > 0) inner.child(inputs_row(ref, m));
  if (m.route_row_h > 0 && !ref.is_master()) inner.child(route_row(ref, m));
  // The master has no route to choose, so it gets a fixed label without a handler. The row keeps
  // the height of the other strips' route row, which keeps the rows below it level across the
  // strips.
  if (m.route_row_h > 0 && ref.is_master()) {
    inner.child(ui::div()
                    .id("route:" + key)
                    .mark("route:" + key)
                    .w_full()
                    .h(m.route_row_h)
                    .flex_none()
                    .flex()
                    .items_center()
                    .justify_center()
                    .px(4)
                    .child(widgets::text("→ 输出", 11, 16, theme::kTextFaint)));
  }
  inner.child(pan_row(ref, m, colour));
  if (m.sends_row_h > 0) inner.child(sends_row(ref, m, colour));
  if (m.preview_count > 0) inner.child(slot_previews(ref, m));
  inner.child(fader_area(ref, m, colour));
  inner.child(value_box(ref, m));
  inner.child(buttons_row(ref, m));
  // This spacer takes the height left over, so the rows above keep their own heights and stay at
  // the top. Its minimum keeps a small gap at the foot when the height is tight.
  inner.child(ui::div().flex_1().min_h(m.compact ? 2 : 4));

  Element outer = ui::div();
  outer.w(width).h_full().flex_none().flex().justify_center().child(std::move(inner));
  return outer;
}

// Returns one of two forms: the text box while this track is being renamed, otherwise the name
// chip. Both sit in a row of the same height, so starting a rename does not move the rest of the
// strip.
Element MixerView::name_row(MixerTrackRef ref, const StripMetrics& m, std::optional<std::uint32_t> accent,
                            bool dim) {
  const std::string key = strip_key(ref);
  const auto weak = self_;
  const std::string title = track_title(state_.read().project().mixer, ref);
  Element row = ui::div();
  row.w_full().h(m.name_row_h).flex_none().flex().items_center();
  if (ps.renaming == ref) {
    Element box = widgets::field_box();
    box.flex_1()
        .mx(4)
        .px(4)
        .h(m.compact ? 22 : 26)
        .flex()
        .items_center()
        .border_color(rgb(theme::kTextBright))
        .text_size(13)
        .line_height(20)
        .text_color(rgb(theme::kText));
    box.child(ui::text_input(rename_input_));
    box.on_mouse_down(ui::MouseButton::Left, widgets::stop_press);
    // Ends the rename without storing the text: the rename state is cleared first, then focus goes
    // back and the view redraws. The event is stopped so that the same Escape does not also act
    // further out.
    auto cancel = [weak](ui::Window& win) {
      win.stop_propagation();
      if (auto v = weak.upgrade()) {
        v->update([](MixerView& mv) {
          mv.ps.renaming.reset();
          mv.focus_back();
          mv.redraw();
        });
      }
    };
    // Escape can arrive as a raw key or as the input's bound action, so both lead to cancel. They
    // are captured at the box, which sees them before the text input inside it.
    box.capture_key_down([cancel](const ui::KeyEvent& ev, ui::Window& win) {
      if (ev.key == "escape") cancel(win);
    });
    box.capture_action(std::string(ui::input_action::kEscape), cancel);
    row.child(std::move(box));
    return row;
  }
  // Without an accent the chip is neutral and looks the same muted or not. With one, the chip is
  // filled with the accent, or its dimmed form when the strip is muted or suppressed by a solo,
  // and the text switches to the window background colour for contrast.
  std::uint32_t fill = ref.is_master() ? theme::kFieldBg : theme::kHoverBg;
  std::uint32_t text = theme::kText;
  if (accent) {
    fill = dim ? dimmed_chip(*accent) : *accent;
    text = theme::kWindowBg;
  }
  Element chip = ui::div();
  chip.id("name:" + key)
      .mark("name:" + key)
      .flex_1()
      .min_w(0)
      .mx(4)
      .px(4)
      .h(m.name_row_h - (m.compact ? 2 : 6))
      .rounded(4)
      .flex()
      .items_center()
      .justify_center()
      .bg(rgb(fill))
      .overflow_hidden();
  // A flex child does not shrink below its content by default, so the zero minimum width is what
  // lets a long title be cut short. The tooltip carries the whole title.
  chip.child(widgets::text(title, 13, 20, text).font_weight(500).truncate().min_w(0));
  chip.tooltip(ref.is_master() ? title : fmt::format("{} · 双击改名", title));
  if (!ref.is_master()) {
    // Exactly two clicks start the rename, so a third quick click does not start it again. The
    // presses before it are not stopped here and select the strip as usual.
    chip.on_click([weak, ref](const ui::ClickEvent& ev, ui::Window&) {
      if (ev.click_count() != 2) return;
      if (auto v = weak.upgrade()) v->update([&](MixerView& mv) { mv.start_rename(ref); });
    });
  }
  // The right press is stopped and selects the track itself before opening the menu, so the menu's
  // track and the selected strip agree. The menu opens at the pointer, hence the x and y.
  chip.on_mouse_down(ui::MouseButton::Right, [weak, ref](const ui::MouseDownEvent& ev, ui::Window& w) {
    w.stop_propagation();
    if (auto v = weak.upgrade()) {
      v->update([&](MixerView& mv) {
        mv.select(ref);
        mv.open_menu(
            MixerMenu{.kind = MenuKind::StripActions, .track = ref, .x = ev.position.x, .y = ev.position.y});
      });
    }
  });
  row.child(std::move(chip));
  return row;
}

Element MixerView::inputs_row(MixerTrackRef ref, const StripMetrics& m) {
  const AppState& s = state_.read();
  const InputsText it = inputs_text(s.project(), ref);
  const std::string id = "source:" + strip_key(ref);
  const auto weak = self_;
  Element row = ui::div();
  row.id(id)
      .mark(id)
      .w_full()
      .h(m.inputs_row_h)
      .flex_none()
      .flex()
      .items_center()
      .justify_center()
      .gap(3)
      .overflow_hidden();
  for (std::uint32_t c : it.dots) row.child(ui::div().size(6).rounded(3).flex_none().bg(rgb(c)));
  row.child(
      widgets::text(it.label, 11, 16, it.suppressed ? theme::kAccent : theme::kTextDim).truncate().min_w(0));
  row.tooltip(it.tooltip);
  // The first sending channel is looked up while building and kept by id. It stays empty for the
  // master, whose ref has no track index to look up, and for a track that nothing feeds.
  std::optional<model::ChannelId> first;
  if (!ref.is_master()) {
    const auto from = senders(s.project(), ref.index);
    if (!from.empty()) first = from.front().id;
  }
  // A click runs this for each count: the first one selects, and the second selects again, which
  // changes nothing, then opens the instrument. With no sender a double click just selects.
  row.on_click([weak, ref, first](const ui::ClickEvent& ev, ui::Window&) {
    auto v = weak.upgrade();
    if (!v) return;
    v->update([&](MixerView& mv) {
      mv.select(ref);
      if (ev.click_count() == 2 && first) mv.open_instrument(first);
    });
  });
  return row;
}

// Needs a numbered track, since it uses ref.index directly; strip() does not call it for the
// master.
Element MixerView::route_row(MixerTrackRef ref, const StripMetrics& m) {
  const RouteText rt = route_text(state_.read().project(), ref.index);
  const std::string id = "route:" + strip_key(ref);
  const auto weak = self_;
  Element row = ui::div();
  row.id(id).mark(id).w_full().h(m.route_row_h).flex_none().flex().items_center().justify_center().px(4);
  Element chip = widgets::field_box();
  chip.w_full().h(m.route_row_h - 4).px(4).gap(2).flex().items_center().cursor(ui::Cursor::Pointer);
  if (rt.to_track) chip.border_color(rgb(theme::kStrongBorder));
  chip.hover([](ui::Style& st) { st.background = rgb(theme::kHoverBg); });
  chip.child(widgets::text(rt.label, 11, 16, rt.to_track ? theme::kText : theme::kTextDim)
                 .truncate()
                 .flex_1()
                 .min_w(0));
  chip.child(widgets::icon("chevron-down", theme::kTextDim, 10));
  row.child(std::move(chip));
  row.tooltip(rt.tooltip);
  // The press ends here, so the strip's own handler does not run and the selection is made
  // explicitly. The menu is anchored to this row by id instead of the pointer position, so the
  // anchor must stay equal to the id and mark set above.
  row.on_mouse_down(ui::MouseButton::Left, [weak, ref, id](const ui::MouseDownEvent&, ui::Window& w) {
    w.stop_propagation();
    if (auto v = weak.upgrade()) {
      v->update([&](MixerView& mv) {
        mv.select(ref);
        mv.open_menu(MixerMenu{.kind = MenuKind::Output, .track = ref, .anchor = id});
      });
    }
  });
  return row;
}

// Wraps the view's single value input, so its text and invalid flag belong to whichever value is
// being typed. Text that does not read leaves the box open with the flag set, and cancelling
// closes it with the value unchanged. The view must be alive here, because the upgraded handle is
// taken without a test.
Element MixerView::typing_box(std::string id, float w, float h) {
  Element box = widgets::entry_box<MixerView>(
      value_input_, ps.value_invalid, self_.upgrade().value(),
      [](MixerView& v, ui::Window&) { v.commit_value(false); },
      [](MixerView& v, ui::Window&) { v.stop_typing(); });
  box.id(id).mark(id).w(w).h(h).flex_none();
  return box;
}

// Shows either the typed entry or the dial with its readout. The track must exist, as the lookup
// is dereferenced at once.
Element MixerView::pan_row(MixerTrackRef ref, const StripMetrics& m, std::uint32_t colour) {
  const model::MixerTrack& t = *state_.read().project().mixer_track(ref);
  const std::string key = strip_key(ref);
  const auto weak = self_;
  Element row = ui::div();
  row.w_full().h(m.pan_row_h).flex_none().flex().items_center().justify_center();
  const std::shared_ptr<widgets::KnobLaw> law = pan_law(ref);
  // The knob control is shared by the knobs of the view and tells them apart by the law's id.
  // While this id is being typed into, the entry replaces both dial and readout, and the rest of
  // the method is skipped.
  if (knobs_.read().typing() == law->id) {
    Element entry = knobs_.read().entry();
    entry.id("pan-entry:" + key).mark("pan-entry:" + key).w(76).h(22).flex_none();
    row.child(std::move(entry));
    return row;
  }
  const float shown = shown_pan(t, ref, ps.automated);
  const float percent = values::knob_display(values::Knob::Pan, shown);
  const bool active = knobs_.read().dragging(law->id);
  const float d = m.knob;
  // Selects the strip when the knob is used. It writes to the AppState handed in by the caller
  // instead of calling mv.select, so the selection is made within the change already under way.
  law->touch = [weak, ref](AppState& s) {
    if (auto v = weak.upgrade()) v->update([&](MixerView& mv) { mv.ps.select(s, ref); });
  };
  Element body = ui::div();
  body.size(d).flex_none();
  // Painting happens after this method has returned, so the canvas takes copies of the values and
  // refers to no locals.
  body.child(ui::canvas({}, [percent, colour, active, d](ui::Bounds b, ui::Painter& p, ui::Window&) {
               widgets::paint_dial(values::knob_dial(values::Knob::Pan, b.x, b.y, b.width, d, percent),
                                   colour, active, p);
             }).size(d));
  body.tooltip(pan_tooltip(shown));
  Element knob = knobs_.read().knob(law, std::move(body));
  Element texts = ui::div();
  texts.flex().gap(4).items_center();
  texts.child(widgets::text("声像", 11, 16, theme::kTextDim));
  texts.child(widgets::num(values::format_knob(values::Knob::Pan, percent), 11, 16, theme::kText));
  // Compact strips put the readout beside the dial; the taller layout stacks it underneath.
  if (m.compact) {
    row.gap(2);
  } else {
    row.flex_col();
  }
  row.child(std::move(knob)).child(std::move(texts));
  return row;
}

Element MixerView::sends_row(MixerTrackRef ref, const StripMetrics& m, std::uint32_t colour) {
  Element row = ui::div();
  row.w_full()
      .h(m.sends_row_h)
      .flex_none()
      .flex()
      .items_start()
      .justify_center()
      .gap(2)
      .pt(2)
      .overflow_hidden();
  // The master gets the empty row, not none at all, so its fader stays level with those of the
  // other strips.
  if (ref.is_master()) return row;
  const std::vector<SendCell> cells = send_cells(state_.read().project(), ref.index, ps.automated);
  if (cells.empty()) {
    row.child(ui::div().pt(8).child(widgets::text("无发送轨", 11, 16, theme::kTextFaint)));
    return row;
  }
  const auto weak = self_;
  const std::size_t from = ref.index;
  for (const SendCell& c : cells) {
    const std::shared_ptr<widgets::KnobLaw> law = send_law(state_.read().project(), from, c.to);
    // This reference stays valid for the whole iteration because law keeps the string alive. The
    // handlers below capture the track indices instead.
    const std::string& id = law->id;
    const bool active = knobs_.read().dragging(id);
    Element body = ui::div();
    body.w(26).h(22).flex_none();
    const float value = c.knob_value;
    // A cell can stand for a send that does not exist yet; it is drawn in the neutral colour, and
    // the first drag step creates the send. Dragging such a knob up by 10 px, for instance, leaves
    // a send at -55 dB.
    const std::uint32_t kc = c.exists ? colour : theme::kStrongBorder;
    body.child(ui::canvas({},
                          [value, kc, active](ui::Bounds b, ui::Painter& p, ui::Window&) {
                            widgets::paint_dial(
                                values::knob_dial(values::Knob::Gain, b.x, b.y, b.width, 20, value), kc,
                                active, p);
                          })
                   .w(26)
                   .h(22));
    body.tooltip(c.tooltip);
    Element knob;
    if (c.disabled) {
      // A disabled send is not passed to the knob control, so it has to set its own id and mark,
      // which the control otherwise supplies. A left press still selects the strip but can change
      // no level.
      body.id(id).mark(id).opacity(0.4f);
      body.on_mouse_down(ui::MouseButton::Left, [weak, from](const ui::MouseDownEvent&, ui::Window& w) {
        w.stop_propagation();
        if (auto v = weak.upgrade()) v->update([&](MixerView& mv) { mv.select(MixerTrackRef::track(from)); });
      });
      body.on_mouse_down(ui::MouseButton::Right, widgets::stop_press);
      knob = std::move(body);
    } else {
      const std::size_t to = c.to;
      law->touch = [weak, from](AppState& s) {
        if (auto v = weak.upgrade())
          v->update([&](MixerView& mv) { mv.ps.select(s, MixerTrackRef::track(from)); });
      };
      knob = knobs_.read().knob(law, std::move(body));
      // A double click removes the send (the knob control would open typing).
      knob.capture_mouse_down([weak, from, to](const ui::MouseDownEvent& ev, ui::Window& w) {
        // The first press passes through to the knob, so an ordinary drag still works. The handler
        // runs in the capture phase, ahead of the knob, and takes the second press and any further
        // quick ones.
        if (ev.button != ui::MouseButton::Left || ev.click_count < 2) return;
        w.stop_propagation();
        if (auto v = weak.upgrade()) {
          v->update([&](MixerView& mv) {
            mv.act([&](AppState& s, PanelState& p) { p.send_double_click(s, from, to); });
          });
        }
      });
    }
    Element cell = ui::div();
    cell.w(28).flex_none().flex_col().items_center();
    cell.child(std::move(knob));
    cell.child(widgets::text(c.short_name, 11, 16, c.exists ? theme::kTextDim : theme::kTextFaint)
                   .overflow_hidden()
                   .flex_none());
    cell.child(widgets::num(c.value_text, 11, 16, c.exists ? theme::kText : theme::kTextFaint).flex_none());
    row.child(std::move(cell));
  }
  return row;
}

// Always fills preview_count rows of equal height, with dashes for the unused ones, so the faders
// below line up however many effects a track has.
Element MixerView::slot_previews(MixerTrackRef ref, const StripMetrics& m) {
  const model::MixerTrack& t = *state_.read().project().mixer_track(ref);
  const std::size_t n = m.preview_count;
  const std::size_t count = t.effects.size();
  const float h = m.preview_row_h;
  const auto weak = self_;
  Element col = ui::div();
  col.w_full().flex_none().flex_col();
  for (std::size_t r = 0; r < n; ++r) {
    Element row = ui::div();
    row.w_full().h(h).flex_none().flex().items_center().px(4);
    // This test comes first so that the last branch can index t.effects[r] without a further
    // check.
    if (r >= count) {
      row.justify_center().child(widgets::text("–", 12, 18, theme::kTextFaint));
    } else if (count > n && r == n - 1) {
      // When the effects outnumber the rows, the last row gives up its own effect to show a count.
      // With 4 rows and 6 effects, rows 0 to 2 show effects and row 3 reports 6 - 3 = 3 more,
      // which includes the one it displaced. With exactly 4 effects all of them are shown.
      Element more = widgets::field_box();
      more.id("slot-more", r)
          .w_full()
          .h(h - 4)
          .flex()
          .items_center()
          .justify_center()
          .child(widgets::text(fmt::format("还有 {} 个", count - r), 11, 16, theme::kTextDim));
      more.on_click(widgets::with_view(
          weak, [ref](MixerView& mv, const ui::ClickEvent&, ui::Window&) { mv.select(ref); }));
      row.child(std::move(more));
    } else {
      const model::EffectSlot& slot = t.effects[r];
      // The id is copied because slot refers into the project and the handlers run later. Finding
      // the effect by id also keeps them on the right one after slots have been reordered.
      const model::EffectId id = slot.id;
      Element lamp = ui::div();
      // The lamp is 16 px wide and as high as the row, which gives the 6 px dot a larger area to
      // click.
      lamp.id(fmt::format("slot-lamp:{}", id.text()))
          .w(16)
          .h_full()
          .flex_none()
          .flex()
          .items_center()
          .justify_center();
      Element dot = ui::div();
      dot.size(6).rounded(3);
      if (slot.enabled) {
        dot.bg(rgb(theme::kText));
      } else {
        dot.border(1, rgb(theme::kStrongBorder));
      }
      lamp.child(std::move(dot)).tooltip(slot.enabled ? "开 · 点击旁路" : "旁路 · 点击启用");
      lamp.on_mouse_down(ui::MouseButton::Left, widgets::stop_press);
      lamp.on_click(widgets::with_view(weak, [id](MixerView& mv, const ui::ClickEvent&, ui::Window&) {
        mv.act([&](AppState& s, PanelState& p) { p.toggle_effect(s, id); });
      }));
      const std::string label(params::effect_title(slot.kind));
      Element name = widgets::field_box();
      name.id("slot:" + id.text())
          .mark("slot:" + id.text())
          .flex_1()
          .min_w(0)
          .h(h - 4)
          .px(4)
          .flex()
          .items_center();
      // Marks the effect whose panel is open. When none is shown the optional is empty and matches
      // no id.
      if (ps.shown_effect == id) name.border_color(rgb(theme::kTextBright));
      name.child(
          widgets::text(label, 12, 18, slot.enabled ? theme::kText : theme::kTextFaint).truncate().min_w(0));
      name.tooltip(fmt::format("{}{} · 点击展开面板", label, slot.enabled ? "" : "（旁路）"));
      // The press is not stopped on the name, so the strip is selected first and the completed
      // click then opens the effect.
      name.on_click(widgets::with_view(
          weak, [id](MixerView& mv, const ui::ClickEvent&, ui::Window&) { mv.show_effect(id); }));
      row.child(std::move(lamp)).child(std::move(name));
    }
    col.child(std::move(row));
  }
  return col;
}

}  // namespace tavrin::app::mixer
