// Internal: the element tree's nodes as the window lays them out, paints them and dispatches to them.
#pragma once

#include <any>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "ui/element.hpp"

namespace tavrin::ui::detail {

enum class NodeKind : std::uint8_t { Box, Text, Canvas, Svg, Image };

struct DragSource {
  std::type_index type;
  std::any payload;
  std::function<Element()> ghost;
};

struct MeasureEntry {
  float kw, kh, aw, ah;  // NaN for "none"
  Size size;
};

// What a box paints of its effective style (hover and pressed looks applied), compared frame to frame
// to find what changed.
struct Look {
  std::optional<Color> background;
  Edges border_widths;
  Color border_color;
  bool border_dashed = false;
  Corners radius;
  std::vector<BoxShadow> shadows;
  float opacity = 1;
  std::optional<Color> text_color;
  Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
  bool operator==(const Look&) const = default;
};

struct Node {
  NodeKind kind = NodeKind::Box;
  std::string id;  // element id; empty when none
  std::string mark;
  Style style;
  StyleFn hover_style;
  StyleFn active_style;
  std::string text;   // Text
  std::string asset;  // Svg
  ImagePtr image;     // Image
  PrepaintFn prepaint;
  PaintFn paint;
  bool live_hint = false;
  std::optional<std::uint64_t> retain;  // the canvas's picture stays while this stays
  bool line_box = false;                // content height is the inherited line height (text inputs)
  std::vector<std::shared_ptr<Node>> children;

  std::vector<std::pair<MouseButton, MouseDownHandler>> mouse_down;
  std::vector<MouseDownHandler> capture_down;
  std::vector<MouseDownHandler> down_out;
  std::vector<std::pair<MouseButton, MouseUpHandler>> mouse_up;
  std::vector<MouseMoveHandler> mouse_move;
  std::vector<ClickHandler> click;
  std::vector<HoverHandler> hover_handlers;
  std::vector<WheelHandler> wheel;
  std::vector<PinchHandler> pinch;
  std::vector<ModifiersHandler> modifiers_changed;
  bool occlude = false;
  std::optional<std::string> tooltip_text;
  std::function<Element()> tooltip_build;

  std::optional<std::string> key_context;
  FocusHandle focus;
  bool modal = false;
  std::vector<KeyHandler> key_down;
  std::vector<KeyHandler> capture_key;
  std::vector<KeyHandler> key_up;
  std::vector<std::pair<std::string, ActionHandler>> actions;
  std::vector<std::pair<std::string, ActionHandler>> capture_actions;

  std::optional<int> deferred;
  std::optional<DragSource> drag;
  std::vector<std::pair<std::type_index, std::function<void(const std::any&, Window&)>>> drops;
  std::vector<std::pair<std::type_index, StyleFn>> drag_over;
  std::optional<ScrollHandle> scroll;

  // ---- computed each layout
  Node* parent = nullptr;
  std::string key;  // identity path across rebuilds
  Point local;      // position in the parent's border box (before the parent's scrolling)
  Size size;
  Bounds bounds;  // window coordinates
  Size content;   // extent of the children (scrolled boxes)
  TextStyle text_style;
  std::vector<MeasureEntry> cache;
  std::uint64_t clip_gen = 0;  // layout generation of `clip_needed`
  bool clip_needed = true;
  std::uint64_t cache_gen = 0;
  Look painted_look;          // as the last paint of the tree found it
  Bounds painted_bounds;      // where the last paint of the tree found it
  bool canvas_below = false;  // a canvas here or among the descendants (they paint every paint)

  bool interactive() const {
    return !mouse_down.empty() || !capture_down.empty() || !down_out.empty() || !mouse_up.empty() ||
           !mouse_move.empty() || !click.empty() || !hover_handlers.empty() || !wheel.empty() ||
           !pinch.empty() || !modifiers_changed.empty() || occlude || tooltip_text || tooltip_build ||
           hover_style || active_style || style.cursor || focus || drag || !drops.empty() ||
           !drag_over.empty() || scroll || style.overflow_x == Overflow::Scroll ||
           style.overflow_y == Overflow::Scroll;
  }
};

using NodePtr = std::shared_ptr<Node>;

// Layout of a whole tree (layout.cpp).
void layout_root(Node& root, Size viewport, std::uint64_t generation);
void layout_layer(Node& layer, Size viewport, std::uint64_t generation);

}  // namespace tavrin::ui::detail
