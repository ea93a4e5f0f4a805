/*
 * Computes the window's rectangles from its size and the user's stored pane sizes, with no state
 * of its own. sizes_in_effect settles the pane sizes, and both shell_layout and divider_move start
 * from it, so a drag works on the sizes that are drawn. place_regions then takes room from a
 * finished layout for the agent's log line, drawer and strip.
 */
#include "shell/layout.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::app::shell {
namespace {

float nearest(float v) {
  return std::round(v);
}
// If lo were above hi the result would be hi, so callers with a computed upper limit keep it at or
// above lo.
float clamp(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

struct Heights {
  float side, top, bottom, area;
};

// Defaults grow with the window: at a height of 850, th is 0.5 and the panes default to 290 and
// 190. A stored size replaces the default but is still clamped to the same range.
Heights sizes_in_effect(float width, float height, const LayoutSizes& sizes) {
  const float W = std::max(width, kMinWidth);
  const float H = std::max(height, kMinHeight);
  const float th = clamp((H - 800) / 100, 0, 1);
  const float tw = clamp((W - 1280) / 160, 0, 1);
  const float B = clamp(sizes.side_width.value_or(nearest(tw * 32 + 184)), 184, 280);
  float P = clamp(sizes.top_height.value_or(nearest(th * 20 + 280)), 240, 420);
  float Q = clamp(sizes.bottom_height.value_or(nearest(th * 20 + 180)), 180, 300);
  const float A = H - (kTitleHeight + kTransportHeight + kStatusHeight);
  const float R = A - 200;
  // Keeps 200 px for the middle by shrinking the bottom pane first, then the top. With R = 460, P
  // = 300 and Q = 200, Q drops to 180 and P to 280. If R is below 420, both stop at their minimum
  // and the middle gets less than 200.
  Q = std::min(Q, std::max(R - P, 180.0f));
  P = std::min(P, std::max(R - Q, 240.0f));
  return {B, P, Q, A};
}

}  // namespace

// A window below the minimum size is laid out at the minimum, so the rectangles then reach past
// its edges. Top, middle and bottom together fill editor_area exactly.
ShellLayout shell_layout(float width, float height, const LayoutSizes& sizes) {
  const float W = std::max(width, kMinWidth);
  const float H = std::max(height, kMinHeight);
  const auto [B, P, Q, A] = sizes_in_effect(width, height, sizes);
  const float top = kTitleHeight + kTransportHeight;
  ShellLayout l;
  l.title_bar = {0, 0, W, kTitleHeight};
  l.transport = {0, kTitleHeight, W, kTransportHeight};
  l.side = {0, top, B, A};
  l.editor_area = {B, top, W - B, A};
  l.top = {B, top, W - B, P};
  l.middle = {B, top + P, W - B, A - P - Q};
  l.bottom = {B, H - kStatusHeight - Q, W - B, Q};
  l.status_bar = {0, H - kStatusHeight, W, kStatusHeight};
  return l;
}

// The drawer depends on the log line, and nothing shows while the agent is not running.
AgentPieces agent_pieces(const AgentFacts& f) {
  AgentPieces p;
  if (!f.running) return p;
  p.strip = f.at_work;
  p.log_line = f.has_log;
  p.drawer = p.log_line && f.drawer_open;
  return p;
}

Regions place_regions(const ShellLayout& layout, AgentPieces pieces) {
  Regions r{layout, std::nullopt, std::nullopt, std::nullopt};
  ShellLayout& l = r.layout;
  const float W = layout.title_bar.w;
  const float H = layout.status_bar.bottom();
  const bool log = pieces.log_line;
  const bool drawer = log && pieces.drawer;
  if (log) {
    // The bottom pane moves up and keeps its height; the middle pays for the log line.
    l.side.h -= kLogLineHeight;
    l.editor_area.h -= kLogLineHeight;
    l.middle.h -= kLogLineHeight;
    l.bottom.y -= kLogLineHeight;
    r.log_line = Rect{0, H - kStatusHeight - kLogLineHeight, W - (drawer ? kDrawerWidth : 0), kLogLineHeight};
  }
  if (drawer) {
    for (Rect* e : {&l.editor_area, &l.top, &l.middle, &l.bottom}) e->w -= kDrawerWidth;
    // Uses the height from the untouched input layout, so the drawer reaches the status bar beside
    // the shortened log line.
    r.drawer = Rect{W - kDrawerWidth, layout.editor_area.y, kDrawerWidth, layout.editor_area.h};
  }
  if (pieces.strip) {
    // Placed after the drawer so that the strip takes the narrowed width. Only the top pane gives
    // up height for it.
    r.strip = Rect{l.editor_area.x, l.editor_area.y, l.editor_area.w, kStripHeight};
    for (Rect* e : {&l.editor_area, &l.top}) {
      e->y += kStripHeight;
      e->h -= kStripHeight;
    }
  }
  return r;
}

// The strip is centred on the shared edge, reaching half its thickness into both neighbours.
Rect divider_rect(Divider d, const ShellLayout& l) {
  const float half = kDividerThickness / 2;
  switch (d) {
    case Divider::Browser:
      return {l.side.right() - half, l.side.y, kDividerThickness, l.side.h};
    case Divider::Rack:
      return {l.top.x, l.top.bottom() - half, l.top.w, kDividerThickness};
    case Divider::Mixer:
      return {l.bottom.x, l.bottom.y - half, l.bottom.w, kDividerThickness};
  }
  return {};
}

// Turns a pointer position into new stored sizes, or nullopt when nothing changes.
std::optional<LayoutSizes> divider_move(Divider d, float x, float y, float width, float height,
                                        const LayoutSizes& sizes, bool log_line_shown) {
  const auto [B, P, Q, A] = sizes_in_effect(width, height, sizes);
  const float top = kTitleHeight + kTransportHeight;
  LayoutSizes next = sizes;
  switch (d) {
    case Divider::Browser:
      next.side_width = clamp(nearest(x), 184, 280);
      break;
    case Divider::Rack: {
      const float limit = std::max(std::min(A - 200 - Q, 420.0f), 240.0f);
      // With A = 800 and Q = 200 the top pane may grow to 400, leaving the middle its 200. The
      // outer max keeps the limit from falling below 240.
      next.top_height = clamp(nearest(y - top), 240, limit);
      // Stores the other pane's effective size too, so that it stays put during the drag; the
      // mixer case does the same.
      next.bottom_height = Q;
      break;
    }
    case Divider::Mixer: {
      // place_regions drew the bottom pane higher by the log line, so the pointer is moved back
      // into the coordinates of the plain layout.
      if (log_line_shown) y += kLogLineHeight;
      const float limit = std::max(std::min(A - 200 - P, 300.0f), 180.0f);
      next.bottom_height = clamp(nearest((top + A) - y), 180, limit);
      next.top_height = P;
      break;
    }
  }
  if (next == sizes) return std::nullopt;
  return next;
}

}  // namespace tavrin::app::shell
