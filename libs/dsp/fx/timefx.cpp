/*
 * Records each incoming frame in a ring buffer and outputs either that frame or one read from
 * elsewhere in the ring. Two clocks run side by side: position_ is the song position and picks the
 * sequencer step, while now_ counts processed frames and addresses the ring, so a jump in the song
 * does not disturb stored read positions. For each frame, wanted() turns the position into a
 * region and a read mode, process() adopts the mode when the region changes, and read() fetches
 * the audio. Step edits must be followed by find_runs(), because wanted() relies on its run
 * tables.
 */
#include "dsp/fx/timefx.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp {
namespace {

// Smallest power of two not below n, so that ring indices can wrap with a mask. At 48 kHz, ten
// seconds is 480000 frames, which becomes 524288.
std::uint64_t pow2_at_least(std::uint64_t n) noexcept {
  std::uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The step number of an id "step<n>" (a leading "+" accepted), or 0.
std::uint32_t step_number(std::string_view id) noexcept {
  if (!id.starts_with("step")) return 0;
  id.remove_prefix(4);
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  if (id.empty()) return 0;
  std::uint32_t n = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    // Leaving inside the loop also keeps a long digit string from overflowing n. "step17" gives 0,
    // just as "step0" does.
    if (n > 16) return 0;
  }
  return n;
}

std::uint32_t capped_index(float value, std::uint32_t top) noexcept {
  return std::min(choice_index(value), top);
}

}  // namespace

bool TimeFx::ReadMode::same_as(const ReadMode& o) const noexcept {
  if (kind != o.kind) return false;
  if (kind == kLive || kind == kSilence) return true;
  return anchor == o.anchor && base == o.base && rate == o.rate;
}

TimeFx::TimeFx(std::uint32_t rate)
    : history_(pow2_at_least(std::uint64_t{10} * rate)),
      mask_(history_.size() - 1),
      samples_per_beat_(0.5 * rate),
      samples_per_bar_(2.0 * rate),
      smooth_(0.003 * rate),
      rate_(static_cast<double>(rate)),
      mix_(SmoothedParam::make(1.0f, 0.02, rate, 1e-5f)) {
  find_runs();
}

void TimeFx::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (const auto n = step_number(id); n >= 1) {
    steps_[n - 1] = static_cast<std::uint8_t>(capped_index(value, 5));
    find_runs();
  } else if (id == "repeat") {
    repeat_ = static_cast<std::uint8_t>(capped_index(value, 3));
  } else if (id == "every") {
    every_ = 1u << capped_index(value, 3);
  } else if (id == "curve") {
    curve_ = std::clamp(static_cast<double>(value), 0.25, 4.0);
  } else if (id == "smooth") {
    smooth_ = std::clamp(static_cast<double>(value), 0.0, 20.0) * 0.001 * rate_;
  } else if (id == "mix") {
    mix_.set_target(std::clamp(value, 0.0f, 100.0f) * 0.01f);
  }
}

void TimeFx::set_transport(const TransportInfo& info) noexcept {
  playing_ = info.playing;
  position_ = info.position;
  accept_transport_rates(info, samples_per_beat_, samples_per_bar_);
}

// Groups neighbouring steps of equal value so that they act as one long effect. With the same
// value in steps 4 to 7, each of the four gets start 4 and length 4. Runs end at the bar line,
// since step 15 is not joined to step 0.
void TimeFx::find_runs() noexcept {
  std::size_t i = 0;
  while (i < 16) {
    std::size_t j = i + 1;
    while (j < 16 && steps_[j] == steps_[i]) ++j;
    for (std::size_t k = i; k < j; ++k) {
      run_start_[k] = static_cast<std::uint8_t>(i);
      run_length_[k] = static_cast<std::uint8_t>(j - i);
    }
    i = j;
  }
}

void TimeFx::wanted(Region& region, ReadMode& mode) const noexcept {
  mode = ReadMode{};
  region = Region{};
  if (!playing_) return;

  const double b = std::max(samples_per_bar_ / 16.0, 1.0);
  const auto p = static_cast<double>(position_);
  // The division may round to the wrong side of a step boundary, so the two loops below settle h
  // against the exact start frames.
  auto h = static_cast<std::int64_t>(std::floor(p / b));
  // Steps start at whole frames rounded up.
  while (h > 0 && std::ceil(b * static_cast<double>(h)) > p) --h;
  while (std::ceil(b * static_cast<double>(h + 1)) <= p) ++h;

  const std::int64_t bar = h / 16 + 1;
  const std::int64_t first = h - h % 16;
  // Bars count from one here: with every_ at 4, the steps act in bars 4, 8, 12 and so on.
  if (bar % every_ != 0) {
    region = Region{first, kNormal, 0};
    return;
  }
  const auto s = static_cast<std::size_t>(h % 16);
  const std::uint8_t v = steps_[s];
  const std::int64_t u = first + run_start_[s];
  const double start = std::ceil(b * static_cast<double>(u));
  const auto e = static_cast<std::int64_t>(p - start);
  // The run began e frames ago in the song, so w is the ring frame recorded at that moment. It can
  // be negative soon after a reset; read() returns silence for positions that far back.
  const std::int64_t w = static_cast<std::int64_t>(now_) - e;
  region = Region{u, v, 0};
  switch (v) {
    case kRepeat: {
      static constexpr double kUnits[] = {1.0, 0.5, 0.25, 0.125};
      const std::int64_t period = std::max<std::int64_t>(
          static_cast<std::int64_t>(std::round(kUnits[repeat_] * samples_per_beat_)), 1);
      // With a period of 6000 and e = 13000, k is 2: the anchor is w + 12000 and the read position
      // w + 1000. Cycle 0 reads the current frame, so the first pass sounds live.
      const std::int64_t k = e / period;
      region.cycle = k;
      mode = ReadMode{ReadMode::kLinear, w + period * k, static_cast<double>(w), 1.0};
      break;
    }
    case kReverse:
      // Starts at the last frame before the run and moves back through what was played earlier.
      mode = ReadMode{ReadMode::kLinear, w, static_cast<double>(w - 1), -1.0};
      break;
    case kHalf:
      mode = ReadMode{ReadMode::kLinear, w, static_cast<double>(w), 0.5};
      break;
    case kStop: {
      const double end = std::ceil(b * static_cast<double>(u + run_length_[s]));
      mode = ReadMode{ReadMode::kStopRead, w, std::max(end - start, 1.0), curve_};
      break;
    }
    case kGate:
      mode = ReadMode{ReadMode::kSilence, 0, 0.0, 0.0};
      break;
    default:
      break;  // normal: live
  }
}

