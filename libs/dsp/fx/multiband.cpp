#include "dsp/fx/multiband.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/cpu.hpp"
#include "dsp/decibels.hpp"
#include "dsp/fx/compressor.hpp"
#include "dsp/fx/multiband_split.hpp"
#include "dsp/lanes.hpp"

namespace tavrin::dsp {
namespace {

double time_coef(float ms, double rate) noexcept {
  return std::exp(-1.0 / (static_cast<double>(ms) * 0.001 * rate));
}

using multiband_split::D2;
using multiband_split::paired_crossovers;
using multiband_split::Section2;
using multiband_split::Split;
// A vector of lanes from memory.
template <class V, class T>
[[gnu::always_inline]] inline V load(const T* p) noexcept {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any lane of a mask is set.
template <class V>
[[gnu::always_inline]] inline bool any_lane(V v) noexcept {
  constexpr int kLanes = sizeof v / sizeof v[0];
  auto any = v[0];
  for (int k = 1; k < kLanes; ++k) any |= v[k];
  return any != 0;
}

float level_db(float envelope) noexcept {
  if (!(envelope > 0.0f)) return -120.0f;
  return std::max(20.0f * std::log10(envelope), -120.0f);
}

}  // namespace

Multiband::Multiband(std::uint32_t rate) noexcept
    : rate_(static_cast<double>(rate)),
      low_note_(SmoothedParam::make(46.50637f, 0.02, rate, 0.001f)),
      high_note_(SmoothedParam::make(99.07623f, 0.02, rate, 0.001f)),
      low_coefs_(crossover::Coefs::make(120.0, rate_)),
      high_coefs_(crossover::Coefs::make(2500.0, rate_)),
      depth_(SmoothedParam::make(1.0f, 0.02, rate, 1e-5f)),
      output_(SmoothedParam::make(1.0f, 0.02, rate, 1e-6f)),
      decay_(static_cast<float>(std::exp(-1.0 / (0.01 * rate_)))) {
  for (auto& b : bands_) {
    b = Band{SmoothedParam::make(-18.0f, 0.02, rate, 1e-4f),
             SmoothedParam::make(4.0f, 0.02, rate, 1e-4f),
             SmoothedParam::make(1.0f, 0.02, rate, 1e-4f),
             SmoothedParam::make(0.0f, 0.02, rate, 1e-4f),
             time_coef(10.0f, rate_),
             time_coef(150.0f, rate_)};
  }
}

void Multiband::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "xover_low") {
    low_note_.set_target(hz_to_note(std::clamp(value, 40.0f, 1000.0f)));
    return;
  }
  if (id == "xover_high") {
    high_note_.set_target(hz_to_note(std::clamp(value, 1000.0f, 16000.0f)));
    return;
  }
  if (id == "depth") {
    depth_.set_target(std::clamp(value, 0.0f, 100.0f) * 0.01f);
    return;
  }
  if (id == "output") {
    output_.set_target(std::pow(10.0f, std::clamp(value, -24.0f, 12.0f) / 20.0f));
    return;
  }
  const auto cut = id.find('_');
  if (cut == std::string_view::npos) return;
  const auto word = id.substr(0, cut);
  const auto what = id.substr(cut + 1);
  Band* b = nullptr;
  if (word == "low") {
    b = &bands_[0];
  } else if (word == "mid") {
    b = &bands_[1];
  } else if (word == "high") {
    b = &bands_[2];
  } else {
    return;
  }
  if (what == "threshold") {
    b->threshold.set_target(std::clamp(value, -60.0f, 0.0f));
  } else if (what == "ratio") {
    b->ratio.set_target(std::clamp(value, 1.0f, 50.0f));
  } else if (what == "upward") {
    b->upward.set_target(std::clamp(value, 1.0f, 10.0f));
  } else if (what == "attack") {
    b->attack_coef = time_coef(std::clamp(value, 0.1f, 200.0f), rate_);
  } else if (what == "release") {
    b->release_coef = time_coef(std::clamp(value, 10.0f, 2000.0f), rate_);
  } else if (what == "gain") {
    b->gain_db.set_target(std::clamp(value, -24.0f, 24.0f));
  }
}

void Multiband::update_crossovers() noexcept {
  if (dirty_ || !low_note_.settled()) {
    low_coefs_ = crossover::Coefs::make(note_to_hz(low_note_.step()), rate_);
  }
  if (dirty_ || !high_note_.settled()) {
    high_coefs_ = crossover::Coefs::make(note_to_hz(high_note_.step()), rate_);
  }
  dirty_ = false;
}

