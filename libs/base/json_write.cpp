/*
 * Turns values into JSON text, either through free functions that append one number or string, or
 * through a writer that tracks open objects and arrays on a stack of levels. A value in the
 * general path passes before_value, which checks the position and adds the array comma and indent,
 * then appends its text, then passes after_value; in an object, key must come first. The *_member
 * calls try to write key and value in one piece and fall back on that path. Misuse does not throw:
 * fail keeps the first fault and finish reports it, so finish must be asked before the text is
 * used. Levels remember keys as offsets into the output buffer, which spill must copy out before
 * it empties that buffer.
 */
#include "base/json_write.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrin::base {

namespace {

// Lays out the shortest digits of a finite float. `max_int_digits` is the largest number of digits
// before the point written without exponent (16 for 64-bit, 13 for 32-bit floats), `min_point` the
// lowest power of ten written as 0.000ddd (-5 for 64-bit, -6 for 32-bit floats): the layout of the
// common shortest-float printers, so our files look like everyone else's JSON.
template <class F>
void append_float(std::string& out, F v, int max_int_digits, int min_point) {
  // Both zeros compare equal here, so the sign has to come from signbit.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same F. The value
  // must be finite: "inf" or "nan" has no exponent part to split off below.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  int exp = 0;
  std::string_view exp_text = sci.substr(epos + 1);
  bool exp_neg = exp_text.front() == '-';
  // The exponent always carries a sign, and from_chars does not accept a plus, so parsing starts
  // one character later and the sign is applied by hand.
  std::from_chars(exp_text.data() + 1, exp_text.data() + exp_text.size(), exp);
  if (exp_neg) exp = -exp;

  char digits[32];
  int length = 0;
  for (char c : mant)
    if (c != '.') digits[length++] = c;
  // value = 0.d1d2...dn x 10^kk
  int kk = exp + 1;
  // For 12.5 the text is "1.25e+01": digits 125, length 3, exp 1, so kk = 2 and k = -1.
  int k = kk - length;  // value = digits x 10^k
  std::string_view ds(digits, static_cast<std::size_t>(length));
  // A whole number: 1500 has digits 15, kk = 4, k = 2 and becomes "15" + "00" + ".0". The ".0"
  // keeps it a float for readers that tell integers from floats. The zeros are padding, not exact
  // digits: the 32-bit float 123456792 comes out as 123456790.0, which still reads back as the
  // same float.
  if (k >= 0 && kk <= max_int_digits) {
    out += ds;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int_digits) {
    // The point falls inside the digits: 125 with kk = 2 gives "12.5".
    out += ds.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += ds.substr(static_cast<std::size_t>(kk));
  } else if (kk > min_point && kk <= 0) {
    // 0.00123 has digits 123 and kk = -2, giving "0." + "00" + "123". With min_point -5, 1.23e-5
    // (kk = -4) is still written this way, while 1.23e-6 (kk = -5) takes the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += ds;
  } else {
    // Exponent form without plus sign or zero padding: a 64-bit 1e16 has kk = 17, over the limit
    // of 16, and is written "1e16".
    out += ds.front();
    if (length > 1) {
      out += '.';
      out += ds.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
  // Reads p[0] unconditionally, so n must be at least 1.
  unsigned char b = p[0];
  if (b < 0x80) return 1;
  std::size_t len;
  // Range allowed for the second byte. The narrowed cases below refuse overlong forms (after 0xE0
  // and 0xF0), surrogates (after 0xED) and code points above U+10FFFF (after 0xF4); later bytes
  // use the full 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

// Appends at most `most` bytes written by `write(char* at)`, which returns the end of what it wrote: one
// capacity check for the whole piece, the string growing by doubling when it must.
template <class F>
inline void append_with(std::string& out, std::size_t most, F&& write) {
  // Growing may move the buffer, so pointers and views into `out` taken earlier are invalid inside
  // `write`; offsets such as `at` stay good. `write` must fill every byte up to the end it
  // returns, since that becomes the new size.
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + most,
                           [&](char* p, std::size_t) { return static_cast<std::size_t>(write(p + at) - p); });
}

// True for 0x20 to 0x7F except the quotation mark and backslash. Bytes from 0x80 up are false
// because they need the UTF-8 check, not because they need an escape.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// Copies n bytes and returns the end; keys and small strings are a few bytes, cheaper copied here than
// through a call.
inline char* copy_short(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
    return to + n;
  }
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  return to + n;
}

// Decimal digits of an integer; the small values of notes and steps (pitches, velocities) without the
// general conversion.
template <class T>
inline char* write_integer(char* p, T v) {
  if (v >= 0 && v < 100) {
    const auto u = static_cast<unsigned>(v);
    if (u >= 10) *p++ = static_cast<char>('0' + u / 10);
    *p++ = static_cast<char>('0' + u % 10);
    return p;
  }
  // Twenty characters hold every 64-bit value: 18446744073709551615 has 20 digits and
  // -9223372036854775808 has 19 plus the sign. Callers reserve exactly this much.
  return std::to_chars(p, p + 20, v).ptr;
}

// Length of the leading run of `text` that a JSON string holds as it is: ASCII from space up, without the
// quotation mark and the backslash. Eight bytes at a time while none of them needs a look.
inline std::size_t plain_prefix(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // Loading through memcpy works at any alignment. Byte order does not matter, because only
    // "some byte or none" is asked of the word.
    std::memcpy(&w, p + i, 8);
    // The XOR turns a matching byte into zero; subtracting 1 from a zero byte then sets its high
    // bit, which the `& ~quote` term keeps.
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    // A high bit marks a byte at or above 0x80, below 0x20, equal to '"' or equal to '\\'.
    const std::uint64_t attention =
        w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
    // A borrow can mark a byte above a real match, but never without one, so stopping here is
    // right while the marked position may not be. The byte loop below finds the exact end, and
    // also handles the last fewer than eight bytes.
    if ((attention & kHigh) != 0) break;
  }
  while (i < n && kPlain[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

const char* non_finite_name(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

}  // namespace

void append_json_f32(std::string& out, float v) {
  std::size_t start = out.size();
  append_float(out, v, 13, -6);
  // Readers take a number as a 64-bit float first and round that to 32 bits. For a very few values
  // (7.038531e-26 is one) the shortest text then lands on the neighbouring float; write those with
  // more digits so the file reads back exactly.
  double d = 0;
  // Reads back just the text appended above, as a 64-bit float, the way a reader would.
  std::from_chars(out.data() + start, out.data() + out.size(), d);
  if (static_cast<float>(d) == v) return;
  // A precision of p means p + 1 significant digits. At 16 the 17 digits identify any 64-bit
  // float, so `back` equals v exactly by then and the loop finds an answer before it runs out.
  for (int precision = 8; precision <= 17; ++precision) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::scientific,
                           precision);
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    if (static_cast<float>(back) == v) {
      // Drops the first attempt before writing again. `back` may differ from v as a 64-bit float
      // but rounds to it, and its shortest digits read back as `back` itself.
      out.resize(start);
      append_float(out, back, 16, -5);
      return;
    }
  }
}
void append_json_f64(std::string& out, double v) {
  append_float(out, v, 16, -5);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t n = text.size();
  const std::size_t plain = plain_prefix(text);
  if (plain == n) {
    // The usual case: nothing to escape or check, one copy.
    append_with(out, n + 2, [&](char* p) {
      *p++ = '"';
      std::memcpy(p, text.data(), n);
      p += n;
      *p++ = '"';
      return p;
    });
    return;
  }
  // Room for the quotes and a few escapes; text with more of them simply grows the string further.
  out.reserve(out.size() + n + 8);
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // Plain ASCII and well-formed UTF-8 are copied in runs; only the bytes that need a different form break
  // one.
  std::size_t run = 0;
  // The scan resumes after the prefix already checked, but `run` stays 0 so that the first flush
  // still copies that prefix. For a"b: i = 1, flush copies a, the escape is added, run becomes 2,
  // and the last flush copies b.
  std::size_t i = plain;
  auto flush = [&](std::size_t end) { out.append(text.data() + run, end - run); };
  while (i < n) {
    i += plain_prefix(text.substr(i));
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      // A well-formed sequence stays part of the current run and is copied by a later flush.
      if (std::size_t len = utf8_sequence(p + i, n - i); len != 0) {
        i += len;
        continue;
      }
      flush(i);
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      // Only one byte is skipped, so each bad byte gets its own replacement: a text ending in the
      // cut-off sequence E2 82 yields two.
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    run = ++i;
  }
  flush(n);
  out += '"';
}

// ---------------------------------------------------------------------------------------------------

JsonWriter::JsonWriter(std::string& out, JsonStyle style) : out_(out), style_(style), stack_(16) {}

void JsonWriter::newline_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// Describes the place of the value being written, for fault messages: keys joined by dots, array
// positions in brackets. An array's index counts finished items, so after two items in the array
// under key a the path is a[2].
std::string JsonWriter::path() const {
  if (depth_ == 0) return "the top level";
  std::string p;
  for (std::size_t d = 0; d < depth_; ++d) {
    const Level& level = stack_[d];
    if (level.object) {
      if (!p.empty()) p += '.';
      p += written_key(level);
    } else {
      p += '[' + std::to_string(level.index) + ']';
    }
  }
  return p.empty() ? "the top level" : p;
}

void JsonWriter::spill() {
  // The keys of the open objects that are about to leave the buffer are kept for fault messages.
  if (saved_keys_.size() < depth_) saved_keys_.resize(depth_);
  for (std::size_t d = 0; d < depth_; ++d) {
    Level& level = stack_[d];
    // A level saved by an earlier spill, with no new key since, already has its copy in
    // saved_keys_, and its text is no longer in out_.
    if (!level.object || level.key_at == kSavedKey) continue;
    saved_keys_[d] = written_key(level);
    level.key_at = kSavedKey;
  }
  // Must come after the loop: written_key reads the keys from out_, and the clear below makes all
  // the stored offsets meaningless.
  spill_(out_);
  out_.clear();
}

// `level` must be an element of stack_ itself, not a copy: its address gives the index into
// saved_keys_.
std::string JsonWriter::written_key(const Level& level) const {
  if (level.key_at == kSavedKey) return saved_keys_[static_cast<std::size_t>(&level - stack_.data())];
  const std::string_view text =
      std::string_view(out_).substr(std::min(level.key_at, out_.size()), level.key_len);
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  // Undo the escapes the writer made.
  std::string key;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      key += text[i];
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'b':
        key += '\b';
        break;
      case 'f':
        key += '\f';
        break;
      case 'n':
        key += '\n';
        break;
      case 'r':
        key += '\r';
        break;
      case 't':
        key += '\t';
        break;
      case 'u':
        // Here i stands on the u, so the four hex digits are at i + 1 to i + 4. The writer makes
        // this escape only for control characters, so the value fits one char.
        if (i + 4 < text.size()) {
          unsigned v = 0;
          std::from_chars(text.data() + i + 1, text.data() + i + 5, v, 16);
          key += static_cast<char>(v);
          i += 4;
        }
        break;
      default:
        key += e;
    }
  }
  return key;
}

