// The SoundFont voices' loops for the processors without the AVX-512 voice loops (wide_voices.hpp): with
// AVX2, one voice's oscillator four or eight frames to a register and the filters of four voices over
// their whole blocks, a voice to a lane; in the portable loops, the oscillators and filters of several
// voices side by side, frame by frame. Audio thread.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/soundfont/wide_voices.hpp"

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

// r unchecked frames of each voice of the group (the portable loops).
void run_group2(GroupRun<2>& g, std::int64_t r);
void run_group4(GroupRun<4>& g, std::int64_t r);
void run_group8(GroupRun<8>& g, std::int64_t r);

// The unfiltered frames of one voice in 256-bit registers (AVX2), as wave_frames_wide makes them: each
// frame is what Voice::wave_frame computes. Returns the position after them.
std::int64_t wave_frames_avx2(const std::int16_t* wave, std::int64_t count, std::int64_t pos,
                              std::int64_t step, float* out, std::int64_t r);

// The filters of R runs of four lanes over their blocks of n frames in 256-bit registers (AVX2), as
// filter_wide runs them (R: 1 or 2).
template <int R>
void filter_avx2(FilterRun<4>* g, int n);

}  // namespace tavrin::dsp::corvane
