/*
 * Parses JSON text in one forward pass without recursion, and gives no result, not an error, at
 * the first thing it won't decide. Finished values go onto one stack, member names onto a second,
 * and open containers onto a third that remembers where each one's share of the other two begins.
 * A closer folds that share into one container, which then counts as a value of the level outside.
 * A single cursor moves through the text; after a refusal the cursor and stacks are left as they
 * are, since the whole parse is dropped.
 */
#include "base/json_fast_parse.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrin::base {

namespace {

// One object serves one run: the cursor and stacks are not reset, and the text must stay alive
// until run returns, because just pointers into it are kept.
class FastParser {
 public:
  FastParser(std::string_view text, std::size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  // The catch-all is what makes noexcept hold: vectors and strings may throw while growing, and an
  // escaping exception would end the program.
  std::optional<Json> run() noexcept {
    try {
      return parse();
    } catch (...) {  // out of memory: let the careful parser report it
      return std::nullopt;
    }
  }

 private:
  struct Frame {
    bool object = false;
    std::size_t first_value = 0;  // index into values_ of the first element or member
    std::size_t first_key = 0;    // index into keys_ (objects)
  };

  std::optional<Json> parse() {
    if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF &&
        static_cast<unsigned char>(p_[1]) == 0xBB && static_cast<unsigned char>(p_[2]) == 0xBF)
      p_ += 3;
    skip_ws();
    // The loop reads one value per turn; containers push a frame and their closers pop it.
    for (;;) {
      if (p_ == end_) return std::nullopt;
      const char c = *p_;
      if (c == '{' || c == '[') {
        // Tested before the push, so max_depth_ is the number of containers that may be open at
        // once: with 2, "[[1]]" passes and a third "[" is refused, even for an empty container.
        if (frames_.size() >= max_depth_) return std::nullopt;
        ++p_;
        // The current stack sizes mark where this container's values and keys will start; whatever
        // lies below belongs to the containers around it.
        frames_.push_back(Frame{c == '{', values_.size(), keys_.size()});
        skip_ws();
        if (p_ == end_) return std::nullopt;
        // An empty container doesn't go through close: its frame is dropped at once and the value
        // continues below like a scalar.
        if (*p_ == (c == '{' ? '}' : ']')) {
          ++p_;
          frames_.pop_back();
          values_.emplace_back(c == '{' ? Json::object() : Json::array());
        } else {
          if (c == '{' && !read_key()) return std::nullopt;
          continue;  // the first value of the container
        }
      } else if (!read_scalar()) {
        return std::nullopt;
      }
      // A value is complete: close containers as their closers come.
      for (;;) {
        // One value can end several levels: after the 1 in "[[1]]" the first "]" completes the
        // inner array, and the next turn finds the second "]" for the outer one.
        skip_ws();
        if (frames_.empty()) {
          if (p_ != end_) return std::nullopt;
          return std::move(values_.back());
        }
        if (p_ == end_) return std::nullopt;
        Frame& f = frames_.back();
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          // A comma commits to another member or element. An object ending in ",}" fails here for
          // want of a quote; "[1,]" fails on the next turn, because "]" starts no value.
          if (f.object && !read_key()) return std::nullopt;
          break;  // next value
        }
        if (*p_ != (f.object ? '}' : ']')) return std::nullopt;
        ++p_;
        // close must run before the pop, since f refers to the frame on top of frames_.
        if (!close(f)) return std::nullopt;
        frames_.pop_back();
      }
    }
  }

  // Builds the container of the top frame from the values (and keys) read for it.
  bool close(const Frame& f) {
    // For {"a":[1,2]} the array's frame starts at value 0 and key 1: n is 2, and values_ shrinks
    // to hold just the finished array. The object's frame starts at 0 and 0, so n is 1 and
    // keys_[0] pairs with values_[0]. Keys and values match because read_key runs before each
    // member's value.
    const std::size_t n = values_.size() - f.first_value;
    Json container;
    if (f.object) {
      if (has_repeated_key(f.first_key, n)) return false;
      container = Json::object();
      auto& obj = container.get_ref<Json::object_t&>();
      obj.reserve(n);
      // Appending through the underlying vector avoids the search for an equal key that
      // ordered_map makes on insertion; the check above has already shown that the keys differ.
      for (std::size_t i = 0; i < n; ++i)
        obj.Json::object_t::Container::emplace_back(std::move(keys_[f.first_key + i]),
                                                    std::move(values_[f.first_value + i]));
      keys_.resize(f.first_key);
    } else {
      container = Json::array();
      auto& arr = container.get_ref<Json::array_t&>();
      arr.reserve(n);
      for (std::size_t i = 0; i < n; ++i) arr.push_back(std::move(values_[f.first_value + i]));
    }
    // The moved-from leftovers must go before the push, so that the container lands at first_value
    // as the next value of the level outside.
    values_.resize(f.first_value);
    values_.push_back(std::move(container));
    return true;
  }