void JsonWriter::fail(std::string what) {
  // Later faults are often consequences of the first, so only the first is kept. Writing is not
  // stopped by it; finish is where the caller learns of it.
  if (failed_) return;
  failed_ = true;
  error_ = std::move(what);
}

[[gnu::always_inline]] inline void JsonWriter::push(bool object) {
  // The resize may move the levels, so a reference from top() must not be held across a push.
  if (depth_ == stack_.size()) stack_.resize(stack_.size() * 2);
  stack_[depth_++] = Level{.object = object};
}

// Admits one value at the current position: one in all at the top level, one per key in an object,
// any number in an array. On false nothing has been appended and the caller must not write.
[[gnu::always_inline]] inline bool JsonWriter::before_value() {
  if (depth_ == 0) {
    if (root_written_) {
      fail("a second value at the top level");
      return false;
    }
    root_written_ = true;
    return true;
  }
  Level& top = this->top();
  if (top.object) {
    if (!top.expect_value) {
      fail("a value without a key in the object at " + path());
      return false;
    }
    // Uses up the permission that key gave. Comma and indent were written with the key, so an
    // object member needs nothing more here.
    top.expect_value = false;
    return true;
  }
  if (top.has_items) out_ += ',';
  if (style_ == JsonStyle::pretty) newline_indent(depth_);
  top.has_items = true;
  return true;
}

