/*
 * Checks the JSON text that the append functions, `JsonWriter` and `json_text` produce, mostly by
 * exact comparison of bytes and error messages, and in places by reading the text back with
 * `parse_json`. A writer appends to a string owned by the caller, so the tests build that string
 * first, drive the writer through chained calls, and then look at both the string and `finish()`.
 * Faults do not interrupt a chain: the writer accepts further calls and `finish()` reports the
 * fault with its place in the document. Several tests therefore break something on purpose at the
 * end, to see which path the writer had tracked. Random inputs come from generators with fixed
 * seeds, so a failure repeats on the next run.
 */
#include "base/json_write.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json_read.hpp"

using namespace tavrin::base;

namespace {
std::string f32_text(float v) {
  std::string s;
  append_json_f32(s, v);
  return s;
}
std::string f64_text(double v) {
  std::string s;
  append_json_f64(s, v);
  return s;
}
}  // namespace

// Pins where plain notation gives way to an exponent, which differs by width. For 32 bits, 1e12 is
// still written out while 1e13 is not, and 0.000001 is plain while 1e-7 is not. For 64 bits the
// plain range runs from 0.00001 up to 1e15. Plain whole numbers keep a ".0", so they read back as
// floats, and negative zero keeps its sign.
TEST(JsonWrite, FloatsAreShortestAtTheirOwnWidth) {
  struct Case32 {
    float v;
    const char* text;
  };
  const std::vector<Case32> f32_cases = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {-30.0f, "-30.0"},
      {2.5f, "2.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-6.5f, "-6.5"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1e20f, "1e20"},
      {123456.7f, "123456.7"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : f32_cases) EXPECT_EQ(f32_text(c.v), c.text) << c.text;

  struct Case64 {
    double v;
    const char* text;
  };
  // The first case widens 0.1f to a double. Its nearest short text at 64 bits is
  // 0.10000000149011612, so a float passed through the 64-bit function loses the short form "0.1"
  // that the 32-bit one gives.
  const std::vector<Case64> f64_cases = {
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {0.1, "0.1"},
      {120.0, "120.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {-2.5e-300, "-2.5e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : f64_cases) EXPECT_EQ(f64_text(c.v), c.text) << c.text;
}

// Draws raw bit patterns rather than values from a range, so tiny, huge and denormal numbers of
// both signs turn up.
TEST(JsonWrite, NumbersReadBackExactly) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 50000; ++i) {
    auto bits = static_cast<std::uint32_t>(rng());
    float f = std::bit_cast<float>(bits);
    // A pattern with all exponent bits set is an infinity or a NaN, which JSON has no number for.
    // That is about one in 256 for floats and one in 2048 for doubles.
    if (!std::isfinite(f)) continue;
    std::string text = f32_text(f);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    auto back = read_f32(*parsed);
    ASSERT_TRUE(back.has_value());
    // Comparing bits rather than values also tells -0.0 from 0.0, which compare equal as floats.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), bits) << text;
  }
  for (int i = 0; i < 50000; ++i) {
    std::uint64_t bits = rng();
    double d = std::bit_cast<double>(bits);
    if (!std::isfinite(d)) continue;
    std::string text = f64_text(d);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    ASSERT_TRUE(parsed->is_number_float()) << text;  // a float never comes back as an integer
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed->get<double>()), bits) << text;
  }
  // A 32-bit value whose shortest text would read back as its neighbour through a 64-bit float.
  for (float f : {7.038531e-26f, -7.038531e-26f}) {
    std::string text = f32_text(f);
    EXPECT_EQ(*read_f32(*parse_json(text)), f) << text;
  }
  // INT64_MIN has no positive counterpart in 64 bits, so a writer that negates first and prints
  // afterwards would go wrong here.
  for (std::int64_t v : {INT64_MIN, std::int64_t{-1}, std::int64_t{0}, INT64_MAX}) {
    std::string out;
    JsonWriter(out).integer(v);
    EXPECT_EQ(*read_i64(*parse_json(out)), v);
  }
  // The largest unsigned value lies above INT64_MAX. It has to stay unsigned on the way out and on
  // the way back, or it would turn into -1.
  std::string out;
  JsonWriter(out).integer(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "18446744073709551615");
  EXPECT_EQ(*read_u64(*parse_json(out)), std::numeric_limits<std::uint64_t>::max());
}

