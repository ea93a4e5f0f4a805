// The step gesture: press, paint, velocity drag, release and the right press, each checked against the
// edits it sends and the project they leave.
#include "rack/step_paint.hpp"

#include <gtest/gtest.h>

namespace tavrin::app::rack {
namespace {

using model::ChannelId;
using model::PatternId;

// A project with channel ch1 and patterns p1 (1 bar) and p2, with the given steps of ch1 in p1 lit.
struct Song {
  model::Project project = model::Project::create("Song");
  ChannelId ch{"ch1"};
  PatternId p1{"p1"};

  explicit Song(std::initializer_list<int> lit = {}, std::uint8_t velocity = 100) {
    model::op::AddChannel add;
    add.name = "鼓";
    add.instrument = model::Instrument::synth();
    EXPECT_TRUE(model::apply(project, add));
    for (int i : lit)
      apply_edit({model::op::SetStep{p1, ch, static_cast<std::uint64_t>(i), true, velocity}, ""});
  }
  void apply_edit(const StepEdit& e) { ASSERT_TRUE(model::apply(project, e.op)) << e.op.index; }
  void apply_all(const std::vector<StepEdit>& edits) {
    for (const auto& e : edits) apply_edit(e);
  }
  bool on(int i, const PatternId& p) const {
    const model::Step* s = find_step(project, p, ch, i);
    return s != nullptr && s->on;
  }
  bool on(int i) const { return on(i, p1); }
  std::uint8_t velocity(int i) const { return find_step(project, p1, ch, i)->velocity; }
};

std::vector<std::string> describe(const std::vector<StepEdit>& edits) {
  std::vector<std::string> out;
  for (const auto& e : edits) {
    std::string text = std::string(e.label) + " " + std::to_string(e.op.index) + (e.op.on ? " on" : " off");
    if (e.op.velocity) text += " v" + std::to_string(*e.op.velocity);
    out.push_back(text);
  }
  return out;
}

TEST(StepPaint, ClickLightsOnPressAndTurnsOffOnRelease) {
  Song s;
  std::vector<StepEdit> edits;
  StepPaint paint = StepPaint::press(s.project, s.p1, s.ch, 7, 3, 100, edits);
  EXPECT_EQ(describe(edits), std::vector<std::string>{"点亮步进 3 on"});
  s.apply_all(edits);
  EXPECT_TRUE(paint.release(s.project).empty());
  EXPECT_TRUE(s.on(3));

  edits.clear();
  paint = StepPaint::press(s.project, s.p1, s.ch, 8, 3, 100, edits);
  EXPECT_TRUE(edits.empty());                                 // a lit cell does not change on press
  EXPECT_TRUE(paint.move(s.project, 3, 102, false).empty());  // under 4 px: nothing yet
  EXPECT_EQ(describe(paint.release(s.project)), std::vector<std::string>{"关闭步进 3 off"});
}

TEST(StepPaint, PaintingAcrossCellsAndBack) {
  Song s({2});
  std::vector<StepEdit> edits;
  StepPaint paint = StepPaint::press(s.project, s.p1, s.ch, 1, 2, 100, edits);
  ASSERT_TRUE(edits.empty());
  // One move from cell 2 to cell 9: the anchor turns off first, then 3 to 9 (all off already: nothing).
  auto moved = paint.move(s.project, 9, 100, false);
  EXPECT_EQ(describe(moved), std::vector<std::string>{"关闭步进 2 off"});
  s.apply_all(moved);
  EXPECT_TRUE(paint.release(s.project).empty());

  Song t;
  edits.clear();
  paint = StepPaint::press(t.project, t.p1, t.ch, 2, 2, 100, edits);
  t.apply_all(edits);
  moved = paint.move(t.project, 9, 100, false);
  EXPECT_EQ(moved.size(), 7u);  // 3 to 9 light
  t.apply_all(moved);
  EXPECT_TRUE(paint.move(t.project, 5, 100, false).empty());  // back over painted cells: nothing
  EXPECT_EQ(paint.last(), 5);
  for (int i = 2; i <= 9; ++i) EXPECT_TRUE(t.on(i)) << i;
}

TEST(StepPaint, PaintStopsAtThePatternEnd) {
  Song s;
  s.project.meter = model::Meter{3, 4};  // one bar of 12 steps
  std::vector<StepEdit> edits;
  StepPaint paint = StepPaint::press(s.project, s.p1, s.ch, 1, 10, 100, edits);
  s.apply_all(edits);
  const auto moved = paint.move(s.project, 15, 100, false);
  EXPECT_EQ(describe(moved), std::vector<std::string>{"点亮步进 11 on"});
  EXPECT_EQ(paint.last(), 11);
}

TEST(StepPaint, VelocityDrag) {
  Song s({4}, 90);
  std::vector<StepEdit> edits;
  StepPaint paint = StepPaint::press(s.project, s.p1, s.ch, 1, 4, 100, edits);
  auto moved = paint.move(s.project, 4, 95, false);  // 5 px up on the anchor
  EXPECT_TRUE(paint.velocity_mode());
  EXPECT_EQ(describe(moved), std::vector<std::string>{"调整力度 4 on v95"});
  s.apply_all(moved);
  EXPECT_TRUE(paint.move(s.project, 4, 95, false).empty());  // same velocity: nothing
  EXPECT_TRUE(paint.move(s.project, 9, 50, true).empty());   // Shift: 50 px is 5, still 95; sideways ignored
  EXPECT_EQ(describe(paint.move(s.project, 9, 40, true)), std::vector<std::string>{"调整力度 4 on v96"});
  s.apply_all(paint.move(s.project, 4, -100, false));
  EXPECT_EQ(s.velocity(4), 127);
  EXPECT_TRUE(paint.release(s.project).empty());  // the lit cell stays lit
  EXPECT_TRUE(s.on(4));

  // An unlit cell lights on press and then takes the velocity.
  Song t;
  edits.clear();
  paint = StepPaint::press(t.project, t.p1, t.ch, 2, 0, 100, edits);
  t.apply_all(edits);
  EXPECT_EQ(describe(paint.move(t.project, 0, 300, false)), std::vector<std::string>{"调整力度 0 on v1"});
}

// A gesture used to read and edit whatever pattern was current at each move; it must keep to its own.
TEST(StepPaint, KeepsToItsOwnPatternWhenTheCurrentOneChanges) {
  Song s;
  model::op::AddPattern add;
  ASSERT_TRUE(model::apply(s.project, add));
  const PatternId p2 = s.project.patterns.back()->id;
  ASSERT_NE(p2, s.p1);
  ASSERT_TRUE(model::apply(s.project, model::op::SetStep{p2, s.ch, 1, true, 30}));
  std::vector<StepEdit> edits;
  StepPaint paint = StepPaint::press(s.project, s.p1, s.ch, 1, 1, 100, edits);  // unlit in p1, lit in p2
  EXPECT_EQ(describe(edits), std::vector<std::string>{"点亮步进 1 on"});
  s.apply_all(edits);
  const auto moved = paint.move(s.project, 1, 90, false);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].op.pattern, s.p1);
  EXPECT_EQ(moved[0].op.velocity, 110);  // from p1's 100, not p2's 30
}

TEST(StepPaint, RightPress) {
  Song s({5});
  const auto off = right_press(s.project, s.p1, s.ch, 5);
  ASSERT_TRUE(off);
  EXPECT_EQ(describe({*off}), std::vector<std::string>{"关闭步进 5 off"});
  EXPECT_FALSE(right_press(s.project, s.p1, s.ch, 6));
  EXPECT_FALSE(right_press(s.project, s.p1, s.ch, 40));
  EXPECT_FALSE(right_press(s.project, PatternId("p9"), s.ch, 5));
}

}  // namespace
}  // namespace tavrin::app::rack
