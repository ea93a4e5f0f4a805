/*
 * Maps envelope values to pixels and pointer positions back to values. stops() chains the segment
 * ends, each time adding its normalized share of a segment to the end before it; nodes, outline,
 * markers, letters and hit test all build on it, so what is drawn and what can be grabbed agree.
 * drag() inverts the same sums for one node, and drag_envelope() writes the fields that changed.
 * The LFO functions at the end share nothing with the envelope part except the point types.
 */
#include "device_pages/envelope.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "device_pages/axes.hpp"
#include "panels/param_edit.hpp"

namespace tavrin::app::pages::env {

namespace {

// Together with three time segments of at most 0.27 each this makes 3 · 0.27 + 0.19 = 1, so an
// envelope with all times at their maximum ends at the plot's right edge. Changing one share means
// changing the other.
constexpr float kSustainWidth = 0.19f;
constexpr float kHitRadius = 10.0f;

// A missing descriptor counts as 0, so its segment collapses to zero width.
float norm(const model::ParamDesc* d, float v) {
  return d ? d->normalized(v) : 0.0f;
}

// (1 − exp(−4t)) / (1 − exp(−4)): an exponential fall that reaches its end exactly at t = 1.
float ease(float t) {
  // The fall is front-loaded: at t = 0.5 it has already covered about 0.88 of the way.
  return static_cast<float>((1.0 - std::exp(-4.0 * t)) / (1.0 - std::exp(-4.0)));
}

// One point per 3 px, rounded up: 20 px gives 7. The lower limit of 1 keeps outline() from
// dividing by zero on an empty segment and still yields its end point.
int curve_points(float width) {
  return std::clamp(static_cast<int>(std::ceil(width / 3.0f)), 1, 64);
}

}  // namespace

std::array<std::string, 4> ids(Env env) {
  if (env == Env::Mod) return {"mod_a", "mod_d", "mod_s", "mod_r"};
  return {"amp_a", "amp_d", "amp_s", "amp_r"};
}

// Index i means the same parameter here, in ids() and in Values::operator[]. An entry stays null
// when the table lacks the id, which norm() and drag() allow for.
std::array<const model::ParamDesc*, 4> descs(Env env) {
  const auto names = ids(env);
  std::array<const model::ParamDesc*, 4> out{};
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = model::params::find_param(model::params::synth_params(), names[i]);
  return out;
}

// A 300 × 96 box gives a 256 × 80 plot. The minimum of 1 matters because drag() divides by the
// height and by a share of the width.
Geom Geom::of_box(float bw, float bh) {
  return {34, 8, std::max(bw - 44, 1.0f), std::max(bh - 16, 1.0f)};
}

Stops stops(const Geom& g, Env env, const Values& v) {
  const auto d = descs(env);
  Stops s;
  s.xa = g.x0 + g.seg() * norm(d[0], v.a);
  s.xd = s.xa + g.seg() * norm(d[1], v.d);
  s.xs = s.xd + kSustainWidth * g.wp;
  s.xr = s.xs + g.seg() * norm(d[3], v.r);
  // In an 80 px plot starting at y = 8, a sustain of 75 gives y = 8 + 80 − 60 = 28. NaN is drawn
  // as 0, and levels beyond 0..100 stay on the plot's edges.
  const float level = std::isnan(v.s) ? 0.0f : clampf(v.s / 100.0f, 0, 1);
  s.ys = g.y0 + g.hp - g.hp * level;
  return s;
}

Point node(const Geom& g, Env env, const Values& v, std::uint8_t index) {
  const Stops s = stops(g, env, v);
  switch (index) {
    case 0:
      return {s.xa, g.y0};
    case 1:
      return {s.xd, s.ys};
    case 2:
      return {s.xs, s.ys};
    default:
      return {s.xr, g.y0 + g.hp};
  }
}

Points outline(const Geom& g, Env env, const Values& v) {
  const Stops s = stops(g, env, v);
  const float bottom = g.y0 + g.hp;
  Points pts;
  pts.push_back({g.x0, bottom});
  pts.push_back({s.xa, g.y0});
  // Counting starts at k = 1 because the attack peak is already in the list; at k = m1 ease() is
  // 1, so the curve meets the sustain level without a step.
  const int m1 = curve_points(s.xd - s.xa);
  for (int k = 1; k <= m1; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(m1);
    pts.push_back({s.xa + (s.xd - s.xa) * t, g.y0 + (s.ys - g.y0) * ease(t)});
  }
  pts.push_back({s.xs, s.ys});
  const int m2 = curve_points(s.xr - s.xs);
  for (int k = 1; k <= m2; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(m2);
    pts.push_back({s.xs + (s.xr - s.xs) * t, s.ys + (bottom - s.ys) * ease(t)});
  }
  return pts;
}

Points fill(const Geom& g, Env env, const Values& v) {
  Points pts = outline(g, env, v);
  pts.push_back({stops(g, env, v).xr, g.y0 + g.hp});
  return pts;
}

std::array<float, 3> grid_ys(const Geom& g) {
  return {std::round(g.y0 + g.hp * 0.25f), std::round(g.y0 + g.hp * 0.5f), std::round(g.y0 + g.hp * 0.75f)};
}

std::array<float, 3> marker_xs(const Geom& g, Env env, const Values& v) {
  const Stops s = stops(g, env, v);
  return {s.xa, s.xd, s.xs};
}

std::vector<Letter> letters(const Geom& g, Env env, const Values& v) {
  const Stops s = stops(g, env, v);
  const std::pair<float, float> spans[] = {{g.x0, s.xa}, {s.xa, s.xd}, {s.xd, s.xs}, {s.xs, s.xr}};
  static constexpr const char* kNames[] = {"A", "D", "S", "R"};
  std::vector<Letter> out;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [a, b] = spans[i];
    // The fixed sustain share reaches 32 px only in plots about 169 px wide or more, so narrower
    // ones show no "S".
    if (b - a >= 32.0f) out.push_back({kNames[i], (a + b) / 2 - 4, g.y0 + g.hp - 16});
  }
  return out;
}

