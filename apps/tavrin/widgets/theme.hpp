// The application's one palette, its text sizes, and its one colour mix. Colours are 24-bit 0xRRGGBB
// integers; `rgb` turns one into the toolkit's colour and `to_hsla` into the hue, saturation, lightness
// and alpha form. Views use these names and add missing colours here rather than defining their own
// constants; window-free modules (cell colours, texts) may include this header too (no window needed).
//
// Threads: any (constants and pure functions).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/geometry.hpp"

namespace tavrin::app::theme {

// ---- palette by role ----
inline constexpr std::uint32_t kWindowBg = 0x171b20;      // window background, the step grid's ground
inline constexpr std::uint32_t kPanelBg = 0x20262d;       // panels, cards, menus, the transport bar
inline constexpr std::uint32_t kFieldBg = 0x29313a;       // field and button boxes
inline constexpr std::uint32_t kBorder = 0x36414c;        // field borders, dividers
inline constexpr std::uint32_t kHoverBg = 0x333e49;       // surface under the pointer
inline constexpr std::uint32_t kActiveBg = 0x3d4a57;      // active, selected or pressed surface
inline constexpr std::uint32_t kStrongBorder = 0x697989;  // border under the pointer or of an active control
inline constexpr std::uint32_t kText = 0xedf1f4;          // primary text, icon of an active icon button
inline constexpr std::uint32_t kTextBright = 0xdde6ee;    // focused entry border, pressed knob pointer
inline constexpr std::uint32_t kTextDim = 0xb0bac5;       // labels, idle icons, carets
inline constexpr std::uint32_t kTextFaint = 0x66727f;     // disabled text and icons
inline constexpr std::uint32_t kDisabledBg = kWindowBg;   // disabled button background (the window's grey)
inline constexpr std::uint32_t kError = 0xf17f84;         // errors, recording, danger entries
inline constexpr std::uint32_t kAccent = 0xf3be62;        // primary buttons, warnings
inline constexpr std::uint32_t kAccentHover = 0xffd38a;
inline constexpr std::uint32_t kAccentPressed = 0xdfa64d;
inline constexpr std::uint32_t kOnAccent = 0x211a10;      // text on amber
inline constexpr std::uint32_t kAgent = 0xb9a2ff;         // the agent's violet (busy or undoable marks)
inline constexpr std::uint32_t kAgentCell = 0x45445f;     // a step cell the agent changed
inline constexpr std::uint32_t kDropHover = 0x282e35;     // a list's ground while something is dragged over it

// The base text face and the numeric face, as the views name them (start-up maps both to installed fonts).
inline constexpr const char* kTextFamily = "PingFang SC";
inline constexpr const char* kNumFamily = "Inter Variable";

// A palette colour as the toolkit's opaque colour.
inline constexpr ui::Color rgb(std::uint32_t c) noexcept { return ui::Color::rgb(c); }

// An opaque or translucent colour as hue, saturation, lightness and alpha, each in 0..1.
struct Hsla {
  float h = 0, s = 0, l = 0, a = 1;
  bool operator==(const Hsla&) const = default;
};

// The standard RGB-to-HSL conversion of 0xRRGGBB, alpha 1.
inline Hsla to_hsla(std::uint32_t rgb) noexcept {
  const float r = static_cast<float>((rgb >> 16) & 0xff) / 255.0f;
  const float g = static_cast<float>((rgb >> 8) & 0xff) / 255.0f;
  const float b = static_cast<float>(rgb & 0xff) / 255.0f;
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float d = mx - mn;
  Hsla out;
  out.l = (mx + mn) / 2.0f;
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

// Two colours combined channel by channel: `f(ca, cb)` gives each 8-bit channel of the result from the
// channels of `a` and `b` (values above 255 are limited to 255).
template <class F>
constexpr std::uint32_t per_channel(std::uint32_t a, std::uint32_t b, F f) noexcept {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const std::uint32_t c = f((a >> shift) & 0xffu, (b >> shift) & 0xffu);
    out |= std::min<std::uint32_t>(c, 255u) << shift;
  }
  return out;
}

// The colour mix: weight `t` for `a` and 1 − t for `b`, each channel rounded half away from zero and
// limited to 0..255 (NaN gives 0).
inline std::uint32_t mix_rgb(std::uint32_t a, std::uint32_t b, float t) noexcept {
  return per_channel(a, b, [t](std::uint32_t ca, std::uint32_t cb) -> std::uint32_t {
    const float r = std::round(t * static_cast<float>(ca) + (1.0f - t) * static_cast<float>(cb));
    return !(r > 0.0f) ? 0u : r >= 255.0f ? 255u : static_cast<std::uint32_t>(r);
  });
}
// `mix_rgb` in the hue, saturation, lightness form.
inline Hsla mixc(std::uint32_t a, std::uint32_t b, float t) noexcept { return to_hsla(mix_rgb(a, b, t)); }

// ---- the device panel's fixed colours by role (knobs, switches, segments, power, pages) ----
inline constexpr std::uint32_t kKnobTrack = kBorder;             // knob track
inline constexpr std::uint32_t kKnobPointer = kText;             // knob pointer, default accent
inline constexpr std::uint32_t kKnobPointerDrag = kTextBright;   // pointer of the knob being dragged
inline constexpr std::uint32_t kInactiveMix = kPanelBg;          // what an inactive knob's arc is mixed toward
inline constexpr std::uint32_t kSwitchOffBorder = kStrongBorder;
inline constexpr std::uint32_t kSwitchOffBg = kFieldBg;
inline constexpr std::uint32_t kSwitchOffThumb = kTextDim;
inline constexpr std::uint32_t kSwitchOnBorder = kText;
inline constexpr std::uint32_t kSwitchOnBg = kTextDim;
inline constexpr std::uint32_t kSwitchOnThumb = kWindowBg;
inline constexpr std::uint32_t kSegmentSelected = kActiveBg;     // selected segment; pressed audition button
inline constexpr std::uint32_t kPowerOff = kTextFaint;
inline constexpr std::uint32_t kPageBg = kWindowBg;              // page and graph backgrounds
inline constexpr std::uint32_t kNoticeBg = 0x393833;             // a page's notice box
inline constexpr std::uint32_t kNoticeBorder = 0x8a7248;

// ---- piano-roll tools ----
inline constexpr std::uint32_t kApplyBorder = kTextBright;  // border of an enabled "应用" in the tool panel

// ---- the mixer ----
inline constexpr std::uint32_t kMeterGreen = 0x8ac7a0;  // a level meter below −6 dB, the gain-reduction fill

}  // namespace tavrin::app::theme

