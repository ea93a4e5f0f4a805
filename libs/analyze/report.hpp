// The analysis report of one block of rendered stereo audio: loudness, levels, spectrum, stereo image,
// clipping, silences and onsets. Pure; any thread, any number of calls at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analyze/band.hpp"
#include "analyze/frames.hpp"
#include "analyze/levels.hpp"
#include "analyze/loudness.hpp"
#include "analyze/onsets.hpp"
#include "analyze/spectrum.hpp"

namespace tavrin::analyze {

// An absent optional value is a quantity that cannot be measured (silence, too little audio).
struct AudioReport {
  LoudnessStats loudness;
  std::optional<double> peak_db;  // largest absolute sample of either channel, dBFS
  std::optional<double> peak_left_db;
  std::optional<double> peak_right_db;
  std::optional<double> rms_db;  // both channels together, dBFS
  std::optional<double> rms_left_db;
  std::optional<double> rms_right_db;
  std::optional<double> crest_db;  // peak_db − rms_db
  double dc_left = 0.0;            // mean sample value
  double dc_right = 0.0;
  std::array<BandLevel, kBandCount> bands{};  // in Band order
  std::optional<double> centroid_hz;
  std::uint32_t fft_size = 0;
  std::optional<double> correlation;           // whole signal, −1 to 1
  std::optional<double> min_correlation;       // lowest over spans of two adjacent 0.2 s windows
  std::optional<double> min_correlation_at_s;  // start of that span
  std::optional<double> mid_db;                // mean power of (L+R)/2, dB
  std::optional<double> side_db;               // mean power of (L−R)/2, dB
  std::optional<double> side_to_mid_db;
  ClipStats clipping;
  SilenceStats silence;
  std::vector<Onset> onsets;  // in time order
  std::uint64_t frames = 0;
  double duration_s = 0.0;
  std::uint64_t non_finite_samples = 0;  // NaN or infinite samples, measured as 0
  std::uint32_t sample_rate = 0;         // as passed
};

namespace report {

// Measures `frames` (for example the interleaved output of an offline render) at `sample_rate` Hz. A rate
// of 0 counts as 1 for times and frequencies. Never fails; the result owns its lists.
AudioReport analyze(Frames frames, std::uint32_t sample_rate);

// Audio that can be read in order, piece by piece, as often as asked: each call hands every frame to
// `piece`, in order, in pieces of any size.
using Source = std::function<void(const std::function<void(Frames)>& piece)>;

// `analyze` of audio read from a source (a file read in pieces, for example), which is read once or
// twice; the result is the same as `analyze` of all of its frames at once. Memory holds a piece at a time
// and the measures' small state (a few values per tenth of a second), not the audio.
AudioReport analyze_source(const Source& source, std::uint32_t sample_rate);

// The same in steps: `add` every frame in order, then, when `needs_again()` says so, `again` every frame
// once more in order; then `finish`.
class Analyzer {
 public:
  explicit Analyzer(std::uint32_t sample_rate);
  ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;
  void add(Frames frames);
  bool needs_again();
  void again(Frames frames);
  AudioReport finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace report
}  // namespace tavrin::analyze
