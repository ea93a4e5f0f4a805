// The synthesizer voices' filters over their work: each voice's sections alone (filter_from), and those of
// up to four voices side by side in the lanes of one register (filter_four), built for any x86-64 processor
// and for AVX2 with the same bits.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/cpu.hpp"
#include "dsp/lanes.hpp"
#include "dsp/synth.hpp"
#include "dsp/synth_common.hpp"

namespace tavrin::dsp {

namespace {

using synth_common::plain_spans;

// One section's sample for one channel, computed as one lane of SvfLanes::run computes it (doubled
// terms, the flush told by the bits): the same values as svf::State::run.
// From the doubled coefficients (a1d = a1 + a1 and so on) and the damping k.
[[gnu::always_inline]] inline float section_step(svf::State& st, float a1d, float a2d, float a3d, float k,
                                                 std::uint8_t type, float x) noexcept {
  const auto flush_bits = [](float n) {
    const auto bits = std::bit_cast<std::uint32_t>(n);
    return (bits & 0x7fffffffu) < std::bit_cast<std::uint32_t>(1e-15f) ? 0.0f : n;
  };
  const float d = x - st.ic2;
  const float band2 = a1d * st.ic1 + a2d * d;
  const float low2 = (st.ic2 + st.ic2) + a2d * st.ic1 + a3d * d;
  st.ic1 = flush_bits(band2 - st.ic1);
  st.ic2 = flush_bits(low2 - st.ic2);
  const float band = 0.5f * band2, low = 0.5f * low2;
  switch (type) {
    case svf::kLowpass:
      return low;
    case svf::kHighpass:
      return x - k * band - low;
    default:
      return k * band;
  }
}
[[gnu::always_inline]] inline float section_step(svf::State& st, const svf::Coefs& c, std::uint8_t type,
                                                 float x) noexcept {
  return section_step(st, c.a1 + c.a1, c.a2 + c.a2, c.a3 + c.a3, c.k, type, x);
}

// A section's doubled coefficients for samples from..to-1 of a voice's work (g and damping k per sample),
// as svf::Coefs::make and section_step make them, in a loop over the samples that runs in vector lanes.
struct DoubledCoefs {
  float a1d[64], a2d[64], a3d[64];

