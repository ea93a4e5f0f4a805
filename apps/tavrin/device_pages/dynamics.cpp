/*
 * Computes the geometry of two dynamics graphs and turns pointer positions into a threshold. On
 * the compressor side the plot rectangle feeds the curve, handle, grid and labels, while the press
 * and drag functions rebuild the same horizontal layout from window bounds. On the multiband side
 * the two crossover frequencies cut the plot into spans that place both bars and labels. Meter
 * readings arrive as eight optional floats, with input levels at 0 to 2 and gains at 3 to 5.
 */
#include "device_pages/dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "base/numtext.hpp"
#include "dsp/fx/crossover.hpp"
#include "panels/param_edit.hpp"

namespace tavrin::app::pages {

namespace comp {

namespace {
constexpr double kKnee = 6.0;
constexpr std::array<int, 6> kTicks = {0, -12, -24, -36, -48, -60};
double ratio_of(double r) {
  return std::isnan(r) ? 1.0 : std::max(r, 1.0);
}
}  // namespace

float graph_width(float body_width) {
  return std::max(std::min(body_width - 76, 300.0f), 0.0f);
}
// The left 30 px hold the y labels and 8 px stay free on the right, which makes the 38. Below the
// plot 18 px of the 152 px graph remain for the x labels. press_hits_handle and threshold_at
// repeat the 30 and 38, so change them together.
Rect plot(float gw) {
  return {30, 6, std::max(gw - 38, 1.0f), 128};
}

double transfer(double x, double threshold, double ratio) {
  const double r = ratio_of(ratio);
  const double d = x - threshold;
  if (2.0 * d < -kKnee) return x;
  // The knee reaches 3 dB to each side of the threshold and meets both straight parts without a
  // step. With threshold -20 and ratio 4, an input of -20 gives -20.5625, and -8 lies past the
  // knee and gives -17.
  if (std::abs(2.0 * d) <= kKnee)
    return x + (1.0 / r - 1.0) * (d + kKnee / 2) * (d + kKnee / 2) / (2.0 * kKnee);
  return threshold + d / r;
}

Points curve(const Rect& p, double threshold, double ratio) {
  Points pts;
  pts.reserve(121);
  for (int i = 0; i <= 120; ++i) {
    const double x = -60.0 + i / 2.0;
    pts.push_back({axes::comp_x(p, x), axes::comp_y(p, transfer(x, threshold, ratio))});
  }
  return pts;
}

Point handle(const Rect& p, double threshold, double ratio) {
  // 0.75 is kKnee / 8, the knee formula at d = 0, so the handle sits exactly on the curve. A
  // different knee width needs a different factor here.
  const double out = threshold + 0.75 * (1.0 / ratio_of(ratio) - 1.0);
  return {axes::comp_x(p, threshold), axes::comp_y(p, out)};
}

Grid grid(const Rect& p) {
  Grid g;
  for (int db : kTicks) {
    // The 0 dB line would fall on the right edge, one pixel outside; the limit moves it in. The
    // -60 dB line gets the same treatment at the bottom.
    g.xs.push_back(std::round(std::min(p.x + p.w * axes::comp_t(db), p.right() - 1)));
    g.ys.push_back(std::round(std::min(p.bottom() - p.h * axes::comp_t(db), p.bottom() - 1)));
  }
  return g;
}

std::vector<Label> x_labels(const Rect& p, float gw) {
  std::vector<Label> out;
  for (int db : kTicks) {
    if (db == -60 && gw < 240) continue;
    const float x = axes::comp_x(p, db);
    if (db == 0) {
      out.push_back({"0", x - 24, p.bottom() + 2, 24, axes::Align::End});
    } else {
      out.push_back({axes::whole_db(db, false), x - 12, p.bottom() + 2, 24, axes::Align::Centre});
    }
  }
  return out;
}

std::vector<Label> y_labels(const Rect& p) {
  std::vector<Label> out;
  for (int db : kTicks) {
    out.push_back(
        {axes::whole_db(db, false), 0, axes::comp_y(p, db) - 8, std::max(p.x - 5, 0.0f), axes::Align::End});
  }
  return out;
}

bool press_hits_handle(float bx, float bw, double threshold, float px) {
  // Window coordinates: with bx 100, bw 300 and a threshold of -30 the handle is at 100 + 30 + 131
  // = 261, so presses from 251 to 271 count at any height.
  const float hx = bx + 30 + std::max(bw - 38, 1.0f) * axes::comp_t(threshold);
  return std::abs(px - hx) <= 10.0f;
}

float threshold_at(float bx, float bw, float px) {
  double t = (px - bx - 30.0) / std::max(bw - 38, 1.0f);
  t = std::isnan(t) ? 0.0 : clampd(t, 0.0, 1.0);
  return static_cast<float>(std::round((t * 60.0 - 60.0) * 10.0) / 10.0);
}

// The threshold comes from the pointer's absolute position at each step, not from the distance
// moved, so repeated steps add up no rounding error.
bool drag_threshold(AppState& state, const Device& device, Gesture gesture, float bx, float bw, float px) {
  return params::set_param(state, device, "threshold", gesture, threshold_at(bx, bw, px));
}

}  // namespace comp

namespace multiband {

namespace {
using Cx = std::complex<double>;
Tint dim(std::uint32_t c, float t) {
  return {c, theme::kGraphBg, t};
}
}  // namespace

Rect split_plot(float width) {
  return {1, 1, std::max(width - 2, 0.0f), 70};
}
Rect gains_plot(float width) {
  return {1, 1, std::max(width - 2, 0.0f), 54};
}

std::array<BandCurve, 3> split_curves(const Rect& p, double lo, double hi, double rate) {
  std::array<BandCurve, 3> out;
  for (double f : axes::curve_freqs(p)) {
    const auto a = dsp::crossover::split_response(lo, f, rate);
    const auto b = dsp::crossover::split_response(hi, f, rate);
    const Cx l1(a[0], a[1]), h1(a[2], a[3]), l2(b[0], b[1]), h2(b[2], b[3]);
    // The second split works on the first one's high output, so mid and high both carry the factor
    // h1.
    const Cx bands[3] = {l1, h1 * l2, h1 * h2};
    const float x = axes::freq_x(p, f);
    for (std::size_t i = 0; i < 3; ++i)
      out[i].stroke.push_back({x, axes::split_y(p, axes::mag_db(std::abs(bands[i])))});
  }
  for (auto& c : out) {
    c.area = c.stroke;
    // The stroke runs left to right, so the right corner must come first or the outline would
    // cross itself.
    c.area.push_back({p.right(), p.bottom()});
    c.area.push_back({p.x, p.bottom()});
  }
  return out;
}

float six_db_line(const Rect& p) {
  // 0.2 is -6 / -30 on split_y's scale, with the same 2 px insets; a plot at y 1, 70 high, gives
  // 16.
  return std::round(p.y + 2 + (p.h - 4) * 0.2f);
}

std::array<float, 2> crossover_xs(const Rect& p, double lo, double hi) {
  return {axes::freq_x(p, lo), axes::freq_x(p, hi)};
}

// Widths are only non-negative while `lo` is not above `hi`.
std::array<Span, 3> spans(const Rect& p, double lo, double hi) {
  const auto [a, b] = crossover_xs(p, lo, hi);
  return {Span{p.x, a}, Span{a, b}, Span{b, p.right()}};
}

Bars bars(const Rect& p, double lo, double hi, const std::optional<std::array<float, 8>>& meters) {
  Bars out;
  if (!meters) return out;
  const auto sp = spans(p, lo, hi);
  const float centre = p.y + p.h / 2;
  for (std::size_t i = 0; i < 3; ++i) {
    const float g = (*meters)[3 + i];
    const float off = axes::gain_offset(p, g);
    if (std::abs(off) >= 0.5f) {
      const float w = clampf(sp[i].width() / 2, 4, 48);
      const float left = sp[i].x0 + (sp[i].width() - w) / 2;
      // A boost grows up from the centre and a cut grows down; `off` is negative for a cut, so its
      // sign is flipped to keep the height positive.
      const Rect r = g >= 0 ? Rect{left, centre - off, w, off} : Rect{left, centre, w, -off};
      out.gains.push_back({r, Tint::plain(kBandColours[i])});
    }
    const float level = (*meters)[i];
    const float b = std::isnan(level) ? 0.0f : clampf((level + 60.0f) / 60.0f, 0, 1);
    if (b > 0) {
      out.inputs.push_back(
          {{sp[i].x0 + 1, p.y + p.h - 3, (sp[i].width() - 2) * b, 2}, dim(kBandColours[i], 0.6f)});
    }
  }
  return out;
}

std::string gain_text(float g) {
  // Written as a negation so that NaN also reads "0 dB". Smaller values would otherwise show as a
  // signed 0.0.
  if (!(std::abs(g) >= 0.05f)) return "0 dB";
  return std::string(g > 0 ? "+" : "\u2212") + base::fixed_text(std::abs(g), 1) + " dB";
}

std::array<BandLabel, 3> band_labels(const Rect& p, double lo, double hi,
                                     const std::optional<std::array<float, 8>>& meters) {
  const auto sp = spans(p, lo, hi);
  std::array<BandLabel, 3> out;
  for (std::size_t i = 0; i < 3; ++i) {
    // A narrow band still gets 40 px for its text, so its label may reach into the next span.
    out[i] = {meters ? gain_text((*meters)[3 + i]) : "\u2014", sp[i].x0, std::max(sp[i].width(), 40.0f)};
  }
  return out;
}

bool meters_changed(const std::optional<std::array<float, 8>>& a,
                    const std::optional<std::array<float, 8>>& b) {
  if (a.has_value() != b.has_value()) return true;
  if (!a) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    const float x = std::round((*a)[i] * 10.0f), y = std::round((*b)[i] * 10.0f);
    // Two NaN values count as equal; otherwise a steady NaN would ask for a repaint on every
    // reading. 1.52 and 1.54 both round to 15 and count as equal, while 1.56 gives 16 and does
    // not.
    if (x != y && !(std::isnan(x) && std::isnan(y))) return true;
  }
  return false;
}

}  // namespace multiband
}  // namespace tavrin::app::pages
