#include "analyze/loudness.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tavrin::analyze::loudness {
namespace {

struct MeterDeleter {
  void operator()(ebur128_state* st) const noexcept { ebur128_destroy(&st); }
};

std::optional<double> lufs_value(double v) {
  if (std::isfinite(v) && v > -200.0) return v;
  return std::nullopt;
}

}  // namespace

LoudnessStats measure(Frames frames, std::uint32_t sample_rate) {
  LoudnessStats out;
  if (frames.empty() || sample_rate < 16 || sample_rate > 2'822'400) return out;

  // Gating blocks are kept as an exact list (no histogram mode).
  const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                   EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
  std::unique_ptr<ebur128_state, MeterDeleter> meter(ebur128_init(2, sample_rate, mode));
  if (!meter) return out;

  const std::size_t n = frames.size();
  const std::size_t chunk = std::max<std::size_t>(sample_rate / 10, 1);
  const std::size_t momentary_after = (2 * static_cast<std::size_t>(sample_rate) + 4) / 5;  // ceil(0.4 s)
  const std::size_t short_after = 3 * static_cast<std::size_t>(sample_rate);
  double momentary_max = -std::numeric_limits<double>::infinity();
  double short_max = -std::numeric_limits<double>::infinity();

  std::size_t fed = 0;
  while (fed < n) {
    const std::size_t len = std::min(chunk, n - fed);
    // Frame is two consecutive floats, which is the meter's interleaved stereo layout.
    if (ebur128_add_frames_float(meter.get(), reinterpret_cast<const float*>(frames.data() + fed), len) !=
        EBUR128_SUCCESS) {
      return LoudnessStats{};
    }
    fed += len;
    double v = 0.0;
    if (fed >= momentary_after && ebur128_loudness_momentary(meter.get(), &v) == EBUR128_SUCCESS &&
        std::isfinite(v)) {
      momentary_max = std::max(momentary_max, v);
    }
    if (fed >= short_after && ebur128_loudness_shortterm(meter.get(), &v) == EBUR128_SUCCESS &&
        std::isfinite(v)) {
      short_max = std::max(short_max, v);
    }
  }

  if (fed >= momentary_after) {
    double v = 0.0;
    if (ebur128_loudness_global(meter.get(), &v) == EBUR128_SUCCESS) out.integrated_lufs = lufs_value(v);
  }
  if (out.integrated_lufs && fed >= short_after) {
    double v = 0.0;
    if (ebur128_loudness_range(meter.get(), &v) == EBUR128_SUCCESS && std::isfinite(v)) out.loudness_range_lu = v;
  }
  out.momentary_max_lufs = lufs_value(momentary_max);
  out.short_term_max_lufs = lufs_value(short_max);

  double peak = 0.0;
  for (unsigned ch = 0; ch < 2; ++ch) {
    double tp = 0.0;
    double sp = 0.0;
    if (ebur128_true_peak(meter.get(), ch, &tp) != EBUR128_SUCCESS) tp = 0.0;
    if (ebur128_sample_peak(meter.get(), ch, &sp) != EBUR128_SUCCESS) sp = 0.0;
    peak = std::max({peak, tp, sp});
  }
  if (std::isfinite(peak) && peak > 1e-10) out.true_peak_db = 20.0 * std::log10(peak);
  return out;
}

}  // namespace tavrin::analyze::loudness
