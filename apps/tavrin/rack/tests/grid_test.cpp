// Rack geometry: row presets, cell geometry and hit tests, steps and pages, velocity drags, colours and the
// note preview.
#include "rack/grid.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::app::rack {
namespace {

TEST(RackMetrics, RowPresetForTheBody) {
  EXPECT_EQ(row_metrics(false, 10, 310.0f), kRows30);  // 300 <= 310 < 320
  EXPECT_EQ(row_metrics(false, 10, 330.0f), kRows32);
  EXPECT_EQ(row_metrics(false, 10, 250.0f), kRows32);  // does not fit at 30 either: scrolls
  EXPECT_EQ(row_metrics(false, 10, 300.0f), kRows30);
  EXPECT_EQ(row_metrics(false, 10, 320.0f), kRows32);
  EXPECT_EQ(row_metrics(false, 10, std::nullopt), kRows32);
  EXPECT_EQ(row_metrics(true, 10, 310.0f), kRowsTall);
  EXPECT_EQ(kRowsTall.row_h, 56);
  EXPECT_EQ(kRowsTall.steps_x, 344);
}

// A row brought into view moves the list the least, with the list's padding beside the row; a row
// already whole in view leaves it. The add row under the last row (a 36 px tail: 4 px apart, 32 px high)
// comes into view with it where there is room for both: it used to stay just below the view after a
// channel was added from it, so the next one needed a scroll first.
TEST(RackRows, OffsetShowingARow) {
  struct Case {
    const char* what;
    std::size_t index;
    float offset, viewport, want;
    float tail = 0;
  };
  // 32 px rows: row i spans [4 + 32 i, 36 + 32 i) of the list.
  const std::vector<Case> cases = {
      {"whole in view", 3, 0, 200, 0},
      {"ending on the viewport's bottom edge", 5, 0, 196, 0},
      {"one pixel cut off at the bottom", 5, 0, 195, 5},
      {"far below", 20, 0, 200, 480},
      {"above", 2, 300, 200, 64},
      {"the first row, from the very top", 0, 50, 200, 0},
      {"higher than the viewport: from its top", 20, 0, 30, 640},
      {"not laid out yet", 20, 12, 0, 12},
      {"the row in view with its tail", 3, 0, 200, 0, 36},
      {"the row in view, its tail below the view", 5, 0, 196, 40, 36},
      {"far below, with its tail: the list's end", 20, 0, 200, 516, 36},
      {"above, with its tail: the row's top", 2, 300, 200, 64, 36},
      {"room for the row but not its tail: the row alone", 20, 0, 60, 620, 36},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(offset_showing_row(c.index, 32, c.offset, c.viewport, c.tail), c.want) << c.what;
  // The list's end, where the tail takes it, is its height less the viewport.
  EXPECT_FLOAT_EQ(rows_list_height(21, 32, true) - 200, 516);
  EXPECT_FLOAT_EQ(rows_list_height(4, 32, false), 136);
  EXPECT_FLOAT_EQ(rows_list_height(4, 56, true), 268);
  EXPECT_FLOAT_EQ(rows_list_height(0, 56, true), 44);
}

// The rows' bar shows while the rows (and the expanded rack's add row) do not fit; the list's padding
// does not count, as it counts for no row preset.
TEST(RackRows, TheBarShowsWhileTheRowsDoNotFit) {
  struct Case {
    const char* what;
    std::size_t rows;
    float row_h;
    bool add_row;
    float viewport;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"four rows with room to spare", 4, 32, false, 400, false},
      {"four rows and the padding exactly", 4, 32, false, 136, false},
      {"four rows exactly, the padding beyond the view", 4, 32, false, 128, false},
      {"less than a pixel short: rounding", 4, 32, false, 127.5f, false},
      {"a pixel short", 4, 32, false, 127, true},
      {"the rows fit, the add row does not", 4, 56, true, 240, true},
      {"the rows and the add row fit", 4, 56, true, 260, false},
      {"no rows", 0, 32, false, 100, false},
      {"no viewport: nothing to scroll in", 4, 32, false, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows_bar_shown(c.rows, c.row_h, c.add_row, c.viewport), c.shown) << c.what;
  // Ten docked rows in 310 px fit only at 30 px: with them, no bar.
  for (const float body : {300.0f, 310.0f, 319.0f}) {
    const RowMetrics& m = row_metrics(false, 10, body);
    EXPECT_EQ(m, kRows30) << body;
    EXPECT_FALSE(rows_bar_shown(10, m.row_h, false, body)) << body;
  }
}

TEST(RackMetrics, CellSizeForTheBodyWidth) {
  struct Case {
    bool expanded;
    float body_width;
    float cell_w, cell_h, group_gap;
  };
  const Case cases[] = {
      {false, 1100, 32, 20, 8},                            // 1100 − 320 − 36 = 744 < 776
      {false, 1132, 44, 20, 8},                            // exactly 776
      {false, 1131, 32, 20, 8}, {true, 1204, 44, 28, 12},  // 1204 − 344 − 72 = 788
      {true, 1203, 32, 28, 12},
  };
  for (const auto& c : cases) {
    const RowMetrics& row = c.expanded ? kRowsTall : kRows32;
    const GridMetrics g = grid_metrics(c.expanded, c.body_width - row.steps_x - row.right_pad);
    EXPECT_EQ(g.cell_w, c.cell_w) << c.body_width;
    EXPECT_EQ(g.cell_h, c.cell_h) << c.body_width;
    EXPECT_EQ(g.group_gap, c.group_gap) << c.body_width;
  }
  EXPECT_EQ((GridMetrics{44, 20, 4, 8}.width()), 776.0f);
  EXPECT_EQ((GridMetrics{44, 28, 4, 12}.width()), 788.0f);
  // Before the first layout: the window width less the browser column's default width.
  EXPECT_EQ(estimated_body_width(1000), 1280 - 184);
  EXPECT_EQ(estimated_body_width(1280), 1280 - 184);
  EXPECT_EQ(estimated_body_width(1360), 1360 - 200);
  EXPECT_EQ(estimated_body_width(1440), 1440 - 216);
  EXPECT_EQ(estimated_body_width(2560), 2560 - 216);
}

TEST(RackGrid, CellPositionsAndHitTests) {
  const GridMetrics g{44, 20, 4, 8};
  EXPECT_EQ(g.cell_x(0), 0);
  EXPECT_EQ(g.cell_x(3), 144);
  EXPECT_EQ(g.cell_x(4), 196);  // 4 × 44 + 3 × 4 + 8
  EXPECT_EQ(g.cell_x(15), 3 * 196 + 144);
  struct Case {
    float x;
    std::optional<int> hit;
    int drag;
  };
  const Case cases[] = {
      {-5, std::nullopt, 0},
      {0, 0, 0},
      {43.9f, 0, 0},
      {44, std::nullopt, 0},  // gap: left cell when dragging
      {48, 1, 1},
      {190, std::nullopt, 3},
      {196, 4, 4},
      {775.9f, 15, 15},
      {776, std::nullopt, 15},
      {5000, std::nullopt, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.cell_at(c.x), c.hit) << c.x;
    EXPECT_EQ(g.drag_cell(c.x), c.drag) << c.x;
  }
}

TEST(RackSteps, StepsPerBarAndPages) {
  struct Case {
    std::uint8_t num, den;
    std::int64_t per_bar;
  };
  for (const Case& c : {Case{4, 4, 16}, Case{3, 4, 12}, Case{6, 8, 12}, Case{7, 8, 14}, Case{2, 4, 8},
                        Case{4, 0, 64}, Case{4, 1, 64}}) {
    EXPECT_EQ(steps_per_bar(model::Meter{c.num, c.den}), c.per_bar) << int(c.num) << "/" << int(c.den);
  }
  const Pages four_bars{total_steps(model::Meter{4, 4}, 4)};
  EXPECT_EQ(four_bars.total, 64);
  EXPECT_EQ(four_bars.count(), 4);
  EXPECT_EQ(four_bars.label(1), "17–32 / 64");
  EXPECT_TRUE(four_bars.can_go_forward(2));
  EXPECT_FALSE(four_bars.can_go_forward(3));
  EXPECT_FALSE(four_bars.can_go_back(0));
  EXPECT_TRUE(four_bars.shows_follow());
  EXPECT_EQ(four_bars.clamp(7), 3);
  EXPECT_EQ(four_bars.page_of(3839), 0);
  EXPECT_EQ(four_bars.page_of(3840), 1);
  EXPECT_EQ(four_bars.page_of(4 * 3840 + 5), 3);
  EXPECT_EQ(selected_step_count(64), 2u);

  const model::Meter three{3, 4};
  const Pages waltz{total_steps(three, 1)};
  EXPECT_EQ(waltz.label(0), "1–12 / 12");
  EXPECT_FALSE(waltz.shows_follow());
  EXPECT_EQ(selected_step_count(12), std::nullopt);
  EXPECT_EQ(bars_for_steps(32, three), 3u);
  EXPECT_FALSE(waltz.in_pattern(12));
  EXPECT_TRUE(waltz.in_pattern(11));

  const Pages none{16};  // no pattern
  EXPECT_EQ(none.count(), 1);
  EXPECT_EQ(Pages{0}.count(), 1);
  EXPECT_EQ(Pages{0}.label(0), "1–1 / 0");

  EXPECT_EQ(playing_cell(240 * 17, 1), 1);
  EXPECT_EQ(playing_cell(240 * 17, 0), std::nullopt);
  EXPECT_EQ(playing_cell(-1, 0), std::nullopt);
}

TEST(RackSteps, VelocityDrag) {
  EXPECT_EQ(drag_velocity(100, 4, false), 104);
  EXPECT_EQ(drag_velocity(100, 25, true), 103);  // 2.5 rounds away from zero
  EXPECT_EQ(drag_velocity(100, 200, false), 127);
  EXPECT_EQ(drag_velocity(100, -200, false), 1);
}

TEST(RackSteps, CellSnapshot) {
  std::vector<model::Step> steps(18);
  steps[0] = {true, 90};
  steps[17] = {true, 30};
  const StepCells first = step_cells(steps, 0, 12);
  EXPECT_EQ(first.state[0], 1);
  EXPECT_EQ(first.velocity[0], 90);
  EXPECT_EQ(first.state[1], 0);
  EXPECT_EQ(first.state[12], 2);
  const StepCells second = step_cells(steps, 1, 64);
  EXPECT_EQ(second.state[1], 1);
  EXPECT_EQ(second.velocity[1], 30);
  EXPECT_EQ(second.state[2], 0);
  EXPECT_EQ(second.velocity[2], 100);  // beyond the row's steps
}

TEST(RackPaint, Colours) {
  EXPECT_EQ(theme::mix_rgb(0xFF0000, 0x000000, 0.5f), 0x800000u);  // 127.5 rounds up
  EXPECT_EQ(theme::mix_rgb(0xFFFFFF, 0xFFFFFF, 1.0f), 0xFFFFFFu);
  const CellColors bright = cell_colors(0x7FABDA, false);
  EXPECT_EQ(bright.foot, 0x7FABDAu);
  EXPECT_EQ(bright.velocity_bar, theme::mix_rgb(0x7FABDA, 0x20262D, 0.85f));
  EXPECT_EQ(bright.off(0), 0x29313Au);
  EXPECT_EQ(bright.off(5), 0x333E49u);
  EXPECT_EQ(bright.off(9), 0x29313Au);
  const CellColors dim = cell_colors(0x7FABDA, true);
  EXPECT_EQ(dim.foot, theme::mix_rgb(0x7FABDA, 0x20262D, 0.5f));
  EXPECT_EQ(dim.on_base, theme::mix_rgb(0x7FABDA, 0x20262D, 0.35f * 0.3f));
  EXPECT_EQ(velocity_bar_height(20, 127), 20);
  EXPECT_EQ(velocity_bar_height(20, 1), 2);

  model::Channel a, b;
  EXPECT_FALSE(dimmed(a, false));
  a.mute = true;
  EXPECT_TRUE(dimmed(a, false));
  b.solo = true;
  EXPECT_FALSE(dimmed(b, true));
  b.mute = true;
  EXPECT_TRUE(dimmed(b, true));
  model::Channel c;
  EXPECT_TRUE(dimmed(c, true));
}

TEST(RackPreview, BarsAndPlacement) {
  std::vector<model::Note> notes;
  notes.push_back({model::NoteId(1), 60, 3600, 480, 100, false});  // starts before page 1, ends inside it
  notes.push_back({model::NoteId(2), 72, 3840 + 960, 240, 100, false});
  notes.push_back({model::NoteId(3), 66, 0, 240, 100, false});  // page 0 only
  const auto bars = preview_bars(notes, 1);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0], (PreviewBar{0, 1, 0}));
  EXPECT_EQ(bars[1], (PreviewBar{4, 1, 1}));
  std::vector<model::Note> same = {{model::NoteId(1), 60, 0, 240, 100, false},
                                   {model::NoteId(2), 60, 480, 240, 100, false}};
  for (const auto& bar : preview_bars(same, 0)) EXPECT_EQ(bar.height, 0.5f);
  // A note not yet revealed gets no bar but keeps its place in the pitch range: 66 stays halfway.
  std::vector<model::Note> three = {{model::NoteId(1), 60, 0, 240, 100, false},
                                    {model::NoteId(2), 66, 240, 240, 100, false},
                                    {model::NoteId(3), 72, 480, 240, 100, false}};
  const auto unrevealed =
      preview_bars(three, 0, [](const model::Note& n) { return n.id == model::NoteId(1); });
  ASSERT_EQ(unrevealed.size(), 2u);
  EXPECT_EQ(unrevealed[0], (PreviewBar{1, 1, 0.5f}));
  EXPECT_EQ(unrevealed[1], (PreviewBar{2, 1, 1}));