  void make(const float* g, const float* k, int from, int to) noexcept {
    for (int i = from; i < to; ++i) {
      const float a1 = 1.0f / (g[i] * (g[i] + k[i]) + 1.0f);
      const float a2 = g[i] * a1;
      const float a3 = g[i] * a2;
      a1d[i] = a1 + a1;
      a2d[i] = a2 + a2;
      a3d[i] = a3 + a3;
    }
  }
};

}  // namespace

// Runs a voice's filters alone over its work from sample `from` on and turns the work's filter input into
// the filter's output (the mix takes it times the level).
void Synth::filter_from(VoiceWork& w, int from) noexcept {
  // The filter type and slope are fixed for the loop (no per-sample tests on them, the sections' state
  // and both coefficient sets in registers). With the plain spans on, each section steps as one lane of
  // SvfLanes does (the same values as svf::State::run, on a shorter chain); off, by svf::State::run.
  const bool lane_form = plain_spans.load(std::memory_order_relaxed);
  const auto run = [&]<int chans, bool fixed, std::uint8_t type, bool slope24>() {
    auto sec = w.voice->sec;  // in locals for the loop
    svf::Coefs c1 = svf::Coefs::make(w.g[0], w.k1[0]), c2 = svf::Coefs::make(w.g[0], w.k2[0]);
    // With coefficients per sample, the lane form makes them for the whole run first (their divisions in
    // vector lanes, off the sections' chains).
    DoubledCoefs d1, d2;
    if constexpr (!fixed) {
      if (lane_form) {
        d1.make(w.g, w.k1, from, w.done);
        if constexpr (slope24) d2.make(w.g, w.k2, from, w.done);
      }
    }
    const auto loop = [&]<bool kLane>() {
      for (int k = from; k < w.done; ++k) {
        if constexpr (kLane && !fixed) {
          for (int c = 0; c < chans; ++c) {
            float s = w.x[c][k];
            s = section_step(sec[0][c], d1.a1d[k], d1.a2d[k], d1.a3d[k], w.k1[k], type, s);
            if constexpr (slope24)
              s = section_step(sec[1][c], d2.a1d[k], d2.a2d[k], d2.a3d[k], w.k2[k], type, s);
            w.x[c][k] = s;
          }
          continue;
        }
        if constexpr (!fixed) c1 = svf::Coefs::make(w.g[k], w.k1[k]);
        if constexpr (slope24 && !fixed) c2 = svf::Coefs::make(w.g[k], w.k2[k]);
        for (int c = 0; c < chans; ++c) {
          float s = w.x[c][k];
          if constexpr (kLane) {
            s = section_step(sec[0][c], c1, type, s);
            if constexpr (slope24) s = section_step(sec[1][c], c2, type, s);
          } else {
            s = sec[0][c].run(c1, type, s);
            if constexpr (slope24) s = sec[1][c].run(c2, type, s);
          }
          w.x[c][k] = s;
        }
      }
    };
    lane_form ? loop.template operator()<true>() : loop.template operator()<false>();
    w.voice->sec = sec;
  };
  const auto with_type = [&]<int chans, bool fixed, bool slope24>() {
    switch (flt_type_) {
      case svf::kLowpass:
        return run.template operator()<chans, fixed, svf::kLowpass, slope24>();
      case svf::kHighpass:
        return run.template operator()<chans, fixed, svf::kHighpass, slope24>();
      default:
        return run.template operator()<chans, fixed, svf::kBandpass, slope24>();
    }
  };
  const auto with_slope = [&]<int chans, bool fixed>() {
    slope24_ ? with_type.template operator()<chans, fixed, true>()
             : with_type.template operator()<chans, fixed, false>();
  };
  if (stereo_unison_) {
    w.fixed ? with_slope.template operator()<2, true>() : with_slope.template operator()<2, false>();
  } else {
    w.fixed ? with_slope.template operator()<1, true>() : with_slope.template operator()<1, false>();
  }
  finish_work(w);
}

// The filter states made safe.
void Synth::finish_work(VoiceWork& w) noexcept {
  for (auto& sec : w.voice->sec) {
    for (auto& st : sec) {
      if (!st.finite()) st.clear();
    }
  }
}

namespace {

// The filter sections of four voices (and their channels) in the lanes of one register: lane 2i + c is voice
// i's channel c (stereo), lane i voice i's only channel (mono). Each lane computes what svf::State::run
// computes, operation for operation, so each voice's samples are its own.
template <int Lanes>
struct SvfLanes {
  using V = lanes<float, Lanes>;
  using M = lanes<std::int32_t, Lanes>;
  V ic1, ic2;

