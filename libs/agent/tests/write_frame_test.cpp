/*
 * Checks how a bar position read from JSON becomes ticks, how key text becomes a tonic and a mode,
 * and how a work with nothing applied is refused. A position passes two stages: base::read takes
 * whole numbers and strings, then ticks() reads them against a time signature, so malformed text
 * fails only in the second stage.
 */
#include "agent/tools/write_frame.hpp"

#include <gtest/gtest.h>

namespace tavrin::agent {
namespace {

TEST(WriteFrame, PositionTicks) {
  struct Case {
    Json arg;
    std::uint8_t num, den;
    std::expected<model::Ticks, std::string> want;
  };
  const std::string hint = "）：写小节号（从 1 数）或 \"小节:拍\"，例如 9、\"9:3\"";
  // Bars count from 1 and a 4/4 bar is 3840 ticks, so "9:3" is 8 * 3840 + 2 * 960 = 32640. In 6/8
  // a beat is 480 ticks, so "2:6" is 2880 + 5 * 480 = 5280. Bar numbers below 1 give negative
  // ticks instead of an error.
  std::vector<Case> cases = {
      {9, 4, 4, 30720},
      {"9", 4, 4, 30720},
      {" 9:3 ", 4, 4, 32640},
      {"2:6", 6, 8, 5280},
      {0, 4, 4, -3840},
      {-1, 4, 4, -7680},
      {"9:0", 4, 4, std::unexpected("位置「9:0」不对（beat 0 is outside 1..=4" + hint)},
      {"9:1:960", 4, 4, std::unexpected("位置「9:1:960」不对（tick 960 is outside 0..960" + hint)},
      {"x", 4, 4, std::unexpected("位置「x」不对（cannot read \"x\" as bar:beat:tick" + hint)},
  };
  for (const auto& c : cases) {
    auto pos = base::read<Position>(c.arg);
    ASSERT_TRUE(pos) << c.arg.dump();
    EXPECT_EQ(pos->ticks(c.num, c.den), c.want) << c.arg.dump();
  }
}

TEST(WriteFrame, PositionDecodingRefusesOtherValues) {
  for (const Json& v : {Json(9.5), Json(true), Json::array({1}), Json(nullptr)}) {
    auto pos = base::read<Position>(v);
    ASSERT_FALSE(pos) << v.dump();
    EXPECT_EQ(pos.error().message(), "data did not match any variant of untagged enum Position");
  }
}

TEST(WriteFrame, ParseKey) {
  struct Case {
    std::string text;
    std::uint8_t tonic;
    model::KeyMode mode;
  };
  // The tonic counts semitones up from C, so A is 9 and Bb is 10. "aeolian" and "natural_minor"
  // must give the same mode as "minor".
  std::vector<Case> cases = {
      {"A minor", 9, model::KeyMode::Minor},
      {"a minor", 9, model::KeyMode::Minor},
      {"  A   minor ", 9, model::KeyMode::Minor},
      {"Am", 9, model::KeyMode::Minor},
      {"C", 0, model::KeyMode::Major},
      {"Bb Harmonic-Minor", 10, model::KeyMode::HarmonicMinor},
      {"A aeolian", 9, model::KeyMode::Minor},
      {"A natural_minor", 9, model::KeyMode::Minor},
  };
  for (const auto& c : cases) {
    auto key = parse_key(c.text);
    ASSERT_TRUE(key) << c.text << ": " << key.error();
    EXPECT_EQ(*key, (model::Key{c.tonic, c.mode})) << c.text;
  }
  auto bad = parse_key("D shang");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "调「D shang」不认识或工程存不了：写主音加音阶，例如 \"A minor\"、\"C major\"、\"F# "
            "dorian\"。工程能存的音阶："
            "major、minor、dorian、phrygian、lydian、mixolydian、locrian、harmonic minor、melodic minor、"
            "major pentatonic、minor pentatonic、blues、chromatic");
}

TEST(WriteFrame, NothingToChangeCountsEveryOperationOfTheWork) {
  Work work{.project = model::Project::create("Song")};
  auto none = require_change(work, "set_channel");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().text.find("没有给任何要改的字段"), std::string::npos);
  // The operation need not belong to the tool named in the check: adding a pattern is enough for
  // "set_channel" to pass.
  ASSERT_TRUE(work.apply(model::op::AddPattern{}));
  EXPECT_TRUE(require_change(work, "set_channel"));
}

}  // namespace
}  // namespace tavrin::agent
