// The edit path: single edits, batches, live edits under gestures, undo and redo, selection upkeep,
// the status line and the playhead helpers.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "model/ops.hpp"
#include "state/app_state.hpp"

namespace tavrin::app {
namespace {

using testing::count_calls;
using testing::StateFixture;

// Drives an AppState built by StateFixture through edits, gestures, selection changes and clock
// ticks, then compares the project, the undo history, the status line and the texts recorded by
// the fake audio port. Tests build their own fixture, so no state passes between them. Where setup
// itself reaches the port, a test clears f.calls or takes a baseline before the step it measures.
// Live edits follow a fixed order: begin_gesture gives an id, edit_live carries it, and
// end_gesture or cancel_gesture closes the drag.
model::Op tempo(double bpm) {
  model::op::SetProject op;
  op.tempo_bpm = bpm;
  return op;
}

// Takes the id as plain text so that a test can also name a channel the project lacks, such as
// "ch99". Fields other than the gain stay at their defaults.
model::Op channel_gain(const std::string& id, float db) {
  model::op::SetChannel op;
  op.channel = model::ChannelId(id);
  op.gain_db = db;
  return op;
}

TEST(EditPath, SingleEditRecordsOneStepAndReachesTheEngine) {
  StateFixture f;
  auto& s = *f.state;
  // Read before the edit, because the edit raises the revision by one and the engine must receive
  // that new number.
  const auto rev = s.project().revision;
  ASSERT_TRUE(s.edit(tempo(90), "调整速度"));
  EXPECT_EQ(s.project().tempo_bpm, 90);
  ASSERT_EQ(s.doc.history.undo_entries().size(), 1u);
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "调整速度");
  EXPECT_EQ(f.calls->back(), fmt::format("set_project r{}", rev + 1));
  EXPECT_FALSE(s.status);
}

TEST(EditPath, RefusedEditsLeaveProjectAndHistoryAndSayWhy) {
  StateFixture f;
  auto& s = *f.state;
  ASSERT_TRUE(s.edit(tempo(100), "调整速度"));
  // This is a full copy, so the later comparisons also catch a revision or any other compared
  // field that moved during a refused edit.
  const auto before = s.project();
  f.calls->clear();

  auto bad = s.edit(channel_gain("ch99", -3), "音量");
  ASSERT_FALSE(bad);
  EXPECT_EQ(s.project(), before);
  EXPECT_EQ(s.doc.history.undo_entries().size(), 1u);
  ASSERT_TRUE(s.status);
  EXPECT_EQ(s.status->text, "无法修改：no channel \"ch99\"");
  EXPECT_TRUE(s.status->is_error);
  EXPECT_TRUE(f.calls->empty());

  // The first op is valid and the second is not. The tempo must stay at 100 rather than 110, which
  // shows that a batch applies as a whole or not at all. Ops are counted from zero, so "op 1" in
  // the message is the second one.
  auto batch = s.edit_batch({tempo(110), channel_gain("ch99", -3)}, "批量调整");
  ASSERT_FALSE(batch);
  EXPECT_EQ(s.project(), before);
  EXPECT_EQ(s.doc.history.undo_entries().size(), 1u);
  EXPECT_EQ(s.status->text, "批量调整失败：op 1: no channel \"ch99\"");
  EXPECT_TRUE(s.status->is_error);
}

TEST(EditPath, BatchIsOneUndoStep) {
  StateFixture f;
  auto& s = *f.state;
  model::op::SetProject rename;
  rename.name = "Renamed";
  ASSERT_TRUE(s.edit_batch({tempo(140), rename}, "项目设置"));
  EXPECT_EQ(s.doc.history.undo_entries().size(), 1u);
  // Two ops went in, but the engine gets the finished project once, not once per op.
  EXPECT_EQ(count_calls(*f.calls, "set_project"), 1u);
  ASSERT_TRUE(s.undo());
  // 120 and "Song" are the values the fixture's project starts with, so one undo has reverted both
  // ops of the batch.
  EXPECT_EQ(s.project().tempo_bpm, 120);
  EXPECT_EQ(s.project().name, "Song");
  EXPECT_EQ(s.status->text, "已撤销：项目设置");
}

TEST(EditPath, DragIsOneUndoStepAndReachesTheEngineOnceAtTheEnd) {
  StateFixture f;
  auto& s = *f.state;
  auto ch = s.add_channel("Bass", model::Instrument::synth());
  ASSERT_TRUE(ch);
  // add_channel records a history step of its own, so the drag is measured against this count and
  // not against zero.
  const std::size_t steps = s.doc.history.undo_entries().size();
  const float gain_before = s.project().channel(*ch)->gain_db;
  f.calls->clear();

  const Gesture g = s.begin_gesture();
  const auto target = model::ParamTarget::channel(*ch, "gain_db");
  // The three edits carry the same gesture id and therefore merge into one history step. The
  // target and value pair lets the engine hear each change through set_param while the full
  // project is held back.
  for (float db : {-1.0f, -2.0f, -3.0f}) {
    EXPECT_TRUE(s.edit_live(channel_gain(ch->text(), db), "调整音量", g, std::pair{target, db}));
  }
  EXPECT_EQ(s.live_gesture, g);
  // The flag says that the engine's project lags behind the document. end_gesture has to send the
  // project and clear it, or the engine would keep the state from before the drag.
  EXPECT_TRUE(s.engine_stale);
  EXPECT_EQ(count_calls(*f.calls, "set_param"), 3u);
  EXPECT_EQ(count_calls(*f.calls, "set_project"), 0u);
  EXPECT_EQ(s.doc.history.undo_entries().size(), steps + 1);
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "调整音量");

