#include "analyze/loudness.hpp"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "analyze/true_peak.hpp"

namespace tavrin::analyze::loudness {
namespace {

struct MeterDeleter {
  void operator()(ebur128_state* st) const noexcept { ebur128_destroy(&st); }
};

std::optional<double> lufs_value(double v) {
  if (std::isfinite(v) && v > -200.0) return v;
  return std::nullopt;
}

// The meter's loudness of a mean-square energy (summed over the channels) and back.
double loudness_of(double energy) {
  return 10.0 * std::log10(energy) - 0.691;
}
double energy_of(double lufs) {
  return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0;
}

}  // namespace

LoudnessStats measure(Frames frames, std::uint32_t sample_rate) {
  Meter meter(sample_rate);
  meter.add(frames);
  return meter.finish();
}

struct Meter::State {
  std::uint32_t rate = 0;
  bool usable = false;  // a supported rate and a meter
  bool failed = false;  // the meter refused a step: every value absent
  std::unique_ptr<ebur128_state, MeterDeleter> meter;
  std::size_t chunk = 1;
  std::size_t momentary_after = 0;
  std::size_t short_after = 0;
  double momentary_max = -std::numeric_limits<double>::infinity();
  double short_max = -std::numeric_limits<double>::infinity();
  // The momentary and short-term readings are built from the energies of the 100 ms steps: the meter's
  // own readings add up their whole window again at every step, which costs twice the metering itself.
  // The energies before the first step are zero, as in the meter's window.
  static constexpr std::size_t kShortSteps = 30;
  std::array<double, kShortSteps> steps{};  // energies of the last 30 steps, a ring
  std::size_t step = 0;
  std::size_t fed = 0;
  std::vector<Frame> pending;  // the start of a step whose end has not come yet
  std::optional<true_peak::Meter> peak;

  double window_energy(std::size_t count) const {
    double sum = 0.0;
    for (std::size_t i = 1; i <= count; ++i) sum += steps[(step + kShortSteps - i) % kShortSteps];
    return sum / static_cast<double>(count);
  }

  // One step of `len` frames (a whole step, or the last, shorter one).
  void feed(const Frame* frames, std::size_t len) {
    if (failed) return;
    // Frame is two consecutive floats, which is the meter's interleaved stereo layout.
    if (ebur128_add_frames_float(meter.get(), reinterpret_cast<const float*>(frames), len) !=
        EBUR128_SUCCESS) {
      failed = true;
      return;
    }
    fed += len;
    double momentary = 0.0;
    double short_term = 0.0;
    if (len == chunk) {
      double v = 0.0;
      if (ebur128_loudness_window(meter.get(), 100, &v) != EBUR128_SUCCESS) {
        failed = true;
        return;
      }
      steps[step] = energy_of(v);
      step = (step + 1) % kShortSteps;
      momentary = loudness_of(window_energy(4));
      short_term = loudness_of(window_energy(kShortSteps));
    } else {
      // A last, shorter step: the meter's windows end at the last frame.
      if (fed >= momentary_after && ebur128_loudness_momentary(meter.get(), &momentary) != EBUR128_SUCCESS)
        momentary = -std::numeric_limits<double>::infinity();
      if (fed >= short_after && ebur128_loudness_shortterm(meter.get(), &short_term) != EBUR128_SUCCESS)
        short_term = -std::numeric_limits<double>::infinity();
    }
    if (fed >= momentary_after && std::isfinite(momentary))
      momentary_max = std::max(momentary_max, momentary);
    if (fed >= short_after && std::isfinite(short_term)) short_max = std::max(short_max, short_term);
  }
};

Meter::Meter(std::uint32_t sample_rate) : state_(std::make_unique<State>()) {
  State& st = *state_;
  st.rate = sample_rate;
  if (sample_rate < 16 || sample_rate > 2'822'400) return;
  // Gating blocks are kept as an exact list (no histogram mode).
  // The true peak is measured apart (true_peak.hpp), much faster than the meter's own.
  const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA;
  st.meter.reset(ebur128_init(2, sample_rate, mode));
  if (!st.meter) return;
  st.usable = true;
  st.chunk = std::max<std::size_t>(sample_rate / 10, 1);
  st.momentary_after = (2 * static_cast<std::size_t>(sample_rate) + 4) / 5;  // ceil(0.4 s)
  st.short_after = 3 * static_cast<std::size_t>(sample_rate);
  st.peak.emplace(sample_rate);
}

Meter::~Meter() = default;

void Meter::add(Frames frames) {
  State& st = *state_;
  if (!st.usable || st.failed || frames.empty()) return;
  st.peak->add(frames);
  std::size_t at = 0;
  if (!st.pending.empty()) {
    const std::size_t take = std::min(st.chunk - st.pending.size(), frames.size());
    st.pending.insert(st.pending.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(take));
    at = take;
    if (st.pending.size() < st.chunk) return;
    st.feed(st.pending.data(), st.chunk);
    st.pending.clear();
  }
  for (; frames.size() - at >= st.chunk; at += st.chunk) st.feed(frames.data() + at, st.chunk);
  st.pending.insert(st.pending.end(), frames.begin() + static_cast<std::ptrdiff_t>(at), frames.end());
}

LoudnessStats Meter::finish() {
  State& st = *state_;
  LoudnessStats out;
  if (!st.usable) return out;
  if (!st.pending.empty()) {
    st.feed(st.pending.data(), st.pending.size());
    st.pending.clear();
  }
  if (st.failed || st.fed == 0) return out;
  if (st.fed >= st.momentary_after) {
    double v = 0.0;
    if (ebur128_loudness_global(st.meter.get(), &v) == EBUR128_SUCCESS) out.integrated_lufs = lufs_value(v);
  }
  if (out.integrated_lufs && st.fed >= st.short_after) {
    double v = 0.0;
    if (ebur128_loudness_range(st.meter.get(), &v) == EBUR128_SUCCESS && std::isfinite(v))
      out.loudness_range_lu = v;
  }
  out.momentary_max_lufs = lufs_value(st.momentary_max);
  out.short_term_max_lufs = lufs_value(st.short_max);

  // The larger of each channel's true and sample peak, the larger of the two channels.
  const double peak = st.peak->finish();
  if (std::isfinite(peak) && peak > 1e-10) out.true_peak_db = 20.0 * std::log10(peak);
  return out;
}

}  // namespace tavrin::analyze::loudness
