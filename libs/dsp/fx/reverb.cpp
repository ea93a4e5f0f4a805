// The reverb's signal path (the control side is in reverb_control.cpp).
#include "dsp/fx/reverb.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/cpu.hpp"

namespace tavrin::dsp {

namespace {

float finite_or_zero(float v) noexcept {
  return std::fabs(v) <= std::numeric_limits<float>::max() ? v
                                                           : 0.0f;  // isfinite, as a compare that vectorizes
}

// The places a chunk asks the cache for: the streams a chunk reads and writes, each from its first place
// (see `fixed_chunk`); a stream's five places 16 values apart cover a whole chunk.
constexpr std::size_t kStreams = 41, kPerStream = 5;
[[gnu::always_inline]] inline void prefetch_stream(const float* first) noexcept {
  for (std::size_t k = 0; k < kPerStream; ++k) __builtin_prefetch(first + 16 * k);
}

// Line `l` read at len + excursion·mod (at least 1) for frame j of a chunk, before the chunk's writes.
[[gnu::always_inline]] inline float ring_read(const Line& l, double len, double excursion, double mod,
                                              std::size_t j) noexcept {
  const double d = std::max(len + excursion * mod, 1.0);
  const auto i = static_cast<std::int32_t>(d);  // d ≥ 1, far below 2^31
  const float frac = static_cast<float>(d - static_cast<double>(i));
  const float a = l.read_ahead(j, static_cast<std::size_t>(i));
  const float b = l.read_ahead(j, static_cast<std::size_t>(i) + 1);
  return a + (b - a) * frac;
}

}  // namespace

// The stages of a chunk are inlined into both of its forms, so that each is built for its registers
// (a function left out of line would be built for the portable ones only).
#define TAVRIN_REVERB_INLINE [[gnu::always_inline]] inline

void Reverb::process(std::span<StereoFrame> frames) noexcept {
  if (frames.empty()) return;
  if (!primed_) {
    for (auto* p : {&predelay_, &size_, &decay_, &damping_, &mix_}) p->snap();
    set_lengths(true, size_.current);
    primed_ = true;
  }
  using Chunk = void (Reverb::*)(std::span<StereoFrame>) noexcept;
  const bool avx512 = base::cpu::avx512(), avx2 = base::cpu::avx2();
  const Chunk fixed = avx512 ? &Reverb::chunk_avx512<false>
                      : avx2 ? &Reverb::chunk_avx2<false>
                             : &Reverb::chunk_portable<false>;
  const Chunk glide = avx512 ? &Reverb::chunk_avx512<true>
                      : avx2 ? &Reverb::chunk_avx2<true>
                             : &Reverb::chunk_portable<true>;
  for (std::size_t at = 0; at < frames.size();) {
    const std::size_t n = std::min(chunk_, frames.size() - at);
    (this->*(size_.settled() ? fixed : glide))(frames.subspan(at, n));
    at += n;
  }
  for (float* s : {&band_, &damp_a_, &damp_b_}) {
    if (!std::isfinite(*s)) *s = 0.0f;
  }
}

// The band-limit filter's input: the chunk's mono input through the pre-delay. Returns whether any value
// written was not zero.
template <int Lanes>
TAVRIN_REVERB_INLINE bool Reverb::pre_delay(std::span<const StereoFrame> frames, float* delayed_in) noexcept {
  // Settled, the pre-delay's reads (at least one sample back) find after the chunk's writes what they found
  // frame by frame, as long as no write of the chunk lands on a value read before it (a read of at most
  // the ring size less the chunk): the chunk's input goes in as a block and the two neighbours of the
  // fractional read come out as blocks.
  constexpr std::size_t kMax = 64;
  const std::size_t n = frames.size();
  float in[kMax], scratch_a[kMax], scratch_b[kMax];
  bool sound = false;
  for (std::size_t j = 0; j < n; ++j) {
    in[j] = finite_or_zero((frames[j].left + frames[j].right) * 0.5f);
  }
  const double pre_d = static_cast<double>(predelay_.current) + 1.0;
  const auto pre_i = static_cast<std::size_t>(static_cast<std::int64_t>(pre_d));
  if (predelay_.settled() && pre_i + n < pre_.size()) {
    sound |= pre_.write_block<Lanes>(in, n);
    const float frac = static_cast<float>(pre_d - static_cast<double>(pre_i));
    const float* a = pre_.view_after(pre_i, scratch_a, n);
    const float* b = pre_.view_after(pre_i + 1, scratch_b, n);
    for (std::size_t j = 0; j < n; ++j) delayed_in[j] = a[j] + (b[j] - a[j]) * frac;
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      sound |= !(std::fabs(in[j]) < 1e-15f);
      pre_.write(in[j]);
      const float t = predelay_.step();
      delayed_in[j] = pre_.read_frac(static_cast<double>(t) + 1.0);
    }
  }
  return sound;
}

