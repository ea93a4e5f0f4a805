/*
 * Turns pointer movement, typed text and stored numbers into parameter values, and control
 * positions into knob geometry and row layouts. Values from a drag or from snapping go through
 * snap_to and then finish, which settles NaN, range and whole steps last. param_law ties these
 * functions to one device parameter as callbacks that read the AppState they are given at each
 * call. Nothing here keeps state between calls.
 */
#include "device/laws.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/text.hpp"
#include "device/shown.hpp"
#include "panels/param_edit.hpp"
#include "panels/param_text.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::device {

namespace {

bool stepped(const model::ParamDesc& d) {
  return d.kind != model::ParamKind::Continuous;
}

// Rounds to `step` in 64-bit floats; for a logarithmic scale and |v| ≥ 1000 × the base step, further to
// three significant digits.
double snap_to(const model::ParamDesc& d, double v, double step, bool sig3) {
  // A step of 0 or less means no rounding, which also avoids dividing by zero.
  if (step > 0) v = std::round(v / step) * step;
  if (sig3 && d.scale == model::ParamScale::Log && std::abs(v) >= 1000.0 * d.step && v != 0) {
    // p is the place value of the third digit: for 12345 the logarithm floors to 4, p is 100 and
    // the result 12300. The test for v != 0 above matters when the base step is 0, since the
    // logarithm of 0 is infinite.
    const double p = std::pow(10.0, std::floor(std::log10(std::abs(v))) - 2);
    v = std::round(v / p) * p;
  }
  return v;
}

// NaN is handled first because std::clamp would let it through. Stepped kinds are rounded after
// clamping, so the result stays in range as long as min and max are whole.
float finish(const model::ParamDesc& d, double v) {
  if (std::isnan(v)) return d.default_value;
  float f = std::clamp(static_cast<float>(v), d.min, d.max);
  if (stepped(d)) f = std::round(f);
  return f;
}

}  // namespace

// A range of 4 gives 50 px per step; a range of 127 would give about 1.6 px and is raised to 4.
float pixels_per_step(const model::ParamDesc& desc) noexcept {
  return std::max(kFullRangePx / std::max(desc.max - desc.min, 1.0f), 4.0f);
}

// Works from the start value and the total movement, so small moves are not lost to rounding along
// the way. With a range of 0 to 4, 60 px up from 2 is 1.2 steps, rounded to 1, giving 3.
float drag_value(const model::ParamDesc& d, float start_value, float dy, bool fine) noexcept {
  if (stepped(d)) {
    const double v = static_cast<double>(start_value) + std::round(dy / pixels_per_step(d));
    return finish(d, v);
  }
  const float pos =
      std::clamp(d.normalized(start_value) + dy / (fine ? kFineRangePx : kFullRangePx), 0.0f, 1.0f);
  // A NaN position survives the clamp above and is taken as the lower end.
  const double raw = d.denormalized(std::isnan(pos) ? 0.0f : pos);
  const double step = fine ? d.step / 10.0 : d.step;
  // A fine drag skips the three-digit rounding, which would swallow its small steps: 4321 on a
  // logarithmic scale with step 1 would become 4320.
  return finish(d, snap_to(d, raw, step, !fine));
}

float snapped(const model::ParamDesc& d, float value) noexcept {
  return finish(d, snap_to(d, value, d.step, true));
}

// Continuous values below 10 in magnitude ask for two decimals; otherwise the parameter's step
// decides.
std::string typing_text(const model::ParamDesc& d, float value) {
  if (d.unit == model::ParamUnit::Note) return params::note_name(value);
  const int decimals =
      d.kind == model::ParamKind::Continuous && std::abs(value) < 10 ? 2 : params::step_decimals(d);
  return params::trim_number(value, decimals);
}

// The callbacks hold the descriptor as a plain pointer, so it must outlive the law. The device and
// the key are copied.
std::shared_ptr<const widgets::KnobLaw> param_law(const model::Project& project, const Device& device,
                                                  std::string_view key,
                                                  std::function<float(const AppState&)> shown) {
  const auto kind = device_kind(project, device);
  const model::ParamDesc* desc = model::find_param(device_params(project, device), key);
  if (!kind || desc == nullptr) return nullptr;
  auto law = std::make_shared<widgets::KnobLaw>();
  const std::string id(key);
  law->id = "param:" + id;
  law->rest = desc->default_value;
  law->value = [device, id](const AppState& s) -> std::optional<float> {
    // Qualified because the parameter named shown hides the function. Only the derived flag is
    // used from it; the value returned is the stored one.
    const auto p = device::shown(s.project(), device, {}, id);
    if (!p || p->derived) return std::nullopt;
    return device_value(s.project(), device, id);
  };
  law->drag = [desc](float start, float start_y, float y, bool fine) {
    // Screen y grows downward, so the difference is reversed: from 300 to 260 is 40 px up, a fifth
    // of the range in a normal drag.
    return drag_value(*desc, start, start_y - y, fine);
  };
  law->parse = [kind = *kind, desc](std::string_view text) { return params::typed_value(kind, *desc, text); };
  law->typing_text = [desc, shown = std::move(shown)](const AppState& s) {
    return typing_text(*desc, shown(s));
  };
  law->write = [device, id](AppState& s, widgets::KnobWrite why, std::optional<Gesture> gesture,
                            float value) {
    (void)params::set_param(s, device, id, why == widgets::KnobWrite::Drag ? gesture : std::nullopt, value);
  };
  return law;
}

