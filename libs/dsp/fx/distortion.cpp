#include "dsp/fx/distortion.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/halfband_pieces.hpp"

namespace tavrin::dsp {

namespace {

// The tone filter's coefficients for the finisher, doubled (see Finisher).
struct ToneSteps {
  float a1, a2, a3;  // 2·a1, 2·a2, 2·a3 of svf::Coefs

  static ToneSteps of(const svf::Coefs& c) noexcept { return {2.0f * c.a1, 2.0f * c.a2, 2.0f * c.a3}; }
};

// The steps after the down-sampling, frame by frame: the tone filter (svf::State::run's low-pass step) and
// the dry/wet mix. Both channels side by side in lanes 0 and 1 (the down-sampled wet signal; lanes 2 and 3
// hold the dry one). The filter's new states are 2·band − ic1 and 2·low − ic2; the doubled values come
// from the doubled coefficients, 2·band = (2·a1)·ic1 + (2·a2)·d and 2·low = (2·ic2 + (2·a2)·ic1) +
// (2·a3)·d, which give them bit for bit (doubling a float is exact, and the filter's values stay far from
// the subnormal and overflow ranges), and low is half of 2·low. The state's way from one frame to the next
// is then a product, two sums, the difference and the flush, not a product, two sums, the doubling, the
// difference and the flush.
// kStill: the tone, the mix and the output gain are held still through the chunk, the tone's coefficients
// and the gains (tone[0], mix[0], out[0]) in registers.
template <bool kStill>
struct FinisherOf {
  Lanes4 ic1, ic2;             // the tone filters' states
  const ToneSteps* tone;       // per frame of the chunk (unused if kStill)
  ToneSteps still;             // the coefficients of every frame if kStill
  const float *mix, *out;      // per frame of the chunk
  float still_mix, still_out;  // the gains of every frame if kStill
  StereoFrame* frames;

  template <bool kOther>
  FinisherOf<kOther> as() const noexcept {
    return {ic1, ic2, tone, still, mix, out, still_mix, still_out, frames};
  }

  [[gnu::always_inline]] void operator()(std::size_t k, Lanes4 w) noexcept {
    const Lanes4 dry = __builtin_shufflevector(w, w, 2, 3, 2, 3);
    const ToneSteps& t = kStill ? still : tone[k];
    const float mix_k = kStill ? still_mix : mix[k], out_k = kStill ? still_out : out[k];
    const Lanes4 d = w - ic2;
    const Lanes4 band2 = t.a1 * ic1 + t.a2 * d;
    const Lanes4 low2 = (ic2 * 2.0f + t.a2 * ic1) + t.a3 * d;
    ic1 = flush_tiny(band2 - ic1);
    ic2 = flush_tiny(low2 - ic2);
    const Lanes4 low = 0.5f * low2;
    const Lanes4 y = dry + mix_k * (out_k * low - dry);
    frames[k].left = y[0];
    frames[k].right = y[1];
  }
};
using Finisher = FinisherOf<false>;

}  // namespace

double Distortion::shape(std::uint8_t type, double x) noexcept {
  switch (type) {
    case kSoft:
      return std::tanh(x);
    case kHard:
      return shaping::hard(x);
    default:
      return shaping::fold(x);
  }
}

double Distortion::shape_int(std::uint8_t type, double x) noexcept {
  switch (type) {
    case kSoft:
      return shaping::log_cosh_poly(x);
    case kHard:
      return shaping::hard_int(x);
    default:
      return shaping::fold_int(x);
  }
}

Distortion::Distortion(std::uint32_t rate) noexcept
    : hb_(HalfbandCoefs::design(6, 0.1)),
      drive_gain_(SmoothedParam::make(1.9952624f, 0.02, rate, 1e-5f)),
      out_gain_(SmoothedParam::make(0.3548134f, 0.02, rate, 1e-6f)),
      tone_note_(SmoothedParam::make(114.23264f, 0.02, rate, 0.001f)),
      mix_(SmoothedParam::make(0.25f, 0.02, rate, 1e-5f)),
      rate_(static_cast<float>(rate)) {}

void Distortion::update_gain_targets() noexcept {
  drive_gain_.set_target(std::pow(10.0f, drive_db_ / 20.0f));
  out_gain_.set_target(std::pow(10.0f, (out_db_ - 0.5f * drive_db_) / 20.0f));
}

void Distortion::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "type") {
    const auto t = static_cast<std::uint8_t>(std::min<std::uint32_t>(choice_index(value), kFold));
    if (t != type_) {
      type_ = t;
      for (auto& ch : ch_) ch.adaa.prev_int = shape_int(type_, ch.adaa.prev);
    }
  } else if (id == "drive") {
    drive_db_ = std::min(std::max(value, 0.0f), 48.0f);
    update_gain_targets();
  } else if (id == "tone") {
    tone_note_.set_target(hz_to_note(std::clamp(value, 100.0f, 22000.0f)));
  } else if (id == "mix") {
    mix_.set_target(std::min(std::max(value, 0.0f), 100.0f) * 0.01f);
  } else if (id == "out") {
    out_db_ = std::clamp(value, -60.0f, 12.0f);
    update_gain_targets();
  }
}

