/*
 * Maps lane pixels to velocities and automation ticks, and updates the drags made there. A
 * velocity drag looks up the pressed bar, then either scales the selected group from the anchor's
 * velocity at the press or paints values along the pointer's path. Results collect in `values`,
 * leaving the notes untouched.
 */
#include "piano_roll/lane.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::app::piano_roll {

// Linear over the band: y 24 gives 127 and y 62 gives 63.5, rounded to 64. Clamping before the
// cast keeps far-off pointers within 1..127.
std::uint8_t lane_velocity(float y) noexcept {
  const double v =
      std::round(((static_cast<double>(y) - kBandTop) / -static_cast<double>(kBandH) + 1.0) * 127.0);
  return static_cast<std::uint8_t>(std::clamp(v, 1.0, 127.0));
}

namespace {

constexpr float kBarW = 6;

std::optional<std::size_t> bar_at(std::span<const VelBar> bars, float x) {
  std::optional<std::size_t> best;
  float best_d = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    // Distance to the bar's nearest side, zero inside it. With bars at 100 and 108, x 107 is 1 px
    // from both and the first wins.
    const float d = x < bars[i].x ? bars[i].x - x : std::max(x - (bars[i].x + kBarW), 0.0f);
    if (d > 4) continue;
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

std::optional<VelocityDrag> VelocityDrag::begin(const View& view, std::span<const model::Note> notes,
                                                const IdSet& selection, float x, float y) {
  const std::vector<VelBar> bars = vel_bars(notes, view.scroll_x, view.px_per_beat);
  const auto i = bar_at(bars, x);
  if (!i) return std::nullopt;
  VelocityDrag d;
  d.anchor = bars[*i].id;
  d.anchor_velocity = bars[*i].velocity;
  if (selection.size() >= 2 && selection.contains(d.anchor)) d.group = selection;
  d.last_x = x;
  d.last_y = y;
  d.update(view, notes, x, y);
  return d;
}

void VelocityDrag::update(const View& view, std::span<const model::Note> notes, float x, float y) {
  if (group) {
    const std::uint8_t target = lane_velocity(y);
    // Rebuilt on each move from the notes' own velocities, so rounding does not pile up: anchor 80
    // dragged to 40 turns a 100 into 50.
    values.clear();
    for (const model::Note& n : notes) {
      if (!group->contains(n.id)) continue;
      const double v =
          std::round(static_cast<double>(target) / std::max<int>(anchor_velocity, 1) * n.velocity);
      values[n.id] = n.id == anchor ? target : static_cast<std::uint8_t>(std::clamp(v, 1.0, 127.0));
    }
    last_x = x;
    last_y = y;
    return;
  }
  const std::vector<VelBar> bars = vel_bars(notes, view.scroll_x, view.px_per_beat);
  if (values.empty()) {
    if (const auto i = bar_at(bars, x)) values[bars[*i].id] = lane_velocity(y);
  } else {
    const float lo = std::min(last_x, x), hi = std::max(last_x, x);
    for (const VelBar& b : bars) {
      if (b.x > hi || b.x + kBarW < lo) continue;
      float yi = y;
      if (x != last_x) {
        // Takes the path's height at the bar's centre: from (100, 24) to (120, 44), a bar at 107
        // has its centre at 110 and gets y 34.
        const float xi = std::clamp(b.x + kBarW / 2, lo, hi);
        yi = last_y + (y - last_y) * (xi - last_x) / (x - last_x);
      }
      values[b.id] = lane_velocity(yi);
    }
  }
  last_x = x;
  last_y = y;
}

automation::CurveFrame lane_frame(const View& view, const Area& area) noexcept {
  automation::CurveFrame f;
  f.px_per_tick = view.px_per_beat / kTicksPerBeat;
  // Scrolled 2 beats at 48 px per beat, tick 0 lies at 64 − 96 = −32.
  f.x0 = static_cast<float>(kKeysW - view.scroll_x * view.px_per_beat);
  f.top = area.lane_top() + kBandTop;
  f.height = kBandH;
  return f;
}

Ticks lane_tick(const automation::CurveFrame& frame, float x, int snap, bool alt, Ticks length) noexcept {
  const double t = std::max(frame.tick_at(x), 0.0);
  Ticks tick = static_cast<Ticks>(std::round(t));
  if (!alt)
    if (const auto step = snap_step(snap))
      tick = static_cast<Ticks>(std::round(t / static_cast<double>(*step))) * *step;
  // The pattern's end itself is allowed, and a snapped tick beyond it falls back to it, on the
  // grid or not.
  return std::clamp<Ticks>(tick, 0, length);
}

void LaneDrag::bend(float y) {
  // The last point starts no segment, so it has nothing to bend.
  if (index + 1 >= points.size()) return;
  model::AutomationPoint& p = points[index];
  // Measured from the press, 80 px per unit of tension: 40 px up gives 0.5.
  const float d = (y0 - y) / 80.0f;
  switch (p.shape) {
    case model::CurveShape::Linear:
    case model::CurveShape::Curve:
      p.shape = model::CurveShape::Curve;
      p.tension = std::clamp(p.value <= points[index + 1].value ? tension0 - d : tension0 + d, -1.0f, 1.0f);
      break;
    case model::CurveShape::Stairs:
      p.tension = std::clamp(tension0 + d, -1.0f, 1.0f);
      break;
    case model::CurveShape::Hold:
      break;
  }
}

}  // namespace tavrin::app::piano_roll
