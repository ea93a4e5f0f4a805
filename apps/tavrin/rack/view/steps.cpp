// The rack's step area: the step cells of a drum row or the note preview of a melodic one, the step
// gesture (press, paint and velocity drags, right press), and the playing-cell overlay that playback
// frames repaint without a rebuild.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "agent/pace.hpp"
#include "rack/commands.hpp"
#include "rack/view/parts.hpp"
#include "rack/view/rack_view.hpp"
#include "ui/paint.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::rack {

namespace {

using theme::rgb;
using ui::Element;

// The cell snapshot a step row's canvas paints (no project access while painting).
struct CellPaint {
  StepCells cells;
  GridMetrics grid;
  CellColors colors;
  std::array<bool, 16> marked{};  // cells the agent touched
  std::uint32_t channel = 0;      // the channel colour (the marks' stripe)
};

// Paints in two passes, first the cells and then the agent's marks, so that a mark's border and
// stripe lie over whatever the cell shows.
void paint_cells(const CellPaint& cp, ui::Bounds b, ui::Painter& p) {
  const GridMetrics& g = cp.grid;
  const float top = b.y + (b.height - g.cell_h) / 2;
  for (int k = 0; k < 16; ++k) {
    const std::uint8_t st = cp.cells.state[static_cast<std::size_t>(k)];
    // State 2 draws nothing and leaves a gap, 0 draws the off colour, and any other state is
    // painted as an on step.
    if (st == 2) continue;
    const ui::Bounds cell{b.x + g.cell_x(k), top, g.cell_w, g.cell_h};
    if (st == 0) {
      p.stamp_quad(cell, rgb(cp.colors.off(k)), 3);
      continue;
    }
    p.stamp_quad(cell, rgb(cp.colors.on_base), 3);
    // The velocity bar grows from the bottom edge of the cell: in a 24 px cell, a bar of 18 starts
    // 6 px below the top.
    const float h = velocity_bar_height(g.cell_h, cp.cells.velocity[static_cast<std::size_t>(k)]);
    const ui::Bounds bar{cell.x, cell.y + g.cell_h - h, g.cell_w, h};
    // A bar within half a pixel of the full height needs all four corners rounded, or its square
    // top would stick out of the cell. With a 24 px cell that starts at 23.5; shorter bars round
    // only the bottom corners.
    if (h >= g.cell_h - 0.5f)
      p.stamp_quad(bar, rgb(cp.colors.velocity_bar), 3);
    else
      p.quad(bar, rgb(cp.colors.velocity_bar), {0, 0, 3, 3});
    // Drawn after the velocity bar, so the 2 px foot stays visible at any velocity.
    p.quad({cell.x, cell.y + g.cell_h - 2, g.cell_w, 2}, rgb(cp.colors.foot), {0, 0, 3, 3});
  }
  // The agent's cells over all sixteen, those past the pattern's length too.
  for (int k = 0; k < 16; ++k) {
    if (!cp.marked[static_cast<std::size_t>(k)]) continue;
    const ui::Bounds cell{b.x + g.cell_x(k), top, g.cell_w, g.cell_h};
    p.quad(cell, rgb(theme::kAgentCell), ui::Corners::all(3), ui::Edges::all(2), rgb(theme::kAgent));
    // The stripe starts inside the mark's 2 px border and shows the channel's colour, which the
    // mark's fill has just covered.
    p.fill_rect({cell.x + 2, cell.y + 2, 3, g.cell_h - 4}, rgb(cp.channel));
  }
}

struct PreviewPaint {
  std::vector<PreviewBar> bars;
  GridMetrics grid;
  std::uint32_t bar_color = 0;
  // The playhead in steps from the start of the page, or empty when it is not on this page or
  // nothing is playing.
  std::optional<float> playhead;
};

void paint_preview(const PreviewPaint& pp, ui::Bounds b, ui::Painter& p) {
  const GridMetrics& g = pp.grid;
  const float lane_h = g.cell_h;
  const float top = b.y + (b.height - lane_h) / 2;
  p.quad({b.x, top, g.width(), lane_h}, rgb(theme::kWindowBg), ui::Corners::all(3));
  // One group is four cells with the three gaps between them: cells of 20 and gaps of 4 give 92.
  // The second and fourth groups are shaded, at one and three strides from the left.
  const float group_w = 4 * g.cell_w + 3 * g.gap;
  p.fill_rect({b.x + g.group_stride(), top, group_w, lane_h}, rgb(theme::kStepGroupShade));
  p.fill_rect({b.x + 3 * g.group_stride(), top, group_w, lane_h}, rgb(theme::kStepGroupShade));
  const float bh = preview_bar_height(lane_h);
  for (const PreviewBar& bar : pp.bars) {
    const auto [x0, x1] = preview_bar_span(g, bar);
    p.quad({b.x + x0, preview_bar_top(top, lane_h, bar.height), x1 - x0, bh}, rgb(pp.bar_color),
           ui::Corners::all(1));
  }
  if (pp.playhead) p.fill_rect({b.x + preview_x(g, *pp.playhead), top, 1, lane_h}, rgb(theme::kAccent));
}

}  // namespace