  s.end_gesture();
  EXPECT_FALSE(s.live_gesture);
  EXPECT_FALSE(s.engine_stale);
  EXPECT_EQ(count_calls(*f.calls, "set_project"), 1u);
  EXPECT_EQ(s.project().channel(*ch)->gain_db, -3.0f);

  ASSERT_TRUE(s.undo());
  // Undo returns to the gain from before the first move, not to the intermediate -2, because the
  // merged step keeps the starting state.
  EXPECT_EQ(s.project().channel(*ch)->gain_db, gain_before);
  EXPECT_EQ(s.status->text, "已撤销：调整音量");
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.project().channel(*ch)->gain_db, -3.0f);
  EXPECT_EQ(s.status->text, "已重做：调整音量");
}

TEST(EditPath, TouchedParamsCollectOnlyWhilePlaying) {
  StateFixture f;
  auto& s = *f.state;
  auto ch = s.add_channel("Lead", model::Instrument::synth());
  ASSERT_TRUE(ch);
  const auto target = model::ParamTarget::channel(*ch, "gain_db");
  const Gesture g = s.begin_gesture();
  ASSERT_TRUE(s.edit_live(channel_gain(ch->text(), -1), "调整音量", g, std::pair{target, -1.0f}));
  // The transport is stopped here, so the live edit changes the project without marking the
  // parameter as touched.
  EXPECT_TRUE(s.touched_params.empty());
  s.playing = true;
  ASSERT_TRUE(s.edit_live(channel_gain(ch->text(), -2), "调整音量", g, std::pair{target, -2.0f}));
  ASSERT_TRUE(s.edit_live(channel_gain(ch->text(), -3), "调整音量", g, std::pair{target, -3.0f}));
  // Two edits of the same target while playing leave a single entry, so the list holds no
  // duplicates.
  EXPECT_EQ(s.touched_params, std::vector{target});
}

// The live edit to 100, the ordinary edit to 105 and the live edit to 110 give three steps. The
// last one reuses gesture g but must not merge, since the ordinary edit now lies between it and
// the earlier live step.
TEST(EditPath, LiveEditAfterAnOrdinaryEditStartsANewStep) {
  StateFixture f;
  auto& s = *f.state;
  const Gesture g = s.begin_gesture();
  ASSERT_TRUE(s.edit_live(tempo(100), "调整速度", g));
  ASSERT_TRUE(s.edit(tempo(105), "调整速度"));
  ASSERT_TRUE(s.edit_live(tempo(110), "调整速度", g));
  EXPECT_EQ(s.doc.history.undo_entries().size(), 3u);
}

