/*
 * Measures stereo audio per frequency band over time, and the stereo image of its low end.
 * EnvelopeMeter gathers frames into blocks of one transform length and turns each into a set of
 * band levels; LowEndMeter filters sample by sample and keeps only running sums. Both carry their
 * state from one add call to the next, so cutting the input into different pieces does not change
 * the result. The free functions feed a meter a single piece, and band_overlap compares the
 * finished levels of two sources.
 */
#include "analyze/activity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "analyze/fft.hpp"
#include "analyze/spectrum.hpp"

namespace tavrin::analyze::activity {

namespace {

// A piece with every non-finite sample counted as 0 (a view of the input when it has none).
Frames cleaned(Frames input, std::vector<Frame>& copy) {
  // The copy is made only when a sample needs replacing. The returned view then points into
  // `copy`, which must stay alive and unchanged while the view is in use.
  bool bad = false;
  for (const Frame& f : input) bad = bad || !std::isfinite(f.left) || !std::isfinite(f.right);
  if (!bad) return input;
  copy.assign(input.begin(), input.end());
  for (Frame& f : copy) {
    if (!std::isfinite(f.left)) f.left = 0.0f;
    if (!std::isfinite(f.right)) f.right = 0.0f;
  }
  return copy;
}

}  // namespace

BandEnvelopes band_envelopes(Frames input, std::uint32_t sample_rate) {
  EnvelopeMeter meter(sample_rate);
  meter.add(input);
  return meter.finish();
}

// Between add calls `block` holds fewer than N frames, because add hands it to level as soon as it
// is full.
struct EnvelopeMeter::State {
  std::size_t N = 4096;
  std::vector<float> w;
  double scale = 1.0;
  std::vector<std::optional<Band>> bin_band;
  std::optional<RealFft> fft;
  std::vector<Frame> block;  // the frames of the block being filled
  std::vector<Frame> copy;
  std::uint64_t received = 0;
  BandEnvelopes out;

  // Turns the first `present` frames of the block into one entry of levels and empties the block.
  // A short last block is padded with zeros under the full-length window and scale, so a steady
  // sound reads lower there than in a full block.
  void level(std::size_t present) {
    BandLevels levels{};
    if (fft) {
      const std::span<float> in = fft->input();
      for (std::size_t i = 0; i < present; ++i) in[i] = w[i] * (block[i].left + block[i].right) * 0.5f;
      std::fill(in.begin() + static_cast<std::ptrdiff_t>(present), in.end(), 0.0f);
      fft->execute();
      std::array<double, kBandCount> power{};
      for (std::size_t k = 0; k <= N / 2; ++k) {
        // Bins below 20 Hz or from 20 kHz up have no band and are left out.
        if (bin_band[k]) power[band_index(*bin_band[k])] += fft->power(k) * scale;
      }
      for (std::size_t b = 0; b < kBandCount; ++b) {
        if (power[b] > 1e-20 && std::isfinite(power[b])) levels[b] = 10.0 * std::log10(power[b]);
      }
    }
    out.levels.push_back(levels);
    block.clear();
  }
};

EnvelopeMeter::EnvelopeMeter(std::uint32_t sample_rate) : state_(std::make_unique<State>()) {
  State& st = *state_;
  const double sr = std::max<double>(sample_rate, 1.0);
  st.N = spectrum::fft_size_for_rate(sample_rate);
  const std::size_t N = st.N;
  st.out.block_s = static_cast<double>(N) / sr;
  st.w.resize(N);
  double energy = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    st.w[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(N)));
    energy += static_cast<double>(st.w[i]) * static_cast<double>(st.w[i]);
  }
  st.bin_band.resize(N / 2 + 1);
  for (std::size_t k = 0; k <= N / 2; ++k)
    st.bin_band[k] = band_of(static_cast<double>(k) * sr / static_cast<double>(N));
  // Dividing by N times the window's energy turns summed bin power into mean square, and the 2
  // makes up for the mirrored half of the spectrum. A sine of amplitude 1 has mean square 0.5 and
  // so reads about -3 dB.
  st.scale = 2.0 / (static_cast<double>(N) * energy);
  st.fft = RealFft::create(N);  // without one every level is absent
}

EnvelopeMeter::~EnvelopeMeter() = default;

