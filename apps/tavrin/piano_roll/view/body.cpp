// The body: the canvas that replays the scene, the playhead overlay repainted on live values alone, the
// readout card, the pointer handlers and the cursor.
#include <algorithm>
#include <cmath>

#include "automation/labels.hpp"
#include "piano_roll/texts.hpp"
#include "piano_roll/view/roll_view.hpp"
#include "theory/pitch.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

namespace th = theme;

namespace {

// Notes are many boxes of a few sizes and colours: rounded and bordered ones come from kept images.
constexpr app::scene::Options kReplay{.stamp_boxes = true};

// Scene coordinates start at the canvas's own corner, so the offset comes in only here. The border
// line goes last, over whatever the scene drew in its top row.
void replay(const Scene& scene, ui::Bounds b, ui::Painter& p) {
  app::scene::replay(p, scene, {b.x, b.y}, kReplay);
  p.fill_rect({b.x, b.y, b.width, 1}, theme::rgb(th::kBorder));
}

// Picks the cursor by priority: a running drag, then the held Cmd key, then the note under the
// pointer, then the tool. A drag keeps its own cursor wherever the pointer goes, so a resize that
// leaves the note's edge still shows the resize arrows.
ui::Cursor cursor_of(const Panel& p) {
  if (p.drag) {
    return std::visit(
        [&](const auto& d) {
          using T = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<T, Marquee>) return ui::Cursor::Default;
          if constexpr (std::is_same_v<T, Move>) return ui::Cursor::Grabbing;
          if constexpr (std::is_same_v<T, Resize>) return ui::Cursor::ResizeLeftRight;
          if constexpr (std::is_same_v<T, VelocityDrag>) return ui::Cursor::ResizeUpDown;
          // The drag kinds not named above show the tool's cursor, as if nothing were dragged.
          return p.tool == Tool::Select ? ui::Cursor::Default : ui::Cursor::Crosshair;
        },
        *p.drag);
  }
  // Cmd outranks the hover: over a note's edge the brush shows the default cursor instead of the
  // resize arrows. The eraser is exempt and keeps its crosshair.
  if (p.cmd_held && p.tool != Tool::Eraser) return ui::Cursor::Default;
  if (p.hover) {
    if (p.tool == Tool::Eraser) return ui::Cursor::Crosshair;
    return p.hover->part == HoverPart::Edge ? ui::Cursor::ResizeLeftRight : ui::Cursor::Grab;
  }
  return p.tool == Tool::Select ? ui::Cursor::Default : ui::Cursor::Crosshair;
}

// Filled by position, so the order shift, alt, cmd has to match the fields of Mods; the drag
// capture in render() relies on the same order.
Mods mods_of(const ui::Modifiers& m) {
  return {m.shift, m.alt, m.cmd};
}

}  // namespace

