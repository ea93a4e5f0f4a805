// What the synthesizer's files share: its random numbers, its flush to zero and the switch between the
// plain-span loops and the general ones (synth_plain_spans).
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrin::dsp::synth_common {

inline std::uint32_t xorshift(std::uint32_t& x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
inline float unit(std::uint32_t u) noexcept {
  return static_cast<float>(u >> 8) / 16777216.0f;
}
inline float flush(float x) noexcept {
  return (x > -1e-15f && x < 1e-15f) ? 0.0f : x;
}

inline std::atomic<bool> plain_spans{true};  // see synth_plain_spans

}  // namespace tavrin::dsp::synth_common
