// The process-wide wavetable bank: ten designs × sixteen morph frames × ten band-limited mip levels of one
// 2048-sample cycle (plus a guard sample). Built once on first use from any thread (concurrent first users
// wait), never on the audio thread; read-only and alive until the process ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::dsp {

class Wavetables {
 public:
  static constexpr std::size_t kTables = 10;
  static constexpr std::size_t kFrames = 16;
  static constexpr std::size_t kLevels = 10;
  static constexpr std::size_t kCycle = 2048;
  static constexpr std::size_t kBlock = kCycle + 1;  // one cycle and the guard sample

  // The block of (table, frame, mip level): kBlock floats, the last equal to the first.
  const float* block(std::size_t table, std::size_t frame, std::size_t level) const noexcept {
    return data_.data() + ((table * kFrames + frame) * kLevels + level) * kBlock;
  }
  const std::vector<float>& data() const noexcept { return data_; }

  // Computes the whole bank (about 13 MB). Control side; prefer `wavetables()`.
  static Wavetables build();

 private:
  std::vector<float> data_;
};

// The shared bank, built on the first call. Any thread except the audio thread.
const Wavetables& wavetables();

// How many times this process has built the shared bank (0 or 1).
std::uint32_t wavetable_bank_builds() noexcept;

// Display names of the tables, by "osc1_table" / "osc2_table" index.
inline constexpr std::array<const char*, 10> kWavetableNames = {
    "basic", "pulse", "sync", "digital", "vowel", "growl", "metallic", "fm", "fold", "additive"};

// Radix-2 complex transform of size 2048 (the bank's construction helper).
class Fft {
 public:
  static constexpr std::size_t kSize = 2048;
  Fft();
  // In place; the inverse scales by 1/2048.
  void run(std::vector<double>& re, std::vector<double>& im, bool inverse) const;

 private:
  std::vector<double> cos_, sin_;
};

}  // namespace tavrin::dsp