// The chunk's control values per frame: decay, damping, mix and the second all-pass's coefficient.
TAVRIN_REVERB_INLINE void Reverb::step_controls(std::size_t n, float* decay, float* damping, float* mix,
                                                float* dd2) noexcept {
  step_into(decay_, decay, n);
  step_into(damping_, damping, n);
  step_into(mix_, mix, n);
  for (std::size_t j = 0; j < n; ++j) dd2[j] = std::clamp(decay[j] + 0.15f, 0.25f, 0.5f);
}

// The output taps, summed in the order of y_L = t0 + t1 − t2 + t3 − t4 − t5 − t6 (and y_R from t7), and the
// mix into `frames`. `tap(k, scratch)` gives tap k's read after the chunk's writes, in the line or in
// `scratch`. `sound`: whether the chunk wrote a non-zero value to a line.
template <class Tap>
TAVRIN_REVERB_INLINE void Reverb::finish_chunk(std::span<StereoFrame> frames, const float* mix, bool sound,
                                               Tap tap) noexcept {
  constexpr std::size_t kMax = 64;
  const std::size_t n = frames.size();
  if (n > kMax) __builtin_unreachable();
  float yl[kMax], yr[kMax], tap_scratch[7][kMax];
  const auto sum_taps = [&](float* y, std::size_t first) __attribute__((always_inline)) {
    const float* t[7];
    for (std::size_t k = 0; k < 7; ++k) t[k] = tap(first + k, tap_scratch[k]);
    for (std::size_t j = 0; j < n; ++j)
      y[j] = t[0][j] + t[1][j] - t[2][j] + t[3][j] - t[4][j] - t[5][j] - t[6][j];
  };
  sum_taps(yl, 0);
  sum_taps(yr, 7);
  for (std::size_t j = 0; j < n; ++j) {
    StereoFrame& fr = frames[j];
    fr.left = fr.left + (0.6f * yl[j] - fr.left) * mix[j];
    fr.right = fr.right + (0.6f * yr[j] - fr.right) * mix[j];
  }
  note_sound(sound, n);
}

TAVRIN_REVERB_INLINE void Reverb::note_sound(bool sound, std::size_t n) noexcept {
  quiet_frames_ = sound ? 0 : std::min(quiet_frames_ + n, SIZE_MAX / 2);
}

