/*
 * Runs the add_channel, set_channel and set_instrument tools against a test project and checks
 * their replies, the resulting channels and the refusal texts. Channels are made through
 * add_channel itself, so each one adds an undo step and a revision that later expectations count.
 * Callers number mixer strips and rack places from 1 while the project stores them from 0, and
 * several tests pin that shift.
 */
#include "agent/tools/write_channel.hpp"

#include <gtest/gtest.h>

#include "agent/presets/sounds.hpp"
#include "agent/tests/write_tools_fixture.hpp"
#include "agent/text/text.hpp"

namespace tavrin::agent {
namespace {

class ChannelToolsTest : public testing::WriteToolTest {
 protected:
  void SetUp() override {
    using testing::write_tool;
    install({write_tool("add_channel", "添加通道", add_channel_tool, add_channel_schema,
                        R"({"sound":"synth/Sub Bass","name":"Bass","mixer_track":2})"),
             write_tool("set_channel", "修改通道", set_channel_tool, set_channel_schema,
                        R"({"channel":"ch2","gain_db":-4,"pan":0.2})"),
             write_tool("set_instrument", "换音色", set_instrument_tool, set_instrument_schema,
                        R"({"channel":"ch2","sound":"sf/0/33"})")});
  }
  // Adds channels named A, B, C, ... with the factory kick.
  void add_channels(int n) {
    // Each pass is a call of its own, so n channels leave the revision at n, with ids ch1 to chn.
    // Names come from one character counted up from A, so n above 26 would run past the letters.
    for (int i = 0; i < n; ++i)
      ok("add_channel", {{"sound", "drums/kick"}, {"name", std::string(1, char('A' + i))}});
  }
  std::vector<std::string> rack() {
    std::vector<std::string> ids;
    for (const auto& c : project().channels) ids.push_back(c->id.text());
    return ids;
  }
};

// Common tail of the refusals for a strip outside 1–8; it points the caller to set_mixer for
// adding one.
const std::string kStripText = "（set_mixer {\"add\":true} 可以加一条）";

TEST_F(ChannelToolsTest, AddChannelFromSound) {
  Json r = ok("add_channel", {{"sound", "drums/kick"}});
  // The dump is compared as text, so the order of the keys is part of what is checked.
  EXPECT_EQ(
      r.dump(),
      R"({"channel":"ch1","name":"Kick","sound":"drums/kick","mixer_track":1,"revision":1,"warnings":[]})");
  EXPECT_EQ(host.edit_labels, std::vector<std::string>{"添加通道"});
  const auto& ch = *project().channels[0];
  EXPECT_EQ(ch.color.str(), "#e9957d");
  EXPECT_EQ(ch.gain_db, 0);
}

// Without a mixer_track, channel n goes to strip n while there is one. With eight strips, channels
// 8, 9 and 10 all share strip 8 rather than being refused. The +1 turns the stored index into the
// number callers use.
TEST_F(ChannelToolsTest, DefaultStripsFollowTheRackUpToTheLastStrip) {
  add_channels(10);
  std::vector<std::size_t> strips;
  for (const auto& c : project().channels) strips.push_back(c->mixer_track + 1);
  EXPECT_EQ(strips, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8}));
}

TEST_F(ChannelToolsTest, AddChannelArgumentChecks) {
  EXPECT_EQ(err("add_channel", {{"sound", "drums/kick"}, {"mixer_track", 0}}),
            "mixer_track 0 不存在：混音轨是 1–8" + kStripText);
  EXPECT_EQ(err("add_channel", {{"sound", "drums/kick"}, {"mixer_track", 9}}),
            "mixer_track 9 不存在：混音轨是 1–8" + kStripText);
  // The strip is checked before the sound/instrument rule.
  EXPECT_EQ(err("add_channel", {{"mixer_track", 9}}), "mixer_track 9 不存在：混音轨是 1–8" + kStripText);
  // Giving neither and giving both are refused with the same text.
  const std::string both = "sound 和 instrument 给且只给一个（通常给 sound）";
  EXPECT_EQ(detail(err("add_channel", Json::object())), both);
  EXPECT_EQ(detail(err("add_channel", {{"sound", "drums/kick"}, {"instrument", {{"type", "synth"}}}})), both);
  EXPECT_EQ(detail(err("add_channel", {{"sound", "drums/kick"}, {"color", "red"}})),
            "\"red\" is not a colour like #7fabda");
  EXPECT_FALSE(err("add_channel", {{"sound", "drums/nope"}}).empty());
}

