// Presets from the application's side: what a target saves, the preset menu, loading and deleting with
// their status texts, and the browser's list with the instrument presets first.
#include "browser/presets.hpp"

#include <gtest/gtest.h>

#include "model/ops.hpp"
#include "state/app_state.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app {
namespace {

namespace ap = agent::presets;
namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

// A song with channel ch1 (a synth), a reverb fx1 and a delay fx2 on insert track 1, and an empty master.
model::Project song() {
  // The ids used by the targets below, ch1, fx1 and fx2, come from the order of these operations.
  // Adding a channel or effect earlier would shift them.
  model::Project p = model::Project::create("Song");
  model::op::AddChannel add;
  add.name = "Lead";
  add.instrument = model::Instrument::synth();
  // EXPECT is used because ASSERT cannot appear in a function that returns a value; a failed step
  // shows up here but the song is still returned.
  EXPECT_TRUE(model::apply(p, add));
  EXPECT_TRUE(
      model::apply(p, model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Reverb}));
  EXPECT_TRUE(
      model::apply(p, model::op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Delay}));
  return p;
}

const SaveTarget kChannel{SaveTarget::Instrument{model::ChannelId("ch1")}};
const SaveTarget kReverb{SaveTarget::Effect{model::EffectId("fx1")}};
// Track references count from zero, so track(0) is the strip called insert track 1.
const SaveTarget kTrack1{SaveTarget::Chain{model::MixerTrackRef::track(0)}};
const SaveTarget kMaster{SaveTarget::Chain{model::MixerTrackRef::master()}};

// The return type must be void for ASSERT. A failure leaves only this helper, and the calling test
// runs on.
void save_user(const fs::path& dir, const ap::Preset& preset) {
  ASSERT_TRUE(ap::PresetStore(dir).save(preset, false)) << preset.name;
}

// Folds the enabled state into the text, as "(off) " before the label, and draws separators as a
// dash. One vector comparison then checks order, wording and state together.
std::vector<std::string> labels(const std::vector<PresetMenuRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    out.push_back(r.kind == PresetMenuRow::Kind::Separator ? "—" : (r.enabled ? "" : "(off) ") + r.label);
  }
  return out;
}

TEST(Presets, WhatATargetSaves) {
  const model::Project p = song();
  const auto inst = target_preset(kChannel, p, "Mine");
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->kind(), ap::PresetKind::Instrument);
  EXPECT_EQ(std::get<model::Instrument>(inst->body), model::Instrument::synth());
  EXPECT_EQ(target_preset(kReverb, p, "R")->kind(), ap::PresetKind::Effect);
  // Both effects of the strip have to be in the preset.
  EXPECT_EQ(std::get<std::vector<ap::EffectPreset>>(target_preset(kTrack1, p, "C")->body).size(), 2u);
  EXPECT_FALSE(target_preset(kMaster, p, "C"));  // empty chain
  // The channel, effect and track in the next three checks are not in the song; a target may
  // outlive what it points to, and that gives no preset instead of a failure.
  EXPECT_FALSE(target_preset(SaveTarget{SaveTarget::Instrument{model::ChannelId("ch9")}}, p, "x"));
  EXPECT_FALSE(target_preset(SaveTarget{SaveTarget::Effect{model::EffectId("fx9")}}, p, "x"));
  EXPECT_FALSE(target_preset(SaveTarget{SaveTarget::Chain{model::MixerTrackRef::track(99)}}, p, "x"));
}