// The four input diffusers over `b.x` (the last one's output to `b.diffused`), then tank half A (fed by the
// far end of half B) and tank half B (fed by the far end of half A as just written). `before(k, scratch)`
// gives line k's chunk read at its whole length before the chunk's writes, `after(k, scratch)` after them
// (its own length), in the lines or in `scratch` (a chunk's floats). True when a non-zero value was written
// to a line.
template <int Lanes, class Before, class After>
TAVRIN_REVERB_INLINE bool Reverb::diffuse_and_tank(std::size_t n, const TankBuffers& b, Before before,
                                                   After after) noexcept {
  constexpr std::size_t kMax = 64;
  if (n > kMax) __builtin_unreachable();
  float* const x = b.x;
  float* const w = b.w;
  float* const tank = b.tank;
  const float* const decay = b.decay;
  const float* const dd2 = b.dd2;
  float scratch[4][kMax];
  bool sound = false;
  bool fused = false;
  if constexpr (Lanes > 4) {
    // In the wide registers a chunk of whole groups of `Lanes` frames runs the four diffusers in one loop
    // (see `diffuse_sixteens`), writing the lines in place where the chunk does not wrap around the ring's
    // end, else through a buffer.
    if (n % Lanes == 0) {
      fused = true;
      const float* delayed[4];
      float* out[4];
      float* place[4];
      float buffer[4][kMax];
      for (std::size_t i = 0; i < 4; ++i) {
        delayed[i] = before(kDiff0 + i, scratch[i]);
        place[i] = lines_[kDiff0 + i].write_place(n);
        out[i] = place[i] != nullptr ? place[i] : buffer[i];
      }
      sound |= Lanes == 16 ? diffuse_sixteens(n, x, delayed, out, b.diffused)
                           : diffuse_eights(n, x, delayed, out, b.diffused);
      for (std::size_t i = 0; i < 4; ++i) {
        if (place[i] != nullptr)
          lines_[kDiff0 + i].advance(n);
        else
          lines_[kDiff0 + i].template write_block<Lanes>(buffer[i], n);  // flushed already: the same values
      }
    }
  }
  if (!fused) {
    for (std::size_t i = 0; i < 4; ++i) {
      const float g = kDiffusion[i];
      const float* delayed = before(kDiff0 + i, scratch[0]);
      float* const out = i < 3 ? x : b.diffused;  // the last diffuser's output feeds both halves
      for (std::size_t j = 0; j < n; ++j) {
        w[j] = x[j] - g * delayed[j];
        out[j] = delayed[j] + g * w[j];
      }
      sound |= lines_[kDiff0 + i].template write_block<Lanes>(w, n);
    }
  }

  // One tank half from its input in `tank`, its modulated read in `ap` and its damped far end in `damped`.
  const auto half = [&](std::size_t ap1, const float* ap, std::size_t d1, const float* damped,
                        std::size_t ap2, std::size_t d2) __attribute__((always_inline)) {
    for (std::size_t j = 0; j < n; ++j) {
      w[j] = tank[j] + 0.7f * ap[j];
      tank[j] = ap[j] - 0.7f * w[j];
    }
    sound |= lines_[ap1].template write_block<Lanes>(w, n);
    sound |= lines_[d1].template write_block<Lanes>(tank, n);
    const float* delayed = before(ap2, scratch[0]);
    for (std::size_t j = 0; j < n; ++j) {
      w[j] = decay[j] * damped[j] - dd2[j] * delayed[j];
      x[j] = delayed[j] + dd2[j] * w[j];
    }
    sound |= lines_[ap2].template write_block<Lanes>(w, n);
    sound |= lines_[d2].template write_block<Lanes>(x, n);
  };
  if constexpr (Lanes > 4) {
    if (fused) {
      // Each half in one loop too (see `tank_half_sixteens`), its four lines written in place where the
      // chunk does not wrap around their ends, else through buffers.
      const auto half16 = [&](const float* far, std::size_t ap1, const float* ap, std::size_t d1,
                              const float* damped, std::size_t ap2, std::size_t d2)
          __attribute__((always_inline)) {
        const float* delayed = before(ap2, scratch[1]);
        const std::size_t line[4] = {ap1, d1, ap2, d2};
        float* out[4];
        float* place[4];
        float buffer[4][kMax];
        for (std::size_t i = 0; i < 4; ++i) {
          place[i] = lines_[line[i]].write_place(n);
          out[i] = place[i] != nullptr ? place[i] : buffer[i];
        }
        const HalfInputs in{b.diffused, decay, far, ap, damped, dd2, delayed};
        sound |= Lanes == 16 ? tank_half_sixteens(n, in, out) : tank_half_eights(n, in, out);
        for (std::size_t i = 0; i < 4; ++i) {
          if (place[i] != nullptr)
            lines_[line[i]].advance(n);
          else
            lines_[line[i]].template write_block<Lanes>(buffer[i], n);  // flushed already: the same values
        }
      };
      half16(before(kB3163, scratch[0]), kA672, b.ap_a, kA4453, b.damped_a, kA1800, kA3720);
      half16(after(kA3720, scratch[0]), kB908, b.ap_b, kB4217, b.damped_b, kB2656, kB3163);
      return sound;
    }
  }
  const float* far = before(kB3163, scratch[0]);
  for (std::size_t j = 0; j < n; ++j) tank[j] = b.diffused[j] + decay[j] * far[j];
  half(kA672, b.ap_a, kA4453, b.damped_a, kA1800, kA3720);
  far = after(kA3720, scratch[0]);
  for (std::size_t j = 0; j < n; ++j) tank[j] = b.diffused[j] + decay[j] * far[j];
  half(kB908, b.ap_b, kB4217, b.damped_b, kB2656, kB3163);
  return sound;
}

// The stretch of a modulated all-pass line a chunk reads, in place or copied to `scratch`. The oscillator
// runs on an ellipse within a hair of the unit circle and moves far less than 0.5 in a chunk: starting
// within ±1.5, the delay len + excursion·mod stays within len ± 2·excursion, and when that is above 1 the
// reads need neither the bound at 1 nor the ring's wrap, only an offset from the frame into the stretch.
// `at` is null when the chunk must read the line as a ring.
Reverb::Window Reverb::modulation_window(const Line& l, float len, float* scratch,
                                         std::size_t n) const noexcept {
  const double reach = 2.0 * static_cast<double>(excursion_);
  const double lowest = static_cast<double>(len) - reach;
  if (!(std::fabs(sine_) <= 1.5 && std::fabs(cosine_) <= 1.5 && lowest >= 1.0)) return {};
  const auto bottom = static_cast<std::size_t>(lowest);
  // One more than the reads need at the top, so that a whole part and both values after it lie inside.
  const std::size_t top = static_cast<std::size_t>(static_cast<double>(len) + reach) + 2;
  const std::size_t span = n + top - bottom;
  if (span > kWindow || top >= l.size()) return {};
  // at[k] = l.read_ahead(k, top), so l.read_ahead(j, i) = at[j + top − i] for bottom ≤ i ≤ top − 2.
  return {l.view_block(top, scratch, span), static_cast<std::int64_t>(top)};
}

