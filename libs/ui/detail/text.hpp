// Internal: line breaking shared by layout and painting.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/style.hpp"

namespace tavrin::ui::detail {

struct TextLine {
  std::size_t start = 0;  // byte offsets into the text
  std::size_t end = 0;
  float width = 0;
};

// Lines of `text` broken to fit `max_width` (word boundaries, anywhere when a word does not fit);
// explicit line breaks always break. With max_width infinite, only explicit breaks.
const std::vector<TextLine>& wrap_text(std::string_view text, const TextStyle& style, float max_width);

}  // namespace tavrin::ui::detail