[[gnu::always_inline]] inline void JsonWriter::after_value() {
  // Runs after a container has been popped, so closing an inner array or object counts as one item
  // of the array around it.
  if (depth_ != 0 && !top().object) ++top().index;
}

JsonWriter& JsonWriter::begin_object() {
  if (!before_value()) return *this;
  out_ += '{';
  push(true);
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  if (!before_value()) return *this;
  out_ += '[';
  push(false);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // A pending expect_value means the last key never got its value.
  if (depth_ == 0 || !top().object || top().expect_value) {
    fail("an object closed out of place at " + path());
    return *this;
  }
  // Has to be read before the pop. An empty object stays {} even in pretty style; otherwise the
  // brace goes on its own line at the indent of the enclosing level, which is what depth_ holds
  // after the decrement.
  bool items = top().has_items;
  --depth_;
  if (items && style_ == JsonStyle::pretty) newline_indent(depth_);
  out_ += '}';
  after_value();
  maybe_spill();
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  if (depth_ == 0 || top().object) {
    fail("an array closed out of place at " + path());
    return *this;
  }
  bool items = top().has_items;
  --depth_;
  if (items && style_ == JsonStyle::pretty) newline_indent(depth_);
  out_ += ']';
  after_value();
  maybe_spill();
  return *this;
}

