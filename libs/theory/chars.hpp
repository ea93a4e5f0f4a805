// Character helpers shared by the theory text readers: texts are handled as lists of code points so
// that positions count characters, never bytes. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::theory {

std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view chars);
bool is_space32(char32_t c);  // Unicode White_Space
std::u32string_view trim32(std::u32string_view chars);
// Number of White_Space characters at the start.
std::size_t leading_space32(std::u32string_view chars);
bool starts_with32(std::u32string_view chars, std::u32string_view prefix);

}  // namespace tavrin::theory
