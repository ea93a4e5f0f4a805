// Voice engine of the SoundFont core. Everything after `create` runs on the owning (audio) thread.
#include "dsp/soundfont/synthesizer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "base/cpu.hpp"
#include "dsp/lanes.hpp"
#include "dsp/soundfont/wide_voices.hpp"
#include "fmt/format.h"

namespace tavrin::dsp::corvane {

namespace {

constexpr double kLnQuiet = -6.907755278982137;  // ln 0.001
constexpr double kTiny = 7.006492321624085e-46;  // 2^-150

// fmod(x, p) for x ≥ 0 and p > 0, exactly: fmod is exact, and x − n·p for the floor n of the quotient is
// representable, so one fused multiply-add gives it. A quotient rounded across an integer leaves the range
// and takes the library's loop instead.
double remainder_of(double x, double p) {
  if (x < p) return x;
  const double n = std::floor(x / p);
  const double r = std::fma(-n, p, x);
  return n < 4503599627370496.0 && r >= 0.0 && r < p ? r : std::fmod(x, p);
}

double timecents(int tc) {
  return std::exp2(static_cast<double>(tc) / 1200.0);
}
double abs_cents_hz(int c) {
  return 8.176 * std::exp2(static_cast<double>(c) / 1200.0);
}

enum class Stage : std::uint8_t { Delay, Attack, Hold, Decay, Release };

struct VolumeEnvelope {
  double delay = 0, attack = 0, hold = 0, decay = 0, release = 0;
  double sustain = 1, decay_slope = 0, release_slope = 0;
  double rate = 48000;
  std::uint64_t frames = 0;
  Stage stage = Stage::Delay;
  double value = 0, priority = 4;
  double release_time = 0, release_value = 0;
  // The decay fell to the sustain level: it only falls further, so the level holds until the release and
  // the exponential need not be taken again.
  bool sustaining = false;

  void start(double d, double a, double h, double dc, double s, double r, double sample_rate) {
    delay = d, attack = a, hold = h, decay = dc, sustain = s, release = r, rate = sample_rate;
    decay_slope = -9.226 / decay;
    release_slope = -9.226 / release;
    sustaining = false;
    frames = 0;
    stage = Stage::Delay;
    evaluate();
  }
  void start_release() {
    release_time = static_cast<double>(frames) / rate;
    release_value = value;
    stage = Stage::Release;
  }
  // Returns false when the voice has fallen silent.
  bool evaluate() {
    // Holding the sustain level: later times keep the decay stage (they only grow), the value and the
    // priority as the last block left them.
    if (sustaining && stage == Stage::Decay) return value > 0.001;
    const double t = static_cast<double>(frames) / rate;
    if (stage != Stage::Release) {
      if (t < delay) {
        stage = Stage::Delay;
      } else if (t < delay + attack) {
        stage = Stage::Attack;
      } else if (t < delay + attack + hold) {
        stage = Stage::Hold;
      } else {
        stage = Stage::Decay;
      }
    }
    switch (stage) {
      case Stage::Delay:
        value = 0;
        priority = 4;
        return true;
      case Stage::Attack:
        value = (t - delay) / attack;
        priority = value + 3;
        return true;
      case Stage::Hold:
        value = 1;
        priority = 3;
        return true;
      case Stage::Decay: {
        const double x = decay_slope * (t - (delay + attack + hold));
        const double e = x < kLnQuiet ? 0.0 : std::exp(x);
        sustaining = e <= sustain;
        value = std::max(e, sustain);
        priority = value + 1;
        return value > 0.001;
      }
      case Stage::Release: {
        const double x = release_slope * (t - release_time);
        value = x < kLnQuiet ? 0.0 : release_value * std::exp(x);
        priority = value;
        return value > 0.001;
      }
    }
    return true;
  }
  bool advance(int n) {
    frames += static_cast<std::uint64_t>(n);
    return evaluate();
  }
};

struct ModulationEnvelope {
  double delay = 0, attack = 0, hold = 0, decay = 0, release = 0, sustain = 1;
  double rate = 48000;
  std::uint64_t frames = 0;
  Stage stage = Stage::Delay;
  double value = 0, release_value = 0, release_end = 0;

  void start(double d, double a, double h, double dc, double s, double r, double sample_rate) {
    delay = d, attack = a, hold = h, decay = dc, sustain = s, release = r, rate = sample_rate;
    frames = 0;
    stage = Stage::Delay;
    evaluate();
  }
  void start_release() {
    release_value = value;
    release_end = static_cast<double>(frames) / rate + release;
    stage = Stage::Release;
  }
  void evaluate() {
    const double t = static_cast<double>(frames) / rate;
    if (stage == Stage::Release) {
      const double v = release_value * (release_end - t) / release;
      value = v > kTiny ? v : 0.0;
      return;
    }
    if (t < delay) {
      stage = Stage::Delay;
      value = 0;
    } else if (t < delay + attack) {
      stage = Stage::Attack;
      value = (t - delay) / attack;
    } else if (t < delay + attack + hold) {
      stage = Stage::Hold;
      value = 1;
    } else {
      stage = Stage::Decay;
      value = std::max((delay + attack + hold + decay - t) / decay, sustain);
    }
  }
  // `used`: whether the voice reads the value; otherwise only the time moves on (the value, finite and
  // never negative, enters the pitch and the cutoff only times a zero depth, which a stale value gives
  // just as well).
  void advance(int n, bool used) {
    frames += static_cast<std::uint64_t>(n);
    if (used) evaluate();
  }
};

struct Lfo {
  bool active = false;
  double delay = 0, period = 1, rate = 48000;
  std::uint64_t frames = 0;
  double value = 0;

  void start(double freq, double d, double sample_rate) {
    active = freq > 0.001;
    delay = d;
    period = active ? 1.0 / freq : 1.0;
    rate = sample_rate;
    frames = 0;
    value = 0;
  }
  void advance(int n) {
    if (active) frames += static_cast<std::uint64_t>(n);
  }
  // The value at the present frame. A voice evaluates only the LFOs whose depths are not zero: a product
  // with a zero depth is a zero whatever the value.
  void evaluate() {
    if (!active) return;
    const double t = static_cast<double>(frames) / rate;
    if (t < delay) {
      value = 0;
      return;
    }
    const double p = remainder_of(t - delay, period) / period;
    value = p < 0.25 ? 4 * p : p < 0.75 ? 4 * (0.5 - p) : 4 * (p - 1);
  }
};

struct LowPass {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  bool on = false;
  double cutoff = 0;

