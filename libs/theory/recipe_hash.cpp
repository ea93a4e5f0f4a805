#include "theory/recipe_hash.hpp"

#include <algorithm>
#include <cmath>

#include "theory/rng.hpp"

namespace tavrin::theory::recipe {

std::uint64_t seeded_hash(std::uint64_t seed, std::initializer_list<std::uint64_t> values) {
  std::uint64_t h = mix(seed + kGolden);
  bool first = true;
  for (std::uint64_t x : values) {
    h = first ? mix(salt(x) ^ h) : mix(salt(x) ^ (h + kGolden));
    first = false;
  }
  return mix(h + kGolden);
}

std::uint16_t gate_milli(float value, float lo, float hi, std::uint16_t fallback) {
  if (!std::isfinite(value)) return fallback;
  double v = static_cast<double>(std::clamp(value, lo, hi)) * 1000.0;
  double r = std::round(v);
  if (r >= 65535.0) return 65535;
  if (r <= 0.0) return 0;
  return static_cast<std::uint16_t>(r);
}

std::int64_t gated_length(std::int64_t slot, std::uint16_t gate) {
  // 2·L·g + 1000 stays far inside 64 bits for every length a render can reach (at most 1024 bars).
  std::int64_t v = (2 * slot * static_cast<std::int64_t>(gate) + 1000) / 2000;
  return std::max<std::int64_t>(1, v);
}

}  // namespace tavrin::theory::recipe