TEST(Presets, MenuRows) {
  TempHome home;
  const fs::path dir = home.root() / "presets";
  const model::Project p = song();

  // No user presets: the user heading ends the menu with the disabled "还没有存过"; an effect kind without
  // factory presets has no factory heading; an empty chain cannot be saved.
  const auto reverb_rows = preset_menu_rows(preset_menu(p, dir, kReverb));
  EXPECT_EQ(labels(reverb_rows),
            (std::vector<std::string>{"存为预设…", "—", "载入 · 我的预设", "(off) 还没有存过"}));
  // The master strip exists, but its chain is empty, so there is nothing to save.
  EXPECT_FALSE(preset_menu(p, dir, kMaster).can_save);
  const PresetMenu instruments = preset_menu(p, dir, kChannel);
  EXPECT_EQ(instruments.factory.size(), 5u);
  // Index 2 is the first row after the save entry and the separator.
  EXPECT_EQ(labels(preset_menu_rows(instruments))[2], "载入 · 出厂预设");

  // The reverb slot's menu lists only reverb presets; user presets get the management submenu.
  save_user(dir, ap::Preset::effect("Big Room", *p.effect(model::EffectId("fx1"))->slot));
  save_user(dir, ap::Preset::effect("Echo", *p.effect(model::EffectId("fx2"))->slot));
  const PresetMenu menu = preset_menu(p, dir, kReverb);
  ASSERT_EQ(menu.user.size(), 1u);
  EXPECT_EQ(menu.user[0].preset.name, "Big Room");
  const auto rows = preset_menu_rows(menu);
  EXPECT_EQ(labels(rows),
            (std::vector<std::string>{"存为预设…", "—", "载入 · 我的预设", "Big Room", "—", "管理我的预设"}));
  // The last row is the management submenu; its one child stands for "Big Room" and holds the
  // rename and delete rows.
  ASSERT_EQ(rows.back().children.size(), 1u);
  EXPECT_EQ(labels(rows.back().children[0].children), (std::vector<std::string>{"改名…", "删除"}));
  EXPECT_TRUE(rows.back().children[0].children[1].danger);
  // Row 3 follows save, separator and heading. Its index is 0 because there are no factory reverb
  // presets to count before it.
  EXPECT_EQ(rows[3].load, 0u);
  // A slot that is gone keeps no effect presets.
  EXPECT_TRUE(preset_menu(p, dir, SaveTarget{SaveTarget::Effect{model::EffectId("fx9")}}).user.empty());
}

TEST(Presets, LoadingReportsOnTheStatusLine) {
  TempHome home;
  StateFixture f(song());
  auto& s = *f.state;

  ap::Stored pad{ap::Preset{1, "Pad", model::Instrument(model::Instrument::SynthPatch{"Warm Pad", {}})},
                 std::nullopt, ap::Origin::Factory};
  ASSERT_TRUE(load_preset(s, pad, kChannel));
  // No warning came up, so the message is the undo label with "已" in front.
  EXPECT_EQ(s.status->text, "已载入预设「Pad」");
  EXPECT_FALSE(s.status->is_error);
  EXPECT_EQ(std::get<model::Instrument::SynthPatch>(s.project().channels[0]->instrument.value).preset,
            "Warm Pad");

  // The parameter "zzz" is unknown, so it is dropped with a warning. The load still succeeds, and
  // the message carries the warning without "已".
  ap::Stored odd{ap::Preset{1, "Odd", model::Instrument(model::Instrument::SynthPatch{"", {{"zzz", 1.0f}}})},
                 std::nullopt, ap::Origin::User};
  ASSERT_TRUE(load_preset(s, odd, kChannel));
  EXPECT_FALSE(s.status->is_error);
  EXPECT_TRUE(s.status->text.starts_with("载入预设「Odd」：")) << s.status->text;

  struct Refusal {
    ap::Stored stored;
    SaveTarget target;
    std::string text;
  };
  // One case for each of the six reasons load_preset can refuse with. In the first the reverb does
  // exist, so it is the preset's kind alone that stops it.
  const Refusal refusals[] = {
      {pad, kReverb, "载入不了「Pad」：预设的类型和这里不一样"},
      {pad, SaveTarget{SaveTarget::Instrument{model::ChannelId("ch9")}}, "载入不了「Pad」：通道不在了"},
      {ap::Stored{ap::Preset{1, "Weird", ap::EffectPreset{"warp", true, {}}}, std::nullopt, ap::Origin::User},
       kReverb, "载入不了「Weird」：这个版本没有「warp」效果，跳过了"},
      {ap::Stored{ap::Preset{1, "Echo", ap::EffectPreset{"delay", true, {}}}, std::nullopt, ap::Origin::User},
       kReverb, "载入不了「Echo」：预设是另一种效果的"},
      {ap::Stored{ap::Preset{1, "Far", ap::EffectPreset{"reverb", true, {}}}, std::nullopt, ap::Origin::User},
       SaveTarget{SaveTarget::Effect{model::EffectId("fx9")}}, "载入不了「Far」：效果不在了"},
      {ap::Stored{ap::Preset{1, "Chain", std::vector<ap::EffectPreset>{}}, std::nullopt, ap::Origin::User},
       SaveTarget{SaveTarget::Chain{model::MixerTrackRef::track(99)}}, "载入不了「Chain」：混音轨不在了"},
  };
  for (const auto& r : refusals) {
    // Taken again for every case, so an unchanged revision shows that this refusal edited nothing.
    const auto revision = s.project().revision;
    EXPECT_FALSE(load_preset(s, r.stored, r.target));
    EXPECT_EQ(s.status->text, r.text);
    EXPECT_TRUE(s.status->is_error);
    EXPECT_EQ(s.project().revision, revision);
  }

  // A chain preset replaces the strip's chain as one undo step.
  ap::Stored one{ap::Preset{1, "Just EQ", std::vector<ap::EffectPreset>{ap::EffectPreset{"eq", true, {}}}},
                 std::nullopt, ap::Origin::User};
  ASSERT_TRUE(load_preset(s, one, kTrack1));
  // The strip had a reverb and a delay. One entry left means the chain was replaced, not extended.
  ASSERT_EQ(s.project().mixer.tracks[0]->effects.size(), 1u);
  EXPECT_EQ(s.project().mixer.tracks[0]->effects[0].kind, model::EffectKind::Eq);
  ASSERT_TRUE(s.undo());
  // A single undo restores both effects, which shows that the whole replacement was one batch.
  EXPECT_EQ(s.project().mixer.tracks[0]->effects.size(), 2u);
}

