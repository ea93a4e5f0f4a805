/*
 * Derives each noise value from seed, stream and position alone, so positions can be read in any
 * order and repeat exactly.
 */
#include "theory/rng.hpp"

#include <algorithm>

namespace tavrin::theory {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t salt(std::uint64_t x) {
  return 0x4d0a2bbe35b3010fULL + x * 0xd6e8feb86659fd93ULL;
}

namespace {
std::int64_t lanes(std::uint64_t v) {
  return static_cast<std::int64_t>((v & 0xffff) + ((v >> 16) & 0xffff) + ((v >> 32) & 0xffff) + (v >> 48));
}
}  // namespace

std::int32_t pink_milli(std::uint64_t seed, std::uint64_t stream, std::uint64_t position) {
  const std::uint64_t k = mix(mix(seed + kGolden) ^ salt(stream));
  std::int32_t f = 0;
  for (std::uint64_t i = 0; i < 6; ++i) {
    std::uint64_t ki = mix((k + kGolden) ^ salt(i));
    // Shifting by i holds an octave for 2^i positions: at i = 2, positions 4 to 7 share one value.
    std::uint64_t m = mix(salt(position >> i) ^ (ki + kGolden));
    std::uint64_t m2 = mix(m + kGolden);
    std::uint64_t t = mix(m2 + kGolden), u = mix(m2 + 2 * kGolden), v = mix(m2 + 3 * kGolden);
    // Twelve uniform 16-bit lanes add up to a near-normal sum with mean 393210 and standard
    // deviation about 65536.
    auto s = static_cast<std::int32_t>(lanes(t) + lanes(u) + lanes(v));  // 0..786420
    // S × 1000 reaches 786,420,000, inside the signed 32-bit range.
    std::int32_t c = (s * 1000 - 393210000) / 65536;
    f += std::clamp(c, -2500, 2500);
  }
  // Six independent octaves give a deviation of about sqrt(6) = 2.449, which this divides out.
  return std::clamp(f * 1000 / 2449, -2500, 2500);
}

}  // namespace tavrin::theory