// Quotes, backslashes and control bytes below 0x20 are escaped, while 0x7F, the slash and U+2028
// pass through raw. Broken UTF-8 gives one U+FFFD for each bad byte, not one for the whole
// sequence: the three bytes of the surrogate become three replacements.
TEST(JsonWrite, StringsEscapeOnlyWhatJsonNeeds) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The explicit length 3 keeps the leading NUL, where a plain character pointer would end at
  // once. The literal after \xff is split because "b" is a hex digit and would otherwise be read
  // as part of the escape.
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/", "\"\x7f/\""},
      {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5",
       "\"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5\""},  // raw UTF-8
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
      // Bytes that are not UTF-8 become U+FFFD, so the file always reads back.
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // cut short
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // Only that the text parses is checked, not that it equals the input, since replaced bytes
    // cannot come back.
    auto back = parse_json(out);
    ASSERT_TRUE(back.has_value()) << out;
  }
}

// Plain runs are copied in bulk, eight bytes checked at a time; every byte that needs a look must still get
// it wherever it sits in a run. Random strings of plain ASCII, UTF-8, broken UTF-8 and escapes are
// compared with a byte-at-a-time escaper made of the cases above.
TEST(JsonWrite, BulkEscapingEqualsByteByByte) {
  // The reference uses `append_json_string` itself, but on pieces of at most four bytes, too short
  // to fill an eight-byte step. It strips the quotes from each piece and adds one pair around the
  // whole.
  auto one_by_one = [](std::string_view in) {
    std::string out = "\"";
    for (std::size_t i = 0; i < in.size();) {
      std::string piece;
      std::size_t len = 1;
      const auto c = static_cast<unsigned char>(in[i]);
      if (c >= 0x80) {
        // The length of a well-formed sequence: the longest prefix that the writer keeps whole.
        len = 0;
        // Tries four bytes down to two and takes the first prefix that comes out unchanged. The
        // prefix may hold more than one character: for C3 A9 followed by "a", the three-byte probe
        // already matches. That does no harm, as those bytes are copied as they are either way.
        for (std::size_t l = 4; l >= 2; --l) {
          if (i + l > in.size()) continue;
          std::string probe;
          append_json_string(probe, in.substr(i, l));
          if (probe == "\"" + std::string(in.substr(i, l)) + "\"") {
            len = l;
            break;
          }
        }
        piece = len == 0 ? std::string("\xEF\xBF\xBD") : std::string(in.substr(i, len));
        // A zero length marks a bad byte, so the piece above must be chosen before the length is
        // raised to 1. Without the raise the outer loop would never advance.
        len = std::max<std::size_t>(len, 1);
      } else {
        append_json_string(piece, in.substr(i, 1));
        // Drops the surrounding quotes: a newline comes back as four characters, and the middle
        // two, the backslash and the "n", are kept.
        piece = piece.substr(1, piece.size() - 2);
      }
      out += piece;
      i += len;
    }
    return out + "\"";
  };
  // The parts are from 1 to 11 bytes long, so joining them moves the special bytes to varying
  // offsets within the eight-byte steps. The cut-short sequence can land before another lead byte
  // or at the very end.
  const std::vector<std::string> parts = {"a",
                                          "plain text ",
                                          "\"",
                                          "\\",
                                          "\n",
                                          std::string(1, '\0'),
                                          "\x1f",
                                          "\x7f",
                                          "\xE4\xB8\xAD",
                                          "\xF0\x9F\x8E\xB5",
                                          "\xff",
                                          "\xE4\xB8",
                                          "\xC3\xA9"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    // Gives 0 to 11 parts, so the empty string is covered too.
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) in += parts[rng() % parts.size()];
    std::string out;
    append_json_string(out, in);
    ASSERT_EQ(out, one_by_one(in)) << in;
  }
}

