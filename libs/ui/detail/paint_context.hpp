// Internal: the Qt side of painting.
#pragma once

#include <QFont>
#include <QPainter>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/style.hpp"

namespace tavrin::ui {
class Window;
}

namespace tavrin::ui::detail {

struct Node;
struct WindowImpl;

struct PaintContext {
  QPainter* painter = nullptr;
  float dpr = 1;
  Window* window = nullptr;
  WindowImpl* impl = nullptr;
  std::vector<Bounds> clips;  // window coordinates; back() is the current clip
  std::vector<float> opacities;
  Node* current_canvas = nullptr;  // the canvas whose paint runs (live-value reads)
  // A text colour set by an ancestor's hover or pressed look, inherited until an element sets its own.
  std::optional<Color> text_color;
  // While a canvas paints: where it says it drew (Painter::mark_drawn).
  std::optional<Bounds>* drawn = nullptr;
  // A partial paint: the regions it repaints (window coordinates, whole device pixels); what lies
  // outside them keeps its pixels.
  const std::vector<Bounds>* damage = nullptr;
  bool in_damage(const Bounds& b) const {
    if (!damage) return true;
    for (const Bounds& d : *damage) {
      if (d.intersects(b)) return true;
    }
    return false;
  }
  bool inside_damage(const Bounds& b) const {
    if (!damage) return true;
    for (const Bounds& d : *damage) {
      if (b.x >= d.x && b.y >= d.y && b.right() <= d.right() && b.bottom() <= d.bottom()) return true;
    }
    return false;
  }
};

inline QColor qcolor(Color c) {
  return QColor(c.r, c.g, c.b, c.a);
}
inline QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

const QFont& font_for(const TextStyle& s);

}  // namespace tavrin::ui::detail
