/*
 * Finds the moments where new sounds start, in two passes over the same frames. The first pass
 * turns the audio into one spectral-flux value per hop; needs_again closes it and keeps the hops
 * that stand out as candidates. The second pass feeds a peak envelope, in which pick searches
 * around each candidate for the onset frame. Both passes accept pieces and drop what no later step
 * reads, so the order must be add, needs_again, again with the frames from the start, then finish.
 * An onset's strength is its hop's flux, scaled at the end so that the strongest is 1.
 */
#include "analyze/onsets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "analyze/fft.hpp"

namespace tavrin::analyze::onsets {
namespace {

using i64 = std::int64_t;

// The smallest power of two from 256 to 8192 that spans 20 ms, as far as the cap allows: 48000 Hz
// wants 960 frames and gets 1024.
std::size_t transform_length(std::uint32_t sample_rate, double sr) {
  if (sample_rate < 100) return 256;
  const auto want = static_cast<std::size_t>(std::floor(sr / 50.0));
  std::size_t k = 256;
  while (k < want && k < 8192) k *= 2;
  return k;
}

}  // namespace

std::vector<Onset> detect(Frames frames, std::uint32_t sample_rate) {
  Detector detector(sample_rate);
  detector.add(frames);
  if (detector.needs_again()) detector.again(frames);
  return detector.finish();
}

struct Detector::State {
  double sr = 1.0;
  std::size_t K = 256;
  i64 Ki = 256;
  i64 h = 64;
  std::vector<float> w;
  std::size_t lo_bin = 0, hi_bin = 0, used = 0;
  std::optional<RealFft> fft_left, fft_right;
  std::vector<float> remembered;
  float scale = 1.0f;

  // First pass: the detection function, one value per hop.
  std::vector<Frame> hist;  // frames from hist_base on
  i64 hist_base = 0;
  i64 received = 0;
  i64 next_j = 0;
  std::vector<float> v;
  bool ended = false;
  i64 n = 0;

  // Picking: the candidates (peaks of the detection function above the threshold), placed with the
  // envelope of the second pass around each.
  float peak = 0.0f;
  i64 Q = 8, R = 16, H = 1, G = 1, D = 1;
  std::vector<i64> candidates;
  std::size_t next_candidate = 0;
  i64 next_allowed = 0;
  std::vector<double> prefix;  // running sums of env² for the energy-ratio rule
  std::vector<float> env;      // the envelope from env_base on
  i64 env_base = 0;
  i64 env_received = 0;
  std::vector<Onset> out;

  // Frames outside the held envelope read as 0, so anything dropped too early would count as
  // silence without an error.
  float E(i64 i) const {
    if (i < env_base || i >= env_received) return 0.0f;
    return env[static_cast<std::size_t>(i - env_base)];
  }

  // Mean of env² over [lo, hi); 0 for an empty range.
  double mean_square(i64 lo, i64 hi) const {
    if (lo >= hi) return 0.0;
    double sum = 0.0;
    for (i64 i = lo; i < hi; ++i) sum += static_cast<double>(E(i)) * static_cast<double>(E(i));
    return sum / static_cast<double>(hi - lo);
  }

