// The static previews of six effects, as point sets and bars from the shown parameter values: the
// transient shaper run over one synthetic hit, the stereo width over frequency, the saturation and
// distortion transfer curves, the delay's echo pattern and the reverb's decay.
//
// Threads: pure functions; any thread (the transient preview runs its own shaper object).
#pragma once

#include <cstdint>
#include <vector>

#include "device_pages/shapes.hpp"

namespace tavrin::app::pages::preview {

// ---- transient shaper (a 400 ms hit at 8000 Hz) ----
struct Envelopes {
  Points dry, processed;  // stroked 1 px #646B73, then 2 px in the accent colour
};
Envelopes transient(const Rect& plot, float attack, float sustain);
inline constexpr std::uint32_t kDryEnvelope = theme::kDryEnvelope;

// ---- stereo width over frequency ----
// The dashed 100 % line's y.
float width_reference_y(const Rect& plot);
struct Area {
  Points area, stroke;
};
inline constexpr float kWidthAreaMix = 0.18f;
Area stereo_width(const Rect& plot, float width_percent, bool mono_bass, float mono_freq, double rate);

// ---- transfer curves (canvas 120 × 120, plot (1, 1, 118, 118)) ----
// Saturation types: 0 tape, 1 tube, 2 hard, 3 fold; distortion: 0 soft, 1 hard, else fold.
float saturation_shape(int type, double x);
float distortion_shape(int type, double x);
Points saturation_curve(const Rect& plot, float type, float drive_db, float bias_percent);
Points distortion_curve(const Rect& plot, float type, float drive_db);

// ---- delay echo pattern (no frame; 3000 ms across the canvas) ----
struct Tap {
  double time_ms = 0;
  double level = 0;
  bool dry = false;
};
std::vector<Tap> delay_taps(float time_ms, float feedback_percent, float mix_percent);
// The bars of the taps on a canvas W × H: dry #EDF1F4, echoes in the accent colour; up and down from the
// centre line, or alternating with ping-pong.
struct Bar {
  Rect rect;
  bool dry = false;
};
std::vector<Bar> delay_bars(float canvas_w, float canvas_h, const std::vector<Tap>& taps, bool ping_pong);
float delay_centre_y(float canvas_h);

// ---- reverb decay (no frame; 6 s across the canvas) ----
struct DecayBar {
  Rect rect;
  Tint colour;
};
std::vector<DecayBar> reverb_bars(float canvas_w, float canvas_h, std::uint32_t accent, float predelay_ms,
                                  float decay_s, float room_percent, float damp_percent);

}  // namespace tavrin::app::pages::preview
