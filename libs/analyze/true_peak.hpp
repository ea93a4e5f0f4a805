// True peak of stereo audio: the largest absolute value of the band-limited signal, at the samples and
// between them, found by polyphase oversampling. Pure; any thread, any number of calls at once.
#pragma once

#include <cstdint>
#include <vector>

#include "analyze/frames.hpp"

namespace tavrin::analyze::true_peak {

// How many times the signal is oversampled at `sample_rate`: 4 below 96 kHz, 2 below 192 kHz, else 1
// (the samples alone).
unsigned factor(std::uint32_t sample_rate);

// The largest absolute value of both channels of `frames` (already cleaned of NaN and infinite samples),
// linear, never below the largest sample. The signal is taken as silent before its first frame and after
// its last, so the ringing of an abrupt start or end counts. Empty input gives 0.
float measure(Frames frames, std::uint32_t sample_rate);

// `measure` of frames that come in pieces: feed them in order with `add`, then `finish` gives what
// `measure` gives for all of them at once. Holds only a piece and a few samples before it.
class Meter {
 public:
  explicit Meter(std::uint32_t sample_rate);
  void add(Frames frames);
  float finish();

 private:
  unsigned factor_ = 1;
  std::vector<float> buffer_;   // input samples from the next output position's reach on
  std::uint64_t position_ = 0;  // next output position (in samples)
  std::uint64_t total_ = 0;     // samples received
  float peak_ = 0.0f;
};

}  // namespace tavrin::analyze::true_peak
