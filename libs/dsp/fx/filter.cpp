#include "dsp/fx/filter.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp {

Filter::Filter(std::uint32_t rate) noexcept
    : pitch_(SmoothedParam{126.23265f, 126.23265f, smoothing_coef(0.01, rate), 0.001f}),
      q_(SmoothedParam{0.707f, 0.707f, smoothing_coef(0.02, rate), 0.0001f}),
      rate_(static_cast<float>(rate)) {}

void Filter::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "type") {
    const float r = std::round(std::max(value, 0.0f));
    type_ = r < 0.5f ? svf::kLowpass : (r < 1.5f ? svf::kHighpass : svf::kBandpass);
    dirty_ = true;
  } else if (id == "slope") {
    const bool s24 = value >= 0.5f;
    if (s24 && !slope24_) {
      s2_[0].clear();
      s2_[1].clear();
    }
    slope24_ = s24;
    dirty_ = true;
  } else if (id == "cutoff") {
    pitch_.set_target(hz_to_note(std::clamp(value, 10.0f, 22000.0f)));
  } else if (id == "q") {
    q_.set_target(std::clamp(value, 0.1f, 30.0f));
  }
}

void Filter::update_coefs() noexcept {
  const float pitch = pitch_.step();
  const float f = std::min(std::max(note_to_hz(pitch), 10.0f), 0.49f * rate_);
  const float g = std::tan(f * 3.1415927f / rate_);
  const float q = q_.step();
  const bool plain = type_ == svf::kBandpass || !slope24_;
  const float k1 = plain ? 1.0f / q : svf::kButterK1;
  const float k2 = plain ? 1.0f / q : 1.0f / (svf::kButterK1 * q);
  c1_ = svf::Coefs::make(g, k1);
  c2_ = svf::Coefs::make(g, k2);
  dirty_ = false;
}

void Filter::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    pitch_.snap();
    q_.snap();
    dirty_ = true;
    primed_ = true;
  }
  for (auto& fr : frames) {
    if (dirty_ || !pitch_.settled() || !q_.settled()) update_coefs();
    float l = s1_[0].run(c1_, type_, fr.left);
    float r = s1_[1].run(c1_, type_, fr.right);
    if (slope24_) {
      l = s2_[0].run(c2_, type_, l);
      r = s2_[1].run(c2_, type_, r);
    }
    fr.left = l;
    fr.right = r;
  }
  for (auto* s : {&s1_[0], &s1_[1], &s2_[0], &s2_[1]}) {
    if (!s->finite()) s->clear();
  }
}

void Filter::reset() noexcept {
  for (auto* s : {&s1_[0], &s1_[1], &s2_[0], &s2_[1]}) s->clear();
  primed_ = false;
}

}  // namespace tavrin::dsp
