/*
 * Converts between UTF-8 and 32-bit characters and offers white-space and prefix helpers on the
 * 32-bit form.
 */
#include "theory/chars.hpp"

#include "base/text.hpp"

namespace tavrin::theory {

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // The loop has no step of its own; decode_utf8 must advance pos.
  for (std::size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8(text, pos));
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      base::append_utf8(out, c);
  }
  return out;
}

bool is_space32(char32_t c) {
  return base::is_white_space(c);
}

std::size_t leading_space32(std::u32string_view chars) {
  std::size_t i = 0;
  while (i < chars.size() && is_space32(chars[i])) ++i;
  return i;
}

// The result views the caller's characters, so they must outlive it. All-space input gives an
// empty view.
std::u32string_view trim32(std::u32string_view chars) {
  std::size_t b = leading_space32(chars);
  std::size_t e = chars.size();
  while (e > b && is_space32(chars[e - 1])) --e;
  return chars.substr(b, e - b);
}

// A text shorter than the prefix compares unequal, without reading past its end.
bool starts_with32(std::u32string_view chars, std::u32string_view prefix) {
  return chars.substr(0, prefix.size()) == prefix;
}

}  // namespace tavrin::theory
