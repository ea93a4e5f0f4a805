// Layout and look of an element. Elements are styled through the builder methods of `Element`
// (element.hpp); this header holds the value types behind them.
//
// Layout is a flexbox subset: a box is either a block (children stacked top to bottom, each as wide as
// the box) or a flex container (row or column, optional wrap, gaps, grow/shrink/basis, min/max,
// align-items/align-self, justify-content incl. space-between). Absolutely positioned children are
// placed against their parent's padding box with insets and take no room in the flow. Sizes are px,
// percent of the parent's inner size, or auto. Layout arithmetic clamps every size at zero.
//
// Text styles inherit from parent to child (font, size, line height, weight, colour, tabular digits,
// white space, truncation, alignment).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/events.hpp"
#include "ui/geometry.hpp"

namespace tavrin::ui {

struct Length {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr Length px(float v) noexcept { return {Kind::Px, v}; }
  // Percent of the parent's inner size on the same axis (100 = full).
  static constexpr Length pct(float v) noexcept { return {Kind::Percent, v}; }
  static constexpr Length full() noexcept { return {Kind::Percent, 100}; }
  static constexpr Length automatic() noexcept { return {}; }
  bool is_auto() const noexcept { return kind == Kind::Auto; }
  bool operator==(const Length&) const = default;
};

enum class Display : std::uint8_t { Block, Flex };
enum class Direction : std::uint8_t { Row, Column };
enum class Align : std::uint8_t { Start, End, Center, Stretch };
enum class Justify : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
enum class TextAlign : std::uint8_t { Left, Center, Right };

// A fully resolved text style (what painting and measuring use).
struct TextStyle {
  std::string family;  // empty: the application's default family
  float size = 14;
  float line_height = 20;
  int weight = 400;  // 100..900
  Color color = Color::white();
  bool italic = false;
  // Digits laid out in cells of the widest digit's advance, so numbers do not jitter.
  bool tabular = false;
  WhiteSpace white_space = WhiteSpace::Normal;
  TextOverflow overflow = TextOverflow::Clip;
  TextAlign align = TextAlign::Left;
  bool operator==(const TextStyle&) const = default;
};

// The inherited text settings an element sets for itself and its descendants.
struct TextStyleRefinement {
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<float> line_height;
  std::optional<int> weight;
  std::optional<Color> color;
  std::optional<bool> italic;
  std::optional<bool> tabular;
  std::optional<WhiteSpace> white_space;
  std::optional<TextOverflow> overflow;
  std::optional<TextAlign> align;

  void apply_to(TextStyle& s) const {
    if (family) s.family = *family;
    if (size) s.size = *size;
    if (line_height) s.line_height = *line_height;
    if (weight) s.weight = *weight;
    if (color) s.color = *color;
    if (italic) s.italic = *italic;
    if (tabular) s.tabular = *tabular;
    if (white_space) s.white_space = *white_space;
    if (overflow) s.overflow = *overflow;
    if (align) s.align = *align;
  }
};

struct BoxShadow {
  Color color;
  Point offset;
  float blur = 0;
  float spread = 0;
  bool operator==(const BoxShadow&) const = default;
};

struct Insets {
  Length top, right, bottom, left;
};

struct Style {
  // Layout.
  Display display = Display::Block;
  Direction direction = Direction::Row;
  bool wrap = false;
  float row_gap = 0;     // between lines of a column / wrapped lines of a row
  float column_gap = 0;  // between items of a row / wrapped columns
  Edges padding;
  Edges margin;
  Length width, height, min_width, min_height, max_width, max_height;
  Length basis;
  float grow = 0;
  float shrink = 1;
  std::optional<Align> align_items;  // none: stretch
  std::optional<Align> align_self;   // none: the parent's align_items
  Justify justify = Justify::Start;
  Position position = Position::Relative;
  Insets inset;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;

  // Look.
  std::optional<Color> background;
  Edges border_widths;
  Color border_color;
  bool border_dashed = false;
  Corners radius;
  std::vector<BoxShadow> shadows;
  float opacity = 1;
  std::optional<Cursor> cursor;
  TextStyleRefinement text;
};

}  // namespace tavrin::ui