float level_y(const Geom& g, float percent) {
  return g.y0 + g.hp * (1 - percent / 100.0f);
}

std::array<Letter, 3> level_labels(const Geom& g) {
  return {Letter{"100%", 0, level_y(g, 100) - 8}, Letter{"50%", 0, level_y(g, 50) - 8},
          Letter{"0%", 0, level_y(g, 0) - 8}};
}

std::optional<std::uint8_t> hit(const Geom& g, Env env, const Values& v, Point p) {
  float dist[4];
  for (std::uint8_t i = 0; i < 4; ++i) {
    const Point n = node(g, env, v, i);
    dist[i] = std::hypot(p.x - n.x, p.y - n.y);
  }
  std::optional<std::uint8_t> best;
  // Going down from the release with a strict comparison lets the higher node win a tie. With a
  // decay of 0 and full sustain, nodes 0 and 1 coincide and the decay node is picked, so it can be
  // pulled out again.
  for (int i = 3; i >= 0; --i) {
    // Written as a negation so that a NaN distance is rejected too.
    if (!(dist[i] <= kHitRadius)) continue;
    if (!best || dist[i] < dist[*best]) best = static_cast<std::uint8_t>(i);
  }
  return best;
}

Values drag(const Geom& g, Env env, const Values& v, std::uint8_t index, Point p) {
  const auto d = descs(env);
  const float seg = g.seg();
  // Inverts one segment of stops(): `from` is where the segment starts, and the pointer's distance
  // from it, as a share of `seg`, is the normalized time. With a segment of 69 px, a pointer 34.5
  // px past the start gives 0.5. Pointers left of the start give the minimum.
  auto time_at = [&](const model::ParamDesc* desc, float from) {
    const float t = clampf((p.x - from) / seg, 0, 1);
    return desc ? axes::snapped(*desc, desc->denormalized(std::isnan(t) ? 0.0f : t)) : 0.0f;
  };
  auto sustain_at = [&] {
    float t = (g.y0 + g.hp - p.y) / g.hp;
    t = std::isnan(t) ? 0.0f : clampf(t, 0, 1);
    return d[2] ? axes::snapped(*d[2], t * 100.0f) : t * 100.0f;
  };
  Values out = v;
  switch (index) {
    case 0:
      out.a = time_at(d[0], g.x0);
      break;
    case 1:
      out.d = time_at(d[1], g.x0 + seg * norm(d[0], v.a));
      out.s = sustain_at();
      break;
    case 2:
      out.s = sustain_at();
      break;
    default:
      // The start of the release repeats the sum in stops() up to the sustain end; the two must
      // change together or the node would leave the pointer.
      out.r = time_at(d[3], g.x0 + seg * norm(d[0], v.a) + seg * norm(d[1], v.d) + kSustainWidth * g.wp);
      break;
  }
  return out;
}

