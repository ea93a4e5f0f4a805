// The oscillators and filters of several SoundFont voices side by side, one vector lane per voice, for
// the processors without the AVX-512 voice loops (wide_voices.hpp). Audio thread.
#pragma once

#include <bit>
#include <cstdint>

namespace tavrin::dsp::corvane {

static_assert(std::endian::native == std::endian::little, "the grouped voices read two points as one word");

// The unchecked frames of N filtered voices side by side, one lane per voice: each lane computes what
// LowPass::step and the linear interpolation compute for its voice, operation for operation (no
// contraction, the same order), so a lane's values are the voice's own whatever the vector width.
template <int N>
struct GroupRun {
  std::int64_t pos[N], step[N];
  const std::int16_t* wave;  // the bank's wave data, which all voices of a synthesizer read
  float* out[N];
  double b0[N], b1[N], b2[N], a1[N], a2[N], x1[N], x2[N], y1[N], y2[N];
};

// r unchecked frames of each voice of the group, in 256-bit vectors where base::cpu gives AVX2.
void run_group2(GroupRun<2>& g, std::int64_t r);
void run_group4(GroupRun<4>& g, std::int64_t r);
void run_group8(GroupRun<8>& g, std::int64_t r);

}  // namespace tavrin::dsp::corvane
