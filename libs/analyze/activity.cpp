#include "analyze/activity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "analyze/fft.hpp"
#include "analyze/spectrum.hpp"

namespace tavrin::analyze::activity {

BandEnvelopes band_envelopes(Frames input, std::uint32_t sample_rate) {
  CleanFrames clean;
  clean_frames(input, clean);
  const Frames frames = clean.frames;
  const double sr = std::max<double>(sample_rate, 1.0);
  const std::size_t N = spectrum::fft_size_for_rate(sample_rate);
  BandEnvelopes out;
  out.block_s = static_cast<double>(N) / sr;
  const std::size_t n = frames.size();
  if (n == 0) return out;

  std::vector<float> w(N);
  double energy = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                   static_cast<double>(N)));
    energy += static_cast<double>(w[i]) * static_cast<double>(w[i]);
  }
  std::vector<std::optional<Band>> bin_band(N / 2 + 1);
  for (std::size_t k = 0; k <= N / 2; ++k) bin_band[k] = band_of(static_cast<double>(k) * sr / static_cast<double>(N));

  const std::size_t blocks = (n + N - 1) / N;
  out.levels.assign(blocks, BandLevels{});
  auto fft = RealFft::create(N);
  if (!fft) return out;  // every level absent
  const std::span<float> in = fft->input();
  const double scale = 2.0 / (static_cast<double>(N) * energy);
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    const std::size_t start = blk * N;
    const std::size_t present = std::min(N, n - start);
    for (std::size_t i = 0; i < present; ++i) {
      const Frame& f = frames[start + i];
      in[i] = w[i] * (f.left + f.right) * 0.5f;
    }
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(present), in.end(), 0.0f);
    fft->execute();
    std::array<double, kBandCount> power{};
    for (std::size_t k = 0; k <= N / 2; ++k) {
      if (bin_band[k]) power[band_index(*bin_band[k])] += fft->power(k) * scale;
    }
    for (std::size_t b = 0; b < kBandCount; ++b) {
      if (power[b] > 1e-20 && std::isfinite(power[b])) out.levels[blk][b] = 10.0 * std::log10(power[b]);
    }
  }
  return out;
}

BandOverlap band_overlap(const std::vector<BandLevels>& first, const std::vector<BandLevels>& second, Band band) {
  const std::size_t b = band_index(band);
  if (b >= kBandCount) return {};
  auto threshold = [b](const std::vector<BandLevels>& src) {
    double top = -std::numeric_limits<double>::infinity();
    for (const BandLevels& l : src) {
      if (l[b]) top = std::max(top, *l[b]);
    }
    return std::max(top - 20.0, -50.0);
  };
  const double t1 = threshold(first);
  const double t2 = threshold(second);
  auto active = [b](const BandLevels& l, double t) { return l[b].has_value() && *l[b] > t; };

  BandOverlap out;
  double gap_sum = 0.0;
  for (std::size_t i = 0, e = std::min(first.size(), second.size()); i < e; ++i) {
    if (active(first[i], t1) && active(second[i], t2)) {
      ++out.both_active;
      gap_sum += *first[i][b] - *second[i][b];
    }
  }
  const auto count = [&](const std::vector<BandLevels>& src, double t) {
    return static_cast<std::uint64_t>(std::count_if(src.begin(), src.end(), [&](const BandLevels& l) { return active(l, t); }));
  };
  const std::uint64_t smaller = std::min(count(first, t1), count(second, t2));
  if (smaller > 0) out.overlap = static_cast<double>(out.both_active) / static_cast<double>(smaller);
  if (out.both_active > 0) out.mean_gap_db = gap_sum / static_cast<double>(out.both_active);
  return out;
}

namespace {

// One second-order Butterworth low-pass section in direct form I.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

  double process(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

LowEndStereo low_end_stereo(Frames input, std::uint32_t sample_rate) {
  CleanFrames clean;
  clean_frames(input, clean);
  const Frames frames = clean.frames;
  const double sr = std::max<double>(sample_rate, 1.0);
  LowEndStereo out;

  const double w0 = 2.0 * std::numbers::pi * std::min(out.cutoff_hz / sr, 0.49);
  const double cw = std::cos(w0);
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double a0 = 1.0 + alpha;
  const Biquad proto{(1.0 - cw) / 2.0 / a0, (1.0 - cw) / a0, (1.0 - cw) / 2.0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0};
  Biquad l1 = proto, l2 = proto, r1 = proto, r2 = proto;

  double ll = 0.0, rr = 0.0, lr = 0.0, mid_sq = 0.0, side_sq = 0.0;
  for (const Frame& f : frames) {
    const double l = l2.process(l1.process(f.left));
    const double r = r2.process(r1.process(f.right));
    ll += l * l;
    rr += r * r;
    lr += l * r;
    const double mid = (l + r) / 2.0, side = (l - r) / 2.0;
    mid_sq += mid * mid;
    side_sq += side * side;
  }
  const double n = static_cast<double>(std::max<std::size_t>(frames.size(), 1));
  const double mean = (ll + rr) / 2.0 / n;
  if (mean > 1e-20 && std::isfinite(mean)) out.level_db = 10.0 * std::log10(mean);
  if (std::isfinite(side_sq) && std::isfinite(mid_sq) && side_sq > 1e-20 && mid_sq > 1e-20) {
    out.side_to_mid_db = 10.0 * std::log10(side_sq) - 10.0 * std::log10(mid_sq);
  }
  if (ll > 1e-20 && rr > 1e-20) out.correlation = lr / std::sqrt(ll * rr);
  return out;
}

}  // namespace tavrin::analyze::activity