void Distortion::update_tone() noexcept {
  const float note = tone_note_.step();
  const float f = std::min(std::max(note_to_hz(note), 10.0f), 0.49f * rate_);
  tone_coefs_ = svf::Coefs::make(std::tan(3.1415927f * f / rate_), 1.4142135f);
  dirty_ = false;
}

bool Distortion::silent_at_rest(std::span<const StereoFrame> frames) const noexcept {
  // Every value a silent chunk computes at rest is a zero: the filters' outputs are +0 (their flushes turn
  // a −0 into +0), each shaper step sits at 0, where every shaper is +0, and the frames come out +0. Only
  // the up-sampler's previous inputs may keep another sign of zero, which no later output can tell from
  // the other (it is only added to a product before a flush).
  if (!primed_ || dirty_) return false;
  for (const auto* p : {&drive_gain_, &out_gain_, &tone_note_, &mix_}) {
    if (!p->settled()) return false;
  }
  for (const auto& f : frames) {
    if (f.left != 0.0f || f.right != 0.0f) return false;
  }
  for (const AllpassChain4* c : {&up_.a, &up_.b, &down_.a, &down_.b}) {
    for (std::size_t i = 0; i < c->x1.size(); ++i) {
      for (int l = 0; l < 4; ++l) {
        if (c->x1[i][l] != 0.0f || c->y1[i][l] != 0.0f) return false;
      }
    }
  }
  const double fx = shape_int(type_, 0.0);  // the antiderivative at the shaper's input at rest, +0
  for (const auto& ch : ch_) {
    if (ch.tone.ic1 != 0.0f || ch.tone.ic2 != 0.0f) return false;
    if (std::bit_cast<std::uint64_t>(ch.adaa.prev) != 0 ||
        std::bit_cast<std::uint64_t>(ch.adaa.prev_int) != std::bit_cast<std::uint64_t>(fx)) {
      return false;
    }
  }
  return true;
}

