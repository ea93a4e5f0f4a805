// Loudness per EBU R 128 (BS.1770 K-weighting and gating): integrated loudness, the highest momentary and
// short-term loudness, loudness range and true peak. Pure; any thread, any number of calls at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "analyze/frames.hpp"

namespace tavrin::analyze {

// An absent value could not be measured (too little audio, silence, unsupported rate).
struct LoudnessStats {
  std::optional<double> integrated_lufs;      // gated integrated loudness, LUFS
  std::optional<double> short_term_max_lufs;  // highest 3 s loudness at the 100 ms reading points
  std::optional<double> momentary_max_lufs;   // highest 400 ms loudness at the 100 ms reading points
  std::optional<double> loudness_range_lu;    // loudness range, LU
  std::optional<double> true_peak_db;         // highest true peak of the two channels, dBTP

  friend bool operator==(const LoudnessStats&, const LoudnessStats&) = default;
};

namespace loudness {

// Measures `frames` (already cleaned of NaN and infinite samples) at `sample_rate` Hz. Rates below 16 Hz
// or above 2,822,400 Hz give every value absent.
LoudnessStats measure(Frames frames, std::uint32_t sample_rate);

// `measure` of frames that come in pieces: feed them in order with `add`, then `finish` gives what
// `measure` gives for all of them at once. Holds the meter, one 100 ms step and the true-peak filter.
class Meter {
 public:
  explicit Meter(std::uint32_t sample_rate);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;
  void add(Frames frames);
  LoudnessStats finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace loudness
}  // namespace tavrin::analyze
