#include "analyze/levels.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::analyze::levels {

ClipStats clipping(Frames frames, std::uint32_t sample_rate) {
  ClipStats out;
  const double sr = std::max<double>(sample_rate, 1.0);
  const std::size_t n = frames.size();
  constexpr std::size_t kMaxRuns = 8;
  for (std::uint32_t ch = 0; ch < 2; ++ch) {
    std::size_t recorded = 0;
    std::uint64_t run = 0;
    auto finish = [&](std::uint64_t end) {
      if (run == 0) return;
      out.longest_run = std::max(out.longest_run, run);
      if (run >= 3) {
        ++out.run_count;
        if (recorded < kMaxRuns) {
          const std::uint64_t start = end - run;
          out.runs.push_back(ClipRun{ch, start, static_cast<double>(start) / sr, run});
          ++recorded;
        }
      }
      run = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const float v = ch == 0 ? frames[i].left : frames[i].right;
      if (std::fabs(v) >= kClipThreshold) {
        ++out.clipped_samples;
        ++run;
      } else {
        finish(i);
      }
    }
    finish(n);
  }
  if (out.runs.size() > 1) {
    std::stable_sort(out.runs.begin(), out.runs.end(), [](const ClipRun& a, const ClipRun& b) {
      return a.start != b.start ? a.start < b.start : a.channel < b.channel;
    });
    if (out.runs.size() > kMaxRuns) out.runs.resize(kMaxRuns);
  }
  return out;
}

SilenceStats silence(Frames frames, std::uint32_t sample_rate) {
  SilenceStats out;
  const std::size_t n = frames.size();
  if (n == 0) return out;
  const double sr = std::max<double>(sample_rate, 1.0);
  const auto min_len = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(0.2 * sr)), 1);
  constexpr float kQuiet = 0.001f;
  std::size_t i = 0;
  while (i < n) {
    if (!(std::fabs(frames[i].left) < kQuiet && std::fabs(frames[i].right) < kQuiet)) {
      ++i;
      continue;
    }
    const std::size_t s = i;
    while (i < n && std::fabs(frames[i].left) < kQuiet && std::fabs(frames[i].right) < kQuiet) ++i;
    const std::size_t e = i;
    const double d = static_cast<double>(e - s) / sr;
    if (s == 0) out.leading_s = d;
    if (e == n) out.trailing_s = d;
    if (e - s >= min_len) {
      out.total_s += d;
      out.segments.push_back(SilenceSegment{s, e, static_cast<double>(s) / sr, static_cast<double>(e) / sr});
    }
  }
  return out;
}

}  // namespace tavrin::analyze::levels