TEST_F(ChannelToolsTest, AddChannelWithColourGainAndInstrument) {
  Json r = ok("add_channel",
              {{"sound", "drums/snare"}, {"color", "#102030"}, {"gain_db", 12}, {"mixer_track", 4}});
  // The add and the follow-up change land in one undo step, so a single undo takes back the
  // channel with its colour and gain.
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"add_channel", "set_channel"}));
  EXPECT_EQ(r["mixer_track"], 4);
  // An excessive gain is not refused: 12 is cut to 6 and the reply says so in a warning.
  EXPECT_EQ(r["warnings"], Json::array({"gain_db: gain_db: 12 is out of range, used 6（请求 12，实际 6）"}));
  const auto& ch = *project().channels[0];
  EXPECT_EQ(ch.color.str(), "#102030");
  EXPECT_EQ(ch.gain_db, 6);

  // With no name and no sound given, the channel is named after the sound id worked out from the
  // instrument.
  Json inst = ok("add_channel", {{"instrument", {{"type", "synth"}}}});
  EXPECT_EQ(inst["name"], sounds::sound_id(model::Instrument::synth()));
  EXPECT_EQ(inst["sound"], inst["name"]);
}

TEST_F(ChannelToolsTest, SetChannel) {
  add_channels(3);
  // Names match without regard to case, so `b` finds channel B, which is ch2.
  Json r = ok("set_channel", {{"channel", "b"}, {"gain_db", -4}, {"mute", true}});
  EXPECT_EQ(r["channel"], "ch2");
  EXPECT_EQ(r["now"], channel_line(*project().channels[1]));
  EXPECT_EQ(detail(err("set_channel", {{"channel", "ch2"}})), "没有给任何要改的字段");
  EXPECT_EQ(err("set_channel", {{"channel", "ch9"}, {"mute", true}}),
            "没有通道 ch9；现有：ch1 \"A\"、ch2 \"B\"、ch3 \"C\"");
  EXPECT_EQ(detail(err("set_channel", {{"mute", true}})), "missing field `channel`");
  EXPECT_EQ(err("set_channel", {{"channel", "ch1"}, {"mixer_track", 9}}),
            "mixer_track 9 不存在：混音轨是 1–8" + kStripText);
  // An unchanged value still counts as a change.
  ok("set_channel", {{"channel", "ch1"}, {"mute", false}});
}

// `index` counts from 1, and 0 also means the front. From ch1, ch2, ch3, moving ch3 to 1 gives
// ch3, ch1, ch2. An index past the end is cut to the last place with a warning, whose numbers
// count from 0: 10 becomes 9, and the last of three places is 2.
TEST_F(ChannelToolsTest, SetChannelMovesInTheRack) {
  add_channels(3);
  ok("set_channel", {{"channel", "ch3"}, {"index", 1}});
  EXPECT_EQ(rack(), (std::vector<std::string>{"ch3", "ch1", "ch2"}));
  ok("set_channel", {{"channel", "ch2"}, {"index", 0}});
  EXPECT_EQ(rack(), (std::vector<std::string>{"ch2", "ch3", "ch1"}));
  Json r = ok("set_channel", {{"channel", "ch2"}, {"index", 10}});
  EXPECT_EQ(rack(), (std::vector<std::string>{"ch3", "ch1", "ch2"}));
  EXPECT_EQ(r["warnings"], Json::array({"index: index: 9 is out of range, used 2（请求 9，实际 2）"}));
  EXPECT_EQ(last_ops(), std::vector<std::string>{"move_channel"});
}

