// The "compressor" insert effect: a stereo-linked feed-forward peak compressor with a 6 dB soft knee,
// dB-domain attack and release, makeup gain, parallel mix and an optional sidechain detector signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

// The soft-knee curve below for one value or for a vector of them (lanes of float): both branches are
// computed and one is selected, so that a loop over a block runs in vector registers.
template <class T>
inline T soft_knee_curve(T level_db, T threshold_db, T ratio) noexcept {
  const T r = ratio < 1.0f ? 1.0f : ratio;
  const T d = level_db - threshold_db;
  const T z = level_db + (1.0f / r - 1.0f) * (d + 3.0f) * (d + 3.0f) / 12.0f;
  const T knee = level_db - z;
  const T above = level_db - (threshold_db + d / r);
  return d >= -3.0f ? (d <= 3.0f ? knee : above) : 0.0f;
}

// Gain reduction in dB (≥ 0) that the 6 dB soft-knee curve asks for at detector level `level_db` with
// threshold `threshold_db` and ratio `ratio` (taken as at least 1). Pure; any thread.
inline float soft_knee_reduction_db(float level_db, float threshold_db, float ratio) noexcept {
  return soft_knee_curve(level_db, threshold_db, ratio);
}

class Compressor final : public EffectDsp {
 public:
  // Control side.
  explicit Compressor(std::uint32_t rate) noexcept;

  // Owning thread (the audio thread once installed); never allocate, lock or throw.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  // Detects on `side`; frames beyond its end ask for no reduction.
  void process_sidechain(std::span<StereoFrame> main, std::span<const StereoFrame> side) noexcept override;
  void reset() noexcept override;
  float gain_reduction_db() noexcept override;

 private:
  static constexpr std::size_t kChunk = 64;
  void run(std::span<StereoFrame> frames, std::span<const StereoFrame> side, bool keyed) noexcept;
  // One chunk's passes in vectors of W lanes, built for processors with AVX-512 and with AVX2 (W = 8) and
  // for any x86-64 one (W = 4), the same bits; the one for base::cpu::in_use() runs.
  template <int W>
  [[gnu::always_inline]] inline void run_chunk(std::span<StereoFrame> frames,
                                               std::span<const StereoFrame> side, bool keyed) noexcept;
  void run_chunk_512(std::span<StereoFrame> frames, std::span<const StereoFrame> side, bool keyed) noexcept;
  void run_chunk_256(std::span<StereoFrame> frames, std::span<const StereoFrame> side, bool keyed) noexcept;
  void run_chunk_128(std::span<StereoFrame> frames, std::span<const StereoFrame> side, bool keyed) noexcept;
  // The chunk's detector stage (see run_chunk).
  template <int W>
  bool want_pass(std::size_t n, const float (&threshold)[kChunk], const float (&ratio)[kChunk],
                 const float (&peak)[kChunk], double (&want)[kChunk]) noexcept;

  float rate_;
  SmoothedParam threshold_;
  SmoothedParam ratio_;
  SmoothedParam makeup_;
  SmoothedParam mix_;
  // The ballistics run in 64-bit: in 32-bit a slow glide towards a non-zero reduction stalls up to
  // 0.1 dB short of it.
  double attack_coef_;
  double release_coef_;
  double reduction_ = 0.0;  // current gain reduction in dB
  float peak_ = 0.0f;       // largest reduction since the last read
  // Linear level below which the detector wants no reduction at threshold `quiet_threshold_`.
  float quiet_threshold_ = std::numeric_limits<float>::quiet_NaN();
  float quiet_level_ = 0.0f;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
