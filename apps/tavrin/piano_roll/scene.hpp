// The drawing records of the piano roll's canvas: the paint input one render assembles (`CanvasData`)
// becomes a `Scene` of five layers (grid, ruler, key column, lane, chrome), each a clip with quads and
// texts in paint order, and a sixth for the automation curve with its handles and points. Only what is
// visible becomes a record: rows of visible pitches, grid lines in the visible ticks, notes, ghosts and
// velocity bars found by a binary search on their start.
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
#include "widgets/scene.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

using scene::Layer;
using scene::Scene;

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
// overlap, so the picture is the same. With an automation lane, a last layer holds its curve, handles and
// points (over the lane).
enum class ScenePart : std::uint8_t { All, Backdrop, Front };
Scene build_scene(const CanvasData& data, const Canvas& canvas, float scale, ScenePart part = ScenePart::All);
std::vector<Layer> build_backdrop(const CanvasData& data, const Canvas& canvas, float scale);

}  // namespace tavrin::app::piano_roll