  // Zero where -1e-15 < n < 1e-15, told by the bits without the sign (a NaN's are above the bound too,
  // as its comparisons are false): two integer steps rather than two comparisons on the states' chains.
  [[gnu::always_inline]] static V flush(V n) {
    const M bits = reinterpret_cast<M>(n);
    const M tiny = (bits & 0x7fffffff) < std::bit_cast<std::int32_t>(1e-15f);
    return reinterpret_cast<V>(bits & ~tiny);
  }
  // The doubled band and low pass come as sums of doubled terms: doubling is exact and commutes with the
  // rounding of products and sums (the values stay far from the float range's ends), so 2·band and 2·low
  // are the same bits while the states' chains lose a step; band and low are then the halves.
  [[gnu::always_inline]] V run(V a1, V a2, V a3, V k, std::uint8_t type, V x) {
    return run_doubled(a1 + a1, a2 + a2, a3 + a3, k, type, x);
  }
  // From the doubled coefficients (a1d = a1 + a1 and so on).
  [[gnu::always_inline]] V run_doubled(V a1d, V a2d, V a3d, V k, std::uint8_t type, V x) {
    const V d = x - ic2;
    const V band2 = a1d * ic1 + a2d * d;
    const V low2 = (ic2 + ic2) + a2d * ic1 + a3d * d;
    const V n1 = band2 - ic1;
    const V n2 = low2 - ic2;
    ic1 = flush(n1);
    ic2 = flush(n2);
    const V band = 0.5f * band2, low = 0.5f * low2;
    switch (type) {
      case svf::kLowpass:
        return low;
      case svf::kHighpass:
        return x - k * band - low;
      default:
        return k * band;
    }
  }
};

// What run_four reads and writes of the four voices: per voice its channels' samples, its coefficients per
// sample of both sections and its sections' states.
// A voice's work is one block of floats: its channels' samples, then its g and dampings per sample, each
// 64 long (so that the loop keeps one pointer per voice).
struct FourVoices {
  static constexpr int kRight = 64, kG = 128, kK1 = 192, kK2 = 256;
  float* x[4];  // each voice's left channel; its right one and its coefficients at the offsets above
  svf::State* state[4][2][2];  // [voice][section][channel]
  // Coefficients per sample: each voice's doubled ones per section, made ahead of the loop.
  const DoubledCoefs* doubled[2][4];  // [section][voice]
};

// `Fixed`: every voice's coefficients hold for every sample (only the first are read); they are put in lanes
// once. Else every voice's are read per sample.
template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
[[gnu::always_inline]] inline void run_four_kernel(const FourVoices& f, int n) {
  constexpr int L = 4 * Chans;
  using S = SvfLanes<L>;
  using V = typename S::V;
  using Q = lanes<float, 4>;
  S sec[2];
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) {
        sec[s].ic1[i * Chans + c] = f.state[i][s][c]->ic1;
        sec[s].ic2[i * Chans + c] = f.state[i][s][c]->ic2;
      }
    }
  }
  struct LaneCoefs {
    V a1, a2, a3, k;
  };
  // Each lane's svf::Coefs::make(g, k), by the same operations.
  // (The lambdas that take or give vectors are inlined: built apart, they would not be built for the
  // kernel's registers, and a vector passed between the two builds is read wrongly.)
  const auto make = [](V g, V k) __attribute__((always_inline)) {
    LaneCoefs l;
    l.k = k;
    l.a1 = 1.0f / (g * (g + k) + 1.0f);
    l.a2 = g * l.a1;
    l.a3 = g * l.a2;
    return l;
  };
  // The four voices' values at sample k, each in its voice's lanes (one shuffle spreads the four).
  const auto at = [&](int offset, int k) __attribute__((always_inline)) {
    const Q q = {f.x[0][offset + k], f.x[1][offset + k], f.x[2][offset + k], f.x[3][offset + k]};
    if constexpr (Chans == 2)
      return V(__builtin_shufflevector(q, q, 0, 0, 1, 1, 2, 2, 3, 3));
    else
      return V(q);
  };
  // The four voices' doubled coefficients of section s at sample k, and its damping where the output reads
  // it (only the low pass does not).
  const auto doubled_at = [&](int s, int k) __attribute__((always_inline)) {
    const auto spread = [&](auto row) __attribute__((always_inline)) {
      const auto one = [&](int i) __attribute__((always_inline)) {
        return (f.doubled[s][i]->*row)[k];
      };
      const Q q = {one(0), one(1), one(2), one(3)};
      if constexpr (Chans == 2)
        return V(__builtin_shufflevector(q, q, 0, 0, 1, 1, 2, 2, 3, 3));
      else
        return V(q);
    };
    LaneCoefs l{};
    l.a1 = spread(&DoubledCoefs::a1d);
    l.a2 = spread(&DoubledCoefs::a2d);
    l.a3 = spread(&DoubledCoefs::a3d);
    if constexpr (Type != svf::kLowpass) l.k = at(s == 0 ? FourVoices::kK1 : FourVoices::kK2, k);
    return l;
  };
  LaneCoefs first{}, second{};
  if constexpr (Fixed) {
    const V g = at(FourVoices::kG, 0);
    first = make(g, at(FourVoices::kK1, 0));
    if constexpr (Slope24) second = make(g, at(FourVoices::kK2, 0));
  }
  for (int k = 0; k < n; ++k) {
    V x;
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) x[i * Chans + c] = f.x[i][c * FourVoices::kRight + k];
    }
    V y;
    if constexpr (Fixed) {
      y = sec[0].run(first.a1, first.a2, first.a3, first.k, Type, x);
    } else {
      first = doubled_at(0, k);
      y = sec[0].run_doubled(first.a1, first.a2, first.a3, first.k, Type, x);
    }
    if constexpr (Slope24) {
      if constexpr (Fixed) {
        y = sec[1].run(second.a1, second.a2, second.a3, second.k, Type, y);
      } else {
        second = doubled_at(1, k);
        y = sec[1].run_doubled(second.a1, second.a2, second.a3, second.k, Type, y);
      }
    }
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) f.x[i][c * FourVoices::kRight + k] = y[i * Chans + c];
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < Chans; ++c) {
        f.state[i][s][c]->ic1 = sec[s].ic1[i * Chans + c];
        f.state[i][s][c]->ic2 = sec[s].ic2[i * Chans + c];
      }
    }
  }
}

