/*
 * Measures stereo audio in one streaming pass, plus a second one when the onset detector asks for
 * it. `add` replaces non-finite samples, hands the cleaned piece to the loudness, spectrum,
 * clipping, silence and onset measures, and adds it to the running sums kept in `State`. `again`
 * cleans the repeated frames the same way but feeds only the onset detector. `finish` turns the
 * sums into decibels and ratios and collects the other measures' results. Whole-buffer and
 * source-driven analysis both run through the same `Analyzer` steps, in that order.
 */
#include "analyze/report.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::analyze::report {
namespace {

// Amplitude to dB, so 0.5 gives about -6.02. The floor of 1e-10 is -200 dB; zero, NaN and infinity
// give no value instead of an infinite or undefined level.
std::optional<double> db20(double linear) {
  if (linear > 1e-10 && std::isfinite(linear)) return 20.0 * std::log10(linear);
  return std::nullopt;
}

// The same -200 dB floor as `db20`: power is amplitude squared, so 1e-10 becomes 1e-20 here.
std::optional<double> db10(double mean_square) {
  if (mean_square > 1e-20 && std::isfinite(mean_square)) return 10.0 * std::log10(mean_square);
  return std::nullopt;
}

// Holds raw sums rather than a finished ratio, so that adding two windows gives exactly the sums
// of their union.
struct WindowSums {
  double ll = 0.0, rr = 0.0, lr = 0.0;
  std::uint64_t count = 0;

  WindowSums operator+(const WindowSums& o) const {
    return {ll + o.ll, rr + o.rr, lr + o.lr, count + o.count};
  }
};

// Correlation about zero: the channel means are not subtracted, so a constant offset counts as
// signal. Each channel needs a mean square above 1e-8 (-80 dB); with one silent channel there is
// no result. The clamp removes rounding just beyond ±1.
std::optional<double> correlation_of(const WindowSums& s) {
  if (s.count == 0) return std::nullopt;
  const double c = static_cast<double>(s.count);
  if (!(s.ll / c > 1e-8 && s.rr / c > 1e-8)) return std::nullopt;
  return std::clamp(s.lr / std::sqrt(s.ll * s.rr), -1.0, 1.0);
}

// Frames per piece when whole frames are measured.
constexpr std::size_t kPiece = 1 << 16;

}  // namespace

struct Analyzer::State {
  std::uint32_t rate = 0;
  double sr = 1.0;
  std::uint64_t n = 0;
  std::uint64_t non_finite = 0;
  std::vector<Frame> clean;  // a piece cleaned of non-finite samples, when it had any

  loudness::Meter loudness;
  spectrum::Accumulator spectrum;
  levels::ClipCounter clipping;
  levels::SilenceFinder silence;
  onsets::Detector onsets;

  // Levels.
  float peak_l = 0.0f, peak_r = 0.0f;
  double sq_l = 0.0, sq_r = 0.0, sum_l = 0.0, sum_r = 0.0;
  // Stereo: sums per 0.2 s window.
  std::size_t W = 1;
  std::vector<WindowSums> windows;
  double mid_sq = 0.0, side_sq = 0.0;

  // `W` is computed from the member `sr`, so `sr` must stay declared before it. 44100 Hz gives
  // 8820 frames per window; at 1 Hz the rounded 0.2 is 0 and is raised to 1, because `add` divides
  // by `W`.
  explicit State(std::uint32_t sample_rate)
      : rate(sample_rate),
        sr(std::max<double>(sample_rate, 1.0)),
        loudness(sample_rate),
        spectrum(sample_rate),
        clipping(sample_rate),
        silence(sample_rate),
        onsets(sample_rate),
        W(std::max<std::size_t>(static_cast<std::size_t>(std::round(0.2 * sr)), 1)) {}

  // The piece with every NaN or infinite sample replaced by 0.0 (counted when `count`).
  Frames cleaned(Frames input, bool count) {
    // Counts samples, not frames: a frame with both channels bad adds 2. A piece without bad
    // samples is passed on uncopied; otherwise the result comes from `clean`, which the next bad
    // piece overwrites. Bad samples are zeroed rather than dropped, so later frames keep their
    // positions.
    std::size_t bad = 0;
    for (const Frame& f : input)
      bad += static_cast<std::size_t>(!std::isfinite(f.left)) +
             static_cast<std::size_t>(!std::isfinite(f.right));
    if (count) non_finite += bad;
    if (bad == 0) return input;
    clean.assign(input.begin(), input.end());
    for (Frame& f : clean) {
      if (!std::isfinite(f.left)) f.left = 0.0f;
      if (!std::isfinite(f.right)) f.right = 0.0f;
    }
    return clean;
  }
};

Analyzer::Analyzer(std::uint32_t sample_rate) : state_(std::make_unique<State>(sample_rate)) {}

Analyzer::~Analyzer() = default;

