// The compressor's transfer graph with its threshold handle, and the multiband compressor's band split
// and live band gain graphs: geometry, point sets, labels, the threshold press and drag law, and when a
// new band meter reading is worth a repaint.
//
// Threads: pure functions, except `drag_threshold` (the window's thread, through the application state).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_pages/axes.hpp"
#include "device_pages/shapes.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::pages::comp {

inline constexpr float kGraphHeight = 152;
// The gain-reduction bar beside the graph: the meter (title 16, reading 20, two 4 px gaps and the bar's
// 4 px top padding) as tall as the graph.
inline constexpr float kGrBarHeight = kGraphHeight - 16 - 20 - 3 * 4;

// The graph's width on a page body W wide: min(W − 76, 300), never below 0.
float graph_width(float body_width);
// (30, 6, max(gw − 38, 1), 128).
Rect plot(float graph_width);

// The static curve with a 6 dB soft knee; a ratio below 1 counts as 1.
double transfer(double in_db, double threshold, double ratio);
// 121 points from −60 to 0 dB in half-dB steps.
Points curve(const Rect& plot, double threshold, double ratio);
// The handle's centre: (x(threshold), y(threshold + 0.75 · (1/R − 1))); drawn with
// `node_look(dragging, accent, theme::kNodeFill)`.
Point handle(const Rect& plot, double threshold, double ratio);

// The dashed threshold line: 50 % of the accent over the graph background.
inline constexpr float kThresholdLineMix = 0.5f;

// The grid lines at 0, −12 … −60 dB (x and y rounded, kept inside the plot).
struct Grid {
  std::vector<float> xs, ys;
};
Grid grid(const Rect& plot);

// The horizontal labels under the plot (the −60 one only on graphs at least 240 px wide) and the vertical
// labels right-aligned left of the plot.
struct Label {
  std::string text;
  float left = 0, top = 0, width = 0;
  axes::Align align = axes::Align::Centre;
  friend bool operator==(const Label&, const Label&) = default;
};
std::vector<Label> x_labels(const Rect& plot, float graph_width);
std::vector<Label> y_labels(const Rect& plot);

// A press at window x `px` on a graph whose stored bounds start at `bx` and are `bw` wide: true when it is
// within 10 px horizontally of the handle (only then does a drag start).
bool press_hits_handle(float bx, float bw, double threshold, float px);
// The threshold under window x `px`: −60..0 dB in 0.1 dB steps; past the ends exactly −60 or 0.
float threshold_at(float bx, float bw, float px);
// One drag step: writes "threshold" live under `gesture`.
bool drag_threshold(AppState& state, const Device& device, Gesture gesture, float bx, float bw, float px);

}  // namespace tavrin::app::pages::comp

namespace tavrin::app::pages::multiband {

inline constexpr std::array<std::uint32_t, 3> kBandColours = {theme::kBandLow, theme::kBandMid,
                                                              theme::kBandHigh};
inline constexpr float kSplitHeight = 88;
inline constexpr float kSplitAreaMix = 0.16f;  // each band's area: 16 % of its colour over the background
inline constexpr float kGainsHeight = 56;

// (1, 1, W − 2, 70) and (1, 1, W − 2, 54), never narrower than 0.
Rect split_plot(float width);
Rect gains_plot(float width);

// One band's curve and its area down to the plot's bottom corners.
struct BandCurve {
  Points area, stroke;
};
std::array<BandCurve, 3> split_curves(const Rect& plot, double xover_low, double xover_high, double rate);
// The −6 dB line's y.
float six_db_line(const Rect& plot);
// The x of the two crossovers.
std::array<float, 2> crossover_xs(const Rect& plot, double xover_low, double xover_high);

// The three band spans of a plot, split at the crossovers.
struct Span {
  float x0 = 0, x1 = 0;
  float width() const { return x1 - x0; }
};
std::array<Span, 3> spans(const Rect& plot, double xover_low, double xover_high);

// A band's gain bar (none under half a pixel) and input bar (none at −60 dB or less).
struct Bar {
  Rect rect;
  Tint colour;
};
struct Bars {
  std::vector<Bar> gains, inputs;
};
Bars bars(const Rect& plot, double xover_low, double xover_high,
          const std::optional<std::array<float, 8>>& meters);

// The band labels over the gains graph: "—" without a reading, else "0 dB", "+1.5 dB", "−3.0 dB".
struct BandLabel {
  std::string text;
  float left = 0, width = 0;
};
std::array<BandLabel, 3> band_labels(const Rect& plot, double xover_low, double xover_high,
                                     const std::optional<std::array<float, 8>>& meters);
std::string gain_text(float db);

// Whether a new reading needs a repaint: presence changed, or a value differs once both are rounded to
// tenths.
bool meters_changed(const std::optional<std::array<float, 8>>& old_reading,
                    const std::optional<std::array<float, 8>>& new_reading);

}  // namespace tavrin::app::pages::multiband
