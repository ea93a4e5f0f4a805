/*
 * Computes the rack's layout and step arithmetic from plain values, keeping no state between
 * calls. A frame picks its row and cell presets first, and the hit tests, column heads and note
 * preview then all place things through that same cell geometry, so they agree on where a cell
 * lies. Time runs from ticks to steps of 240 ticks to pages of 16 steps, and cell numbers are
 * relative to the page shown. Out-of-range input is mostly clamped or answered with an empty
 * optional.
 */
#include "rack/grid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "widgets/scroll_thumb.hpp"

namespace tavrin::app::rack {

const RowMetrics& row_metrics(bool expanded, std::size_t channels,
                              std::optional<float> body_height) noexcept {
  if (expanded) return kRowsTall;
  // An unknown height becomes the largest double, so the test below cannot pick the 30 px rows
  // before layout.
  const double h = body_height ? static_cast<double>(*body_height) : std::numeric_limits<double>::max();
  const double n = static_cast<double>(channels);
  // With 20 channels the rows need 640 px at 32 and 600 at 30: a 620 px body gets the 30 px rows,
  // while a 590 px body fits neither and keeps 32.
  if (n * 32.0 > h && h >= n * 30.0) return kRows30;
  return kRows32;
}

float estimated_body_width(float window_width) noexcept {
  const float v = std::max(window_width, 1280.0f);
  // The browser width grows from 184 px at a 1280 px window to 216 px at 1440 and then stays
  // there, so a 1920 px window gives a body of 1704. Narrower windows count as 1280.
  const float r = std::round(std::clamp((v - 1280.0f) / 160.0f, 0.0f, 1.0f) * 32.0f + 184.0f);
  return v - std::clamp(r, 184.0f, 280.0f);
}

float rows_list_height(std::size_t rows, float row_h, bool add_row) noexcept {
  return 2 * kRowsPad + static_cast<float>(rows) * row_h + (add_row ? kAddRowGap + kAddRowH : 0.0f);
}

bool rows_bar_shown(std::size_t rows, float row_h, bool add_row, float viewport) noexcept {
  return viewport > 0 && widgets::overflows(rows_list_height(rows, row_h, add_row) - 2 * kRowsPad, viewport);
}

float offset_showing_row(std::size_t index, float row_h, float offset, float viewport, float tail) noexcept {
  // Written as a negated comparison so that a NaN viewport is caught too.
  if (!(viewport > 0.0f) || !std::isfinite(viewport) || !std::isfinite(offset)) return offset;
  const float top = kRowsPad + static_cast<float>(index) * row_h;
  // The tail goes with the row only where both fit.
  const float bottom = top + row_h + (row_h + tail + 2 * kRowsPad <= viewport ? tail : 0.0f);
  if (top >= offset && bottom <= offset + viewport) return offset;
  // A row too tall for the viewport is aligned by its top, since aligning the bottom would hide
  // its start.
  if (top < offset || row_h + 2 * kRowsPad > viewport) return std::max(0.0f, top - kRowsPad);
  // With 32 px rows, a 200 px viewport, offset 0 and no tail, row 7 spans 228…260 and the offset
  // becomes 260 + 4 − 200 = 64.
  return std::max(0.0f, bottom + kRowsPad - viewport);
}

float GridMetrics::cell_x(int k) const noexcept {
  // In the docked 44 px preset a group takes 196 px, so cell 5 starts at 48 + 196 = 244.
  return static_cast<float>(k % 4) * (cell_w + gap) + static_cast<float>(k / 4) * group_stride();
}

float GridMetrics::width() const noexcept {
  return 16 * cell_w + 12 * gap + 3 * group_gap;
}

std::optional<int> GridMetrics::cell_at(float x) const noexcept {
  for (int k = 0; k < 16; ++k) {
    const float start = cell_x(k);
    if (x >= start && x < start + cell_w) return k;
  }
  return std::nullopt;
}

int GridMetrics::drag_cell(float x) const noexcept {
  // Searches from the right, so the first match is the last cell that starts at or before x. At x
  // = 46 in the docked 44 px grid this gives cell 0, where `cell_at` finds a gap.
  for (int k = 15; k >= 0; --k) {
    if (cell_x(k) <= x) return k;
  }
  return 0;
}

GridMetrics grid_metrics(bool expanded, float area_width) noexcept {
  // The limits are the 44 px grids' own `width()`: 704 + 48 + 36 = 788 here and 704 + 48 + 24 =
  // 776 docked. Changing a cell width or gap means changing its limit as well.
  if (expanded) return area_width >= 788.0f ? GridMetrics{44, 28, 4, 12} : GridMetrics{32, 28, 4, 12};
  return area_width >= 776.0f ? GridMetrics{44, 20, 4, 8} : GridMetrics{32, 20, 4, 8};
}

std::int64_t steps_per_bar(const model::Meter& meter) noexcept {
  const std::int64_t beat = 3840 / std::max<std::int64_t>(meter.denominator, 1);
  // Multiplies before dividing so that beats shorter than a step still add up: 3/32 gives 120 × 3
  // / 240 = 1. A remainder is dropped.
  return beat * meter.numerator / kStepTicks;
}

std::int64_t total_steps(const model::Meter& meter, std::uint32_t length_bars) noexcept {
  return steps_per_bar(meter) * static_cast<std::int64_t>(length_bars);
}

std::int64_t Pages::count() const noexcept {
  return std::max<std::int64_t>(1, (total + kPageSteps - 1) / kPageSteps);
}

std::int64_t Pages::clamp(std::int64_t page) const noexcept {
  return std::clamp<std::int64_t>(page, 0, count() - 1);
}

std::string Pages::label(std::int64_t page) const {
  const std::int64_t first = page * kPageSteps + 1;
  // For 40 steps, page 2 reads "33–40 / 40". The page is used as given, so callers clamp it first.
  const std::int64_t last = std::min(std::max<std::int64_t>(total, 1), page * kPageSteps + kPageSteps);
  return fmt::format("{}–{} / {}", first, last, total);
}

std::int64_t Pages::page_of(std::int64_t t) const noexcept {
  // floor(floor(t / 240) / 16), for negative ticks too.
  auto floor_div = [](std::int64_t a, std::int64_t b) {
    // Division truncates toward zero, so −1 / 240 is 0; the correction makes it −1 when there is a
    // remainder and the signs differ.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  };
  return std::clamp<std::int64_t>(floor_div(floor_div(t, kStepTicks), kPageSteps), 0, count() - 1);
}

std::optional<std::size_t> selected_step_count(std::int64_t total) noexcept {
  for (std::size_t i = 0; i < kStepCounts.size(); ++i) {
    if (kStepCounts[i] == total) return i;
  }
  return std::nullopt;
}

std::uint32_t bars_for_steps(std::int64_t steps, const model::Meter& meter) noexcept {
  // At least 1, so that a meter yielding no whole step cannot cause a division by zero. In 3/4, 16
  // steps round up to 2 bars.
  const std::int64_t per_bar = std::max<std::int64_t>(steps_per_bar(meter), 1);
  return static_cast<std::uint32_t>(std::max<std::int64_t>((steps + per_bar - 1) / per_bar, 1));
}

std::optional<int> playing_cell(std::int64_t t, std::int64_t page) noexcept {
  // Needed before the division, which would turn ticks −239…−1 into step 0 and light the first
  // cell.
  if (t < 0) return std::nullopt;
  const std::int64_t cell = t / kStepTicks - page * kPageSteps;
  if (cell < 0 || cell > 15) return std::nullopt;
  return static_cast<int>(cell);
}

std::uint8_t drag_velocity(std::uint8_t start, float dy, bool fine) noexcept {
  const float f = fine ? 0.1f : 1.0f;
  const float v = std::round(static_cast<float>(start) + dy * f);
  // Clamping would let NaN through, and converting it to an integer is undefined.
  if (std::isnan(v)) return start;
  return static_cast<std::uint8_t>(std::clamp(v, 1.0f, 127.0f));
}

bool any_soloed(const model::Project& project) noexcept {
  return std::any_of(project.channels.begin(), project.channels.end(), [](const auto& c) { return c->solo; });
}

bool dimmed(const model::Channel& channel, bool soloed_somewhere) noexcept {
  // Mute wins over solo: a channel that is both is dimmed.
  return channel.mute || (soloed_somewhere && !channel.solo);
}

CellColors cell_colors(std::uint32_t color, bool is_dimmed) noexcept {
  constexpr std::uint32_t base = theme::kPanelBg;
  const float w = is_dimmed ? 0.3f : 0.85f;
  CellColors c;
  c.on_base = theme::mix_rgb(color, base, 0.35f * w);
  c.velocity_bar = theme::mix_rgb(color, base, w);
  c.foot = is_dimmed ? theme::mix_rgb(color, base, 0.5f) : (color & 0xFFFFFFu);
  return c;
}

float velocity_bar_height(float cell_h, std::uint8_t velocity) noexcept {
  return std::max(cell_h * std::min(static_cast<float>(velocity) / 127.0f, 1.0f), 2.0f);
}

StepCells step_cells(const std::vector<model::Step>& steps, std::int64_t page, std::int64_t total) {
  StepCells cells;
  const std::int64_t first = page * kPageSteps;
  for (int i = 0; i < 16; ++i) {
    const std::int64_t a = first + i;
    // The sign is tested before the unsigned cast, which would turn a negative index into a huge
    // one.
    const bool exists = a >= 0 && static_cast<std::uint64_t>(a) < steps.size();
    // The pattern's length decides state 2, not the size of the row's step list: a shorter list
    // shows its missing steps as off.
    if (a >= total) {
      cells.state[i] = 2;
    } else {
      cells.state[i] = exists && steps[static_cast<std::size_t>(a)].on ? 1 : 0;
    }
    cells.velocity[i] = exists ? steps[static_cast<std::size_t>(a)].velocity : 100;
  }
  return cells;
}

std::vector<PreviewBar> preview_bars(const std::vector<model::Note>& notes, std::int64_t page,
                                     const std::function<bool(const model::Note&)>& hidden) {
  std::vector<PreviewBar> bars;
  if (notes.empty()) return bars;
  int lowest = 127, highest = 0;
  for (const auto& n : notes) {
    lowest = std::min<int>(lowest, n.pitch);
    highest = std::max<int>(highest, n.pitch);
  }
  // At least 1, so a single shared pitch does not divide by zero.
  const float range = static_cast<float>(std::max(highest - lowest, 1));
  const std::int64_t window_start = page * kPageSteps * kStepTicks;
  const std::int64_t window_end = window_start + kPageSteps * kStepTicks;
  for (const auto& n : notes) {
    const std::int64_t end = n.start + n.length;
    // Both ends are exclusive: on page 1 (ticks 3840…7680) a note ending at 3840 is left out,
    // while one from 3600 to 4080 is clipped to start 0, length 1.
    if (!(n.start < window_end && end > window_start)) continue;
    if (hidden && hidden(n)) continue;
    const std::int64_t s = std::max(n.start, window_start);
    const std::int64_t e = std::min(end, window_end);
    PreviewBar bar;
    bar.start = static_cast<float>(s - window_start) / static_cast<float>(kStepTicks);
    bar.length = static_cast<float>(e - s) / static_cast<float>(kStepTicks);
    bar.height = highest == lowest ? 0.5f : static_cast<float>(n.pitch - lowest) / range;
    bars.push_back(bar);
  }
  return bars;
}

float preview_x(const GridMetrics& grid, float s) noexcept {
  const float fl = std::isnan(s) ? 0.0f : std::floor(s);
  // Capping the cell at 15 lets position 16 land on the right edge of the last cell, with a
  // fraction of 1, instead of in a fifth group.
  const int i = static_cast<int>(std::clamp(fl, 0.0f, 15.0f));
  const float frac = std::clamp(s - static_cast<float>(i), 0.0f, 1.0f);
  return static_cast<float>(i % 4) * (grid.cell_w + grid.gap) +
         static_cast<float>(i / 4) * grid.group_stride() + grid.cell_w * frac;
}

std::pair<float, float> preview_bar_span(const GridMetrics& grid, const PreviewBar& bar) noexcept {
  const float x0 = preview_x(grid, bar.start);
  return {x0, std::max(preview_x(grid, bar.start + bar.length), x0 + 2.0f)};
}

float preview_bar_height(float lane_h) noexcept {
  return lane_h >= 28.0f ? 3.0f : 2.0f;
}

float preview_bar_top(float lane_top, float lane_h, float height_fraction) noexcept {
  const float b = preview_bar_height(lane_h);
  // In a 28 px lane the bar is 3 px high and travels 17 px: fraction 1 puts its top 4 px down,
  // fraction 0 at 21, leaving 4 px below it.
  return lane_top + 4.0f + (lane_h - 8.0f - b) * (1.0f - height_fraction);
}

std::optional<StepHead> step_head(const RowMetrics& row, const GridMetrics& grid, int k, std::int64_t page,
                                  std::int64_t total) noexcept {
  const std::int64_t a = page * kPageSteps + k;
  if (k < 0 || k > 15 || a >= total) return std::nullopt;
  // Numbers count from 1 across the whole pattern: cell 4 of page 1 is step 21 and starts a group.
  return StepHead{a + 1, row.steps_x + grid.cell_x(k), grid.cell_w, k % 4 == 0};
}

}  // namespace tavrin::app::rack