// member(k, v) writes the very bytes of key(k) followed by the value, also where the key or the text
// needs escaping, and a later fault still names the key as it was given.
TEST(JsonWrite, MemberEqualsKeyThenValue) {
  // Runs the two ways of writing on separate writers. Both then get a NaN under the key "x", so
  // that equal messages show the tracked path is the same as well as the text. The object stays
  // open, but the earlier NaN is the fault that gets reported.
  auto both = [](auto write_member, auto write_key_value) {
    std::string a, b;
    JsonWriter wa(a), wb(b);
    wa.begin_object();
    wb.begin_object();
    write_member(wa);
    write_key_value(wb);
    wa.key("x").f32(NAN);
    wb.key("x").f32(NAN);
    EXPECT_EQ(a, b);
    EXPECT_EQ(wa.finish().error().message(), wb.finish().error().message());
  };
  both(
      [](JsonWriter& w) {
        w.member("id", std::uint64_t{18446744073709551615u}).member("v", -5).member("on", true);
      },
      [](JsonWriter& w) {
        w.key("id")
            .integer(std::uint64_t{18446744073709551615u})
            .key("v")
            .integer(-5)
            .key("on")
            .boolean(true);
      });
  both([](JsonWriter& w) { w.member("name", "a\"b").member("k\tq", "\xE4\xB8\xAD").member("z", false); },
       [](JsonWriter& w) {
         w.key("name").string("a\"b").key("k\tq").string("\xE4\xB8\xAD").key("z").boolean(false);
       });
  // The values sit on both sides of the steps from one digit to two and from two to three, plus a
  // negative and the longest negative number.
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{9}, std::int64_t{10}, std::int64_t{99},
                         std::int64_t{100}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    both([v](JsonWriter& w) { w.member("n", v); }, [v](JsonWriter& w) { w.key("n").integer(v); });
  }

  // The place in the message shows the key with its raw quote and newline, not the escaped form
  // that went into the text.
  std::string out;
  JsonWriter w(out);
  w.begin_object().key("a\"b\n").begin_object().member("k", 1).key("f").f64(
      std::numeric_limits<double>::infinity());
  EXPECT_EQ(w.finish().error().message(), "the number at a\"b\n.f is not finite (inf)");
  std::string bad;
  JsonWriter m(bad);
  // An array takes no keys, so `member` fails there just as `key` does, naming the index the next
  // element would have.
  m.begin_array().member("k", 1);
  EXPECT_EQ(m.finish().error().message(), "a key out of place at [0]");
}

// Also covers commas after a closed object or array, and integers of several types going through
// the same call.
TEST(JsonWrite, CompactRecordsInCallerOrder) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("schema_version").integer(4u);
  w.key("name").string("Song \xE6\xAD\x8C");
  w.key("tempo_bpm").f64(120.0);
  w.key("key").null();
  w.key("swing").f32(0.1f);
  w.key("channels").begin_array();
  w.begin_object()
      .key("gain_db")
      .f32(-3.5f)
      .key("mute")
      .boolean(false)
      .key("mixer_track")
      .integer(std::size_t{0});
  w.end_object();
  w.begin_array().end_array();
  w.end_array();
  w.key("params").begin_object().end_object();
  // Splices a parsed tree in as one value. Its keys stay in the order b, a, b2, so neither the
  // parser nor the writer sorts them.
  w.key("args").json(*parse_json(R"({"b":1,"a":[1,2.5,-7,null,true,"x"],"b2":{}})"));
  w.end_object();
  ASSERT_TRUE(w.finish().has_value());
  EXPECT_EQ(
      out,
      "{\"schema_version\":4,\"name\":\"Song \xE6\xAD\x8C\",\"tempo_bpm\":120.0,\"key\":null,\"swing\":0.1,"
      "\"channels\":[{\"gain_db\":-3.5,\"mute\":false,\"mixer_track\":0},[]],\"params\":{},"
      "\"args\":{\"b\":1,\"a\":[1,2.5,-7,null,true,\"x\"],\"b2\":{}}}");
}

// Two spaces per level and a space after the colon, while empty objects and arrays stay on one
// line. There is no newline at the end.
TEST(JsonWrite, PrettyLayout) {
  std::string out;
  JsonWriter w(out, JsonStyle::pretty);
  w.begin_object();
  w.key("format").integer(1);
  w.key("name").string("Warm pad");
  w.key("params").begin_object().end_object();
  w.key("effects").begin_array();
  w.begin_object().key("kind").string("eq").key("params").begin_object().key("gain").f32(2.0f).end_object();
  w.end_object();
  w.end_array();
  w.key("empty").begin_array().end_array();
  w.end_object();
  ASSERT_TRUE(w.finish().has_value());
  EXPECT_EQ(out,
            "{\n"
            "  \"format\": 1,\n"
            "  \"name\": \"Warm pad\",\n"
            "  \"params\": {},\n"
            "  \"effects\": [\n"
            "    {\n"
            "      \"kind\": \"eq\",\n"
            "      \"params\": {\n"
            "        \"gain\": 2.0\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}");
  // Writing the parsed tree gives the same bytes, so the streaming writer and the tree writer
  // share one layout.
  EXPECT_EQ(json_text(*parse_json(out), JsonStyle::pretty), out);
}

