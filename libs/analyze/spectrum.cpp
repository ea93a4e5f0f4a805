/*
 * Sums the power spectra of half-overlapping, Hann-windowed transforms of the mono sum, then
 * reduces them to band levels, shares and a centroid. `add` buffers frames until a transform is
 * full, runs it and drops one hop, so piece sizes don't affect the result. `finish` runs the
 * zero-padded tail, scales the summed power and sorts the bins into bands. If the transform can't
 * be created, frames are only counted and the result keeps its band edges without levels.
 */
#include "analyze/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "analyze/fft.hpp"

namespace tavrin::analyze::spectrum {
namespace {

// Divides by n, not n - 1, so copies shifted by half a length add up to 1: for n = 4 the weights
// are 0, 0.5, 1, 0.5.
std::vector<float> hann(std::size_t n) {
  std::vector<float> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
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
  Accumulator acc(sample_rate);
  acc.add(frames);
  return acc.finish();
}

struct Accumulator::State {
  std::uint32_t rate = 0;
  double sr = 1.0;
  std::size_t N = 0;
  std::size_t hop = 0;
  std::optional<RealFft> fft;
  std::vector<float> w;
  std::vector<double> power;
  double window_energy = 0.0;
  std::vector<Frame> buffer;  // frames from the start of the next transform on
  std::uint64_t received = 0;
  std::uint64_t done = 0;  // transforms made

  // One transform of the first `present` buffered frames (zero-padded), then the buffer moves on a hop.
  void transform(std::size_t present) {
    const std::span<float> in = fft->input();
    for (std::size_t i = 0; i < present; ++i) {
      const Frame& fr = buffer[i];
      in[i] = w[i] * (fr.left + fr.right) * 0.5f;
      // Only frames really present add window energy, so the zero padding of a short tail doesn't
      // pull the level down.
      window_energy += static_cast<double>(w[i]) * static_cast<double>(w[i]);
    }
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(present), in.end(), 0.0f);
    fft->execute();
    for (std::size_t k = 0; k <= N / 2; ++k) power[k] += fft->power(k);
    // A tail shorter than a hop is simply emptied; without the cap the erase would run past the
    // end.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(hop, buffer.size())));
    ++done;
  }
};

Accumulator::Accumulator(std::uint32_t sample_rate) : state_(std::make_unique<State>()) {
  State& st = *state_;
  st.rate = sample_rate;
  st.sr = std::max<double>(sample_rate, 1.0);
  st.N = fft_size_for_rate(sample_rate);
  st.hop = st.N / 2;
  st.fft = RealFft::create(st.N);
  if (!st.fft) return;
  st.w = hann(st.N);
  st.power.assign(st.N / 2 + 1, 0.0);
}

Accumulator::~Accumulator() = default;

void Accumulator::add(Frames frames) {
  State& st = *state_;
  st.received += frames.size();
  if (!st.fft) return;
  std::size_t at = 0;
  while (at < frames.size()) {
    // Takes at most what fills the buffer to N. A transform leaves N / 2 frames behind, so there
    // is always room and the loop advances.
    const std::size_t take = std::min(st.N - std::min(st.N, st.buffer.size()), frames.size() - at);
    st.buffer.insert(st.buffer.end(), frames.begin() + static_cast<std::ptrdiff_t>(at),
                     frames.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    if (st.buffer.size() >= st.N) st.transform(st.N);
  }
}

Spectrum Accumulator::finish() {
  State& st = *state_;
  Spectrum out = empty_spectrum(st.rate, st.sr);
  const std::uint64_t n = st.received;
  if (n == 0 || !st.fft) return out;
  const std::size_t N = st.N;
  // Rounds up so that the last frames are covered. With N = 4096, hop 2048 and 48000 frames this
  // is 23: `add` has made 22, and the remaining 2944 frames go into one padded transform. Input of
  // at most N frames needs exactly one.
  const std::uint64_t frame_count = n <= N ? 1 : (n - N + st.hop - 1) / st.hop + 1;
  while (st.done < frame_count) st.transform(std::min(N, st.buffer.size()));

  // The scaling below changes the stored sums in place, so `finish` must be the last call.
  std::vector<double>& power = st.power;
  const double window_energy = st.window_energy;
  const double sr = st.sr;
  // The energy can be 0 with frames present: a single frame meets only the window's first weight,
  // which is 0.
  if (window_energy > 0.0) {
    const double s = 1.0 / (window_energy * static_cast<double>(N));
    // Inner bins count twice for their mirrored negative frequencies; the first and the N / 2 bin
    // have no mirror.
    for (std::size_t k = 0; k <= N / 2; ++k) power[k] *= (k == 0 || k == N / 2) ? s : 2.0 * s;
  } else {
    std::fill(power.begin(), power.end(), 0.0);
  }

  std::array<double, kBandCount> band_power{};
  double total = 0.0;
  double centroid_sum = 0.0;
  for (std::size_t k = 0; k <= N / 2; ++k) {
    const double hz = static_cast<double>(k) * sr / static_cast<double>(N);
    // Keeps offset and rumble out of the centroid and bands. At 48 kHz bins lie 11.72 Hz apart, so
    // bins 0 and 1 are skipped and 23.4 Hz is the first used.
    if (hz < 20.0) continue;
    total += power[k];
    centroid_sum += hz * power[k];
    // A bin outside the five bands still counts for the centroid, but not for `band_sum`, so the
    // shares refer to band power alone.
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
