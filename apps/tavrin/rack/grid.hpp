// The channel rack's geometry and step arithmetic: the three row-metric presets and the choice between
// them, the step-cell geometry (cell positions, hit tests, the cell under a dragging pointer), steps per
// bar and pages of sixteen, the page label and the follow rule, step velocity drags, the colours of cells
// and the note preview's bars.
//
// Threads: pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/project.hpp"
#include "model/time.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::rack {

inline constexpr std::int64_t kStepTicks = 240;
inline constexpr std::int64_t kPageSteps = 16;

// Where the parts of a row sit, in pixels from the rack body's left edge.
struct RowMetrics {
  float row_h, card_h, mute_x, solo_x, pan_x, gain_x, knob_d, stripe_x, name_x, name_w, stripe_h, route_x,
      route_w, steps_x, right_pad;
  friend bool operator==(const RowMetrics&, const RowMetrics&) = default;
};
inline constexpr RowMetrics kRows32{32, 28, 8, 36, 64, 100, 22, 140, 152, 120, 22, 276, 40, 320, 36};
inline constexpr RowMetrics kRows30{30, 28, 8, 36, 64, 100, 22, 140, 152, 120, 22, 276, 40, 320, 36};
inline constexpr RowMetrics kRowsTall{56, 50, 8, 36, 64, 100, 24, 140, 152, 128, 32, 284, 40, 344, 72};

// The preset for a frame: tall when expanded; docked, 30 px rows when `channels` rows fit at 30 px but
// not at 32 px in `body_height` (none: not laid out yet, taken as unbounded), else 32 px rows.
const RowMetrics& row_metrics(bool expanded, std::size_t channels, std::optional<float> body_height) noexcept;

// The body width before the first layout, from the window width: v − the browser column's default width.
float estimated_body_width(float window_width) noexcept;

// The rows list's padding: the first row starts this far below the list's top.
inline constexpr float kRowsPad = 4;
// The expanded rack's add-channel row, which ends the rows list: this far below the last row, this high.
inline constexpr float kAddRowGap = 4;
inline constexpr float kAddRowH = 32;
// The rows list's height: its padding, `rows` rows `row_h` apart and, with `add_row`, the add row.
float rows_list_height(std::size_t rows, float row_h, bool add_row) noexcept;
// The rows' scroll bar: a column this wide at the body's right edge, its own in every layout (the list's
// right padding widens to it; a body scrolled sideways ends its view where the column begins), so that
// no row lies under it; it shows while the rows (and the add row) do
// not fit a viewport `viewport` px high, by a pixel at least as every list bar (`widgets/scroll_thumb.hpp`);
// none without a viewport. The list's padding does not count, as the row presets count none: where the
// docked rows fit only at 30 px they fit, and the few pixels of padding beyond the view show no bar.
inline constexpr float kRowsBarW = 12;
bool rows_bar_shown(std::size_t rows, float row_h, bool add_row, float viewport) noexcept;
// The rows list's scroll offset that shows row `index` (rows `row_h` apart) whole in a viewport
// `viewport` px high now scrolled to `offset`, with the `tail` px below it (the add row under the last
// row) where the viewport has room for both: `offset` itself when they are already whole in view (or
// the viewport is not laid out yet); else the nearest offset that shows them with the list's padding
// beside them: the row's top at the viewport's top when it lies above, the tail's bottom at the
// viewport's bottom when it lies below; the row's top when the row is higher than the viewport. Never
// below 0 (the window clamps the far end at layout).
float offset_showing_row(std::size_t index, float row_h, float offset, float viewport,
                         float tail = 0) noexcept;

// Step-cell geometry: four groups of four cells.
struct GridMetrics {
  float cell_w = 44;
  float cell_h = 20;
  float gap = 4;
  float group_gap = 8;

  // 4 × cell_w + 3 × gap + group_gap.
  float group_stride() const noexcept { return 4 * cell_w + 3 * gap + group_gap; }
  // The left edge of cell k (0…15) from the grid's left edge.
  float cell_x(int k) const noexcept;
  // 16 × cell_w + 12 × gap + 3 × group_gap.
  float width() const noexcept;
  // The cell whose span [x(k), x(k) + cell_w) holds x; none in a gap or outside the grid.
  std::optional<int> cell_at(float x) const noexcept;
  // The cell a dragging pointer counts for: the last cell starting at or before x; gaps belong to the cell
  // on their left, x left of the grid to cell 0, x right of it to cell 15.
  int drag_cell(float x) const noexcept;
  friend bool operator==(const GridMetrics&, const GridMetrics&) = default;
};

// The cells for a step area `area_width` wide (body width − steps_x − right_pad): full-size 44 px cells
// exactly when sixteen of them fit, else 32 px; 20 px high docked, 28 px high with wider group gaps when
// expanded.
GridMetrics grid_metrics(bool expanded, float area_width) noexcept;

// Steps per bar: numerator × (3840 / max(denominator, 1)) / 240 in whole numbers (16 in 4/4, 12 in 3/4
// and 6/8, 14 in 7/8).
std::int64_t steps_per_bar(const model::Meter& meter) noexcept;
// Steps of a pattern `length_bars` long.
std::int64_t total_steps(const model::Meter& meter, std::uint32_t length_bars) noexcept;

