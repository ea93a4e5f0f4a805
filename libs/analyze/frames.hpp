// Stereo input of the analysis functions and the cleaning of non-finite samples. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tavrin::analyze {

// One stereo sample instant, left then right; full scale is ±1.0. Same layout as two interleaved floats.
struct Frame {
  float left = 0.0f;
  float right = 0.0f;

  friend bool operator==(const Frame&, const Frame&) = default;
};
static_assert(sizeof(Frame) == 2 * sizeof(float));

// A read-only view of consecutive stereo frames.
using Frames = std::span<const Frame>;

// Copies interleaved left/right samples into frames; a trailing odd sample is dropped.
std::vector<Frame> frames_from_interleaved(std::span<const float> interleaved);

// The frames with every NaN or infinite sample replaced by 0.0.
struct CleanFrames {
  Frames frames;               // the input itself, or a view of `copy`
  std::vector<Frame> copy;     // filled only when a sample had to be replaced
  std::size_t non_finite = 0;  // samples replaced

  CleanFrames() = default;
  CleanFrames(const CleanFrames&) = delete;
  CleanFrames& operator=(const CleanFrames&) = delete;
};

// Counts the non-finite samples of `input` and, when there are any, fills `out.copy` with a cleaned copy.
// `out.frames` then views whichever of the two is clean. `input` must outlive `out`.
void clean_frames(Frames input, CleanFrames& out);

}  // namespace tavrin::analyze
