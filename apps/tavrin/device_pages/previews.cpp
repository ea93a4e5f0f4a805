/*
 * Computes the shapes of the effect previews, from parameter values to points and bars in plot
 * coordinates. The transient preview runs a synthetic hit through the real shaper, while the
 * saturation and distortion curves share `transfer` and differ in the shaping function they pass.
 * `delay_taps` supplies `delay_bars`, which depends on the dry tap coming first. No state is kept
 * between calls.
 */
#include "device_pages/previews.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "device_pages/axes.hpp"
#include "dsp/fx/crossover.hpp"
#include "dsp/fx/transient.hpp"

namespace tavrin::app::pages::preview {

namespace {

constexpr std::size_t kHitFrames = 3200;
constexpr double kHitRate = 8000.0;

std::vector<dsp::StereoFrame> hit() {
  std::vector<dsp::StereoFrame> frames(kHitFrames);
  for (std::size_t i = 0; i < kHitFrames; ++i) {
    const double t = static_cast<double>(i) / kHitRate;
    // The level rises linearly for 3 ms and then decays with an 80 ms time constant, so at 83 ms
    // it is down to about 0.37. The whole hit lasts 3200 / 8000 = 0.4 s.
    const double env = t < 0.003 ? t / 0.003 : std::exp(-(t - 0.003) / 0.08);
    const float s = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 180.0 * t) * env);
    frames[i] = {s, s};
  }
  return frames;
}

Points envelope(const Rect& r, const std::vector<dsp::StereoFrame>& frames) {
  // One chunk per 2 px, between 1 and 64. Rounding the chunk length up keeps the point count
  // within that number: a width of 200 gives 64 chunks of 50 frames.
  const int chunks = std::max(std::min(static_cast<int>(std::ceil(r.w / 2.0)), 64), 1);
  const std::size_t len =
      (kHitFrames + static_cast<std::size_t>(chunks) - 1) / static_cast<std::size_t>(chunks);
  const std::size_t n = (kHitFrames + len - 1) / len;
  Points pts;
  for (std::size_t i = 0; i < n; ++i) {
    float peak = 0;
    for (std::size_t k = i * len; k < std::min(kHitFrames, (i + 1) * len); ++k) {
      peak = std::max(peak, std::abs(frames[k].left));
    }
    // The floor of 0.0001 keeps the logarithm finite in silence. The plot spans 0 to −48 dB: a
    // peak of 0.5 becomes 0.25, about −12 dB, a quarter of the way down.
    const double db = 20.0 * std::log10(std::max(0.5 * peak, 0.0001));
    const float x = r.x + r.w * static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(n, 2) - 1);
    pts.push_back({x, r.y + 1 + (r.h - 2) * static_cast<float>(clampd(db / -48.0, 0.0, 1.0))});
  }
  return pts;
}

double fold(double x) {
  return std::sin(x * std::numbers::pi / 2.0);
}

template <typename Shape>
Points transfer(const Rect& r, double g, double b, Shape shape) {
  const int count = std::max(static_cast<int>(std::ceil(r.w / 2.0)), 1);
  Points pts;
  pts.reserve(static_cast<std::size_t>(count) + 1);
  // Subtracting the shape's value at the bias makes zero input give zero output, so the curve
  // passes through the plot's centre whatever the bias.
  const double sb = shape(b);
  for (int i = 0; i <= count; ++i) {
    const double u = 2.0 * i / count - 1.0;
    double out = shape(u * g + b) - sb;
    out = std::isnan(out) ? 0.0 : clampd(out, -1.0, 1.0);
    const float y =
        clampf(static_cast<float>(r.y + r.h / 2.0 - (r.h / 2.0 - 2.0) * out), r.y + 1, r.y + r.h - 1);
    pts.push_back({static_cast<float>(r.x + (u + 1.0) * r.w / 2.0), y});
  }
  return pts;
}

}  // namespace

Envelopes transient(const Rect& plot, float attack, float sustain) {
  const auto dry = hit();
  // `process` works in place, so the wet signal starts as a copy and the dry one stays intact for
  // its own envelope.
  auto wet = dry;
  dsp::Transient shaper(static_cast<std::uint32_t>(kHitRate));
  shaper.set_param("attack", attack);
  shaper.set_param("sustain", sustain);
  shaper.set_param("output", 0.0f);
  shaper.process(wet);
  return {envelope(plot, dry), envelope(plot, wet)};
}

float width_reference_y(const Rect& r) {
  // The height `stereo_width` gives for a width of 100, half of its 0 to 200 range; the two
  // formulas must change together.
  return r.y + r.h - 1 - (r.h - 3) / 2;
}

Area stereo_width(const Rect& r, float width, bool mono_bass, float mono_freq, double rate) {
  Area a;
  for (double f : axes::curve_freqs(r)) {
    double s = width;
    if (mono_bass) {
      const auto h = dsp::crossover::split_response(mono_freq, f, rate);
      s *= std::hypot(h[2], h[3]);
    }
    const double t = std::isnan(s) ? 0.0 : clampd(s / 200.0, 0.0, 1.0);
    a.stroke.push_back({axes::freq_x(r, f), static_cast<float>(r.y + r.h - 1 - (r.h - 3) * t)});
  }
  a.area = a.stroke;
  a.area.push_back({r.right(), r.bottom()});
  a.area.push_back({r.x, r.bottom()});
  return a;
}

