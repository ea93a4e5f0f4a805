/*
 * Builds the bank of band-limited single-cycle waveforms and shares it across the process. For
 * each table and frame a raw cycle is generated and transformed to a spectrum. Each level then
 * keeps half as many harmonics as the one before, and is transformed back and stored as floats.
 * The bank is built on first use inside a function-local static and is const afterwards, so
 * threads can read it without locking.
 */
#include "dsp/wavetable.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>

#include "dsp/svf.hpp"

namespace tavrin::dsp {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t N = Wavetables::kCycle;

std::atomic<std::uint32_t> g_builds{0};

double fmod1(double x) {
  // Wraps into 0 to 1 for negative input too: -0.25 gives 0.75.
  return x - std::floor(x);
}

// Harmonic amplitudes of the formant designs ("vowel" and "growl").
void formant_cycle(double fundamental, double v, bool growl, const std::vector<double>& sine,
                   std::vector<double>& out) {
  const auto& rows = svf::kVowels;
  const double vc = std::clamp(v, 0.0, 4.0);
  // Capped at 3 so that row i + 1 exists: v = 4 gives i = 3 and t = 1, which is the last row
  // exactly.
  const int i = std::min(static_cast<int>(std::floor(vc)), 3);
  const double t = vc - i;
  double F[3], B[3], G[3];
  for (int j = 0; j < 3; ++j) {
    const auto& a = rows[i][j];
    const auto& b = rows[i + 1][j];
    // Frequency and bandwidth move by equal ratios, so halfway between 400 and 900 is 600. Gain
    // moves linearly in decibels.
    F[j] = a.freq * std::pow(static_cast<double>(b.freq) / a.freq, t);
    B[j] = a.bandwidth * std::pow(static_cast<double>(b.bandwidth) / a.bandwidth, t);
    G[j] = std::pow(10.0, (a.gain_db + (b.gain_db - a.gain_db) * t) / 20.0);
    if (growl) B[j] /= 2.2;
  }
  std::fill(out.begin(), out.end(), 0.0);
  for (std::size_t h = 1; h <= 512; ++h) {
    const double phi = static_cast<double>(h) * fundamental;
    double s = 0.0;
    for (int j = 0; j < 3; ++j) {
      // Distance from the formant centre in half bandwidths: at d = 1 the resonance has fallen to
      // 1/√2 of its peak.
      const double d = (phi - F[j]) / (0.5 * B[j]);
      s += G[j] / std::sqrt(1.0 + d * d);
    }
    double a;
    if (growl) {
      const double w = (h % 2 == 1) ? 1.0 : 0.45;
      // The 0.02 floor keeps harmonics far from the formants from vanishing. Growl also weakens
      // the even ones and rolls off more slowly.
      a = w * (s + 0.02) / std::pow(static_cast<double>(h), 0.8);
    } else {
      a = (s + 0.02) / static_cast<double>(h);
    }
    if (std::fabs(a) < 1e-7) continue;
    // sin(2πhn/N) repeats every N steps of h·n, so the one-cycle table replaces a sine call per
    // sample.
    for (std::size_t n = 0; n < N; ++n) out[n] += a * sine[(h * n) % N];
  }
}

void raw_cycle(std::size_t table, std::size_t frame, const std::vector<double>& sine,
               std::vector<double>& out) {
  // Frames 0 to 15 map to a morph position from 0 to 1.
  const double x = static_cast<double>(frame) / 15.0;
  // This table walks up through the vowel rows, the next one down from row 3 to row 0.
  if (table == 4) return formant_cycle(110.0, std::min(4.0 * x, 4.0), false, sine, out);
  if (table == 5) return formant_cycle(70.0, std::clamp(3.0 - 3.0 * x, 0.0, 4.0), true, sine, out);
  if (table == 9) {
    std::fill(out.begin(), out.end(), 0.0);
    for (std::size_t h = 1; h <= 512; ++h) {
      // Harmonics fade in one after another: at frame 5 the count is 1 + 31/9 ≈ 4.44, so the first
      // four are full and the fifth is at 0.44. Frame 15 has 32.
      const double a = std::clamp(1.0 + 31.0 * x * x - static_cast<double>(h - 1), 0.0, 1.0) /
                       std::sqrt(static_cast<double>(h));
      if (a == 0.0) continue;
      for (std::size_t n = 0; n < N; ++n) out[n] += a * sine[(h * n) % N];
    }
    return;
  }
  for (std::size_t n = 0; n < N; ++n) {
    const double p = static_cast<double>(n) / static_cast<double>(N);
    const double s1 = std::sin(2.0 * kPi * p);
    double v = 0.0;
    switch (table) {
      case 0: {
        // Blends neighbouring shapes: frame 7 gives 3x = 1.4, so 0.6 triangle plus 0.4 saw. The
        // cap makes frame 15 a pure square instead of asking for a shape after it.
        const int u = std::min(static_cast<int>(std::floor(3.0 * x)), 2);
        const double w = 3.0 * x - u;
        auto shape = [&](int k) {
          switch (k) {
            case 0:
              return s1;
            case 1:
              // The phase offsets here and in the saw start both at zero and rising, in step with
              // the sine, so blends do not cancel the fundamental.
              return 1.0 - 4.0 * std::fabs(fmod1(p + 0.25) - 0.5);
            case 2:
              return 2.0 * fmod1(p + 0.5) - 1.0;
            default:
              return p < 0.5 ? 1.0 : -1.0;
          }
        };
        v = (1.0 - w) * shape(u) + w * shape(u + 1);
        break;
      }
      case 1:
        // The high part narrows from 50% of the cycle to 4%.
        v = p < 0.5 - 0.46 * x ? 1.0 : -1.0;
        break;
      case 2: {
        const double r = 1.0 + 7.0 * x;
        // A falling ramp restarts r times per cycle, with r going from 1 to 8, while its level
        // drops towards 0.4.
        v = (1.0 - 0.6 * p) * (1.0 - 2.0 * fmod1(p * r));
        break;
      }
      case 3: {
        // Time steps fall from 128 to 8 and amplitude steps from 64 to 2 across the frames.
        const double S = std::max(std::trunc(std::exp2(7.0 - 4.0 * x)), 4.0);
        const double L = std::max(std::trunc(std::exp2(6.0 - 5.0 * x)), 1.0);
        const double q = std::trunc(p * S) / S;
        v = std::trunc((0.6 * std::sin(2.0 * kPi * q) + 0.4 * (1.0 - 2.0 * q)) * L) / L;
        break;
      }
      case 6: {
        // A whole number, from 2 to 23, so the modulating sine closes its cycle without a jump.
        const double m = std::trunc(21.0 * x) + 2.0;
        v = 0.5 * s1 + s1 * std::sin(2.0 * kPi * m * p) + 0.5 * x * s1 * std::cos(2.0 * kPi * (m + 5.0) * p) +
            0.3 * std::sin(2.0 * kPi * 7.0 * p);
        break;
      }
      case 7:
        v = std::sin(2.0 * kPi * p + 6.0 * x * s1);
        break;
      case 8:
        // The drive grows from π/2, where the sine just reaches its peak, to 9π/2, where it folds
        // back repeatedly.
        v = std::sin((8.0 * x + 1.0) * kPi / 2.0 * s1);
        break;
      default:
        v = 0.0;
        break;
    }
    out[n] = v;
  }
}

// One stage's butterflies over a pair of halves (a, b): the halves never overlap, so the loop runs in
// vectors (each value is computed with the same operations as one by one).
void butterflies(double* __restrict ra, double* __restrict ia, double* __restrict rb, double* __restrict ib,
                 const double* __restrict wr, const double* __restrict wi, std::size_t half) {
  for (std::size_t j = 0; j < half; ++j) {
    const double tr = rb[j] * wr[j] - ib[j] * wi[j];
    const double ti = rb[j] * wi[j] + ib[j] * wr[j];
    // The b half must be written first: it needs the old a values, which the next lines overwrite.
    rb[j] = ra[j] - tr;
    ib[j] = ia[j] - ti;
    ra[j] += tr;
    ia[j] += ti;
  }
}

}  // namespace

