/*
 * Builds stereo frames from interleaved samples and replaces non-finite samples, copying the input
 * only when it has some.
 */
#include "analyze/frames.hpp"

#include <cmath>

namespace tavrin::analyze {

std::vector<Frame> frames_from_interleaved(std::span<const float> interleaved) {
  std::vector<Frame> out(interleaved.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Frame{interleaved[2 * i], interleaved[2 * i + 1]};
  return out;
}

void clean_frames(Frames input, CleanFrames& out) {
  out.copy.clear();
  out.non_finite = 0;
  for (const Frame& f : input) {
    // Counts samples, not frames: a frame with NaN on both sides adds 2.
    out.non_finite +=
        static_cast<std::size_t>(!std::isfinite(f.left)) + static_cast<std::size_t>(!std::isfinite(f.right));
  }
  if (out.non_finite == 0) {
    out.frames = input;
    return;
  }
  out.copy.assign(input.begin(), input.end());
  for (Frame& f : out.copy) {
    if (!std::isfinite(f.left)) f.left = 0.0f;
    if (!std::isfinite(f.right)) f.right = 0.0f;
  }
  // Set after the copy is filled, since assign may move its storage.
  out.frames = out.copy;
}

}  // namespace tavrin::analyze
