/*
 * Computes the geometry and drawings of a synthesizer page from plain numbers. Widths pass down in
 * stages: the page body is split into cards, and a card's width then goes to the function that
 * sizes its contents. Oscillator drawings turn stored float parameters into indices and fractions,
 * sample a waveform for each pixel column, and add vertical edges at the jumps. The only shared
 * data are a constant parameter table and the dsp wavetable bank.
 */
#include "device_pages/synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/numtext.hpp"
#include "dsp/wavetable.hpp"

namespace tavrin::app::pages::synth {

namespace {

// NaN needs its own test: std::max(NaN, 0) compares false and would hand the NaN on.
float nonneg(float v) {
  return std::isnan(v) ? 0.0f : std::max(v, 0.0f);
}
float floor0(float v) {
  return nonneg(std::floor(v));
}
// Truncates, so 2.9 gives 2. The negated test also sends NaN to 0, and the upper limit comes
// before the cast because converting an out-of-range float to an integer is undefined.
std::uint32_t index_of(float v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0f ? 0xffffffffu : static_cast<std::uint32_t>(v);
}

// Blends along the cycle first, then between two neighbouring frames. Position 0.5 gives m = 7.5,
// so frames 7 and 8 count half each.
float wavetable_value(std::uint32_t table, float position, double p) {
  const auto& bank = dsp::wavetables();
  const float m = clampf(std::isnan(position) ? 0.0f : position, 0, 1) * 15.0f;
  // Capped at 14 so that f + 1 stays within the 16 frames; position 1 gives m = 15, f = 14 and
  // weight 1, which is frame 15 itself.
  const std::size_t f = std::min<std::size_t>(static_cast<std::size_t>(std::floor(m)), 14);
  const std::size_t t = std::min<std::uint32_t>(table, 9);
  const double s = p * 2048.0;
  // With k at most 2047, the read of b[k + 1] reaches index 2048, so a block must hold 2049
  // samples.
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::floor(s)), 2047);
  const double frac = s - static_cast<double>(k);
  auto frame = [&](std::size_t fr) {
    const float* b = bank.block(t, fr, 3);
    return b[k] + (b[k + 1] - b[k]) * frac;
  };
  const double a = frame(f), b = frame(f + 1);
  return static_cast<float>(a + (b - a) * (m - static_cast<double>(f)));
}

}  // namespace

// A body 1160 wide leaves 1144 after the column gap: left 576, right 568, and two oscillator cards
// of 280. The right column and the second oscillator take the remainders, so rounding leaves no
// stray pixel.
Layout layout(float body_width) {
  Layout l;
  const float w0 = nonneg(body_width - 16);
  l.left = std::floor(w0 * 576.0f / 1144.0f);
  l.right = w0 - l.left;
  l.osc1 = floor0((l.left - 16) / 2);
  l.osc2 = nonneg(l.left - 16 - l.osc1);
  l.rows[0] = {{"module:osc1", "振荡器 1", l.osc1, 0},
               {"module:osc2", "振荡器 2", l.osc2, 0},
               {"module:filter", "滤波", l.right, 295}};
  l.rows[1] = {{"module:amp-env", "振幅包络", l.left, 0}, {"module:mod-env", "滤波包络", l.right, 0}};
  l.rows[2] = {{"module:lfo", "LFO", l.left, 0}, {"module:fm", "FM", l.right, 0}};
  l.rows[3] = {{"module:play", "滑音与复音", l.left, 0}, {"module:output", "噪声与输出", l.right, 0}};
  return l;
}

// A card 280 wide gives inner 254, table choice 104, fields 79 and knob cells 50.
OscCard osc_card(float width) {
  OscCard c;
  c.inner = nonneg(width - 26);
  c.table_choice = std::min(floor0(c.inner - 150), 104.0f);
  c.field = floor0((c.inner - 16) / 3);
  c.knob = floor0(c.inner / 5);
  return c;
}

FilterCard filter_card(float width) {
  FilterCard c;
  c.graph_width = nonneg(width - 26);
  c.knob = floor0(c.graph_width / 7);
  return c;
}