// Starts a member; exactly one value must follow. Keys are not compared with earlier ones, so a
// repeated key is written twice.
JsonWriter& JsonWriter::key(std::string_view k) {
  if (depth_ == 0 || !top().object || top().expect_value) {
    fail("a key out of place at " + path());
    return *this;
  }
  Level& top = this->top();
  const bool comma = top.has_items;
  top.has_items = true;
  top.expect_value = true;
  if (style_ == JsonStyle::compact && plain_prefix(k) == k.size()) {
    // The usual key: `,"name":` in one piece.
    const std::size_t n = k.size();
    // Offset of the key's first character, past the opening quote and the comma if there is one.
    // The n + 4 below covers comma, two quotes and colon.
    top.key_at = out_.size() + (comma ? 2 : 1);
    top.key_len = n;
    append_with(out_, n + 4, [&](char* p) {
      if (comma) *p++ = ',';
      *p++ = '"';
      p = copy_short(p, k.data(), n);
      *p++ = '"';
      *p++ = ':';
      return p;
    });
    return *this;
  }
  if (comma) out_ += ',';
  if (style_ == JsonStyle::pretty) newline_indent(depth_);
  top.key_at = out_.size() + 1;
  append_json_string(out_, k);
  // Length as written, escapes included: a"b takes four characters. written_key undoes the escapes
  // when a message needs the key.
  top.key_len = out_.size() - 1 - top.key_at;
  out_ += style_ == JsonStyle::pretty ? ": " : ":";
  return *this;
}

template <class F>
bool JsonWriter::try_member(std::string_view k, std::size_t most, F&& value) {
  // Every refusal comes before any state is changed, so the caller can still go through key and
  // the value call, which also report misplaced members.
  if (style_ != JsonStyle::compact || depth_ == 0) return false;
  Level& top = this->top();
  if (!top.object || top.expect_value || plain_prefix(k) != k.size()) return false;
  const bool comma = top.has_items;
  top.has_items = true;
  const std::size_t n = k.size();
  top.key_at = out_.size() + (comma ? 2 : 1);
  top.key_len = n;
  // `value` writes at most `most` bytes at the pointer it gets and returns the end. For pitch = 60
  // after another member, 5 + 4 + 20 bytes are reserved and the 11 of ,"pitch":60 are kept. As key
  // and value go out together, expect_value is never set and before_value is not needed.
  append_with(out_, n + 4 + most, [&](char* p) {
    if (comma) *p++ = ',';
    *p++ = '"';
    p = copy_short(p, k.data(), n);
    *p++ = '"';
    *p++ = ':';
    return value(p);
  });
  return true;
}

JsonWriter& JsonWriter::signed_member(std::string_view k, std::int64_t v) {
  if (try_member(k, 20, [v](char* p) { return write_integer(p, v); })) return *this;
  return key(k).signed_integer(v);
}

JsonWriter& JsonWriter::unsigned_member(std::string_view k, std::uint64_t v) {
  if (try_member(k, 20, [v](char* p) { return write_integer(p, v); })) return *this;
  return key(k).unsigned_integer(v);
}

JsonWriter& JsonWriter::bool_member(std::string_view k, bool v) {
  if (try_member(k, 5, [v](char* p) {
        std::memcpy(p, v ? "true" : "false", v ? 4 : 5);
        return p + (v ? 4 : 5);
      }))
    return *this;
  return key(k).boolean(v);
}

JsonWriter& JsonWriter::member(std::string_view k, std::string_view v) {
  // The value is checked first because copy_short does no escaping; the extra 2 bytes are its
  // quotes.
  if (plain_prefix(v) == v.size() && try_member(k, v.size() + 2, [v](char* p) {
        *p++ = '"';
        p = copy_short(p, v.data(), v.size());
        *p++ = '"';
        return p;
      }))
    return *this;
  return key(k).string(v);
}

