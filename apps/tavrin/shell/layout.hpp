// The main window's fixed bands and resizable regions: the title bar, the transport bar, the side panel,
// the editor area with its three default editors, and the status bar, computed from the window's size
// and the three sizes the user set by dragging the dividers; the room the agent's pieces (strip, log
// line, drawer) take from them; and the dividers' strips and drags.
//
// Pure functions; any thread (the window calls them on the UI thread on every render and drag move).
#pragma once

#include <cstdint>
#include <optional>

namespace tavrin::app::shell {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  float right() const { return x + w; }
  float bottom() const { return y + h; }
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool operator==(const Rect&) const = default;
};

// The sizes the dividers set; none follows the window's size.
struct LayoutSizes {
  std::optional<float> side_width;     // side panel (browser)
  std::optional<float> top_height;     // top editor (channel rack)
  std::optional<float> bottom_height;  // bottom editor (mixer)
  bool operator==(const LayoutSizes&) const = default;
};

struct ShellLayout {
  Rect title_bar, transport, side, editor_area, top, middle, bottom, status_bar;
  bool operator==(const ShellLayout&) const = default;
};

inline constexpr float kMinWidth = 1280, kMinHeight = 800;
inline constexpr float kTitleHeight = 36, kTransportHeight = 60, kStatusHeight = 24;
inline constexpr float kLogLineHeight = 32, kDrawerWidth = 360, kStripHeight = 48;

// The eight rectangles of a window `width` × `height` (laid out as at least 1280 × 800).
ShellLayout shell_layout(float width, float height, const LayoutSizes& sizes);

// Which agent pieces are on screen.
struct AgentPieces {
  bool strip = false;
  bool log_line = false;
  bool drawer = false;  // only with the log line
};

// What the agent pieces follow. `running`: the link's tool server is up (nothing shows without it).
// `at_work`: a client is connected, the history has an agent run, the agent is working or waiting, or
// its edits are paused. `has_log`: the activity log has an entry.
struct AgentFacts {
  bool running = false;
  bool at_work = false;
  bool has_log = false;
  bool drawer_open = false;
};
// The strip while the agent is at work; the log line once the log has an entry (an empty log shows no
// line and leaves the editors their rectangles); the drawer with the log line when it is open.
AgentPieces agent_pieces(const AgentFacts& facts);

// The regions as the window places them, after the room the agent pieces take.
struct Regions {
  ShellLayout layout;
  std::optional<Rect> strip, log_line, drawer;
};
Regions place_regions(const ShellLayout& layout, AgentPieces pieces);

enum class Divider : std::uint8_t { Browser = 0, Rack = 1, Mixer = 2 };
inline constexpr float kDividerThickness = 6;

// The strip of a divider, centred on the edge it moves.
Rect divider_rect(Divider d, const ShellLayout& regions);

// One pointer move while `d` is dragged, with the pointer at (`x`, `y`) in a window `width` × `height`.
// The new sizes, or none when they do not change. `log_line_shown`: the bottom editor sits 32 pixels
// higher, so the mixer divider takes the pointer 32 pixels lower.
std::optional<LayoutSizes> divider_move(Divider d, float x, float y, float width, float height,
                                        const LayoutSizes& sizes, bool log_line_shown);

}  // namespace tavrin::app::shell