// Gathers what both canvases draw into one snapshot, so painting later reads neither the panel nor
// the project. The notes, the selection and the hint are moved out of `shown`: the caller has to
// take anything else it wants from them first.
std::shared_ptr<const CanvasData> RollView::paint_input(const Target& t, Shown&& shown) {
  const AppState& st = state_.read();
  const model::Project& project = st.project();
  auto d = std::make_shared<CanvasData>();
  if (panel.drag)
    if (const auto* m = std::get_if<Marquee>(&*panel.drag))
      d->marquee = MarqueeRect{m->start_tick, m->tick, m->start_row, m->row};
  if (panel.hover) d->hovered = panel.hover->id;
  d->notes = std::move(shown.notes);
  d->selection = std::move(shown.selection);
  // body() puts the address of this object in the backdrop key, so a different object here means a
  // new backdrop, even with equal contents.
  if (panel.ghosts) d->ghosts = ghosts_.get(st, t, reveal_);
  if (panel.sounding)
    for (model::Pitch p : panel.sounding->second) d->lit.push_back(p);
  // The pressed key joins the sounding pitches without a check for duplicates, so a pitch that
  // sounds and is pressed is in the list twice.
  if (panel.press && panel.press->kind == Press::Kind::Key) d->lit.push_back(panel.press->pitch);
  d->view = panel.view;
  d->length = t.length;
  d->hint = std::move(shown.hint);
  if (agent_ != nullptr) d->marks = agent_->marks.notes(t.pattern, t.channel);
  if (const model::Channel* ch = project.channel(t.channel)) d->colour = ch->color.rgb;
  d->key = project.key;
  d->numerator = project.meter.numerator;
  d->denominator = project.meter.denominator;
  if (st.lane_target) {
    if (const model::ParamDesc* desc = st.lane_target->desc(project)) {
      LaneModel lane;
      lane.desc = *desc;
      // During a lane drag the points come from the drag, not from the project: the picture
      // follows the pointer while the stored lane is still the old one.
      if (panel.lane_drag) {
        lane.points = panel.lane_drag->points;
        lane.active = panel.lane_drag->index;
      } else if (const model::AutomationLane* l = project.automation_lane(t.pattern, *st.lane_target)) {
        lane.points = l->points;
        lane.enabled = l->enabled;
      }
      // A parameter without a current value falls back to its default before the conversion, so
      // the lane has a value to show in either case.
      lane.current = desc->normalized(st.lane_target->current_value(project).value_or(desc->default_value));
      d->automation = std::move(lane);
      d->lane_label = automation::param_label(project, *st.lane_target);
    }
  }
  d->scale_highlight = panel.scale_highlight;
  d->snap = panel.snap;
  // The front canvas is retained under this count, so a new snapshot has to raise it or the old
  // picture would stay on screen.
  ++paint_builds_;
  return d;
}

