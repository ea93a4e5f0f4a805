// The "multiband" insert effect: low, mid and high bands split by two Linkwitz-Riley crossovers, each
// compressed downwards above its threshold and expanded upwards below it, summed, and blended with the
// plain band sum by a depth control. Meters: per-band level and gain change. Also the first stage of
// Sweeten.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/dsp.hpp"
#include "dsp/fx/crossover.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class Multiband final : public EffectDsp {
 public:
  // Control side.
  explicit Multiband(std::uint32_t rate) noexcept;

  // Owning thread (the audio thread once installed); never allocate, lock or throw.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  // Slots 0–2: band envelope in dB (at least −120); 3–5: band gain change in dB; 6, 7: 0.
  bool meters(MeterReadout& out) noexcept override;

  // Current gain change of band 0 (low), 1 (mid) or 2 (high) in dB; positive is a boost.
  float band_change_db(std::size_t band) const noexcept { return static_cast<float>(bands_[band].change); }

 private:
  struct Band {
    SmoothedParam threshold;
    SmoothedParam ratio;
    SmoothedParam upward;
    SmoothedParam gain_db;
    // The gain change glides in 64-bit: in 32-bit a slow glide stalls short of a non-zero target.
    double attack_coef;
    double release_coef;
    float envelope = 0.0f;  // linear peak
    double change = 0.0;    // dB, positive = boost
    // Linear envelope below which the band wants no change at threshold `quiet_threshold`.
    float quiet_threshold = std::numeric_limits<float>::quiet_NaN();
    float quiet_level = 0.0f;
  };
  struct Channel {
    std::array<crossover::Section, 3> low{};   // low/mid split
    std::array<crossover::Section, 3> high{};  // mid/high split
    crossover::Section allpass{};              // low band's phase match at the high crossover
  };

  static constexpr std::size_t kChunk = 64;
  void update_crossovers() noexcept;
  // Up to kChunk frames, the passes in vectors of W frames; built for processors with AVX-512 and with
  // AVX2 (W = 8) and for any x86-64 one (W = 4), the same bits; the one for base::cpu::in_use() runs.
  template <int W>
  [[gnu::always_inline]] inline void process_chunk(std::span<StereoFrame> frames) noexcept;
  void process_chunk_512(std::span<StereoFrame> frames) noexcept;
  void process_chunk_256(std::span<StereoFrame> frames) noexcept;
  void process_chunk_128(std::span<StereoFrame> frames) noexcept;
  // The chunk's stages (see process_chunk).
  void split_bands(std::span<StereoFrame> frames, double (&band)[3][2][kChunk]) noexcept;
  void envelope_pass(std::size_t n, const float (&peak)[3][kChunk], float (&envelope)[3][kChunk]) noexcept;
  template <int W>
  void want_pass(std::size_t n, float (&envelope)[3][kChunk], float (&threshold)[3][kChunk],
                 float (&ratio)[3][kChunk], float (&upward)[3][kChunk], double (&want)[3][kChunk]) noexcept;
  void ballistics_pass(std::size_t n, const double (&want)[3][kChunk], double (&change)[3][kChunk]) noexcept;
  template <int W>
  void gain_pass(std::size_t n, const float (&gain_db)[3][kChunk], const double (&change)[3][kChunk],
                 double (&gain)[3 * kChunk]) noexcept;

  double rate_;
  SmoothedParam low_note_;
  SmoothedParam high_note_;
  crossover::Coefs low_coefs_{};
  crossover::Coefs high_coefs_{};
  std::array<Channel, 2> ch_{};
  std::array<Band, 3> bands_;
  SmoothedParam depth_;
  SmoothedParam output_;
  float decay_;
  bool dirty_ = true;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