// The stages of a chunk are inlined into each build of it, so that each is built for its registers.
#define TAVRIN_MULTIBAND_INLINE [[gnu::always_inline]] inline

// The crossovers over the chunk into band[band][channel][frame]: frame by frame while a crossover frequency
// glides (its coefficients change every frame), then settled for the rest of the chunk.
TAVRIN_MULTIBAND_INLINE void Multiband::split_bands(std::span<StereoFrame> frames,
                                                    double (&band)[3][2][kChunk]) noexcept {
  const std::size_t n = frames.size();
  // Both channels' crossover states side by side in two lanes (each lane computes exactly what one
  // channel alone would).
  Split split;
  for (std::size_t j = 0; j < 3; ++j) {
    split.low[j] = Section2::pack(ch_[0].low[j], ch_[1].low[j]);
    split.high[j] = Section2::pack(ch_[0].high[j], ch_[1].high[j]);
  }
  split.allpass = Section2::pack(ch_[0].allpass, ch_[1].allpass);
  // (The lambdas here are inlined, so that they are built for the processor their caller is built for.)
  const auto run_frame = [&](std::size_t k, const crossover::Coefs& lo, const crossover::Coefs& hi)
      __attribute__((always_inline)) {
    const D2 x = {frames[k].left, frames[k].right};
    D2 bp, lp1;
    split.low[0].tick(lo, x, bp, lp1);
    const D2 hp1 = x - crossover::kSqrt2 * bp - lp1;
    const D2 low = split.low[1].lowpass(lo, lp1);
    const D2 rest = split.low[2].highpass(lo, hp1);
    D2 lp2;
    split.high[0].tick(hi, rest, bp, lp2);
    const D2 hp2 = rest - crossover::kSqrt2 * bp - lp2;
    const D2 mid = split.high[1].lowpass(hi, lp2);
    const D2 high = split.high[2].highpass(hi, hp2);
    const D2 low_ap = split.allpass.allpass(hi, low);
    for (std::size_t c = 0; c < 2; ++c) {
      band[0][c][k] = low_ap[c];
      band[1][c][k] = mid[c];
      band[2][c][k] = high[c];
    }
  };
  std::size_t k0 = 0;
  for (; k0 < n && (dirty_ || !low_note_.settled() || !high_note_.settled()); ++k0) {
    update_crossovers();
    run_frame(k0, low_coefs_, high_coefs_);
  }
  if (k0 < n) {
    paired_crossovers(split, low_coefs_, high_coefs_, frames.data(), k0, n, &band[0][0][0], kChunk);
  }
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t c = 0; c < 2; ++c) {
      ch_[c].low[j] = {split.low[j].s1[c], split.low[j].s2[c]};
      ch_[c].high[j] = {split.high[j].s1[c], split.high[j].s2[c]};
    }
  }
  for (std::size_t c = 0; c < 2; ++c) ch_[c].allpass = {split.allpass.s1[c], split.allpass.s2[c]};
}

// The bands' envelopes from their peaks, frame by frame.
TAVRIN_MULTIBAND_INLINE void Multiband::envelope_pass(std::size_t n, const float (&peak)[3][kChunk],
                                                      float (&envelope)[3][kChunk]) noexcept {
  // First without the flush of tiny envelopes, which keeps it off the chain from one frame's envelope
  // to the next: while no envelope is one the flush would change (below 1e-9 and not +0, or NaN) the
  // values are those with the flush; otherwise the pass runs again with it. The three bands run in the
  // lanes of one vector (the fourth idle at +0), each choosing between its peak and its decayed envelope
  // by a lane select: the choice flips with the waveform, which a branch would mispredict.
  using F4 = lanes<float, 4>;
  using I4 = lanes<std::int32_t, 4>;
  const F4 decay = F4{} + decay_;
  const auto run = [&]<bool kFlush>() __attribute__((always_inline)) {
    F4 env = {bands_[0].envelope, bands_[1].envelope, bands_[2].envelope, 0.0f};
    I4 odd{};
    for (std::size_t k = 0; k < n; ++k) {
      const F4 p = {peak[0][k], peak[1][k], peak[2][k], 0.0f};
      F4 e = p > env ? p : env * decay;
      if constexpr (kFlush) {
        e = e >= 1e-9f ? e : 0.0f;  // also drops a NaN peak
      } else {
        odd |= e >= 1e-9f ? I4{} : (I4)e;
      }
      env = e;
      for (std::size_t i = 0; i < 3; ++i) envelope[i][k] = e[i];
    }
    if (!kFlush && ((odd[0] | odd[1]) | odd[2]) != 0) return false;
    for (std::size_t i = 0; i < 3; ++i) bands_[i].envelope = env[i];
    return true;
  };
  if (!run.template operator()<false>()) run.template operator()<true>();
}