// Builds the body in layers: the backdrop, the front scene, the playhead, then the readout card
// and the lane bubble. Two keys decide what is rebuilt: `paint_key_` guards the snapshot and the
// front scene, `backdrop_key_` the slower changing layer beneath. The scenes themselves are built
// in the paint callbacks, where the bounds and the pixel ratio are known.
ui::Element RollView::body(ui::Window&, const Target& t) {
  const AppState& st = state_.read();
  // Apart from the view and the canvas size, a change of the panel shows up here through `gen_`
  // alone. A handler that changes what is drawn has to move `gen_` too, or the old snapshot is
  // used again.
  const PaintKey key{st.project().revision, gen_, panel.view, panel.canvas, st.lane_target};
  std::optional<model::Note> focus;
  // While a reveal runs the shown notes change with time: build every render then.
  if (paint_key_ != key || !paint_ || reveal_) {
    // The panel's selection, compared and copied only after something else than a drag step ran (a
    // drag step of a large selection neither walks nor copies it).
    if (!selection_ || selection_gen_ != gen_ || selection_revision_ != st.project().revision) {
      // Equal contents under a new `gen_` keep the shared set as it is; the copy is made only when
      // the selection really differs.
      if (!selection_ || *selection_ != panel.selection)
        selection_ = std::make_shared<const IdSet>(panel.selection);
      selection_gen_ = gen_;
      selection_revision_ = st.project().revision;
    }
    Shown shown = shown_notes(panel, t.notes(st.project()), t, reveal_, selection_);
    // Kept in a member because a render that skips this block still needs it for the readout, and
    // read before `shown` is moved away on the next line.
    focus_note_ = shown.focus;
    paint_ = paint_input(t, std::move(shown));
    // A fresh holder instead of an emptied one: a canvas from an earlier render holds the old one
    // and can go on replaying the scene that matches its data.
    scene_ = std::make_shared<std::optional<Scene>>();
    paint_key_ = key;
    const CanvasData& d = *paint_;
    // The shown notes, the selection, the hover and the marquee are left out on purpose of this
    // key, so a hover or a note drag builds a new front scene over the same backdrop. The last
    // field tells whether an automation lane is shown.
    BackdropKey bk{d.ghosts.get(),
                   d.view,
                   panel.canvas,
                   d.length,
                   static_cast<int>(d.numerator),
                   static_cast<int>(d.denominator),
                   d.snap,
                   d.key,
                   d.scale_highlight,
                   d.colour,
                   !d.lane_label};
    if (backdrop_key_ != bk || !backdrop_) {
      backdrop_key_ = std::move(bk);
      backdrop_ = std::make_shared<std::optional<std::pair<float, std::vector<Layer>>>>();
      ++backdrop_builds_;
    }
  }
  focus = focus_note_;
  const auto weak = self_;
  ui::Element b = ui::div();
  b.id("pr-body")
      .flex_1()
      .basis(ui::Length::px(0))
      .min_h(0)
      .relative()
      .overflow_hidden()
      .bg(theme::rgb(th::kWindowBg))
      .cursor(cursor_of(panel));

  // The paint callbacks hold these shared pointers by value, because the members may already point
  // to the next render's objects when a callback runs.
  auto data = paint_;
  auto scene = scene_;
  auto backdrop = backdrop_;
  ui::Element under = ui::canvas({}, [data, backdrop](ui::Bounds bounds, ui::Painter& p, ui::Window&) {
    const float scale = p.device_pixel_ratio();
    // Built on the first paint and again when the pixel ratio changes. A backdrop built at 1.0 and
    // painted at 2.0 fails the comparison and is replaced; a second paint at 2.0 replays it.
    if (!*backdrop || (*backdrop)->first != scale)
      *backdrop = std::make_pair(
          scale, build_backdrop(*data, Canvas{bounds.x, bounds.y, bounds.width, bounds.height}, scale));
    app::scene::replay(p, (*backdrop)->second, {bounds.x, bounds.y}, kReplay);
  });
  // Retained under its own count, so a new front scene alone does not redraw this picture.
  under.absolute().inset(0).retain(backdrop_builds_);
  b.child(std::move(under));
  ui::Element canvas = ui::canvas(
      [weak](ui::Bounds bounds, ui::Window&) {
        probe::set("pr:body", bounds);
        auto s = weak.upgrade();
        if (!s) return;
        bool changed = false;
        s->update([&](RollView& rv) {
          // The size is known after layout only, so the first render works with the previous
          // canvas. set_canvas tells whether it differs; if so, the next render finds another
          // `panel.canvas` in the paint key and builds anew.
          changed = rv.state_.update([&](AppState& a) {
            return rv.panel.set_canvas(a, Canvas{bounds.x, bounds.y, bounds.width, bounds.height});
          });
          if (changed) rv.changed();
        });
        // Asked for only on a change: an unconditional notify would make each layout call for
        // another render, without end.
        if (changed) s->notify();
      },
      [data, scene](ui::Bounds bounds, ui::Painter& p, ui::Window&) {
        if (!*scene)
          *scene = build_scene(*data, Canvas{bounds.x, bounds.y, bounds.width, bounds.height},
                               p.device_pixel_ratio(), ScenePart::Front);
        replay(**scene, bounds, p);
      });
  // The scene changes only with its paint input: a notify that changed neither (a playback step) draws
  // the last picture again. Its copy holds the backdrop beneath, which changes only with a new paint input.
  canvas.absolute().inset(0).retain(paint_builds_);
  b.child(std::move(canvas));
  b.child(ui::div().absolute().inset(0).child(playhead()));
  // readout() dereferences `panel.pointer`, so the check belongs to its precondition.
  if (focus && panel.pointer) {
    const Area a = panel.area();
    b.child(readout(*focus, a.w, a.h));
  }
  // The lane value bubble while a point is dragged.
  if (panel.lane_drag && !panel.lane_drag->handle &&
      panel.lane_drag->index < panel.lane_drag->points.size()) {
    const LaneDrag& ld = *panel.lane_drag;
    if (const model::ParamDesc* desc = ld.target.desc(st.project())) {
      const model::AutomationPoint& pt = ld.points[ld.index];
      const std::string text = st.project().meter.format(pt.at) + " · " +
                               lane_value_text(st.project(), ld.target, *desc, pt.value);
      // Sits to the right of and above the last drag position, but not above the body's top: with
      // `last_y` at 100 the top is 72, with `last_y` at 10 it is 0 instead of -18.
      b.child(ui::div()
                  .id("pr-lane-value")
                  .mark("pr:lane-value")
                  .absolute()
                  .left(ld.last_x + 12)
                  .top(std::max(ld.last_y - 28, 0.0f))
                  .pt(2)
                  .pb(2)
                  .pl(8)
                  .pr(8)
                  .rounded(4)
                  .bg(theme::rgb(th::kFieldBg))
                  .border(1, theme::rgb(th::kStrongBorder))
                  .child(widgets::num(text, 12, 18, th::kText)));
    }
  }

  b.on_mouse_down(ui::MouseButton::Left, [weak](const ui::MouseDownEvent& e, ui::Window& w) {
    w.stop_propagation();
    auto s = weak.upgrade();
    if (!s) return;
    // The focus comes first, so the keys bound to the roll's context work right after a press on
    // the canvas.
    w.focus(s->read().focus());
    s->update([&](RollView& rv) {
      rv.act(
          [&](Panel& p, AppState& a) {
            p.mouse_down(a, {e.position.x, e.position.y}, e.click_count, mods_of(e.modifiers));
          },
          true);
    });
  });
  b.on_mouse_down(ui::MouseButton::Right,
                  widgets::with_view(weak, [](RollView& rv, const ui::MouseDownEvent& e, ui::Window& w) {
                    w.stop_propagation();
                    rv.act(
                        [&](Panel& p, AppState& a) {
                          p.right_down(a, {e.position.x, e.position.y}, mods_of(e.modifiers));
                        },
                        true);
                  }));
  // The pointer over the body, moved or not: the hover and the cursor follow it and the held keys.
  const auto hover = [weak](ui::Point at, ui::Modifiers mods, bool held) {
    auto s = weak.upgrade();
    if (!s) return;
    bool redraw = false;
    s->update([&](RollView& rv) {
      // hover_move answers whether anything visible changed. Most pointer moves can then end here,
      // without a new `gen_` or a render.
      redraw = rv.panel.hover_move(rv.state_.read(), {at.x, at.y}, mods_of(mods), held);
      if (redraw) rv.changed();
    });
    if (redraw) s->notify();
  };
  b.on_mouse_move([hover](const ui::MouseMoveEvent& e, ui::Window&) {
    hover(e.position, e.modifiers, e.left_down || e.right_down);
  });
  // Ctrl, Alt or Shift pressed or released without a move: as a move where the pointer is, so the
  // cursor and the hover follow the keys at once.
  b.on_modifiers_changed([hover](const ui::ModifiersChangedEvent& e, ui::Window&) {
    hover(e.position, e.modifiers, e.left_down || e.right_down);
  });
  b.on_hover([weak](bool hovered, ui::Window&) {
    // Entering needs nothing: the move that comes with it sets the hover.
    if (hovered) return;
    auto s = weak.upgrade();
    if (!s) return;
    bool redraw = false;
    s->update([&](RollView& rv) {
      redraw = rv.panel.hover_leave();
      if (redraw) rv.changed();
    });
    if (redraw) s->notify();
  });
  b.on_scroll_wheel(widgets::with_view(weak, [](RollView& rv, const ui::ScrollWheelEvent& e, ui::Window& w) {
    w.stop_propagation();
    const ui::Point d = e.scaled_lines(kWheelLinePx);
    // Scrolling edits nothing, so act() redraws this view and leaves the state's observers alone.
    rv.act(
        [&](Panel& p, AppState& a) {
          p.on_scroll(a, {e.position.x, e.position.y}, d.x, d.y, mods_of(e.modifiers));
        },
        false);
  }));
  b.on_pinch(widgets::with_view(weak, [](RollView& rv, const ui::PinchEvent& e, ui::Window& w) {
    w.stop_propagation();
    rv.act(
        [&](Panel& p, AppState& a) {
          p.on_pinch(a, {e.position.x, e.position.y}, e.delta, mods_of(e.modifiers));
        },
        false);
  }));
  return b;
}