  void set(double fc, double resonance, double rate) {
    cutoff = fc;
    on = fc < 0.499 * rate;
    if (!on) return;
    const double w = 2 * std::numbers::pi * fc / rate;
    const double q = resonance - 0.29289323 / ((resonance - 1) * 6 + 1);
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    b0 = (1 - c) / 2 / a0;
    b2 = b0;
    b1 = (1 - c) / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
  }
  // One sample through the filter (while on). The feedback term of the newest output is subtracted last, so
  // only one multiply and one subtraction separate consecutive outputs.
  float step(float s) {
    const double x = s;
    double y = b0 * x + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1;
    if (std::fabs(y) < 1e-20) y = 0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
  }
  void process(std::span<float> block) {
    if (!on) {
      if (block.size() >= 2) {
        x1 = y1 = block[block.size() - 1];
        x2 = y2 = block[block.size() - 2];
      }
      return;
    }
    for (float& s : block) {
      const double x = s;
      double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      if (std::fabs(y) < 1e-20) y = 0;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      s = static_cast<float>(y);
    }
  }
};

// What a block takes from its channel, worked out once per render call for all the channel's voices (the
// same operations in the same order as inside a voice): the channel's part of the pitch in semitones, the
// modulation wheel's vibrato depth, the volume and expression factor and the pan less 50 (percent).
// (No member initializers: a render call's table of them is filled only for the channels it plays.)
struct ChannelTerms {
  bool hold_pedal;
  bool modulated;
  double pitch, vibrato, cv, pan;

  explicit ChannelTerms(const Channel& ch)
      : hold_pedal(ch.hold_pedal),
        modulated(ch.modulation != 0),
        pitch(ch.tune + (static_cast<double>(ch.fine_tune) - 8192.0) / 8192.0 + ch.coarse_tune +
              ch.pitch_bend * ((ch.bend_range % 128) * 0.01 + ch.bend_range / 128)),
        vibrato(ch.modulation * 50.0 / 16383.0 * 0.01),
        cv(std::clamp<std::int16_t>(ch.volume, 0, 16383) / 16383.0 *
           std::clamp<std::int16_t>(ch.expression, 0, 16383) / 16383.0),
        pan(ch.pan * 100.0 / 16383.0 - 50.0) {}
  ChannelTerms() = default;
};

enum class LoopMode : std::uint8_t { None, Continuous, UntilRelease };
enum class NoteState : std::uint8_t { Playing, ReleaseRequested, Released };

static_assert(std::endian::native == std::endian::little, "the grouped voices read two points as one word");

// The unchecked frames of N filtered voices side by side, one lane per voice: each lane computes what
// LowPass::step and the linear interpolation compute for its voice, operation for operation (no
// contraction, the same order), so a lane's values are the voice's own whatever the vector width.
template <int N>
struct GroupRun {
  std::int64_t pos[N], step[N];
  const std::int16_t* wave;  // the bank's wave data, which all voices of a synthesizer read
  float* out[N];
  double b0[N], b1[N], b2[N], a1[N], a2[N], x1[N], x2[N], y1[N], y2[N];
};

// W lanes of each element type a group needs.
template <int W>
struct GroupLanes {
  using D = lanes<double, W>;
  using M = lanes<std::int64_t, W>;
  using F = lanes<float, W>;
  using I = lanes<std::int32_t, W>;
};

// N voices in N/W vectors of W lanes.
template <int N, int W>
[[gnu::always_inline]] inline void run_group_frames(GroupRun<N>& g, std::int64_t r) {
  using D = typename GroupLanes<W>::D;
  using M = typename GroupLanes<W>::M;
  using F = typename GroupLanes<W>::F;
  using I = typename GroupLanes<W>::I;
  constexpr int G = N / W;
  D b0[G], b1[G], b2[G], a1[G], a2[G], x1[G], x2[G], y1[G], y2[G], tiny;
  M abs_mask;
  for (int j = 0; j < W; ++j) {
    tiny[j] = 1e-20;
    abs_mask[j] = 0x7FFFFFFFFFFFFFFF;
  }
  for (int q = 0; q < G; ++q) {
    for (int j = 0; j < W; ++j) {
      const int i = q * W + j;
      b0[q][j] = g.b0[i], b1[q][j] = g.b1[i], b2[q][j] = g.b2[i], a1[q][j] = g.a1[i], a2[q][j] = g.a2[i];
      x1[q][j] = g.x1[i], x2[q][j] = g.x2[i], y1[q][j] = g.y1[i], y2[q][j] = g.y2[i];
    }
  }
  std::int64_t pos[N];
  for (int i = 0; i < N; ++i) pos[i] = g.pos[i];
  // The positions also run in vectors, for the fractions: a 24-bit fraction placed in the mantissa of
  // 2^52 and 2^52 taken away is the fraction exactly.
  M posv[G], stepv[G], frac_mask, exponent;
  for (int j = 0; j < W; ++j) {
    frac_mask[j] = 0xFFFFFF;
    exponent[j] = 0x4330000000000000;
  }
  for (int q = 0; q < G; ++q) {
    for (int j = 0; j < W; ++j) posv[q][j] = pos[q * W + j], stepv[q][j] = g.step[q * W + j];
  }
  const std::int16_t* const wave = g.wave;
  for (std::int64_t k = 0; k < r; ++k) {
    for (int q = 0; q < G; ++q) {
      // A voice's point and the next are read together as one 32-bit word (the next point in its high
      // half, the machine being little-endian), split in the vector and widened together (exactly).
      I pair;
      for (int j = 0; j < W; ++j) {
        const int i = q * W + j;
        const std::int64_t at = pos[i] >> 24;
        std::memcpy(&pair[j], wave + at, sizeof(std::int32_t));
      }
      const I i0 = (pair << 16) >> 16;
      const I i1 = pair >> 16;
      const D frac =
          (reinterpret_cast<D>((posv[q] & frac_mask) | exponent) - 4503599627370496.0) / 16777216.0;
      posv[q] += stepv[q];
      const D p0 = __builtin_convertvector(i0, D);
      const D p1 = __builtin_convertvector(i1, D);
      const F narrow = __builtin_convertvector((p0 + (p1 - p0) * frac) / 32768.0, F);
      const D x = __builtin_convertvector(narrow, D);
      D y = b0[q] * x + b1[q] * x1[q] + b2[q] * x2[q] - a2[q] * y2[q] - a1[q] * y1[q];
      const M small = reinterpret_cast<D>(reinterpret_cast<M>(y) & abs_mask) < tiny;
      y = reinterpret_cast<D>(reinterpret_cast<M>(y) & ~small);
      x2[q] = x1[q], x1[q] = x, y2[q] = y1[q], y1[q] = y;
      const F o = __builtin_convertvector(y, F);
      for (int j = 0; j < W; ++j) g.out[q * W + j][k] = o[j];
    }
    for (int i = 0; i < N; ++i) pos[i] += g.step[i];
  }
  for (int i = 0; i < N; ++i) g.pos[i] = pos[i];
  for (int q = 0; q < G; ++q) {
    for (int j = 0; j < W; ++j) {
      const int i = q * W + j;
      g.x1[i] = x1[q][j], g.x2[i] = x2[q][j], g.y1[i] = y1[q][j], g.y2[i] = y2[q][j];
    }
  }
}

// The same in 256-bit vectors where base::cpu gives AVX2 (the same bits: no fused multiply-adds).
#define TAVRIN_GROUP(N, W)                                                           \
  [[gnu::target("avx2")]] void run_group##N##_avx2(GroupRun<N>& g, std::int64_t r) { \
    run_group_frames<N, W>(g, r);                                                    \
  }                                                                                  \
  void run_group##N##_portable(GroupRun<N>& g, std::int64_t r) {                     \
    run_group_frames<N, W>(g, r);                                                    \
  }                                                                                  \
  void run_group##N(GroupRun<N>& g, std::int64_t r) {                                \
    if (base::cpu::avx2()) return run_group##N##_avx2(g, r);                         \
    run_group##N##_portable(g, r);                                                   \
  }
