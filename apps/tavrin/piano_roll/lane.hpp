// The lane under the note grid. Velocity mode: one 6 px bar per note, pressed and dragged to set
// velocities; a drag over a selected group scales the whole group with the pressed note, otherwise it
// draws a line of velocities across the bars it passes (a ramp when the pointer moves diagonally); the
// release makes one "调整力度" edit (gestures.hpp). Automation mode (a lane parameter is chosen): the
// points of the pattern's automation lane are added, moved and bent on a working copy, and the release
// makes one "编辑自动化" edit. Nothing is edited while dragging.
//
// Threads: any (pure functions over values).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "automation/curve.hpp"
#include "piano_roll/edit.hpp"
#include "piano_roll/geometry.hpp"

namespace tavrin::app::piano_roll {

// The velocity at a lane y (from the lane's top): 127 at the top of the value band, 1 at its bottom.
std::uint8_t lane_velocity(float y) noexcept;

struct VelocityDrag {
  std::optional<IdSet> group;
  model::NoteId anchor;
  std::uint8_t anchor_velocity = 0;
  std::map<model::NoteId, std::uint8_t> values;
  float last_x = 0, last_y = 0;  // lane-local

  // A press at lane-local (x, y): the bar within 4 px of x (the first, unless a later one is strictly
  // nearer); none without such a bar. The first update runs at once.
  static std::optional<VelocityDrag> begin(const View& view, std::span<const model::Note> notes,
                                           const IdSet& selection, float x, float y);
  void update(const View& view, std::span<const model::Note> notes, float x, float y);
};

// The curve frame of the lane for a view and canvas area: tick 0 at 64 − scroll × px per beat, the
// value band 24 px below the lane's top, 76 px high.
automation::CurveFrame lane_frame(const View& view, const Area& area) noexcept;

// An automation drag: the working copy of the lane's points and what is dragged.
struct LaneDrag {
  model::ParamTarget target;
  model::PatternId pattern;
  std::vector<model::AutomationPoint> points;
  bool handle = false;    // a segment's tension handle, else a point
  std::size_t index = 0;  // the point, or the segment's first point
  float tension0 = 0;     // handle: the tension and the pointer y at the press
  float y0 = 0;
  float last_x = 0, last_y = 0;  // canvas-local
  bool changed = false;

  // A handle drag to canvas y: the segment's shape and tension (hold segments do not bend).
  void bend(float y);
};

// The tick of a lane x: snapped by rounding to the grid (not with Alt), within 0..length.
Ticks lane_tick(const automation::CurveFrame& frame, float x, int snap, bool alt, Ticks length) noexcept;

}  // namespace tavrin::app::piano_roll