JsonWriter& JsonWriter::written_value(std::string_view text) {
  if (!before_value()) return *this;
  // The text goes in unchecked and unchanged, so it must be exactly one complete JSON value;
  // pretty style does not indent it again.
  out_ += text;
  after_value();
  maybe_spill();
  return *this;
}

JsonWriter& JsonWriter::null() {
  if (!before_value()) return *this;
  out_ += "null";
  after_value();
  return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
  if (!before_value()) return *this;
  out_ += v ? "true" : "false";
  after_value();
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view v) {
  if (!before_value()) return *this;
  append_json_string(out_, v);
  after_value();
  return *this;
}

JsonWriter& JsonWriter::signed_integer(std::int64_t v) {
  if (!before_value()) return *this;
  append_with(out_, 20, [v](char* p) { return write_integer(p, v); });
  after_value();
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t v) {
  if (!before_value()) return *this;
  append_with(out_, 20, [v](char* p) { return write_integer(p, v); });
  after_value();
  return *this;
}

JsonWriter& JsonWriter::f32(float v) {
  if (!std::isfinite(v)) {
    // The fault is recorded before null is written, so path() still names this element. Null is
    // written in both modes, which gives a waiting key its value and keeps the structure whole.
    if (!lenient_) fail("the number at " + path() + " is not finite (" + non_finite_name(v) + ")");
    return null();
  }
  if (!before_value()) return *this;
  append_json_f32(out_, v);
  after_value();
  return *this;
}

JsonWriter& JsonWriter::f64(double v) {
  if (!std::isfinite(v)) {
    if (!lenient_) fail("the number at " + path() + " is not finite (" + non_finite_name(v) + ")");
    return null();
  }
  if (!before_value()) return *this;
  append_json_f64(out_, v);
  after_value();
  return *this;
}

// Writes a whole tree, calling itself for nested values, so stack use grows with the nesting
// depth.
JsonWriter& JsonWriter::json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return null();
    case Json::value_t::boolean:
      return boolean(v.get<bool>());
    case Json::value_t::number_integer:
      return signed_integer(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return unsigned_integer(v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return f64(v.get<double>());
    case Json::value_t::string:
      return string(v.get_ref<const std::string&>());
    case Json::value_t::array:
      begin_array();
      for (const auto& e : v) json(e);
      return end_array();
    case Json::value_t::object: {
      const auto& members = v.get_ref<const Json::object_t&>();
      begin_object();
      if (sorted_keys_) {
        // Sorts pointers, leaving the tree untouched and its values uncopied. Nested objects are
        // sorted too, since the recursive calls see the same flag.
        std::vector<const Json::object_t::value_type*> order;
        order.reserve(members.size());
        for (const auto& m : members) order.push_back(&m);
        // Keys compare by bytes, so "B" comes before "a". Being stable, the sort keeps members
        // with the same key, possible in a tree parsed with DuplicateKeys::keep, in their order.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* m : order) {
          key(m->first);
          json(m->second);
        }
      } else {
        for (const auto& [k, e] : members) {
          key(k);
          json(e);
        }
      }
      return end_object();
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  if (!lenient_) fail("a value with no JSON form at " + path());
  return null();
}

// Only checks and changes nothing: text not yet passed to spill_ is still in out_ afterwards.
std::expected<void, JsonWriteError> JsonWriter::finish() const {
  if (failed_) return std::unexpected(JsonWriteError{error_});
  if (depth_ != 0) return std::unexpected(JsonWriteError{"an object or array was left open at " + path()});
  if (!root_written_) return std::unexpected(JsonWriteError{"nothing was written"});
  return {};
}

std::string json_text(const Json& v, JsonStyle style, KeyOrder order) {
  std::string out;
  JsonWriter w(out, style);
  // Lenient mode turns non-finite numbers and values without a JSON form into null instead of
  // faults, and the tree walk balances its own containers, so the result of finish is not needed.
  w.set_lenient(true);
  w.set_sorted_keys(order == KeyOrder::sorted);
  w.json(v);
  return out;
}

Json json_float(double v) {
  // Stored as null because a strict JsonWriter would record a fault for a non-finite float in the
  // tree.
  if (!std::isfinite(v)) return Json(nullptr);
  return Json(v);
}

}  // namespace tavrin::base