TEST(EditPath, EscapeCancelsTheDragAndIgnoresItsLateEdits) {
  StateFixture f;
  auto& s = *f.state;
  // An ordinary step comes first, so that the cancel has something to preserve: the tempo must
  // return to 100, not to the initial 120, and this one step must remain.
  ASSERT_TRUE(s.edit(tempo(100), "调整速度"));
  const Gesture g = s.begin_gesture();
  ASSERT_TRUE(s.edit_live(tempo(130), "调整速度", g));
  ASSERT_TRUE(s.edit_live(tempo(140), "调整速度", g));
  ASSERT_TRUE(s.cancel_gesture());
  EXPECT_EQ(s.project().tempo_bpm, 100);
  EXPECT_EQ(s.doc.history.undo_entries().size(), 1u);
  // A cancelled drag is dropped and not turned into a redo step, which is where cancelling differs
  // from undo.
  EXPECT_FALSE(s.doc.history.can_redo());
  // The id is remembered because pointer events may still arrive after the cancel. An edit_live
  // with this id is refused and leaves the revision as it was.
  EXPECT_EQ(s.cancelled_gesture, g);

  const auto rev = s.project().revision;
  EXPECT_FALSE(s.edit_live(tempo(150), "调整速度", g));
  EXPECT_EQ(s.project().revision, rev);
  EXPECT_FALSE(s.cancel_gesture());  // nothing live any more
}

TEST(EditPath, UndoWithNothingToUndoKeepsTheStatus) {
  StateFixture f;
  auto& s = *f.state;
  // A message is placed first, so the test can tell an untouched status from one that undo or redo
  // cleared or replaced.
  s.say_error("earlier");
  EXPECT_FALSE(s.undo());
  EXPECT_FALSE(s.redo());
  EXPECT_EQ(s.status->text, "earlier");
  EXPECT_TRUE(s.status->is_error);
}

TEST(EditPath, RemovingTheCurrentPatternOrSelectedChannelMovesTheSelection) {
  StateFixture f;
  auto& s = *f.state;
  model::op::AddPattern add;
  add.name = "B";
  ASSERT_TRUE(s.edit(add, "添加 Pattern"));
  // Index 1 is the added pattern, since a newly created project already holds "p1" at index 0.
  const model::PatternId second = s.project().patterns[1]->id;
  s.select_pattern(second);
  EXPECT_EQ(s.selection.pattern, second);
  EXPECT_EQ(f.calls->back(), "set_pattern " + second.text());

  f.calls->clear();
  // The current pattern disappears, so the selection falls back to the remaining "p1". The engine
  // must hear of it too, and just once, or it would go on pointing at a removed pattern.
  ASSERT_TRUE(s.edit(model::op::RemovePattern{second}, "删除 Pattern"));
  EXPECT_EQ(s.selection.pattern, model::PatternId("p1"));
  EXPECT_EQ(count_calls(*f.calls, "set_pattern p1"), 1u);

  auto a = s.add_channel("A", model::Instrument::synth());
  auto b = s.add_channel("B", model::Instrument::synth());
  ASSERT_TRUE(a && b);
  // Adding a channel also selects it. The removals below start from b, move the selection to a,
  // and end with no selection once the last channel is gone.
  EXPECT_EQ(s.selection.channel, b);
  ASSERT_TRUE(s.edit(model::op::RemoveChannel{*b}, "删除通道"));
  EXPECT_EQ(s.selection.channel, a);
  ASSERT_TRUE(s.edit(model::op::RemoveChannel{*a}, "删除通道"));
  EXPECT_FALSE(s.selection.channel);

  // Unknown ids are ignored.
  f.calls->clear();
  s.select_pattern(model::PatternId("p77"));
  EXPECT_EQ(s.selection.pattern, model::PatternId("p1"));
  EXPECT_TRUE(f.calls->empty());
}

TEST(EditPath, AddChannelFindsAFreeNameAndApplySoundKeepsTheName) {
  StateFixture f;
  auto& s = *f.state;
  ASSERT_TRUE(s.add_channel("Kick", model::Instrument::synth()));
  ASSERT_TRUE(s.add_channel("Kick", model::Instrument::synth()));
  auto third = s.add_channel("Kick", model::Instrument::synth());
  ASSERT_TRUE(third);
  // The third request for "Kick" becomes "Kick 3". The status line shows the name actually given,
  // not the one asked for.
  EXPECT_EQ(s.project().channel(*third)->name, "Kick 3");
  EXPECT_EQ(s.status->text, "已添加Kick 3");
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "添加通道");

  SoundEntry sound;
  sound.name = "Pluck";
  sound.instrument = model::Instrument(model::Instrument::SynthPatch{"Pluck", {}});
  // With a channel id the sound replaces that channel's instrument in place and the channel keeps
  // its name. With nullopt, as further down, a new channel is added and named after the sound.
  auto replaced = s.apply_sound(sound, s.project().channels.front()->id);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(s.project().channels.front()->name, "Kick");
  EXPECT_EQ(s.project().channels.front()->instrument, sound.instrument);
  EXPECT_EQ(s.selection.channel, replaced);
  EXPECT_EQ(s.status->text, "Kick 的音色已替换为 Pluck");
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "替换音色");
  // An unknown channel id is refused; it does not fall back to adding a channel.
  EXPECT_FALSE(s.apply_sound(sound, model::ChannelId("ch99")));

  auto added = s.apply_sound(sound, std::nullopt);
  ASSERT_TRUE(added);
  EXPECT_EQ(s.project().channel(*added)->name, "Pluck");
}

