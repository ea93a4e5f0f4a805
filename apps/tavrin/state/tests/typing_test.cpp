// The computer keyboard as an instrument: key map, octave keys, held keys, recording with and without
// quantisation, takes as undo steps, and the persisted settings.
#include "state/typing.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fsio.hpp"
#include "fakes.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using testing::count_calls;
using testing::StateFixture;
using testing::TempHome;

// A state with one synth channel and the typing keyboard switched on. The tests play keys without
// selecting a channel first, so ch must be the selected one once the constructor is done.
struct TypingFixture : StateFixture {
  model::ChannelId ch;
  TypingFixture() {
    ch = state->add_channel("Keys", model::Instrument::synth()).value();
    state->set_typing_keyboard(true);
    // Forgets the calls made during set-up, so a test can compare the whole list with its own
    // notes.
    calls->clear();
  }
  AppState& s() { return *state; }
  // rows.at throws when the channel has no row yet, so a test that expects no notes checks
  // contains first.
  const std::vector<model::Note>& notes() const {
    return state->project().patterns.front()->rows.at(ch).notes;
  }
};

TEST(Typing, KeyMapAndOctaveLimits) {
  TypingFixture f;
  auto& s = f.s();
  EXPECT_EQ(s.status->text, "键盘弹琴：开（Z = C4，↑↓ 或 -/= 换八度）");
  EXPECT_TRUE(s.typing_key_down("z"));
  EXPECT_TRUE(s.typing_key_down("u"));
  EXPECT_FALSE(s.typing_key_down("k"));  // not in the map: not consumed
  // Pitch is octave * 12 + offset. At the default octave 4, "z" gives 48 + 12 = 60 and "u" gives
  // 48 + 35 = 83.
  EXPECT_EQ(*f.calls, (std::vector<std::string>{"note_on ch1 60 100", "note_on ch1 83 100"}));
  s.release_typed_notes();
  EXPECT_TRUE(s.typing.held.empty());

  s.typing.octave = 8;
  f.calls->clear();
  // From "6" up, octave 8 passes the MIDI limit: 96 + 32 = 128. Such keys are consumed, but they
  // neither sound nor count as held.
  for (const char* k : {"6", "y", "7", "u"}) EXPECT_TRUE(s.typing_key_down(k)) << k;
  EXPECT_TRUE(f.calls->empty());
  EXPECT_TRUE(s.typing.held.empty());
  EXPECT_TRUE(s.typing_key_down("5"));  // 8 * 12 + 30 = 126 still plays
  EXPECT_EQ(f.calls->back(), "note_on ch1 126 100");

  s.typing.octave = 0;
  // At the lower limit the octave stays put, yet the key is consumed and the status is still
  // announced.
  EXPECT_TRUE(s.typing_key_down("-"));
  EXPECT_EQ(s.typing.octave, 0);
  EXPECT_EQ(s.status->text, "键盘八度：Z = C0");
  EXPECT_TRUE(s.typing_key_down("up"));
  EXPECT_EQ(s.typing.octave, 1);

  s.set_typing_keyboard(false);
  EXPECT_EQ(s.status->text, "键盘弹琴：关");
  EXPECT_FALSE(s.typing_key_down("z"));
}

TEST(Typing, HeldKeyRepeatsNothingAndReleasesOnce) {
  TypingFixture f;
  auto& s = f.s();
  EXPECT_TRUE(s.typing_key_down("x"));
  EXPECT_TRUE(s.typing_key_down("x"));
  EXPECT_EQ(count_calls(*f.calls, "note_on"), 1u);
  f.clock->advance(std::chrono::milliseconds(250));
  s.typing_key_up_at("x", f.clock->now());
  // The first release took the key out of the held list, so this one finds nothing and sends no
  // second note_off.
  s.typing_key_up_at("x", f.clock->now());
  EXPECT_EQ(count_calls(*f.calls, "note_off"), 1u);
  ASSERT_EQ(s.typing.played.size(), 1u);
  EXPECT_EQ(s.typing.played.front().duration, std::chrono::milliseconds(250));
  EXPECT_EQ(s.typing.played.front().pitch, 62);
}