// The rack's paging over `total` steps (the rack takes 16 when the project has no pattern).
struct Pages {
  std::int64_t total = 16;
  std::int64_t count() const noexcept;                   // ceil(total / 16), at least 1
  std::int64_t clamp(std::int64_t page) const noexcept;  // into 0…count − 1
  // "{first}–{last} / {total}" with first = page × 16 + 1, last = min(max(total, 1), page × 16 + 16).
  std::string label(std::int64_t page) const;
  bool can_go_back(std::int64_t page) const noexcept { return page > 0; }
  bool can_go_forward(std::int64_t page) const noexcept { return page + 1 < count(); }
  bool shows_follow() const noexcept { return total >= 17; }
  // The page that holds the playhead at tick `t` of the pattern.
  std::int64_t page_of(std::int64_t t) const noexcept;
  // Whether absolute step `a` lies inside the pattern.
  bool in_pattern(std::int64_t a) const noexcept { return a >= 0 && a < total; }
};

// The step-count segments ("16", "32", "64"): the selected one (the one equal to the total) and the bars a
// choice asks for, ceil(steps / steps per bar).
inline constexpr std::array<std::int64_t, 3> kStepCounts{16, 32, 64};
std::optional<std::size_t> selected_step_count(std::int64_t total) noexcept;
std::uint32_t bars_for_steps(std::int64_t steps, const model::Meter& meter) noexcept;

// The cell of the playhead on page `page` for pattern tick `t`, when it lies on that page.
std::optional<int> playing_cell(std::int64_t t, std::int64_t page) noexcept;

// A step velocity drag: start + dy × (0.1 with Shift, else 1), rounded, clamped to 1…127.
std::uint8_t drag_velocity(std::uint8_t start, float dy, bool fine) noexcept;
// A velocity drag begins on the first move of at least 4 px while still on the anchor cell.
inline constexpr float kVelocityDragThreshold = 4.0f;

// ---- colours and painting ----

// Muted, or another channel is soloed and this one is not.
bool dimmed(const model::Channel& channel, bool any_soloed) noexcept;
bool any_soloed(const model::Project& project) noexcept;

// The colours of one step cell: off cells by group, on cells from the channel colour.
struct CellColors {
  std::uint32_t off_light = theme::kFieldBg;  // groups 1 and 3
  std::uint32_t off_dark = theme::kHoverBg;   // groups 2 and 4
  std::uint32_t on_base = 0;
  std::uint32_t velocity_bar = 0;
  std::uint32_t foot = 0;
  std::uint32_t off(int k) const noexcept { return (k / 4) % 2 == 0 ? off_light : off_dark; }
};
CellColors cell_colors(std::uint32_t channel_color, bool is_dimmed) noexcept;

// The height of an on cell's velocity bar: max(cell_h × min(velocity / 127, 1), 2).
float velocity_bar_height(float cell_h, std::uint8_t velocity) noexcept;

// The step state snapshot of one row for one page: 0 off, 1 on, 2 beyond the pattern's length; velocity
// 100 where the row has no such step.
struct StepCells {
  std::array<std::uint8_t, 16> state{};
  std::array<std::uint8_t, 16> velocity{};
};
StepCells step_cells(const std::vector<model::Step>& steps, std::int64_t page, std::int64_t total);

// One note of the preview, in steps from the page start, with its height fraction 0…1.
struct PreviewBar {
  float start = 0;
  float length = 0;
  float height = 0;
  friend bool operator==(const PreviewBar&, const PreviewBar&) = default;
};
// The bars of the notes that overlap the page's 16 steps, clipped to it, in the row's order; pitches
// placed between the row's lowest and highest note (0.5 when all share one pitch). Notes for which
// `hidden` holds (not yet revealed) get no bar but still count for the pitch range.
std::vector<PreviewBar> preview_bars(const std::vector<model::Note>& notes, std::int64_t page,
                                     const std::function<bool(const model::Note&)>& hidden = {});
// A position in steps from the page start placed in the cell geometry (gaps carry no time).
float preview_x(const GridMetrics& grid, float steps) noexcept;
// The horizontal span of a bar, at least 2 px wide.
std::pair<float, float> preview_bar_span(const GridMetrics& grid, const PreviewBar& bar) noexcept;
// The top of a bar in a lane `lane_h` high starting at `lane_top`, and the bar height (3 px from a
// 28 px lane up, else 2 px).
float preview_bar_height(float lane_h) noexcept;
float preview_bar_top(float lane_top, float lane_h, float height_fraction) noexcept;

// The column head of step k on page `page`: its number, its x from the body's left edge, and whether it
// is the first of a group (drawn brighter). None when the step lies beyond the pattern.
struct StepHead {
  std::int64_t number = 0;
  float x = 0;
  float width = 0;
  bool group_start = false;
};
std::optional<StepHead> step_head(const RowMetrics& row, const GridMetrics& grid, int k, std::int64_t page,
                                  std::int64_t total) noexcept;

}  // namespace tavrin::app::rack
