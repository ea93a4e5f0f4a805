/*
 * Converts packed 0xRRGGBB integers to hue, saturation, lightness and alpha, and blends two by
 * weight. The blend stays in integer channels, so mixc converts a colour already rounded to 8 bits
 * per channel.
 */
#include "widgets/theme.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::app::theme {

Hsla to_hsla(std::uint32_t rgb) noexcept {
  const float r = static_cast<float>((rgb >> 16) & 0xff) / 255.0f;
  const float g = static_cast<float>((rgb >> 8) & 0xff) / 255.0f;
  const float b = static_cast<float>(rgb & 0xff) / 255.0f;
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float d = mx - mn;
  Hsla out;
  out.l = (mx + mn) / 2.0f;
  // Black and white would make a divisor below zero, giving 0/0.
  if (out.l == 0.0f || out.l == 1.0f) {
    out.s = 0.0f;
  } else if (out.l < 0.5f) {
    out.s = d / (2.0f * out.l);
  } else {
    out.s = d / (2.0f - 2.0f * out.l);
  }
  if (mx == mn) {
    out.h = 0.0f;
  } else {
    float h = 0.0f;
    if (mx == r) {
      h = std::fmod((g - b) / d, 6.0f);
      // fmod keeps the dividend's sign, so 0xff0080 gives about -0.5, wrapped here to 5.5.
      if (h < 0.0f) h += 6.0f;
    } else if (mx == g) {
      h = (b - r) / d + 2.0f;
    } else {
      h = (r - g) / d + 4.0f;
    }
    out.h = h / 6.0f;
  }
  out.a = 1.0f;
  return out;
}

std::uint32_t mix_rgb(std::uint32_t a, std::uint32_t b, float t) noexcept {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const float ca = static_cast<float>((a >> shift) & 0xff);
    const float cb = static_cast<float>((b >> shift) & 0xff);
    const float v = t * ca + (1.0f - t) * cb;
    // NaN (a NaN weight) and negatives give 0.
    const float r = std::round(v);
    // Limits come before the cast because converting an out-of-range float is undefined, and t
    // outside 0..1 can produce one.
    const std::uint32_t c = !(r > 0.0f) ? 0u : r >= 255.0f ? 255u : static_cast<std::uint32_t>(r);
    out |= c << shift;
  }
  return out;
}

Hsla mixc(std::uint32_t a, std::uint32_t b, float t) noexcept { return to_hsla(mix_rgb(a, b, t)); }

}  // namespace tavrin::app::theme