// The loop of a chunk's recurrences and modulated reads (see `fixed_chunk`): the modulated lines read as
// rings, through their stretches, or (`kLater`) not in the loop, which stores the oscillator's values to
// `sines` and `cosines` for `modulated_reads` (or the gliding chunk's own reads). The filter states flush
// through a branch, which keeps the compare out of their chains. `first`: the first places of the streams
// to ask the cache for, one stream a frame, or null.
template <Reverb::Reads Mode, bool Packed, class Beside>
TAVRIN_REVERB_INLINE void Reverb::recurrences(std::size_t n, const float* delayed_in, const float* far_a,
                                              const float* far_b, const float* damping, float* x, float* ap_a,
                                              float* ap_b, float* damped_a, float* damped_b, const Window& wa,
                                              const Window& wb, double* sines, double* cosines,
                                              const float* const* first, Beside beside) noexcept {
  const Line& mod_a = lines_[kA672];
  const Line& mod_b = lines_[kB908];
  const double len_a = static_cast<double>(len_[kA672]), len_b = static_cast<double>(len_[kB908]);
  const double excursion = excursion_;
  const auto modulated = [excursion](const Line& l, const Window& win, double len, double mod, std::size_t j)
      __attribute__((always_inline)) {
    if constexpr (Mode != Reads::kRing) {
      const double d = len + excursion * mod;  // above 1 (see `modulation_window`)
      const auto i = static_cast<std::int32_t>(d);
      const float frac = static_cast<float>(d - static_cast<double>(i));
      const float* p = win.at + (static_cast<std::int64_t>(j) + win.top - i);
      const float a = p[0];
      const float b = p[-1];
      return a + (b - a) * frac;
    } else {
      return ring_read(l, len, excursion, mod, j);
    }
  };
  double sine = sine_, cosine = cosine_;
  const double step = osc_step_;
  const float bandlimit = bandlimit_;
  // Frame j's oscillator step, its modulated reads (or their values kept) and its stream of cache requests.
  const auto oscillator = [&](std::size_t j) __attribute__((always_inline)) {
    sine += step * cosine;
    cosine -= step * sine;
    if constexpr (Mode == Reads::kLater) {
      sines[j] = sine;
      cosines[j] = cosine;
    } else {
      ap_a[j] = modulated(mod_a, wa, len_a, sine, j);
      ap_b[j] = modulated(mod_b, wb, len_b, cosine, j);
    }
    if (first != nullptr && j < kStreams) prefetch_stream(first[j]);
  };
  if constexpr (Packed) {
    // The three filters (the band limit, then the damping of each half's far end) in the lanes of one
    // vector, each lane computing what its filter computes alone: the band limit band + c·(in − band), a
    // damping far + c·(state − far), so a is the state or the input and b the other, lane by lane. The
    // fourth lane holds 1 (never flushed). Fewer instructions a frame than three scalar filters, for a
    // loop whose oscillator chain leaves little room beside it.
    using F = lanes<float, 4>;
    using M = lanes<std::int32_t, 4>;
    const M band_lane = {-1, 0, 0, 0};
    F state = {band_, damp_a_, damp_b_, 1.0f};
    for (std::size_t j = 0; j < n; ++j) {
      if (j % 8 == 0) beside(j);
      const F in = {delayed_in[j], far_a[j], far_b[j], 1.0f};
      const F c = {bandlimit, damping[j], damping[j], 0.0f};
      const F a = band_lane ? state : in;
      const F b = band_lane ? in : state;
      state = a + c * (b - a);
      // Each lane flushed as `flush_small_branch` flushes it: the compare and branch stay off the chains.
      M bits;
      std::memcpy(&bits, &state, sizeof bits);
      const M small = (F)(bits & 0x7fffffff) < 1e-15f;
      if (_mm_movemask_ps((__m128)small) != 0) [[unlikely]] {
        __asm__ volatile("");
        state = small ? F{} : state;
      }
      x[j] = state[0];
      damped_a[j] = state[1];
      damped_b[j] = state[2];
      oscillator(j);
    }
    band_ = state[0];
    damp_a_ = state[1];
    damp_b_ = state[2];
  } else {
    float band = band_, state_a = damp_a_, state_b = damp_b_;
    for (std::size_t j = 0; j < n; ++j) {
      band = flush_small_branch(band + bandlimit * (delayed_in[j] - band));
      x[j] = band;
      oscillator(j);
      state_a = flush_small_branch(far_a[j] + damping[j] * (state_a - far_a[j]));
      damped_a[j] = state_a;
      state_b = flush_small_branch(far_b[j] + damping[j] * (state_b - far_b[j]));
      damped_b[j] = state_b;
    }
    band_ = band;
    damp_a_ = state_a;
    damp_b_ = state_b;
  }
  sine_ = sine;
  cosine_ = cosine;
}

