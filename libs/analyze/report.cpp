#include "analyze/report.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::analyze::report {
namespace {

std::optional<double> db20(double linear) {
  if (linear > 1e-10 && std::isfinite(linear)) return 20.0 * std::log10(linear);
  return std::nullopt;
}

std::optional<double> db10(double mean_square) {
  if (mean_square > 1e-20 && std::isfinite(mean_square)) return 10.0 * std::log10(mean_square);
  return std::nullopt;
}

void measure_levels(Frames frames, AudioReport& r) {
  const std::size_t n = frames.size();
  if (n == 0) return;
  float peak_l = 0.0f, peak_r = 0.0f;
  double sq_l = 0.0, sq_r = 0.0, sum_l = 0.0, sum_r = 0.0;
  for (const Frame& f : frames) {
    peak_l = std::max(peak_l, std::fabs(f.left));
    peak_r = std::max(peak_r, std::fabs(f.right));
    sq_l += static_cast<double>(f.left) * f.left;
    sq_r += static_cast<double>(f.right) * f.right;
    sum_l += f.left;
    sum_r += f.right;
  }
  const double dn = static_cast<double>(n);
  r.peak_db = db20(std::max(peak_l, peak_r));
  r.peak_left_db = db20(peak_l);
  r.peak_right_db = db20(peak_r);
  r.rms_db = db10((sq_l + sq_r) / (2.0 * dn));
  r.rms_left_db = db10(sq_l / dn);
  r.rms_right_db = db10(sq_r / dn);
  if (r.peak_db && r.rms_db) r.crest_db = *r.peak_db - *r.rms_db;
  r.dc_left = sum_l / dn;
  r.dc_right = sum_r / dn;
}

struct WindowSums {
  double ll = 0.0, rr = 0.0, lr = 0.0;
  std::uint64_t count = 0;

  WindowSums operator+(const WindowSums& o) const { return {ll + o.ll, rr + o.rr, lr + o.lr, count + o.count}; }
};

std::optional<double> correlation_of(const WindowSums& s) {
  if (s.count == 0) return std::nullopt;
  const double c = static_cast<double>(s.count);
  if (!(s.ll / c > 1e-8 && s.rr / c > 1e-8)) return std::nullopt;
  return std::clamp(s.lr / std::sqrt(s.ll * s.rr), -1.0, 1.0);
}

void measure_stereo(Frames frames, double sr, AudioReport& r) {
  const std::size_t n = frames.size();
  if (n == 0) return;
  const auto W = std::max<std::size_t>(static_cast<std::size_t>(std::round(0.2 * sr)), 1);
  std::vector<WindowSums> windows((n + W - 1) / W);
  double mid_sq = 0.0, side_sq = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double l = frames[i].left, rt = frames[i].right;
    WindowSums& w = windows[i / W];
    w.ll += l * l;
    w.rr += rt * rt;
    w.lr += l * rt;
    ++w.count;
    const double mid = (l + rt) / 2.0, side = (l - rt) / 2.0;
    mid_sq += mid * mid;
    side_sq += side * side;
  }
  WindowSums total;
  for (const WindowSums& w : windows) total = total + w;
  r.correlation = correlation_of(total);
  if (windows.size() == 1) {
    r.min_correlation = correlation_of(windows[0]);
    if (r.min_correlation) r.min_correlation_at_s = 0.0;
  } else {
    for (std::size_t i = 0; i + 1 < windows.size(); ++i) {
      const auto c = correlation_of(windows[i] + windows[i + 1]);
      if (c && (!r.min_correlation || *c < *r.min_correlation)) {
        r.min_correlation = c;
        r.min_correlation_at_s = static_cast<double>(i * W) / sr;
      }
    }
  }
  const double dn = static_cast<double>(n);
  r.mid_db = db10(mid_sq / dn);
  r.side_db = db10(side_sq / dn);
  if (r.mid_db && r.side_db) r.side_to_mid_db = *r.side_db - *r.mid_db;
}

}  // namespace

AudioReport analyze(Frames input, std::uint32_t sample_rate) {
  AudioReport r;
  CleanFrames clean;
  clean_frames(input, clean);
  const Frames frames = clean.frames;
  const double sr = std::max<double>(sample_rate, 1.0);
  r.non_finite_samples = clean.non_finite;

  r.loudness = loudness::measure(frames, sample_rate);
  measure_levels(frames, r);
  Spectrum spec = spectrum::measure(frames, sample_rate);
  r.bands = spec.bands;
  r.centroid_hz = spec.centroid_hz;
  r.fft_size = spec.fft_size;
  measure_stereo(frames, sr, r);
  r.clipping = levels::clipping(frames, sample_rate);
  r.silence = levels::silence(frames, sample_rate);
  r.onsets = onsets::detect(frames, sample_rate);
  r.frames = frames.size();
  r.duration_s = static_cast<double>(frames.size()) / sr;
  r.sample_rate = sample_rate;
  return r;
}

}  // namespace tavrin::analyze::report