TAVRIN_GROUP(4, 4)
TAVRIN_GROUP(8, 4)
TAVRIN_GROUP(2, 2)
#undef TAVRIN_GROUP

}  // namespace

class Voice {
 public:
  Voice(int block_size, int sample_rate)
      : block_(static_cast<std::size_t>(block_size)),
        next_(static_cast<std::size_t>(block_size)),
        n_(block_size),
        rate_(sample_rate),
        min_note_length_(static_cast<std::uint64_t>(sample_rate / 500)) {}

  bool active = false;
  bool listed = false;  // in the synthesizer's list of sounding voices
  int slot = 0;         // index in the synthesizer's voice table
  NoteState state = NoteState::Playing;
  int exclusive_class = 0, channel = 0, key = 0, velocity = 0;
  std::uint64_t frames_played = 0;
  double note_gain = 0;
  VolumeEnvelope vol;

  double steal_priority() const { return note_gain < 0.001 ? 0.0 : vol.priority; }

  void start(const SoundFont& sf, const PresetRegion& pr, const InstrumentRegion& ir, int ch, int k,
             int vel) {
    const auto g = [&](int i) {
      return static_cast<int>(pr.gens[static_cast<std::size_t>(i)]) + ir.gens[static_cast<std::size_t>(i)];
    };
    const auto ig = [&](int i) { return static_cast<int>(ir.gens[static_cast<std::size_t>(i)]); };
    const double rate = rate_;
    wave_ = sf.wave_data.data();
    wave_count_ = static_cast<std::int64_t>(sf.wave_data.size());
    exclusive_class = ig(gen::ExclusiveClass);
    channel = ch;
    key = k;
    velocity = vel;
    const double f = 60.0 - k;

    const double q_db = g(gen::InitialFilterQ) * 0.1;
    note_gain = std::pow(
        10.0, std::min(40.0 * std::log10(vel / 127.0) - 0.04 * g(gen::InitialAttenuation) - 0.5 * q_db, 0.0) /
                  20.0);
    cutoff_ = abs_cents_hz(g(gen::InitialFilterFc));
    resonance_ = std::pow(10.0, q_db / 20.0);
    vib_to_pitch_ = g(gen::VibLfoToPitch) * 0.01;
    mod_to_pitch_ = g(gen::ModLfoToPitch) * 0.01;
    env_to_pitch_ = g(gen::ModEnvToPitch) * 0.01;
    mod_to_fc_ = g(gen::ModLfoToFilterFc);
    env_to_fc_ = g(gen::ModEnvToFilterFc);
    dynamic_cutoff_ = mod_to_fc_ != 0 || env_to_fc_ != 0;
    tremolo_db_ = g(gen::ModLfoToVolume) * 0.1;
    tremolo_ = tremolo_db_ > 0.05;
    pan_ = std::clamp(g(gen::Pan) * 0.1, -50.0, 50.0);

    vol.start(timecents(g(gen::DelayVolEnv)), timecents(g(gen::AttackVolEnv)),
              timecents(g(gen::HoldVolEnv)) * std::exp2(f * g(gen::KeynumToVolEnvHold) / 1200.0),
              timecents(g(gen::DecayVolEnv)) * std::exp2(f * g(gen::KeynumToVolEnvDecay) / 1200.0),
              std::min(std::pow(10.0, -g(gen::SustainVolEnv) / 200.0), 1.0),
              std::max(timecents(g(gen::ReleaseVolEnv)), 0.01), rate);
    mod_env_.start(timecents(g(gen::DelayModEnv)), timecents(g(gen::AttackModEnv)) * (145.0 - vel) / 144.0,
                   timecents(g(gen::HoldModEnv)) * std::exp2(f * g(gen::KeynumToModEnvHold) / 1200.0),
                   timecents(g(gen::DecayModEnv)) * std::exp2(f * g(gen::KeynumToModEnvDecay) / 1200.0),
                   std::clamp(1.0 - g(gen::SustainModEnv) / 1000.0, 0.0, 1.0),
                   timecents(g(gen::ReleaseModEnv)), rate);
    vib_lfo_.start(abs_cents_hz(g(gen::FreqVibLfo)), timecents(g(gen::DelayVibLfo)), rate);
    mod_lfo_.start(abs_cents_hz(g(gen::FreqModLfo)), timecents(g(gen::DelayModLfo)), rate);

    // Oscillator: the sample's points moved by the instrument's offsets, held inside the wave data
    // (the reader's sanity check already refuses banks whose points fall outside it).
    const SampleSpan span = sample_span(ir);
    const auto inside = [&](std::int64_t v) {
      return std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(wave_count_ - 1, 0));
    };
    start_ = inside(span.start);
    end_ = inside(span.end);
    loop_start_ = inside(span.loop_start);
    loop_end_ = inside(span.loop_end);
    root_key_ = ig(gen::OverridingRootKey) != -1 ? ig(gen::OverridingRootKey) : ir.original_pitch;
    tune_ = (g(gen::FineTune) + ir.pitch_correction) * 0.01 + g(gen::CoarseTune);
    scale_ = g(gen::ScaleTuning) * 0.01;
    const int modes = ig(gen::SampleModes);
    loop_mode_ = modes == 1 ? LoopMode::Continuous : modes == 3 ? LoopMode::UntilRelease : LoopMode::None;
    looping_ = loop_mode_ != LoopMode::None && loop_start_ < loop_end_;
    position_ = start_ << 24;
    ratio_ = std::max(static_cast<double>(ir.sample_rate), 0.0) / rate;
    last_pitch_ = std::numeric_limits<double>::quiet_NaN();  // the step depends on the ratio too
    finished_ = false;
    silent_ = false;

    filter_ = LowPass{};
    filter_.set(cutoff_, resonance_, rate);
    if (!filter_.on) filter_.cutoff = cutoff_;
    prev_cutoff_ = cutoff_;