void EnvelopeMeter::add(Frames input) {
  State& st = *state_;
  const Frames frames = cleaned(input, st.copy);
  st.received += frames.size();
  std::size_t at = 0;
  while (at < frames.size()) {
    // With N = 4096, 4000 frames held and 300 given, 96 complete the block and 204 start the next.
    const std::size_t take = std::min(st.N - st.block.size(), frames.size() - at);
    st.block.insert(st.block.end(), frames.begin() + static_cast<std::ptrdiff_t>(at),
                    frames.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    if (st.block.size() == st.N) st.level(st.N);
  }
}

BandEnvelopes EnvelopeMeter::finish() {
  State& st = *state_;
  // Input that ends on a block boundary adds no extra entry. The levels are moved out, so finish
  // ends the use of the meter.
  if (!st.block.empty()) st.level(st.block.size());
  return std::move(st.out);
}

BandOverlap band_overlap(const std::vector<BandLevels>& first, const std::vector<BandLevels>& second,
                         Band band) {
  const std::size_t b = band_index(band);
  if (b >= kBandCount) return {};
  // A top level of -12 dB gives a threshold of -32 dB, and one of -40 dB gives -50 dB. A source
  // without any level in the band starts from minus infinity and also gets -50 dB.
  auto threshold = [b](const std::vector<BandLevels>& src) {
    double top = -std::numeric_limits<double>::infinity();
    for (const BandLevels& l : src) {
      if (l[b]) top = std::max(top, *l[b]);
    }
    return std::max(top - 20.0, -50.0);
  };
  const double t1 = threshold(first);
  const double t2 = threshold(second);
  auto active = [b](const BandLevels& l, double t) { return l[b].has_value() && *l[b] > t; };

  BandOverlap out;
  double gap_sum = 0.0;
  for (std::size_t i = 0, e = std::min(first.size(), second.size()); i < e; ++i) {
    if (active(first[i], t1) && active(second[i], t2)) {
      ++out.both_active;
      gap_sum += *first[i][b] - *second[i][b];
    }
  }
  const auto count = [&](const std::vector<BandLevels>& src, double t) {
    return static_cast<std::uint64_t>(
        std::count_if(src.begin(), src.end(), [&](const BandLevels& l) { return active(l, t); }));
  };
  // Each source's active blocks are counted over its whole list, though pairs exist only up to the
  // shorter one. Counts of 10 and 4 with 3 shared blocks give an overlap of 0.75.
  const std::uint64_t smaller = std::min(count(first, t1), count(second, t2));
  if (smaller > 0) out.overlap = static_cast<double>(out.both_active) / static_cast<double>(smaller);
  if (out.both_active > 0) out.mean_gap_db = gap_sum / static_cast<double>(out.both_active);
  return out;
}

LowEndStereo low_end_stereo(Frames input, std::uint32_t sample_rate) {
  LowEndMeter meter(sample_rate);
  meter.add(input);
  return meter.finish();
}

LowEndMeter::LowEndMeter(std::uint32_t sample_rate) {
  const double sr = std::max<double>(sample_rate, 1.0);
  const double cutoff = LowEndStereo{}.cutoff_hz;
  // One second-order Butterworth low-pass section in direct form I, twice per channel.
  const double w0 = 2.0 * std::numbers::pi * std::min(cutoff / sr, 0.49);
  const double cw = std::cos(w0);
  // This is sin(w0) / (2Q) with the Butterworth Q of 1/√2. The limit of 0.49 above keeps w0 below
  // half the sample rate when the rate is very low.
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double a0 = 1.0 + alpha;
  Biquad proto;
  proto.b0 = (1.0 - cw) / 2.0 / a0;
  proto.b1 = (1.0 - cw) / a0;
  proto.b2 = (1.0 - cw) / 2.0 / a0;
  proto.a1 = -2.0 * cw / a0;
  proto.a2 = (1.0 - alpha) / a0;
  l1_ = l2_ = r1_ = r2_ = proto;
}

void LowEndMeter::add(Frames input) {
  for (const Frame& f : input) {
    // Replaced before filtering, because a NaN would stay in the recursive filter's history and
    // spoil every later output.
    const float fl = std::isfinite(f.left) ? f.left : 0.0f;
    const float fr = std::isfinite(f.right) ? f.right : 0.0f;
    const double l = l2_.process(l1_.process(fl));
    const double r = r2_.process(r1_.process(fr));
    ll_ += l * l;
    rr_ += r * r;
    lr_ += l * r;
    const double mid = (l + r) / 2.0, side = (l - r) / 2.0;
    mid_sq_ += mid * mid;
    side_sq_ += side * side;
  }
  n_ += input.size();
}

LowEndStereo LowEndMeter::finish() const {
  LowEndStereo out;
  // Counting at least one frame avoids 0/0 for empty input, which then leaves the level absent.
  const double n = static_cast<double>(std::max<std::uint64_t>(n_, 1));
  const double mean = (ll_ + rr_) / 2.0 / n;
  if (mean > 1e-20 && std::isfinite(mean)) out.level_db = 10.0 * std::log10(mean);
  // Both sums cover the same frames, so their ratio needs no division by the count. Identical
  // channels have no side energy, and the value stays absent.
  if (std::isfinite(side_sq_) && std::isfinite(mid_sq_) && side_sq_ > 1e-20 && mid_sq_ > 1e-20) {
    out.side_to_mid_db = 10.0 * std::log10(side_sq_) - 10.0 * std::log10(mid_sq_);
  }
  if (ll_ > 1e-20 && rr_ > 1e-20) out.correlation = lr_ / std::sqrt(ll_ * rr_);
  return out;
}

}  // namespace tavrin::analyze::activity
