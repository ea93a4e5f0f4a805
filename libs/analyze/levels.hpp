// Sample-level measurements of stereo audio: clipping runs and silent stretches. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analyze/frames.hpp"

namespace tavrin::analyze {

struct ClipRun {
  std::uint32_t channel = 0;  // 0 left, 1 right
  std::uint64_t start = 0;    // first frame of the run
  double start_s = 0.0;
  std::uint64_t length = 0;  // clipped samples in the run

  friend bool operator==(const ClipRun&, const ClipRun&) = default;
};

inline constexpr float kClipThreshold = 0.999f;

struct ClipStats {
  std::vector<ClipRun> runs;          // at most 8, by start then channel
  std::uint64_t clipped_samples = 0;  // samples at or above the threshold, both channels
  std::uint64_t run_count = 0;        // runs of 3 or more clipped samples
  std::uint64_t longest_run = 0;      // longest run of any length
  float threshold = kClipThreshold;
};

struct SilenceSegment {
  std::uint64_t start = 0;  // first silent frame
  std::uint64_t end = 0;    // exclusive
  double start_s = 0.0;
  double end_s = 0.0;

  friend bool operator==(const SilenceSegment&, const SilenceSegment&) = default;
};

struct SilenceStats {
  std::vector<SilenceSegment> segments;  // silent stretches of at least 0.2 s
  double threshold_db = -60.0;
  double leading_s = 0.0;   // silent stretch touching the start, any length
  double trailing_s = 0.0;  // silent stretch touching the end, any length
  double total_s = 0.0;     // summed duration of the segments
};

namespace levels {

// Runs of samples whose absolute value is at least 0.999, per channel. Only runs of 3 or more samples
// are counted in `run_count` and recorded (up to 8 per channel, then the first 8 by start overall).
ClipStats clipping(Frames frames, std::uint32_t sample_rate);

// Stretches where both channels stay below 0.001 (−60 dBFS).
SilenceStats silence(Frames frames, std::uint32_t sample_rate);

// `clipping` of frames that come in pieces: feed them in order with `add`, then `finish`.
class ClipCounter {
 public:
  explicit ClipCounter(std::uint32_t sample_rate)
      : sr_(sample_rate < 1 ? 1.0 : static_cast<double>(sample_rate)) {}
  void add(Frames frames);
  ClipStats finish();

 private:
  void close(std::uint32_t channel, std::uint64_t end);
  double sr_;
  std::uint64_t at_ = 0;
  std::uint64_t run_[2] = {0, 0};
  std::size_t recorded_[2] = {0, 0};
  ClipStats out_;
};

// `silence` of frames that come in pieces: feed them in order with `add`, then `finish`.
class SilenceFinder {
 public:
  explicit SilenceFinder(std::uint32_t sample_rate);
  void add(Frames frames);
  SilenceStats finish();

 private:
  void close(std::uint64_t end, bool last);
  double sr_;
  std::uint64_t min_len_;
  std::uint64_t at_ = 0;
  bool quiet_ = false;
  std::uint64_t start_ = 0;
  SilenceStats out_;
};

}  // namespace levels
}  // namespace tavrin::analyze
