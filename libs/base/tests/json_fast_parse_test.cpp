// The fast parse gives exactly the tree of the careful parse, or leaves the text to it.
#include "base/json_fast_parse.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "base/json_read.hpp"

using namespace tavrin::base;

namespace {

// Equal in kind (unsigned, signed and float numbers apart), value bits, key order and members.
bool same_tree(const Json& a, const Json& b) {
  // The kinds are compared first because the library's == converts between number kinds: an
  // unsigned 1 and a float 1.0 would count as equal.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float:
      // Comparing bits keeps 0.0 and -0.0 apart, which == on doubles would not.
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_tree(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      const auto& x = a.get_ref<const Json::object_t&>();
      const auto& y = b.get_ref<const Json::object_t&>();
      if (x.size() != y.size()) return false;
      // Both objects are walked side by side, so the same members in another order count as a
      // difference. The size test above keeps j within y.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !same_tree(i->second, j->second)) return false;
      return true;
    }
    default:
      return a == b;
  }
}

// The fast parse either declines or agrees with the careful one; `expect_fast` says it must not decline.
void check(const std::string& text, bool expect_fast, std::size_t depth = 128) {
  auto fast = parse_json_fast(text, depth);
  auto careful = parse_json(text, ParseOptions{.max_depth = depth});
  if (expect_fast) {
    EXPECT_TRUE(fast) << text;
  }
  // A declined text ends the check here, whatever the careful parser makes of it. A taken text
  // must also be accepted by the careful parser, so the fast one may not be more lenient.
  if (fast) {
    ASSERT_TRUE(careful) << "the fast parse took text the careful one refuses: " << text << " ("
                         << careful.error().message() << ")";
    EXPECT_TRUE(same_tree(*fast, *careful))
        << text << "\nfast:    " << fast->dump() << "\ncareful: " << careful->dump();
  }
}

}  // namespace

TEST(JsonFastParse, AgreesWithTheCarefulParser) {
  // Texts the fast parse must take itself. The long integers sit on both sides of the 64-bit
  // limits: 18446744073709551615 is the largest unsigned value, and the next one no longer fits.
  const char* taken[] = {
      "0",
      "-0",
      "-1",
      "1",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.5",
      "-0.0",
      "1e5",
      "1E+5",
      "2.5e-3",
      "1e-300",
      "123456789012345678901234567890",
      "0.1",
      "\"\"",
      "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
      "\"\\u0000\\u001f\\u00e9\\u20ac\\ud83d\\ude00\"",
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE3\x80\x80\"",
      "true",
      "false",
      "null",
      "[]",
      "{}",
      " [ 1 , 2 ] \n",
      "{\"a\":{\"b\":[{},[],null]},\"c\":\"d\"}",
      "\xEF\xBB\xBF{\"x\":1}",
      "[[[[[]]]]]",
      "{\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,\"k10\":10,\"k11\":"
      "11,"
      "\"k12\":12,\"k13\":13,\"k14\":14,\"k15\":15,\"k16\":16,\"k17\":17,\"k18\":18}",
  };
  for (const char* t : taken) check(t, true);
  const char* left_or_agreed[] = {
      "",
      " ",
      "[1,]",
      "{,}",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "[1 2]",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "+1",
      "--1",
      "\"abc",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\x80\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE2\x82\"",
      "\"a\nb\"",
      "tru",
      "nul",
      "nulls",
      "[1] x",
      "{} {}",
      "1e400",
      "-1e400",
      "1e-400",
      "{\"a\":1,\"a\":2}",
      "{\"a\":1,\"b\":2,\"a\":3}",
      "[",
      "]",
      "{\"a\":[}",
      "\xEF\xBB",
      "NaN",
      "Infinity",
      "[1,2,3]]",
      "\"\\u00",
      "\x00",
  };
  for (const char* t : left_or_agreed) check(t, false);
}

// At a limit of 8, eight nested arrays are still taken and the ninth level makes the fast parse
// decline.
TEST(JsonFastParse, LeavesDeepTextToTheCarefulParser) {
  std::string at_limit = std::string(8, '[') + std::string(8, ']');
  check(at_limit, true, 8);
  std::string past = std::string(9, '[') + std::string(9, ']');
  EXPECT_FALSE(parse_json_fast(past, 8));
  std::string empty_objects_past = "[[[[[[[[{}]]]]]]]]";
  EXPECT_FALSE(parse_json_fast(empty_objects_past, 8));
}

// Random documents of every kind of value, printed compactly and with white space.
TEST(JsonFastParse, RandomDocuments) {
  // The fixed seed makes each run produce the same documents, so a failure can be repeated.
  std::mt19937_64 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  // A std::function rather than auto, because the lambda has to call itself by name.
  std::function<Json(int)> make = [&](int depth) -> Json {
    // Cases 6 and 7 are the containers. Past depth 4 only the six scalar cases can be drawn, which
    // ends the recursion and keeps the documents far below the default limit of 128.
    switch (depth > 4 ? pick(6) : pick(8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        return rng();
      case 3:
        // The shift leaves 0 to 2^63 - 1. Negating that and taking away 1 gives -1 down to -2^63,
        // so the number is negative each time and the arithmetic cannot overflow.
        return -static_cast<std::int64_t>(rng() >> 1) - 1;
      case 4: {
        // Random bits reach subnormal and huge doubles too. They can also form a NaN or an
        // infinity, which JSON cannot write, hence the stand-by value 0.5.
        double d = std::bit_cast<double>(rng());
        return std::isfinite(d) ? Json(d) : Json(0.5);
      }
      case 5: {
        std::string s;
        for (int i = pick(12); i > 0; --i) {
          const char32_t choices[] = {U'a',    U'"',      U'\\',         U'\n', U'\x01',
                                      U'\xe9', U'\u20ac', U'\U0001F600', U'/'};
          char32_t c = choices[pick(9)];
          if (c < 0x80)
            s.push_back(static_cast<char>(c));
          else if (c < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (c >> 6)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
          } else if (c < 0x10000) {
            // Three-byte UTF-8, four bits and then six and six: U+20AC becomes E2 82 AC.
            s.push_back(static_cast<char>(0xE0 | (c >> 12)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
          } else {
            s.push_back(static_cast<char>(0xF0 | (c >> 18)));
            s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
          }
        }
        return s;
      }
      case 6: {
        Json a = Json::array();
        for (int i = pick(6); i > 0; --i) a.push_back(make(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        // With up to 19 draws from 40 names a key can come up twice. The assignment then replaces
        // the earlier value, so the printed text holds no repeated key.
        for (int i = pick(20); i > 0; --i) o["k" + std::to_string(pick(40))] = make(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 300; ++i) {
    Json doc = make(0);
    // The two parses are compared with each other, not with doc.
    check(doc.dump(), true);
    check(doc.dump(2), true);
    check(doc.dump(-1, ' ', true), true);  // \u escapes for everything outside ASCII
  }
}