// Two bad numbers are written, a NaN in track 1 and an infinity in track 2. The message names the
// first, so later faults must not replace it.
TEST(JsonWrite, NonFiniteFloatsAreRefusedWithTheirPlace) {
  std::string out;
  JsonWriter w(out);
  w.begin_object().key("mixer").begin_object().key("tracks").begin_array();
  w.begin_object().key("fader_db").f32(0.0f).end_object();
  w.begin_object().key("fader_db").f32(std::numeric_limits<float>::quiet_NaN()).end_object();
  w.begin_object().key("pan").f64(std::numeric_limits<double>::infinity()).end_object();
  w.end_array().end_object().end_object();
  EXPECT_FALSE(w.ok());
  auto done = w.finish();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "the number at mixer.tracks[1].fader_db is not finite (NaN)");

  std::string top;
  JsonWriter t(top);
  t.f64(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(t.finish().error().message(), "the number at the top level is not finite (-inf)");

  // In lenient mode (replies, not files) such a float is written as null.
  Json tree = {{"a", std::numeric_limits<double>::quiet_NaN()}, {"b", 0.5}};
  EXPECT_EQ(json_text(tree), R"({"a":null,"b":0.5})");
  EXPECT_TRUE(json_float(std::numeric_limits<double>::infinity()).is_null());
  // The tree keeps the number as a double, so a float shows its widened digits here instead of the
  // "0.1" that `f32` writes.
  EXPECT_EQ(json_text(json_float(0.1f)), "0.10000000149011612");
}

// Handed over piece by piece, the text is the same, and a fault after a hand-over still names its place
// with the keys that already left the buffer (an escaped one too).
TEST(JsonWrite, SpilledTextIsTheSameAndFaultsKeepTheirPlace) {
  // The loop fills indices 0 to 49, so the element that may carry the infinity is number 50, as
  // the expected message says.
  auto write = [](JsonWriter& w, bool fault) {
    w.begin_object().key("mixer").begin_object().key("tr\"acks").begin_array();
    for (int i = 0; i < 50; ++i) w.begin_object().member("n", i).key("pan").f32(0.25f).end_object();
    w.begin_object().key("fader_db").f32(fault ? std::numeric_limits<float>::infinity() : 1.0f).end_object();
    w.end_array().end_object().end_object();
  };
  std::string whole;
  JsonWriter plain(whole);
  write(plain, false);
  ASSERT_TRUE(plain.finish());

  std::string out, joined;
  int pieces = 0;
  JsonWriter spilling(out);
  // The callback gets the buffer itself once it holds at least 64 bytes, and has to empty it. What
  // it takes must be appended in order of arrival to rebuild the text.
  spilling.set_spill(64, [&](std::string& full) {
    EXPECT_GE(full.size(), 64u);
    joined += full;
    full.clear();
    ++pieces;
  });
  write(spilling, false);
  ASSERT_TRUE(spilling.finish());
  // The tail left in the buffer after `finish()` belongs to the text too, so it is added before
  // comparing.
  joined += out;
  // The text is about a thousand bytes, so a limit of 64 must trigger many hand-overs. Without
  // this check the test would pass even if the callback never ran.
  EXPECT_GT(pieces, 5);
  EXPECT_EQ(joined, whole);

  std::string bad;
  JsonWriter faulty(bad);
  // The pieces are thrown away, so the path in the message cannot be recovered from the text and
  // must come from what the writer remembers.
  faulty.set_spill(64, [](std::string& full) { full.clear(); });
  write(faulty, true);
  EXPECT_EQ(faulty.finish().error().message(),
            "the number at mixer.tr\"acks[50].fader_db is not finite (inf)");
}