TEST(Presets, DeletingMovesTheFileToTheTrash) {
  TempHome home;
  const fs::path dir = home.root() / "presets";
  StateFixture f(song());
  auto& s = *f.state;
  save_user(dir, ap::Preset{1, "Mine", model::Instrument::synth()});
  ASSERT_TRUE(delete_user_preset(s, dir, ap::PresetKind::Instrument, "Mine"));
  EXPECT_EQ(s.status->text, "已删除预设「Mine」（文件移到了预设文件夹的 .trash）");
  // The five factory instrument presets remain, so only the saved one has gone from the list.
  EXPECT_TRUE(ap::PresetStore(dir).list(ap::PresetKind::Instrument).presets.size() == 5u);
  // This one fails in the lookup, before any file is moved. Just the start of the message is
  // compared below, since the rest is the store's own text.
  EXPECT_FALSE(delete_user_preset(s, dir, ap::PresetKind::Instrument, "Mine"));  // already gone
  EXPECT_TRUE(s.status->is_error);
  EXPECT_TRUE(s.status->text.starts_with("删除不了「Mine」：")) << s.status->text;
}

TEST(Presets, BrowserListPutsInstrumentPresetsFirst) {
  TempHome home;
  const fs::path dir = home.root() / "presets";
  // One entry is enough, because browser_sounds copies these without looking inside.
  std::vector<SoundEntry> factory(1);
  factory[0].id = "drums/kick";
  factory[0].category = SoundCategory::Drum;

  PresetsWatch watch;
  // Due on two grounds: the watch has not seen a folder yet, and the list is empty.
  EXPECT_TRUE(watch.due(dir, true));
  auto sounds = browser_sounds(dir, factory);
  ASSERT_EQ(sounds.size(), 6u);  // five factory instrument presets, then the kick
  EXPECT_EQ(sounds[0].group, "出厂预设");
  EXPECT_TRUE(sounds[0].id.starts_with("factory/"));
  EXPECT_EQ(sounds[0].category, SoundCategory::Preset);
  EXPECT_FALSE(sounds[0].detail.empty());
  EXPECT_EQ(sounds.back().id, "drums/kick");
  // Same folder, same time and a list with entries, so no rebuild. This also shows that the first
  // call remembered what it saw.
  EXPECT_FALSE(watch.due(dir, false));

  save_user(dir, ap::Preset{1, "My Pad",
                            model::Instrument(model::Instrument::SynthPatch{"Warm Pad", {{"zzz", 2.0f}}})});
  // Moves the time forward by five seconds, so the change shows even if the save fell within the
  // file system's time resolution.
  fs::last_write_time(dir / "instrument", fs::last_write_time(dir / "instrument") + std::chrono::seconds(5));
  EXPECT_TRUE(watch.due(dir, false));
  sounds = browser_sounds(dir, factory);
  ASSERT_EQ(sounds.size(), 7u);
  // Five factory presets take positions 0 to 4, so the saved one is at 5 and the kick moves to 6.
  const SoundEntry& mine = sounds[5];
  EXPECT_EQ(mine.id, "user/My Pad");
  EXPECT_EQ(mine.group, "我存的");
  EXPECT_EQ(mine.detail, "合成器 · Warm Pad");
  EXPECT_TRUE(
      std::get<model::Instrument::SynthPatch>(mine.instrument.value).params.empty());  // unknown dropped
  // A different folder is reason enough, whatever its time.
  EXPECT_TRUE(watch.due(home.root() / "elsewhere", false));
}

}  // namespace
}  // namespace tavrin::app
