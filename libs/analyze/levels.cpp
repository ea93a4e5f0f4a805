/*
 * Measures clipping and silence in a single forward walk that carries its state from one piece of
 * frames to the next. Both finders count frames in at_ across calls, open a stretch when a sample
 * crosses the threshold, and hand it to close when it ends. The finish calls end whatever is still
 * open at the last frame and move the result out, so each object serves one signal.
 */
#include "analyze/levels.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::analyze::levels {

namespace {
constexpr std::size_t kMaxRuns = 8;
constexpr float kQuiet = 0.001f;
}  // namespace

ClipStats clipping(Frames frames, std::uint32_t sample_rate) {
  ClipCounter counter(sample_rate);
  counter.add(frames);
  return counter.finish();
}

// `end` is exclusive, so a run of 5 closed at frame 12 started at 7. Runs of 1 or 2 still raise
// longest_run.
void ClipCounter::close(std::uint32_t ch, std::uint64_t end) {
  std::uint64_t& run = run_[ch];
  if (run == 0) return;
  out_.longest_run = std::max(out_.longest_run, run);
  if (run >= 3) {
    ++out_.run_count;
    if (recorded_[ch] < kMaxRuns) {
      const std::uint64_t start = end - run;
      out_.runs.push_back(ClipRun{ch, start, static_cast<double>(start) / sr_, run});
      ++recorded_[ch];
    }
  }
  run = 0;
}

void ClipCounter::add(Frames frames) {
  for (const Frame& f : frames) {
    const float v[2] = {f.left, f.right};
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
      if (std::fabs(v[ch]) >= kClipThreshold) {
        ++out_.clipped_samples;
        ++run_[ch];
      } else {
        close(ch, at_);
      }
    }
    ++at_;
  }
}

ClipStats ClipCounter::finish() {
  close(0, at_);
  close(1, at_);
  ClipStats out = std::move(out_);
  if (out.runs.size() > 1) {
    // Runs arrive in closing order, so a long run can follow a later-starting one on the other
    // channel. Eight per channel suffice, since the first eight overall lie among them.
    std::stable_sort(out.runs.begin(), out.runs.end(), [](const ClipRun& a, const ClipRun& b) {
      return a.start != b.start ? a.start < b.start : a.channel < b.channel;
    });
    if (out.runs.size() > kMaxRuns) out.runs.resize(kMaxRuns);
  }
  return out;
}

SilenceStats silence(Frames frames, std::uint32_t sample_rate) {
  SilenceFinder finder(sample_rate);
  finder.add(frames);
  return finder.finish();
}

// The minimum length rounds up: 0.2 s at 11 Hz is 2.2 frames, so 3 are needed.
SilenceFinder::SilenceFinder(std::uint32_t sample_rate)
    : sr_(std::max<double>(sample_rate, 1.0)),
      min_len_(std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(0.2 * sr_)), 1)) {}

void SilenceFinder::close(std::uint64_t end, bool last) {
  const double d = static_cast<double>(end - start_) / sr_;
  // A wholly silent signal sets both the leading and the trailing length.
  if (start_ == 0) out_.leading_s = d;
  if (last) out_.trailing_s = d;
  if (end - start_ >= min_len_) {
    out_.total_s += d;
    out_.segments.push_back(
        SilenceSegment{start_, end, static_cast<double>(start_) / sr_, static_cast<double>(end) / sr_});
  }
  quiet_ = false;
}

void SilenceFinder::add(Frames frames) {
  for (const Frame& f : frames) {
    const bool quiet = std::fabs(f.left) < kQuiet && std::fabs(f.right) < kQuiet;
    if (quiet && !quiet_) {
      quiet_ = true;
      start_ = at_;
    } else if (!quiet && quiet_) {
      close(at_, false);
    }
    ++at_;
  }
}

SilenceStats SilenceFinder::finish() {
  if (quiet_) close(at_, true);
  return std::move(out_);
}

}  // namespace tavrin::analyze::levels
