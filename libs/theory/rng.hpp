// The deterministic noise source of the theory core: seeded pink noise built from 64-bit integer
// mixing only, identical on every platform. Pure functions; any thread.
#pragma once

#include <cstdint>

namespace tavrin::theory {

inline constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

// The SplitMix64 finaliser.
std::uint64_t mix(std::uint64_t x);
std::uint64_t salt(std::uint64_t x);
// Six-octave pink noise, about 1000 per standard deviation, limited to -2500..2500.
std::int32_t pink_milli(std::uint64_t seed, std::uint64_t stream, std::uint64_t position);

}  // namespace tavrin::theory
