// The rack's channel knobs: texts, tooltips and ids, the edits they send, the values automation shows.
#include "rack/values.hpp"

#include <gtest/gtest.h>

namespace tavrin::app::rack {
namespace {

TEST(KnobText, FormatAndTypingText) {
  // format_knob takes display values, where pan counts in hundredths: 0.4 rounds to 0 and reads as
  // centre, while -0.6 rounds to -1 and reads "1 L".
  EXPECT_EQ(format_knob(Knob::Pan, 0.4f), "中");
  EXPECT_EQ(format_knob(Knob::Pan, -0.6f), "1 L");
  EXPECT_EQ(format_knob(Knob::Pan, 99.5f), "100 R");
  EXPECT_EQ(format_knob(Knob::Pan, -30.0f), "30 L");
  // The dial's bottom reads as silence instead of as a number.
  EXPECT_EQ(format_knob(Knob::Gain, -60.0f), "-∞ dB");
  EXPECT_EQ(format_knob(Knob::Gain, -6.04f), "-6.0 dB");
  EXPECT_EQ(format_knob(Knob::Gain, 3.0f), "3.0 dB");

  // Unlike format_knob, knob_typing_text takes stored values: a stored pan of -0.3 becomes 30 L,
  // and gains of -96 and -60 both type as silence.
  EXPECT_EQ(knob_typing_text(Knob::Gain, -96.0f), "-∞");
  EXPECT_EQ(knob_typing_text(Knob::Gain, -60.0f), "-∞");
  EXPECT_EQ(knob_typing_text(Knob::Gain, -6.0f), "-6.0");
  EXPECT_EQ(knob_typing_text(Knob::Pan, 0.0f), "中");
  EXPECT_EQ(knob_typing_text(Knob::Pan, -0.3f), "30 L");

  EXPECT_EQ(knob_display(Knob::Gain, -96.0f), -60.0f);
  // The display pan is a whole number: 0.305 scales to 30.5 and rounds to 31.
  EXPECT_EQ(knob_display(Knob::Pan, 0.305f), 31.0f);
  EXPECT_EQ(knob_tooltip(Knob::Gain, -3.0f),
            "音量 -3.0 dB · 上下拖动，双击输入，Alt 点击复位，右键新建自动化");
  EXPECT_EQ(knob_element_id(Knob::Gain, model::ChannelId("ch3")), "knob:gain:ch3");
  EXPECT_EQ(knob_element_id(Knob::Pan, model::ChannelId("ch3")), "knob:pan:ch3");
  EXPECT_EQ(knob_entry_id(model::ChannelId("ch3")), "knob-entry:ch3");
}

TEST(KnobEdit, OperationsAndEngineValues) {
  const model::ChannelId ch("ch2");
  // The display bottom of -60 dB maps to the stored silence of -96 dB, and the edit and the engine
  // must receive the same number.
  const KnobEdit bottom = knob_edit(Knob::Gain, ch, -60.0f);
  EXPECT_EQ(bottom.engine_value, -96.0f);
  const auto* set = std::get_if<model::op::SetChannel>(&bottom.op.v);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->channel, ch);
  EXPECT_EQ(set->gain_db, -96.0f);
  // A gain edit may fill in only the gain, so turning this knob leaves the channel's other
  // settings alone.
  EXPECT_FALSE(set->pan || set->mute || set->solo || set->name || set->mixer_track || set->color);
  EXPECT_EQ(bottom.target, model::ParamTarget::channel(ch, "gain_db"));

  // Out-of-range input is clamped before scaling: -130 becomes -100, stored as -1.0. Gain likewise
  // stops at 6 dB when given 9.
  const KnobEdit pan = knob_edit(Knob::Pan, ch, -130.0f);
  set = std::get_if<model::op::SetChannel>(&pan.op.v);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->pan, -1.0f);
  EXPECT_FALSE(set->gain_db);
  EXPECT_EQ(pan.target, model::ParamTarget::channel(ch, "pan"));
  EXPECT_EQ(knob_stored(Knob::Gain, 9.0f), 6.0f);
  EXPECT_EQ(knob_stored(Knob::Pan, -30.0f), -0.3f);
}

TEST(KnobAutomation, ShownValuesFollowChannelAutomation) {
  model::Channel ch;
  ch.id = model::ChannelId("ch1");
  ch.gain_db = -96.0f;
  ch.pan = 0.25f;
  // Two of the four entries are channel parameters. The "cutoff" entry names ch1 too, but its
  // target is an instrument, so the filter must drop it.
  const Automated live = {
      {model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "fader_db"), -3.0f},
      {model::ParamTarget::channel(model::ChannelId("ch1"), "pan"), -0.5f},
      {model::ParamTarget::instrument(model::ChannelId("ch1"), "cutoff"), 0.5f},
      {model::ParamTarget::channel(model::ChannelId("ch2"), "gain_db"), -12.0f},
  };
  const Automated rack = channel_automation(live);
  ASSERT_EQ(rack.size(), 2u);
  EXPECT_EQ(rack[0].second, -0.5f);
  EXPECT_EQ(shown_knob_value(Knob::Pan, ch, rack), -50.0f);
  // The list still holds a gain entry of -12 for ch2; ch1 must not pick it up.
  EXPECT_EQ(shown_knob_value(Knob::Gain, ch, rack), -60.0f);  // stored silence shows at the dial's bottom
  EXPECT_EQ(shown_knob_value(Knob::Pan, ch, {}), 25.0f);
  EXPECT_EQ(
      automated_value(live, model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "fader_db")),
      -3.0f);
  EXPECT_FALSE(automated_value(live, model::ParamTarget::channel(model::ChannelId("ch3"), "pan")));
}

}  // namespace
}  // namespace tavrin::app::rack
