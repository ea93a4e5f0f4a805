// Loudness per EBU R 128 (BS.1770 K-weighting and gating): integrated loudness, the highest momentary and
// short-term loudness, loudness range and true peak. Pure; any thread, any number of calls at once.
#pragma once

#include <cstdint>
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

}  // namespace loudness
}  // namespace tavrin::analyze
