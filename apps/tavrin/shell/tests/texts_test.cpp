// The bars' texts: window title and save state, key labels, the status bar's left text and audio output.
#include "shell/texts.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "state/tests/fakes.hpp"

namespace tavrin::app::shell {
namespace {

using testing::StateFixture;
using testing::TempHome;

// Follows one project through new, edited, saved, edited again and undone, so each expectation
// depends on the steps before it.
TEST(Texts, TitleAndSaveStateSayWhetherTheWorkIsInItsFile) {
  TempHome home;
  StateFixture f(model::Project::create("Song"));
  AppState& s = *f.state;
  EXPECT_EQ(window_title(s, true), "Tavrin");
  // A new song was never saved: untouched, it loses nothing, yet it is in no file.
  EXPECT_EQ(window_title(s, false), "Song · 未保存 — Tavrin");
  EXPECT_EQ(save_state_text(save_state(s)), "未保存");
  model::op::SetProject tempo;
  tempo.tempo_bpm = 100;
  ASSERT_TRUE(s.edit(tempo, "调整速度"));
  EXPECT_EQ(window_title(s, false), "Song · 未保存 — Tavrin");
  EXPECT_EQ(save_state(s), SaveState::Unsaved);
  ASSERT_TRUE(s.save_to(home.root() / "Song.tavrin"));
  EXPECT_EQ(window_title(s, false), "Song — Tavrin");
  EXPECT_EQ(save_state_text(save_state(s)), "已保存");
  tempo.tempo_bpm = 110;
  ASSERT_TRUE(s.edit(tempo, "调整速度"));
  EXPECT_EQ(save_state_text(save_state(s)), "未保存");
  // Undoing the one edit made since the save makes the project count as saved again, so the saved
  // state is more than a flag that every edit sets.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(window_title(s, false), "Song — Tavrin");
  // The work is still in its file at this point; the recorded error alone turns the text to the
  // failed one.
  s.save_error = "disk full";
  EXPECT_EQ(save_state_text(save_state(s)), "保存失败 · 重试");
}

TEST(Texts, KeyLabels) {
  struct Case {
    int mode, tonic;
    std::string want;
  };
  // Tonic 13 is past the twelve names and wraps to 1, C♯. Mode 255 ignores the tonic.
  const Case cases[] = {{255, 0, "无调号"}, {1, 3, "E♭ 小调"},        {0, 6, "F♯ 大调"},
                        {11, 0, "C blues"}, {2, 2, "D dorian"},       {11, 8, "A♭ blues"},
                        {0, 13, "C♯ 大调"}, {8, 9, "A melodic minor"}};
  for (const Case& c : cases)
    EXPECT_EQ(key_label(static_cast<std::uint8_t>(c.mode), static_cast<std::uint8_t>(c.tonic)), c.want);
}

TEST(Texts, EditorSwitchAndNumbers) {
  EXPECT_TRUE(editor_tabs_fit(1160));
  // The limit itself still shows the tabs; anything below it, however little, does not.
  EXPECT_FALSE(editor_tabs_fit(1159.9f));
  EXPECT_EQ(editor_menu_label(std::nullopt), "编辑器");
  EXPECT_EQ(editor_menu_label(EditorKind::Mixer), "混音台");
  // 0.004 × 100 is 0.4, which rounds to 0 and so reads as the centre.
  EXPECT_EQ(pan_text(0.004f), "中");
  EXPECT_EQ(pan_text(-0.25f), "25 L");
  EXPECT_EQ(pan_text(1.0f), "100 R");
  EXPECT_EQ(gain_text(-60.0f), "-∞ dB");
  EXPECT_EQ(gain_text(-12.34f), "-12.3 dB");
  EXPECT_EQ(gain_text(std::nanf("")), "-∞ dB");
}

TEST(Texts, StatusBar) {
  StateFixture f(model::Project::create("Song"));
  AppState& s = *f.state;
  EXPECT_EQ(status_left(s).text, "没有选中通道");
  // The project has no channel with this id, so a stale selection reads like no selection.
  s.selection.channel = model::ChannelId("ch9");
  EXPECT_EQ(status_left(s).text, "没有选中通道");
  s.say_error("无法修改：x");
  EXPECT_EQ(status_left(s).color, theme::kError);
  s.say("已保存");
  EXPECT_EQ(status_left(s).color, theme::kText);
  EXPECT_FALSE(selected_notes_text(s));
  s.selected_notes = 3;
  EXPECT_EQ(selected_notes_text(s), "钢琴卷帘 · 已选 3 个音符");

  AudioStatus st;
  EXPECT_EQ(audio_output_text(st), "没有音频输出");
  st.device = "Speakers";
  // A device name is not enough: the state must be non-zero too before the device is shown.
  st.device_state = 1;
  st.sample_rate = 44100;
  EXPECT_EQ(audio_output_text(st), "Speakers · 44.1 kHz");
  st.sample_rate = 48000;
  EXPECT_EQ(audio_output_text(st), "Speakers · 48.0 kHz");
}

}  // namespace
}  // namespace tavrin::app::shell