TEST(EditPath, PatternLabels) {
  std::vector<model::Shared<model::Pattern>> patterns;
  // Builds p1 to p100 with ids matching their order. Only p3 gets a name of its own, which shows
  // that the label takes the name from the pattern and not from the number.
  for (int i = 1; i <= 100; ++i) {
    model::Pattern p;
    p.id = model::PatternId::from_number(static_cast<std::uint64_t>(i));
    p.name = i == 3 ? "Drop" : fmt::format("Pattern {}", i);
    patterns.emplace_back(std::move(p));
  }
  // Numbers are padded to two digits and may grow beyond that: 3 gives P03 and 100 gives P100. An
  // id that is not in the list, p101, gives a dash.
  const struct {
    const char* id;
    const char* label;
  } cases[] = {
      {"p3", "P03 · Drop"}, {"p12", "P12 · Pattern 12"}, {"p100", "P100 · Pattern 100"}, {"p101", "—"}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppState::pattern_label(patterns, model::PatternId(c.id)), c.label) << c.id;
  }
}

TEST(Playhead, PatternPositionInPatternAndSongMode) {
  StateFixture f;
  auto& s = *f.state;
  // One-bar 4/4 pattern (3840 ticks) in a four-bar clip at bar 3.
  model::op::AddClip clip;
  clip.pattern = model::PatternId("p1");
  // Two bars of 3840 ticks put the start at 7680, and the clip ends at 6 * 3840 = 23040.
  clip.start = 2 * 3840;
  clip.length = 4 * 3840;
  ASSERT_TRUE(s.edit(clip, "添加片段"));

  // In pattern mode the position wraps at the pattern length: 3940 mod 3840 = 100.
  s.position = 3840 + 100;
  EXPECT_EQ(s.pattern_position(), 100);
  s.mode = TransportMode::Song;
  // In song mode the clip start is subtracted first: 15360 - 7680 = 7680, and 7680 mod 3840 = 0.
  s.position = 4 * 3840;  // two bars into the clip
  EXPECT_EQ(s.pattern_position(), 0);
  s.position = 100;  // before the clip
  EXPECT_EQ(s.pattern_position(), std::nullopt);

  // 1 s after the last poll at 120 BPM adds only 60 ms worth: 115 ticks.
  s.mode = TransportMode::Pattern;
  s.position = 0;
  s.playing = true;
  s.last_poll = f.clock->now();
  // At 120 BPM and 960 ticks per beat, one second is 1920 ticks. The time added since the last
  // poll is capped at 60 ms, so 0.06 * 1920 = 115.2, cut to 115. The cap keeps the shown playhead
  // from running far ahead when polls come late.
  EXPECT_EQ(s.heard_pattern_position(f.clock->now() + std::chrono::seconds(1)), 115);
  // A reading from before the last poll adds nothing.
  EXPECT_EQ(s.heard_pattern_position(f.clock->now() - std::chrono::seconds(1)), 0);
}

TEST(Playhead, NoPatternMeansNoPosition) {
  model::Project p = model::Project::create("Empty");
  p.patterns.clear();
  StateFixture f(std::move(p));
  // The selection still names "p1" although the project has no patterns. The position helpers must
  // therefore look the id up and return nothing when the lookup fails.
  EXPECT_EQ(f.state->selection.pattern, model::PatternId("p1"));
  EXPECT_EQ(f.state->pattern_position(), std::nullopt);
  EXPECT_EQ(f.state->heard_pattern_position(f.clock->now()), std::nullopt);
}