TEST(Typing, NoChannelSelectedOnlySaysSo) {
  StateFixture f;
  auto& s = *f.state;
  s.set_typing_keyboard(true);
  f.calls->clear();
  // The key counts as consumed although no channel can play it; the error status is the sole
  // effect.
  EXPECT_TRUE(s.typing_key_down("z"));
  EXPECT_TRUE(f.calls->empty());
  EXPECT_EQ(s.status->text, "先在通道架选中一个通道，再用键盘弹琴");
  EXPECT_TRUE(s.status->is_error);
}

TEST(Typing, PlayedNotesOlderThanFiveMinutesArePruned) {
  TypingFixture f;
  auto& s = f.s();
  s.typing_key_down("z");
  s.typing_key_up_at("z", f.clock->now());
  s.typing_key_down("x");  // still held: stays however old
  f.clock->advance(std::chrono::seconds(301));
  s.typing_key_down("c");
  // Pruning runs on the press of "c". "z" is released and 301 s old, past the 300 s limit, so it
  // goes; "x" is still held and stops the pruning, which leaves "x" (48 + 14 = 62) and "c".
  ASSERT_EQ(s.typing.played.size(), 2u);
  EXPECT_EQ(s.typing.played.front().pitch, 62);
}

// Records one note: key down at pattern tick `at`, held `held`.
void record(TypingFixture& f, model::Ticks at, Duration held, const char* key = "z") {
  auto& s = f.s();
  // Position and poll time are set together, so no time has passed since the poll and the press is
  // heard exactly at `at`.
  s.position = at;
  s.last_poll = f.clock->now();
  ASSERT_TRUE(s.typing_key_down(key));
  f.clock->advance(held);
  s.typing_key_up_at(key, f.clock->now());
}

TEST(Typing, RecordingPlacesNotesWithAndWithoutQuantisation) {
  // At 120 BPM one second is 1920 ticks, and the one-bar pattern is 3840 long. On the sixteenth
  // grid 130 / 240 rounds to 1, so the note starts at 240; its end, 140 / 240, rounds to 1 as
  // well, and the empty span is raised to one grid step. One second from 3000 would reach 4920, so
  // it is cut to 3840 - 3000 = 840.
  const struct {
    const char* name;
    Quantize q;
    model::Ticks at;
    Duration held;
    model::Ticks start;
    model::Ticks length;
  } cases[] = {
      {"half second at 120 BPM", Quantize::Off, 0, std::chrono::milliseconds(500), 0, 960},
      {"sixteenth grid", Quantize::Sixteenth, 130, std::chrono::microseconds(5208), 240, 240},  // ~10 ticks
      {"cut at the pattern end", Quantize::Off, 3000, std::chrono::seconds(1), 3000, 840},
      {"last tick still one long", Quantize::Off, 3839, std::chrono::seconds(1), 3839, 1},
      {"zero length becomes one", Quantize::Off, 100, Duration{0}, 100, 1},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so notes() holds just the note of that case.
    TypingFixture f;
    auto& s = f.s();
    s.typing.record = true;
    s.typing.quantize = c.q;
    s.playing = true;
    record(f, c.at, c.held);
    ASSERT_EQ(f.notes().size(), 1u) << c.name;
    EXPECT_EQ(f.notes()[0].start, c.start) << c.name;
    EXPECT_EQ(f.notes()[0].length, c.length) << c.name;
    EXPECT_EQ(f.notes()[0].pitch, 60) << c.name;
    EXPECT_EQ(s.doc.history.undo_entries().back().label, "录制音符");
  }
}

TEST(Typing, EachTakeIsOneUndoStep) {
  TypingFixture f;
  auto& s = f.s();
  s.typing.record = true;
  s.playing = true;
  // Set-up has made undo steps of its own, so the takes are counted from here.
  const std::size_t before = s.doc.history.undo_entries().size();
  record(f, 0, std::chrono::milliseconds(100), "z");
  record(f, 960, std::chrono::milliseconds(100), "x");
  EXPECT_EQ(s.doc.history.undo_entries().size(), before + 1);
  // Stop and play again: the frame tick forgets the take.
  f.port->next_status.playing = false;
  s.tick(f.clock->now());
  s.playing = true;
  record(f, 1920, std::chrono::milliseconds(100), "c");
  EXPECT_EQ(s.doc.history.undo_entries().size(), before + 2);
  EXPECT_EQ(f.notes().size(), 3u);
  ASSERT_TRUE(s.undo());
  // The undo removes the second take alone; the two notes of the first one stay.
  EXPECT_EQ(f.notes().size(), 2u);
}