// Takes the gaps of 12, then 24 per field, then 40 more for modulation, and shares the rest. Width
// 576 without modulation gives (550 − 36 − 96) / 4 = 104; width 568 with it gives (542 − 48 − 120
// − 40) / 5 = 66.
EnvCard env_card(float width, bool modulation) {
  EnvCard c;
  c.graph_width = nonneg(width - 26);
  c.fields = modulation ? 5 : 4;
  const float g = static_cast<float>(c.fields);
  const float e = modulation ? 40.0f : 0.0f;
  c.field = std::min(floor0((c.graph_width - 12 * (g - 1) - 24 * g - e) / g), 124.0f);
  return c;
}

float fm_knob(float r) {
  return std::min(floor0((r - 26 - 208) / 3), 104.0f);
}
float glide_knob(float l) {
  return floor0((l - 26 - 88 - 8) / 2);
}
float output_knob(float r) {
  return floor0((r - 26) / 3);
}

const std::array<OscParam, 11>& osc_params() {
  static const std::array<OscParam, 11> kParams = {{{"_on", Control::Power},
                                                    {"_wave", Control::WaveButtons},
                                                    {"_oct", Control::Field},
                                                    {"_semi", Control::Field},
                                                    {"_voices", Control::Field},
                                                    {"_fine", Control::Knob},
                                                    {"_spread", Control::Knob},
                                                    {"_pw", Control::Knob},
                                                    {"_table", Control::Choice},
                                                    {"_wt_pos", Control::Knob},
                                                    {"_level", Control::Knob}}};
  return kParams;
}

std::string osc_id(int oscillator, std::string_view suffix) {
  return "osc" + std::to_string(oscillator + 1) + std::string(suffix);
}

float osc_wave(std::uint32_t shape, double phase) {
  // Subtracting the floor wraps negative phases too: −0.25 becomes 0.75.
  const double p = phase - std::floor(phase);
  constexpr double tau = 2.0 * std::numbers::pi;
  switch (shape) {
    case 0:
      return static_cast<float>(2.0 * p - 1.0);
    case 1:
      return p < 0.5 ? 1.0f : -1.0f;
    case 2:
      return static_cast<float>(1.0 - 4.0 * std::abs(p - 0.5));
    case 3:
      return static_cast<float>(std::sin(tau * p));
    default:
      return static_cast<float>(0.75 * std::sin(tau * p) + 0.25 * std::sin(3 * tau * p) +
                                0.12 * std::sin(7 * tau * p));
  }
}

// Samples one point per pixel between 8 px side margins; a canvas 254 wide gives n = 238 and 239
// points. Case 1 uses the pulse width, unlike the even square of `osc_wave`.
Points osc_points(const Rect& c, const OscDrawing& d) {
  const std::uint32_t wave = index_of(d.wave);
  const std::uint32_t table = index_of(d.table);
  const float pw = clampf(std::isnan(d.pulse_width) ? 0.5f : d.pulse_width / 100.0f, 0.05f, 0.95f);
  // At least 2, since n divides below.
  const int n = static_cast<int>(std::floor(std::max(c.w - 16, 2.0f)));
  Points pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int j = 0; j <= n; ++j) {
    const double x = 3.0 * j / n;
    const double p = x - std::floor(x);
    float v;
    switch (wave) {
      case 1:
        v = p < pw ? 1.0f : -1.0f;
        break;
      case 4:
        v = wavetable_value(table, d.position / 100.0f, p);
        break;
      case 0:
      case 2:
      case 3:
        v = osc_wave(wave, p);
        break;
      default:
        v = osc_wave(5, p);
        break;
    }
    // Pixel y grows downwards, so v is subtracted: in a canvas 48 high, +1 lands 8 px below the
    // top and −1 lands 8 px above the bottom.
    pts.push_back({c.x + 8 + static_cast<float>(j), c.y + c.h / 2 - (c.h / 2 - 8) * v});
  }
  return with_vertical_edges(pts, 0.4f * c.h);
}

Tint osc_stroke(std::uint32_t accent, bool on) {
  return on ? Tint::plain(accent) : Tint{accent, theme::kGraphBg, 0.35f};
}

// With the first at zero and the second at one octave plus 7 semitones, the result is 2^(19/12),
// about 3.00.
double fm_ratio(const Tuning& a, const Tuning& b) {
  auto semis = [](const Tuning& t) { return t.oct * 12.0 + t.semi + t.fine * 0.01; };
  return std::pow(2.0, (semis(b) - semis(a)) / 12.0);
}

std::string fm_ratio_text(const Tuning& a, const Tuning& b) {
  return base::fixed_text(fm_ratio(a, b), 2) + " : 1";
}

}  // namespace tavrin::app::pages::synth
