/*
 * Draws the equalizer graph and turns pointer and wheel input into parameter writes. Curves come
 * from the dsp coefficients, while nodes sit at the stored frequency and gain, so a node need not
 * lie on the sum curve. Pure helpers compute rounded values; drag_step() and WheelMerge write them
 * under a gesture. A drag's gesture belongs to the caller, whereas WheelMerge opens its own on the
 * first step and relies on tick() or finish() being called to close it.
 */
#include "device_pages/eq.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/fx/eq.hpp"
#include "panels/param_edit.hpp"

namespace tavrin::app::pages::eq {

namespace {

const model::ParamDesc* eq_desc(std::string_view id) {
  return model::params::find_param(model::params::effect_params(model::EffectKind::Eq), id);
}

// Falls back to the descriptor's default for an entry missing from the map, and to 0 for an
// unknown id.
float stored(const model::ParamMap& params, std::string_view id) {
  if (auto it = params.find(id); it != params.end()) return it->second;
  const auto* d = eq_desc(id);
  return d ? d->default_value : 0.0f;
}

constexpr float kHitRadius = 10.0f;

double clamp_db(double db) {
  return clampd(db, -18.0, 18.0);
}

// Holds the frequency just below half the sample rate, where a digital response would start to
// mirror. At 32 kHz the plot's 20 kHz end is evaluated at 15,996.8 Hz, so the curve runs flat
// there.
double band_mag(const dsp::BandCoefs& c, double f, std::uint32_t rate) {
  return dsp::band_magnitude(c, std::min(f, 0.4999 * rate), rate);
}

}  // namespace

// The ids count from 1: index 0 gives "b1_freq", and index 9 is limited to "b4_freq".
BandIds band_ids(std::size_t index) {
  const std::string n = std::to_string(std::min<std::size_t>(index, 3) + 1);
  return {"b" + n + "_type", "b" + n + "_freq", "b" + n + "_gain", "b" + n + "_q"};
}

Band band(const model::ParamMap& params, std::size_t index) {
  const BandIds ids = band_ids(index);
  return {stored(params, ids.freq), stored(params, ids.gain), stored(params, ids.q)};
}

Rect plot(float body_width) {
  return {32, 6, std::max(body_width - 40, 1.0f), 134};
}
// For the 160 px graph height this gives 160 − 26 = 134, the same plot as above; drag_node()
// repeats these insets and must match them.
Rect plot_from_bounds(float bw, float bh) {
  return {32, 6, std::max(bw - 40, 1.0f), std::max(bh - 26, 1.0f)};
}

std::vector<HLine> grid_lines(const Rect& p) {
  std::vector<HLine> out;
  for (int db = 18; db >= -18; db -= 6) out.push_back({std::round(axes::eq_y(p, db)), db == 0});
  return out;
}

std::vector<DbLabel> db_labels(const Rect& p) {
  std::vector<DbLabel> out;
  for (int db = 18; db >= -18; db -= 6) {
    out.push_back({axes::whole_db(db, true), 0, axes::eq_y(p, db) - 8, std::max(p.x - 6, 0.0f)});
  }
  return out;
}

std::vector<axes::TickLabel> freq_labels(const Rect& p, float body_width) {
  auto ticks = axes::freq_ticks(p, p.bottom() + 3);
  if (body_width < 400) std::erase_if(ticks, [](const axes::TickLabel& t) { return t.text == "10k"; });
  return ticks;
}

std::optional<Points> band_curve(const Rect& p, const model::ParamMap& params, std::size_t index,
                                 std::uint32_t rate) {
  // The negated test also drops the curve of a NaN gain.
  if (!(std::abs(band(params, index).gain) >= 0.05f)) return std::nullopt;
  const dsp::BandCoefs c = dsp::band_coefs(params, index, rate);
  Points pts;
  for (double f : axes::curve_freqs(p)) {
    pts.push_back({axes::freq_x(p, f), axes::eq_y(p, clamp_db(axes::mag_db(band_mag(c, f, rate))))});
  }
  return pts;
}

Points sum_curve(const Rect& p, const model::ParamMap& params, std::uint32_t rate) {
  std::array<dsp::BandCoefs, kBands> cs;
  // Coefficients do not depend on the plotted frequency, so they are computed once before the
  // loop.
  for (std::size_t b = 0; b < kBands; ++b) cs[b] = dsp::band_coefs(params, b, rate);
  Points pts;
  for (double f : axes::curve_freqs(p)) {
    double m = 1.0;  // |Π H| = Π |H|
    for (const auto& c : cs) m *= band_mag(c, f, rate);
    // Only the total is limited to ±18 dB: bands of +12, +12 and −12 dB at one frequency show +12,
    // although the running product passes 24.
    pts.push_back({axes::freq_x(p, f), axes::eq_y(p, clamp_db(axes::mag_db(m)))});
  }
  return pts;
}

Point node_centre(const Rect& p, const Band& b) {
  return {axes::freq_x(p, b.freq), axes::eq_y(p, b.gain)};
}

std::optional<std::size_t> hit(const Rect& p, const model::ParamMap& params, Point pt) {
  std::optional<std::size_t> best;
  float best_d = 0;
  for (std::size_t b = 0; b < kBands; ++b) {
    const Point c = node_centre(p, band(params, b));
    const float d = std::hypot(pt.x - c.x, pt.y - c.y);
    if (!(d <= kHitRadius)) continue;
    // The strict comparison keeps the earlier band when two nodes are equally near. Bands with
    // zero gain take part as well, although their own curve is not drawn.
    if (!best || d < best_d) {
      best = b;
      best_d = d;
    }
  }
  return best;
}

float round_q(double q) {
  if (std::isnan(q)) return 0.70710677f;
  double v = std::round(q * 100.0) / 100.0;
  if (v >= 10.0) {
    // The power of ten two places below the leading digit leaves three digits: 12.34 gives p = 0.1
    // and becomes 12.3.
    const double p = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
    v = std::round(q / p) * p;
  }
  // Limiting comes after rounding, since a small Q such as 0.003 has been rounded to 0 by then.
  return static_cast<float>(clampd(v, 0.1, 18.0));
}

float drag_q(float q0, float y0, float y) {
  // Moving up 48 px doubles Q, and 24 px takes 1 to 1.41. Working from the press value q0 keeps
  // rounding from building up over a drag.
  return round_q(q0 * std::pow(2.0, (y0 - y) * 0.25 / 12.0));
}
float wheel_q(float q, double steps) {
  return round_q(std::pow(2.0, steps / 12.0) * q);
}

double wheel_steps(std::optional<double> lines, double pixels) {
  return lines ? *lines : pixels / 12.0;
}

double wheel_event_steps(double delta_y, bool precise) {
  // A notch of 48 px gives 3 steps, about 1.19 times the Q, while 48 precise pixels give 4 steps.
  return precise ? wheel_steps(std::nullopt, delta_y) : wheel_steps(delta_y / kWheelLinePx, 0);
}

Drag drag_node(float bw, float bh, Point p) {
  const float w = std::max(bw - 40, 1.0f);
  const float h = std::max(bh - 26, 1.0f);
  double t = (p.x - 32.0) / w;
  t = std::isnan(t) ? 0.0 : clampd(t, 0.0, 1.0);
  // The axis is logarithmic over three decades from 20 Hz: the middle, t = 0.5, gives 632 Hz. From
  // 1000 Hz up three digits are kept, so 1234 becomes 1230.
  double f = std::round(20.0 * std::pow(1000.0, t));
  if (f >= 1000.0) {
    const double q = std::pow(10.0, std::floor(std::log10(f)) - 2.0);
    f = std::round(f / q) * q;
  }
  f = std::isnan(f) ? 80.0 : clampd(f, 20.0, 20000.0);
  // The plot spans 36 dB with 0 dB at its middle, 6 px of inset included. With h = 134, y = 39.5
  // gives (73 − 39.5) · 36 / 134 = 9 dB.
  double g = (h / 2.0 + 6.0 - p.y) * 36.0 / h;
  if (std::isnan(g)) {
    g = 0.0;
  } else {
    g = clampd(std::round(clampd(g, -18.0, 18.0) * 10.0) / 10.0, -18.0, 18.0);
  }
  return {static_cast<float>(f), static_cast<float>(g)};
}

Layout layout(float body_width) {
  Layout l;
  l.one_row = body_width >= 480;
  l.field_width = l.one_row ? 112.0f : std::max(std::floor((body_width - 16) / 3), 0.0f);
  return l;
}

ButtonLook band_button(bool selected, bool hovered, std::uint32_t accent) {
  // Selection is decided first, so hovering does not change a selected button.
  if (selected) return {theme::kActiveBg, theme::kTextBright, Tint::plain(accent), theme::kCardText};
  ButtonLook l{0, 0, Tint{accent, theme::kFieldBg, 0.5f}, theme::kCardLabel};
  if (hovered) {
    l.background = theme::kHoverBg;
    l.outline = theme::kStrongBorder;
  }
  return l;
}

std::string band_tooltip(std::size_t index) {
  return "第 " + std::to_string(index + 1) + " 段";
}

void drag_step(AppState& state, const Device& device, Gesture gesture, const NodeDrag& drag, float bw,
               float bh, Point p) {
  const BandIds ids = band_ids(drag.band);
  // Q is relative to the press, but frequency and gain follow the pointer's absolute position, so
  // the node's centre moves to the pointer.
  if (drag.q_mode) {
    params::set_param(state, device, ids.q, gesture, drag_q(drag.start_value, drag.start_y, p.y));
    return;
  }
  const Drag d = drag_node(bw, bh, p);
  params::set_param(state, device, ids.freq, gesture, d.freq);
  params::set_param(state, device, ids.gain, gesture, d.gain);
}

void WheelMerge::step(AppState& state, const Device& device, std::size_t band_index, double steps,
                      Instant now) {
  // All early returns come before a gesture is opened, so a step without effect leaves none
  // pending.
  if (steps == 0 || std::isnan(steps)) return;
  const auto q = device_value(state.project(), device, band_ids(band_index).q);
  if (!q) return;
  // The pending gesture is not tied to a band: steps on two bands in quick succession share it.
  if (!pending_) pending_ = state.begin_gesture();
  // The interval restarts with each step, so a steady run of steps can last far longer than 400 ms
  // and still be one gesture.
  last_ = now;
  params::set_param(state, device, band_ids(band_index).q, *pending_, wheel_q(*q, steps));
}

bool WheelMerge::tick(AppState& state, Instant now) {
  if (!pending_ || now - last_ < kInterval) return false;
  finish(state);
  return true;
}

void WheelMerge::finish(AppState& state) {
  // The member is emptied before the gesture ends, so a repeated call does nothing.
  if (const std::optional<Gesture> g = std::exchange(pending_, std::nullopt)) state.end_gesture(*g);
}

}  // namespace tavrin::app::pages::eq