TEST(Typing, RecordingOutsideTheCurrentPatternIsRefused) {
  TypingFixture f;
  auto& s = f.s();
  s.typing.record = true;
  s.playing = true;
  s.mode = TransportMode::Song;  // no clip plays the pattern
  EXPECT_TRUE(s.typing_key_down("z"));
  EXPECT_EQ(s.status->text, "录制音符：播放头不在当前 Pattern 上（乐曲模式下要在它的片段里）");
  EXPECT_EQ(count_calls(*f.calls, "note_on"), 1u);  // it still sounds
  s.typing_key_up_at("z", f.clock->now());
  const auto& rows = s.project().patterns.front()->rows;
  // A missing row and an empty row both mean that nothing was recorded.
  EXPECT_TRUE(!rows.contains(f.ch) || rows.at(f.ch).notes.empty());
}

TEST(Typing, NoteOfADeletedPatternIsDropped) {
  TypingFixture f;
  auto& s = f.s();
  model::op::AddPattern add;
  ASSERT_TRUE(s.edit(add, "添加 Pattern"));
  const auto p2 = s.project().patterns[1]->id;
  // The press stores the pattern selected at that moment, so the recording belongs to the pattern
  // that is deleted before the release.
  s.select_pattern(p2);
  s.typing.record = true;
  s.playing = true;
  ASSERT_TRUE(s.typing_key_down("z"));
  ASSERT_TRUE(s.edit(model::op::RemovePattern{p2}, "删除 Pattern"));
  const auto steps = s.doc.history.undo_entries().size();
  s.typing_key_up_at("z", f.clock->now());
  // The release finds no such pattern and makes no edit, so the undo count does not move.
  EXPECT_EQ(s.doc.history.undo_entries().size(), steps);
}

// Plays `key` for `held`, starting `after` the previous note's press.
void tap(TypingFixture& f, std::string_view key, Duration after, Duration held) {
  f.clock->advance(after);
  ASSERT_TRUE(f.s().typing_key_down(key));
  f.clock->advance(held);
  f.s().typing_key_up_at(key, f.clock->now());
  // Turns the clock back to the press, so the next `after` counts from there and not from the
  // release. Notes may therefore overlap: with a note held 500 ms, an `after` of 200 ms starts the
  // next one 300 ms before the first one's end.
  f.clock->advance(-held);
}

TEST(InsertRecentPlayed, PlacesNotesByPressTime) {
  TypingFixture f;
  auto& s = f.s();
  s.insert_recent_played();
  EXPECT_EQ(s.status->text, "最近 5 分钟没有用键盘弹过音");
  EXPECT_FALSE(s.status->is_error);

  tap(f, "z", Duration{0}, std::chrono::microseconds(100));  // rounds to 0 ticks: length 1
  tap(f, "x", std::chrono::milliseconds(500), std::chrono::milliseconds(250));
  s.insert_recent_played();
  ASSERT_EQ(f.notes().size(), 2u);
  EXPECT_EQ(f.notes()[0].start, 0);
  EXPECT_EQ(f.notes()[0].length, 1);
  // 500 ms after the first press is 0.5 * 1920 = 960 ticks, and the 250 ms hold gives 480.
  EXPECT_EQ(f.notes()[1].start, 960);
  EXPECT_EQ(f.notes()[1].length, 480);
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "放入最近弹奏");
  EXPECT_EQ(s.status->text, "已放入最近弹奏的 2 个音");
  EXPECT_EQ(s.expanded_editor, EditorKind::PianoRoll);
  EXPECT_EQ(s.typing.played.size(), 2u);  // the list stays
}

