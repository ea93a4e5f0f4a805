// The drawing records of the editors' canvases and their one replay. A scene is a list of layers in
// paint order; a layer is self-contained: everything it draws lies in its clip, in canvas-local pixels,
// as quads (boxes, rounded, bordered, banded), shapes (polylines solid or dashed, filled polygons,
// batches of segments, hatching), circles (graph nodes) and texts. Colours are palette values
// (`theme::` colours, or a mix of two worked out when the scene is built) with an alpha. The builders
// are pure; `replay` turns the records into painter calls at the canvas origin.
//
// Threads: the records are plain values, built anywhere; `replay` runs on the window's thread, in paint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/geometry.hpp"

namespace tavrin::ui {
class Painter;
}

namespace tavrin::app::scene {

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  float right() const { return x + w; }
  float bottom() const { return y + h; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

using Points = std::vector<Point>;

struct Colour {
  std::uint32_t rgb = 0;
  float alpha = 1;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct Border {
  Colour colour;
  float width = 1;
  bool dashed = false;  // 3 px dashes and gaps per px of width
  friend bool operator==(const Border&, const Border&) = default;
};

// A clip box's label band: the top `height` px in their own colour over the fill.
struct Band {
  float height = 0;
  Colour colour;
  friend bool operator==(const Band&, const Band&) = default;
};

// A box. With a band, the box, its band and its border's rounded corners are one piece (the border's
// straight edges are left to the quads that follow, over the box's content).
struct Quad {
  Rect rect;
  std::optional<Colour> fill;
  std::optional<Border> border;
  float radius = 0;
  std::optional<Band> band;
};

struct Shape {
  // Line: the open polyline through `points` (nothing under 2), dashed when `dash` is set.
  // Fill: the polygon through `points`, closed back to the first (nothing under 3); even-odd.
  // Segments: separate straight strokes, drawn in one go.
  // Hatch: parallel "/" strokes `spacing` apart filling the layer's clip, one at x + y = `phase`.
  enum class Kind : std::uint8_t { Line, Fill, Segments, Hatch } kind = Kind::Line;
  Points points;
  std::vector<std::pair<Point, Point>> segments;
  Colour colour;
  float width = 1;
  std::optional<std::pair<float, float>> dash;  // dash, gap
  float spacing = 8, phase = 0;
  bool antialiased = true;
};

// A graph node: a circle with a border.
struct Circle {
  Point centre;
  float radius = 4;
  Colour fill;
  Border border{{}, 1.5f};
};

enum class Align : std::uint8_t { Left, Centre, Right };

struct Text {
  std::string text;
  float x = 0, y = 0;  // the left, centre or right end as `align` says; the top of the line
  float size = 12, line_h = 18;
  std::uint32_t colour = 0;
  Align align = Align::Left;
  bool numeric = false;        // the numeric face, tabular digits
  std::optional<float> max_w;  // cut at this width; not drawn at all under 8 px
  std::optional<float> min_x;  // an aligned text wider than its room starts no further left
};

inline constexpr std::size_t kAfterAll = std::numeric_limits<std::size_t>::max();

// Paint order: the first `shapes_at` quads, the shapes, the other quads, the circles, the texts.
struct Layer {
  std::optional<Rect> clip;  // none: a graph drawn in its canvas's own clip
  std::vector<Quad> quads;
  std::vector<Shape> shapes;
  std::vector<Circle> circles;
  std::vector<Text> texts;
  std::size_t shapes_at = kAfterAll;
  // Quads [stack_from, stack_to) are opaque square boxes standing on one baseline (the velocity bars), in
  // paint order: the replay leaves out the ones that later ones of the run cover whole.
  std::size_t stack_from = 0, stack_to = 0;
};

using Scene = std::vector<Layer>;

struct Options {
  // Rounded and bordered boxes from kept images (many boxes of a few sizes and colours: notes).
  bool stamp_boxes = false;
  // Polylines and the tops of areas lose the vertices within a fifth of a pixel of the simplified line
  // (a curve sampled per pixel column), and an opaque solid line that turns gently at every vertex is
  // drawn as one batch of segments.
  bool simplify_curves = false;
};

// Paints the layers at `origin` (the canvas's top-left in window pixels). The painter's antialiasing is
// as it was afterwards.
void replay(ui::Painter& p, std::span<const Layer> layers, ui::Point origin, const Options& options = {});
inline void replay(ui::Painter& p, const Layer& layer, ui::Point origin, const Options& options = {}) {
  replay(p, std::span<const Layer>(&layer, 1), origin, options);
}

// Which quads of the layer's stack later ones of the stack cover whole, for the layer painted at
// (x, y) at the scale `scale`, in the device pixels a painter snaps each box to (each edge rounded to
// the nearest device pixel). Scanning back from the last, a box is hidden when every pixel column it
// spans is already covered from its top down to the baseline; only the boxes on the first one's
// baseline take part, the others are drawn.
std::vector<bool> hidden_in_stack(const Layer& layer, float x, float y, float scale);

}  // namespace tavrin::app::scene