    glide_offset_ = 0;
    glide_step_ = 0;
    glide_blocks_ = 0;
    frames_played = 0;
    read_pos_ = n_;  // block buffer empty
    pending_ = false;
    first_block_ = true;
    state = NoteState::Playing;
    active = true;
  }

  void slide_to(int to, std::uint32_t blocks) {
    if (blocks == 0) {
      key = to;
      glide_offset_ = 0;
      glide_blocks_ = 0;
      return;
    }
    glide_offset_ += static_cast<double>(key - to);
    key = to;
    glide_step_ = -glide_offset_ / blocks;
    glide_blocks_ = blocks;
  }

  // True when this voice needs its next block within the next `frames` frames.
  bool needs_block(std::size_t frames) const {
    return active && static_cast<std::size_t>(n_ - read_pos_) < frames;
  }

  // Adds this voice's next frames into the mix buffers. A block made ahead (make_pending) is used before
  // making one here.
  // `wide`: wide_lanes(), taken once per render call.
  void render(const ChannelTerms& ch, float master, std::span<float> left, std::span<float> right,
              bool wide) {
    std::size_t at = 0;
    const std::size_t n = left.size();
    while (at < n && active) {
      if (read_pos_ >= n_) {
        const bool ok = pending_ ? pending_ok_ : make_block(ch, master);
        pending_ = false;
        if (!ok) {
          active = false;
          return;
        }
        std::swap(block_, next_);
        mix_ = next_mix_;
        read_pos_ = 0;
      }
      const int take = std::min<int>(n_ - read_pos_, static_cast<int>(n - at));
      mix(take, left.data() + at, right.data() + at, wide);
      at += static_cast<std::size_t>(take);
      read_pos_ += take;
    }
  }

  // Makes the next block ahead of its use, kept until render reaches it: the first part (envelopes,
  // pitch, filter); false when the voice ends there. Then the oscillator (alone or beside another voice's,
  // make_pending_pair) and the last part, finish_pending.
  bool begin_pending(const ChannelTerms& ch) {
    pending_ = true;
    pending_ok_ = false;
    return prepare(ch, pending_step_);
  }
  void oscillate_pending() { pending_got_ = oscillate_into(pending_step_); }
  void finish_pending(const ChannelTerms& ch, float master) {
    pending_ok_ = finish(ch, master, pending_got_);
  }
  bool filtering() const { return filter_.on; }
  // The voice was found silent for good (finish): its blocks advance the wave position only.
  bool silent() const { return silent_; }
  void skip_pending() { pending_got_ = skip_wave(pending_step_); }

  // The same block in two passes where the processor has AVX-512 (wide_lanes): the oscillator alone,
  // without the filter (eight frames to a register), then the filter over the whole block, for several
  // voices side by side (filter_group) or alone (filter_alone), then finish_filtered. The filter sees the
  // same values in the same order, the frames after an unlooped wave's end being zeros, so the block is the
  // same as made in one pass. False from wave_pending when no filter is to run: finish_pending follows.
  bool wave_pending() {
    Cursor c = cursor(pending_step_);
    while (!c.done) {
      const std::int64_t r = fast_frames(c);
      position_ = wave_frames_wide(wave_, wave_count_, position_, c.step, next_.data() + c.got, r);
      c.got += static_cast<int>(r);
      after_fast(c, false);
    }
    pending_got_ = c.got;
    // The next block's sample points (up to 4 KiB of them), fetched into the cache while the other voices
    // run: gathers get no help from the processor's own prefetching.
    if (c.got > 0 && pending_step_ > 0 && wave_count_ > 0) {
      const std::int64_t first = std::min(position_ >> 24, wave_count_ - 1);
      const std::int64_t points =
          std::min<std::int64_t>(((n_ * pending_step_) >> 24) + 2, wave_count_ - first);
      const char* at = reinterpret_cast<const char*>(wave_ + first);
      for (std::int64_t b = 0; b < std::min<std::int64_t>(points * 2, 4096); b += 64)
        __builtin_prefetch(at + b);
    }
    if (!filter_.on || c.got == 0) return false;
    std::fill(next_.begin() + c.got, next_.end(), 0.0f);
    return true;
  }
  void filter_alone() {
    for (float& x : next_) x = filter_.step(x);
  }
  // The filters of `count` voices (at most R × W) in one pass of R runs of W lanes. Lanes without a voice
  // run a filter over `spare` that holds 1.0 whatever it reads (zero input coefficients, a feedback of
  // -1 × 1.0 and no other), so that their outputs never look like a flush to the eight-lane loop: three
  // voices take one pass of four lanes instead of a pass of two and one alone, and the lanes never mix.
  template <int W, int R = 1>
  static void filter_group(Voice* const* v, int count, float* spare) {
    for (int j = 0; j < count; ++j) {
      if (!(v[j]->filter_.b2 == v[j]->filter_.b0)) {  // never from LowPass::set; the grouped loop needs it
        for (int i = 0; i < count; ++i) v[i]->filter_alone();
        return;
      }
    }
    FilterRun<W> g[R];
    for (int j = 0; j < R * W; ++j) {
      FilterRun<W>& run = g[j / W];
      const int i = j % W;
      if (j >= count) {
        run.block[i] = spare;
        run.b0[i] = run.b1[i] = run.b2[i] = run.a2[i] = 0.0;
        run.a1[i] = -1.0;
        run.x1[i] = run.x2[i] = 0.0;
        run.y1[i] = run.y2[i] = 1.0;
        continue;
      }
      const LowPass& f = v[j]->filter_;
      run.block[i] = v[j]->next_.data();
      run.b0[i] = f.b0, run.b1[i] = f.b1, run.b2[i] = f.b2, run.a1[i] = f.a1, run.a2[i] = f.a2;
      run.x1[i] = f.x1, run.x2[i] = f.x2, run.y1[i] = f.y1, run.y2[i] = f.y2;
    }
    filter_wide<W, R>(g, v[0]->n_);
    for (int j = 0; j < count; ++j) {
      const FilterRun<W>& run = g[j / W];
      const int i = j % W;
      LowPass& f = v[j]->filter_;
      f.x1 = run.x1[i], f.x2 = run.x2[i], f.y1 = run.y1[i], f.y2 = run.y2[i];
    }
  }
  void finish_filtered(const ChannelTerms& ch, float master) {
    pending_ok_ = finish(ch, master, pending_got_, true);
  }

  // The oscillators of N (2, 4 or 8) voices whose filters are on, run side by side frame by frame: each
  // voice's frames are computed exactly as oscillate_into computes them, but the filters' recursions
  // overlap.
  template <int N>
  static void oscillate_group(Voice* const (&v)[N]) {
    Cursor c[N];
    for (int i = 0; i < N; ++i) c[i] = v[i]->cursor(v[i]->pending_step_);
    for (;;) {
      bool running = true;
      for (int i = 0; i < N; ++i) running = running && !c[i].done;
      if (!running) break;
      std::int64_t r[N];
      std::int64_t least = std::numeric_limits<std::int64_t>::max();
      for (int i = 0; i < N; ++i) {
        r[i] = v[i]->fast_frames(c[i]);
        least = std::min(least, r[i]);
      }
      if (least > 0) {
        fast_group<N>(v, c, least);
        for (int i = 0; i < N; ++i) c[i].got += static_cast<int>(least);
      }
      for (int i = 0; i < N; ++i) {
        if (r[i] == least) v[i]->after_fast(c[i], v[i]->filter_.on);
      }
    }
    for (int i = 0; i < N; ++i) v[i]->pending_got_ = v[i]->run_cursor(c[i]);
  }

 private:
  // The block's gain on a side for frame j of the block (mode 0: silent, the frame times zero; 1: steady;
  // 2: ramping).
  template <int Mode>
  float side_gain(int side, int j) const {
    if constexpr (Mode == 0) {
      return 0.0f;
    } else if constexpr (Mode == 1) {
      return static_cast<float>(mix_.new_gain[side]);
    } else {
      return static_cast<float>(mix_.block_prev[side] + mix_.ramp[side] * j);
    }
  }
  // Adds `take` frames of the block from the read position, times each side's gain, to the two sides.
  // A silent side is left alone: it would add x × 0, a zero, and adding a zero changes no sum of the mix
  // (the mix starts at +0, and a sum that starts at +0 is never −0), so the bits are the same.
  template <int Left, int Right>
  [[gnu::always_inline]] void mix_sides(int take, float* left, float* right) const {
    const float* x = block_.data() + read_pos_;
    for (int j = 0; j < take; ++j) {
      if constexpr (Left != 0) left[j] += x[j] * side_gain<Left>(0, read_pos_ + j);
      if constexpr (Right != 0) right[j] += x[j] * side_gain<Right>(1, read_pos_ + j);
    }
  }
  // The same in 256-bit registers where the processor has AVX2 (the same products and sums).
  template <int Left, int Right>
  __attribute__((target("avx2"))) void mix_sides_avx2(int take, float* left, float* right) const {
    mix_sides<Left, Right>(take, left, right);
  }
  void mix(int take, float* left, float* right, bool wide) const {
    if (wide && mix_.mode[0] < 2 && mix_.mode[1] < 2) {  // steady or silent sides in 512-bit registers
      const float* x = block_.data() + read_pos_;
      const float gl = side_gain<1>(0, 0), gr = side_gain<1>(1, 0);
      switch (mix_.mode[0] * 2 + mix_.mode[1]) {
        case 0:
          return;
        case 1:
          return mix_steady_wide<false, true>(x, take, gl, gr, left, right);
        case 2:
          return mix_steady_wide<true, false>(x, take, gl, gr, left, right);
        default:
          return mix_steady_wide<true, true>(x, take, gl, gr, left, right);
      }
    }
    if (base::cpu::avx2()) {
      switch (mix_.mode[0] * 3 + mix_.mode[1]) {
        case 0:
          return;  // both sides silent
        case 1:
          return mix_sides_avx2<0, 1>(take, left, right);
        case 2:
          return mix_sides_avx2<0, 2>(take, left, right);
        case 3:
          return mix_sides_avx2<1, 0>(take, left, right);
        case 4:
          return mix_sides_avx2<1, 1>(take, left, right);
        case 5:
          return mix_sides_avx2<1, 2>(take, left, right);
        case 6:
          return mix_sides_avx2<2, 0>(take, left, right);
        case 7:
          return mix_sides_avx2<2, 1>(take, left, right);
        default:
          return mix_sides_avx2<2, 2>(take, left, right);
      }
    }
    switch (mix_.mode[0] * 3 + mix_.mode[1]) {
      case 0:
        return;
      case 1:
        return mix_sides<0, 1>(take, left, right);
      case 2:
        return mix_sides<0, 2>(take, left, right);
      case 3:
        return mix_sides<1, 0>(take, left, right);
      case 4:
        return mix_sides<1, 1>(take, left, right);
      case 5:
        return mix_sides<1, 2>(take, left, right);
      case 6:
        return mix_sides<2, 0>(take, left, right);
      case 7:
        return mix_sides<2, 1>(take, left, right);
      default:
        return mix_sides<2, 2>(take, left, right);
    }
  }

  // The oscillator's progress through one block.
  struct Cursor {
    std::int64_t step;
    std::int64_t clear;  // positions below this have their point and the next one inside the wave
    int got = 0;
    bool done = false;
  };
  Cursor cursor(std::int64_t step) const {
    // While the next sample point is inside the wave and short of the loop end (or the end), no wrap, end
    // or clamp applies: those frames run without the checks.
    const std::int64_t limit = std::min(looping_ ? loop_end_ : end_, wave_count_);
    return Cursor{step, (limit - 1) << 24};
  }
  // Frames from here that need no checks (at most the rest of the block).
  std::int64_t fast_frames(const Cursor& c) const {
    std::int64_t run = n_ - c.got;
    if (position_ >= c.clear) {
      run = 0;
    } else if (c.step > 0 && c.clear - position_ <= (run - 1) * c.step) {
      run = (c.clear - position_ + c.step - 1) / c.step;  // (the division only when the run ends early)
    }
    return run;
  }
  // One wave frame at the position (point and next inside the wave), before the filter.
  static float wave_frame(const std::int16_t* wave, std::int64_t pos) {
    const std::int64_t i = pos >> 24;
    const double frac = static_cast<double>(pos & 0xFFFFFF) / 16777216.0;
    const double a = wave[i], b = wave[i + 1];
    return static_cast<float>((a + (b - a) * frac) / 32768.0);
  }
  // `r` frames without checks into the block being made.
  void fast(Cursor& c, std::int64_t r) {
    std::int64_t pos = position_;
    float* out = next_.data() + c.got;
    if (filter_.on) {
      for (std::int64_t k = 0; k < r; ++k) {
        out[k] = filter_.step(wave_frame(wave_, pos));
        pos += c.step;
      }
    } else {
      for (std::int64_t k = 0; k < r; ++k) {
        out[k] = wave_frame(wave_, pos);
        pos += c.step;
      }
    }
    position_ = pos;
  }
  // `r` unchecked frames of N voices, one vector lane per voice (run_group_frames).
  template <int N>
  static void fast_group(Voice* const (&v)[N], const Cursor (&c)[N], std::int64_t r) {
    GroupRun<N> g;
    g.wave = v[0]->wave_;
    for (int i = 0; i < N; ++i) {
      const LowPass& f = v[i]->filter_;
      g.pos[i] = v[i]->position_;
      g.step[i] = c[i].step;
      g.out[i] = v[i]->next_.data() + c[i].got;
      g.b0[i] = f.b0, g.b1[i] = f.b1, g.b2[i] = f.b2, g.a1[i] = f.a1, g.a2[i] = f.a2;
      g.x1[i] = f.x1, g.x2[i] = f.x2, g.y1[i] = f.y1, g.y2[i] = f.y2;
    }
    if constexpr (N == 8) {
      run_group8(g, r);
    } else if constexpr (N == 4) {
      run_group4(g, r);
    } else {
      run_group2(g, r);
    }
    for (int i = 0; i < N; ++i) {
      LowPass& f = v[i]->filter_;
      f.x1 = g.x1[i], f.x2 = g.x2[i], f.y1 = g.y1[i], f.y2 = g.y2[i];
      v[i]->position_ = g.pos[i];
    }
  }
  // After a run of unchecked frames: the block is full, or one frame with the checks follows (wrapping
  // into the loop, or ending an unlooped wave).
  void after_fast(Cursor& c, bool filtered) {
    if (c.got >= n_) {
      c.done = true;
      return;
    }
    std::int64_t i = position_ >> 24;
    if (looping_) {
      if (i >= loop_end_) {
        const std::int64_t len = loop_end_ - loop_start_;
        const std::int64_t wrapped = loop_start_ + (i - loop_start_) % len;
        position_ = (wrapped << 24) | (position_ & 0xFFFFFF);
        i = wrapped;
      }
    } else if (i >= end_) {
      c.done = true;
      return;
    }
    const std::int64_t next =
        (looping_ && i + 1 >= loop_end_) ? loop_start_ : std::min(i + 1, wave_count_ - 1);
    const double frac = static_cast<double>(position_ & 0xFFFFFF) / 16777216.0;
    const double a = wave_[i], b = wave_[next];
    const float x = static_cast<float>((a + (b - a) * frac) / 32768.0);
    next_[static_cast<std::size_t>(c.got)] = filtered ? filter_.step(x) : x;
    position_ += c.step;
    ++c.got;
    if (c.got >= n_) c.done = true;
  }
  // Runs the cursor to the end of the block; the number of frames made.
  int run_cursor(Cursor& c) {
    while (!c.done) {
      const std::int64_t r = fast_frames(c);
      fast(c, r);
      c.got += static_cast<int>(r);
      after_fast(c, filter_.on);
    }
    return c.got;
  }
  // The frames a block would take from the wave at the block's step (fewer than the block at the end of an
  // unlooped wave), moving the position as oscillate_into moves it, without making them. The frames after
  // a wrap or the end are made (one at a time): the block is never mixed.
  int skip_wave(std::int64_t step) {
    Cursor c = cursor(step);
    while (!c.done) {
      const std::int64_t r = fast_frames(c);
      position_ += r * c.step;
      c.got += static_cast<int>(r);
      after_fast(c, false);
    }
    return c.got;
  }
  // Fills the next block from the wave at the block's step, each frame through the filter when it is on;
  // the number of frames made (fewer than the block at the end of an unlooped wave).
  int oscillate_into(std::int64_t step) {
    Cursor c = cursor(step);
    return run_cursor(c);
  }

  bool make_block(const ChannelTerms& ch, float master) {
    std::int64_t step = 0;
    if (!prepare(ch, step)) return false;
    if (silent_) return finish(ch, master, skip_wave(step), true);
    return finish(ch, master, oscillate_into(step));
  }

  // The block's envelopes, pitch and filter; false when the voice has ended.
  bool prepare(const ChannelTerms& ch, std::int64_t& step) {
    if (note_gain < 0.001) return false;
    if (finished_) return false;
    if (frames_played >= min_note_length_ && state == NoteState::ReleaseRequested && !ch.hold_pedal) {
      vol.start_release();
      mod_env_.start_release();
      state = NoteState::Released;
      if (loop_mode_ == LoopMode::UntilRelease) looping_ = false;
    }
    if (!vol.advance(n_)) return false;
    mod_env_.advance(n_, env_to_pitch_ != 0 || env_to_fc_ != 0);
    vib_lfo_.advance(n_);
    mod_lfo_.advance(n_);
    if (vib_to_pitch_ != 0 || ch.modulated) vib_lfo_.evaluate();
    if (mod_to_pitch_ != 0 || mod_to_fc_ != 0 || tremolo_) mod_lfo_.evaluate();
    if (glide_blocks_ > 0) {
      --glide_blocks_;
      glide_offset_ = glide_blocks_ == 0 ? 0.0 : glide_offset_ + glide_step_;
    }
    const double pitch = tune_ + scale_ * (ch.pitch + vib_lfo_.value * (vib_to_pitch_ + ch.vibrato) +
                                           mod_lfo_.value * mod_to_pitch_ + mod_env_.value * env_to_pitch_ +
                                           glide_offset_ + key - root_key_);
    if (!(pitch == last_pitch_)) {  // the same pitch gives the same step (NaN is never reused)
      last_pitch_ = pitch;
      last_step_d_ = std::floor(ratio_ * std::exp2(pitch / 12.0) * 16777216.0);
    }
    const double step_d = last_step_d_;
    // At most 65536 sample points per output frame; NaN and negatives hold the position.
    step = step_d > 0.0 ? static_cast<std::int64_t>(std::min(step_d, 1099511627776.0)) : 0;

    // Filter coefficients for this block (a silent voice's filter no longer runs).
    if (dynamic_cutoff_ && !silent_) {
      double fc = cutoff_ * std::exp2((mod_lfo_.value * mod_to_fc_ + mod_env_.value * env_to_fc_) / 1200.0);
      fc = std::clamp(fc, prev_cutoff_ * 0.5, prev_cutoff_ * 2.0);
      prev_cutoff_ = fc;
      if (fc != filter_.cutoff) filter_.set(fc, resonance_, rate_);  // the same cutoff, the same coefficients
    }
    return true;
  }

  // After the oscillator made `got` frames of the next block: its end, the filter's state and the gains.
  // `filtered`: the block already went through the filter, its frames after `got` included.
  bool finish(const ChannelTerms& ch, float master, int got, bool filtered = false) {
    if (got == 0) return false;
    if (got < n_) {
      finished_ = true;
      if (!filtered) {
        std::fill(next_.begin() + got, next_.end(), 0.0f);
        if (filter_.on) {
          for (int k = got; k < n_; ++k) next_[static_cast<std::size_t>(k)] = filter_.step(0.0f);
        }
      }
    }
    if (!filter_.on) filter_.process(next_);  // keeps the last two frames as its state

    // Gains.
    const double cv = ch.cv;
    double gain = vol.value * note_gain * cv * cv;
    if (tremolo_) gain *= std::pow(10.0, tremolo_db_ * mod_lfo_.value / 20.0);
    const double theta = (pan_ + ch.pan + 50.0) * std::numbers::pi / 200.0;
    double gl, gr;
    if (theta <= 0) {
      gl = gain, gr = 0;
    } else if (theta >= std::numbers::pi / 2) {
      gl = 0, gr = gain;
    } else {
      if (!(theta == last_theta_)) {  // the pan rarely moves: keep its cosine and sine
        last_theta_ = theta;
        last_cos_ = std::cos(theta);
        last_sin_ = std::sin(theta);
      }
      gl = gain * last_cos_, gr = gain * last_sin_;
    }
    gl *= master;
    gr *= master;
    if (first_block_) {
      prev_gain_[0] = gl, prev_gain_[1] = gr;
      first_block_ = false;
    }
    auto& m = next_mix_;
    m.new_gain[0] = gl, m.new_gain[1] = gr;
    m.block_prev = prev_gain_;
    for (int s = 0; s < 2; ++s) {
      if (prev_gain_[s] < 0.001 && m.new_gain[s] < 0.001) {
        m.mode[s] = 0;
      } else if (std::fabs(m.new_gain[s] - prev_gain_[s]) < 0.001) {
        m.mode[s] = 1;
      } else {
        m.mode[s] = 2;
        m.ramp[s] = (m.new_gain[s] - prev_gain_[s]) / n_;
      }
    }
    prev_gain_ = m.new_gain;
    frames_played += static_cast<std::uint64_t>(n_);
    // From the decay on the envelope only falls; without a tremolo, and with the channel's volume and
    // expression factor and the pan's cosine and sine at most 1, no later gain of either side exceeds this
    // product (every factor of it at most 1 rounds it no higher). Below the mixing's threshold, with a
    // margin far above the exponential's rounding, every later block of this voice adds nothing: its
    // oscillator and filter need not run again (their values would never be heard), only the envelope and
    // the wave position, which end the voice, still advance.
    if (!tremolo_ && (vol.stage == Stage::Decay || vol.stage == Stage::Release) &&
        vol.value * note_gain * master < 0.000999) {
      silent_ = true;
    }
    return true;
  }

  // How a block is added to the mix: per side its gain at the block's start and end, the ramp between
  // them and the mode (0 silent, 1 steady, 2 ramping).
  struct MixGains {
    std::array<double, 2> new_gain{}, block_prev{}, ramp{};
    std::array<int, 2> mode{};
  };

  std::vector<float> block_;  // the block being mixed
  std::vector<float> next_;   // the block being made
  MixGains mix_, next_mix_;
  bool pending_ = false, pending_ok_ = false;  // the next block was made ahead; whether the voice goes on
  std::int64_t pending_step_ = 0;
  int pending_got_ = 0;
  int n_;
  int rate_;
  std::uint64_t min_note_length_;
  int read_pos_ = 0;
  bool first_block_ = true;
  const std::int16_t* wave_ = nullptr;
  std::int64_t wave_count_ = 0;
  std::int64_t start_ = 0, end_ = 0, loop_start_ = 0, loop_end_ = 0, position_ = 0;
  LoopMode loop_mode_ = LoopMode::None;
  bool looping_ = false, finished_ = false;
  bool silent_ = false;  // no later block of the voice is heard
  int root_key_ = 60;
  double tune_ = 0, scale_ = 1, ratio_ = 1;
  ModulationEnvelope mod_env_;
  Lfo vib_lfo_, mod_lfo_;
  double cutoff_ = 0, resonance_ = 1, prev_cutoff_ = 0;
  double vib_to_pitch_ = 0, mod_to_pitch_ = 0, env_to_pitch_ = 0, mod_to_fc_ = 0, env_to_fc_ = 0;
  bool dynamic_cutoff_ = false, tremolo_ = false;
  double tremolo_db_ = 0, pan_ = 0;
  double last_pitch_ = std::numeric_limits<double>::quiet_NaN(), last_step_d_ = 0;
  double last_theta_ = std::numeric_limits<double>::quiet_NaN(), last_cos_ = 1, last_sin_ = 0;
  LowPass filter_;
  std::array<double, 2> prev_gain_{};
  double glide_offset_ = 0, glide_step_ = 0;
  std::uint32_t glide_blocks_ = 0;
};