// Makes the overlay canvas for the playhead. The drawing holds the state and the shared view but
// not the RollView, so a live repaint follows the position without a render of the roll.
ui::Element RollView::playhead() {
  const auto state = state_;
  const auto view = shared_view_;
  const auto draw = [state, view](ui::Bounds b, ui::Painter& p, Ticks position) {
    const std::optional<Ticks> tick = pattern_tick(state.read(), position);
    if (!tick) return;
    // The lower bounds keep the limits below in order in a tiny body: at a width of 40 the code
    // goes on with 77, and x may lie between 58 and 71.
    const float width = std::max(b.width, 77.0f), height = std::max(b.height, 173.0f);
    const float x = tick_x(*view, static_cast<double>(*tick));
    // x counts from the canvas's left edge. In a body 800 wide the playhead is drawn from 58 to
    // 794 and skipped outside, so it covers neither the keys nor the right edge.
    if (x < 58 || x > width - 6) return;
    p.push_clip({b.x + kKeysW, b.y, width - kKeysW - kVScrollW, height - kBottomH});
    const float xs = p.snap(x);
    const ui::Color c = theme::rgb(th::kPlayhead);
    p.fill_rect({b.x + xs, b.y + 20, 1, height - 44}, c);
    // The tip is at xs + 0.5, the middle of the line one unit wide, so head and line stay aligned
    // after snapping.
    const ui::Point head[] = {
        {b.x + xs + 0.5f - 5, b.y + 20}, {b.x + xs + 0.5f + 5, b.y + 20}, {b.x + xs + 0.5f, b.y + 27}};
    p.fill_polygon(head, c);
    // The reported box encloses the line and the head with a margin: xs - 6 to xs + 7 around a
    // head from xs - 4.5 to xs + 5.5, and one unit beyond the line at the top and the bottom. It
    // has to grow with the shape.
    p.mark_drawn({b.x + xs - 6, b.y + 19, 13, height - 42});
    p.pop_clip();
  };
  // Stopped, the playhead moves only with a notify of the state (a seek, the start of playback): an
  // ordinary canvas, which spares every full frame (a drag step) the copy of what lies beneath it
  // that a live canvas keeps for its repaints.
  if (!state_.read().playing) {
    ui::Element e = ui::canvas(
        {}, [state, draw](ui::Bounds b, ui::Painter& p, ui::Window&) { draw(b, p, state.read().position); });
    e.size_full();
    return e;
  }
  ui::Element e = ui::canvas({}, [state, draw](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    // The live flag can drop before a render swaps this canvas for the ordinary one; until then
    // the state's position is drawn.
    const bool playing = w.live().read(shell::kLivePlaying) != 0;
    const double live_pos = w.live().read(shell::kLivePosition);
    draw(b, p, playing ? static_cast<Ticks>(live_pos) : state.read().position);
  });
  e.live().size_full();
  return e;
}