// A value written whole by one writer and spliced into another, as an element and as a member, gives the
// text of writing it in place; the index after it counts it, so a later fault names the right place.
TEST(JsonWrite, WrittenValueSplicesAsIfWrittenInPlace) {
  auto record = [](JsonWriter& w, int n) { w.begin_object().member("n", n).key("v").f32(0.5f).end_object(); };
  std::string piece;
  JsonWriter pw(piece);
  record(pw, 7);
  ASSERT_TRUE(pw.finish());

  std::string direct, spliced;
  JsonWriter d(direct), s(spliced);
  // Both writers get the same surroundings, so only the way the record with 7 goes in can make the
  // texts differ.
  for (JsonWriter* w : {&d, &s}) w->begin_object().key("rows").begin_array();
  record(d, 1);
  record(d, 7);
  record(s, 1);
  s.written_value(piece);
  // Two elements stand before this one, so the NaN is at rows[2]. If the spliced value were not
  // counted, the message would say rows[1]. Writing goes on after the fault, and the texts must
  // still match.
  for (JsonWriter* w : {&d, &s}) {
    w->begin_object().key("x").f32(NAN).end_object().end_array().key("last");
  }
  record(d, 7);
  s.written_value(piece);
  d.end_object();
  s.end_object();
  EXPECT_EQ(spliced, direct);
  EXPECT_EQ(s.finish().error().message(), "the number at rows[2].x is not finite (NaN)");

  std::string bad;
  JsonWriter keyless(bad);
  // A spliced value follows the same placement rules as others: inside an object it needs a key
  // first.
  keyless.begin_object().written_value(piece);
  EXPECT_EQ(keyless.finish().error().message(), "a value without a key in the object at the top level");
}

TEST(JsonWrite, MisplacedTokensAreFaults) {
  // Runs the steps on a fresh writer and returns the message from `finish()`, or "ok" if there was
  // no fault, so that a missing fault shows up as a plain mismatch.
  auto fault = [](auto steps) {
    std::string out;
    JsonWriter w(out);
    steps(w);
    auto done = w.finish();
    return done ? std::string("ok") : done.error().message();
  };
  EXPECT_EQ(fault([](JsonWriter& w) { w.begin_object().integer(1).end_object(); }),
            "a value without a key in the object at the top level");
  EXPECT_EQ(fault([](JsonWriter& w) { w.begin_array().key("a"); }), "a key out of place at [0]");
  // The key "a" still waits for its value, so the object may not close yet, and the place names
  // that key.
  EXPECT_EQ(fault([](JsonWriter& w) { w.begin_object().key("a").end_object(); }),
            "an object closed out of place at a");
  // Nothing was put into the array, so [0] is the slot the next element would have taken.
  EXPECT_EQ(fault([](JsonWriter& w) { w.begin_array(); }), "an object or array was left open at [0]");
  EXPECT_EQ(fault([](JsonWriter& w) { w.null().null(); }), "a second value at the top level");
  EXPECT_EQ(fault([](JsonWriter&) {}), "nothing was written");
}

// Parsing and writing once must reach a stable text: a second pass gives the same bytes and an
// equal tree.
TEST(JsonWrite, TreeTextRoundTrips) {
  const std::vector<std::string> texts = {
      R"({"z":1,"a":{"y":[1,-2,3.25,1e20,0.001],"x":"\u0001\n\""},"m":null})",
      R"([true,false,"中文",18446744073709551615,-9223372036854775808,-0.0])",
      R"({})",
      R"("just text")",
  };
  for (const auto& t : texts) {
    auto tree = parse_json(t);
    ASSERT_TRUE(tree.has_value()) << t;
    std::string once = json_text(*tree);
    auto again = parse_json(once);
    ASSERT_TRUE(again.has_value()) << once;
    EXPECT_EQ(json_text(*again), once);
    EXPECT_EQ(*again, *tree) << once;
  }
  // This input is already in the writer's own form, so it must come back byte for byte, with "z"
  // still ahead of "a".
  EXPECT_EQ(json_text(*parse_json(texts[0])),
            R"({"z":1,"a":{"y":[1,-2,3.25,1e20,0.001],"x":"\u0001\n\""},"m":null})");
}

// Sorting reaches every level, including the object inside the array. Order goes by byte value, so
// "Z" comes before the lowercase keys.
TEST(JsonWrite, SortedKeysForCommandLineOutput) {
  auto tree =
      *parse_json(R"({"jsonrpc":"2.0","id":1,"error":{"message":"m","code":-32602},"Z":[{"b":1,"a":2}]})");
  EXPECT_EQ(json_text(tree, JsonStyle::compact, KeyOrder::sorted),
            R"({"Z":[{"a":2,"b":1}],"error":{"code":-32602,"message":"m"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_EQ(json_text(*parse_json(R"({"é":1,"z":2})"), JsonStyle::compact, KeyOrder::sorted),
            "{\"z\":2,\"\xC3\xA9\":1}");  // byte order: UTF-8 after ASCII
}
