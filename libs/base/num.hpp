// Saturating float-to-integer casts and checked integer arithmetic. Any thread, real-time safe.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace tavrin::base {

// Converts a float to an integer type the saturating way: NaN gives 0, values beyond the type's range
// give its bounds, everything else is truncated toward zero.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F v) noexcept {
  if (std::isnan(v)) return 0;
  constexpr auto lo = std::numeric_limits<I>::min();
  constexpr auto hi = std::numeric_limits<I>::max();
  if (v <= static_cast<F>(lo)) return lo;
  // static_cast<F>(hi) may round up to 2^N; anything at or above it saturates.
  if (v >= static_cast<F>(hi)) return hi;
  return static_cast<I>(v);
}

// Rounds half away from zero, then saturates.
template <std::integral I, std::floating_point F>
constexpr I round_sat(F v) noexcept {
  return sat_cast<I>(std::round(v));
}

template <std::integral I>
constexpr std::optional<I> checked_add(I a, I b) noexcept {
  I r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
template <std::integral I>
constexpr std::optional<I> checked_sub(I a, I b) noexcept {
  I r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}
template <std::integral I>
constexpr std::optional<I> checked_mul(I a, I b) noexcept {
  I r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <std::integral I>
constexpr I saturating_add(I a, I b) noexcept {
  I r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  if constexpr (std::is_signed_v<I>)
    return b > 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
  return std::numeric_limits<I>::max();
}
template <std::integral I>
constexpr I saturating_sub(I a, I b) noexcept {
  I r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  if constexpr (std::is_signed_v<I>)
    return b < 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
  return 0;
}
template <std::integral I>
constexpr I saturating_mul(I a, I b) noexcept {
  I r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  if constexpr (std::is_signed_v<I>)
    return ((a < 0) != (b < 0)) ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
  return std::numeric_limits<I>::max();
}

// Floor division and the matching non-negative remainder for signed integers (b > 0).
constexpr std::int64_t div_floor(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
constexpr std::int64_t mod_floor(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

}  // namespace tavrin::base
