/*
 * Tests the short Chinese line that describes an agent's step to the human, and the choice of the
 * editor that follows it. Both are worked out from the project, the tool name, its arguments and
 * the objects the call touched. Song supplies the names, routing, sends and notes that the
 * expected texts mention.
 */
#include "agent/steps.hpp"

#include <gtest/gtest.h>

#include "agent/follow.hpp"
#include "agent/tests/agent_fixture.hpp"
#include "model/ops.hpp"

namespace tavrin::app::testing {
namespace {

using agent::Json;
using model::ObjectRef;

// A project whose strips are named in different ways: track 1 has its own name, while the others
// take theirs from the channel routed to them.
struct Song {
  model::Project p = model::Project::create("Song");
  Song() {
    p.patterns.front().mut().name = "Verse";
    for (const char* name : {"Kick", "Snare", "Hat", "Bass"}) {
      model::Channel c;
      c.id = model::ChannelId(fmt::format("ch{}", p.channels.size() + 1));
      c.name = name;
      // The size is read before the channel is added, so Kick goes to track 0, Snare to 1, Hat to
      // 2 and Bass to 3.
      c.mixer_track = p.channels.size();
      p.channels.emplace_back(std::move(c));
    }
    p.mixer.tracks[1].mut().name = "Drums";
    model::MixerTrack& t0 = p.mixer.tracks[0].mut();
    // Targets are zero-based indexes, while the texts count strips from 1. The levels cover three
    // forms: -70 dB reads -∞, 0.03 rounds to 0.0 without a sign, and 3 gets a plus.
    t0.sends.push_back({1, -70.0f, false});
    t0.sends.push_back({2, 0.03f, false});
    t0.sends.push_back({3, 3.0f, false});
    auto& row = p.patterns.front().mut().rows[model::ChannelId("ch4")];
    // Twelve notes, so that the ids used in the write_notes case exist.
    for (std::uint64_t i = 1; i <= 12; ++i) row.notes.push_back(model::Note{model::NoteId(i)});
  }
};

ObjectRef row(const char* ch) {
  return ObjectRef::row(model::PatternId("p1"), model::ChannelId(ch));
}

TEST(StepTexts, Table) {
  // The titles of tools come from the installed tool table, so this must run before the first
  // lookup.
  install_tools_once();
  Song s;
  std::vector<model::NoteId> ids;
  for (std::uint64_t i = 1; i <= 12; ++i) ids.push_back(model::NoteId(i));
  const auto notes = ObjectRef::notes(model::PatternId("p1"), model::ChannelId("ch4"), ids);
  const auto strip0 = ObjectRef::mixer_track(model::MixerTrackRef::track(0));
  struct Case {
    std::string tool;
    Json args;
    std::vector<ObjectRef> touched;
    std::string text;
  };
  // Details appear only where they say something: an undo count of 1 or a fractional type such as
  // 2.0 is left out, an empty channel list adds nothing, and bars without a touched object are
  // dropped. Repeated tools in a batch are counted, as in ×2. A send to strip 5 reads as deleted
  // because track 0 has no send to index 4. The preset's channel KICK is matched without regard to
  // case and shown as the project spells it.
  const std::vector<Case> cases = {
      {"undo", Json::object(), {}, "撤销"},
      {"undo", Json{{"steps", 1}}, {}, "撤销"},
      {"undo", Json{{"steps", 3}}, {}, "撤销 3 步"},
      {"undo", Json{{"steps", 2.0}}, {}, "撤销"},
      {"remove", Json{{"channels", Json::array()}}, {}, "删除"},
      {"remove", Json{{"channels", {"ch1"}}, {"rows", Json::object()}}, {}, "删除 · 1 个通道、清空行"},
      {"set_steps", Json{{"bars", "1-2"}}, {}, "写步进"},
      {"set_steps", Json::object(), {row("ch1"), row("ch2"), row("ch3")}, "写步进 · Verse · Kick等 3 个通道"},
      {"write_notes", Json{{"bars", "1-2"}}, {notes}, "写音符 · Verse · Bass 第1–2小节（12 个音）"},
      {"apply_ops",
       Json{{"label", ""},
            {"ops", {{{"tool", "set_steps"}}, {{"tool", "set_steps"}}, {{"tool", "write_notes"}}}}},
       {},
       "批量修改 · 写步进 ×2、写音符"},
      {"set_project",
       Json{{"tempo_bpm", 120}, {"key", nullptr}, {"loop", false}},
       {},
       "工程设置 · 速度 120、去掉调号、循环区"},
      {"set_mixer",
       Json::object(),
       {ObjectRef::mixer_track(model::MixerTrackRef::master())},
       "调混音台 · 主输出"},
      {"set_mixer",
       Json::object(),
       {ObjectRef::mixer_track(model::MixerTrackRef::track(1))},
       "调混音台 · 混音轨 2 Drums"},
      {"set_mixer", Json{{"sends", {{{"to", 2}}}}}, {strip0}, "发送 · 混音轨 1 Kick → 混音轨 2 Drums -∞ dB"},
      {"set_mixer",
       Json{{"sends", {{{"to", 3}}, {{"to", 4}}}}},
       {strip0},
       "发送 · 混音轨 1 Kick → 混音轨 3 Hat 0.0 dB 等 2 条"},
      {"set_mixer", Json{{"sends", {{{"to", 4}}}}}, {strip0}, "发送 · 混音轨 1 Kick → 混音轨 4 Bass +3.0 dB"},
      {"set_mixer", Json{{"sends", {{{"to", 5}}}}}, {strip0}, "发送 · 混音轨 1 Kick → 混音轨 5（删除）"},
      {"mix_assist", Json{{"dry_run", true}}, {}, "混音助手 · 只列计划"},
      {"export", Json{{"kind", "midi"}}, {}, "导出 MIDI"},
      {"new_project", Json::object(), {}, "新建工程 · Song"},
      {"apply_preset", Json{{"name", "factory/Warm"}, {"channel", "KICK"}}, {}, "载入预设 · Warm → Kick"},
      {"not_a_tool", Json::object(), {}, "not_a_tool"},
      {"get_project", Json::object(), {}, std::string(agent::find_row("get_project")->title)},
  };
  // Each failure prints the tool and its arguments, since the table gives the cases no names.
  for (const auto& c : cases)
    EXPECT_EQ(step_text(s.p, c.tool, c.args, c.touched), c.text) << c.tool << " " << c.args.dump();
}

// Automation lines name the parameter as the lanes and menus do, never by its raw id.
TEST(StepTexts, AutomationUsesTheLanesParameterLabels) {
  Song s;
  s.p.mixer.tracks[2].mut().name = "Verb";
  const auto fader = model::ParamTarget::mixer_track(model::MixerTrackRef::track(1), "fader_db");
  const auto send = model::ParamTarget::mixer_track(model::MixerTrackRef::track(1), "send_2");
  // The clip starts at tick 3840 and lasts 7680. At 3840 ticks a bar, that covers bars 2 to 3.
  s.p.playlist.automation.push_back(
      model::AutomationClip{model::ClipId("a1"), 0, 3840, 2 * 3840, fader, true, {}});
  s.p.patterns.front().mut().automation.push_back(
      model::AutomationLane{send, true, {{0, 0.5f}, {960, 0.2f}, {1920, 0.7f}}});
  EXPECT_EQ(step_text(s.p, "automate", Json::object(), {ObjectRef::clip(model::ClipId("a1"))}),
            "写自动化片段 · 混音轨 2 Drums · 音量 · 第 2–3 小节");
  // The 2 in send_2 is a zero-based index, so the text says strip 3, with its name Verb.
  EXPECT_EQ(step_text(s.p, "automate", Json::object(), {ObjectRef::lane(model::PatternId("p1"), send)}),
            "写自动化 · 混音轨 2 Drums · 发送 → 混音轨 3 Verb · Verse（3 个点）");
}

TEST(StepTexts, StripNamesBarsAndReasons) {
  Song s;
  // A generic name such as Insert 3 tells the human nothing, so the strip is named after its
  // channel, Hat.
  s.p.mixer.tracks[2].mut().name = "Insert 3";
  EXPECT_EQ(strip_name(s.p, model::MixerTrackRef::track(2)), "混音轨 3 Hat");
  // With neither a name nor a channel, only the number is left: index 6 is strip 7.
  EXPECT_EQ(strip_name(s.p, model::MixerTrackRef::track(6)), "混音轨 7");
  EXPECT_EQ(bars_text(Json{{"bars", " 2-4 "}}), "第2–4小节");
  EXPECT_EQ(bars_text(Json{{"bars", 3}}), "第3小节");
  // An empty value gives no text at all, so callers can leave the part out.
  EXPECT_EQ(bars_text(Json{{"bars", ""}}), std::nullopt);
  const std::string long_line(100, 'x');
  // A long reason is cut to 80 characters plus an ellipsis. Of several lines only the first is
  // kept, trimmed.
  EXPECT_EQ(reason(long_line), std::string(80, 'x') + "…");
  EXPECT_EQ(reason("  first  \nsecond"), "first");
}

TEST(Follow, TargetsByTool) {
  Song s;
  std::vector<model::NoteId> ids = {model::NoteId(1)};
  const auto notes = ObjectRef::notes(model::PatternId("p1"), model::ChannelId("ch4"), ids);
  // The tool and the touched objects decide the editor together: notes open the piano roll, while
  // a step row opens the channel rack.
  auto t = follow_target(s.p, "write_notes", Json::object(), {notes});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->editor, EditorKind::PianoRoll);
  EXPECT_EQ(follow_target(s.p, "set_steps", Json::object(), {row("ch4")})->editor, EditorKind::ChannelRack);
  // With nothing touched there is nowhere to go, so the view stays where it is.
  EXPECT_FALSE(follow_target(s.p, "set_steps", Json::object(), {}));
  // apply_ops follows its last step that finds a target.
  const Json ops{{"ops", {{{"tool", "add_channel"}}, {{"tool", "set_mixer"}}}}};
  // The last step, set_mixer, finds no mixer track among the touched objects, so the search falls
  // back to add_channel and its channel ch1.
  auto batch = follow_target(s.p, "apply_ops", ops, {ObjectRef::channel(model::ChannelId("ch1"))});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->editor, EditorKind::ChannelRack);
  EXPECT_EQ(batch->channel, model::ChannelId("ch1"));
}

}  // namespace
}  // namespace tavrin::app::testing
