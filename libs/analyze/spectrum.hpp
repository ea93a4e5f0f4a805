// The five-band long-term spectrum of stereo audio (mono sum, half-overlapping Hann frames) and its
// centroid. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "analyze/band.hpp"
#include "analyze/frames.hpp"

namespace tavrin::analyze {

struct BandLevel {
  Band band = Band::Low;
  double low_hz = 0.0;  // band edges, each capped at half the sample rate
  double high_hz = 0.0;
  std::optional<double> level_db;  // 10·log10 of the band's power; absent without power
  double share = 0.0;              // the band's part of the five bands' summed power, 0 to 1
};

struct Spectrum {
  std::array<BandLevel, kBandCount> bands{};  // in Band order
  std::optional<double> centroid_hz;          // power-weighted mean frequency from 20 Hz up
  std::uint32_t fft_size = 0;                 // transform length used
};

namespace spectrum {

// Transform length for a rate: 4096 up to 50 kHz, 8192 up to 100 kHz, 16384 above.
constexpr std::uint32_t fft_size_for_rate(std::uint32_t sample_rate) noexcept {
  return sample_rate <= 50000 ? 4096 : sample_rate <= 100000 ? 8192 : 16384;
}

// Measures frames already cleaned of non-finite samples.
Spectrum measure(Frames frames, std::uint32_t sample_rate);

// `measure` of frames that come in pieces: feed them in order with `add`, then `finish` gives what
// `measure` gives for all of them at once. Holds one transform's frames.
class Accumulator {
 public:
  explicit Accumulator(std::uint32_t sample_rate);
  ~Accumulator();
  Accumulator(const Accumulator&) = delete;
  Accumulator& operator=(const Accumulator&) = delete;
  void add(Frames frames);
  Spectrum finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace spectrum
}  // namespace tavrin::analyze