StereoFrame TimeFx::read(const ReadMode& mode, StereoFrame input) const noexcept {
  double q = 0.0;
  float gain = 1.0f;
  const auto now = static_cast<double>(now_);
  switch (mode.kind) {
    case ReadMode::kLive:
      return input;
    case ReadMode::kSilence:
      return {};
    case ReadMode::kLinear:
      q = mode.rate * (now - static_cast<double>(mode.anchor)) + mode.base;
      break;
    case ReadMode::kStopRead: {
      const double d = mode.base;
      const double c = mode.rate;
      const double x = std::clamp((now - static_cast<double>(mode.anchor)) / d, 0.0, 1.0);
      // The integral of a speed falling as (1 − x)^c. For c = 1 and x = 0.5 the read has advanced
      // 0.375·d, and the gain is the square root of the speed, about 0.71.
      q = d * (1.0 - std::pow(1.0 - x, c + 1.0)) / (c + 1.0) + static_cast<double>(mode.anchor);
      gain = static_cast<float>(std::sqrt(std::pow(1.0 - x, c)));
      break;
    }
  }
  // The oldest frame the ring still holds; anything older is silence, never the ring's other end.
  const double lo = std::max(now - static_cast<double>(mask_) + 2.0, 0.0);
  if (!(q >= lo - 1.0)) return {};
  // With q at most now, the interpolation below never touches the frame after now, which has not
  // been written yet.
  q = std::clamp(q, lo, now);
  const double whole = std::floor(q);
  const auto frac = static_cast<float>(q - whole);
  const auto i = static_cast<std::uint64_t>(whole);
  StereoFrame out = history_[i & mask_];
  if (frac != 0.0f) {
    const StereoFrame next = history_[(i + 1) & mask_];
    out.left += (next.left - out.left) * frac;
    out.right += (next.right - out.right) * frac;
  }
  return {out.left * gain, out.right * gain};
}

void TimeFx::process(std::span<StereoFrame> frames) noexcept {
  if (!primed_) {
    mix_.snap();
    Region region;
    ReadMode mode;
    wanted(region, mode);
    seen_ = region;
    current_ = mode;
    previous_ = ReadMode{};
    progress_ = 1.0;
    primed_ = true;
  }
  for (auto& fr : frames) {
    const StereoFrame x = fr;
    // Stored before any read, since a mode may ask for the current frame itself.
    history_[now_ & mask_] = x;

    Region region;
    ReadMode mode;
    wanted(region, mode);
    // A mode is adopted at a region change and then kept, so its anchor stays fixed within the
    // region. Each repeat cycle counts as a new region and therefore gets its own crossfade.
    if (!region.same_as(seen_)) {
      seen_ = region;
      if (!mode.same_as(current_)) {
        previous_ = current_;
        current_ = mode;
        progress_ = 0.0;
      }
    }

    StereoFrame y = read(current_, x);
    if (progress_ < 1.0) {
      // Advanced before use, so a crossfade shorter than one frame completes at once and never
      // divides by zero.
      progress_ = std::min(progress_ + (smooth_ < 1.0 ? 1.0 : 1.0 / smooth_), 1.0);
      const StereoFrame yp = read(previous_, x);
      const auto t = static_cast<float>(progress_);
      y = {yp.left + (y.left - yp.left) * t, yp.right + (y.right - yp.right) * t};
    }

    const float mix = mix_.step();
    fr = {x.left + (y.left - x.left) * mix, x.right + (y.right - x.right) * mix};

    ++now_;
    if (playing_) ++position_;
  }
}

void TimeFx::reset() noexcept {
  std::fill(history_.begin(), history_.end(), StereoFrame{});
  now_ = 0;
  position_ = 0;
  seen_ = Region{};
  current_ = ReadMode{};
  previous_ = ReadMode{};
  progress_ = 1.0;
  // The next process() call then enters its mode directly, without a crossfade.
  primed_ = false;
}

}  // namespace tavrin::dsp
