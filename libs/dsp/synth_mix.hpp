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

// A voice's output added to the mix, l[k] += gain[k] * x0[k] and r[k] += gain[k] * x1[k] for k < done
// (x0 and x1 its channels' filtered samples; a mono voice's one channel, x0, into both); gain null: the
// samples are the output already (l[k] += x0[k], r[k] += x1[k]). `first`: the mix held nothing yet, as if
// zeros: l[k] = 0 + ... up to done, then zeros up to total.
void mix_voice(const float* gain, bool stereo, const float* x0, const float* x1, int done, int total,
               float* l, float* r, bool first) noexcept;

}  // namespace tavrin::dsp::synth_mix
