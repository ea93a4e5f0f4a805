// Onset detection: spectral flux on short overlapping frames finds where new sound events happen, then
// each onset is placed on the frame where its sound starts. Pure; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analyze/frames.hpp"

namespace tavrin::analyze {

struct Onset {
  std::uint64_t position = 0;  // frame index where the onset begins
  double time_s = 0.0;         // position / sample rate
  float strength = 0.0f;       // relative to the strongest onset of the same call, 0 to 1

  friend bool operator==(const Onset&, const Onset&) = default;
};

namespace onsets {

// Onsets of `frames` (already cleaned of non-finite samples), in increasing position, consecutive ones at
// least 30 ms apart. Silence, too little audio or a transform failure give an empty list.
std::vector<Onset> detect(Frames frames, std::uint32_t sample_rate);

// `detect` of frames that come in pieces, in two passes over the same frames: feed them in order with
// `add`; then, when `needs_again()` says so, feed them once more in order with `again`; `finish` gives what
// `detect` gives for all of them at once. The first pass keeps one transform's frames and one value per
// hop; the second keeps the frames around one onset at a time.
class Detector {
 public:
  explicit Detector(std::uint32_t sample_rate);
  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;
  void add(Frames frames);
  // Ends the first pass; whether `finish` needs the frames again.
  bool needs_again();
  void again(Frames frames);
  std::vector<Onset> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace onsets
}  // namespace tavrin::analyze
