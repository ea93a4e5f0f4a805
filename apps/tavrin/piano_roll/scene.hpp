// The drawing records of the piano roll's canvas: the paint input one render assembles (`CanvasData`)
// becomes a `Scene` of five layers (grid, ruler, key column, lane, chrome), each a clip with quads and
// labels in paint order. Only what is visible becomes a record: rows of visible pitches, grid lines in
// the visible ticks, notes, ghosts and velocity bars found by a binary search on their start.
//
// Threads: any (pure).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/curve.hpp"
#include "model/params.hpp"
#include "model/project.hpp"
#include "piano_roll/edit.hpp"
#include "piano_roll/geometry.hpp"
#include "piano_roll/shown.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

struct Fill {
  std::uint32_t rgb = 0;
  float alpha = 1;
  bool operator==(const Fill&) const = default;
};
struct Stroke {
  std::uint32_t rgb = 0;
  float alpha = 1;
  float width = 1;
  bool dashed = false;
  bool operator==(const Stroke&) const = default;
};
struct Quad {
  std::optional<Fill> fill;
  std::optional<Stroke> border;
  float x = 0, y = 0, w = 0, h = 0;
  float radius = 0;
};
enum class Align : std::uint8_t { Left, Centre, Right };
struct Label {
  std::string text;
  float size = 11, line_h = 16;
  float x = 0, y = 0;
  std::uint32_t rgb = 0;
  bool numeric = false;
  Align align = Align::Left;
};
// Straight 1 px strokes of one colour, drawn in one go (the ghost notes' dashed outlines).
struct Segment {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct Strokes {
  std::uint32_t rgb = 0;
  float alpha = 1;
  std::vector<Segment> segments;
};
struct Layer {
  std::vector<Quad> quads;
  std::vector<Label> labels;
  float cx = 0, cy = 0, cw = 0, ch = 0;  // clip
  // Drawn after the first `strokes_at` quads, under the rest.
  std::vector<Strokes> strokes;
  std::size_t strokes_at = 0;
  // Quads [stack_from, stack_to) are opaque square boxes standing on one baseline (the velocity bars), in
  // paint order: a painter may leave out the ones that later ones of the run cover whole.
  std::size_t stack_from = 0, stack_to = 0;
};
// The automation curve of the lane: a filled band under the line through the points, clipped to the lane.
struct CurvePaint {
  std::vector<automation::ScreenPoint> points;  // canvas-local, increasing x
  float band_bottom = 0;
  std::uint32_t rgb = 0;
  float alpha = 1;
  float cx = 0, cy = 0, cw = 0, ch = 0;  // clip
};
struct Scene {
  std::vector<Layer> layers;        // grid, ruler, keys, lane, chrome
  std::optional<CurvePaint> curve;  // painted after the lane layer
  Layer curve_marks;                // the curve's handles and points, over the curve
};

struct MarqueeRect {
  double t0 = 0, t1 = 0;  // unsnapped ticks of the two corners
  float r0 = 0, r1 = 0;   // fractional rows
};

// The automation lane as painted.
struct LaneModel {
  std::vector<model::AutomationPoint> points;
  bool enabled = true;
  std::optional<std::size_t> active;  // the dragged point (or the bent segment's first point)
  model::ParamDesc desc;
  float current = 0;  // the parameter's current value, normalised
};

// The paint input of one frame.
struct CanvasData {
  std::optional<MarqueeRect> marquee;
  std::optional<model::NoteId> hovered;
  std::vector<model::Note> notes;                    // shown notes, sorted by start
  std::shared_ptr<const IdSet> selection;            // none: nothing selected
  std::shared_ptr<const std::vector<Ghost>> ghosts;  // none when ghosts are off
  std::vector<int> lit;                              // lit keys
  std::optional<std::string> lane_label;             // none: the velocity lane
  std::optional<LaneModel> automation;
  View view;
  Ticks length = 15360;
  std::optional<std::string> hint;
  std::optional<IdSet> marks;
  std::uint32_t colour = theme::kText;  // the channel's colour
  std::optional<model::Key> key;
  std::uint32_t numerator = 4, denominator = 4;
  bool scale_highlight = true;
  int snap = kSnapDefault;
};

// The pitch classes of a key's scale, as a 12-bit mask (bit k: k semitones above the tonic).
std::uint16_t scale_mask(model::KeyMode mode) noexcept;

// The scene for a canvas of `canvas` size (the measured body; the fallback when not measured) at the
// window's scale factor `scale`.
// What changes with the view and the other channels only, the backdrop (the grid's rows, grid lines, the
// shade past the end and the ghosts; the ruler; the velocity lane under its bars; the scroll bars and
// corners), against what changes with every drag step, the front (the row's notes, the marquee, the
// hint, the key column, the velocity bars and the lane's header). `All` draws both as five layers (grid,
// ruler, keys, lane, chrome); `Front` draws three (grid, keys, lane) and leaves the rest to
// `build_backdrop`, whose layers are painted first, under the front. The layers the two split apart never
// overlap, so the picture is the same.
enum class ScenePart : std::uint8_t { All, Backdrop, Front };
Scene build_scene(const CanvasData& data, const Canvas& canvas, float scale, ScenePart part = ScenePart::All);
std::vector<Layer> build_backdrop(const CanvasData& data, const Canvas& canvas, float scale);

// Which quads of the layer's stack later ones of the stack cover whole, for the layer painted at
// (x, y) at the scale `scale`, in the device pixels a painter snaps each box to (each edge rounded to
// the nearest device pixel). Scanning back from the last, a box is hidden when every pixel column it
// spans is already covered from its top down to the baseline; only the boxes on the first one's
// baseline take part, the others are drawn.
std::vector<bool> hidden_in_stack(const Layer& layer, float x, float y, float scale);

}  // namespace tavrin::app::piano_roll
