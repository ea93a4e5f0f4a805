#include "analyze/true_peak.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/cpu.hpp"

namespace tavrin::analyze::true_peak {
namespace {

// The oversampling filter: a Kaiser-windowed sinc cut off at the input's Nyquist frequency, L·16 + 1 taps
// long and centred on a multiple of L, split into L phases of 16 taps. Phase 0 is the input itself (the
// sinc is zero at every other multiple of L), so only phases 1 … L−1 are computed and the samples are
// read directly. Each phase is scaled to a gain of exactly 1 at 0 Hz, so a steady value reads as itself.
constexpr std::size_t kTaps = 16;
constexpr double kKaiserBeta = 6.0;

struct Filter {
  unsigned phases = 0;                              // L − 1
  std::array<std::array<float, kTaps>, 3> coeff{};  // coeff[p − 1][k] = h[p + L·k]
};

Filter design(unsigned factor) {
  Filter f;
  f.phases = factor - 1;
  const std::size_t length = factor * kTaps + 1;
  const double centre = static_cast<double>(factor * kTaps) / 2.0;
  const double i0_beta = std::cyl_bessel_i(0.0, kKaiserBeta);
  std::vector<double> h(length);
  for (std::size_t j = 0; j < length; ++j) {
    const double m = static_cast<double>(j) - centre;
    const double x = m / factor;
    const double sinc = m == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = m / centre;  // −1 … 1 across the filter
    const double window =
        std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0_beta;
    h[j] = sinc * window;
  }
  for (unsigned p = 1; p < factor; ++p) {
    double sum = 0.0;
    for (std::size_t k = 0; k < kTaps; ++k) sum += h[p + factor * k];
    for (std::size_t k = 0; k < kTaps; ++k) f.coeff[p - 1][k] = static_cast<float>(h[p + factor * k] / sum);
  }
  return f;
}

const Filter& filter_for(unsigned factor) {
  static const Filter four = design(4);
  static const Filter two = design(2);
  return factor == 4 ? four : two;
}

// Eight floats (four stereo frames, channels interleaved); the kernels keep each lane's arithmetic in the
// same order whatever instructions the compiler picks, so every processor gives the same result.
using V8 = float __attribute__((vector_size(32)));
using U8 = std::uint32_t __attribute__((vector_size(32)));

// Distance in floats between one frame and the next of the same channel.
constexpr std::size_t kStride = 2;
// Floats before an output position that its taps reach back to.
constexpr std::size_t kReach = kStride * (kTaps - 1);

// Vectors go by reference: passing them by value between functions built for different processors is
// what the compiler warns about, and these are all inlined anyway.
[[gnu::always_inline]] inline void load(V8& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

// peak = max(peak, |v|), lane by lane.
[[gnu::always_inline]] inline void take_peak(V8& peak, const V8& v) {
  const V8 a = reinterpret_cast<V8>(reinterpret_cast<U8>(v) & 0x7FFFFFFFu);
  peak = peak > a ? peak : a;
}

// The largest absolute value of the oversampled signal at output positions 0 … count−1 (count a multiple of
// 8), where position i reads x[i], x[i−2], … x[i−kReach] (all readable) for the phases, and x[i − kTaps]
// (the sample at the filter's centre) for phase 0.
template <unsigned Phases>
[[gnu::always_inline]] inline float peak_kernel(const float* x, std::size_t count, const Filter& f) {
  V8 peak{};
  for (std::size_t i = 0; i < count; i += 8) {
    const float* at = x + i;
    V8 a0{}, a1{}, a2{};
    V8 v;
    for (std::size_t k = 0; k < kTaps; ++k) {
      load(v, at - kStride * k);
      a0 += f.coeff[0][k] * v;
      if constexpr (Phases == 3) {
        a1 += f.coeff[1][k] * v;
        a2 += f.coeff[2][k] * v;
      }
    }
    load(v, at - kStride * (kTaps / 2));
    take_peak(peak, v);
    take_peak(peak, a0);
    if constexpr (Phases == 3) {
      take_peak(peak, a1);
      take_peak(peak, a2);
    }
  }
  float out = 0.0f;
  for (int l = 0; l < 8; ++l) out = std::max(out, peak[l]);
  return out;
}

// The kernels built for any x86-64 processor and for AVX2, the same bits; base::cpu picks one.
template <int Phases>
float peak_portable(const float* x, std::size_t count, const Filter& f) {
  return peak_kernel<Phases>(x, count, f);
}

template <int Phases>
[[gnu::target("avx2")]] float peak_avx2(const float* x, std::size_t count, const Filter& f) {
  return peak_kernel<Phases>(x, count, f);
}

float peak_of(const float* x, std::size_t count, const Filter& f) {
  if (base::cpu::avx2()) return f.phases == 3 ? peak_avx2<3>(x, count, f) : peak_avx2<1>(x, count, f);
  return f.phases == 3 ? peak_portable<3>(x, count, f) : peak_portable<1>(x, count, f);
}

float sample_peak(const float* s, std::size_t n) {
  float peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(s[i]));
  return peak;
}

}  // namespace

unsigned factor(std::uint32_t sample_rate) {
  if (sample_rate < 96000) return 4;
  if (sample_rate < 192000) return 2;
  return 1;
}

float measure(Frames frames, std::uint32_t sample_rate) {
  Meter meter(sample_rate);
  meter.add(frames);
  return meter.finish();
}

Meter::Meter(std::uint32_t sample_rate) : factor_(factor(sample_rate)) {
  // Before the first sample the signal is silent.
  if (factor_ > 1) buffer_.assign(kReach, 0.0f);
}

void Meter::add(Frames frames) {
  const auto* s = reinterpret_cast<const float*>(frames.data());
  const std::size_t n = frames.size() * kStride;
  total_ += n;
  if (factor_ == 1) {
    peak_ = std::max(peak_, sample_peak(s, n));
    return;
  }
  buffer_.insert(buffer_.end(), s, s + n);
  // Output position i reads samples i − kReach … i + 7 of its group of eight: every whole group of
  // positions whose samples have all come.
  const std::size_t count = static_cast<std::size_t>(total_ - position_) / 8 * 8;
  if (count == 0) return;
  peak_ = std::max(peak_, peak_of(buffer_.data() + kReach, count, filter_for(factor_)));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  position_ += count;
}

float Meter::finish() {
  if (total_ == 0) return 0.0f;
  if (factor_ == 1) return peak_;
  // Output positions run to the last one whose taps still reach a sample; after the last sample the
  // signal is silent.
  const std::uint64_t end = total_ + kReach;
  if (position_ < end) {
    const std::size_t count = static_cast<std::size_t>(end - position_ + 7) / 8 * 8;
    buffer_.resize(kReach + count, 0.0f);
    peak_ = std::max(peak_, peak_of(buffer_.data() + kReach, count, filter_for(factor_)));
    position_ += count;
  }
  return peak_;
}

}  // namespace tavrin::analyze::true_peak
