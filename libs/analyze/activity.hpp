// Band activity over time, the overlap of two sources in one band, and the stereo image of the low end.
// Pure; any thread, any number of calls at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analyze/band.hpp"
#include "analyze/frames.hpp"

namespace tavrin::analyze {

// Level in dB of each band in Band order; absent where the band had no power in the block.
using BandLevels = std::array<std::optional<double>, kBandCount>;

struct BandEnvelopes {
  std::vector<BandLevels> levels;  // one element per block
  double block_s = 0.0;            // block length in seconds
};

struct BandOverlap {
  std::optional<double> mean_gap_db;  // mean (first − second) level over blocks where both are active
  double overlap = 0.0;               // both-active blocks over the smaller active-block count
  std::uint64_t both_active = 0;
};

struct LowEndStereo {
  std::optional<double> level_db;        // mean power of the low-passed channels, dB
  std::optional<double> side_to_mid_db;  // side energy over mid energy below the cutoff
  std::optional<double> correlation;     // left/right correlation below the cutoff (not clamped)
  double cutoff_hz = 120.0;
};

namespace activity {

// Band levels of consecutive, non-overlapping Hann-windowed blocks of the spectrum's transform length.
// Non-finite samples count as 0.
BandEnvelopes band_envelopes(Frames frames, std::uint32_t sample_rate);

// Compares block i of `first` with block i of `second` in `band`. A block is active when its level is
// above the louder of (the source's top level − 20 dB) and −50 dB.
BandOverlap band_overlap(const std::vector<BandLevels>& first, const std::vector<BandLevels>& second,
                         Band band);

// Level, side/mid balance and correlation of the audio below 120 Hz (fourth-order Linkwitz–Riley low-pass).
// Non-finite samples count as 0.
LowEndStereo low_end_stereo(Frames frames, std::uint32_t sample_rate);

// `band_envelopes` of frames that come in pieces: feed them in order with `add`, then `finish`. Holds one
// block of frames and one level set per block.
class EnvelopeMeter {
 public:
  explicit EnvelopeMeter(std::uint32_t sample_rate);
  ~EnvelopeMeter();
  EnvelopeMeter(const EnvelopeMeter&) = delete;
  EnvelopeMeter& operator=(const EnvelopeMeter&) = delete;
  void add(Frames frames);
  BandEnvelopes finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// `low_end_stereo` of frames that come in pieces: feed them in order with `add`, then `finish`.
class LowEndMeter {
 public:
  explicit LowEndMeter(std::uint32_t sample_rate);
  void add(Frames frames);
  LowEndStereo finish() const;

 private:
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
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
  Biquad l1_, l2_, r1_, r2_;
  double ll_ = 0.0, rr_ = 0.0, lr_ = 0.0, mid_sq_ = 0.0, side_sq_ = 0.0;
  std::uint64_t n_ = 0;
};

}  // namespace activity
}  // namespace tavrin::analyze