int drag_envelope(AppState& state, const Device& device, Gesture gesture, Env env, const Geom& g,
                  const Values& current, std::uint8_t index, Point p) {
  const Values next = drag(g, env, current, index, p);
  const auto names = ids(env);
  int set = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Unchanged values are skipped, so dragging the decay node sideways writes the decay alone.
    if (next[i] == current[i]) continue;
    if (params::set_param(state, device, names[i], gesture, next[i])) ++set;
  }
  return set;
}

float lfo_sample(std::uint32_t shape, double phase) {
  const double p = phase - std::floor(phase);
  switch (shape) {
    case 0:
      return static_cast<float>(std::sin(2.0 * std::numbers::pi * p));
    case 1: {
      // The quarter-cycle shift starts the triangle at zero: phase 0 gives q = 0.25 and 1 − 4 ·
      // 0.25 = 0, phase 0.25 gives the peak 1.
      const double q = (phase + 0.25) - std::floor(phase + 0.25);
      return static_cast<float>(1.0 - 4.0 * std::abs(q - 0.5));
    }
    case 2:
      return p < 0.5 ? 1.0f : -1.0f;
    case 3:
      return static_cast<float>(1.0 - 2.0 * p);
    case 4:
      return static_cast<float>(2.0 * p - 1.0);
    default: {
      static constexpr float kSteps[] = {0.6f, -0.3f, 0.9f, -0.8f, 0.1f};
      // Each step lasts a fifth of a cycle. The limit is needed because p can round up to 1.0 for
      // a tiny negative phase, which would index past the end.
      return kSteps[std::min(static_cast<int>(std::floor(5.0 * p)), 4)];
    }
  }
}

std::uint32_t shape_index(float value) {
  // The negated test also sends NaN to 0. Both range checks must precede the cast, which is
  // undefined for values that do not fit.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0f) return 0xffffffffu;
  return static_cast<std::uint32_t>(value);
}

Points lfo_points(const Rect& c, float wave_value) {
  const std::uint32_t shape = shape_index(wave_value);
  // One step per pixel inside 8 px margins: a canvas 200 px wide gives n = 184. The minimum of 2
  // keeps the phase division below from dividing by zero.
  const int n = static_cast<int>(std::floor(std::max(c.w - 16, 2.0f)));
  Points pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int j = 0; j <= n; ++j) {
    const double phase = 2.0 * j / n;
    pts.push_back(
        {c.x + 8 + static_cast<float>(j), c.y + c.h / 2 - (c.h / 2 - 8) * lfo_sample(shape, phase)});
  }
  return with_vertical_edges(pts, 0.4f * c.h);
}

}  // namespace tavrin::app::pages::env