// ---- the step gesture ----

void RackView::on_steps_down(const model::ChannelId& channel, const ui::MouseDownEvent& e) {
  // Turns a press into a step gesture. The row is selected even when the press hits a gap between
  // cells or a gesture is already running; only the painting depends on the checks that follow.
  const std::optional<float> off = seq_x(channel, e.position.x);
  if (!off) return;
  const std::optional<int> k = grid.cell_at(*off);
  select(channel);
  // Read after select(), so the pattern is taken from the state as the selection leaves it.
  const model::Pattern* pat = shown_pattern();
  if (!k || pat == nullptr || paint || gesture)
    return;  // one gesture at a time (a paint or the thumb's drag)
  // The cell on the page becomes a step of the whole pattern: with 16 steps a page, cell 3 on page
  // 2 is step 35. Cells at or past the pattern's end start nothing.
  const std::int64_t a = *k + page * kPageSteps;
  if (a >= pattern_steps(state_.read().project(), *pat)) return;
  // The cell a later pointer x counts for, on this row of the page shown then.
  auto cell_at = [this, channel](float x) -> std::optional<std::int64_t> {
    const std::optional<float> o = seq_x(channel, x);
    if (!o) return std::nullopt;
    return grid.drag_cell(*o) + page * kPageSteps;
  };
  // The id is copied because `pat` points into the project, which the command below may edit.
  const model::PatternId id = pat->id;
  run([&](AppState& s) {
    gesture = StepGesture::press(s, paint, id, channel, a, e.position.y, std::move(cell_at));
  });
  redraw();
}

// Clears a single step at once: unlike a left press it starts no gesture and does not select the
// row.
void RackView::on_steps_right_down(const model::ChannelId& channel, const ui::MouseDownEvent& e) {
  const std::optional<float> off = seq_x(channel, e.position.x);
  if (!off) return;
  const std::optional<int> k = grid.cell_at(*off);
  const model::Pattern* pat = shown_pattern();
  if (!k || pat == nullptr) return;
  const std::int64_t a = *k + page * kPageSteps;
  const model::PatternId id = pat->id;
  run([&](AppState& s) { command::clear_step(s, id, channel, a); });
}

// Serves whichever gesture is running, a step paint or the scroll bar's thumb. The move runs
// inside a state update because a paint edits the project.
void RackView::on_drag_move(RackView& v, const ui::MouseMoveEvent& e, ui::Window&,
                            const ui::Entity<RackView>&) {
  if (!v.gesture) return;
  // The revision is noted before the move and compared after it, so observers of the application
  // state are notified only when the project really changed. A thumb drag or a move within one
  // cell costs just a redraw of the rack.
  const std::uint64_t revision = v.state_.read().project().revision;
  v.state_.update([&](AppState&) { v.gesture->move(widgets::pointer_of(e)); });
  if (v.state_.read().project().revision != revision) v.state_.notify();
  v.redraw();
}

