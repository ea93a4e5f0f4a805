// What every response graph shares: the logarithmic 20 Hz..20 kHz frequency axis with its grid, curve
// sampling and tick labels, magnitude to decibels, the fixed vertical scales of each graph, the sample
// rate the graphs evaluate filters at, and the value snapping the graph drags use.
//
// Coordinates are canvas-local pixels (the view adds the canvas origin).
// Threads: pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device_pages/shapes.hpp"
#include "model/params.hpp"

namespace tavrin::app::pages::axes {

inline constexpr double kMinFreq = 20.0;
inline constexpr double kMaxFreq = 20000.0;

// x of frequency `f` (pinned to 20 Hz..20 kHz; NaN counts as 20 Hz).
float freq_x(const Rect& rect, double f);
// The frequency under pixel `px`: t = clamp((px − x) / w, 0, 1), 20 · 1000^t.
double freq_at(const Rect& rect, float px);

// The grid frequencies: 20, 50, 100 … 20000 Hz.
inline constexpr std::array<double, 10> kGridFreqs = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
// x of each grid line, rounded to whole pixels (halves away from zero).
std::vector<float> grid_xs(const Rect& rect);

// The frequencies a curve is evaluated at: max(ceil(w / 2) + 1, 2) points, log-spaced from 20 Hz to 20 kHz.
std::vector<double> curve_freqs(const Rect& rect);

// 20 · log10(max(|H|, 1e-9)).
double mag_db(double magnitude);

enum class Align : std::uint8_t { Start, Centre, End };

// One tick label: a box `width` wide at (left, top) holding `text` at `align`.
struct TickLabel {
  float left = 0, top = 0, width = 30;
  std::string text;
  Align align = Align::Centre;
  double freq = 0;
  friend bool operator==(const TickLabel&, const TickLabel&) = default;
};

// The five frequency labels 20, 100, 1k, 10k, 20k for the plot with their tops at `top`; the outer ones
// stay inside the plot's width.
std::vector<TickLabel> freq_ticks(const Rect& rect, float top);

// ---- vertical scales ----
// Equalizer, −18..+18 dB around the middle (not clamped: band nodes may sit outside).
float eq_y(const Rect& rect, double db);
// Filter, +18 dB at the top to −42 dB at the bottom (clamped).
float filter_y(const Rect& rect, double db);
// Compressor, −60..0 dB on both axes (clamped).
float comp_t(double db);
float comp_x(const Rect& rect, double db);
float comp_y(const Rect& rect, double db);
// Multiband split, 0 dB 2 px below the top to −30 dB 2 px above the bottom (clamped).
float split_y(const Rect& rect, double db);
// Multiband gain bar offset from the centre line, ±24 dB to ±(h/2 − 1).
float gain_offset(const Rect& rect, double db);

// The rate the graphs evaluate filters at: the output rate, or 48000 while it is unknown (below 2).
std::uint32_t graph_rate(std::uint32_t output_rate);

// A raw value rounded to what the parameter holds: to its step (64-bit), then three significant digits
// for a logarithmic scale from 1000 steps up; NaN gives the default; clamped to the range; whole for
// every kind but continuous.
float snapped(const model::ParamDesc& desc, float value);

// A number as a whole-number label with the ASCII minus ("-12"); `plus` puts "+" before positive values.
std::string whole_db(double db, bool plus);

}  // namespace tavrin::app::pages::axes
