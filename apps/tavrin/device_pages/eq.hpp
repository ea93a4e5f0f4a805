// The equalizer page's graph and band editing: band values, plot rectangle, axis labels, the band and
// sum curves from the equalizer's own coefficients, the node hit test, the node drag law (frequency and
// gain, or Q with Alt), the wheel's Q law with its merging of close steps into one undo step, and the
// body's layout widths.
//
// Threads: pure functions, except the commands, which edit through the application state (the window's
// thread).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_pages/axes.hpp"
#include "device_pages/shapes.hpp"
#include "model/params.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"
#include "state/clock.hpp"

namespace tavrin::app::pages::eq {

inline constexpr float kGraphHeight = 160;
inline constexpr std::size_t kBands = 4;

// The ids of band `band` (0..3; larger counts as 3).
struct BandIds {
  std::string type, freq, gain, q;
};
BandIds band_ids(std::size_t band);

// Frequency, gain and Q of a band from a slot's map; missing entries at their defaults.
struct Band {
  float freq = 0, gain = 0, q = 0;
  friend bool operator==(const Band&, const Band&) = default;
};
Band band(const model::ParamMap& params, std::size_t index);

// (32, 6, max(W − 40, 1), 134) for a body W wide; from stored bounds (Wb, Hb): (32, 6, max(Wb − 40, 1),
// max(Hb − 26, 1)).
Rect plot(float body_width);
Rect plot_from_bounds(float bw, float bh);

// The horizontal grid: +18 … −18 dB every 6 dB (y rounded); `reference` marks the 0 dB line.
struct HLine {
  float y = 0;
  bool reference = false;
};
std::vector<HLine> grid_lines(const Rect& plot);

// The dB labels ("+18" … "-18"), right-aligned in a box from 0 to plot.x − 6, tops 8 px above their line.
struct DbLabel {
  std::string text;
  float left = 0, top = 0, width = 0;
};
std::vector<DbLabel> db_labels(const Rect& plot);
// The frequency labels 3 px under the plot; "10k" only from a body 400 px wide.
std::vector<axes::TickLabel> freq_labels(const Rect& plot, float body_width);

// The thin curve of one band (none when |gain| < 0.05 dB) and the sum of all four bands, both clamped
// to ±18 dB.
std::optional<Points> band_curve(const Rect& plot, const model::ParamMap& params, std::size_t index,
                                 std::uint32_t rate);
Points sum_curve(const Rect& plot, const model::ParamMap& params, std::uint32_t rate);

// A node's centre (gain not clamped); drawn in band order with `node_look(selected, accent, accent)`.
Point node_centre(const Rect& plot, const Band& b);

// The band whose node is within 10 px of `p`: the nearest, of equal distances the lowest band.
std::optional<std::size_t> hit(const Rect& plot, const model::ParamMap& params, Point p);

// Q rounded as the graph writes it: to 0.01, three significant digits from 10 up, limited to 0.1..18;
// NaN gives 1/√2.
float round_q(double q);
// Q after an Alt-drag from y0 to y: q0 · 2^((y0 − y) / 48).
float drag_q(float q0, float y0, float y);
// Q after `steps` wheel steps: 2^(steps / 12) · q.
float wheel_q(float q, double steps);
// Wheel steps from a delta in lines, or from a pixel delta (12 px a step).
double wheel_steps(std::optional<double> lines, double pixels);
// The toolkit reports a wheel notch as 48 px: three lines of 16 px. Steps of a toolkit wheel event (a
// touchpad's precise pixels, or notches in lines).
inline constexpr double kWheelLinePx = 16;
double wheel_event_steps(double delta_y, bool precise);

// Frequency and gain of a node dragged to (x, y) in a graph with stored bounds Wb × Hb.
struct Drag {
  float freq = 0, gain = 0;
  friend bool operator==(const Drag&, const Drag&) = default;
};
Drag drag_node(float bw, float bh, Point p);

// Body layout: the band fields' width, the type choice's width, and whether the type and the fields share
// one row.
struct Layout {
  float field_width = 0;
  float type_width = 168;
  bool one_row = false;
};
Layout layout(float body_width);

// A band button (56 × 28): colours by selection and hover, and its tooltip "第 {} 段".
struct ButtonLook {
  std::uint32_t background = 0;  // 0: none
  std::uint32_t outline = 0;     // 0: none
  Tint dot;
  std::uint32_t number = 0;
};
ButtonLook band_button(bool selected, bool hovered, std::uint32_t accent);
std::string band_tooltip(std::size_t index);

// ---- commands ----

// The start of a node drag.
struct NodeDrag {
  std::size_t band = 0;
  bool q_mode = false;
  float start_y = 0;
  float start_value = 0;  // Q in Q mode, else the pointer x
};

// One move of a node drag: Q in Q mode, else frequency then gain, as live edits under `gesture`.
void drag_step(AppState& state, const Device& device, Gesture gesture, const NodeDrag& drag, float bw,
               float bh, Point p);

// Wheel steps closer together than 400 ms form one gesture and so one undo step.
class WheelMerge {
 public:
  static constexpr std::chrono::milliseconds kInterval{400};
  // One wheel step on `band`: writes the new Q live under the pending gesture (a new one when none).
  void step(AppState& state, const Device& device, std::size_t band, double steps, Instant now);
  // Ends the pending gesture once 400 ms passed since the last step. True when it ended one.
  bool tick(AppState& state, Instant now);
  // Ends the pending gesture now (the panel shows another device or goes away).
  void finish(AppState& state);
  bool pending() const { return pending_.has_value(); }

 private:
  std::optional<Gesture> pending_;
  Instant last_{};
};

}  // namespace tavrin::app::pages::eq