void RackView::on_drag_up(RackView& v, const ui::MouseUpEvent& e, ui::Window& w,
                          const ui::Entity<RackView>&) {
  // The release the window makes when it stops being active is not a person's: the paint aborts.
  if (w.deactivating()) {
    v.abort_gestures();
    return;
  }
  // The gesture is moved out first, so the view already has none while the release runs. It is
  // destroyed at the end of this statement, before the observers are told.
  if (const std::unique_ptr<widgets::PointerGesture> g = std::move(v.gesture))
    v.state_.update([&](AppState&) { g->release(widgets::pointer_of(e)); });
  v.state_.notify();
  v.redraw();
}

// ---- building ----

Element RackView::steps(const model::Channel& channel, const model::PatternRow* prow, const RowMetrics& m,
                        bool dimmed, std::int64_t total) {
  const std::string id = "seq:" + channel.id.text();
  // The box is shared and outlives a single build: prepaint writes the latest bounds into it and
  // the playing-cell overlay reads them when it paints. Replacing it on each build would leave an
  // overlay built earlier with stale bounds.
  std::shared_ptr<ui::Bounds>& cell = seq_bounds_[channel.id];
  if (!cell) cell = std::make_shared<ui::Bounds>();
  // The closure needs its own shared pointer, since `cell` is only a reference to the map's slot.
  const std::shared_ptr<ui::Bounds> bounds_cell = cell;
  auto prepaint = [bounds_cell, id](ui::Bounds b, ui::Window&) {
    *bounds_cell = b;
    probe::set(id, b);
  };
  Element area = ui::div();
  area.id(id).w(grid.width()).h(m.card_h).flex_none();
  const auto weak = self_;
  const model::ChannelId ch = channel.id;
  const bool melodic = prow != nullptr && !prow->notes.empty();
  const model::Pattern* pat = shown_pattern();
  if (!melodic) {
    CellPaint cp;
    // A channel without a row in the pattern is given an empty step list, so it still shows its
    // cells and can be painted on.
    cp.cells = step_cells(prow != nullptr ? prow->steps : std::vector<model::Step>{}, page, total);
    cp.grid = grid;
    cp.colors = cell_colors(channel.color.rgb, dimmed);
    cp.channel = channel.color.rgb;
    // The agent's marks; a step the reveal still hides is drawn off and unmarked.
    const MarkedRow* marked = nullptr;
    if (agent != nullptr && pat != nullptr) {
      auto it = agent->marks.rows.find({pat->id, channel.id});
      if (it != agent->marks.rows.end()) marked = &it->second;
    }
    for (std::size_t i = 0; i < 16; ++i) {
      // Marks and the reveal use step numbers of the whole pattern, so the page's offset is added
      // to the cell number.
      const auto a = static_cast<std::uint32_t>(page * kPageSteps + static_cast<std::int64_t>(i));
      if (frame_ && pat != nullptr && frame_->step_hidden(pat->id, channel.id, a)) {
        // Only an on step is turned off; a cell in state 2 stays blank. Skipping the rest of the
        // loop body leaves the cell's mark false.
        if (cp.cells.state[i] == 1) cp.cells.state[i] = 0;
        continue;
      }
      cp.marked[i] = marked != nullptr && marked->steps.contains(a);
    }
    area.child(ui::canvas(prepaint, [cp](ui::Bounds b, ui::Painter& p, ui::Window&) {
                 paint_cells(cp, b, p);
               }).size_full());
    area.tooltip("点击开关 · 横拖连刷 · 上下拖动改力度 · 右键关闭");
    area.on_mouse_down(ui::MouseButton::Left, [weak, ch](const ui::MouseDownEvent& ev, ui::Window& w) {
      // Stopped here because on_steps_down selects the row itself; otherwise the card's handler
      // would select it a second time.
      w.stop_propagation();
      widgets::with_view(weak, [&](RackView& r) { r.on_steps_down(ch, ev); })();
    });
    area.on_mouse_down(ui::MouseButton::Right, [weak, ch](const ui::MouseDownEvent& ev, ui::Window& w) {
      w.stop_propagation();
      widgets::with_view(weak, [&](RackView& r) { r.on_steps_right_down(ch, ev); })();
    });
  } else {
    PreviewPaint pp;
    std::optional<reveal::RowNotes> hidden;
    if (frame_ && pat != nullptr) hidden = frame_->row_notes(pat->id, channel.id);
    // Without reveal data for this row all the notes are drawn; with it, the notes still hidden
    // are left out by their ids.
    if (hidden) {
      pp.bars = preview_bars(prow->notes, page, [&](const model::Note& n) { return hidden->hidden(n.id); });
    } else {
      pp.bars = preview_bars(prow->notes, page);
    }
    pp.grid = grid;
    pp.bar_color = theme::mix_rgb(channel.color.rgb, theme::kWindowBg, dimmed ? 0.4f : 0.9f);
    const AppState& s = state_.read();
    if (s.playing) {
      if (auto t = s.pattern_position()) {
        // Ticks become steps at 240 to the step, counted from the start of the page: tick 4200 is
        // step 17.5, which is 1.5 on page 1. On page 0 it falls outside the 16 cells and no line
        // is drawn.
        const float at = static_cast<float>(*t) / 240.0f - static_cast<float>(page * kPageSteps);
        if (at >= 0 && at < 16) pp.playhead = at;
      }
    }
    area.child(ui::canvas(prepaint, [pp](ui::Bounds b, ui::Painter& p, ui::Window&) {
                 paint_preview(pp, b, p);
               }).size_full());
    area.tooltip("音符预览 · 双击打开钢琴卷帘");
    area.on_click(widgets::with_view(weak, [ch](RackView& r, const ui::ClickEvent& ev, ui::Window&) {
      r.select(ch);
      if (ev.click_count() == 2) r.run([&](AppState& st) { command::open_in_piano_roll(st, ch); });
    }));
  }
  return area;
}

