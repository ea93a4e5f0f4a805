// True peak of stereo audio: the largest absolute value of the band-limited signal, at the samples and
// between them, found by polyphase oversampling. Pure; any thread, any number of calls at once.
#pragma once

#include <cstdint>

#include "analyze/frames.hpp"

namespace tavrin::analyze::true_peak {

// How many times the signal is oversampled at `sample_rate`: 4 below 96 kHz, 2 below 192 kHz, else 1
// (the samples alone).
unsigned factor(std::uint32_t sample_rate);

// The largest absolute value of both channels of `frames` (already cleaned of NaN and infinite samples),
// linear, never below the largest sample. The signal is taken as silent before its first frame and after
// its last, so the ringing of an abrupt start or end counts. Empty input gives 0.
float measure(Frames frames, std::uint32_t sample_rate);

}  // namespace tavrin::analyze::true_peak
