#include "dsp/fx/shaping.hpp"

#include <immintrin.h>

#include "dsp/lanes.hpp"

// Built without trapping-math (floating-point exceptions are never read here) so that the selects in the
// loops become vector blends, and without errno so that square roots are plain instructions. Each loop is
// written once (always inlined) and compiled three times: for the baseline processor, for AVX2 and for
// AVX-512; the set base::cpu gives picks the copy.

#define TAVRIN_AVX2 __attribute__((target("avx2")))
#define TAVRIN_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,prefer-vector-width=512")))

namespace tavrin::dsp::shaping {

namespace {

// W lanes read from and written to memory of any alignment, in one move (a copy through memcpy may go in
// halves, and a whole-vector read of them waits for the halves to leave the store queue).
template <int W>
struct Unaligned {
  typedef double type __attribute__((vector_size(sizeof(double) * W), aligned(alignof(double))));
};
template <int W>
[[gnu::always_inline]] inline lanes<double, W> load(const double* p) noexcept {
  return *reinterpret_cast<const typename Unaligned<W>::type*>(p);
}
template <int W>
[[gnu::always_inline]] inline void store(double* p, lanes<double, W> v) noexcept {
  *reinterpret_cast<typename Unaligned<W>::type*>(p) = v;
}

// Holds v in a register at this point of the program: the compiler otherwise builds each vector's whole
// chain of polynomial steps as one expression and emits the chains one after another, which leaves the
// processor's scheduler full of one chain's waiting steps (the values are unchanged). Sixteen-register
// sets only: the AVX-512 loops keep their own order, which this machine cannot time.
template <class V>
[[gnu::always_inline]] inline void in_turn(V& v) noexcept {
  if constexpr (sizeof(V) <= 32) asm("" : "+x"(v));
}

// log_cosh_poly in U vectors of W lanes, in two halves (log_cosh_lanes below puts them together).
// The first half: e = exp(−2·min(|y|, 19)) from its polynomial.
template <int W, int U>
[[gnu::always_inline]] inline void log_cosh_exp_lanes(const lanes<double, W>* y,
                                                      lanes<double, W>* e) noexcept {
  using V = lanes<double, W>;
  using I = lanes<std::int64_t, W>;
  const V zero{};
  const V cut = (zero + 19.0);
  constexpr double kShift = 0x1.8p52;
  V t[U], r[U], p[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    const V a = __builtin_bit_cast(V, __builtin_bit_cast(I, y[u]) & 0x7fffffffffffffff);
    const V z = -2.0 * (a < cut ? a : cut);
    t[u] = z * std::numbers::log2e + kShift;
    const V n = t[u] - kShift;
    r[u] = (z - n * 0x1.62e42fee00000p-1) - n * 0x1.a39ef35793c76p-33;
    p[u] = (zero + 1.0 / 6227020800.0);
  }
  for (const double c : {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                         1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0}) {
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) p[u] = p[u] * r[u] + c, in_turn(p[u]);
  }
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    const I k = __builtin_bit_cast(I, t[u]) - std::bit_cast<std::int64_t>(kShift);
    e[u] = p[u] * __builtin_bit_cast(V, (k + 1023) << 52);
  }
}

// The second half: ln(1 + e) from its series, and the sum.
template <int W, int U>
[[gnu::always_inline]] inline void log_cosh_log_lanes(const lanes<double, W>* y, const lanes<double, W>* e,
                                                      lanes<double, W>* out) noexcept {
  using V = lanes<double, W>;
  using I = lanes<std::int64_t, W>;
  const V zero{};
  V s[U], w[U], q[U];
  I big[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    big[u] = e[u] > (zero + 0.41421356237309503);
    const V half_down = (e[u] - 1.0) * 0.5;
    const V f = big[u] ? half_down : e[u];
    s[u] = f / (2.0 + f);
    w[u] = s[u] * s[u];
    q[u] = (zero + 1.0 / 21.0);
  }
  for (const double c : {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0,
                         1.0 / 5.0, 1.0 / 3.0}) {
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) q[u] = q[u] * w[u] + c, in_turn(q[u]);
  }
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    const V a = __builtin_bit_cast(V, __builtin_bit_cast(I, y[u]) & 0x7fffffffffffffff);
    // ln 2 + the series where e was big, the series alone elsewhere: there it is positive, so that this is
    // 0 + the series bit for bit. The test is made again here (e >= the next double above the limit is e >
    // the limit), so that the masks need not be kept through the series.
    const V series = 2.0 * s[u] + 2.0 * s[u] * (w[u] * q[u]);
    const V l = e[u] >= (zero + 0x1.a827999fcef33p-2) ? series + std::numbers::ln2 : series;
    out[u] = (a + l) - std::numbers::ln2;
  }
}