// out[j] = the modulated line read through its stretch at len + excursion·mod[j], as the recurrences'
// loop reads it, for the whole chunk at once in eight lanes. Over a chunk the delay moves by a small
// fraction of a sample, so its whole part takes at most two neighbouring values (else the reads go one
// at a time): the neighbours then come from three runs of the stretch, chosen lane by lane.
TAVRIN_REVERB_INLINE void Reverb::modulated_reads(const Window& win, double len, const double* mod,
                                                  float* out, std::size_t n) const noexcept {
  constexpr std::size_t kMax = 64;
  constexpr int kLanes = 8;
  // The doubles go four to a register (eight would be built through the stack, whose stores the loads
  // then wait on).
  using D = lanes<double, kLanes / 2>;
  using I = lanes<std::int32_t, kLanes>;
  using F = lanes<float, kLanes>;
  if (n > kMax) __builtin_unreachable();  // a chunk, as the caller's buffers hold
  const D excursion = D{} + static_cast<double>(excursion_), base = D{} + len;
  alignas(32) std::int32_t whole[kMax];
  alignas(32) float frac[kMax];
  I lo = I{} + std::numeric_limits<std::int32_t>::max(), hi = I{} + std::numeric_limits<std::int32_t>::min();
  std::size_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    D m0, m1;
    std::memcpy(&m0, mod + j, sizeof m0);
    std::memcpy(&m1, mod + j + kLanes / 2, sizeof m1);
    const D d0 = base + excursion * m0, d1 = base + excursion * m1;  // above 1 (see `modulation_window`)
    using I4 = lanes<std::int32_t, kLanes / 2>;
    using F4 = lanes<float, kLanes / 2>;
    const I4 i0 = __builtin_convertvector(d0, I4), i1 = __builtin_convertvector(d1, I4);
    const F4 f0 = __builtin_convertvector(d0 - __builtin_convertvector(i0, D), F4);
    const F4 f1 = __builtin_convertvector(d1 - __builtin_convertvector(i1, D), F4);
    const I i = __builtin_shufflevector(i0, i1, 0, 1, 2, 3, 4, 5, 6, 7);
    const F f = __builtin_shufflevector(f0, f1, 0, 1, 2, 3, 4, 5, 6, 7);
    std::memcpy(whole + j, &i, sizeof i);
    std::memcpy(frac + j, &f, sizeof f);
    lo = i < lo ? i : lo;
    hi = i > hi ? i : hi;
  }
  // Across the lanes by halves, in registers.
  for (const I half : {I{4, 5, 6, 7, 0, 1, 2, 3}, I{2, 3, 0, 1, 6, 7, 4, 5}, I{1, 0, 3, 2, 5, 4, 7, 6}}) {
    const I lo2 = __builtin_shuffle(lo, half), hi2 = __builtin_shuffle(hi, half);
    lo = lo2 < lo ? lo2 : lo;
    hi = hi2 > hi ? hi2 : hi;
  }
  std::int32_t least = lo[0], most = hi[0];
  for (; j < n; ++j) {
    const double d = len + static_cast<double>(excursion_) * mod[j];
    whole[j] = static_cast<std::int32_t>(d);
    frac[j] = static_cast<float>(d - static_cast<double>(whole[j]));
    least = std::min(least, whole[j]);
    most = std::max(most, whole[j]);
  }
  std::size_t k = 0;
  if (most - least <= 1) {
    // q[j] is the read at the lesser whole part, q[j − 1] its neighbour (and the read at the greater).
    const float* q = win.at + (win.top - least);
    for (; k + kLanes <= n; k += kLanes) {
      I i;
      F x0, x1, x2, f;
      std::memcpy(&i, whole + k, sizeof i);
      std::memcpy(&x0, q + k, sizeof x0);
      std::memcpy(&x1, q + k - 1, sizeof x1);
      std::memcpy(&x2, q + k - 2, sizeof x2);
      std::memcpy(&f, frac + k, sizeof f);
      const I far = i != least;
      const F a = far ? x1 : x0;
      const F b = far ? x2 : x1;
      const F y = a + (b - a) * f;
      std::memcpy(out + k, &y, sizeof y);
    }
  }
  for (; k < n; ++k) {
    const float* p = win.at + (static_cast<std::int64_t>(k) + win.top - whole[k]);
    out[k] = p[0] + (p[-1] - p[0]) * frac[k];
  }
}