TEST_F(ChannelToolsTest, SetInstrument) {
  add_channels(2);
  Json r = ok("set_instrument", {{"channel", "B"}, {"sound", "drums/snare"}});
  // Two add_channel calls came first, so this edit is revision 3. The channel keeps its name when
  // its sound changes.
  EXPECT_EQ(r.dump(), R"({"channel":"ch2","sound":"drums/snare","revision":3,"warnings":[]})");
  EXPECT_EQ(project().channels[1]->name, "B");

  // An unknown key inside the instrument object is tolerated, while one beside it, among the
  // tool's own arguments, is refused (see InstrumentObjects).
  Json synth = ok("set_instrument", {{"channel", "ch1"}, {"instrument", {{"type", "synth"}, {"extra", 1}}}});
  EXPECT_EQ(synth["sound"], sounds::sound_id(model::Instrument::synth()));

  const std::string one = "sound 和 instrument 给且只给一个";
  EXPECT_EQ(detail(err("set_instrument", {{"channel", "ch1"}})), one);
  // An explicit null counts as not given, so two nulls fail just like two missing keys.
  EXPECT_EQ(detail(err("set_instrument", {{"channel", "ch1"}, {"sound", nullptr}, {"instrument", nullptr}})),
            one);
  EXPECT_EQ(detail(err("set_instrument",
                       {{"channel", "ch1"}, {"sound", "drums/kick"}, {"instrument", {{"type", "synth"}}}})),
            one);
  EXPECT_EQ(err("set_instrument", {{"channel", "ch7"}, {"sound", "drums/kick"}}),
            "没有通道 ch7；现有：ch1 \"A\"、ch2 \"B\"");
}

TEST_F(ChannelToolsTest, InstrumentObjects) {
  add_channels(1);
  // Uses call() rather than ok() or err() because the cases below need the whole reply, whether it
  // succeeds or not.
  auto set = [&](Json instrument) {
    return call("set_instrument", {{"channel", "ch1"}, {"instrument", std::move(instrument)}});
  };
  // A program of 200 is accepted and cut to 127 with one warning; 300, in the loop below, is
  // refused outright as a bad argument.
  Reply clamped = set({{"type", "soundfont"}, {"sf_ref", "gm.sf2"}, {"program", 200}});
  ASSERT_FALSE(clamped.is_error) << clamped.first_text();
  EXPECT_EQ((*clamped.structured)["warnings"].size(), 1u);
  const auto& sf = std::get<model::Instrument::SoundFont>(project().channels[0]->instrument.value);
  EXPECT_EQ(sf.program, 127);
  for (const Json& bad : {Json{{"type", "soundfont"}, {"sf_ref", "gm.sf2"}, {"program", 300}},
                          Json{{"type", "soundfont"}, {"sf_ref", "gm.sf2"}, {"bank", -1}},
                          Json{{"type", "organ"}}, Json{{"type", "sampler"}}}) {
    Reply r = set(bad);
    EXPECT_TRUE(r.is_error) << bad.dump();
    EXPECT_NE(std::string(r.first_text()).find("set_instrument 的参数不对："), std::string::npos)
        << r.first_text();
  }
  EXPECT_EQ(detail(err("set_instrument", {{"channel", "ch1"}, {"sound", "drums/kick"}, {"x", 1}})),
            "unknown field `x`");
}

TEST_F(ChannelToolsTest, InstrumentSchemaText) {
  Json s = instrument_schema();
  EXPECT_EQ(s["type"], "object");
  // This is a length in bytes, so any rewording of the description that changes its size has to
  // change the number too. The set_instrument schema below shows a shorter description in its
  // place.
  EXPECT_EQ(s["description"].get<std::string>().size(), 141u);
  EXPECT_EQ(
      set_instrument_schema().dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"channel":{"description":"Channel id (ch1) or name.","type":"string"},)"
      R"("sound":{"type":"string","description":"Sound id from list_sounds."},)"
      R"("instrument":{"type":"object","description":"Instead of `sound`: a full instrument object."}},"required":["channel"]})");
}

}  // namespace
}  // namespace tavrin::agent