Channel::Channel(bool is_percussion) : percussion(is_percussion), bank(is_percussion ? 128 : 0) {}

Synthesizer::~Synthesizer() = default;

std::expected<std::unique_ptr<Synthesizer>, SynthesizerError> Synthesizer::create(
    std::shared_ptr<const SoundFont> soundfont, int sample_rate, int block_size, int max_polyphony) {
  if (sample_rate < 16000 || sample_rate > 192000) {
    return std::unexpected(SynthesizerError{
        fmt::format("the sample rate must be between 16000 and 192000, but was {}", sample_rate)});
  }
  if (block_size < 8 || block_size > 1024) {
    return std::unexpected(
        SynthesizerError{fmt::format("the block size must be between 8 and 1024, but was {}", block_size)});
  }
  if (max_polyphony < 8 || max_polyphony > 256) {
    return std::unexpected(SynthesizerError{
        fmt::format("the maximum number of polyphony must be between 8 and 256, but was {}", max_polyphony)});
  }
  std::unique_ptr<Synthesizer> s(new Synthesizer());
  s->soundfont_ = std::move(soundfont);
  s->block_size_ = block_size;
  s->spare_.assign(static_cast<std::size_t>(block_size), 0.0f);
  s->max_polyphony_ = max_polyphony;
  s->sample_rate_ = sample_rate;
  std::int64_t smallest = 0;
  for (std::size_t i = 0; i < s->soundfont_->presets.size(); ++i) {
    const Preset& p = s->soundfont_->presets[i];
    const std::int64_t key = static_cast<std::int64_t>(p.bank) * 65536 + p.patch;
    s->preset_map_[key] = i;
    if (i == 0 || key < smallest) {
      smallest = key;
      s->default_preset_ = i;
    }
  }
  s->reset_channels();
  s->voices_.reserve(static_cast<std::size_t>(max_polyphony));
  for (int i = 0; i < max_polyphony; ++i) {
    s->voices_.push_back(std::make_unique<Voice>(block_size, sample_rate));
    s->voices_.back()->slot = i;
  }
  s->live_.reserve(static_cast<std::size_t>(max_polyphony));
  return s;
}