// log_cosh_poly in U vectors of W lanes, operation for operation (see there): the selects become lane
// masks. The polynomials are long chains of dependent steps; each step is written for all U vectors
// before the next one, so that the compiled code interleaves the U independent chains and the processor's
// units stay busy (the vectors' chains one after another leave it waiting on each step's latency).
template <int W, int U>
[[gnu::always_inline]] inline void log_cosh_lanes(const lanes<double, W>* y, lanes<double, W>* out) noexcept {
  lanes<double, W> e[U];
  log_cosh_exp_lanes<W, U>(y, e);
  log_cosh_log_lanes<W, U>(y, e, out);
}

// U vectors of W lanes at a time (one register each). The rest runs zero-padded, one vector at a time.
template <int W, int U>
[[gnu::always_inline]] inline void log_cosh_loop(const double* x, double* out, std::size_t n) noexcept {
  using V = lanes<double, W>;
  constexpr std::size_t kStep = static_cast<std::size_t>(W) * U;
  // In two passes, the exponentials (kept in out) and then the logarithms: the chains of each are half as
  // long, so that more of them fit in the processor's window at once.
  const std::size_t whole = n - n % kStep;
  for (std::size_t i = 0; i < whole; i += kStep) {
    V v[U], e[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) v[u] = load<W>(x + i + u * W);
    log_cosh_exp_lanes<W, U>(v, e);
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) store<W>(out + i + u * W, e[u]);
  }
  for (std::size_t i = 0; i < whole; i += kStep) {
    V v[U], e[U], o[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) v[u] = load<W>(x + i + u * W), e[u] = load<W>(out + i + u * W);
    log_cosh_log_lanes<W, U>(v, e, o);
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) store<W>(out + i + u * W, o[u]);
  }
  std::size_t i = whole;
  for (; i < n; i += W) {
    const std::size_t m = std::min<std::size_t>(W, n - i);
    V v{};
    for (std::size_t j = 0; j < m; ++j) v[j] = x[i + j];
    log_cosh_lanes<W, 1>(&v, &v);
    for (std::size_t j = 0; j < m; ++j) out[i + j] = v[j];
  }
}

void log_cosh_portable(const double* x, double* out, std::size_t n) noexcept {
  log_cosh_loop<2, 4>(x, out, n);
}
TAVRIN_AVX2 void log_cosh_avx2(const double* x, double* out, std::size_t n) noexcept {
  log_cosh_loop<4, 4>(x, out, n);
}
TAVRIN_AVX512 void log_cosh_avx512(const double* x, double* out, std::size_t n) noexcept {
  log_cosh_loop<8, 4>(x, out, n);
}

// The difference quotients from the second value on, in vectors of W lanes (one register); the flag is an
// or over the lanes' comparisons.
template <int kW>
[[gnu::always_inline]] inline bool quotient_loop(const double* __restrict x, const double* __restrict fx,
                                                 double* __restrict y, std::size_t n) noexcept {
  using V = lanes<double, kW>;
  using I = lanes<std::int64_t, kW>;
  const V limit = V{} + 1e-5;
  I close{};
  std::size_t i = 1;
  for (; i + kW <= n; i += kW) {
    const V d = load<kW>(x + i) - load<kW>(x + i - 1);
    store<kW>(y + i, (load<kW>(fx + i) - load<kW>(fx + i - 1)) / d);
    close |= __builtin_bit_cast(V, __builtin_bit_cast(I, d) & 0x7fffffffffffffff) < limit;
  }
  bool any = false;
  for (int l = 0; l < kW; ++l) any |= close[l] != 0;
  for (; i < n; ++i) {
    const double d = x[i] - x[i - 1];
    y[i] = (fx[i] - fx[i - 1]) / d;
    any |= std::fabs(d) < 1e-5;
  }
  return any;
}

bool quotients_portable(const double* x, const double* fx, double* y, std::size_t n) noexcept {
  return quotient_loop<2>(x, fx, y, n);
}
TAVRIN_AVX2 bool quotients_avx2(const double* x, const double* fx, double* y, std::size_t n) noexcept {
  return quotient_loop<4>(x, fx, y, n);
}
TAVRIN_AVX512 bool quotients_avx512(const double* x, const double* fx, double* y, std::size_t n) noexcept {
  return quotient_loop<8>(x, fx, y, n);
}

