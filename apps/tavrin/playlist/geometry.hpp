// The playlist's geometry: the two size sets, the regions of the panel, the view (position and zoom in
// bars, vertical scroll in pixels) with its limits and conversions, the clip boxes with their hit test
// and overlap spans, the snap grid, zoom, wheel and edge auto-scrolling arithmetic and the marker flags
// (the scroll bar's thumb is every bar's, `widgets/scroll_thumb.hpp`). Pure functions over plain values:
// no window, no application state.
//
// Threads: any (pure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project.hpp"
#include "widgets/scene.hpp"

namespace tavrin::app::playlist {

// One of the two size sets (roomy while the playlist is the expanded editor, compact otherwise).
struct Sizes {
  float header_w;  // track header column; lanes start here
  float row_h;
  float clip_inset;  // clip top within its row
  float clip_h;
  float marker_band;  // y 0 .. marker_band
  float loop_band;    // marker_band .. loop_band
  float lanes_top;    // loop_band .. lanes_top is the ruler
  float bottom_h;     // the scroll-bar strip
  float min_w, min_h;
  float fallback_w, fallback_h;  // before the panel was ever measured
  float label_band;              // a clip's title strip before the min with its height
};

inline constexpr Sizes kRoomy{144, 72, 8, 56, 24, 52, 80, 24, 208, 176, 1224, 700, 18};
inline constexpr Sizes kCompact{112, 44, 4, 36, 16, 28, 44, 12, 176, 100, 1224, 244, 14};
inline const Sizes& sizes(bool compact) {
  return compact ? kCompact : kRoomy;
}

// The size the panel lays out with: the measured size raised to the set's minimum, or the fallback
// while nothing was measured (width not above 0).
std::pair<float, float> effective_size(bool compact, float measured_w, float measured_h);

enum class Region : std::uint8_t {
  MarkerBand = 0,
  LoopBand = 1,
  Ruler = 2,
  Lanes = 3,
  Headers = 4,
  ScrollBar = 5,
  None = 6
};

struct Layout {
  float width = 0;
  float height = 0;
  bool compact = true;
  // The region of a panel-local point.
  Region region_at(float x, float y) const;
  float lanes_width() const { return width - sizes(compact).header_w; }
  float lanes_height() const { return height - sizes(compact).lanes_top - sizes(compact).bottom_h; }
};

// Ticks per bar of a meter (a denominator of 0 counts as 1), at least 1 for divisions.
model::Ticks bar_ticks_of(const model::Meter& m);
model::Ticks beat_ticks_of(const model::Meter& m);

struct View {
  double view_start = 0;  // bars at the lanes' left edge
  model::Ticks bar_ticks = 3840;
  float px_per_bar = 64;
  float scroll_y = 0;

  double bt() const { return static_cast<double>(bar_ticks < 1 ? 1 : bar_ticks); }
  double px_per_tick() const { return px_per_bar / bt(); }
  // Lane x of a tick, tick at lane x (unrounded), row at lane y, top of row r (lane y).
  double x_of(double tick) const { return (tick / bt() - view_start) * px_per_bar; }
  double tick_at(double x) const { return (x / px_per_bar + view_start) * static_cast<double>(bar_ticks); }
  std::int64_t row_at(float y, const Sizes& s) const;
  float row_top(std::int64_t r, const Sizes& s) const { return static_cast<float>(r) * s.row_h - scroll_y; }
};

// The rows the lanes show: one empty row below the last used, at least 8, at most 64.
std::size_t rows(const model::Project& p);
// The scrollable song length: the content rounded up to whole bars plus 8, at least 16 bars.
model::Ticks content_ticks(const model::Project& p);
// The label of a track row ("轨道 N" for automatic names and rows beyond the tracks).
std::string track_name(const std::optional<std::string_view>& name, std::size_t index);

// Clamps the view to the content and the rows for a panel of w × h.
void clamp_view(View& v, const model::Project& p, float w, float h, bool compact);

// The on-screen box of one clip.
struct ClipBox {
  model::ClipId id;
  std::size_t track = 0;
  model::Ticks start = 0;
  model::Ticks length = 0;
  bool operator==(const ClipBox&) const = default;
};

using Rect = scene::Rect;

// A box's rectangle in lane coordinates.
Rect clip_rect(const ClipBox& b, const View& v, const Sizes& s);

struct Hit {
  model::ClipId id;
  bool end_zone = false;
  bool operator==(const Hit&) const = default;
};
std::optional<Hit> hit_clip(const std::vector<ClipBox>& boxes, bool compact, const View& v, float x, float y);

struct Overlap {
  std::size_t track = 0;
  model::Ticks start = 0;
  model::Ticks end = 0;
  bool operator==(const Overlap&) const = default;
};
std::vector<Overlap> overlaps(const std::vector<ClipBox>& boxes);
// The boxes in (track, start) order, stably: the order overlaps and label limits are found in.
void sort_by_track(std::vector<const ClipBox*>& boxes);
// The overlap spans of boxes already in that order.
std::vector<Overlap> overlaps_in_order(const std::vector<const ClipBox*>& sorted);

// ---- snapping ----
enum class Snap : std::uint8_t { Bar = 0, Beat = 1, Step = 2, Off = 3 };
std::string_view snap_label(Snap s);
// The grid in ticks; none with snap off.
std::optional<model::Ticks> grid(Snap s, const model::Meter& m);
// Nearest grid line (halves away from zero), or the nearest tick with snap off.
model::Ticks snap_nearest(double tick, Snap s, const model::Meter& m);
// Grid line at or below, or the nearest tick with snap off.
model::Ticks snap_down(double tick, Snap s, const model::Meter& m);
// The grid with 240 standing in for "off" (resize minimum, loop edges); a beat for nudges with snap off.
model::Ticks grid_or_step(Snap s, const model::Meter& m);
model::Ticks nudge_step(Snap s, const model::Meter& m);

// ---- zoom and scrolling ----
// Zoom by `factor` keeping the bar under lane x `anchor` in place (before the clamp).
void zoom_at(View& v, double factor, float anchor);
// A wheel event: pixel delta (a line delta already multiplied by the row height). Returns true when it
// zoomed (cmd held).
struct Wheel {
  float dx = 0, dy = 0;
  bool cmd = false, shift = false;
  float anchor = 0;  // the pointer's lane x, clamped by the caller to 0 .. lanes width
};
void wheel(View& v, const Wheel& w);
// One edge auto-scroll step for a pointer at panel-local (x, y): the pixel offsets (dx, dy).
std::pair<float, float> autoscroll_step(const Layout& l, float x, float y, bool vertical);

// ---- marker flags ----
// Each marker's flag span (x0, x1) from the lanes' left edge.
std::vector<std::pair<float, float>> marker_flags(const std::vector<model::Marker>& markers, const View& v);
// The marker whose flag a lane x hits (up to 4 px left of it, later markers first).
std::optional<std::size_t> marker_at(const std::vector<model::Marker>& markers, const View& v, float x);

// The position text of a tick: "bar:beat" or "bar:beat +rest".
std::string position_text(model::Ticks t, const model::Meter& m);

}  // namespace tavrin::app::playlist