float saturation_shape(int type, double x) {
  switch (type) {
    case 0:
      return static_cast<float>(x / std::sqrt(x * x + 1.0));
    case 1:
      // Both halves have slope 1 at zero, so they join smoothly. The negative half levels off near
      // −1.67, which `transfer` then limits to −1.
      return static_cast<float>(x >= 0 ? std::tanh(x) : std::tanh(0.6 * x) / 0.6);
    case 2:
      return static_cast<float>(clampd(x, -1.0, 1.0));
    default:
      // Past an input of 1 the output turns back: 2 gives 0 and 3 gives −1.
      return static_cast<float>(fold(x));
  }
}

float distortion_shape(int type, double x) {
  switch (type) {
    case 0:
      return static_cast<float>(std::tanh(x));
    case 1:
      return static_cast<float>(clampd(x, -1.0, 1.0));
    default:
      return static_cast<float>(fold(x));
  }
}

namespace {
int type_of(float v) {
  // Converting NaN or infinity to an integer is undefined, so those select type 0. Fractions are
  // cut, 1.9 giving 1.
  return std::isfinite(v) ? static_cast<int>(v) : 0;
}
double gain_of(float drive_db) {
  return std::pow(10.0, (std::isnan(drive_db) ? 0.0 : drive_db) / 20.0);
}
}  // namespace

Points saturation_curve(const Rect& r, float type, float drive, float bias) {
  const int t = type_of(type);
  // A bias of ±100 becomes an offset of ±0.5 on the shape's input.
  const double b = (std::isnan(bias) ? 0.0 : clampd(bias, -100.0, 100.0)) * 0.005;
  return transfer(r, gain_of(drive), b,
                  [t](double x) { return static_cast<double>(saturation_shape(t, x)); });
}

Points distortion_curve(const Rect& r, float type, float drive) {
  const int t = type_of(type);
  return transfer(r, gain_of(drive), 0.0,
                  [t](double x) { return static_cast<double>(distortion_shape(t, x)); });
}

std::vector<Tap> delay_taps(float time, float feedback, float mix) {
  std::vector<Tap> taps{{0, 1, true}};
  const double t = std::isnan(time) ? 1.0 : std::max<double>(time, 1.0);
  const double fb = std::isnan(feedback) ? 0.0 : clampd(feedback / 100.0, 0.0, 0.98);
  const double a = std::isnan(mix) ? 0.0 : clampd(mix / 100.0, 0.0, 1.0);
  if (t > 3000.0 || a <= 0.004) return taps;
  double level = a;
  // Repeats stop past 3000 ms, at a level of 0.004 or after 255. Time 500, feedback 50 and mix 40
  // give six, from 0.4 at 500 ms to 0.0125 at 3000 ms, which is still included.
  for (int k = 1; k <= 255; ++k) {
    const double at = k * t;
    if (at > 3000.0 || level <= 0.004) break;
    taps.push_back({at, level, false});
    level *= fb;
  }
  return taps;
}

float delay_centre_y(float h) {
  return std::round(h / 2);
}

std::vector<Bar> delay_bars(float w, float h, const std::vector<Tap>& taps, bool ping_pong) {
  std::vector<Bar> bars;
  const float c = delay_centre_y(h);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const Tap& t = taps[i];
    const float x = std::round((w - 3) * static_cast<float>(t.time_ms / 3000.0));
    const float len = std::max((h / 2 - 4) * static_cast<float>(t.level), 1.0f);
    // Index 0 is the dry tap, so in ping-pong mode the first repeat points up, the second down,
    // and so on. The dry tap is drawn both ways.
    const bool up = t.dry || !ping_pong || (i % 2 == 1);
    const bool down = t.dry || !ping_pong || (i % 2 == 0);
    if (up) bars.push_back({{x, c - len, 3, len}, t.dry});
    if (down) bars.push_back({{x, c, 3, len}, t.dry});
  }
  return bars;
}

std::vector<DecayBar> reverb_bars(float w, float h, std::uint32_t accent, float predelay, float decay,
                                  float room, float damp) {
  std::vector<DecayBar> bars;
  const float r = std::isnan(room) ? 0.0f : clampf(room / 100.0f, 0, 1);
  const float d = std::isnan(damp) ? 0.0f : clampf(damp / 100.0f, 0, 1);
  const double T = std::isnan(decay) ? 0.05 : std::max<double>(decay, 0.05);
  const double pre = std::isnan(predelay) ? 0.0 : predelay / 1000.0;
  // The spacing grows with the room from 4 to 7 px, and never being 0 it lets the loop end.
  const float stride = 3 * r + 4;
  for (float x = 0; x < w - 2; x += stride) {
    const double t = 6.0 * x / w;
    const double u = t - pre;
    if (u < 0) continue;
    // The level falls by 60 dB over the decay time, so bars end at about 0.84 · T after the
    // pre-delay, where it reaches 0.003. The floor of 0.05 on T keeps this division defined.
    const double level = std::pow(10.0, -3.0 * u / T);
    if (!(level > 0.003)) continue;
    const float height = std::max((h - 4) * static_cast<float>(level), 1.0f);
    // Damping fades the colour with time, down to 0.4 at full damping once t reaches T.
    const float fade = 1 - 0.6f * d * static_cast<float>(clampd(t / T, 0.0, 1.0));
    bars.push_back({{std::round(x), h - 1 - height, 2, height}, {accent, theme::kNodeFill, fade}});
  }
  return bars;
}

}  // namespace tavrin::app::pages::preview