void Synthesizer::reset_channels() noexcept {
  for (int i = 0; i < kChannels; ++i)
    channels_[static_cast<std::size_t>(i)] = Channel(i == kPercussionChannel);
}

const Preset* Synthesizer::find_preset(std::int32_t bank, std::int32_t patch) const noexcept {
  const auto& presets = soundfont_->presets;
  if (presets.empty()) return nullptr;
  auto it = preset_map_.find(static_cast<std::int64_t>(bank) * 65536 + patch);
  if (it == preset_map_.end()) {
    it = bank < 128 ? preset_map_.find(patch) : preset_map_.find(std::int64_t{128} * 65536);
  }
  return &presets[it != preset_map_.end() ? it->second : default_preset_];
}

Voice* Synthesizer::voice_for(int channel, const InstrumentRegion& region) noexcept {
  const int exclusive = region.gens[gen::ExclusiveClass];
  if (exclusive != 0) {
    for (auto& v : voices_) {
      if (v->active && v->channel == channel && v->exclusive_class == exclusive) return v.get();
    }
  }
  for (auto& v : voices_) {
    if (!v->active) return v.get();
  }
  Voice* best = nullptr;
  for (auto& v : voices_) {
    if (best == nullptr) {
      best = v.get();
      continue;
    }
    const double p = v->steal_priority(), bp = best->steal_priority();
    if (p < bp || (p == bp && v->frames_played > best->frames_played)) best = v.get();
  }
  return best;
}