Element RackView::playhead_overlay(const RowMetrics& m, std::int64_t total, std::size_t first,
                                   std::size_t last) {
  // The playing cell's border over each step row, from the live transport position.
  struct Target {
    std::shared_ptr<ui::Bounds> bounds;
  };
  std::vector<Target> targets;
  const model::Pattern* pat = shown_pattern();
  const auto& channels = state_.read().project().channels;
  // The end is limited to the channel count, so a row window larger than the present list cannot
  // read past it.
  for (std::size_t i = first; i < std::min(last, channels.size()); ++i) {
    const auto& c = channels[i];
    const model::PatternRow* prow = parts::row_of(pat, c->id);
    // Melodic rows are left out, because their preview draws a playhead line of its own.
    if (prow != nullptr && !prow->notes.empty()) continue;
    auto it = seq_bounds_.find(c->id);
    if (it != seq_bounds_.end()) targets.push_back({it->second});
  }
  const GridMetrics g = grid;
  const std::int64_t pg = page;
  const auto state = state_;
  Element e = ui::canvas({}, [targets, g, pg, state, total](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    (void)w.live().read(shell::kLivePosition);
    const bool playing = w.live().read(shell::kLivePlaying) != 0;
    if (!playing) return;
    const std::optional<model::Ticks> t = state.read().pattern_position();
    if (!t) return;
    const std::optional<int> k = playing_cell(*t, pg);
    // The last page may be only partly filled: with 20 steps in total, cell 3 of page 1 is step 19
    // and is outlined, while cell 4 would be step 20 and is not.
    if (!k || *k + pg * kPageSteps >= total) return;
    // The rows scroll beneath the overlay, so a row at the edge may be partly out of view; the
    // clip keeps its outline inside the overlay's area.
    p.push_clip(b);
    for (const Target& tg : targets) {
      const ui::Bounds& sb = *tg.bounds;
      // This repeats the cell geometry of paint_cells, and the two have to change together or the
      // outline no longer fits the cell.
      const ui::Bounds cell{sb.x + g.cell_x(*k), sb.y + (sb.height - g.cell_h) / 2, g.cell_w, g.cell_h};
      if (cell.y + cell.height < b.y || cell.y > b.y + b.height) continue;
      p.quad(cell, ui::Color{}, ui::Corners::all(3), ui::Edges::all(2), rgb(theme::kAccent));
      p.mark_drawn(cell);
    }
    p.pop_clip();
  });
  // Only over the step columns (with some room either side): a full frame keeps a copy of what lies
  // under the overlay for the playback repaints, and the rest of the rows need none.
  e.live().absolute().top(0).bottom(0).left(m.steps_x - 16).w(grid.width() + 32);
  return e;
}

}  // namespace tavrin::app::rack
