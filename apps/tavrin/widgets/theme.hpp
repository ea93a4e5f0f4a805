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
inline constexpr std::uint32_t kOnAccent = 0x211a10;   // text on amber
inline constexpr std::uint32_t kAgent = 0xb9a2ff;      // the agent's violet (busy or undoable marks)
inline constexpr std::uint32_t kAgentCell = 0x45445f;  // a step cell the agent changed
inline constexpr std::uint32_t kDropHover = 0x282e35;  // a list's ground while something is dragged over it
inline constexpr std::uint32_t kShade = 0x000000;  // the black of drop shadows, scrims and darkening shades
inline constexpr std::uint32_t kGridLine = 0x283038;  // beat lines, graph grids
inline constexpr std::uint32_t kSuccess = 0x8ac7a0;   // done marks, a lit track lamp, a meter below −6 dB

// The eight colours given to channels, parts, markers and bands, in their fixed order.
inline constexpr std::uint32_t kSwatchCoral = 0xe9957d;
inline constexpr std::uint32_t kSwatchAmber = 0xe6bd72;
inline constexpr std::uint32_t kSwatchLime = 0xb9ce7b;
inline constexpr std::uint32_t kSwatchGreen = 0x8fbe91;
inline constexpr std::uint32_t kSwatchTeal = 0x72c5b5;
inline constexpr std::uint32_t kSwatchBlue = 0x7fabda;
inline constexpr std::uint32_t kSwatchIndigo = 0x96a2df;
inline constexpr std::uint32_t kSwatchPink = 0xd897bc;
inline constexpr std::uint32_t kSwatches[8] = {kSwatchCoral, kSwatchAmber, kSwatchLime,   kSwatchGreen,
                                               kSwatchTeal,  kSwatchBlue,  kSwatchIndigo, kSwatchPink};

// The base text face and the numeric face, as the views name them (start-up maps both to installed fonts).
inline constexpr const char* kTextFamily = "PingFang SC";
inline constexpr const char* kNumFamily = "Inter Variable";

// A palette colour as the toolkit's opaque colour.
inline constexpr ui::Color rgb(std::uint32_t c) noexcept {
  return ui::Color::rgb(c);
}
// A palette colour laid over what is below with an opacity of 0 to 1.
inline constexpr ui::Color rgba(std::uint32_t c, float alpha) noexcept {
  return ui::Color::rgba(c, alpha);
}

inline constexpr ui::Color kDropShadow = rgba(kShade, 82.0f / 255.0f);  // under cards, dialogs and menus
inline constexpr ui::Color kScrim = rgba(kShade, 143.0f / 255.0f);      // over the window behind a modal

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
inline Hsla mixc(std::uint32_t a, std::uint32_t b, float t) noexcept {
  return to_hsla(mix_rgb(a, b, t));
}

// ---- the device panel's fixed colours by role (knobs, switches, segments, power, pages) ----
inline constexpr std::uint32_t kKnobTrack = kBorder;            // knob track
inline constexpr std::uint32_t kKnobPointer = kText;            // knob pointer, default accent
inline constexpr std::uint32_t kKnobPointerDrag = kTextBright;  // pointer of the knob being dragged
inline constexpr std::uint32_t kInactiveMix = kPanelBg;         // what an inactive knob's arc is mixed toward
inline constexpr std::uint32_t kSwitchOffBorder = kStrongBorder;
inline constexpr std::uint32_t kSwitchOffBg = kFieldBg;
inline constexpr std::uint32_t kSwitchOffThumb = kTextDim;
inline constexpr std::uint32_t kSwitchOnBorder = kText;
inline constexpr std::uint32_t kSwitchOnBg = kTextDim;
inline constexpr std::uint32_t kSwitchOnThumb = kWindowBg;
inline constexpr std::uint32_t kSegmentSelected = kActiveBg;  // selected segment; pressed audition button
inline constexpr std::uint32_t kPowerOff = kTextFaint;
inline constexpr std::uint32_t kPageBg = kWindowBg;   // page and graph backgrounds
inline constexpr std::uint32_t kNoticeBg = 0x393833;  // a page's notice box
inline constexpr std::uint32_t kNoticeBorder = 0x8a7248;
inline constexpr std::uint32_t kStepFirstBg = kHoverBg;  // the first step of each group of four
inline constexpr std::uint32_t kStepBg = kFieldBg;
inline constexpr std::uint32_t kStepBorder = kBorder;
inline constexpr std::uint32_t kStepLetterOnColour = kOnAccent;  // a coloured step's letter and number
inline constexpr std::uint32_t kBandCurve = 0x545b62;            // one EQ band's own curve under the sum
inline constexpr std::uint32_t kDryEnvelope = 0x646b73;          // the dry envelope under a preview
inline constexpr std::uint32_t kEnvelopeMarker = 0x48535f;       // an envelope's stage markers
// The bands of a multiband page: low, mid, high.
inline constexpr std::uint32_t kBandLow = kSwatchCoral;
inline constexpr std::uint32_t kBandMid = kSwatchAmber;
inline constexpr std::uint32_t kBandHigh = kSwatchBlue;

