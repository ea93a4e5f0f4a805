/*
 * Derives 64-bit hashes from a seed and a list of values, and note lengths from float gates. A
 * gate first becomes whole thousandths, so the length itself is computed in integers alone.
 */
#include "theory/recipe_hash.hpp"

#include <algorithm>
#include <cmath>

#include "base/num.hpp"
#include "theory/rng.hpp"

namespace tavrin::theory::recipe {

std::uint64_t seeded_hash(std::uint64_t seed, std::initializer_list<std::uint64_t> values) {
  std::uint64_t h = mix(seed + kGolden);
  bool first = true;
  for (std::uint64_t x : values) {
    // Each value is folded into the running state, so the order of the values matters.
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

// Doubling both sides rounds halves up: slot 5 at gate 500 gives (5000 + 1000) / 2000 = 3.
std::int64_t gated_length(std::int64_t slot, std::uint16_t gate) {
  using base::saturating_add;
  using base::saturating_mul;
  // Saturating: a step of an absurd rate stays an absurdly long note instead of wrapping.
  std::int64_t v =
      saturating_add(saturating_mul(saturating_mul<std::int64_t>(2, slot), static_cast<std::int64_t>(gate)),
                     std::int64_t{1000}) /
      2000;
  return std::max<std::int64_t>(1, v);
}

}  // namespace tavrin::theory::recipe