void Synthesizer::note_on(int channel, int key, int velocity) noexcept {
  key = std::clamp(key, 0, 127);
  velocity = std::clamp(velocity, 0, 127);
  if (velocity == 0) {
    note_off(channel, key);
    return;
  }
  const Channel& ch = this->channel(channel);
  const Preset* preset = find_preset(ch.bank, ch.patch);
  if (preset == nullptr) return;
  const auto& instruments = soundfont_->instruments;
  for (const PresetRegion& pr : preset->regions) {
    if (!in_ranges(pr.gens, key, velocity)) continue;
    if (pr.instrument < 0 || static_cast<std::size_t>(pr.instrument) >= instruments.size()) continue;
    for (const InstrumentRegion& ir : instruments[static_cast<std::size_t>(pr.instrument)].regions) {
      if (!in_ranges(ir.gens, key, velocity)) continue;
      Voice* v = voice_for(channel & 15, ir);
      if (v == nullptr) continue;
      v->start(*soundfont_, pr, ir, channel & 15, key, velocity);
      if (!v->listed) {
        // The list stays in slot order: voices are mixed in that order, as over the whole table.
        const auto at = std::lower_bound(live_.begin(), live_.end(), v->slot,
                                         [](const Voice* a, int slot) { return a->slot < slot; });
        live_.insert(at, v);
        v->listed = true;
      }
    }
  }
}

