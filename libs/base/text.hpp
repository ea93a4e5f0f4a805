// UTF-8 text helpers. Any thread; no allocation beyond the returned strings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::base {

// Decodes one code point starting at `pos`; advances `pos`. Invalid bytes decode as U+FFFD, one byte each.
char32_t decode_utf8(std::string_view text, std::size_t& pos);
// Appends the UTF-8 form of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// Number of Unicode code points ("characters") in a UTF-8 text.
std::size_t count_chars(std::string_view text);
// The first `n` code points of `text`.
std::string_view take_chars(std::string_view text, std::size_t n);

// Unicode White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t cp);
// Removes Unicode White_Space at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Removes ASCII white space (space, \t, \n, \r, \f) at both ends.
std::string_view trim_ascii(std::string_view text);

// Unicode lower-casing of every code point (full mapping through utf8proc).
std::string to_lower(std::string_view text);
// Lower-cases A..Z only.
std::string ascii_lower(std::string_view text);

// The diagnostic form of a text: in double quotes, a backslash before an inner double quote or
// backslash, \n \t \r \0 for those controls and \u{hex} for other control characters.
std::string quoted(std::string_view text);

bool starts_with_ci_ascii(std::string_view text, std::string_view prefix);

// The items of a range of texts with `sep` between them.
template <class Range>
std::string join(const Range& items, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += std::string_view(item);
  }
  return out;
}

}  // namespace tavrin::base
