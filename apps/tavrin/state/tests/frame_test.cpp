// The frame tick: when the window repaints, what the live playback value holds, and the autosave pace.
#include "state/frame.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "state/recent.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

TEST(FrameTick, RepaintsOnlyWhenSomethingShownChanges) {
  StateFixture f;
  auto& s = *f.state;
  Live live = make_live(s);
  auto frame = [&](std::int64_t position, bool playing) {
    f.port->next_status.position = position;
    f.port->next_status.playing = playing;
    f.clock->advance(std::chrono::milliseconds(16));
    return s.tick(f.clock->now());
  };

  EXPECT_FALSE(frame(0, false));  // stopped and idle: nothing to repaint
  EXPECT_FALSE(replace_live(live, make_live(s)));
  EXPECT_TRUE(frame(0, true));  // started
  EXPECT_EQ(playhead_mark(s).step, 0);
  EXPECT_FALSE(frame(200, true));                 // same sixteenth
  EXPECT_TRUE(replace_live(live, make_live(s)));  // but the playhead moved
  EXPECT_EQ(live.position, 200);
  EXPECT_TRUE(frame(240, true));  // next sixteenth
  EXPECT_EQ(playhead_text(playhead_mark(s)), "1:1");
  EXPECT_TRUE(frame(3840 * 5 + 960, true));  // past the one-bar pattern: bar:beat still changes
  EXPECT_EQ(playhead_text(playhead_mark(s)), "6:2");

  // Stopping keeps our own position (the engine may still report an older one), ends the recording take
  // and empties the automated values.
  s.typing.take = 2;
  EXPECT_TRUE(frame(77, false));
  EXPECT_EQ(s.position, 3840 * 5 + 960);
  EXPECT_FALSE(s.typing.take);
  EXPECT_TRUE(replace_live(live, make_live(s)));
  EXPECT_FALSE(live.playing);
  EXPECT_TRUE(live.automated.empty());

  f.port->next_status.device = "Speakers";
  EXPECT_TRUE(frame(77, false));  // output device changed
  s.say("已保存");
  f.clock->advance(std::chrono::milliseconds(3970));
  EXPECT_FALSE(frame(77, false));
  EXPECT_TRUE(frame(77, false));  // the status expired
  EXPECT_FALSE(s.status);
}

// A late "playing" status after a stop (the engine had not seen the stop when it wrote it) used to copy
// the old position back, so the next play resumed from there: a stop is final.
TEST(FrameTick, NoStatusOlderThanAStopMovesThePosition) {
  for (const bool pause : {false, true}) {
    StateFixture f;
    AppState& s = *f.state;
    s.play_pause();
    f.port->next_status.playing = true;
    f.port->next_status.position = 960;
    (void)s.tick(Instant{});
    ASSERT_EQ(s.position, 960);
    if (pause) {
      s.play_pause();
    } else {
      s.stop_transport();
    }
    const model::Ticks stopped_at = s.position;
    f.port->next_status.position = 1200;  // written before the engine saw the stop
    (void)s.tick(Instant{});
    EXPECT_FALSE(s.playing) << pause;
    EXPECT_EQ(s.position, stopped_at) << pause;
    f.port->next_status.playing = false;  // the engine stopped
    (void)s.tick(Instant{});
    EXPECT_EQ(s.position, stopped_at) << pause;
    // Playing again follows the engine as before.
    s.play_pause();
    f.port->next_status.playing = true;
    f.port->next_status.position = stopped_at + 480;
    (void)s.tick(Instant{});
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.position, stopped_at + 480);
  }
}

TEST(FrameTick, AutosavePeriodStartsWithTheWindowAndSkipsTheStartScreen) {
  TempHome home;
  const fs::path folder = home.root() / "autosave";
  StateFixture f(model::Project::create("Demo"));
  auto& s = *f.state;
  model::op::SetProject op;
  op.tempo_bpm = 90.0;
  ASSERT_TRUE(s.edit(op, "调整速度"));
  op.tempo_bpm = 100.0;
  ASSERT_TRUE(s.edit(op, "调整速度"));

  f.clock->advance(std::chrono::seconds(45));
  EXPECT_FALSE(frame_autosave(s, f.clock->now(), std::nullopt, false));
  EXPECT_FALSE(frame_autosave(s, f.clock->now(), folder, true));  // start screen shown
  EXPECT_FALSE(fs::exists(folder));
  // The start screen closed after more than 30 seconds: the very next frame writes, once for both edits.
  EXPECT_TRUE(frame_autosave(s, f.clock->now(), folder, false));
  (void)s.finish_autosaves();  // the copy is written on the writer's thread
  EXPECT_EQ(model::storage::load_project(s.autosave_path(folder)).value().tempo_bpm, 100.0);
  op.tempo_bpm = 110.0;
  ASSERT_TRUE(s.edit(op, "调整速度"));
  f.clock->advance(std::chrono::seconds(29));
  EXPECT_FALSE(frame_autosave(s, f.clock->now(), folder, false));
  f.clock->set(f.clock->now() - std::chrono::seconds(60));  // a clock behind the stamp waits
  EXPECT_FALSE(frame_autosave(s, f.clock->now(), folder, false));
}

}  // namespace
}  // namespace tavrin::app
