// The synthesizer's per-span mixing loops (synth_mix.cpp): element by element, so the same values in lanes
// of any width; 256-bit lanes where the processor has AVX2 and synth_wide_loops allows, else 128-bit.
#pragma once

namespace tavrin::dsp::synth_mix {

// left[k] and right[k]: the sum of the n copies' out[j][k] at their pan gains gl[j] and gr[j], in copy
// order from zero (as adding each copy in turn to zeroed sums makes it); right null: the left one only.
void pan_sum(const float (*out)[32], int n, const float* gl, const float* gr, int m, float* left,
             float* right) noexcept;
// x[k] = a[k] * ga + b[k] * gb.
void two_gains(const float* a, const float* b, float ga, float gb, float* x, int m) noexcept;
// gain[k] = ka * amp[k] * vol * fade[k] * 0.5 (the voice's level per sample).
void levels(float ka, const float* amp, float vol, const float* fade, float* gain, int m) noexcept;
// levels() with every fade[k] equal to fade.
void levels_held(float ka, const float* amp, float vol, float fade, float* gain, int m) noexcept;

// A voice's output: x0[k] and x1[k] its channels' filtered samples times gain[k] (a mono voice's one
// channel, x0, into both).
void apply_level(const float* gain, bool stereo, float* x0, float* x1, int n) noexcept;
// l[k] += a[k], r[k] += b[k].
void add_into(const float* a, const float* b, float* l, float* r, int n) noexcept;

}  // namespace tavrin::dsp::synth_mix