// The chunk with whole, fixed lengths. Every delay reaches back past the chunk, so what the stages read
// predates it, except the pre-delay (which may be one sample) and the taps and the far end of half A
// (read after the chunk's writes). The serial recurrences (band limit, oscillator, both damping filters)
// and the modulated reads depend only on such values and run together in one loop, so that their
// latencies overlap (in the wide registers the modulated reads run after it, over the chunk); the stages
// left are element-wise over the chunk and read the lines in place.
template <int Lanes>
TAVRIN_REVERB_INLINE void Reverb::fixed_chunk(std::span<StereoFrame> frames) noexcept {
  constexpr std::size_t kMax = 64;
  const std::size_t n = frames.size();
  if (n > kMax) __builtin_unreachable();  // chunks are at most 64 frames (see the constructor)
  float decay[kMax], damping[kMax], mix[kMax], dd2[kMax];
  float x[kMax], diffused[kMax], w[kMax], tank[kMax];
  float ap_a[kMax], ap_b[kMax], damped_a[kMax], damped_b[kMax], scratch_a[kMax], scratch_b[kMax];
  bool sound = false;  // any non-zero value written to a line

  // The lines are large and most of what a chunk touches was last touched many blocks ago (the places it
  // writes, a ring's length ago): the cache is asked for all of it before the stages need it, so that the
  // memory traffic overlaps the work. What the recurrences' loop reads is asked for up front; the rest, a
  // list of places in the order the later stages use them, a few at a time inside that loop, whose
  // latency-bound steps leave the load ports idle (asked for in one burst, the requests wait for free
  // fill buffers with nothing else to do). A read after the chunk's writes at length d is, before them, a
  // read at d − 1.
  pre_.prefetch(0, n);
  lines_[kA4453].prefetch(whole_[kA4453], n);
  lines_[kB4217].prefetch(whole_[kB4217], n);
  for (const std::size_t i : {kA672, kB908}) {
    const auto reach = static_cast<std::size_t>(excursion_) + 2;
    lines_[i].prefetch(whole_[i] + reach, n + 2 * reach);
  }
  // Each stream is asked for at its first place and the four places 16 values on from it (enough for a
  // whole chunk), in the order of the streams. A stream that runs past its ring's end asks for what lies
  // beyond instead of the ring's start (a request changes nothing, and the few chunks a ring's length that
  // wrap wait for the values as they did without the requests).
  const float* first[kStreams];
  std::size_t streams = 0;
  const auto defer_in = [&](const Line& l, std::size_t d) __attribute__((always_inline)) {
    l.prefetch_places(d, 0, first + streams++);
  };
  const auto defer = [&](std::size_t line, std::size_t d) __attribute__((always_inline)) {
    defer_in(lines_[line], d);
  };
  for (std::size_t i = kDiff0; i < kDiff0 + 4; ++i) {
    defer(i, whole_[i]);
    defer(i, 0);
  }
  defer(kB3163, whole_[kB3163]);
  for (const std::size_t i : {kA672, kA4453, kA1800, kA3720}) defer(i, 0);
  defer(kA1800, whole_[kA1800]);
  defer(kA3720, whole_[kA3720] - 1);
  for (const std::size_t i : {kB908, kB4217, kB2656, kB3163}) defer(i, 0);
  defer(kB2656, whole_[kB2656]);
  // Last, what the next chunk's first steps need at once (taken to be as long as this one, and read a
  // chunk on, after this chunk's writes): where its pre-delay writes, the far ends its recurrences read,
  // the stretches of its modulated reads (two streams each, n + 2·reach values) and its taps (which the
  // wide chunks read beside their recurrences, from the first frame on); asked for only at its start, they
  // would make its first steps wait for memory.
  defer_in(pre_, std::size_t{0} - n);
  defer(kA4453, whole_[kA4453] - n);
  defer(kB4217, whole_[kB4217] - n);
  for (const std::size_t i : {kA672, kB908}) {
    const auto reach = static_cast<std::size_t>(excursion_) + 2;
    defer(i, whole_[i] + reach - n);
    defer(i, whole_[i] + reach - n - 16 * kPerStream);
  }
  for (std::size_t k = 0; k < taps_.size(); ++k) defer(kTapLine[k], whole_[kLines + k] - 1 - n);
  if (streams != kStreams) __builtin_unreachable();

  step_controls(n, decay, damping, mix, dd2);

  float delayed_in[kMax];
  sound |= pre_delay<Lanes>(frames, delayed_in);

  // The recurrences side by side (band limit, oscillator, the damping of each half's far end) and the
  // modulated all-pass reads at len + excursion·mod, made before the chunk's writes to those lines: their
  // independent work fills the recurrences' latencies.
  const float* far_a = lines_[kA4453].view_block(whole_[kA4453], scratch_a, n);
  const float* far_b = lines_[kB4217].view_block(whole_[kB4217], scratch_b, n);
  float window_a[kWindow], window_b[kWindow];
  const Window wa = modulation_window(lines_[kA672], len_[kA672], window_a, n);
  const Window wb = modulation_window(lines_[kB908], len_[kB908], window_b, n);
  double sines[kMax], cosines[kMax];
  bool mixed = false;  // the taps summed and mixed into `frames` beside the recurrences
  if (wa.at == nullptr || wb.at == nullptr) {
    recurrences<Reads::kRing, (Lanes > 4)>(n, delayed_in, far_a, far_b, damping, x, ap_a, ap_b, damped_a,
                                           damped_b, wa, wb, sines, cosines, first);
  } else if constexpr (Lanes > 4) {
    // In the wide registers the modulated reads over the chunk take a few instructions a frame, far fewer
    // than one at a time inside the loop. When every tap reaches back past the chunk, the taps read only
    // values from before it (which its writes leave in place, see the constructor): their sums and the
    // mix then run beside the recurrences, eight frames at a time, as work for the ports their chains
    // leave idle (a read after the chunk's writes at length d is, before them, a read at d − 1).
    bool taps_first = n % 8 == 0;
    for (std::size_t k = 0; k < taps_.size(); ++k) taps_first &= whole_[kLines + k] > n;
    if (taps_first) {
      float tap_scratch[14][kMax];
      const float* t[14];
      for (std::size_t k = 0; k < taps_.size(); ++k)
        t[k] = lines_[kTapLine[k]].view_block(whole_[kLines + k] - 1, tap_scratch[k], n);
      using F = lanes<float, 8>;
      const auto load = [](const float* from) __attribute__((always_inline)) {
        F v;
        std::memcpy(&v, from, sizeof v);
        return v;
      };
      const auto mix_eight = [&](std::size_t g) __attribute__((always_inline)) {
        const auto sum = [&](const float* const* u) __attribute__((always_inline)) {
          return load(u[0] + g) + load(u[1] + g) - load(u[2] + g) + load(u[3] + g) - load(u[4] + g) -
                 load(u[5] + g) - load(u[6] + g);
        };
        const F yl = 0.6f * sum(t), yr = 0.6f * sum(t + 7), m = load(mix + g);
        // Four frames (left, right) to a register.
        F lo, hi;
        std::memcpy(&lo, &frames[g], sizeof lo);
        std::memcpy(&hi, &frames[g + 4], sizeof hi);
        lo = lo + (__builtin_shufflevector(yl, yr, 0, 8, 1, 9, 2, 10, 3, 11) - lo) *
                      __builtin_shufflevector(m, m, 0, 0, 1, 1, 2, 2, 3, 3);
        hi = hi + (__builtin_shufflevector(yl, yr, 4, 12, 5, 13, 6, 14, 7, 15) - hi) *
                      __builtin_shufflevector(m, m, 4, 4, 5, 5, 6, 6, 7, 7);
        std::memcpy(static_cast<void*>(&frames[g]), &lo, sizeof lo);
        std::memcpy(static_cast<void*>(&frames[g + 4]), &hi, sizeof hi);
      };
      recurrences<Reads::kLater, true>(n, delayed_in, far_a, far_b, damping, x, ap_a, ap_b, damped_a,
                                       damped_b, wa, wb, sines, cosines, first, mix_eight);
      mixed = true;
    } else {
      recurrences<Reads::kLater, true>(n, delayed_in, far_a, far_b, damping, x, ap_a, ap_b, damped_a,
                                       damped_b, wa, wb, sines, cosines, first);
    }
    modulated_reads(wa, static_cast<double>(len_[kA672]), sines, ap_a, n);
    modulated_reads(wb, static_cast<double>(len_[kB908]), cosines, ap_b, n);
  } else {
    recurrences<Reads::kWindow, (Lanes > 4)>(n, delayed_in, far_a, far_b, damping, x, ap_a, ap_b, damped_a,
                                             damped_b, wa, wb, sines, cosines, first);
  }
  for (std::size_t s = n; s < kStreams; ++s) prefetch_stream(first[s]);

  sound |= diffuse_and_tank<Lanes>(
      n, {x, diffused, w, tank, decay, dd2, ap_a, ap_b, damped_a, damped_b},
      [&](std::size_t k, float* scratch)
          __attribute__((always_inline)) { return lines_[k].view_block(whole_[k], scratch, n); },
      [&](std::size_t k, float* scratch)
          __attribute__((always_inline)) { return lines_[k].view_after(whole_[k], scratch, n); });

  if (mixed) {
    note_sound(sound, n);
    return;
  }
  finish_chunk(
      frames, mix, sound, [&](std::size_t k, float* scratch) __attribute__((always_inline)) {
        return lines_[kTapLine[k]].view_after(whole_[kLines + k], scratch, n);
      });
}