void Synthesizer::note_off(int channel, int key) noexcept {
  key = std::clamp(key, 0, 127);
  for (auto& v : voices_) {
    if (v->active && v->channel == (channel & 15) && v->key == key && v->state == NoteState::Playing) {
      v->state = NoteState::ReleaseRequested;
    }
  }
}

void Synthesizer::slide(int channel, int from, int to, std::uint32_t glide_frames) noexcept {
  from = std::clamp(from, 0, 127);
  to = std::clamp(to, 0, 127);
  const std::uint64_t n = static_cast<std::uint64_t>(block_size_);
  const std::uint32_t blocks = static_cast<std::uint32_t>((glide_frames + n / 2) / n);
  for (auto& v : voices_) {
    if (v->active && v->channel == (channel & 15) && v->key == from && v->state == NoteState::Playing) {
      v->slide_to(to, blocks);
    }
  }
}

void Synthesizer::stop_all() noexcept {
  for (auto& v : voices_) v->active = v->listed = false;
  live_.clear();
}

void Synthesizer::render(std::span<float> left, std::span<float> right) noexcept {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  // Voices whose next block falls within this call make it first, filtered voices eight (or four, or two)
  // side by side (their filters' recursions then overlap); each voice's block is the same as made alone.
  // With wide registers a voice's oscillator runs at once and the waiting voices' filters together after,
  // sixteen at a time as two overlapping groups of eight, the rest in one group with idle lanes; otherwise
  // the waiting voices run oscillator and filter together.
  const bool wide = wide_lanes();
  Voice* waiting[16];
  int count = 0;
  // Each channel's terms, worked out when its first voice asks for them.
  ChannelTerms terms[kChannels];
  std::uint32_t known = 0;
  const auto channel_of = [&](const Voice* v) -> const ChannelTerms& {
    const int c = v->channel;
    if ((known >> c & 1) == 0) {
      terms[c] = ChannelTerms(channels_[static_cast<std::size_t>(c)]);
      known |= 1u << c;
    }
    return terms[c];
  };
  // The last N waiting voices as a group.
  const auto run_last = [&]<int N>() {
    Voice* group[N];
    for (int i = 0; i < N; ++i) group[i] = waiting[count - N + i];
    if (wide) {
      Voice::filter_group<N>(group, N, spare_.data());
      for (Voice* w : group) w->finish_filtered(channel_of(w), master_volume_);
    } else {
      Voice::oscillate_group<N>(group);
      for (Voice* w : group) w->finish_pending(channel_of(w), master_volume_);
    }
    count -= N;
  };
  for (Voice* v : live_) {
    if (!v->needs_block(left.size())) continue;
    if (!v->begin_pending(channel_of(v))) continue;
    if (v->silent()) {
      v->skip_pending();
      v->finish_filtered(channel_of(v), master_volume_);
      continue;
    }
    const bool waits = wide ? v->wave_pending() : v->filtering();
    if (!waits) {
      if (!wide) v->oscillate_pending();
      v->finish_pending(channel_of(v), master_volume_);
      continue;
    }
    waiting[count++] = v;
    if (wide && count == 16) {  // two groups of eight overlap
      Voice::filter_group<8, 2>(waiting, 16, spare_.data());
      for (Voice* w : waiting) w->finish_filtered(channel_of(w), master_volume_);
      count = 0;
    }
    if (!wide && count == 8) run_last.template operator()<8>();
  }
  if (wide && count >= 2) {  // the rest in one pass, the spare lanes idle
    if (count > 8) {
      Voice::filter_group<8, 2>(waiting, count, spare_.data());
    } else if (count > 4) {
      Voice::filter_group<8>(waiting, count, spare_.data());
    } else if (count > 2) {
      Voice::filter_group<4>(waiting, count, spare_.data());
    } else {
      Voice::filter_group<2>(waiting, count, spare_.data());
    }
    for (int i = 0; i < count; ++i) waiting[i]->finish_filtered(channel_of(waiting[i]), master_volume_);
    count = 0;
  }
  if (count >= 4) run_last.template operator()<4>();
  if (count >= 2) run_last.template operator()<2>();
  if (count == 1) {
    Voice* v = waiting[0];
    if (wide) {
      v->filter_alone();
      v->finish_filtered(channel_of(v), master_volume_);
    } else {
      v->oscillate_pending();
      v->finish_pending(channel_of(v), master_volume_);
    }
  }
  for (Voice* v : live_) {
    if (v->active) v->render(channel_of(v), master_volume_, left, right, wide);
  }
  std::erase_if(live_, [](Voice* v) {
    if (v->active) return false;
    v->listed = false;
    return true;
  });
}

std::uint32_t Synthesizer::voices_on_key(int channel, int key) const noexcept {
  std::uint32_t n = 0;
  for (const auto& v : voices_) n += (v->active && v->channel == (channel & 15) && v->key == key) ? 1 : 0;
  return n;
}

std::uint32_t Synthesizer::active_voices() const noexcept {
  std::uint32_t n = 0;
  for (const Voice* v : live_) n += v->active ? 1 : 0;
  return n;
}

}  // namespace tavrin::dsp::corvane
