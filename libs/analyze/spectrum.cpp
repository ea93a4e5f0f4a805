#include "analyze/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analyze/fft.hpp"

namespace tavrin::analyze::spectrum {
namespace {

std::vector<float> hann(std::size_t n) {
  std::vector<float> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                   static_cast<double>(n)));
  }
  return w;
}

// Fills the edges and leaves every level absent and share 0.
Spectrum empty_spectrum(std::uint32_t sample_rate, double sr) {
  Spectrum out;
  out.fft_size = fft_size_for_rate(sample_rate);
  for (Band b : kBands) {
    BandLevel& bl = out.bands[band_index(b)];
    bl.band = b;
    bl.low_hz = std::min(band_info(b).low_hz, sr / 2.0);
    bl.high_hz = std::min(band_info(b).high_hz, sr / 2.0);
  }
  return out;
}

}  // namespace

Spectrum measure(Frames frames, std::uint32_t sample_rate) {
  const double sr = std::max<double>(sample_rate, 1.0);
  Spectrum out = empty_spectrum(sample_rate, sr);
  const std::size_t n = frames.size();
  if (n == 0) return out;

  const std::size_t N = out.fft_size;
  const std::size_t hop = N / 2;
  auto fft = RealFft::create(N);
  if (!fft) return out;
  const std::vector<float> w = hann(N);
  const std::size_t frame_count = n <= N ? 1 : (n - N + hop - 1) / hop + 1;

  std::vector<double> power(N / 2 + 1, 0.0);
  double window_energy = 0.0;
  const std::span<float> in = fft->input();
  for (std::size_t f = 0; f < frame_count; ++f) {
    const std::size_t start = f * hop;
    const std::size_t present = std::min(N, n - start);
    for (std::size_t i = 0; i < present; ++i) {
      const Frame& fr = frames[start + i];
      in[i] = w[i] * (fr.left + fr.right) * 0.5f;
      window_energy += static_cast<double>(w[i]) * static_cast<double>(w[i]);
    }
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(present), in.end(), 0.0f);
    fft->execute();
    for (std::size_t k = 0; k <= N / 2; ++k) power[k] += fft->power(k);
  }

  if (window_energy > 0.0) {
    const double s = 1.0 / (window_energy * static_cast<double>(N));
    for (std::size_t k = 0; k <= N / 2; ++k) power[k] *= (k == 0 || k == N / 2) ? s : 2.0 * s;
  } else {
    std::fill(power.begin(), power.end(), 0.0);
  }

  std::array<double, kBandCount> band_power{};
  double total = 0.0;
  double centroid_sum = 0.0;
  for (std::size_t k = 0; k <= N / 2; ++k) {
    const double hz = static_cast<double>(k) * sr / static_cast<double>(N);
    if (hz < 20.0) continue;
    total += power[k];
    centroid_sum += hz * power[k];
    if (auto b = band_of(hz)) band_power[band_index(*b)] += power[k];
  }
  double band_sum = 0.0;
  for (double p : band_power) band_sum += p;
  for (Band b : kBands) {
    const double p = band_power[band_index(b)];
    BandLevel& bl = out.bands[band_index(b)];
    if (p > 1e-20 && std::isfinite(p)) bl.level_db = 10.0 * std::log10(p);
    bl.share = band_sum > 1e-20 ? p / band_sum : 0.0;
  }
  if (total > 1e-20) out.centroid_hz = centroid_sum / total;
  return out;
}

}  // namespace tavrin::analyze::spectrum