  const GridMetrics g{44, 20, 4, 8};
  EXPECT_EQ(preview_x(g, 0), 0);
  EXPECT_EQ(preview_x(g, 4), 196);  // gaps carry no time
  EXPECT_EQ(preview_x(g, 1.5f), 48 + 22);
  EXPECT_EQ(preview_x(g, 16), 3 * 196 + 144 + 44);
  EXPECT_EQ(preview_bar_span(g, PreviewBar{2, 0.01f, 0}).second, preview_x(g, 2) + 2);  // at least 2 px
  EXPECT_EQ(preview_bar_height(28), 3);
  EXPECT_EQ(preview_bar_height(20), 2);
  EXPECT_EQ(preview_bar_top(100, 20, 0), 100 + 4 + 10);  // lowest: 4 px above the bottom
  EXPECT_EQ(preview_bar_top(100, 20, 1), 104);
}

TEST(RackHeads, StepHeads) {
  const GridMetrics g{44, 28, 4, 12};
  const auto head = step_head(kRowsTall, g, 4, 1, 64);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->number, 21);
  EXPECT_EQ(head->x, 344 + g.cell_x(4));
  EXPECT_TRUE(head->group_start);
  EXPECT_FALSE(step_head(kRowsTall, g, 5, 1, 64)->group_start);
  EXPECT_FALSE(step_head(kRowsTall, g, 12, 0, 12));
}

}  // namespace
}  // namespace tavrin::app::rack
