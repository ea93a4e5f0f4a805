// The shared tool argument forms: reading, resolution and their exact error texts.
#include "agent/text/text_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/tests/text_fixture.hpp"

namespace tavrin::agent {
namespace {

using namespace testing;
using base::Json;

// Reads tool arguments from JSON and checks the resulting values or the exact error texts. Bars
// and strips pass two stages: base::read settles the JSON shape, then range or resolve settles the
// meaning, for a strip against the project's mixer tracks. bars_of joins both stages and puts
// "read: " before a first-stage message, so the tables show which stage refused. Channels and
// patterns are looked up from plain strings, and a failed look-up lists what exists.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> bars_of(const Json& v) {
  auto bars = base::read<Bars>(v);
  if (!bars) return std::unexpected("read: " + bars.error().message());
  return bars->range();
}

TEST(TextArgs, BarsRanges) {
  using Range = std::pair<std::uint32_t, std::uint32_t>;
  // A hyphen, an en dash and a tilde all separate the ends, and plus signs and blanks are ignored,
  // the wide U+3000 blank included. A single bar, as number or text, becomes both ends: 3 gives
  // {3, 3}.
  const std::vector<std::pair<Json, Range>> good = {
      {"5-8", {5, 8}},
      {"5–8", {5, 8}},
      {"5~8", {5, 8}},
      {" 5 - 8 ", {5, 8}},
      {"3", {3, 3}},
      {3, {3, 3}},
      {Json::array({2, 4}), {2, 4}},
      {"+2-+3", {2, 3}},
      {"\u30003\u3000", {3, 3}},
      {"7-7", {7, 7}},
  };
  for (const auto& [value, range] : good) {
    auto r = bars_of(value);
    ASSERT_TRUE(r.has_value()) << value.dump() << ": " << r.error();
    EXPECT_EQ(*r, range) << value.dump();
  }
  const std::string order = "不成立：小节从 1 数，结束不能小于开始";
  // Three kinds of refusal. "8-5" and 0 are readable but break the order rule, 0 being treated as
  // 0-0. Text that is no number gets the format hint, as does 99999999999, which is too large for
  // 32 bits and must not wrap. Negative or fractional numbers, null and arrays of three already
  // fail while being read.
  const std::vector<std::pair<Json, std::string>> bad = {
      {"8-5", "bars 8-5 " + order},
      {0, "bars 0-0 " + order},
      {"0", "bars 0-0 " + order},
      {Json::array({4, 2}), "bars 4-2 " + order},
      {"a-b", "bars「a-b」写法不对：写 \"5-8\"（第 5 到 8 小节，从 1 数，含两端）或 \"3\""},
      {"5-", "bars「5-」写法不对：写 \"5-8\"（第 5 到 8 小节，从 1 数，含两端）或 \"3\""},
      {"", "bars「」写法不对：写 \"5-8\"（第 5 到 8 小节，从 1 数，含两端）或 \"3\""},
      {" +", "bars「 +」写法不对：写 \"5-8\"（第 5 到 8 小节，从 1 数，含两端）或 \"3\""},
      {"99999999999", "bars「99999999999」写法不对：写 \"5-8\"（第 5 到 8 小节，从 1 数，含两端）或 \"3\""},
      {-1, "read: data did not match any variant of untagged enum Bars"},
      {2.5, "read: data did not match any variant of untagged enum Bars"},
      {Json::array({1, 2, 3}), "read: data did not match any variant of untagged enum Bars"},
      {nullptr, "read: data did not match any variant of untagged enum Bars"},
  };
  for (const auto& [value, text] : bad) {
    auto r = bars_of(value);
    ASSERT_FALSE(r.has_value()) << value.dump();
    EXPECT_EQ(r.error(), text) << value.dump();
  }
}

TEST(TextArgs, TrackArgResolves) {
  model::Project p = model::Project::create("T");
  // The stored name has blanks around it, so the "drums" cases show that the track's name is
  // trimmed as well as the argument.
  p.track_mut(3).name = "  Drums ";
  using Ref = model::MixerTrackRef;
  // Arguments count from 1 and Ref::track from 0, so 8 becomes track(7). An m in front of a number
  // is dropped, even twice as in "mm5", while m alone means the master.
  const std::vector<std::pair<Json, Ref>> good = {
      {1, Ref::track(0)},       {8, Ref::track(7)},        {"MASTER", Ref::master()}, {" m ", Ref::master()},
      {"m2", Ref::track(1)},    {"M3", Ref::track(2)},     {"3", Ref::track(2)},      {"mm5", Ref::track(4)},
      {"drums", Ref::track(3)}, {" DRUMS", Ref::track(3)},
  };
  for (const auto& [value, ref] : good) {
    auto arg = base::read<TrackArg>(value);
    ASSERT_TRUE(arg.has_value()) << value.dump();
    auto r = arg->resolve(p.mixer.tracks);
    ASSERT_TRUE(r.has_value()) << value.dump() << ": " << r.error();
    EXPECT_EQ(*r, ref) << value.dump();
  }
  const std::string hint = "混音轨写 1–8 的编号、名字或 \"master\"";
  // Anything that yields a number is named in the error, so "m9" and 9 read the same; "bass" and
  // "mx" get the hint alone. Unlike bars, -2 passes reading and is refused only by resolve.
  const std::vector<std::pair<Json, std::string>> bad = {
      {0, "没有混音轨 0：" + hint},
      {9, "没有混音轨 9：" + hint},
      {"m9", "没有混音轨 9：" + hint},
      {-2, "没有混音轨 -2：" + hint},
      {"bass", hint},
      {"mx", hint},
  };
  for (const auto& [value, text] : bad) {
    auto r = base::read<TrackArg>(value)->resolve(p.mixer.tracks);
    ASSERT_FALSE(r.has_value()) << value.dump();
    EXPECT_EQ(r.error(), text) << value.dump();
  }
  EXPECT_EQ(base::read<TrackArg>(Json(true)).error().message(),
            "data did not match any variant of untagged enum TrackArg");
  EXPECT_EQ(track_name(Ref::track(1)), "m2");
  EXPECT_EQ(track_name(Ref::master()), "master");
}

TEST(TextArgs, FormatReading) {
  EXPECT_EQ(base::read<Format>(Json("text")).value(), Format::text);
  EXPECT_EQ(base::read<Format>(Json("json")).value(), Format::json);
  // An object with the variant as its key and null as its value counts as the plain word. Case
  // matters, so "JSON" is refused.
  EXPECT_EQ(base::read<Format>(Json::parse(R"({"json":null})")).value(), Format::json);
  EXPECT_EQ(base::read<Format>(Json("JSON")).error().message(),
            "unknown variant `JSON`, expected `text` or `json`");
}

TEST(TextArgs, FindChannelAndPattern) {
  model::Project p = model::Project::create("F");
  p.channels = {make_channel("ch1", "ch2", drum("kick")), make_channel("ch2", "Bass", synth(""))};
  EXPECT_EQ(find_channel(p.channels, "ch2").value(), model::ChannelId("ch2"));  // the id wins over a name
  EXPECT_EQ(find_channel(p.channels, "BASS").value(), model::ChannelId("ch2"));
  // Case is ignored but blanks are not trimmed, unlike for mixer tracks; the message therefore
  // shows two blanks before Bass.
  EXPECT_EQ(find_channel(p.channels, " Bass").error(), "没有通道  Bass；现有：ch1 \"ch2\"、ch2 \"Bass\"");
  EXPECT_EQ(find_channel({}, "x").error(), "没有通道 x；现有：（还没有，先 add_channel）");

  EXPECT_EQ(find_pattern(p.patterns, "pattern 1").value(), model::PatternId("p1"));
  EXPECT_EQ(find_pattern(p.patterns, "p9").error(), "没有 Pattern p9；现有：p1 \"Pattern 1\"");
  // An empty pattern list leaves nothing after the colon, whereas an empty channel list points to
  // add_channel.
  EXPECT_EQ(find_pattern({}, "p1").error(), "没有 Pattern p1；现有：");
}

TEST(TextArgs, Schemas) {
  // Compared as dumped text, so the order of keys and of the listed types counts as much as the
  // wording.
  EXPECT_EQ(
      bars_schema().dump(),
      R"({"type":["string","integer"],"description":"Bars from 1, both ends included: \"5-8\", or one bar: 3."})");
  EXPECT_EQ(
      track_arg_schema().dump(),
      R"({"type":["integer","string"],"description":"Mixer strip: 1, 2, …, \"master\", or its name."})");
  EXPECT_EQ(format_schema().dump(), R"({"type":"string","enum":["text","json"]})");
}

}  // namespace
}  // namespace tavrin::agent
