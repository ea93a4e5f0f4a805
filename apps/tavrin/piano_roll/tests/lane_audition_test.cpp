// The velocity lane, the audition of gestures (through the recording port) and the ruler's seek.
#include <gtest/gtest.h>

#include "piano_roll/lane.hpp"
#include "piano_roll/tests/fixture.hpp"

namespace tavrin::app::piano_roll {
namespace {

using test::Roll;

// A window point in the lane: `x` from the grid's left edge, `y` from the lane's top.
Point lane(float x, float y) {
  return {kKeysW + x, kRulerH + 528 + y};
}

TEST(Lane, VelocityFromTheLaneY) {
  EXPECT_EQ(lane_velocity(24), 127);
  EXPECT_EQ(lane_velocity(62), 64);
  EXPECT_EQ(lane_velocity(100), 1);
  EXPECT_EQ(lane_velocity(200), 1);
}

TEST(Lane, DraggingAGroupScalesItAndOtherwiseDrawsTheTouchedBars) {
  struct Case {
    const char* name;
    bool select_all;
    float press_x;  // the 100 bar is the second, at x 48
    std::vector<int> want;
  };
  const float y120 = 24 + 76 * (1 - 120.0f / 127);
  const std::vector<Case> cases = {
      {"group", true, 50, {60, 120, 96}},
      {"no group", false, 50, {50, 120, 80}},
      {"5 px left of every bar", false, 43 - 5 - 0.5f, {50, 100, 80}},
  };
  for (const Case& c : cases) {
    Roll r;
    r.add(60, 0, 240, 50);
    r.add(60, 960, 240, 100);
    r.add(60, 1920, 240, 80);
    if (c.select_all) r.panel.select_all(*r.state);
    r.panel.mouse_down(*r.state, lane(c.press_x, 60), 1, {});
    r.panel.drag_move(*r.state, lane(c.press_x, y120), {});
    r.panel.drag_up(*r.state, lane(c.press_x, y120));
    std::vector<int> got;
    for (const model::Note& n : r.notes()) got.push_back(n.velocity);
    EXPECT_EQ(got, c.want) << c.name;
    if (c.want[1] == 120) {
      EXPECT_EQ(r.undo_label(), "调整力度") << c.name;
    }
  }
}

TEST(Lane, AFastDiagonalMoveDrawsARamp) {
  Roll r;
  for (int i = 0; i < 10; ++i) r.add(60, i * 240, 240, 64);
  const std::size_t depth = r.undo_depth();
  r.panel.mouse_down(*r.state, lane(1, 24), 1, {});
  r.panel.drag_move(*r.state, lane(12 * 9 + 5, 100), {});
  r.panel.drag_up(*r.state, lane(12 * 9 + 5, 100));
  std::vector<int> got;
  for (const model::Note& n : r.notes()) got.push_back(n.velocity);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_GE(got.front(), 120);
  EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend()));
  EXPECT_LT(got.back(), 10);
  EXPECT_EQ(r.undo_depth(), depth + 1);
}

TEST(Audition, KeysSoundEachNewRowNeverFasterThanTheGapAndStopOnRelease) {
  Roll r;
  const std::string ch = r.lead.text();
  const float x = 30;
  r.panel.mouse_down(*r.state, {x, Roll::at(0, 60).y}, 1, {});
  r.run(10);
  r.panel.drag_move(*r.state, {x, Roll::at(0, 61).y}, {});  // within 60 ms: queued
  r.panel.drag_move(*r.state, {x, Roll::at(0, 62).y}, {});  // replaces the queued one
  EXPECT_EQ(test::note_calls(r), std::vector<std::string>{"note_on " + ch + " 60 100"});
  r.run(60);
  EXPECT_EQ(test::note_calls(r).back(), "note_on " + ch + " 62 100");
  r.panel.drag_up(*r.state, {x, Roll::at(0, 62).y});
  EXPECT_EQ(test::note_calls(r).back(), "note_off " + ch + " 62");
  EXPECT_EQ(test::note_calls(r).size(), 4u);
  // While the transport plays nothing sounds.
  r.calls->clear();
  r.state->playing = true;
  r.panel.mouse_down(*r.state, {x, Roll::at(0, 60).y}, 1, {});
  r.panel.drag_up(*r.state, {x, Roll::at(0, 60).y});
  EXPECT_TRUE(test::note_calls(r).empty());
}

TEST(Seek, TheRulerSeeksWithTheGridAndMovesThePlayStartOnlyWhileStopped) {
  struct Case {
    int snap;
    float x;  // from the grid's left edge
    bool playing;
    Ticks position, start;
  };
  const std::vector<Case> cases = {
      {0, 1.6f * 48, false, 1920, 1920},  // 1.6 beats with 1/4: tick 1920
      {6, 1.6f * 48, false, 1536, 1536},  // grid off: the tick itself
      {2, 5000, false, 15359, 15359},     // past the end: the last tick
      {0, 48, true, 960, 0},              // playing: the start stays
  };
  for (const Case& c : cases) {
    Roll r;
    r.panel.snap = c.snap;
    r.state->playing = c.playing;
    r.panel.seek_to(*r.state, c.x);
    EXPECT_EQ(r.state->position, c.position) << c.x;
    EXPECT_EQ(r.state->play_start, c.start) << c.x;
  }
  // Song mode without a clip of the pattern: nothing.
  Roll s;
  s.state->mode = TransportMode::Song;
  s.state->position = 77;
  s.panel.seek_to(*s.state, 100);
  EXPECT_EQ(s.state->position, 77);
  // The ruler press itself seeks through the panel.
  Roll p;
  p.panel.mouse_down(*p.state, {kKeysW + 96, 10}, 1, {});
  EXPECT_EQ(p.state->position, 1920);
  p.panel.drag_up(*p.state, {kKeysW + 96, 10});
}

}  // namespace
}  // namespace tavrin::app::piano_roll