void Distortion::process(std::span<StereoFrame> frames) noexcept {
  if (frames.empty()) return;
  if (silent_at_rest(frames)) {
    for (auto& f : frames) f = StereoFrame{0.0f, 0.0f};
    return;
  }
  if (!primed_) {
    for (auto* p : {&drive_gain_, &out_gain_, &tone_note_, &mix_}) p->snap();
    dirty_ = true;
    primed_ = true;
  }
  const std::uint8_t type = type_;
  auto f = [type](double v) { return shape(type, v); };
  auto big_f = [type](double v) { return shape_int(type, v); };
  // In passes over chunks of frames: parameters, then up-sampling, the shaper, down-sampling and the tone
  // filter and mix (in pieces, see oversample_in_pieces). Each value is computed as frame by frame; the
  // passes let the frames' independent work (above all the shaper's) overlap.
  constexpr std::size_t kChunk = 64;
  constexpr std::size_t kPiece = 32;
  Lanes4 u1[kChunk], u2[kChunk];
  float drive[kChunk], out[kChunk], mix[kChunk];
  ToneSteps tone[kChunk];
  for (std::size_t at = 0; at < frames.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, frames.size() - at);
    StereoFrame* fr = frames.data() + at;
    // Tone, mix and output gain held still keep their values through the chunk (the finisher holds them
    // for every frame), as does a drive held still.
    const bool still = !dirty_ && tone_note_.settled() && mix_.settled() && out_gain_.settled();
    const bool drive_still = drive_gain_.settled();
    step_into(drive_gain_, drive, drive_still ? 1 : n);
    step_into(out_gain_, out, still ? 1 : n);
    step_into(mix_, mix, still ? 1 : n);
    Lanes4 in[kChunk];
    tone[0] = ToneSteps::of(tone_coefs_);
    for (std::size_t k = 0; k < (still ? 0 : n); ++k) {
      if (dirty_ || !tone_note_.settled()) update_tone();
      tone[k] = ToneSteps::of(tone_coefs_);
    }
    if (drive_still) {
      shaping::drive_and_dry(fr, drive[0], in, n);
    } else {
      shaping::drive_and_dry(fr, drive, in, n);
    }
    // After the shaper: the tone filter and the mix (Finisher), the filters' states in its members.
    Finisher finish{Lanes4{ch_[0].tone.ic1, ch_[1].tone.ic1, 0.0f, 0.0f},
                    Lanes4{ch_[0].tone.ic2, ch_[1].tone.ic2, 0.0f, 0.0f},
                    tone,
                    tone[0],
                    mix,
                    out,
                    mix[0],
                    out[0],
                    fr};
    // Pieces of 32: the soft shaper's polynomials run best over long runs.
    std::array<shaping::AdaaMemory, 2> memory{ch_[0].adaa, ch_[1].adaa};
    const auto shape_piece = [&](std::size_t at, std::size_t m) {
      if (type == kSoft) {
        // The antiderivatives depend on the values alone: all of the piece's at once, in vectors.
        shaping::soft_adaa_frames(memory, u1 + at, u2 + at, m);
        return;
      }
      for (int c = 0; c < 2; ++c) {
        auto& adaa = memory[static_cast<std::size_t>(c)];
        for (std::size_t k = at; k < at + m; ++k) {
          u1[k][c] = static_cast<float>(adaa.shape(u1[k][c], f, big_f));
          u2[k][c] = static_cast<float>(adaa.shape(u2[k][c], f, big_f));
        }
      }
    };
    if (hb_.count_a == 3 && hb_.count_b == 3 && cpu::avx512()) {
      // Each frame's two values in one pair (see wide_halfband::oversample_pairs_in_pieces).
      shaping::Pair pairs[kChunk];
      const auto shape_pairs = [&](std::size_t at, std::size_t m) {
        if (type == kSoft) return shaping::soft_adaa_pairs(memory, pairs + at, m);
        for (int c = 0; c < 2; ++c) {
          auto& adaa = memory[static_cast<std::size_t>(c)];
          for (std::size_t k = at; k < at + m; ++k) {
            pairs[k][c] = static_cast<float>(adaa.shape(pairs[k][c], f, big_f));
            pairs[k][4 + c] = static_cast<float>(adaa.shape(pairs[k][4 + c], f, big_f));
          }
        }
      };
      if (still) {
        auto held = finish.as<true>();
        wide_halfband::oversample_pairs_in_pieces<kPiece>(up_, down_, hb_, in, pairs, n, shape_pairs, held);
        finish = held.as<false>();
      } else {
        wide_halfband::oversample_pairs_in_pieces<kPiece>(up_, down_, hb_, in, pairs, n, shape_pairs, finish);
      }
    } else if (still) {
      auto held = finish.as<true>();
      oversample_in_pieces<kPiece>(up_, down_, hb_, in, u1, u2, n, shape_piece, held);
      finish = held.as<false>();
    } else {
      oversample_in_pieces<kPiece>(up_, down_, hb_, in, u1, u2, n, shape_piece, finish);
    }
    ch_[0].adaa = memory[0];
    ch_[1].adaa = memory[1];
    for (int c = 0; c < 2; ++c) {
      ch_[static_cast<std::size_t>(c)].tone.ic1 = finish.ic1[c];
      ch_[static_cast<std::size_t>(c)].tone.ic2 = finish.ic2[c];
    }
  }
  for (auto& ch : ch_) {
    if (!ch.tone.finite()) ch.tone.clear();
    if (!std::isfinite(ch.adaa.prev) || !std::isfinite(ch.adaa.prev_int)) {
      ch.adaa.prev = 0.0;
      ch.adaa.prev_int = shape_int(type_, 0.0);
    }
  }
  clear_lanes_not_finite(up_, std::max(hb_.count_a, hb_.count_b));
  clear_lanes_not_finite(down_, std::max(hb_.count_a, hb_.count_b));
}

void Distortion::reset() noexcept {
  up_.clear();
  down_.clear();
  for (auto& ch : ch_) {
    ch.tone.clear();
    ch.adaa.prev = 0.0;
    ch.adaa.prev_int = shape_int(type_, 0.0);
  }
  primed_ = false;
}

}  // namespace tavrin::dsp