// Lanes 0 and 1 of a[k] and of b[k] as four doubles at xs + 4k, for m frames: generic, and with AVX in one
// conversion per frame (GCC splits its generic one in halves).
void widen_pairs(const Lanes4* a, const Lanes4* b, double* xs, std::size_t m) noexcept {
  for (std::size_t k = 0; k < m; ++k) {
    store<4>(xs + 4 * k,
             __builtin_convertvector(__builtin_shufflevector(a[k], b[k], 0, 1, 4, 5), lanes<double, 4>));
  }
}
TAVRIN_AVX2 void widen_pairs_avx2(const Lanes4* a, const Lanes4* b, double* xs, std::size_t m) noexcept {
  for (std::size_t k = 0; k < m; ++k) {
    const __m128 pair = _mm_movelh_ps(__builtin_bit_cast(__m128, a[k]), __builtin_bit_cast(__m128, b[k]));
    _mm256_storeu_pd(xs + 4 * k, _mm256_cvtps_pd(pair));
  }
}

// soft_adaa_frames in runs of up to kRun frames: the frames' four values as doubles one after another
// (left and right of u1, then of u2), so that each value's predecessor in its channel lies two places
// before it (the channels' memories in the two places before the first frame); the antiderivatives of the
// whole run in vectors; then the difference quotients frame by frame in four lanes, straight back into the
// frames. The few steps under the midpoint limit are redone after the run. The frames' values come
// through Frames: u1 and u2 apart (SplitFrames) or in pairs (PairFrames).
template <void (*kWiden)(const Lanes4*, const Lanes4*, double*, std::size_t) noexcept>
struct SplitFrames {
  Lanes4 *u1, *u2;

  [[gnu::always_inline]] void widen(std::size_t at, std::size_t m, double* xs) const noexcept {
    kWiden(u1 + at, u2 + at, xs, m);
  }
  [[gnu::always_inline]] void put(std::size_t k, Lanes4 v) const noexcept {
    u1[k] = __builtin_shufflevector(v, u1[k], 0, 1, 6, 7);
    u2[k] = __builtin_shufflevector(v, u2[k], 2, 3, 6, 7);
  }
  // Lane l of the frame's four shaped values (u1 left, u1 right, u2 left, u2 right) set to t.
  void set(std::size_t k, int l, float t) const noexcept {
    if (l < 2)
      u1[k][l] = t;
    else
      u2[k][l - 2] = t;
  }
};

struct PairFrames {
  Pair* pairs;

  [[gnu::always_inline]] void widen(std::size_t at, std::size_t m, double* xs) const noexcept {
    for (std::size_t k = 0; k < m; ++k) {
      const Pair pair = pairs[at + k];
      store<4>(xs + 4 * k,
               __builtin_convertvector(__builtin_shufflevector(pair, pair, 0, 1, 4, 5), lanes<double, 4>));
    }
  }
  [[gnu::always_inline]] void put(std::size_t k, Lanes4 v) const noexcept {
    const Pair both = __builtin_shufflevector(v, v, 0, 1, 2, 3, -1, -1, -1, -1);  // upper lanes unused
    pairs[k] = __builtin_shufflevector(both, pairs[k], 0, 1, 10, 11, 2, 3, 14, 15);
  }
  void set(std::size_t k, int l, float t) const noexcept { pairs[k][l < 2 ? l : l + 2] = t; }
};

template <int W, int U, class Frames>
[[gnu::always_inline]] inline void soft_frames_loop(std::array<AdaaMemory, 2>& memory, const Frames& frames,
                                                    std::size_t n) noexcept {
  using D4 = lanes<double, 4>;
  using I4 = lanes<std::int64_t, 4>;
  constexpr std::size_t kRun = 64;
  alignas(64) double xs[4 * kRun + 4], fxs[4 * kRun + 4];
  for (std::size_t at = 0; at < n; at += kRun) {
    const std::size_t m = std::min(kRun, n - at);
    for (int c = 0; c < 2; ++c) xs[2 + c] = memory[c].prev, fxs[2 + c] = memory[c].prev_int;
    frames.widen(at, m, xs + 4);
    log_cosh_loop<W, U>(xs + 4, fxs + 4, 4 * m);
    // The smallest step size per lane (a minimum beside each division, one test after the loop): some
    // step is under the midpoint limit if one of them is.
    D4 nearest = D4{} + __builtin_inf();
    for (std::size_t k = 0; k < m; ++k) {
      const double* x = xs + 4 + 4 * k;
      const double* fx = fxs + 4 + 4 * k;
      const D4 d = load<4>(x) - load<4>(x - 2);
      const D4 y = (load<4>(fx) - load<4>(fx - 2)) / d;
      const D4 size = __builtin_bit_cast(D4, __builtin_bit_cast(I4, d) & 0x7fffffffffffffff);
      nearest = size < nearest ? size : nearest;
      frames.put(at + k, __builtin_convertvector(y, Lanes4));
    }
    if (nearest[0] < 1e-5 || nearest[1] < 1e-5 || nearest[2] < 1e-5 || nearest[3] < 1e-5) {
      for (std::size_t k = 0; k < m; ++k) {
        for (int l = 0; l < 4; ++l) {
          const double x = xs[4 + 4 * k + l], prev = xs[2 + 4 * k + l];
          if (std::fabs(x - prev) >= 1e-5) continue;
          frames.set(at + k, l, static_cast<float>(std::tanh(0.5 * (x + prev))));
        }
      }
    }
    for (int c = 0; c < 2; ++c) memory[c] = {xs[4 * m + 2 + c], fxs[4 * m + 2 + c]};
  }
}