TEST(InsertRecentPlayed, GrowsThePatternUpTo64BarsAndFallsBackToTheSelectedChannel) {
  TypingFixture f;
  auto& s = f.s();
  const model::ChannelId gone = s.add_channel("Gone", model::Instrument::synth()).value();
  // "z" is played on this channel, which is removed afterwards. Its played entry then names a
  // channel that no longer exists and has to fall back to the selected one.
  s.selection.channel = gone;
  tap(f, "z", Duration{0}, std::chrono::milliseconds(500));
  s.selection.channel = f.ch;
  model::op::RemoveChannel rm;
  rm.channel = gone;
  ASSERT_TRUE(s.edit(rm, "删除通道"));
  // 138 s later at 120 BPM: bar 70 of 4/4, beyond the longest pattern.
  tap(f, "x", std::chrono::seconds(138), std::chrono::milliseconds(500));
  s.insert_recent_played();
  const auto& pattern = *s.project().patterns.front();
  // "x" starts at 138 * 1920 = 264960 ticks, in bar 70. The pattern grows to 64 bars, or 245760
  // ticks, so "x" is skipped and "z" alone is placed.
  EXPECT_EQ(pattern.length_bars, 64u);
  ASSERT_EQ(f.notes().size(), 1u);
  EXPECT_EQ(f.notes()[0].pitch, 60);
  EXPECT_EQ(s.status->text, "已放入最近弹奏的 1 个音，Pattern 加长到 64 小节，1 个超出最长 Pattern 没放");
  // One undo takes back the growth together with the note.
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(s.project().patterns.front()->length_bars, 1u);

  // A note whose channel is gone, with no channel selected, has nowhere to go.
  s.typing.played.clear();
  tap(f, "z", Duration{0}, Duration{0});
  model::op::RemoveChannel rm2;
  rm2.channel = f.ch;
  ASSERT_TRUE(s.edit(rm2, "删除通道"));
  s.selection.channel.reset();
  s.insert_recent_played();
  EXPECT_EQ(s.status->text, "最近弹奏放不进当前 Pattern");
  EXPECT_TRUE(s.status->is_error);
}

TEST(TypingSettings, ReadDefaultsAndRefusals) {
  auto read = [](const char* text) {
    // The parser is told to keep repeated keys, so that read_typing_settings meets them and can
    // refuse them itself.
    return read_typing_settings(base::parse_json(text, {.duplicates = base::DuplicateKeys::keep}).value());
  };
  EXPECT_EQ(read("{}").value(), TypingSettings{});
  EXPECT_EQ(read(R"({"octave":2,"velocity":90,"quantize":"thirty_second","other":1})").value(),
            (TypingSettings{2, 90, Quantize::ThirtySecond}));
  for (const char* bad : {R"({"octave":200})", R"({"velocity":-1})", R"({"quantize":"triplet"})",
                          R"({"octave":1,"octave":2})"}) {
    EXPECT_FALSE(read(bad)) << bad;
  }
  Typing t;
  // Reading accepts values outside the playing range, and applying them pulls them in: -3 becomes
  // 0, and velocity 0 becomes 1.
  t.apply_settings({-3, 0, Quantize::Eighth});
  EXPECT_EQ(t.octave, 0);
  EXPECT_EQ(t.velocity, 1);
  t.apply_settings({12, 127, Quantize::Off});
  EXPECT_EQ(t.octave, 8);
}

TEST(TypingSettings, OctaveKeysSaveTheTypingPartAndKeepTheRest) {
  TempHome home;
  const fs::path file = home.root() / "data" / "settings.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"demo_pace":"slow","typing":{"octave":4}})";
  TypingFixture f;
  auto& s = f.s();
  s.settings_path = file;
  s.typing.quantize = Quantize::Sixteenth;
  EXPECT_TRUE(s.typing_key_down("="));
  // The octave is the in-memory default 4 plus one; the 4 in the file was not applied here. The
  // quantize value set in memory is written too, since an octave key saves the whole typing part.
  EXPECT_EQ(load_typing_settings(file), (TypingSettings{5, 100, Quantize::Sixteenth}));
  auto tree = base::parse_json(base::read_file(file).value()).value();
  EXPECT_EQ(tree["demo_pace"], "slow");
  EXPECT_FALSE(fs::exists(home.root() / "data" / "settings.json.tmp"));
  EXPECT_EQ(load_typing_settings(home.root() / "none.json"), TypingSettings{});
}

}  // namespace
}  // namespace tavrin::app