void Analyzer::add(Frames input) {
  State& st = *state_;
  const Frames frames = st.cleaned(input, true);
  st.loudness.add(frames);
  st.spectrum.add(frames);
  st.clipping.add(frames);
  st.silence.add(frames);
  st.onsets.add(frames);
  for (const Frame& f : frames) {
    st.peak_l = std::max(st.peak_l, std::fabs(f.left));
    st.peak_r = std::max(st.peak_r, std::fabs(f.right));
    st.sq_l += static_cast<double>(f.left) * f.left;
    st.sq_r += static_cast<double>(f.right) * f.right;
    st.sum_l += f.left;
    st.sum_r += f.right;
  }
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // The index runs over the whole stream, so window borders don't depend on how the audio is cut
    // into pieces. `st.n` therefore moves on only after this loop.
    const std::uint64_t i = st.n + k;
    const double l = frames[k].left, rt = frames[k].right;
    const std::size_t wi = static_cast<std::size_t>(i / st.W);
    if (wi >= st.windows.size()) st.windows.resize(wi + 1);
    WindowSums& w = st.windows[wi];
    w.ll += l * l;
    w.rr += rt * rt;
    w.lr += l * rt;
    ++w.count;
    const double mid = (l + rt) / 2.0, side = (l - rt) / 2.0;
    st.mid_sq += mid * mid;
    st.side_sq += side * side;
  }
  st.n += frames.size();
}

bool Analyzer::needs_again() {
  return state_->onsets.needs_again();
}

void Analyzer::again(Frames input) {
  State& st = *state_;
  // Passes false because the first pass has already counted these non-finite samples.
  st.onsets.again(st.cleaned(input, false));
}

AudioReport Analyzer::finish() {
  State& st = *state_;
  AudioReport r;
  r.non_finite_samples = st.non_finite;
  r.loudness = st.loudness.finish();
  const std::uint64_t n = st.n;
  if (n > 0) {
    const double dn = static_cast<double>(n);
    r.peak_db = db20(std::max(st.peak_l, st.peak_r));
    r.peak_left_db = db20(st.peak_l);
    r.peak_right_db = db20(st.peak_r);
    r.rms_db = db10((st.sq_l + st.sq_r) / (2.0 * dn));
    r.rms_left_db = db10(st.sq_l / dn);
    r.rms_right_db = db10(st.sq_r / dn);
    // Subtracting decibels divides amplitudes: a 0.5 sine on both channels has peak -6.02 and RMS
    // -9.03, a crest of 3.01 dB.
    if (r.peak_db && r.rms_db) r.crest_db = *r.peak_db - *r.rms_db;
    r.dc_left = st.sum_l / dn;
    r.dc_right = st.sum_r / dn;
  }
  Spectrum spec = st.spectrum.finish();
  r.bands = spec.bands;
  r.centroid_hz = spec.centroid_hz;
  r.fft_size = spec.fft_size;
  if (n > 0) {
    const auto& windows = st.windows;
    WindowSums total;
    for (const WindowSums& w : windows) total = total + w;
    r.correlation = correlation_of(total);
    // A single window has no neighbour, so the pair loop below would find nothing; it is measured
    // alone, starting at 0 s.
    if (windows.size() == 1) {
      r.min_correlation = correlation_of(windows[0]);
      if (r.min_correlation) r.min_correlation_at_s = 0.0;
    } else {
      // Pairs overlap by one window: 0.6 s of audio gives spans starting at 0 and 0.2 s. Pairs too
      // quiet to correlate are skipped, and the strict comparison keeps the earliest of equal
      // minima.
      for (std::size_t i = 0; i + 1 < windows.size(); ++i) {
        const auto c = correlation_of(windows[i] + windows[i + 1]);
        if (c && (!r.min_correlation || *c < *r.min_correlation)) {
          r.min_correlation = c;
          r.min_correlation_at_s = static_cast<double>(i * st.W) / st.sr;
        }
      }
    }
    const double dn = static_cast<double>(n);
    r.mid_db = db10(st.mid_sq / dn);
    r.side_db = db10(st.side_sq / dn);
    if (r.mid_db && r.side_db) r.side_to_mid_db = *r.side_db - *r.mid_db;
  }
  r.clipping = st.clipping.finish();
  r.silence = st.silence.finish();
  r.onsets = st.onsets.finish();
  r.frames = n;
  r.duration_s = static_cast<double>(n) / st.sr;
  // The rate is reported as passed, even 0, while the duration above uses `sr`, which is at least
  // 1.
  r.sample_rate = st.rate;
  return r;
}

AudioReport analyze_source(const Source& source, std::uint32_t sample_rate) {
  Analyzer analyzer(sample_rate);
  source([&](Frames piece) { analyzer.add(piece); });
  if (analyzer.needs_again()) source([&](Frames piece) { analyzer.again(piece); });
  return analyzer.finish();
}

AudioReport analyze(Frames input, std::uint32_t sample_rate) {
  return analyze_source(
      [&](const std::function<void(Frames)>& piece) {
        // The last piece is cut to what remains: 100000 frames go out as 65536 and 34464. Empty
        // input makes no call at all.
        for (std::size_t at = 0; at < input.size(); at += kPiece)
          piece(input.subspan(at, std::min(kPiece, input.size() - at)));
      },
      sample_rate);
}

}  // namespace tavrin::analyze::report
