// Plain value types of the window toolkit: points, sizes, rectangles, per-side edges, corner radii and
// colours. All coordinates are logical pixels (device pixels = logical × the window's pixel ratio), in
// window coordinates unless a function says otherwise.
//
// Threads: values only; any thread.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tavrin::ui {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};

struct Bounds {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float left() const noexcept { return x; }
  float top() const noexcept { return y; }
  float right() const noexcept { return x + width; }
  float bottom() const noexcept { return y + height; }
  Point origin() const noexcept { return {x, y}; }
  Size size() const noexcept { return {width, height}; }
  Point center() const noexcept { return {x + width / 2, y + height / 2}; }
  bool empty() const noexcept { return width <= 0 || height <= 0; }
  // Half-open: the right and bottom edges are outside.
  bool contains(Point p) const noexcept {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
  bool intersects(const Bounds& o) const noexcept {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  Bounds intersect(const Bounds& o) const noexcept {
    const float l = std::max(x, o.x), t = std::max(y, o.y);
    const float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.0F, r - l), std::max(0.0F, b - t)};
  }
  Bounds inset(float d) const noexcept {
    return {x + d, y + d, std::max(0.0F, width - 2 * d), std::max(0.0F, height - 2 * d)};
  }
  bool operator==(const Bounds&) const = default;
};

// Per-side values (padding, margin, border widths, insets).
struct Edges {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
  static constexpr Edges all(float v) noexcept { return {v, v, v, v}; }
  bool operator==(const Edges&) const = default;
};

struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;
  static constexpr Corners all(float v) noexcept { return {v, v, v, v}; }
  bool any() const noexcept { return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0; }
  bool operator==(const Corners&) const = default;
};

// A colour in straight (not premultiplied) RGBA, 8 bits per channel.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  // 0xRRGGBB, opaque.
  static constexpr Color rgb(std::uint32_t rgb) noexcept {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 255};
  }
  // 0xRRGGBB with an alpha of 0 to 1 (rounded to the nearest step of 1/255).
  static constexpr Color rgba(std::uint32_t rgb, float alpha) noexcept {
    Color c = Color::rgb(rgb);
    const float a = std::clamp(alpha, 0.0F, 1.0F) * 255.0F + 0.5F;
    c.a = static_cast<std::uint8_t>(a);
    return c;
  }
  static constexpr Color transparent() noexcept { return {}; }
  static constexpr Color black() noexcept { return rgb(0); }
  static constexpr Color white() noexcept { return rgb(0xffffff); }

  constexpr Color with_alpha(float alpha) const noexcept {
    Color c = *this;
    c.a = static_cast<std::uint8_t>(std::clamp(alpha, 0.0F, 1.0F) * 255.0F + 0.5F);
    return c;
  }
  // 0xRRGGBB, alpha dropped.
  constexpr std::uint32_t rgb24() const noexcept {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | std::uint32_t{b};
  }
  bool operator==(const Color&) const = default;
};

}  // namespace tavrin::ui