// Builds the card beside the pointer, to the right and below, and flips it to the other side where
// it would cross the body's edge. Needs `panel.pointer` to be set.
ui::Element RollView::readout(const model::Note& note, float width, float height) {
  const model::Meter& meter = state_.read().project().meter;
  const Point at = panel.local(*panel.pointer);
  float left = at.x + 16, top = at.y + 18;
  // In a body 800 wide with the pointer at 700, 700 + 16 + 132 is 848, so the card goes left to
  // 556. The 132 is the width set on the card below. The 90 is its height: four rows of 18, the
  // padding and the border, so another row has to raise it. A flip past the left or top edge is
  // cut to 0 when the card is placed.
  if (at.x + 16 + 132 > width) left = at.x - 12 - 132;
  if (at.y + 18 + 90 > height) top = at.y - 10 - 90;
  const auto row = [](const char* label, std::string value) {
    return ui::div()
        .flex()
        .justify_between()
        .gap(12)
        .child(widgets::text(label, 12, 18, th::kTextDim))
        .child(widgets::num(std::move(value), 12, 18, th::kText));
  };
  ui::Element card = ui::div();
  card.id("pr-readout")
      .mark("pr:readout")
      .absolute()
      .left(std::max(left, 0.0f))
      .top(std::max(top, 0.0f))
      .w(132)
      .p(8)
      .bg(theme::rgb(th::kPanelBg))
      .border(1, theme::rgb(th::kStrongBorder))
      .rounded(4)
      .flex_col()
      .child(row("音名", theory::pitch_name(note.pitch)))
      .child(row("起点", start_text(note.start, meter)))
      .child(row("时长", beats_text(note.length, meter)))
      .child(row("力度", std::to_string(note.velocity)));
  return card;
}

}  // namespace tavrin::app::piano_roll
