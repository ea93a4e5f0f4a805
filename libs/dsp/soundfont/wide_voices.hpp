// The SoundFont voices' loops in the processor's 512-bit registers (AVX-512): the oscillator of one voice,
// eight frames to a register, the low-pass filters of several voices side by side, a voice to a lane, and
// the mixing of a block at steady gains, sixteen frames to a register.
// Each lane computes what the voice's portable loop computes, operation for operation, so the bits are the
// same whichever loops run (the tests compare them).
#pragma once

#include <cstdint>

namespace tavrin::dsp::corvane {

// The unfiltered frames of one voice from `pos` (r frames, at most 1024, every point and the next inside
// the wave of `count` points): each frame is what Voice::wave_frame computes. Returns the position after
// them.
std::int64_t wave_frames_wide(const std::int16_t* wave, std::int64_t count, std::int64_t pos,
                              std::int64_t step, float* out, std::int64_t r);

// The low-pass filters of W voices over their blocks (n frames each, in place), one voice to a lane:
// every lane computes what LowPass::step computes, operation for operation and in the same order, so the
// bits are a voice's own. The blocks are read and written W frames at a time, turned to lanes and back.
template <int W>
struct FilterRun {
  float* block[W];
  double b0[W], b1[W], b2[W], a1[W], a2[W], x1[W], x2[W], y1[W], y2[W];
};

// Adds `n` frames of a block, times a steady gain per side, to the sides that are on (Left, Right): each
// frame's sum is the portable mixing's, left[j] + x[j] × gain, sixteen frames to a register.
template <bool Left, bool Right>
void mix_steady_wide(const float* x, int n, float left_gain, float right_gain, float* left, float* right);

// The filters of R runs of W lanes over their blocks of n frames (W, R: 8 and 2, 8, 4 or 2 and 1). Every
// lane's b2 must equal its b0, as LowPass::set makes them.
template <int W, int R>
void filter_wide(FilterRun<W>* g, int n);

}  // namespace tavrin::dsp::corvane
