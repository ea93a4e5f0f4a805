/*
 * Turns linear peaks into falling dB readings, and those readings into rectangles to draw. Peaks
 * folded between ticks gather as a per-channel maximum; a tick adds the last batch, empties the
 * store and moves levels, holds and clip lights by the time measured since the previous tick. Both
 * kinds of tick compare displayed tenths before and after, so the caller can repaint only on a
 * visible change. Gain reduction uses the same fall rate with its own pace.
 */
#include "meters/meters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "widgets/theme.hpp"

namespace tavrin::app::meters {

namespace {

double seconds(Duration d) {
  return std::chrono::duration<double>(d).count();
}

// The displayed tenth of a dB (changes below −60 never show).
long shown_tenths(float db) {
  return std::lround(std::max(db, -60.0f) * 10.0f);
}

}  // namespace

Duration MeterPace::ticked(Instant now) {
  // Must be read before `last_` is overwritten. After a backwards jump `last_` moves back too, so
  // `due` does not keep firing.
  const Duration dt = now > last_ ? now - last_ : Duration::zero();
  // Due at 33 ms and run at 48, the next tick is due at 66, not 81. Due at 33 and run at 70, it is
  // over a period late, so the next is due at 103.
  next_ = now >= next_ && now - next_ < kMeterPeriod ? next_ + kMeterPeriod : now + kMeterPeriod;
  last_ = now;
  return dt;
}

float peak_db(float peak) noexcept {
  return peak > 1e-6f ? 20.0f * std::log10(peak) : kMeterFloor;
}

void MeterBank::fold(const std::vector<Peak>& peaks) {
  // Grows only: a later, shorter batch must not drop peaks already held for the higher tracks.
  if (pending_.size() < peaks.size()) pending_.resize(peaks.size(), Peak{0.0f, 0.0f});
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    pending_[i].first = std::max(pending_[i].first, peaks[i].first);
    pending_[i].second = std::max(pending_[i].second, peaks[i].second);
  }
}

bool MeterBank::tick(Instant now, std::size_t count, const std::vector<Peak>& peaks) {
  const Duration dt = pace_.ticked(now);
  const float dt_s = static_cast<float>(seconds(dt));
  fold(peaks);
  std::vector<Peak> taken = std::move(pending_);
  // A moved-from vector has no specified contents, so it is emptied explicitly.
  pending_.clear();
  bool dirty = states_.size() != count;
  states_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 2; ++c) {
      MeterChannel& ch = c == 0 ? states_[i].left : states_[i].right;
      // A meter without a pending peak gets silence and falls; peaks beyond `count` are dropped.
      const float p = i < taken.size() ? (c == 0 ? taken[i].first : taken[i].second) : 0.0f;
      const float db = peak_db(p);
      const float old_level = ch.level;
      const float old_hold = ch.peak_hold;
      const float level = std::max(std::max(ch.level - kMeterFall * dt_s, db), kMeterFloor);
      if (db >= ch.peak_hold) {
        ch.peak_hold = db;
        ch.hold_age = Duration::zero();
      } else {
        ch.hold_age += dt;
        if (ch.hold_age > kHoldTime) {
          // Only the part of this step past the hold time counts. With an age of 0.95 s and a step
          // of 0.1 s, the hold falls for 0.05 s, which is 1.2 dB.
          const float falling = static_cast<float>(std::min(seconds(dt), seconds(ch.hold_age - kHoldTime)));
          ch.peak_hold = std::max(ch.peak_hold - kMeterFall * falling, level);
        }
      }
      ch.level = level;
      if (p > 1.0f && !ch.clip) {
        ch.clip = true;
        dirty = true;
      }
      dirty |= shown_tenths(old_level) != shown_tenths(ch.level) ||
               shown_tenths(old_hold) != shown_tenths(ch.peak_hold);
    }
  }
  return dirty;
}

bool MeterBank::clear_clip(std::size_t i) {
  if (!clipped(i)) return false;
  states_[i].left.clip = false;
  states_[i].right.clip = false;
  return true;
}

bool MeterBank::clipped(std::size_t i) const {
  return i < states_.size() && (states_[i].left.clip || states_[i].right.clip);
}

bool GainReductionMeter::watch(std::optional<std::string> effect) {
  if (effect == effect_) return false;
  effect_ = std::move(effect);
  shown_ = 0;
  peak_ = 0;
  return true;
}

void GainReductionMeter::collect(const std::vector<std::pair<std::string, float>>& reductions) {
  if (!effect_) return;
  float r = 0;
  for (const auto& [id, value] : reductions) {
    if (id == *effect_) {
      r = value;
      break;
    }
  }
  if (std::isnan(r)) r = 0;
  peak_ = std::max(peak_, r);
}

bool GainReductionMeter::tick(Instant now, const std::vector<std::pair<std::string, float>>& reductions) {
  const Duration dt = pace_.ticked(now);
  collect(reductions);
  const float p = std::max(peak_, 0.0f);
  peak_ = 0;
  const float old = shown_;
  shown_ = std::max(shown_ - kMeterFall * static_cast<float>(seconds(dt)), p);
  return std::lround(old * 10) != std::lround(shown_ * 10);
}

float GainReductionMeter::fill(float height) const {
  return height * std::clamp(shown_ / 24.0f, 0.0f, 1.0f);
}

std::string GainReductionMeter::reading() const {
  return fmt::format("{:.1f} dB", shown_);
}

std::vector<MeterQuad> meter_quads(const MeterState& state, float x0, float T, float L) {
  std::vector<MeterQuad> out;
  if (!(L > 0)) return out;
  // The scale spans 60 dB, so its top tenth starts at −6 dB. For a length of 200 and a level of
  // −3, `y` is 10 and `warn` 20: green covers 20 to 200, amber 10 to 20.
  const float warn = L * 0.1f;
  out.reserve(10);
  for (int c = 0; c < 2; ++c) {
    const MeterChannel& ch = c == 0 ? state.left : state.right;
    const float x = x0 + static_cast<float>(c) * 7;
    out.push_back({x, T, 5, L, theme::kWindowBg, 0});
    const float f = std::clamp((ch.level + 60) / 60, 0.0f, 1.0f);
    const float y = L * (1 - f);
    if (y < L) {
      const float green_top = std::max(y, warn);
      out.push_back({x, T + green_top, 5, L - green_top, theme::kMeterGreen, 0});
      if (y < warn) out.push_back({x, T + y, 5, warn - y, theme::kAccent, 0});
    }
    const float h = std::clamp((ch.peak_hold + 60) / 60, 0.0f, 1.0f);
    if (h > 0) {
      // The minimum keeps the 1.5 px line inside the scale when the hold is just above −60 dB.
      out.push_back({x, T + std::min(L * (1 - h), L - 1.5f), 5, 1.5f,
                     ch.peak_hold >= -6 ? theme::kAccent : theme::kMeterGreen, 0});
    }
    out.push_back({x, T - 6, 5, 4, ch.clip ? theme::kError : theme::kBorder, 1});
  }
  return out;
}

}  // namespace tavrin::app::meters
