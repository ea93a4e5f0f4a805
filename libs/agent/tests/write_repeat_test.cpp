// Repeating an editing call must not add an undo step: every tool compares the values it would store
// (after the operations clamp, round and cut them) with what is there and emits nothing when they match.
#include <gtest/gtest.h>

#include "agent/tests/write_call.hpp"
#include "agent/tools/write_content.hpp"
#include "agent/tools/write_structure.hpp"

namespace tavrin::agent {
namespace {

using testing::Answer;
using testing::WriteCall;
namespace op = model::op;

std::optional<ToolImpl> any_write_tool(std::string_view name) {
  if (auto impl = structure_tool_impl(name)) return impl;
  return content_tool_impl(name);
}

// A project with one sampler channel "Kick" (ch1) on strip 1, a compressor fx1 on strip 1 and one
// off-grid note of velocity 100 in p1.
void set_scene(WriteCall& call) {
  call.setup({op::AddChannel{"Kick", model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}}),
                             std::nullopt, 0, std::nullopt},
              op::AddEffect{model::MixerTrackRef::track(0), model::EffectKind::Compressor, std::nullopt, std::nullopt, {}},
              op::AddNotes{model::PatternId("p1"), model::ChannelId("ch1"), {model::NoteSpec{60, 10, 240, 100, false}}}});
}

Json without_warnings(Json reply) {
  reply.erase("warnings");
  return reply;
}

TEST(WriteToolsRepeat, ASecondIdenticalCallAddsNoUndoStep) {
  struct Case {
    std::string_view tool;
    std::string_view args;
    bool setting;  // one of the setting tools, which answer that nothing was given to change
  };
  const std::vector<Case> cases = {
      {"set_project", R"({"name": "N", "tempo_bpm": 1200, "swing": 0.3, "meter": "6/8", "loop": "1-2", "key": "A aeolian"})",
       true},
      {"set_channel",
       R"({"channel": "ch1", "name": "K", "gain_db": 12, "pan": -0.5, "mute": true, "solo": false, "mixer_track": 3,
           "color": "#102030", "index": 1})",
       true},
      {"set_instrument", R"({"channel": "ch1", "sound": "drums/snare"})", false},
      {"set_pattern", R"({"pattern": "p1", "name": "Verse", "bars": 2})", false},
      {"set_playlist_track", R"({"track": 2, "name": "Drums", "mute": true})", true},
      {"set_mixer",
       R"({"track": 1, "name": "Drums", "fader_db": -100, "pan": 0.25, "output": 2, "is_send": false, "mix_lock": true,
           "sends": [{"to": 3, "level_db": -12.5, "pre": true}]})",
       true},
      {"set_params", R"({"channel": "ch1", "params": {"level": 40, "tune": 2.4}})", false},
      {"set_params", R"({"effect": "fx1", "params": {"threshold": -100, "sidechain": "m3"}, "enabled": false})", false},
      {"set_effects", R"({"track": 1, "effects": [{"kind": "compressor", "params": {"ratio": 50}}, {"kind": "limiter"}]})",
       false},
      {"set_markers", R"({"markers": [{"at": 0, "name": "Intro"}, {"at": 3, "name": "Drop", "kind": "loop_start"}]})",
       false},
      {"arrange", "{\"text\": \"1: p1 x4 | _ | p1/0.5\\n## A @0\"}", false},
      {"set_steps", R"({"pattern": "p1", "rows": "K: x...2...x...4..."})", false},
      {"write_notes", R"({"pattern": "p1", "channel": "ch1", "notes": "v90 C4:4 E4 G4 C5:2"})", false},
      {"write_notes", R"({"pattern": "p1", "channel": "ch1", "bars": 1, "notes": "C4:1 D4:1"})", false},
      {"edit_notes", R"({"pattern": "p1", "channel": "ch1", "quantize": "1/4", "velocity_scale": 2, "transpose": 0})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.args));
    WriteCall call(any_write_tool, {c.tool});
    set_scene(call);
    const std::uint64_t start = call.host.revision();
    Answer first = call(c.tool, c.args);
    ASSERT_FALSE(first.error) << first.text;
    EXPECT_EQ(call.host.revision(), start + 1);
    const std::size_t steps = call.host.edits.size();
    const model::Project after = call.project();

    Answer again = call(c.tool, c.args);
    EXPECT_EQ(call.host.revision(), start + 1);
    EXPECT_EQ(call.host.edits.size(), steps);
    EXPECT_EQ(call.project(), after);
    if (c.setting) {
      EXPECT_TRUE(again.error);
      EXPECT_NE(again.text.find("的参数不对：没有给任何要改的字段。"), std::string::npos) << again.text;
    } else {
      ASSERT_FALSE(again.error) << again.text;
      EXPECT_EQ(without_warnings(again.json), without_warnings(first.json));
    }
  }
}

// A value that already holds is skipped inside a call that changes something else, so only the real
// change is recorded.
TEST(WriteToolsRepeat, UnchangedPartsOfACallEmitNothing) {
  WriteCall call(any_write_tool, {"set_mixer", "set_project"});
  set_scene(call);
  Answer mixer = call("set_mixer", R"({"track": 1, "fader_db": 0, "mix_lock": true, "sends": [{"to": 2}]})");
  ASSERT_FALSE(mixer.error) << mixer.text;
  EXPECT_EQ(call.last_ops(), (std::vector<std::string>{"set_mix_lock", "set_send"}));
  Answer project = call("set_project", R"({"tempo_bpm": 120, "loop": null, "swing": 0.5})");
  ASSERT_FALSE(project.error) << project.text;
  EXPECT_EQ(call.last_ops(), std::vector<std::string>{"set_project"});
}

}  // namespace
}  // namespace tavrin::agent
