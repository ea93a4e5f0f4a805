// The "transient" insert effect: a level-independent transient shaper. Fast, slow and long-release
// envelope followers on the stereo-linked peak mark attacks (fast over slow) and sustain (long over fast);
// the two amounts turn those dB differences into a gain change. The transient page runs its own object on
// a synthetic hit, so `process` needs nothing beyond construction and parameters.
#pragma once

#include <cstdint>

#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class Transient final : public EffectDsp {
 public:
  // Control side (or any thread for a preview object it owns).
  explicit Transient(std::uint32_t rate) noexcept;

  // Owning thread; never allocate, lock or throw.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;

 private:
  struct Follower {
    float attack;
    float release;
    float state = 0.0f;
    float run(float p) noexcept {
      const float c = p > state ? attack : release;
      const float e = p + c * (state - p);
      state = e < 1e-9f ? 0.0f : e;
      return state;
    }
  };

  SmoothedParam attack_;   // −1..1
  SmoothedParam sustain_;  // −1..1
  SmoothedParam output_;   // linear
  Follower fast_;
  Follower slow_;
  Follower hold_;  // the sustain follower
  bool primed_ = false;
};

}  // namespace tavrin::dsp