// Per frame: pre-delay, band limit, four input diffusers, the oscillator, tank half A (fed by the far end
// of half B), tank half B (fed by the far end of half A as just written), the output taps and the mix.
// The chunk runs the same arithmetic stage by stage: reads made before a line's write in the frame read
// the chunk's delayed values first (they all predate the chunk), reads after it read them back after the
// chunk's writes.
TAVRIN_REVERB_INLINE void Reverb::glide_chunk(std::span<StereoFrame> frames) noexcept {
  constexpr std::size_t kMax = 64;
  constexpr std::size_t kLengths = kLines + 14;
  const std::size_t n = frames.size();
  float decay[kMax], damping[kMax], mix[kMax], dd2[kMax];
  float x[kMax], w[kMax], diffused[kMax], tank[kMax];
  // Per-frame lengths while the size glides (lines, then taps).
  float glide[kLengths][kMax];
  bool sound = false;  // any non-zero value written to a line

  // The size per frame, then each length over the chunk as `set_lengths` makes it: fractional while the
  // size glides, whole from the frame it settles on (`settled`).
  float size[kMax];
  std::size_t settled = n;
  for (std::size_t j = 0; j < n; ++j) {
    size[j] = size_.step();
    if (settled == n && size_.settled()) settled = j;
  }
  for (std::size_t k = 0; k < kLengths; ++k) {
    const double scale = (k < kLines ? kLineBase[k] : kTapBase[k - kLines]) * w_;
    float* out = glide[k];
    for (std::size_t j = 0; j < settled; ++j) out[j] = std::max(static_cast<float>(scale * size[j]), 1.0f);
    for (std::size_t j = settled; j < n; ++j)
      out[j] = std::max(std::round(static_cast<float>(scale * size[j])), 1.0f);
  }
  set_lengths(size_.settled(), size[n - 1]);
  step_controls(n, decay, damping, mix, dd2);

  float delayed_in[kMax];
  sound |= pre_delay<4>(frames, delayed_in);

  // The whole part and fraction of each frame's length (the whole part converted through 32 bits, which
  // gives the same values as through 64 and runs four to a register).
  std::int32_t whole[kMax];
  float frac[kMax];
  const auto split = [&](const float* d) __attribute__((always_inline)) {
    for (std::size_t j = 0; j < n; ++j) whole[j] = static_cast<std::int32_t>(d[j]);  // d ≥ 1, far below 2^31
    for (std::size_t j = 0; j < n; ++j) frac[j] = d[j] - static_cast<float>(whole[j]);
  };
  // Line k read at its length before this chunk's writes to it.
  const auto before = [&](std::size_t k, float* out) __attribute__((always_inline)) {
    const Line& l = lines_[k];
    split(glide[k]);
    for (std::size_t j = 0; j < n; ++j) {
      const auto i = static_cast<std::size_t>(whole[j]);
      const float a = l.read_ahead(j, i);
      const float b = l.read_ahead(j, i + 1);
      out[j] = a + (b - a) * frac[j];
    }
  };
  // Line k read at length `len` (an index into the lengths) after this chunk's writes to it.
  const auto after = [&](std::size_t k, std::size_t len, float* out) __attribute__((always_inline)) {
    const Line& l = lines_[k];
    split(glide[len]);
    for (std::size_t j = 0; j < n; ++j) {
      const auto i = static_cast<std::size_t>(whole[j]);
      const float a = l.read_back(n - 1 - j, i);
      const float b = l.read_back(n - 1 - j, i + 1);
      out[j] = a + (b - a) * frac[j];
    }
  };

  // As in `fixed_chunk`: the far ends of both halves and the modulated all-passes read before the
  // chunk's writes, the recurrences side by side in one loop.
  float far_a[kMax], far_b[kMax], ap_a[kMax], ap_b[kMax], damped_a[kMax], damped_b[kMax];
  double sines[kMax], cosines[kMax];
  before(kA4453, far_a);
  before(kB4217, far_b);
  recurrences<Reads::kLater>(n, delayed_in, far_a, far_b, damping, x, ap_a, ap_b, damped_a, damped_b, {}, {},
                             sines, cosines, nullptr);
  const auto modulated = [&](std::size_t ap1, const double* mod, float* out) __attribute__((always_inline)) {
    const Line& l = lines_[ap1];
    for (std::size_t j = 0; j < n; ++j)
      out[j] = ring_read(l, static_cast<double>(glide[ap1][j]), excursion_, mod[j], j);
  };
  modulated(kA672, sines, ap_a);
  modulated(kB908, cosines, ap_b);

  sound |= diffuse_and_tank<4>(
      n, {x, diffused, w, tank, decay, dd2, ap_a, ap_b, damped_a, damped_b},
      [&](std::size_t k, float* out) __attribute__((always_inline))->const float* {
        before(k, out);
        return out;
      },
      [&](std::size_t k, float* out) __attribute__((always_inline))->const float* {
        after(k, k, out);
        return out;
      });

  finish_chunk(
      frames, mix, sound, [&](std::size_t k, float* out) __attribute__((always_inline))->const float* {
        after(kTapLine[k], kLines + k, out);
        return out;
      });
}

// A chunk (fixed or gliding) in the registers any x86-64 processor has, in AVX2's (twice as wide) and in
// AVX-512's (wider again, and twice as many of them, so that the loops hold their values without
// spilling). The compiler turns the same source into each, element for element in the same order and
// without contraction, so they give the same bits (a test compares them).
template <bool Glide>
void Reverb::chunk_portable(std::span<StereoFrame> frames) noexcept {
  if constexpr (Glide)
    glide_chunk(frames);
  else
    fixed_chunk<4>(frames);
}

template <bool Glide>
[[gnu::target("avx2")]] void Reverb::chunk_avx2(std::span<StereoFrame> frames) noexcept {
  if constexpr (Glide)
    glide_chunk(frames);
  else
    fixed_chunk<8>(frames);
}

template <bool Glide>
[[gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw")]] void Reverb::chunk_avx512(
    std::span<StereoFrame> frames) noexcept {
  if constexpr (Glide)
    glide_chunk(frames);
  else
    fixed_chunk<16>(frames);
}

}  // namespace tavrin::dsp