  bool has_repeated_key(std::size_t first, std::size_t n) {
    if (n < 2) return false;
    // Up to 16 keys take at most 120 comparisons and no allocation; more go through a hash set to
    // avoid quadratic time.
    if (n <= 16) {
      for (std::size_t i = first + 1; i < first + n; ++i)
        for (std::size_t j = first; j < i; ++j)
          if (keys_[i] == keys_[j]) return true;
      return false;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(n);
    for (std::size_t i = first; i < first + n; ++i)
      if (!seen.insert(keys_[i]).second) return true;
    return false;
  }

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool read_key() {
    if (p_ == end_ || *p_ != '"') return false;
    std::string k;
    if (!read_string(k)) return false;
    keys_.push_back(std::move(k));
    skip_ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_ws();
    return true;
  }

  bool read_scalar() {
    const char c = *p_;
    if (c == '"') {
      std::string s;
      if (!read_string(s)) return false;
      values_.emplace_back(std::move(s));
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    if (literal("true")) {
      values_.emplace_back(true);
      return true;
    }
    if (literal("false")) {
      values_.emplace_back(false);
      return true;
    }
    if (literal("null")) {
      values_.emplace_back(nullptr);
      return true;
    }
    return false;
  }

  bool literal(std::string_view word) {
    // The length test comes first so that the view can't reach past the end. Letters after the
    // word, as in "truex", are refused by parse, which then wants a comma, a closer or the end.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool read_number() {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && digit(*p_)) return false;  // leading zero
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
      is_float = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
      is_float = true;
    }
    if (!is_float) {
      // Non-negative integers are stored unsigned and negative ones signed. 18446744073709551615
      // still fits; one more overflows and falls through to become a double.
      if (!negative) {
        std::uint64_t u = 0;
        auto r = std::from_chars(start, p_, u);
        if (r.ec == std::errc() && r.ptr == p_) {
          values_.emplace_back(u);
          return true;
        }
      } else {
        std::int64_t i = 0;
        auto r = std::from_chars(start, p_, i);
        if (r.ec == std::errc() && r.ptr == p_) {
          if (i == 0) {
            values_.emplace_back(-0.0);  // "-0" is the float negative zero
          } else {
            values_.emplace_back(i);
          }
          return true;
        }
      }
      // Beyond 64 bits: a float, like the careful parser makes it.
    }
    double d = 0;
    auto r = std::from_chars(start, p_, d);
    if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d)) return false;  // the careful parser decides
    values_.emplace_back(d);
    return true;
  }

  // Appends the code point as UTF-8.
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(std::uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // The length of the valid UTF-8 sequence at p_ (a lead byte of 0x80 or more), or 0.
  std::size_t utf8_length() const {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
      return i < left && s[i] >= lo && s[i] <= hi;
    };
    const unsigned char b = s[0];
    // The lead byte limits the second byte. E0 needs A0 or more and F0 needs 90 or more, which
    // rules out overlong forms; ED stops at 9F to keep out surrogates, and F4 at 8F to stay within
    // U+10FFFF. Leads C0, C1 and F5 upward match no case and give 0.
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  bool read_string(std::string& out) {
    ++p_;  // the opening quote
    for (;;) {
      // Plain ASCII is appended as a whole run; the scan stops at what needs a decision: a quote,
      // a backslash, a control byte or a non-ASCII byte.
      const char* run = p_;
      while (p_ != end_) {
        const auto b = static_cast<unsigned char>(*p_);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const auto b = static_cast<unsigned char>(*p_);
      if (b == '"') {
        ++p_;
        return true;
      }
      if (b < 0x20) return false;
      if (b >= 0x80) {
        const std::size_t n = utf8_length();
        if (n == 0) return false;
        out.append(p_, n);
        p_ += n;
        continue;
      }
      // An escape.
      ++p_;
      if (p_ == end_) return false;
      const char e = *p_++;
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t lo = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  std::vector<Frame> frames_;
  // Finished values not yet taken into a container, with the levels stacked one above the other.
  std::vector<Json> values_;
  std::vector<std::string> keys_;
};

}  // namespace

std::optional<Json> parse_json_fast(std::string_view text, std::size_t max_depth) {
  return FastParser(text, max_depth).run();
}

}  // namespace tavrin::base