void soft_frames_portable(std::array<AdaaMemory, 2>& memory, Lanes4* u1, Lanes4* u2, std::size_t n) noexcept {
  soft_frames_loop<2, 4>(memory, SplitFrames<widen_pairs>{u1, u2}, n);
}
TAVRIN_AVX2 void soft_frames_avx2(std::array<AdaaMemory, 2>& memory, Lanes4* u1, Lanes4* u2,
                                  std::size_t n) noexcept {
  soft_frames_loop<4, 4>(memory, SplitFrames<widen_pairs_avx2>{u1, u2}, n);
}
TAVRIN_AVX512 void soft_frames_avx512(std::array<AdaaMemory, 2>& memory, Lanes4* u1, Lanes4* u2,
                                      std::size_t n) noexcept {
  soft_frames_loop<8, 8>(memory, SplitFrames<widen_pairs_avx2>{u1, u2}, n);
}
TAVRIN_AVX512 void soft_pairs_avx512(std::array<AdaaMemory, 2>& memory, Pair* pairs, std::size_t n) noexcept {
  soft_frames_loop<8, 8>(memory, PairFrames{pairs}, n);
}

[[gnu::always_inline]] inline void tape_int_loop(const double* __restrict x, double* __restrict fx,
                                                 std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) fx[i] = tape_int(x[i]);
}

void tape_int_portable(const double* x, double* fx, std::size_t n) noexcept {
  tape_int_loop(x, fx, n);
}
TAVRIN_AVX2 void tape_int_avx2(const double* x, double* fx, std::size_t n) noexcept {
  tape_int_loop(x, fx, n);
}
TAVRIN_AVX512 void tape_int_avx512(const double* x, double* fx, std::size_t n) noexcept {
  tape_int_loop(x, fx, n);
}

}  // namespace

void log_cosh_many(const double* x, double* out, std::size_t n) noexcept {
  switch (cpu::in_use()) {
    case cpu::Registers::kAvx512:
      return log_cosh_avx512(x, out, n);
    case cpu::Registers::kAvx2:
      return log_cosh_avx2(x, out, n);
    default:
      return log_cosh_portable(x, out, n);
  }
}

bool adaa_quotients(const AdaaMemory& memory, const double* x, const double* fx, double* y,
                    std::size_t n) noexcept {
  if (n == 0) return false;
  const double d = x[0] - memory.prev;
  y[0] = (fx[0] - memory.prev_int) / d;
  const bool close = std::fabs(d) < 1e-5;
  switch (cpu::in_use()) {
    case cpu::Registers::kAvx512:
      return quotients_avx512(x, fx, y, n) || close;
    case cpu::Registers::kAvx2:
      return quotients_avx2(x, fx, y, n) || close;
    default:
      return quotients_portable(x, fx, y, n) || close;
  }
}

void soft_adaa_frames(std::array<AdaaMemory, 2>& memory, Lanes4* u1, Lanes4* u2, std::size_t n) noexcept {
  switch (cpu::in_use()) {
    case cpu::Registers::kAvx512:
      return soft_frames_avx512(memory, u1, u2, n);
    case cpu::Registers::kAvx2:
      return soft_frames_avx2(memory, u1, u2, n);
    default:
      return soft_frames_portable(memory, u1, u2, n);
  }
}

void soft_adaa_pairs(std::array<AdaaMemory, 2>& memory, Pair* pairs, std::size_t n) noexcept {
  soft_pairs_avx512(memory, pairs, n);
}

// The antiderivatives, then the difference quotients, each over the whole run in vectors; the midpoint
// values only for the steps that need them.
void tape_adaa_many(AdaaMemory& memory, const double* x, double* y, std::size_t n) noexcept {
  constexpr std::size_t kPiece = 128;
  double fx[kPiece];
  for (std::size_t at = 0; at < n; at += kPiece) {
    const std::size_t m = std::min(kPiece, n - at);
    switch (cpu::in_use()) {
      case cpu::Registers::kAvx512:
        tape_int_avx512(x + at, fx, m);
        break;
      case cpu::Registers::kAvx2:
        tape_int_avx2(x + at, fx, m);
        break;
      default:
        tape_int_portable(x + at, fx, m);
        break;
    }
    adaa_many(memory, x + at, fx, y + at, m, tape);
  }
}

}  // namespace tavrin::dsp::shaping
