// The application's fixed dark palette, its text sizes, and the colour mixing the device panels' graphs
// use. Colours are 24-bit 0xRRGGBB integers; `to_hsla` turns one into the hue, saturation, lightness and
// alpha form that the window toolkit draws with.
//
// Threads: any (constants and pure functions).
#pragma once

#include <cstdint>

#include "ui/geometry.hpp"

namespace tavrin::app::theme {

// ---- palette by role ----
inline constexpr std::uint32_t kWindowBg = 0x171b20;      // window background; disabled button box
inline constexpr std::uint32_t kPanelBg = 0x20262d;       // panels, cards, menus, the transport bar
inline constexpr std::uint32_t kFieldBg = 0x29313a;       // field and button boxes
inline constexpr std::uint32_t kBorder = 0x36414c;        // field borders, dividers
inline constexpr std::uint32_t kHoverBg = 0x333e49;       // surface under the pointer
inline constexpr std::uint32_t kActiveBg = 0x3d4a57;      // active, selected or pressed surface
inline constexpr std::uint32_t kStrongBorder = 0x697989;  // border under the pointer or of an active control
inline constexpr std::uint32_t kText = 0xedf1f4;          // primary text, icon of an active icon button
inline constexpr std::uint32_t kTextDim = 0xb0bac5;       // labels, idle icons, carets
inline constexpr std::uint32_t kTextFaint = 0x66727f;     // disabled text and icons
inline constexpr std::uint32_t kDisabledBg = 0x171b20;    // disabled button background
inline constexpr std::uint32_t kError = 0xf17f84;         // errors, recording, danger entries
inline constexpr std::uint32_t kAccent = 0xf3be62;        // primary buttons, warnings
inline constexpr std::uint32_t kAccentHover = 0xffd38a;
inline constexpr std::uint32_t kAccentPressed = 0xdfa64d;
inline constexpr std::uint32_t kOnAccent = 0x211a10;      // text on amber

// The base text face and the numeric face, as the views name them (start-up maps both to installed fonts).
inline constexpr const char* kTextFamily = "PingFang SC";
inline constexpr const char* kNumFamily = "Inter Variable";

// An opaque or translucent colour as hue, saturation, lightness and alpha, each in 0..1.
struct Hsla {
  float h = 0, s = 0, l = 0, a = 1;
  bool operator==(const Hsla&) const = default;
};

// The standard RGB-to-HSL conversion of 0xRRGGBB, alpha 1.
Hsla to_hsla(std::uint32_t rgb) noexcept;

// The two colours mixed channel by channel with weight `t` for `a` (1 − t for `b`), each channel rounded
// half away from zero and limited to 0..255.
std::uint32_t mix_rgb(std::uint32_t a, std::uint32_t b, float t) noexcept;
// `mix_rgb` as an opaque colour.
Hsla mixc(std::uint32_t a, std::uint32_t b, float t) noexcept;
// `mix_rgb` as the toolkit's colour, for painting.
inline ui::Color mix_color(std::uint32_t a, std::uint32_t b, float t) noexcept {
  return ui::Color::rgb(mix_rgb(a, b, t));
}

}  // namespace tavrin::app::theme