TEST(FrameTick, StatusClearsAfterFourSecondsAndStoppedTransportForgetsTouches) {
  StateFixture f;
  auto& s = *f.state;
  s.say("已保存");
  s.touched_params.push_back(model::ParamTarget::channel(model::ChannelId("ch1"), "pan"));
  s.typing.take = 3;
  // tick polls the port and copies what it reports, so these values reach the state at the next
  // tick and not before.
  f.port->next_status.position = -20;
  f.port->next_status.playing = false;

  // 3999 ms is the last millisecond at which the text still shows; one more makes 4000 and clears
  // it, so the limit itself already counts as expired.
  f.clock->advance(std::chrono::milliseconds(3999));
  s.tick(f.clock->now());
  ASSERT_TRUE(s.status);
  EXPECT_EQ(s.position, 0);  // a negative position shows as 0
  EXPECT_TRUE(s.touched_params.empty());
  // The take number is dropped together with the touched parameters, because the poll reported a
  // stopped transport.
  EXPECT_FALSE(s.typing.take);
  EXPECT_EQ(s.last_poll, f.clock->now());

  f.clock->advance(std::chrono::milliseconds(1));
  s.tick(f.clock->now());
  EXPECT_FALSE(s.status);
}

TEST(FrameTick, ResetEngineOrder) {
  StateFixture f;
  f.state->reset_engine();
  // The order is part of the contract: stop comes first and seek last, after the project is in
  // place. The calls are not cleared beforehand, so the comparison also shows that constructing
  // the state sends nothing to the port.
  const std::vector<std::string> expected = {
      "stop",          "set_mode 0",          "set_pattern p1",
      "set_loop true", "set_metronome false", fmt::format("set_project r{}", f.state->project().revision),
      "seek 0"};
  EXPECT_EQ(*f.calls, expected);
}

}  // namespace
}  // namespace tavrin::app

namespace tavrin::app {
namespace {

TEST(Automation, CurrentValuesSkipTouchedParamsAndReuseTheCache) {
  testing::StateFixture f;
  auto& s = *f.state;
  auto ch = s.add_channel("Pad", model::Instrument::synth());
  ASSERT_TRUE(ch);
  const auto target = model::ParamTarget::channel(*ch, "gain_db");
  model::op::SetPatternAutomation lane;
  lane.pattern = model::PatternId("p1");
  lane.target = target;
  // Both points hold the same value, so the lane is flat and the expected -12 does not depend on
  // how values between points are worked out.
  lane.points = std::vector<model::AutomationPoint>{{0, -12.0f}, {1920, -12.0f}};
  ASSERT_TRUE(s.edit(lane, "自动化"));

  // 4800 mod 3840 = 960, which lies halfway between the two points.
  s.position = 3840 + 960;  // pattern mode: wraps into the one-bar pattern
  auto values = s.automated_now();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].first, target);
  EXPECT_NEAR(values[0].second, -12.0f, 0.01f);
  // Kept for comparison: a second call with nothing changed must leave these values as they are,
  // while the later change of mode must replace them.
  const auto cached = s.auto_cache->values;
  (void)s.automated_now();
  EXPECT_EQ(s.auto_cache->values, cached);

  // Automation yields to a parameter the user has moved during playback. Otherwise the lane would
  // pull the control back while it is being held.
  s.touched_params.push_back(target);
  EXPECT_TRUE(s.automated_now().empty());
  s.mode = TransportMode::Song;  // a new mode rebuilds the values
  (void)s.automated_now();
  EXPECT_NE(s.auto_cache->values, cached);
}

}  // namespace
}  // namespace tavrin::app

namespace tavrin::app {
namespace {

// A drag that starts after an undo sets the redo steps aside; cancelling the drag must give them back
// rather than lose them.
TEST(EditPath, CancelledDragGivesBackTheRedoSteps) {
  testing::StateFixture f;
  auto& s = *f.state;
  model::op::SetProject op;
  op.tempo_bpm = 100.0;
  ASSERT_TRUE(s.edit(op, "调整速度"));
  // Leaves the edit to 100 as a redo step, which is what the drag below must not destroy.
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.doc.history.can_redo());
  const Gesture g = s.begin_gesture();
  op.tempo_bpm = 130.0;
  ASSERT_TRUE(s.edit_live(op, "调整速度", g));
  EXPECT_FALSE(s.doc.history.can_redo());
  ASSERT_TRUE(s.cancel_gesture());
  // Back to the starting tempo, the state after the undo. The redo that follows must bring 100,
  // from the step set aside, and not the cancelled 130.
  EXPECT_EQ(s.project().tempo_bpm, 120.0);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.project().tempo_bpm, 100.0);
}

}  // namespace
}  // namespace tavrin::app