// The change in dB each band asks for (its downward reduction and its upward boost), in vectors of W frames.
template <int W>
TAVRIN_MULTIBAND_INLINE void Multiband::want_pass(std::size_t n, float (&envelope)[3][kChunk],
                                                  float (&threshold)[3][kChunk], float (&ratio)[3][kChunk],
                                                  float (&upward)[3][kChunk],
                                                  double (&want)[3][kChunk]) noexcept {
  using F = lanes<float, W>;  // W frames of one band
  using M = lanes<std::int32_t, W>;
  double level[3 * kChunk], lg[3 * kChunk];  // [band · kChunk + frame]
  // The level and want passes run over whole groups of W frames: past n the rows are padded with the last
  // frame's parameters and a silent envelope.
  const std::size_t nw = (n + W - 1) & ~std::size_t{W - 1};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t k = n; k < nw; ++k) {
      threshold[i][k] = threshold[i][n - 1];
      ratio[i][k] = ratio[i][n - 1];
      upward[i][k] = upward[i][n - 1];
      envelope[i][k] = 0.0f;
    }
  }
  // A band that asks for nothing over the whole chunk skips the logarithms and the curves: with no upward
  // expansion (a ratio of at most 1) and every envelope clearly below the knee (3 dB under the threshold;
  // the margin, 1e-4 of the level, is far above the logarithm's rounding) its wanted change is 0.
  bool quiet[3];
  for (std::size_t i = 0; i < 3; ++i) {
    Band& b = bands_[i];
    quiet[i] = false;
    if (!b.threshold.settled() || !b.upward.settled() || b.upward.current > 1.0f) continue;
    if (b.threshold.current != b.quiet_threshold) {
      b.quiet_threshold = b.threshold.current;
      b.quiet_level = std::pow(10.0f, (b.quiet_threshold - 3.0f) / 20.0f) * 0.9999f;
    }
    // W frames to a vector (the padded rows past n are silent, so below the level).
    M above{};
    for (std::size_t k = 0; k < nw; k += W) above |= !(load<F>(envelope[i] + k) < b.quiet_level);
    quiet[i] = !any_lane(above);
  }
  // Zero and infinite envelopes take their levels below, without the logarithm.
  for (std::size_t i = 0; i < 3; ++i) {
    if (quiet[i]) continue;
    for (std::size_t k = 0; k < nw; k += W) {
      const F e = load<F>(envelope[i] + k);
      const F v = (e > 0.0f) & (e <= std::numeric_limits<float>::max()) ? e : 1.0f;
      for (std::size_t j = 0; j < W; ++j) level[i * kChunk + k + j] = v[j];
    }
  }
  if (n == kChunk && !quiet[0] && !quiet[1] && !quiet[2]) {
    decibels::log10_many(level, lg, 3 * kChunk);
  } else {
    for (std::size_t i = 0; i < 3; ++i) {
      if (!quiet[i]) decibels::log10_many(level + i * kChunk, lg + i * kChunk, nw);
    }
  }

  // The level each band asks for: the downward reduction and the upward boost (at most 18 dB).
  for (std::size_t i = 0; i < 3; ++i) {
    if (quiet[i]) {
      for (std::size_t k = 0; k < n; ++k) want[i][k] = 0.0;
      continue;
    }
    for (std::size_t k = 0; k < nw; k += W) {
      const double* l = lg + i * kChunk + k;
      F db0;
      for (int j = 0; j < W; ++j) db0[j] = 20.0f * static_cast<float>(l[j]);
      const F db = db0 < -120.0f ? -120.0f : db0;
      const F env = load<F>(envelope[i] + k);
      const F x = env > 0.0f ? (env <= std::numeric_limits<float>::max() ? db : env) : -120.0f;
      const F t = load<F>(threshold[i] + k);
      const F up = load<F>(upward[i] + k);
      const F reduction = soft_knee_curve(x, t, load<F>(ratio[i] + k));
      const F b0 = (1.0f - 1.0f / up) * (t - x);
      const F b1 = 18.0f < b0 ? 18.0f : b0;
      const F boost = (up > 1.0f) & (x < t) ? b1 : 0.0f;
      for (std::size_t j = 0; j < W; ++j) want[i][k + j] = static_cast<double>(boost[j]) - reduction[j];
    }
  }
}

