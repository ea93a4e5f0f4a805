// Painting inside a canvas's paint callback (and the toolkit's own painting). Coordinates are logical
// pixels in window coordinates; the painter scales by the device pixel ratio.
//
// Antialiasing is on by default for paths and rounded shapes; `fill_rect` never antialiases (a plain
// rectangle snapped to device pixels). `snap` rounds a coordinate to the device pixel grid.
//
// All text is drawn as plain text: markup in a name is shown as typed. Text layouts are cached.
//
// Threads: the UI thread only, during paint.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ui/geometry.hpp"
#include "ui/image.hpp"
#include "ui/style.hpp"

namespace tavrin::ui {

namespace detail {
struct PaintContext;
}

enum class FillRule : std::uint8_t { EvenOdd, NonZero };

class Painter {
 public:
  explicit Painter(detail::PaintContext& cx) : cx_(&cx) {}

  // A solid rectangle snapped to device pixels, no antialiasing.
  void fill_rect(Bounds b, Color c);
  // A box: background, optional rounded corners, per-side border (solid or dashed).
  void quad(Bounds b, Color background, Corners radius = {}, Edges border = {}, Color border_color = {},
            bool dashed = false);
  // A rounded box whose top `band_height` px are `band` painted over `body`, with a `border_width` px
  // border in `border` only around the rounded corners: the caller draws the straight border edges
  // (after whatever goes inside the box). One cached image per corner look, however many boxes share it.
  // Looks the same as `quad(b, body, r)`, `quad(top part, band, r)`, then the border `quad` when the band
  // is at least the radius high and ends at least a radius above the bottom.
  void banded_box(Bounds b, float radius, Color body, float band_height, Color band, float border_width,
                  Color border);
  // The same pixels as `quad(b, background, Corners::all(radius), Edges::all(border_width), border_color)`,
  // copied from one kept image per device size and look when the box is small (at most 8192 device px,
  // 256 each way), both colours are opaque or absent and nothing fades it: a canvas of thousands of small
  // boxes (notes, bars) pays one image copy per box instead of a rectangle per piece. Other boxes go to
  // `quad`.
  void stamp_quad(Bounds b, Color background, float radius, float border_width = 0, Color border_color = {});
  // An open polyline through the points (fewer than 2 points: nothing). Butt caps, miter joins.
  void polyline(std::span<const Point> points, Color c, float width);
  // The same, dashed: `dash` px drawn, `gap` px left out, starting with a dash at the first point and
  // running on across corners.
  void dashed_polyline(std::span<const Point> points, Color c, float width, float dash, float gap);
  // Separate straight segments (a, b) in one stroke of `width`, butt caps: a hatching or a comb of
  // ticks costs one call instead of one per segment.
  void segments(std::span<const std::pair<Point, Point>> segments, Color c, float width);
  // `b` covered with "/" diagonals `spacing` px apart (measured along x), `width` px wide, on the lines
  // where x + y ≡ phase (mod spacing).
  void hatch(Bounds b, Color c, float spacing, float width, float phase);
  // A filled polygon through the points, closed back to the first (fewer than 3 points: nothing).
  void fill_polygon(std::span<const Point> points, Color c, FillRule rule = FillRule::EvenOdd);
  void line(Point a, Point b, Color c, float width);
  // An arc of the circle around `centre` with `radius`, stroked `width` px wide with butt caps: from the
  // angle `start_deg`, turning `sweep_deg` degrees. Angles are clockwise on screen (0° points right, 90°
  // down); a negative sweep turns the other way. A zero sweep or radius draws nothing. Much cheaper than
  // the same circle as a polyline of many short segments.
  void arc(Point centre, float radius, float start_deg, float sweep_deg, Color c, float width);
  // The drop shadow of a box with the given corners: offset, grown by `spread`, blurred by `blur` px.
  void box_shadow(Bounds box, Corners radius, const BoxShadow& shadow);

  // Clip further painting to `b` (intersected with the current clip) until the matching pop.
  void push_clip(Bounds b);
  void pop_clip();
  Bounds clip() const;

  void set_antialiasing(bool on);
  bool antialiasing() const;
  // Multiplies the opacity of what follows until restored.
  void set_opacity(float o);
  float opacity() const;

  float snap(float v) const;
  Bounds snap(Bounds b) const;
  float device_pixel_ratio() const;

  // The vector image at `asset_path` (through the asset source) fitted into `b`, every painted pixel in
  // `tint` (its alpha kept). A missing asset draws nothing.
  void svg(std::string_view asset_path, Bounds b, Color tint);
  // An image scaled into `b`, keeping its aspect ratio, centred.
  void image(const Image& image, Bounds b);
  // One line of text with its line box's top-left at `origin`; returns the advance width.
  float text(std::string_view content, Point origin, const TextStyle& style);
  // One line cut off at `max_width` (as if clipped there), drawn from an image kept per text, style and
  // quarter-pixel position: a label repeated on many boxes costs one image copy each.
  float text_clipped(std::string_view content, Point origin, const TextStyle& style, float max_width);
  // One line cut with "…" to fit `max_width`.
  float text_elided(std::string_view content, Point origin, const TextStyle& style, float max_width);

  // In a canvas that reads live values: this paint drew only inside `b` (call it for every piece
  // drawn). The next live-value repaint of the canvas then restores and repaints only those areas (a
  // playhead's old and new strips) instead of the whole canvas. A paint that marks nothing repaints whole.
  void mark_drawn(Bounds b);

  detail::PaintContext& context() { return *cx_; }

 private:
  detail::PaintContext* cx_;
};

// Text measuring (same layout as painting; cached).
float text_width(std::string_view content, const TextStyle& style);
// The byte offset (on a code point boundary) nearest to x px from the text's start.
std::size_t text_offset_at(std::string_view content, const TextStyle& style, float x);
// The x of the byte offset `offset` (clamped to the text).
float text_x_of(std::string_view content, const TextStyle& style, std::size_t offset);
// The font's ascent + descent for the style (the glyph box height; the line box is `line_height`).
float text_glyph_height(const TextStyle& style);
// Drops every cached text layout (fonts changed).
void clear_text_cache();

}  // namespace tavrin::ui