// With y pointing down, 0 lies at the lower left (135°), 0.5 at the top (270°) and 1 at the lower
// right (405°, the same as 45°), leaving a quarter turn open at the bottom.
float knob_angle(float t) noexcept {
  return 135.0f + 270.0f * t;
}

// A linear range of -24 to 24 gives 0.5, so the arc grows both ways from the top.
float knob_origin(const model::ParamDesc& d) noexcept {
  if (d.min < 0 && d.max > 0) {
    const float o = d.normalized(0.0f);
    return std::isnan(o) ? 0.0f : std::clamp(o, 0.0f, 1.0f);
  }
  return 0;
}

KnobShape knob_shape(float x, float y, float w, float h, float normalized, float origin) {
  KnobShape s;
  s.cx = x + w / 2;
  s.cy = y + h / 2 + 3;
  auto at = [&](float t, float r) {
    const double a = knob_angle(t) * std::numbers::pi / 180.0;
    return std::pair{static_cast<float>(s.cx + r * std::cos(a)), static_cast<float>(s.cy + r * std::sin(a))};
  };
  // 49 points make 48 segments, so the last point falls exactly on t = 1.
  for (std::size_t k = 0; k < kTrackPoints; ++k)
    s.track.push_back(at(static_cast<float>(k) / 48.0f, kKnobRadius));
  const float u = std::isnan(normalized) ? 0.0f : std::clamp(normalized, 0.0f, 1.0f);
  // Differences up to 0.004, about one degree of turn, draw no arc.
  if (std::abs(u - origin) > 0.004f) {
    const float lo = std::min(u, origin);
    const float span = std::max(u, origin) - lo;
    // Keeps the arc's segments no longer than the track's: a span of 0.25 gives 12 segments and 13
    // points.
    const int n = std::max(1, static_cast<int>(std::ceil(48.0f * span)));
    for (int k = 0; k <= n; ++k)
      s.arc.push_back(at(lo + span * static_cast<float>(k) / static_cast<float>(n), kKnobRadius));
  }
  s.pointer_from = at(u, 9.2f);
  s.pointer_to = at(u, 19.0f);
  return s;
}

std::uint32_t arc_color(std::uint32_t accent, bool inactive) noexcept {
  return inactive ? theme::mix_rgb(accent, theme::kInactiveMix, 0.4f) : accent;
}

// A width of 300 with 8 knobs gives 3 per row, each 100 px; with 2 knobs each is held to 104 px.
// Testing width > 0 keeps a negative number out of the unsigned cast, and a count of 0 is treated
// as 1 to avoid dividing by zero.
KnobRows knob_rows(float width, std::size_t count) noexcept {
  std::size_t per = width > 0 ? static_cast<std::size_t>(std::floor(width / 92.0f)) : 0;
  if (per == 0) per = 1;
  per = std::min(per, std::max<std::size_t>(count, 1));
  return {per, std::floor(std::min(clamp0(width) / static_cast<float>(per), 104.0f))};
}

// 2.7 selects 3 for a stepped kind and 2 for a continuous one.
std::size_t selected_index(const model::ParamDesc& d, float value) noexcept {
  float v = d.default_value;
  if (!std::isnan(value)) {
    v = std::clamp(value, d.min, d.max);
    if (stepped(d)) v = std::round(v);
  }
  return v <= 0 ? 0 : static_cast<std::size_t>(v);
}

float label_width(std::string_view label) noexcept {
  float w = 0;
  // decode_utf8 advances pos itself, which is why the loop has no increment.
  for (std::size_t pos = 0; pos < label.size();) w += base::decode_utf8(label, pos) < 0x80 ? 7.5f : 13.0f;
  return w;
}

// Rejecting an empty list also prevents a division by zero. Three choices whose widest label is 26
// px need 38 px each, so the control fits from 3 × 38 + 2 = 116 px.
bool fits_segments(float width, const std::vector<std::string>& labels) noexcept {
  if (labels.empty() || labels.size() >= 4) return false;
  float widest = 0;
  for (const auto& l : labels) widest = std::max(widest, label_width(l));
  return (width - 2) / static_cast<float>(labels.size()) >= widest + 12;
}

}  // namespace tavrin::app::device