// The ballistics: three independent recursions, run side by side. Both coefficients' products are
// formed and one is taken, so the choice stays off the chain from one frame's change to the next; so
// does the flush of tiny changes in the first run: while no change is one the flush would alter (below
// 1e-6 in size and not +0) the values are those with the flush; otherwise the pass runs again with it.
TAVRIN_MULTIBAND_INLINE void Multiband::ballistics_pass(std::size_t n, const double (&want)[3][kChunk],
                                                        double (&change)[3][kChunk]) noexcept {
  const double attack[3] = {bands_[0].attack_coef, bands_[1].attack_coef, bands_[2].attack_coef};
  const double release[3] = {bands_[0].release_coef, bands_[1].release_coef, bands_[2].release_coef};
  const auto run = [&]<bool kFlush>() __attribute__((always_inline)) {
    double ch[3] = {bands_[0].change, bands_[1].change, bands_[2].change};
    std::uint64_t odd = 0;
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t i = 0; i < 3; ++i) {
        const double w = want[i][k];
        const double diff = ch[i] - w;
        const double pa = attack[i] * diff, pr = release[i] * diff;
        double c = w + (ch[i] <= w ? pr : pa);
        if constexpr (kFlush) {
          c = std::fabs(c) < 1e-6 ? 0.0 : c;
        } else {
          odd |= std::fabs(c) < 1e-6 ? std::bit_cast<std::uint64_t>(c) : 0u;
        }
        ch[i] = c;
        change[i][k] = c;
      }
    }
    if (!kFlush && odd != 0) return false;
    for (std::size_t i = 0; i < 3; ++i) bands_[i].change = ch[i];
    return true;
  };
  if (!run.template operator()<false>()) run.template operator()<true>();
}

// Each band's gain from its gain and change in dB over the chunk, in vectors of W / 2 frames.
template <int W>
TAVRIN_MULTIBAND_INLINE void Multiband::gain_pass(std::size_t n, const float (&gain_db)[3][kChunk],
                                                  const double (&change)[3][kChunk],
                                                  double (&gain)[3 * kChunk]) noexcept {
  constexpr int kHalf = W / 2;  // frames to a vector of doubles
  using DH = lanes<double, kHalf>;
  using MH = lanes<std::int64_t, kHalf>;
  double exponent[3 * kChunk];
  // A band at 0 dB for the whole chunk (no gain, no change) skips the powers: its gain is 1 exactly.
  bool flat[3];
  for (std::size_t i = 0; i < 3; ++i) {
    // W / 2 frames to a vector, the last few alone.
    MH moves{};
    std::size_t k = 0;
    for (; k + kHalf <= n; k += kHalf) {
      DH gd;
      for (int j = 0; j < kHalf; ++j) gd[j] = gain_db[i][k + j];
      const DH e = (gd + load<DH>(change[i] + k)) / 20.0;
      std::memcpy(exponent + i * kChunk + k, &e, sizeof e);
      moves |= e != 0.0;
    }
    bool any = any_lane(moves);
    for (; k < n; ++k) {
      const double e = (gain_db[i][k] + change[i][k]) / 20.0;
      exponent[i * kChunk + k] = e;
      any |= e != 0.0;
    }
    flat[i] = !any;
  }
  if (n == kChunk && !flat[0] && !flat[1] && !flat[2]) {
    decibels::exp10_many(exponent, gain, 3 * kChunk);
  } else {
    for (std::size_t i = 0; i < 3; ++i) {
      if (flat[i]) {
        for (std::size_t k = 0; k < n; ++k) gain[i * kChunk + k] = 1.0;
      } else {
        decibels::exp10_many(exponent + i * kChunk, gain + i * kChunk, n);
      }
    }
  }
  // A band whose gain and change are both 0 dB has the gain 1 exactly.
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t k = 0;
    for (; k + kHalf <= n; k += kHalf) {
      const DH e = load<DH>(exponent + i * kChunk + k);
      const DH g = e == 0.0 ? 1.0 : load<DH>(gain + i * kChunk + k);
      std::memcpy(gain + i * kChunk + k, &g, sizeof g);
    }
    for (; k < n; ++k) {
      if (exponent[i * kChunk + k] == 0.0) gain[i * kChunk + k] = 1.0;
    }
  }
}

