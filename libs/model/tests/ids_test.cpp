/*
 * Identifiers are texts with a number inside, and these tests fix how that number is parsed,
 * issued, ordered and shown. Counters hand out their current number and then move on. Text
 * identifiers compare by bytes, note identifiers by number.
 */
#include "model/ids.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace tavrin::model;

TEST(Ids, ChannelAndPatternNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> number;
  };
  // After the exact prefix come an optional single plus sign and decimal digits up to the end.
  // Leading zeros are accepted, so different texts can share a number. The largest 64-bit number
  // still parses; one more gives none instead of wrapping.
  const Case channel_cases[] = {
      {"ch", std::nullopt},
      {"ch-1", std::nullopt},
      {"ch 3", std::nullopt},
      {"CH3", std::nullopt},
      {"c3", std::nullopt},
      {"ch3x", std::nullopt},
      {"ch++3", std::nullopt},
      {"ch007", 7},
      {"ch+7", 7},
      {"ch3", 3},
      {"ch18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"ch18446744073709551616", std::nullopt},
  };
  for (const auto& c : channel_cases) EXPECT_EQ(ChannelId(c.text).number(), c.number) << c.text;

  const Case pattern_cases[] = {{"p0", 0}, {"p", std::nullopt}, {"pattern1", std::nullopt}, {"p12", 12}};
  for (const auto& c : pattern_cases) EXPECT_EQ(PatternId(c.text).number(), c.number) << c.text;
}

TEST(Ids, CountersIssueEachNumberOnce) {
  IdCounters ids{.channel = 4, .pattern = 2, .clip = 5, .effect = 1, .note = 1};
  // Removing "ch3" from the rack does not give its number back: the next channel is ch4.
  EXPECT_EQ(ids.issue_channel().text(), "ch4");
  EXPECT_EQ(ids.channel, 5u);
  // Pattern clips and automation clips share one counter.
  EXPECT_EQ(ids.issue_clip().text(), "clip5");
  EXPECT_EQ(ids.issue_clip().text(), "clip6");
  EXPECT_EQ(ids.issue_pattern().text(), "p2");
  EXPECT_EQ(ids.issue_effect().text(), "fx1");
  // The number issued is the counter's value before the call; the counter then stands at 2.
  EXPECT_EQ(ids.issue_note(), NoteId(1));
  EXPECT_EQ(ids.note, 2u);
  IdCounters fresh;
  EXPECT_EQ(fresh, (IdCounters{1, 1, 1, 1, 1}));
}

TEST(Ids, CounterAtTheTopDoesNotWrapToZero) {
  IdCounters ids;
  ids.clip = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(ids.issue_clip().text(), "clip18446744073709551615");
  // The counter stays at the largest number. Wrapping would start again at clip0 and run into
  // identifiers already in use.
  EXPECT_EQ(ids.clip, std::numeric_limits<std::uint64_t>::max());
}

TEST(Ids, TextsOrderByteByByte) {
  std::map<ChannelId, int> rows{{ChannelId("ch2"), 2}, {ChannelId("ch10"), 10}, {ChannelId("ch1"), 1}};
  std::vector<std::string> order;
  for (const auto& [id, v] : rows) order.push_back(id.text());
  // '1' sorts before '2', so "ch10" comes before "ch2". Code that walks a map keyed by channel
  // sees this order, not the numeric one.
  EXPECT_EQ(order, (std::vector<std::string>{"ch1", "ch10", "ch2"}));
  // Bytes above 0x7f sort after ASCII, as unsigned bytes.
  EXPECT_LT(ChannelId("chz"), ChannelId("ch\xc3\xa9"));
  // Notes hold a plain number, so 2 comes before 10 here.
  EXPECT_LT(NoteId(2), NoteId(10));
}

TEST(Ids, DisplayAndDiagnosticForms) {
  EXPECT_EQ(NoteId(0).str(), "n0");
  EXPECT_EQ(NoteId(42).str(), "n42");
  EXPECT_EQ(ChannelId("ch3").str(), "ch3");
  EXPECT_EQ(ChannelId("ch3").debug_text(), "ChannelId(\"ch3\")");
  // The diagnostic form names the type and escapes quotes, backslashes and control characters; the
  // display form is the bare text.
  EXPECT_EQ(EffectId("fx\"1\\").debug_text(), "EffectId(\"fx\\\"1\\\\\")");
  EXPECT_EQ(ClipId("a\nb\x01").debug_text(), "ClipId(\"a\\nb\\u{1}\")");
  EXPECT_EQ(PatternId::from_number(7).text(), "p7");
}
