// The synthesizer page's arithmetic: the two-column card layout and every card's inner widths, the
// oscillator and wave-button drawings (the wavetable drawing reads the dsp wavetable bank), the FM ratio
// text, and the look of a switched-off oscillator.
//
// Widths computed as differences are clamped to zero, so a narrow page never yields negative sizes.
// Threads: pure functions; the first wavetable drawing builds the shared bank (any thread but audio).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device_pages/shapes.hpp"

namespace tavrin::app::pages::synth {

// ---- layout ----

struct Card {
  std::string_view module;  // the registered name: "module:osc1" …
  std::string_view title;
  float width = 0;
  float height = 0;  // 0: as tall as its content
};

// The four rows of cards (left column first), 16 px apart in a row and 12 px between rows.
struct Layout {
  float left = 0, right = 0;  // column widths L and R
  float osc1 = 0, osc2 = 0;   // the oscillator cards sharing the first left row
  std::array<std::vector<Card>, 4> rows;
};
Layout layout(float body_width);

// Oscillator card (a card `width` wide): inner width, wave drawing box, table choice, fields, knob cells.
struct OscCard {
  float inner = 0;
  float drawing_height = 48;
  float table_choice = 0;  // min(floor(I − 150), 104)
  float field = 0;         // floor((I − 16) / 3)
  float knob = 0;          // floor(I / 5)
};
OscCard osc_card(float width);

struct FilterCard {
  float graph_width = 0, graph_height = 140;
  float knob = 0;  // floor((R − 26) / 7)
  float type_choice = 168, slope_choice = 136;
  float height = 295;
};
FilterCard filter_card(float width);

// Envelope card: graph F × 96 and the field width; the modulation card (with "penv") has five fields.
struct EnvCard {
  float graph_width = 0;
  float field = 0;
  int fields = 4;
};
EnvCard env_card(float width, bool modulation);

// Knob cells of the FM, glide and output cards, and the LFO card's fixed sizes.
float fm_knob(float right_width);      // min(floor((R − 26 − 208) / 3), 104)
float glide_knob(float left_width);    // floor((L − 26 − 88 − 8) / 2)
float output_knob(float right_width);  // floor((R − 26) / 3)
inline constexpr float kLfoKnob = 68;
inline constexpr float kFmRatioColumn = 200;

// ---- oscillator parameters ----

enum class Control : std::uint8_t { Knob = 0, Field = 1, Choice = 2, Power = 3, WaveButtons = 4 };
struct OscParam {
  std::string_view suffix;
  Control control;
};
// The eleven parameters of an oscillator card, in order ("_on", "_wave", … "_level").
const std::array<OscParam, 11>& osc_params();
// "osc1_wave" for (0, "_wave").
std::string osc_id(int oscillator, std::string_view suffix);

// ---- drawings ----

// The oscillator's wave-button shape: 0 saw, 1 square, 2 triangle, 3 sine, else the wavetable icon mix.
float osc_wave(std::uint32_t shape, double phase);

// What an oscillator drawing shows (the stored values; truncated indices, fractions of 100 %).
struct OscDrawing {
  float wave = 0, table = 0, position = 0, pulse_width = 50;  // stored values
  bool on = true;
};
// Three cycles across the canvas, jumps drawn as vertical edges.
Points osc_points(const Rect& canvas, const OscDrawing& d);
// The stroke: the accent colour when on, else 35 % of it over the page background.
Tint osc_stroke(std::uint32_t accent, bool on);

// One cycle of `shape(choice, phase)` inside a wave button's canvas.
template <typename Shape>
Points wave_icon(const Rect& c, std::uint32_t choice, Shape shape);

// ---- FM ----

struct Tuning {
  float oct = 0, semi = 0, fine = 0;  // fine in cents
};
// 2^((semitones(osc2) − semitones(osc1)) / 12).
double fm_ratio(const Tuning& osc1, const Tuning& osc2);
// "{:.2} : 1".
std::string fm_ratio_text(const Tuning& osc1, const Tuning& osc2);

template <typename Shape>
Points wave_icon(const Rect& c, std::uint32_t choice, Shape shape) {
  const int n = static_cast<int>(std::max(c.w - 12, 2.0f));
  Points pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int j = 0; j <= n; ++j) {
    const float v = shape(choice, static_cast<double>(j) / n);
    pts.push_back({c.x + 6 + static_cast<float>(j), c.y + c.h / 2 - (c.h / 2 - 6) * v});
  }
  return with_vertical_edges(pts, 0.4f * c.h);
}

}  // namespace tavrin::app::pages::synth
