// The piano roll's canvas geometry: the areas of the body (key column, ruler, grid, lane, scroll bars),
// ticks and pitches to pixels and back, the view limits, scrolling and zooming, centring on the notes,
// scroll-bar thumbs, the grid lines by zoom, the velocity bars of a row, the seven snap grids and the
// note hit test.
//
// Threads: any (pure functions over values).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "model/project.hpp"
#include "widgets/scroll_thumb.hpp"

namespace tavrin::app::piano_roll {

using model::Ticks;

inline constexpr float kKeysW = 64;
inline constexpr float kRulerH = 28;
inline constexpr float kLaneH = 120;
inline constexpr float kBottomH = 24;
inline constexpr float kVScrollW = 12;
inline constexpr float kBandTop = 24;  // the lane's value band, below the lane's top
inline constexpr float kBandH = 76;
inline constexpr double kTicksPerBeat = 960;
inline constexpr float kWheelLinePx = 22;  // what one line of a mouse wheel scrolls

// The visible part of the grid.
struct View {
  double scroll_x = 0;     // beat at the grid's left edge
  float px_per_beat = 48;  // 6 .. 768
  float row_h = 22;        // 8 .. 44
  float top_row = 54.5f;   // fractional row at the grid's top edge; row r shows pitch 127 − r
  bool operator==(const View&) const = default;
};

// The body's bounds as the last layout measured them (window pixels); a width of zero or less means
// not measured yet.
struct Canvas {
  float x = 0, y = 0, w = 0, h = 0;
  bool measured() const noexcept { return w > 0; }
  bool operator==(const Canvas&) const = default;
};

// Sizes of the canvas: W × H (minimums and the unmeasured fallback applied), grid GW × GH.
struct Area {
  float w = 1224, h = 700, gw = 1148, gh = 528;
  float lane_top() const noexcept { return kRulerH + gh; }
};
Area area_of(const Canvas& canvas) noexcept;

// ---- snap ----
inline constexpr int kSnapCount = 7;
inline constexpr int kSnapOff = 6;
inline constexpr int kSnapDefault = 2;
std::string_view snap_label(int snap) noexcept;
// The grid lines' spacing (sixteenths with the grid off).
Ticks snap_grid(int snap) noexcept;
// The snapping step; none with the grid off.
std::optional<Ticks> snap_step(int snap) noexcept;
// The step of gestures that need one: 60 ticks with the grid off.
Ticks snap_min(int snap) noexcept;

// ---- mapping (canvas-local pixels) ----
float tick_x(const View& v, double tick) noexcept;
double x_tick(const View& v, float x) noexcept;
float pitch_top(const View& v, int pitch) noexcept;
int y_pitch(const View& v, float y) noexcept;
// Fractional row at a canvas y.
float y_row(const View& v, float y) noexcept;
// Visible pitches [lo, hi] for a grid height; lo > hi when none.
std::pair<int, int> visible_pitches(const View& v, float gh) noexcept;

// Content width in beats: the pattern plus one spare beat.
double content_beats(Ticks length) noexcept;

// ---- view changes ----
void clamp_view(View& v, const Area& a, Ticks length) noexcept;
void scroll_by(View& v, Ticks length, float dx, float dy, float gw, float gh) noexcept;
// Zooms keeping the beat under grid-local x (clamped to the grid) in place.
void zoom_x(View& v, float grid_x, float factor) noexcept;
// Zooms the rows keeping the row under grid-local y in place.
void zoom_rows(View& v, float grid_y, float factor) noexcept;
// The wheel's zoom factor for a delta in pixels: e^clamp(0.01 d, −0.5, 0.5).
float wheel_zoom_factor(float delta) noexcept;
// Centres the rows on the notes (pitch 60 without notes) and scrolls to the start.
void centre(View& v, const Area& a, std::span<const model::Note> notes) noexcept;

// ---- scroll bars (the thumb of every bar, drawn over the whole track when everything is in view) ----
using widgets::Thumb;
Thumb h_thumb(const View& v, const Area& a, Ticks length) noexcept;
Thumb v_thumb(const View& v, const Area& a) noexcept;
// The view a drag of a thumb gives: `start` is where the pointer puts the thumb's start along its track.
double h_scroll_at(const View& v, const Area& a, Ticks length, float start) noexcept;
float v_scroll_at(const View& v, const Area& a, float start) noexcept;

// ---- grid lines ----
enum class LineKind : std::uint8_t { Bar, Beat, Step };
struct GridLine {
  LineKind kind = LineKind::Bar;
  std::int64_t bar = 1;  // from 1, for bar lines
  Ticks tick = 0;
  bool operator==(const GridLine&) const = default;
};
std::vector<GridLine> grid_lines(std::uint32_t numerator, std::uint32_t denominator, int snap,
                                 float px_per_beat, double from, double to);

// ---- velocity bars ----
struct VelBar {
  model::NoteId id;
  float x = 0;  // from the grid's left edge
  std::uint8_t velocity = 0;
};
std::vector<VelBar> vel_bars(std::span<const model::Note> notes, double scroll_x, float px_per_beat);

// ---- regions and hits ----
enum class Region : std::uint8_t { None, Keys, Ruler, Grid, VScroll, LaneHeader, Lane, HScroll };
// The region of a canvas-local point.
Region region_at(const Area& a, float x, float y) noexcept;

struct NoteHit {
  std::size_t index = 0;  // into the row's notes
  bool edge = false;      // in the resize zone
};
// The note under grid-local x at `pitch`: the last one in row order whose drawn rectangle (at least
// 4 px wide) holds x. `edge` when x lies in its last 6 px and it is at least 12 px wide.
std::optional<NoteHit> hit_note(std::span<const model::Note> notes, const View& v, float grid_x,
                                int pitch) noexcept;
// The same over a per-pitch index (note indices of each pitch in row order).
std::optional<NoteHit> hit_note(std::span<const model::Note> notes, std::span<const std::uint32_t> at_pitch,
                                const View& v, float grid_x) noexcept;

}  // namespace tavrin::app::piano_roll