  // The detection value of hop j from the frames before `limit` (later ones count as silence).
  void compute(i64 j, i64 limit) {
    if (static_cast<i64>(v.size()) <= j) v.resize(static_cast<std::size_t>(j + 1), 0.0f);
    // Hop j looks at the K frames that end just before j·h, so hop 0 lies wholly before the
    // signal. With K 1024 and h 256, hop 5 covers frames 256 to 1279.
    const i64 first = j * h - Ki;
    const i64 lo = std::max<i64>(first, 0);
    const i64 hi = std::min<i64>(j * h, limit);
    auto frame = [&](i64 i) -> const Frame& { return hist[static_cast<std::size_t>(i - hist_base)]; };
    bool sounding = false;
    for (i64 i = lo; i < hi && !sounding; ++i)
      sounding = std::max(std::fabs(frame(i).left), std::fabs(frame(i).right)) != 0.0f;
    // A silent window keeps the 0 set by the resize and forgets the spectrum, so the next sound is
    // measured as a rise from nothing.
    if (!sounding) {
      std::fill(remembered.begin(), remembered.end(), 0.0f);
      return;
    }
    std::span<float> inl = fft_left->input();
    std::span<float> inr = fft_right->input();
    for (i64 i = 0; i < Ki; ++i) {
      const i64 f = first + i;
      if (f >= 0 && f < limit) {
        inl[i] = frame(f).left * w[i];
        inr[i] = frame(f).right * w[i];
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
      // A bin that fades adds nothing to the flux, but its lower level is remembered, so a later
      // return counts as a rise.
      flux += std::max(0.0f, m - remembered[u]);
      remembered[u] = m;
    }
    v[static_cast<std::size_t>(j)] = flux;
  }

  // Drops the frames no later hop reads.
  void trim_hist() {
    const i64 keep = std::max<i64>(0, next_j * h - Ki);
    const i64 drop = std::min<i64>(keep - hist_base, static_cast<i64>(hist.size()));
    // Erasing from the front moves the frames that stay, so it waits until at least half can go.
    if (drop <= 0 || drop < static_cast<i64>(hist.size()) / 2) return;
    hist.erase(hist.begin(), hist.begin() + drop);
    hist_base += drop;
  }

  // The envelope a candidate at hop j reads lies in [lowest(j), highest(j)).
  i64 lowest(i64 j) const {
    // Together with highest, this must cover each envelope read in pick; a longer reach there
    // needs wider bounds here. Neither bound falls as j grows, so what lies below the next
    // candidate's lowest is of no use to later ones.
    const i64 a = std::max<i64>(0, j * h - Ki - 2 * h);
    return std::max<i64>(0, a - std::max({Ki, Q, H}));
  }
  i64 highest(i64 j) const { return std::min<i64>(n, j * h + h + std::max({Ki, R, H})); }

  // Places the onset of candidate hop j, if it has one.
  void pick(i64 j) {
    const i64 c = j * h;
    // The search runs from two hops before the window to one hop after its end. With K 1024 and h
    // 256, hop 10 has c 2560 and searches frames 1024 to 2815.
    const i64 a = std::max<i64>(0, c - Ki - 2 * h);
    const i64 b = std::min<i64>(n, c + h);
    const i64 start = std::max(next_allowed, a);
    if (start >= b) return;
    float Emax = 0.0f;
    for (i64 i = start, e = std::min<i64>(n, b + Ki); i < e; ++i) Emax = std::max(Emax, E(i));
    if (static_cast<double>(Emax) < 1e-4) return;

    std::optional<i64> at;
    // A sound that starts after a run of near silence.
    {
      const i64 scan_from = std::max<i64>(0, start - Q);
      // The time before frame 0 counts as quiet, so a sound at the very start can qualify.
      i64 quiet = scan_from == 0 ? Q : 0;
      const double quiet_level = 0.001 * Emax;
      const double loud_level = 0.05 * Emax;
      for (i64 i = scan_from; i < b; ++i) {
        if (E(i) <= quiet_level) {
          ++quiet;
          continue;
        }
        // The first frame after the quiet run is taken only if the envelope reaches 5% of Emax
        // within R frames. Otherwise the quiet count starts over and the scan goes on.
        if (quiet >= Q && i >= start) {
          bool loud = false;
          for (i64 k = i, e = std::min<i64>(n, i + R); k < e && !loud; ++k) loud = E(k) >= loud_level;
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
        prefix[i - base + 1] = prefix[i - base] + static_cast<double>(E(i)) * static_cast<double>(E(i));
      }
      auto sum = [&](i64 lo, i64 hi) { return prefix[hi - base] - prefix[lo - base]; };
      std::optional<i64> best;
      double best_ratio = 0.0;
      for (i64 p = start; p < b; ++p) {
        const i64 ahi = std::min<i64>(n, p + H);
        const double after = sum(p, ahi) / static_cast<double>(ahi - p);
        if (after <= 1e-8) continue;
        // Dividing by the full H, even when fewer frames precede p, treats those before the signal
        // as silence. The 1e-12 keeps the ratio finite after digital silence.
        const double before = sum(std::max<i64>(0, p - H), p) / static_cast<double>(H) + 1e-12;
        const double ratio = after / before;
        if (!best || ratio > best_ratio) {
          best = p;
          best_ratio = ratio;
        }
      }
      if (!best) return;
      const i64 p = *best;
      if (best_ratio >= 2.0) {
        // The ratio's best frame need not be where the sound first shows, so the search steps back
        // up to G frames. It takes the first frame above twice the highest earlier envelope value;
        // if none is, p stands.
        const i64 u = std::max(start, p - G);
        float T = 0.0f;
        for (i64 i = std::max<i64>(0, p - H); i < u; ++i) T = std::max(T, E(i));
        T *= 2.0f;
        at = p;
        for (i64 k = u, e = std::min<i64>(b, p + H); k < e; ++k) {
          if (E(k) > T) {
            at = k;
            break;
          }
        }
      } else {
        // A rise below double the energy counts only if the level holds: the K frames from one hop
        // before c need at least 80% of the mean energy of the K frames before the search range.
        // This rejects a ripple in a decaying sound.
        const i64 here = std::max<i64>(0, c - h);
        const double now = mean_square(here, std::min<i64>(n, here + Ki));
        const double earlier = mean_square(std::max<i64>(0, a - Ki), a);
        if (!(best_ratio > 1.0 && now >= 0.8 * earlier)) return;
        at = p;
      }
    }

    out.push_back(Onset{static_cast<std::uint64_t>(*at), static_cast<double>(*at) / sr,
                        v[static_cast<std::size_t>(j)]});
    // Keeps onsets at least D frames apart. A candidate whose whole range lies before this point
    // is dropped by the start test.
    next_allowed = *at + D;
  }

  // Picks every candidate whose envelope has come (all of them once the whole envelope is in), then
  // drops the envelope no later candidate reads.
  void pick_ready(bool all) {
    while (next_candidate < candidates.size()) {
      const i64 j = candidates[next_candidate];
      // Picking before the envelope reaches highest(j) would read zeros for frames still to come
      // and make the result depend on how the input is split.
      if (!all && env_received < highest(j)) break;
      pick(j);
      ++next_candidate;
    }
    if (next_candidate >= candidates.size()) {
      env.clear();
      env_base = env_received;
      return;
    }
    const i64 keep = lowest(candidates[next_candidate]);
    const i64 drop = std::min<i64>(keep - env_base, static_cast<i64>(env.size()));
    if (drop <= 0 || drop < static_cast<i64>(env.size()) / 2) return;
    env.erase(env.begin(), env.begin() + drop);
    env_base += drop;
  }
};

Detector::Detector(std::uint32_t sample_rate) : state_(std::make_unique<State>()) {
  State& st = *state_;
  st.sr = std::max<double>(sample_rate, 1.0);
  // Detection function: positive spectral flux of log magnitudes.
  st.K = transform_length(sample_rate, st.sr);
  st.Ki = static_cast<i64>(st.K);
  st.h = st.Ki / 4;
  st.w.resize(st.K);
  for (std::size_t i = 0; i < st.K; ++i) {
    st.w[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(st.K)));
  }
  const std::uint32_t sr_whole = std::max<std::uint32_t>(sample_rate, 1);
  const auto K32 = static_cast<std::uint32_t>(st.K);
  // At 48000 Hz with K 1024, the lower bin truncates to 0 and is raised to 1, and the upper is
  // 341, exclusive, giving 340 bins. Bin 0, the constant offset, is left out at any rate.
  st.lo_bin = std::max<std::uint32_t>(30u * K32 / sr_whole, 1u);
  st.hi_bin = std::min<std::uint32_t>(16000u * K32 / sr_whole, K32 / 2);
  st.used = st.lo_bin < st.hi_bin ? st.hi_bin - st.lo_bin : 0;
  st.fft_left = RealFft::create(st.K);
  st.fft_right = RealFft::create(st.K);
  st.remembered.assign(st.used, 0.0f);
  st.scale = 4000.0f / static_cast<float>(st.K);
  // Placement constants.
  const double sr = st.sr;
  // At 48000 Hz with K 1024 these give Q 32, R 96, H 512, G 128 and D 1440 frames. The lower
  // limits keep the spans usable at low rates.
  st.Q = std::max<i64>(static_cast<i64>(std::floor(sr / 1500.0)), 8);
  st.R = std::max<i64>(static_cast<i64>(std::floor(sr / 500.0)), 16);
  st.H = std::max<i64>(st.Ki / 2, 1);
  st.G = std::max<i64>(st.Ki / 8, 1);
  st.D = std::max<i64>(static_cast<i64>(std::round(0.03 * sr)), 1);
}

Detector::~Detector() = default;

void Detector::add(Frames frames) {
  State& st = *state_;
  if (st.ended || frames.empty()) return;
  st.received += static_cast<i64>(frames.size());
  if (!st.fft_left || !st.fft_right) return;
  st.hist.insert(st.hist.end(), frames.begin(), frames.end());
  // A hop runs once all frames before j·h have arrived, so the flux is the same however the input
  // is split.
  while (st.next_j * st.h <= st.received) {
    st.compute(st.next_j, st.received);
    ++st.next_j;
  }
  st.trim_hist();
}

bool Detector::needs_again() {
  State& st = *state_;
  if (st.ended) return st.next_candidate < st.candidates.size();
  st.ended = true;
  st.n = st.received;
  if (st.n == 0 || !st.fft_left || !st.fft_right) return false;
  const i64 n = st.n;
  // Runs on until the window has left the signal, so that a sound near the end still gets its
  // peak. With n 1000, K 256 and h 64 the last hop is 20, whose window starts at 1024.
  const i64 last_j = (n + st.Ki + st.h - 1) / st.h;  // ceil((n + K) / h), inclusive
  while (st.next_j <= last_j) {
    st.compute(st.next_j, n);
    ++st.next_j;
  }
  st.hist.clear();
  st.hist.shrink_to_fit();
  const std::vector<float>& v = st.v;

  // Peak picking against a local mean.
  st.peak = *std::max_element(v.begin(), v.end());
  if (!(static_cast<double>(st.peak) > 1e-6)) return false;
  const i64 vn = static_cast<i64>(v.size());
  std::vector<double> v_prefix(v.size() + 1, 0.0);
  for (i64 j = 0; j < vn; ++j) v_prefix[j + 1] = v_prefix[j] + v[j];
  for (i64 j = 0; j < vn; ++j) {
    const float prev = j > 0 ? v[j - 1] : 0.0f;
    const float next = j + 1 < vn ? v[j + 1] : 0.0f;
    // On a plateau only the last hop passes: 3, 5, 5, 2 gives the second 5.
    if (!(v[j] >= prev && v[j] > next)) continue;
    const i64 mlo = std::max<i64>(0, j - 16);
    const i64 mhi = std::min<i64>(vn - 1, j + 16);
    const double local_mean = (v_prefix[mhi + 1] - v_prefix[mlo]) / static_cast<double>(mhi - mlo + 1);
    // The hop must stand out from up to 33 hops around it as well as from the whole signal: with a
    // peak of 10 and a local mean of 2 it needs more than 0.5 + 3 = 3.5.
    if (!(static_cast<double>(v[j]) > 0.05 * static_cast<double>(st.peak) + 1.5 * local_mean)) continue;
    st.candidates.push_back(j);
  }
  return !st.candidates.empty();
}

void Detector::again(Frames frames) {
  State& st = *state_;
  // Frames are ignored before the first pass has ended and once no candidate is left, so a caller
  // may stop feeding when needs_again turns false.
  if (!st.ended || st.next_candidate >= st.candidates.size()) return;
  for (const Frame& f : frames) st.env.push_back(std::max(std::fabs(f.left), std::fabs(f.right)));
  st.env_received += static_cast<i64>(frames.size());
  st.pick_ready(false);
}

std::vector<Onset> Detector::finish() {
  State& st = *state_;
  if (!st.ended) (void)needs_again();
  // Settles the candidates still waiting; envelope frames that were not fed read as 0.
  st.pick_ready(true);
  std::vector<Onset> out = std::move(st.out);
  float strongest = 0.0f;
  for (const Onset& o : out) strongest = std::max(strongest, o.strength);
  // Strengths 12 and 3 become 1 and 0.25; the test avoids a division by zero when there are no
  // onsets.
  if (strongest > 0.0f) {
    for (Onset& o : out) o.strength /= strongest;
  }
  return out;
}

}  // namespace tavrin::analyze::onsets