// ---- the device pages' graphs and cards ----
inline constexpr std::uint32_t kGraphBg = kPageBg;
inline constexpr std::uint32_t kGraphBorder = kBorder;
inline constexpr std::uint32_t kGraphGrid = kGridLine;
inline constexpr std::uint32_t kGraphReference = kStrongBorder;  // reference lines (unity, the dry curve)
inline constexpr std::uint32_t kNodeFill = kPanelBg;             // a graph node at rest
inline constexpr std::uint32_t kActiveOutline = kText;           // border of the dragged or selected node
inline constexpr std::uint32_t kCard = kPanelBg;
inline constexpr std::uint32_t kCardText = kText;
inline constexpr std::uint32_t kCardLabel = kTextDim;
inline constexpr std::uint32_t kCardCaption = kTextFaint;

// ---- piano-roll tools ----
inline constexpr std::uint32_t kApplyBorder = kTextBright;  // border of an enabled "应用" in the tool panel

// ---- the mixer ----
inline constexpr std::uint32_t kMeterGreen = kSuccess;  // a level meter below −6 dB, the gain-reduction fill

}  // namespace tavrin::app::theme

// ---- the playlist ----
namespace tavrin::app::theme {
inline constexpr std::uint32_t kSelectionLine = kTextBright;  // rename box border, marquee, selection marks
inline constexpr std::uint32_t kPlayhead = kAccent;           // the song playhead's line and triangle
inline constexpr std::uint32_t kHintBorder = kStrongBorder;   // the overlap hint's border
inline constexpr std::uint32_t kLaneLine = kBorder;           // row dividers, bar lines, ruler edges
inline constexpr std::uint32_t kLaneBeatLine = 0x262d35;      // beat lines between the bars
inline constexpr std::uint32_t kMutedLaneWash = kPanelBg;     // laid over a muted track's lane
inline constexpr std::uint32_t kClipBody = kFieldBg;          // a clip with no single colour
inline constexpr std::uint32_t kClipBand = kActiveBg;
inline constexpr std::uint32_t kClipText = kText;
inline constexpr std::uint32_t kClipTextOnColour =
    kWindowBg;  // a coloured clip's label, a marker flag's name
inline constexpr std::uint32_t kClipOutline = kStrongBorder;
inline constexpr std::uint32_t kClipSelected = kText;       // outline, corner and hatching of selected clips
inline constexpr std::uint32_t kPointsDefault = kTextDim;   // an automation clip whose target has no channel
inline constexpr std::uint32_t kLoopBand = kAccent;         // the ruler's loop band and its ends
inline constexpr std::uint32_t kRulerTick = kStrongBorder;  // bar ticks, the scroll-bar thumb
inline constexpr std::uint32_t kTrackNoColour = kHoverBg;   // a track's colour bar when it has none
inline constexpr std::uint32_t kLampOn = kSuccess;          // the track lamp of an unmuted track
// The colours given to new markers, in turn.
inline constexpr std::uint32_t kMarkerPalette[6] = {kSwatchAmber,  kSwatchTeal, kSwatchCoral,
                                                    kSwatchIndigo, kSwatchLime, kSwatchPink};
}  // namespace tavrin::app::theme

// ---- the piano roll's canvas ----
namespace tavrin::app::theme {
inline constexpr std::uint32_t kRollWhiteRow = 0x1b2026;   // white-key rows without scale highlighting
inline constexpr std::uint32_t kRollRulerPast = 0x1b1f25;  // the ruler beyond the pattern end
inline constexpr std::uint32_t kRollStepLine = 0x1f252b;
inline constexpr std::uint32_t kRollVelGuide = 0x22282f;  // velocity guide lines
inline constexpr std::uint32_t kRollCLine = 0x252c34;     // the line under every C row
inline constexpr std::uint32_t kRollBeatLine = kGridLine;
inline constexpr std::uint32_t kRollAgentFill = 0x3e3b56;  // notes the agent changed
inline constexpr std::uint32_t kRollThumb = 0x53606d;      // scroll-bar thumbs
inline constexpr std::uint32_t kPreviewBefore = 0x4e5863;  // the tool preview's notes before the change
}  // namespace tavrin::app::theme

// ---- the step sequencer ----
namespace tavrin::app::theme {
inline constexpr std::uint32_t kStepGroupShade = 0x1c2228;  // the ground of every other group of four steps
inline constexpr std::uint32_t kRowExpandedBorder = 0x2d3640;  // border of an expanded channel row
}  // namespace tavrin::app::theme
