// The reverb's loops in AVX2 and AVX-512 registers for the stages of its wide chunks (see
// `diffuse_and_tank` in reverb.cpp), called only where the processor has them. They are calls of their
// own, built for those registers: vector code in the stages, which are built for the portable registers
// until they are inlined into the wide chunks, has its masks split lane by lane. For the same reason the
// loops are written once as a macro, expanded for each set of registers, and not as a template (which
// would be built for the portable ones).
#include <cstdint>
#include <cstring>

#include "dsp/blocks.hpp"
#include "dsp/fx/reverb.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp {

// For the registers named by TARGET, N lanes wide:
// - `store_flushed(to, v, quiet)`: v stored to `to` flushed as `Line::write` stores it; `quiet` keeps the
//   lanes in which every value so far was flushed.
// - DIFFUSE: the four input diffusers over n frames (a multiple of N), N frames at a time. The value passes
//   from one diffuser to the next in a register, and each stores its all-pass state to `out[i]` flushed as
//   `Line::write` stores it. The operations and their order per frame are those of the stage-by-stage
//   loops in `diffuse_and_tank`. Returns whether a value stored was not flushed.
// - HALF: one tank half over n frames (a multiple of N), as `diffuse_and_tank`'s stages compute it frame by
//   frame: the input, the modulated all-pass (its state to out[0], its output to out[1]), the second
//   all-pass (its state to out[2], its output to out[3]), each stored flushed as `Line::write` stores it.
//   Returns whether a value stored was not flushed.
#define TAVRIN_REVERB_LOOPS(TARGET, N, DIFFUSE, HALF)                                                      \
  namespace {                                                                                              \
  [[gnu::target(TARGET), gnu::always_inline]] inline void store_flushed(                                   \
      float* to, lanes<float, N> v, lanes<std::int32_t, N>& quiet) noexcept {                              \
    lanes<std::int32_t, N> bits;                                                                           \
    std::memcpy(&bits, &v, sizeof bits);                                                                   \
    const lanes<std::int32_t, N> small = (lanes<float, N>)(bits & 0x7fffffff) < 1e-15f;                    \
    quiet &= small;                                                                                        \
    bits &= ~small;                                                                                        \
    std::memcpy(to, &bits, sizeof bits);                                                                   \
  }                                                                                                        \
  }                                                                                                        \
                                                                                                           \
  [[gnu::target(TARGET)]] bool Reverb::DIFFUSE(std::size_t n, const float* x, const float* const* delayed, \
                                               float* const* out, float* diffused) noexcept {              \
    using F = lanes<float, N>;                                                                             \
    using M = lanes<std::int32_t, N>;                                                                      \
    const auto load = [](const float* from) __attribute__((always_inline)) {                               \
      F v;                                                                                                 \
      std::memcpy(&v, from, sizeof v);                                                                     \
      return v;                                                                                            \
    };                                                                                                     \
    M quiet = ~M{}; /* lanes in which every value stored so far was flushed */                             \
    /* The places in locals, which the stores cannot change (else the loop reloads them each time). */     \
    const float* const from[4] = {delayed[0], delayed[1], delayed[2], delayed[3]};                         \
    float* const to[4] = {out[0], out[1], out[2], out[3]};                                                 \
    for (std::size_t j = 0; j < n; j += N) {                                                               \
      F v = load(x + j);                                                                                   \
      for (std::size_t i = 0; i < 4; ++i) {                                                                \
        const float g = kDiffusion[i];                                                                     \
        const F d = load(from[i] + j);                                                                     \
        const F w = v - g * d;                                                                             \
        v = d + g * w;                                                                                     \
        store_flushed(to[i] + j, w, quiet);                                                                \
      }                                                                                                    \
      std::memcpy(diffused + j, &v, sizeof v);                                                             \
    }                                                                                                      \
    return !all_lanes_set<N>(quiet);                                                                       \
  }                                                                                                        \
                                                                                                           \
  [[gnu::target(TARGET)]] bool Reverb::HALF(std::size_t n, const HalfInputs& inputs,                       \
                                            float* const* places) noexcept {                               \
    using F = lanes<float, N>;                                                                             \
    using M = lanes<std::int32_t, N>;                                                                      \
    const auto load = [](const float* from) __attribute__((always_inline)) {                               \
      F v;                                                                                                 \
      std::memcpy(&v, from, sizeof v);                                                                     \
      return v;                                                                                            \
    };                                                                                                     \
    M quiet = ~M{};               /* lanes in which every value stored so far was flushed */               \
    const HalfInputs in = inputs; /* in locals, as in DIFFUSE */                                           \
    float* const out[4] = {places[0], places[1], places[2], places[3]};                                    \
    for (std::size_t j = 0; j < n; j += N) {                                                               \
      const F decay = load(in.decay + j), ap = load(in.ap + j), dd2 = load(in.dd2 + j);                    \
      const F delayed = load(in.delayed + j);                                                              \
      const F tank = load(in.diffused + j) + decay * load(in.far + j);                                     \
      const F w1 = tank + 0.7f * ap;                                                                       \
      const F t1 = ap - 0.7f * w1;                                                                         \
      const F w2 = decay * load(in.damped + j) - dd2 * delayed;                                            \
      const F x2 = delayed + dd2 * w2;                                                                     \
      store_flushed(out[0] + j, w1, quiet);                                                                \
      store_flushed(out[1] + j, t1, quiet);                                                                \
      store_flushed(out[2] + j, w2, quiet);                                                                \
      store_flushed(out[3] + j, x2, quiet);                                                                \
    }                                                                                                      \
    return !all_lanes_set<N>(quiet);                                                                       \
  }

TAVRIN_REVERB_LOOPS("avx2", 8, diffuse_eights, tank_half_eights)
TAVRIN_REVERB_LOOPS("avx2,avx512f,avx512vl,avx512dq,avx512bw", 16, diffuse_sixteens, tank_half_sixteens)
#undef TAVRIN_REVERB_LOOPS

}  // namespace tavrin::dsp