Fft::Fft() : cos_(kSize / 2), sin_(kSize / 2) {
  for (std::size_t j = 0; j < kSize / 2; ++j) {
    cos_[j] = std::cos(2.0 * kPi * static_cast<double>(j) / kSize);
    sin_[j] = std::sin(2.0 * kPi * static_cast<double>(j) / kSize);
  }
}

void Fft::run(std::vector<double>& re, std::vector<double>& im, bool inverse) const {
  // Bit-reversed order.
  for (std::size_t i = 1, j = 0; i < kSize; ++i) {
    // j counts in step with i but with its bits reversed, so the carry runs down from the top bit.
    // With 8 points, i = 1, 2, 3 gives j = 4, 2, 6.
    std::size_t bit = kSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    // Swaps each pair once; without the test, the second visit would undo the first.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const double sign = inverse ? 1.0 : -1.0;
  double wr[kSize / 2], wi[kSize / 2];  // the stage's twiddles, side by side
  for (std::size_t size = 2; size <= kSize; size <<= 1) {
    const std::size_t half = size / 2;
    // Smaller stages reuse the full-size tables by striding: the first stage uses only entry 0.
    const std::size_t step = kSize / size;
    for (std::size_t j = 0; j < half; ++j) {
      wr[j] = cos_[j * step];
      wi[j] = sign * sin_[j * step];
    }
    for (std::size_t start = 0; start < kSize; start += size) {
      butterflies(re.data() + start, im.data() + start, re.data() + start + half, im.data() + start + half,
                  wr, wi, half);
    }
  }
  if (inverse) {
    // Only the inverse divides by the size, so a forward and an inverse run together restore the
    // input.
    const double s = 1.0 / kSize;
    for (std::size_t i = 0; i < kSize; ++i) re[i] *= s, im[i] *= s;
  }
}

Wavetables Wavetables::build() {
  Wavetables w;
  w.data_.assign(kTables * kFrames * kLevels * kBlock, 0.0f);
  const Fft fft;
  std::vector<double> sine(N);
  for (std::size_t n = 0; n < N; ++n) sine[n] = std::sin(2.0 * kPi * static_cast<double>(n) / N);
  std::vector<double> raw(N), spec_re(N), spec_im(N), re(N), im(N);
  for (std::size_t t = 0; t < kTables; ++t) {
    for (std::size_t f = 0; f < kFrames; ++f) {
      raw_cycle(t, f, sine, raw);
      spec_re = raw;
      std::fill(spec_im.begin(), spec_im.end(), 0.0);
      fft.run(spec_re, spec_im, false);
      // Set at level 0 and kept for the frame's other levels, so changing level does not change
      // loudness.
      double scale = 1.0;
      for (std::size_t k = 0; k < kLevels; ++k) {
        // Level 0 keeps 512 harmonics, level 1 keeps 256, and level 9 only the fundamental.
        const std::size_t harmonics = std::max<std::size_t>(512 >> k, 1);
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        // Starting at 1 leaves bin 0 at zero, which removes any DC offset from the raw cycle.
        for (std::size_t h = 1; h <= harmonics; ++h) {
          re[h] = spec_re[h];
          im[h] = spec_im[h];
          // The mirrored bins hold the complex conjugates, which makes the inverse transform real;
          // im can then be ignored.
          re[N - h] = spec_re[h];
          im[N - h] = -spec_im[h];
        }
        fft.run(re, im, true);
        if (k == 0) {
          double peak = 0.0;
          for (double v : re) peak = std::max(peak, std::fabs(v));
          // A silent cycle stays silent instead of being divided by a value near zero.
          scale = peak > 1e-9 ? 1.0 / peak : 0.0;
        }
        float* out = w.data_.data() + ((t * kFrames + f) * kLevels + k) * kBlock;
        for (std::size_t n = 0; n < N; ++n) out[n] = static_cast<float>(re[n] * scale);
        // The guard sample repeats the first, so the block ends where the cycle starts again.
        out[N] = out[0];
      }
    }
  }
  return w;
}

const Wavetables& wavetables() {
  // The language runs this initialiser once even if several threads arrive together; the others
  // wait until it finishes.
  static const Wavetables bank = [] {
    // Relaxed order is enough because the counter guards no other data; the static provides the
    // synchronisation.
    g_builds.fetch_add(1, std::memory_order_relaxed);
    return Wavetables::build();
  }();
  return bank;
}

std::uint32_t wavetable_bank_builds() noexcept {
  return g_builds.load(std::memory_order_relaxed);
}

}  // namespace tavrin::dsp
