// The synthesizer's envelope graphs and LFO picture: envelope geometry on a compressed time axis (the
// sustain segment has a fixed width), the outline and fill, the node hit test, the node drag law, and
// the LFO shape with its two-cycle drawing.
//
// Threads: pure functions, except `drag_envelope`, which edits through the application state (the
// window's thread).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "device_pages/shapes.hpp"
#include "model/params.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::pages::env {

// 0 amplitude envelope ("amp_a" …), 1 modulation envelope ("mod_a" …).
enum class Env : std::uint8_t { Amp = 0, Mod = 1 };

// The attack, decay, sustain and release parameter ids of an envelope.
std::array<std::string, 4> ids(Env env);
// Their descriptors in the synthesizer's table.
std::array<const model::ParamDesc*, 4> descs(Env env);

struct Values {
  float a = 0, d = 0, s = 0, r = 0;
  float operator[](std::size_t i) const { return i == 0 ? a : i == 1 ? d : i == 2 ? s : r; }
  friend bool operator==(const Values&, const Values&) = default;
};

// The plot inside a graph box bw × bh: origin (34, 8), Wp = max(bw − 44, 1), Hp = max(bh − 16, 1).
struct Geom {
  float x0 = 34, y0 = 8, wp = 1, hp = 1;
  static Geom of_box(float bw, float bh);
  float seg() const { return 0.27f * wp; }
  Rect plot() const { return {x0, y0, wp, hp}; }
  friend bool operator==(const Geom&, const Geom&) = default;
};

inline constexpr float kGraphHeight = 96;
inline constexpr std::uint8_t kNoNode = 255;

// The x positions of the attack peak, decay end, sustain end and release end, and the sustain level's y.
struct Stops {
  float xa = 0, xd = 0, xs = 0, xr = 0, ys = 0;
};
Stops stops(const Geom& g, Env env, const Values& v);

// Node 0 attack peak, 1 decay end, 2 sustain end, 3 (or higher) release end, relative to the box; drawn
// in index order with `node_look(dragged, accent, accent)`.
Point node(const Geom& g, Env env, const Values& v, std::uint8_t index);

// The outline: start, attack peak, exponential decay curve, sustain end, exponential release curve.
Points outline(const Geom& g, Env env, const Values& v);
// The area under the outline (the outline with the release end at the bottom once more).
Points fill(const Geom& g, Env env, const Values& v);
// The three grid line ys and the three dashed marker xs (attack peak, decay end, sustain end).
std::array<float, 3> grid_ys(const Geom& g);
std::array<float, 3> marker_xs(const Geom& g, Env env, const Values& v);

// A segment letter "A", "D", "S" or "R" at (left, top); only segments at least 32 px wide get one.
struct Letter {
  std::string text;
  float left = 0, top = 0;
  friend bool operator==(const Letter&, const Letter&) = default;
};
std::vector<Letter> letters(const Geom& g, Env env, const Values& v);
// The y of a level (100, 50, 0 %), and the three level labels "100%", "50%", "0%": right-aligned in a box
// from 0 to x0 − 5, their tops 8 px above the level.
float level_y(const Geom& g, float percent);
std::array<Letter, 3> level_labels(const Geom& g);
inline constexpr float kLevelLabelWidth = 29;  // x0 − 5

// Colours and mixes of the envelope graph: the area is 18 % of the accent over the page background; the
// dashed markers #48535F.
inline constexpr float kAreaMix = 0.18f;
inline constexpr std::uint32_t kMarkerColour = theme::kEnvelopeMarker;

// The node within 10 px of `p` (relative to the box): the nearest, and of equal distances the higher
// node; none when no node is that close.
std::optional<std::uint8_t> hit(const Geom& g, Env env, const Values& v, Point p);

// The values after dragging node `index` to `p` (relative to the box), each snapped to its parameter.
// The decay node sets the decay and the sustain together.
Values drag(const Geom& g, Env env, const Values& v, std::uint8_t index, Point p);

// One move of a node drag: the changed parameters are written as live edits under `gesture`, in the
// order attack, decay, sustain, release, so the whole drag is one undo step. Returns how many were set.
int drag_envelope(AppState& state, const Device& device, Gesture gesture, Env env, const Geom& g,
                  const Values& current, std::uint8_t index, Point p);

// ---- LFO ----

// The LFO shape at `phase`: 0 sine, 1 triangle (rising from 0), 2 square, 3 saw (falling), 4 ramp,
// anything else the fixed five-step random sequence.
float lfo_sample(std::uint32_t shape, double phase);
// The shape index of a stored lfo_wave value (truncated; negatives give 0).
std::uint32_t shape_index(float value);
// Two cycles across the canvas (x, y, w, h), steps drawn as vertical edges.
Points lfo_points(const Rect& canvas, float wave_value);

}  // namespace tavrin::app::pages::env
