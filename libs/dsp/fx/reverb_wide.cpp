// The reverb's loops in AVX-512 registers for the stages of its wide chunk (see `diffuse_and_tank` in
// reverb.cpp), called only where the processor has them. They are calls of their own, built for those
// registers: vector code in the stages, which are built for the portable registers until they are inlined
// into the wide chunk, has its masks split lane by lane.
#include <cstdint>
#include <cstring>

#include "dsp/blocks.hpp"
#include "dsp/fx/reverb.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp {

namespace {

using F16 = lanes<float, 16>;
using M16 = lanes<std::int32_t, 16>;

// v stored to `to` flushed as `Line::write` stores it; `quiet` keeps the lanes in which every value so far
// was flushed. (A function of the wide registers' own: a lambda in `tank_half_sixteens` would be built for
// the portable ones.)
[[gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline void store_flushed16(
    float* to, F16 v, M16& quiet) noexcept {
  M16 bits;
  std::memcpy(&bits, &v, sizeof bits);
  const M16 small = (F16)(bits & 0x7fffffff) < 1e-15f;
  quiet &= small;
  bits &= ~small;
  std::memcpy(to, &bits, sizeof bits);
}

[[gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline F16 load16(
    const float* from) noexcept {
  F16 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

}  // namespace

// The four input diffusers over n frames (a multiple of 16), sixteen frames at a time: the value passes
// from one diffuser to the next in a register, and each stores its all-pass state to `out[i]` flushed as
// `Line::write` stores it. The operations and their order per frame are those of the stage-by-stage
// loops in `diffuse_and_tank`. Returns whether a value stored was not flushed.
[[gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw")]] bool Reverb::diffuse_sixteens(
    std::size_t n, const float* x, const float* const* delayed, float* const* out, float* diffused) noexcept {
  M16 quiet = ~M16{};  // lanes in which every value stored so far was flushed
  for (std::size_t j = 0; j < n; j += 16) {
    F16 v = load16(x + j);
    for (std::size_t i = 0; i < 4; ++i) {
      const float g = kDiffusion[i];
      const F16 d = load16(delayed[i] + j);
      const F16 w = v - g * d;
      v = d + g * w;
      store_flushed16(out[i] + j, w, quiet);
    }
    std::memcpy(diffused + j, &v, sizeof v);
  }
  return !all_lanes_set<16>(quiet);
}

// One tank half over n frames (a multiple of 16) in AVX-512 registers, as `diffuse_and_tank`'s stages
// compute it frame by frame: the input, the modulated all-pass (its state to out[0], its output to
// out[1]), the second all-pass (its state to out[2], its output to out[3]), each stored flushed as
// `Line::write` stores it. Returns whether a value stored was not flushed.
[[gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw")]] bool Reverb::tank_half_sixteens(
    std::size_t n, const HalfInputs& in, float* const* out) noexcept {
  M16 quiet = ~M16{};  // lanes in which every value stored so far was flushed
  for (std::size_t j = 0; j < n; j += 16) {
    const F16 decay = load16(in.decay + j), ap = load16(in.ap + j), dd2 = load16(in.dd2 + j);
    const F16 delayed = load16(in.delayed + j);
    const F16 tank = load16(in.diffused + j) + decay * load16(in.far + j);
    const F16 w1 = tank + 0.7f * ap;
    const F16 t1 = ap - 0.7f * w1;
    const F16 w2 = decay * load16(in.damped + j) - dd2 * delayed;
    const F16 x2 = delayed + dd2 * w2;
    store_flushed16(out[0] + j, w1, quiet);
    store_flushed16(out[1] + j, t1, quiet);
    store_flushed16(out[2] + j, w2, quiet);
    store_flushed16(out[3] + j, x2, quiet);
  }
  return !all_lanes_set<16>(quiet);
}

}  // namespace tavrin::dsp
