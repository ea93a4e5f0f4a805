#include "theory/drums.hpp"

#include <fmt/format.h>

#include "theory/chars.hpp"

namespace tavrin::theory::drums {

std::expected<std::vector<Step>, StepError> parse_steps(std::string_view text) {
  auto chars = to_u32(text);
  std::vector<Step> steps;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    switch (c) {
      case U'.':
      case U'-': steps.push_back({StepKind::Rest, 0}); break;
      case U'x': steps.push_back({StepKind::Hit, 0}); break;
      case U'X': steps.push_back({StepKind::Accent, 0}); break;
      case U'g': steps.push_back({StepKind::Ghost, 0}); break;
      case U'2':
      case U'3':
      case U'4': steps.push_back({StepKind::Repeat, static_cast<std::uint8_t>(c - U'0')}); break;
      case U'|':
      case U' ':
      case U'\t': break;
      default:
        return std::unexpected(StepError{
            fmt::format("步进字符串里不认识字符「{}」。可用的字符：. 或 - 空，x 普通，X 重音，g 鬼音，2 / 3 / 4 "
                        "表示这一步里均匀打几下；| 和空格只是分隔，可以随便加。一个字符是一步（默认十六分音符），16 "
                        "个字符是 4/4 的一小节",
                        to_utf8(std::u32string_view(&chars[i], 1))),
            i});
    }
  }
  return steps;
}

}  // namespace tavrin::theory::drums