// In passes over the chunk: the crossovers frame by frame, the envelopes, the band levels in dB, the
// levels each band asks for, the ballistics (the three bands side by side), the band gains, then the
// sums. Each value is computed as frame by frame; the passes without a recursion run in vector registers
// and the logarithms and powers over the whole chunk at once.
template <int W>
inline void Multiband::process_chunk(std::span<StereoFrame> frames) noexcept {
  const std::size_t n = frames.size();
  double band[3][2][kChunk];  // [band][channel][frame]
  double depth[kChunk], out_gain[kChunk];
  float threshold[3][kChunk], ratio[3][kChunk], upward[3][kChunk], gain_db[3][kChunk];
  float peak[3][kChunk], envelope[3][kChunk];
  split_bands(frames, band);

  // Smoothers (a settled one holds its value for the whole chunk) and envelopes.
  step_into(depth_, depth, n);
  step_into(output_, out_gain, n);
  for (std::size_t i = 0; i < 3; ++i) {
    Band& b = bands_[i];
    step_into(b.threshold, threshold[i], n);
    step_into(b.ratio, ratio[i], n);
    step_into(b.upward, upward[i], n);
    step_into(b.gain_db, gain_db[i], n);
    for (std::size_t k = 0; k < n; ++k) {
      peak[i][k] = static_cast<float>(std::max(std::fabs(band[i][0][k]), std::fabs(band[i][1][k])));
    }
  }
  envelope_pass(n, peak, envelope);
  double want[3][kChunk];
  want_pass<W>(n, envelope, threshold, ratio, upward, want);
  double change[3][kChunk];
  ballistics_pass(n, want, change);
  double gain[3 * kChunk];
  gain_pass<W>(n, gain_db, change, gain);

  for (std::size_t k = 0; k < n; ++k) {
    double out[2];
    for (std::size_t c = 0; c < 2; ++c) {
      const double dry = band[0][c][k] + band[1][c][k] + band[2][c][k];
      const double wet =
          band[0][c][k] * gain[k] + band[1][c][k] * gain[kChunk + k] + band[2][c][k] * gain[2 * kChunk + k];
      out[c] = (dry + (wet - dry) * depth[k]) * out_gain[k];
    }
    frames[k].left = static_cast<float>(out[0]);
    frames[k].right = static_cast<float>(out[1]);
  }
}

// The same passes built with AVX-512 (masks in their own registers, wider registers for the compiler's
// loops, three-operand forms), with AVX2 and for any x86-64 processor.
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw")]] void Multiband::process_chunk_512(
    std::span<StereoFrame> frames) noexcept {
  process_chunk<8>(frames);
  // Clears the registers' upper halves (the compiler leaves them dirty on some path out of the passes):
  // the SSE code that runs next, in this and other effects, would otherwise pay for every instruction.
  __builtin_ia32_vzeroupper();
}
[[gnu::target("avx2")]] void Multiband::process_chunk_256(std::span<StereoFrame> frames) noexcept {
  process_chunk<8>(frames);
  __builtin_ia32_vzeroupper();  // as above
}
void Multiband::process_chunk_128(std::span<StereoFrame> frames) noexcept {
  process_chunk<4>(frames);
}

void Multiband::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    low_note_.snap();
    high_note_.snap();
    for (auto& b : bands_) {
      b.threshold.snap();
      b.ratio.snap();
      b.upward.snap();
      b.gain_db.snap();
    }
    depth_.snap();
    output_.snap();
    dirty_ = true;
    primed_ = true;
  }
  const auto set = base::cpu::in_use();
  for (std::size_t at = 0; at < frames.size(); at += kChunk) {
    const auto chunk = frames.subspan(at, std::min(kChunk, frames.size() - at));
    if (set == base::cpu::Registers::kAvx512) {
      process_chunk_512(chunk);
    } else if (set == base::cpu::Registers::kAvx2) {
      process_chunk_256(chunk);
    } else {
      process_chunk_128(chunk);
    }
  }
  for (auto& s : ch_) {
    for (auto* sec : {&s.low[0], &s.low[1], &s.low[2], &s.high[0], &s.high[1], &s.high[2], &s.allpass}) {
      if (!sec->finite()) sec->clear();
    }
  }
  for (auto& b : bands_) {
    if (!std::isfinite(b.envelope) || !std::isfinite(b.change)) {
      b.envelope = 0.0f;
      b.change = 0.0;
    }
  }
}

void Multiband::reset() noexcept {
  for (auto& s : ch_) s = Channel{};
  for (auto& b : bands_) {
    b.envelope = 0.0f;
    b.change = 0.0;
  }
  primed_ = false;
}

bool Multiband::meters(MeterReadout& out) noexcept {
  for (std::size_t i = 0; i < 3; ++i) {
    out[i] = level_db(bands_[i].envelope);
    out[3 + i] = static_cast<float>(bands_[i].change);
  }
  out[6] = 0.0f;
  out[7] = 0.0f;
  return true;
}

}  // namespace tavrin::dsp
