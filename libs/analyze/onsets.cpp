#include "analyze/onsets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "analyze/fft.hpp"

namespace tavrin::analyze::onsets {
namespace {

using i64 = std::int64_t;

std::size_t transform_length(std::uint32_t sample_rate, double sr) {
  if (sample_rate < 100) return 256;
  const auto want = static_cast<std::size_t>(std::floor(sr / 50.0));
  std::size_t k = 256;
  while (k < want && k < 8192) k *= 2;
  return k;
}

// Mean of env² over [lo, hi); 0 for an empty range.
double mean_square(const std::vector<float>& env, i64 lo, i64 hi) {
  if (lo >= hi) return 0.0;
  double sum = 0.0;
  for (i64 i = lo; i < hi; ++i) sum += static_cast<double>(env[i]) * static_cast<double>(env[i]);
  return sum / static_cast<double>(hi - lo);
}

}  // namespace

std::vector<Onset> detect(Frames frames, std::uint32_t sample_rate) {
  std::vector<Onset> out;
  const i64 n = static_cast<i64>(frames.size());
  if (n == 0) return out;
  const double sr = std::max<double>(sample_rate, 1.0);

  std::vector<float> env(static_cast<std::size_t>(n));
  for (i64 i = 0; i < n; ++i) env[i] = std::max(std::fabs(frames[i].left), std::fabs(frames[i].right));

  // Detection function: positive spectral flux of log magnitudes.
  const std::size_t K = transform_length(sample_rate, sr);
  const i64 Ki = static_cast<i64>(K);
  const i64 h = Ki / 4;
  std::vector<float> w(K);
  for (std::size_t i = 0; i < K; ++i) {
    w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                   static_cast<double>(K)));
  }
  const std::uint32_t sr_whole = std::max<std::uint32_t>(sample_rate, 1);
  const auto K32 = static_cast<std::uint32_t>(K);
  const std::size_t lo_bin = std::max<std::uint32_t>(30u * K32 / sr_whole, 1u);
  const std::size_t hi_bin = std::min<std::uint32_t>(16000u * K32 / sr_whole, K32 / 2);
  const std::size_t used = lo_bin < hi_bin ? hi_bin - lo_bin : 0;

  auto fft_left = RealFft::create(K);
  auto fft_right = RealFft::create(K);
  if (!fft_left || !fft_right) return out;
  std::vector<float> remembered(used, 0.0f);
  const float scale = 4000.0f / static_cast<float>(K);

  const i64 last_j = (n + Ki + h - 1) / h;  // ceil((n + K) / h), inclusive
  std::vector<float> v(static_cast<std::size_t>(last_j + 1), 0.0f);
  for (i64 j = 0; j <= last_j; ++j) {
    const i64 first = j * h - Ki;
    const i64 lo = std::max<i64>(first, 0);
    const i64 hi = std::min<i64>(j * h, n);
    bool sounding = false;
    for (i64 i = lo; i < hi && !sounding; ++i) sounding = env[i] != 0.0f;
    if (!sounding) {
      std::fill(remembered.begin(), remembered.end(), 0.0f);
      continue;
    }
    std::span<float> inl = fft_left->input();
    std::span<float> inr = fft_right->input();
    for (i64 i = 0; i < Ki; ++i) {
      const i64 f = first + i;
      if (f >= 0 && f < n) {
        inl[i] = frames[f].left * w[i];
        inr[i] = frames[f].right * w[i];
      } else {
        inl[i] = 0.0f;
        inr[i] = 0.0f;
      }
    }
    fft_left->execute();
    fft_right->execute();
    float flux = 0.0f;
    for (std::size_t u = 0; u < used; ++u) {
      const std::size_t k = lo_bin + u;
      const float ml = std::sqrt(fft_left->re(k) * fft_left->re(k) + fft_left->im(k) * fft_left->im(k));
      const float mr = std::sqrt(fft_right->re(k) * fft_right->re(k) + fft_right->im(k) * fft_right->im(k));
      const float m = std::log(1.0f + scale * (ml + mr) / 2.0f);
      flux += std::max(0.0f, m - remembered[u]);
      remembered[u] = m;
    }
    v[j] = flux;
  }

  // Peak picking against a local mean.
  const float peak = *std::max_element(v.begin(), v.end());
  if (!(static_cast<double>(peak) > 1e-6)) return out;
  const i64 vn = static_cast<i64>(v.size());
  std::vector<double> v_prefix(v.size() + 1, 0.0);
  for (i64 j = 0; j < vn; ++j) v_prefix[j + 1] = v_prefix[j] + v[j];

  // Placement constants.
  const i64 Q = std::max<i64>(static_cast<i64>(std::floor(sr / 1500.0)), 8);
  const i64 R = std::max<i64>(static_cast<i64>(std::floor(sr / 500.0)), 16);
  const i64 H = std::max<i64>(Ki / 2, 1);
  const i64 G = std::max<i64>(Ki / 8, 1);
  const i64 D = std::max<i64>(static_cast<i64>(std::round(0.03 * sr)), 1);
  i64 next_allowed = 0;
  std::vector<double> prefix;  // running sums of env² for the energy-ratio rule

  for (i64 j = 0; j < vn; ++j) {
    const float prev = j > 0 ? v[j - 1] : 0.0f;
    const float next = j + 1 < vn ? v[j + 1] : 0.0f;
    if (!(v[j] >= prev && v[j] > next)) continue;
    const i64 mlo = std::max<i64>(0, j - 16);
    const i64 mhi = std::min<i64>(vn - 1, j + 16);
    const double local_mean = (v_prefix[mhi + 1] - v_prefix[mlo]) / static_cast<double>(mhi - mlo + 1);
    if (!(static_cast<double>(v[j]) > 0.05 * static_cast<double>(peak) + 1.5 * local_mean)) continue;

    const i64 c = j * h;
    const i64 a = std::max<i64>(0, c - Ki - 2 * h);
    const i64 b = std::min<i64>(n, c + h);
    const i64 start = std::max(next_allowed, a);
    if (start >= b) continue;
    float E = 0.0f;
    for (i64 i = start, e = std::min<i64>(n, b + Ki); i < e; ++i) E = std::max(E, env[i]);
    if (static_cast<double>(E) < 1e-4) continue;

    std::optional<i64> at;
    // A sound that starts after a run of near silence.
    {
      const i64 scan_from = std::max<i64>(0, start - Q);
      i64 quiet = scan_from == 0 ? Q : 0;
      const double quiet_level = 0.001 * E;
      const double loud_level = 0.05 * E;
      for (i64 i = scan_from; i < b; ++i) {
        if (env[i] <= quiet_level) {
          ++quiet;
          continue;
        }
        if (quiet >= Q && i >= start) {
          bool loud = false;
          for (i64 k = i, e = std::min<i64>(n, i + R); k < e && !loud; ++k) loud = env[k] >= loud_level;
          if (loud) {
            at = i;
            break;
          }
        }
        quiet = 0;
      }
    }
    // Otherwise the steepest rise of energy.
    if (!at) {
      const i64 base = std::max<i64>(0, start - H);
      const i64 top = std::min<i64>(n, b + H);
      prefix.assign(static_cast<std::size_t>(top - base + 1), 0.0);
      for (i64 i = base; i < top; ++i) {
        prefix[i - base + 1] = prefix[i - base] + static_cast<double>(env[i]) * static_cast<double>(env[i]);
      }
      auto sum = [&](i64 lo, i64 hi) { return prefix[hi - base] - prefix[lo - base]; };
      std::optional<i64> best;
      double best_ratio = 0.0;
      for (i64 p = start; p < b; ++p) {
        const i64 ahi = std::min<i64>(n, p + H);
        const double after = sum(p, ahi) / static_cast<double>(ahi - p);
        if (after <= 1e-8) continue;
        const double before = sum(std::max<i64>(0, p - H), p) / static_cast<double>(H) + 1e-12;
        const double ratio = after / before;
        if (!best || ratio > best_ratio) {
          best = p;
          best_ratio = ratio;
        }
      }
      if (!best) continue;
      const i64 p = *best;
      if (best_ratio >= 2.0) {
        const i64 u = std::max(start, p - G);
        float T = 0.0f;
        for (i64 i = std::max<i64>(0, p - H); i < u; ++i) T = std::max(T, env[i]);
        T *= 2.0f;
        at = p;
        for (i64 k = u, e = std::min<i64>(b, p + H); k < e; ++k) {
          if (env[k] > T) {
            at = k;
            break;
          }
        }
      } else {
        const i64 here = std::max<i64>(0, c - h);
        const double now = mean_square(env, here, std::min<i64>(n, here + Ki));
        const double earlier = mean_square(env, std::max<i64>(0, a - Ki), a);
        if (!(best_ratio > 1.0 && now >= 0.8 * earlier)) continue;
        at = p;
      }
    }

    out.push_back(Onset{static_cast<std::uint64_t>(*at), static_cast<double>(*at) / sr, v[j]});
    next_allowed = *at + D;
  }

  float strongest = 0.0f;
  for (const Onset& o : out) strongest = std::max(strongest, o.strength);
  if (strongest > 0.0f) {
    for (Onset& o : out) o.strength /= strongest;
  }
  return out;
}

}  // namespace tavrin::analyze::onsets
