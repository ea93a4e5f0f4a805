// The save-as-preset dialog: default names and texts, the taken check, the note and the commit.
#include "dialogs/preset_save.hpp"

#include <gtest/gtest.h>

#include "agent/presets/presets_store.hpp"
#include "model/ops.hpp"
#include "state/app_state.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::dialogs {
namespace {

namespace ap = agent::presets;
namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

// Gives the ids the constants below rely on: the channel becomes ch1 and the reverb on the first
// track fx1. The second track gets a name but no effect, so its chain counts 0.
model::Project song() {
  model::Project p = model::Project::create("Song");
  model::op::AddChannel add;
  add.name = "Lead";
  add.instrument = model::Instrument::synth();
  // EXPECT is used because ASSERT returns without a value, which a function returning a project
  // can't do.
  EXPECT_TRUE(model::apply(p, add));
  EXPECT_TRUE(
      model::apply(p, model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Reverb}));
  p.mixer.tracks[1].mut().name = "鼓组";
  return p;
}

const PresetPurpose kLead{SaveTarget{SaveTarget::Instrument{model::ChannelId("ch1")}}};
const PresetPurpose kReverb{SaveTarget{SaveTarget::Effect{model::EffectId("fx1")}}};
const PresetPurpose kDrumChain{SaveTarget{SaveTarget::Chain{model::MixerTrackRef::track(1)}}};
const PresetPurpose kMasterChain{SaveTarget{SaveTarget::Chain{model::MixerTrackRef::master()}}};

TEST(PresetSave, DefaultsAndTexts) {
  const model::Project p = song();
  struct Case {
    PresetPurpose purpose;
    std::string name, description;
  };
  // Targets that don't exist, ch9 and fx9, get an empty default name, and their description falls
  // back to the raw id instead of failing. Tracks are counted from 0 in the model and from 1 in
  // the texts, so track(1) reads "混音轨 2".
  const Case cases[] = {
      {kLead, "Lead", "通道 Lead 的音源和参数"},
      {PresetPurpose{SaveTarget{SaveTarget::Instrument{model::ChannelId("ch9")}}}, "",
       "通道 ch9 的音源和参数"},
      {kReverb, "混响", "混音轨 1 Lead 的混响"},
      {PresetPurpose{SaveTarget{SaveTarget::Effect{model::EffectId("fx9")}}}, "", "效果 fx9"},
      {kDrumChain, "混音轨 2 鼓组 链", "混音轨 2 鼓组 的整条效果链（0 个效果）"},
      {kMasterChain, "主输出 链", "主输出 的整条效果链（0 个效果）"},
      {PresetPurpose{PresetRename{ap::PresetKind::Effect, "Room"}}, "Room", "我的预设 · 效果预设「Room」"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_preset_name(p, c.purpose), c.name);
    EXPECT_EQ(preset_description(p, c.purpose), c.description);
  }
  EXPECT_EQ(preset_title(kLead), "存为预设");
  EXPECT_EQ(preset_title(PresetPurpose{PresetRename{}}), "给预设改名");
}

TEST(PresetSave, TakenNamesNotesAndButton) {
  TempHome home;
  const fs::path dir = home.root() / "presets";
  ASSERT_TRUE(ap::PresetStore(dir).save(ap::Preset{1, "Mine", model::Instrument::synth()}, false));
  // Spaces around the typed name are ignored before the lookup, and a name of spaces alone never
  // counts as taken.
  EXPECT_TRUE(preset_taken(dir, kLead, "  Mine "));
  EXPECT_FALSE(preset_taken(dir, kLead, "Other"));
  EXPECT_FALSE(preset_taken(dir, kLead, "   "));
  EXPECT_FALSE(preset_taken(dir, kReverb, "Mine"));   // another kind's folder
  EXPECT_FALSE(preset_taken(dir, kLead, "Screech"));  // factory presets are not files
  const PresetPurpose rename{PresetRename{ap::PresetKind::Instrument, "Mine"}};
  EXPECT_FALSE(preset_taken(dir, rename, "MINE"));  // its own name in other letter case

  EXPECT_EQ(preset_button_label(kLead, true), "替换");
  EXPECT_EQ(preset_button_label(rename, false), "改名");
  // The full-width space U+3000 counts as blank too, so this name is empty after trimming.
  EXPECT_FALSE(preset_button_enabled(" \u3000"));
  EXPECT_EQ(preset_note(std::nullopt, true, kLead).text, "我的预设里已经有这个名字，保存会替换它");
  EXPECT_EQ(preset_note(std::nullopt, true, kLead).color, 0xF3BE62u);
  EXPECT_EQ(preset_note(std::nullopt, false, kReverb).text,
            "存进「我的预设」，以后每个工程都能载入（效果预设）");
  EXPECT_EQ(preset_note(std::nullopt, false, rename).text,
            "用到这个预设的工程不受影响：它们存的是参数，不是预设的名字");
  // With an error and a taken name together the error wins: the colour is its red, not the amber
  // of the replace warning.
  EXPECT_EQ(preset_note(std::string("预设要有名字"), true, kLead).color, 0xF17F84u);
}

// The steps build on each other's files: the preset saved first is overwritten, then renamed, and
// the later refusals depend on its old name being gone. Their order can't be changed freely.
TEST(PresetSave, CommitSavesRenamesAndRefuses) {
  TempHome home;
  const fs::path dir = home.root() / "presets";
  StateFixture f(song());
  auto& s = *f.state;

  ASSERT_TRUE(commit_preset(s, dir, kLead, "  Lead Pad  "));
  EXPECT_EQ(s.status->text, "已存为音源预设「Lead Pad」");
  EXPECT_TRUE(fs::exists(ap::PresetStore(dir).path(ap::PresetKind::Instrument, "Lead Pad")));
  // The same name again is taken, so the commit replaces it.
  EXPECT_TRUE(commit_preset(s, dir, kLead, "Lead Pad"));

  // Refusals come back as the error of the result. An empty chain and an effect that doesn't exist
  // share one text, since neither has content to store.
  EXPECT_EQ(commit_preset(s, dir, kLead, "").error(), "预设要有名字");
  EXPECT_EQ(commit_preset(s, dir, kMasterChain, "Empty").error(), "没有可以存的内容");
  EXPECT_EQ(commit_preset(s, dir, PresetPurpose{SaveTarget{SaveTarget::Effect{model::EffectId("fx9")}}}, "X")
                .error(),
            "没有可以存的内容");

  const PresetPurpose rename{PresetRename{ap::PresetKind::Instrument, "Lead Pad"}};
  ASSERT_TRUE(commit_preset(s, dir, rename, "Soft Pad"));
  EXPECT_EQ(s.status->text, "预设改名：「Lead Pad」→「Soft Pad」");
  EXPECT_TRUE(fs::exists(ap::PresetStore(dir).path(ap::PresetKind::Instrument, "Soft Pad")));
  // The purpose still carries the old name, so running it a second time finds no source file.
  EXPECT_FALSE(commit_preset(s, dir, rename, "Again"));  // "Lead Pad" is gone now
  // A factory preset can't be renamed, as it has no file in the user's folder.
  EXPECT_FALSE(
      commit_preset(s, dir, PresetPurpose{PresetRename{ap::PresetKind::Instrument, "Screech"}}, "Mine"));
}

}  // namespace
}  // namespace tavrin::app::dialogs