// The kernel built for any x86-64 processor and for AVX2, the same bits; base::cpu picks one.
template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
void run_four_portable(const FourVoices& f, int n) {
  run_four_kernel<Chans, Fixed, Type, Slope24>(f, n);
}

template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
[[gnu::target("avx2")]] void run_four_avx2(const FourVoices& f, int n) {
  run_four_kernel<Chans, Fixed, Type, Slope24>(f, n);
}

template <int Chans, bool Fixed, std::uint8_t Type, bool Slope24>
void run_four(const FourVoices& f, int n) {
  if (base::cpu::avx2())
    run_four_avx2<Chans, Fixed, Type, Slope24>(f, n);
  else
    run_four_portable<Chans, Fixed, Type, Slope24>(f, n);
}

template <int Chans, bool Fixed>
void run_four_of(const FourVoices& f, int n, std::uint8_t type, bool slope24) {
  const auto with = [&]<std::uint8_t Type>() {
    slope24 ? run_four<Chans, Fixed, Type, true>(f, n) : run_four<Chans, Fixed, Type, false>(f, n);
  };
  switch (type) {
    case svf::kLowpass:
      return with.template operator()<svf::kLowpass>();
    case svf::kHighpass:
      return with.template operator()<svf::kHighpass>();
    default:
      return with.template operator()<svf::kBandpass>();
  }
}

}  // namespace

// The filters of the first `count` (2 to 4) voices' work side by side (in vector lanes) up to the shortest
// one, then each on alone; then the outputs times the levels. With fewer than four, the last voice takes
// the spare lanes too: its copies compute and write the same values.
void Synth::filter_four(VoiceWork* const* w, int count) noexcept {
  static_assert(offsetof(VoiceWork, x[1]) - offsetof(VoiceWork, x) == FourVoices::kRight * sizeof(float));
  static_assert(offsetof(VoiceWork, g) - offsetof(VoiceWork, x) == FourVoices::kG * sizeof(float));
  static_assert(offsetof(VoiceWork, k1) - offsetof(VoiceWork, x) == FourVoices::kK1 * sizeof(float));
  static_assert(offsetof(VoiceWork, k2) - offsetof(VoiceWork, x) == FourVoices::kK2 * sizeof(float));
  const std::uint8_t type = flt_type_;
  const bool slope24 = slope24_;
  int both = w[0]->done;
  for (int i = 1; i < count; ++i) both = std::min(both, w[i]->done);
  FourVoices f;
  for (int i = 0; i < 4; ++i) {
    VoiceWork& x = *w[std::min(i, count - 1)];
    f.x[i] = x.x[0];
    for (int c = 0; c < 2; ++c) {
      for (int s = 0; s < 2; ++s) f.state[i][s][c] = &x.voice->sec[s][c];
    }
  }
  bool fixed = true;
  for (int i = 0; i < count; ++i) fixed = fixed && w[i]->fixed;
  DoubledCoefs doubled[2][4];
  if (!fixed) {
    // The lanes read every voice's coefficients per sample: a voice whose first hold has them written out,
    // then each voice's made for the run ahead of the loop (their divisions in vector lanes, off the
    // sections' chains).
    for (int i = 0; i < count; ++i) {
      VoiceWork& x = *w[i];
      if (x.fixed) {
        const int to = std::max(both, 1);
        std::fill(x.g + 1, x.g + to, x.g[0]);
        std::fill(x.k1 + 1, x.k1 + to, x.k1[0]);
        if (slope24) std::fill(x.k2 + 1, x.k2 + to, x.k2[0]);
      }
      doubled[0][i].make(x.g, x.k1, 0, both);
      if (slope24) doubled[1][i].make(x.g, x.k2, 0, both);
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 4; ++i) f.doubled[s][i] = &doubled[s][std::min(i, count - 1)];
  }
  if (stereo_unison_) {
    fixed ? run_four_of<2, true>(f, both, type, slope24) : run_four_of<2, false>(f, both, type, slope24);
  } else {
    fixed ? run_four_of<1, true>(f, both, type, slope24) : run_four_of<1, false>(f, both, type, slope24);
  }
  for (int i = 0; i < count; ++i) filter_from(*w[i], both);
}

}  // namespace tavrin::dsp
