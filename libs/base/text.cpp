/*
 * Walks UTF-8 text one code point at a time through decode_utf8, which moves the position on by at
 * least one byte, so the loops end on malformed input too. Trimming and cutting return views into
 * the caller's text, which must outlive them; case changes and quoting build new strings. The
 * ASCII helpers work on single bytes and leave those above 0x7F as they are.
 */
#include "base/text.hpp"

#include <utf8proc.h>

#include <cstdio>

namespace tavrin::base {

// Callers keep pos below text.size(): at the end there is nothing to decode, yet pos would still
// move on by one.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(s, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  // Skipping just one byte lets decoding pick up again at the next: in C2 20 the C2 gives U+FFFD
  // and the space is then read as itself.
  if (n <= 0) {
    pos += 1;
    return 0xFFFD;
  }
  pos += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

void append_utf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  // A value that cannot be encoded is written as the three bytes of U+FFFD.
  if (n <= 0) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    decode_utf8(text, pos);
    ++n;
  }
  return n;
}

std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  // Stops at whole code points, so a valid sequence is never split; an n beyond the end gives the
  // whole text.
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) decode_utf8(text, pos);
  return text.substr(0, pos);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves a copy, so pos still stands before the character that ends the trim.
    std::size_t next = pos;
    if (!is_white_space(decode_utf8(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // ASCII at the end is read from the back: a space is dropped, anything else ends the trim. Only a
  // text that ends in a byte above ASCII is decoded from the front.
  while (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    // This byte may be the tail of a longer space such as E3 80 80, which cannot be told from its
    // last byte alone.
    if (last >= 0x80) break;
    if (!((last >= 0x09 && last <= 0x0D) || last == 0x20)) return text;
    text.remove_suffix(1);
  }
  // Walk forward, remembering where the last non-space character ended.
  std::size_t end = 0;
  // For x followed by U+3000, end becomes 1 after the x and stays there while pos goes on to 4. If
  // only spaces are left, end stays 0 and the result is empty.
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decode_utf8(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string_view trim_ascii(std::string_view text) {
  // Unlike is_white_space, this set leaves out the vertical tab (0x0B).
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::size_t b = 0, e = text.size();
  while (b < e && ws(text[b])) ++b;
  while (e > b && ws(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string to_lower(std::string_view text) {
  std::string out;
  // Only a starting size: a lower-case form may take a different number of bytes, and a malformed
  // byte grows to the three of U+FFFD.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decode_utf8(text, pos);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decode_utf8(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

bool starts_with_ci_ascii(std::string_view text, std::string_view prefix) {
  // Keeps text[i] in range below; an empty prefix matches any text.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace tavrin::base
