/*
 * Turns numbers into text and strict decimal text into numbers, with a template per kind behind
 * the public functions. To print, a value goes through to_chars in scientific form, is split into
 * digits and exponent, and is laid out again in plain decimal. The integer readers build the value
 * digit by digit and stop at the first overflow, while the float reader checks the whole text
 * against its own grammar before from_chars converts it. No state is shared between calls, and
 * refused text comes back as an empty optional, not as an exception.
 */
#include "base/numtext.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tavrin::base {

namespace {

template <typename F>
std::string shortest(F v) {
  // NaN and the infinities must leave here, because the code below expects a mantissa, an "e" and
  // an exponent.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest round-trip digits come from the scientific form; they are then laid out in plain decimal,
  // padding with zeros (never printing the exact binary expansion of large values).
  char buf[64];
  // No precision is passed, which is what asks to_chars for the fewest digits. The type F sets the
  // width, so 0.1f gives "1e-01" and not the longer digits of its value as a double.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  // The copy into a std::string gives atoi the terminating null that a view into buf lacks. atoi
  // takes the sign, so "+20" becomes 20 and "-03" becomes -3.
  int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  // value = 0.d1d2d3... * 10^(exp+1)
  int point = exp + 1;  // digits before the decimal point
  // Three layouts, by where the point falls. 0.001 is "1e-03", so point is -2 and the text is "0."
  // + "00" + "1". 1e20 has the digit "1" and point 21, so 20 zeros follow it. 1.5 has the digits
  // "15" and point 1, which gives "1.5". Zero is "0e+00" with point 1 and prints "0".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

template <typename U>
std::optional<U> parse_unsigned(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  U value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps are checked in the width of U. For eight bits "256" reaches 25, then 250, and
    // adding 6 overflows, so the result is none and not a wrapped 0.
    if (__builtin_mul_overflow(value, U{10}, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, static_cast<U>(c - '0'), &value)) return std::nullopt;
  }
  return value;
}

template <typename S>
std::optional<S> parse_signed(std::string_view t) {
  bool neg = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  S value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, S{10}, &value)) return std::nullopt;
    S d = static_cast<S>(c - '0');
    // Negative numbers are built downwards from zero, since the lowest value has no positive
    // counterpart: "-2147483648" fits 32 bits this way, while building 2147483648 first would
    // overflow.
    if (neg ? __builtin_sub_overflow(value, d, &value) : __builtin_add_overflow(value, d, &value))
      return std::nullopt;
  }
  return value;
}

// Only a is folded to lower case, so b must already be lower case.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (x != b[i]) return false;
  }
  return true;
}

template <typename F>
std::optional<F> parse_float(std::string_view t) {
  if (t.empty()) return std::nullopt;
  bool neg = false;
  std::string_view body = t;
  if (body.front() == '+' || body.front() == '-') {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ieq(body, "inf") || ieq(body, "infinity"))
    return neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
  if (ieq(body, "nan")) return std::numeric_limits<F>::quiet_NaN();
  // Grammar: digits [ "." digits ] [ (e|E) [sign] digits ], at least one digit in the mantissa.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++ed;
    if (ed == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  F value{};
  auto r = std::from_chars(body.data(), body.data() + body.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars refuses overflow and underflow; a float reader gives infinity or zero instead.
    bool tiny = false;
    auto epos = body.find_first_of("eE");
    if (epos != std::string_view::npos && epos + 1 < body.size() && body[epos + 1] == '-') tiny = true;
    value = tiny ? F{0} : std::numeric_limits<F>::infinity();
  } else if (r.ec != std::errc{} || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return neg ? -value : value;
}

}  // namespace

std::string float_text(float v) {
  return shortest(v);
}
std::string float_text(double v) {
  return shortest(v);
}

std::string fixed_text(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::optional<std::uint64_t> parse_u64(std::string_view t) {
  return parse_unsigned<std::uint64_t>(t);
}
std::optional<std::uint32_t> parse_u32(std::string_view t) {
  return parse_unsigned<std::uint32_t>(t);
}
std::optional<std::uint16_t> parse_u16(std::string_view t) {
  return parse_unsigned<std::uint16_t>(t);
}
std::optional<std::uint8_t> parse_u8(std::string_view t) {
  return parse_unsigned<std::uint8_t>(t);
}
std::optional<std::int64_t> parse_i64(std::string_view t) {
  return parse_signed<std::int64_t>(t);
}
std::optional<std::int32_t> parse_i32(std::string_view t) {
  return parse_signed<std::int32_t>(t);
}
std::optional<double> parse_f64(std::string_view t) {
  return parse_float<double>(t);
}
std::optional<float> parse_f32(std::string_view t) {
  return parse_float<float>(t);
}

}  // namespace tavrin::base
