/*
 * Draws a filter's magnitude response and turns drags on it into cutoff and resonance. Shape holds
 * the raw values, and response() alone chooses between the formant and the ordinary filter; curve
 * and marker both use it, so they agree. Drag::press() opens a gesture, each move() recomputes
 * from the press values through drag_filter() and drag_step(), and end() closes the gesture.
 */
#include "device_pages/filter_graph.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "device_pages/axes.hpp"
#include "dsp/svf.hpp"
#include "panels/param_edit.hpp"

namespace tavrin::app::pages::filter {

Shape Shape::from_values(const Ids& ids, float type, float slope, float cutoff, float q, float vowel) {
  Shape s;
  // Casting NaN or infinity to int is undefined, so these become type 0; finite values are
  // truncated.
  s.type = std::isfinite(type) ? static_cast<int>(type) : 0;
  s.slope24 = slope >= 0.5f;
  s.cutoff = cutoff;
  s.q = q;
  s.vowel = ids.reads_vowel() ? vowel : 0.0f;
  return s;
}

Rect plot(float width, float height) {
  return {1, 1, std::max(width - 2, 1.0f), std::max(height - 2, 1.0f)};
}

std::array<float, 5> grid_ys(const Rect& p) {
  std::array<float, 5> ys{};
  // Lines at 10, 30, 50, 70 and 90 % of the height: a plot 100 px high from y = 1 gives 11, 31,
  // 51, 71 and 91.
  for (int i = 0; i < 5; ++i) ys[static_cast<std::size_t>(i)] = std::round(p.y + p.h * (0.1f + 0.2f * i));
  return ys;
}

double response(const Shape& s, double freq, double rate) {
  // The factor 4 raises the formant response by about 12 dB in the curve and the marker alike.
  if (s.formant()) return dsp::svf::formant_magnitude(s.vowel, static_cast<float>(s.q), freq, rate) * 4.0;
  const std::uint8_t mode = s.type == 0 ? 0 : s.type == 1 ? 1 : 2;
  return dsp::svf::magnitude(mode, s.slope24, s.cutoff, s.q, freq, rate);
}

Curve curve(const Rect& p, const Shape& s, double rate) {
  Curve c;
  for (double f : axes::curve_freqs(p)) {
    c.area.push_back({axes::freq_x(p, f), axes::filter_y(p, axes::mag_db(response(s, f, rate)))});
  }
  // The stroke is copied before the two bottom corners are added; otherwise the line would also
  // run along the base.
  c.stroke = c.area;
  // Keeps the line at least 1 px above the plot's bottom where the response falls below the range.
  for (Point& pt : c.stroke) pt.y = std::min(pt.y, p.bottom() - 1);
  c.area.push_back({p.right(), p.bottom()});
  c.area.push_back({p.x, p.bottom()});
  return c;
}

double marker_freq(const Shape& s) {
  if (!s.formant()) return s.cutoff;
  return dsp::svf::vowel_formants(s.vowel)[0].freq;
}

Point marker(const Rect& p, const Shape& s, double rate) {
  const double f = marker_freq(s);
  const float y = axes::filter_y(p, axes::mag_db(response(s, f, rate)));
  return {axes::freq_x(p, f), std::min(y, p.bottom() - 1)};
}

Step drag_step(const model::ParamDesc& cutoff, const model::ParamDesc& resonance, float bx, float bw,
               const DragStart& start, Point pointer) {
  // The same 1 px insets as plot(), so a pointer x maps to the frequency drawn beneath it.
  const Rect axis{bx + 1, 0, std::max(bw - 2, 1.0f), 1};
  const double f = axes::freq_at(axis, pointer.x);
  // At the press's height the resonance stays as it was: snapping it there would move a value off the
  // step grid (the default 0.707 to 0.71) on a click that only sets the cutoff.
  if (pointer.y == start.y0) return {axes::snapped(cutoff, static_cast<float>(f)), start.q0};
  // Moving up 24 px doubles the resonance: 0.707 becomes about 1.41 before snapping.
  const double q = start.q0 * std::pow(2.0, (start.y0 - pointer.y) / 24.0);
  return {axes::snapped(cutoff, static_cast<float>(f)), axes::snapped(resonance, static_cast<float>(q))};
}

bool drag_filter(AppState& state, const Device& device, const Ids& ids, Gesture gesture, float bx, float bw,
                 const DragStart& start, Point pointer) {
  const auto table = device_params(state.project(), device);
  const auto* c = model::params::find_param(table, ids.cutoff);
  const auto* r = model::params::find_param(table, ids.resonance);
  // Both parameters are looked up before either is written, so a table lacking one leaves both
  // untouched.
  if (!c || !r) return false;
  const Step s = drag_step(*c, *r, bx, bw, start, pointer);
  params::set_param(state, device, ids.cutoff, gesture, s.cutoff);
  params::set_param(state, device, ids.resonance, gesture, s.resonance);
  return true;
}

std::optional<Drag> Drag::press(AppState& state, const Device& device, Ids ids, float q0, float bx, float bw,
                                Point pointer) {
  const auto table = device_params(state.project(), device);
  // Checked before begin_gesture(), so a refused press leaves no gesture open.
  if (!model::params::find_param(table, ids.cutoff) || !model::params::find_param(table, ids.resonance))
    return std::nullopt;
  // The press position is stored as the start and then applied as a first move, so a plain click
  // already sets the cutoff while the resonance stays at q0.
  Drag d{device, std::move(ids), state.begin_gesture(), {pointer.y, q0}};
  (void)d.move(state, bx, bw, pointer);
  return d;
}

bool Drag::move(AppState& state, float bx, float bw, Point pointer) const {
  // Once this gesture has been cancelled, further moves write nothing and report false.
  if (state.cancelled_gesture == gesture) return false;
  (void)drag_filter(state, device, ids, gesture, bx, bw, start, pointer);
  return true;
}

void Drag::end(AppState& state) const {
  state.end_gesture(gesture);
}

}  // namespace tavrin::app::pages::filter
