// The "reverb" insert effect: a plate reverberator (Dattorro's 1997 tank topology) with a fractional
// pre-delay, a room size that scales every delay length, smoothed parameters and a dry/wet mix.
//
// Threads: built on the control side (allocates the lines for the largest room); set_param, process and
// reset run on the owning thread and never allocate, lock or throw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/blocks.hpp"
#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class Reverb final : public EffectDsp {
 public:
  // A new reverb at `rate` Hz: pre-delay 20 ms, decay 1.8 s, room 65 %, damping 45 %, mix 22 %.
  explicit Reverb(std::uint32_t rate);

  // "predelay" (ms, 0..200), "decay" (s, 0.05..30), "room" (%), "damp" (%), "mix" (%). NaN values and
  // unknown ids are ignored.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  // Once every line holds only zeros (nothing but zeros written for the longest line's length), the
  // filter states are zero and the parameters have settled: advances the modulation oscillator.
  bool idle_skip(std::size_t frames) noexcept override;

  // Delay lengths are given in samples at this rate and scaled by fs / this rate.
  static constexpr double kBaseRate = 29761.0;

 private:
  // Line indexes: four input diffusers, then tank half A (modulated all-pass, delay, all-pass, delay) and
  // tank half B in the same order.
  enum : std::size_t { kDiff0 = 0, kA672 = 4, kA4453, kA1800, kA3720, kB908, kB4217, kB2656, kB3163, kLines };
  // Base lengths at 29761 Hz of the lines, in the order of the line indexes.
  static constexpr std::array<double, kLines> kLineBase = {142,  107,  379, 277,  672,  4453,
                                                           1800, 3720, 908, 4217, 2656, 3163};
  // Base lengths of the output taps: seven for the left output, then seven for the right.
  static constexpr std::array<double, 14> kTapBase = {266, 2974, 1913, 1996, 1990, 187, 1066,
                                                      353, 3627, 1228, 2673, 2111, 335, 121};
  // The line each output tap reads.
  static constexpr std::array<std::size_t, 14> kTapLine = {9, 9, 10, 11, 5, 6, 7, 5, 5, 6, 7, 9, 10, 11};
  // The input diffusers' coefficients.
  static constexpr std::array<float, 4> kDiffusion = {0.75f, 0.75f, 0.625f, 0.625f};

  void set_lengths(bool rounded, float size) noexcept;
  // Up to `chunk_` frames, each stage of the signal path over the whole chunk, with the lengths whole and
  // fixed (`fixed_chunk`), or while the room size glides (`glide_chunk`: lengths per sample, fractional).
  // `chunk_portable`, `chunk_avx2` and `chunk_avx512` run either, built for the portable registers, AVX2's
  // or AVX-512's. (Their registers are named on the declarations: GCC keeps no target named on a member
  // template's definition alone.)
  template <bool Glide>
  void chunk_portable(std::span<StereoFrame> frames) noexcept;
  template <bool Glide>
  [[gnu::target("avx2")]] void chunk_avx2(std::span<StereoFrame> frames) noexcept;
  template <bool Glide>
  [[gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw")]] void chunk_avx512(
      std::span<StereoFrame> frames) noexcept;
  // `Lanes`: the width of the fixed chunk's vectors, 4 in the portable registers, 8 in AVX2's, 16 in
  // AVX-512's (see `Line::store_flushed`).
  template <int Lanes>
  void fixed_chunk(std::span<StereoFrame> frames) noexcept;
  void glide_chunk(std::span<StereoFrame> frames) noexcept;
  // The stages both chunks share: the control values per frame, and the output taps and mix.
  void step_controls(std::size_t n, float* decay, float* damping, float* mix, float* dd2) noexcept;
  template <class Tap>
  void finish_chunk(std::span<StereoFrame> frames, const float* mix, bool sound, Tap tap) noexcept;
  // Whether the chunk of n frames wrote a non-zero value to a line (for `idle_skip`).
  void note_sound(bool sound, std::size_t n) noexcept;
  template <int Lanes>
  bool pre_delay(std::span<const StereoFrame> frames, float* delayed_in) noexcept;
  // The chunk buffers of the diffusers and the tank halves (see `diffuse_and_tank`).
  struct TankBuffers {
    float *x, *diffused, *w, *tank;
    const float *decay, *dd2, *ap_a, *ap_b, *damped_a, *damped_b;
  };
  template <int Lanes, class Before, class After>
  bool diffuse_and_tank(std::size_t n, const TankBuffers& b, Before before, After after) noexcept;
  // The loops of `diffuse_and_tank` over whole groups of eight frames in AVX2 registers and of sixteen in
  // AVX-512's (reverb_wide.cpp): the four input diffusers, and one tank half from its inputs.
  static bool diffuse_eights(std::size_t n, const float* x, const float* const* delayed, float* const* out,
                             float* diffused) noexcept;
  static bool diffuse_sixteens(std::size_t n, const float* x, const float* const* delayed, float* const* out,
                               float* diffused) noexcept;
  // One tank half's inputs over the chunk: the diffused input, the decay, the far end of the other half, the
  // modulated read, the damped far end, the second all-pass's coefficient and its delayed values.
  struct HalfInputs {
    const float *diffused, *decay, *far, *ap, *damped, *dd2, *delayed;
  };
  static bool tank_half_eights(std::size_t n, const HalfInputs& in, float* const* out) noexcept;
  static bool tank_half_sixteens(std::size_t n, const HalfInputs& in, float* const* out) noexcept;
  // The stretch of a modulated line a chunk reads (see `modulation_window`).
  struct Window {
    const float* at = nullptr;
    std::int64_t top = 0;
  };
  static constexpr std::size_t kWindow = 512;
  Window modulation_window(const Line& l, float len, float* scratch, std::size_t n) const noexcept;
  enum class Reads { kRing, kWindow, kLater };
  // `Packed`: the filters side by side in one vector's lanes (for the wide chunks), calling `beside(j)`
  // before each frame j that starts a group of eight.
  struct Idle {
    void operator()(std::size_t) const noexcept {}
  };
  template <Reads Mode, bool Packed = false, class Beside = Idle>
  void recurrences(std::size_t n, const float* delayed_in, const float* far_a, const float* far_b,
                   const float* damping, float* x, float* ap_a, float* ap_b, float* damped_a, float* damped_b,
                   const Window& wa, const Window& wb, double* sines, double* cosines,
                   const float* const* first, Beside beside = {}) noexcept;
  void modulated_reads(const Window& win, double len, const double* mod, float* out,
                       std::size_t n) const noexcept;
  void update_decay_target() noexcept;

  Line pre_;
  std::array<Line, kLines> lines_;
  std::array<float, kLines> len_{};
  std::array<float, 14> taps_{};
  std::array<std::size_t, kLines + 14> whole_{};  // the lengths (lines, then taps) when whole
  std::size_t quiet_frames_ = SIZE_MAX / 2;  // frames since a non-zero value was last written to any line
  std::size_t longest_ = 0;                  // the largest line
  std::size_t chunk_ = 1;  // largest chunk any room size allows (every delay stays ahead of the chunk)
  SmoothedParam predelay_, size_, decay_, damping_, mix_;
  double w_;
  double sine_ = 0.0, cosine_ = 1.0, osc_step_;
  float rate_;
  float bandlimit_;
  float excursion_;
  float band_ = 0.0f;                    // input band-limit state
  float damp_a_ = 0.0f, damp_b_ = 0.0f;  // tank damping states
  float decay_time_ = 1.8f;
  float room_ = 65.0f;
  bool primed_ = false;
};

}  // namespace tavrin::dsp