// ---- the playlist ----
namespace tavrin::app::theme {
inline constexpr std::uint32_t kSelectionLine = 0xdde6ee;  // rename box border, marquee, selection marks
inline constexpr std::uint32_t kPlayhead = 0xf3be62;       // the song playhead's line and triangle
inline constexpr std::uint32_t kHintBorder = 0x697989;     // the overlap hint's border
}  // namespace tavrin::app::theme

// ---- the piano roll's canvas ----
namespace tavrin::app::theme {
inline constexpr std::uint32_t kRollWhiteRow = 0x1b2026;   // white-key rows without scale highlighting
inline constexpr std::uint32_t kRollRulerPast = 0x1b1f25;  // the ruler beyond the pattern end
inline constexpr std::uint32_t kRollStepLine = 0x1f252b;
inline constexpr std::uint32_t kRollVelGuide = 0x22282f;   // velocity guide lines
inline constexpr std::uint32_t kRollCLine = 0x252c34;      // the line under every C row
inline constexpr std::uint32_t kRollBeatLine = 0x283038;
inline constexpr std::uint32_t kRollAgentFill = 0x3e3b56;  // notes the agent changed
inline constexpr std::uint32_t kRollThumb = 0x53606d;      // scroll-bar thumbs
}  // namespace tavrin::app::theme
