// The step gesture on a real application state: started, moved and aborted mid-way, the project and
// the undo history are as before the press (redo steps included), no gesture stays live and the paint
// is gone; the same moves released make one step.
#include "rack/step_gesture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/tests/fakes.hpp"

namespace tavrin::app::rack {
namespace {

using model::ChannelId;
using model::PatternId;

// Channel "鼓" in a one-bar p1; the pressed row is laid out with 10 px per cell from x 0.
struct Rack {
  AppState s{model::Project::create("Song"), std::make_unique<testing::FakePort>(),
             std::make_shared<ManualClock>()};
  ChannelId ch;
  PatternId p1{"p1"};
  std::optional<StepPaint> paint;

  Rack() { ch = *s.add_channel("鼓", model::Instrument::synth()); }
  void set(int i, bool on, std::uint8_t velocity = 100) {
    (void)s.edit(model::op::SetStep{p1, ch, static_cast<std::uint64_t>(i), on, velocity}, "set");
  }
  std::unique_ptr<StepGesture> press(int cell, float y) {
    return StepGesture::press(s, paint, p1, ch, cell, y, [](float x) -> std::optional<std::int64_t> {
      return static_cast<std::int64_t>(x / 10);
    });
  }
  std::vector<std::string> history() const {
    std::vector<std::string> out;
    for (const auto& e : s.doc.history.undo_entries()) out.push_back(e.label);
    out.push_back("|");
    for (const auto& e : s.doc.history.redo_entries()) out.push_back(e.label);
    return out;
  }
};

widgets::Pointer at(float x, float y, bool shift = false) {
  return {{x, y}, ui::Modifiers{.shift = shift}};
}

TEST(StepGesture, AbortedMidWayLeavesTheProjectAndHistoryAsBeforeThePress) {
  struct Case {
    const char* name;
    std::function<void(Rack&)> arrange;
    int cell;
    std::vector<widgets::Pointer> moves;  // the press is at y 100
    const char* label;                    // the step the same moves make when released
  };
  const auto lit = [](Rack& r) {
    r.set(2, true, 90);
    r.set(5, true, 90);
  };
  const auto redo = [](Rack& r) {
    r.set(9, true);
    ASSERT_TRUE(r.s.undo());
  };
  const std::vector<Case> cases = {
      {"press lights an unlit cell", nullptr, 3, {}, "点亮步进"},
      {"paint on", nullptr, 3, {at(45, 100), at(75, 101)}, "点亮步进"},
      {"paint off over lit cells", lit, 2, {at(35, 100), at(65, 100)}, "关闭步进"},
      {"velocity drag", lit, 5, {at(55, 90), at(55, 60)}, "调整力度"},
      {"fine velocity drag", lit, 5, {at(55, 90, true), at(55, 40, true)}, "调整力度"},
      {"velocity drag after lighting", nullptr, 7, {at(75, 80), at(75, 70)}, "点亮步进"},
      {"with a redo step kept aside", redo, 3, {at(45, 100), at(95, 100)}, "点亮步进"},
  };
  for (const Case& c : cases) {
    for (const bool release : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (release ? " / released" : " / aborted"));
      Rack r;
      if (c.arrange) c.arrange(r);
      model::Project before = r.s.project();
      const std::vector<std::string> history = r.history();
      const std::size_t undo = r.s.doc.history.undo_entries().size();
      std::unique_ptr<StepGesture> g = r.press(c.cell, 100);
      ASSERT_TRUE(g->active());
      ASSERT_TRUE(r.paint);
      for (const widgets::Pointer& p : c.moves) g->move(p);
      if (release) {
        g->release(at(0, 0));
        ASSERT_EQ(r.s.doc.history.undo_entries().size(), undo + 1);
        EXPECT_EQ(r.s.doc.history.undo_entries().back().label, c.label);
      } else {
        g->abort();
        before.revision = r.s.project().revision;
        EXPECT_TRUE(r.s.project() == before);
        EXPECT_EQ(r.history(), history);
        // Harmless when idle, and a late release sends nothing.
        g->abort();
        g->release(at(95, 100));
        EXPECT_TRUE(r.s.project() == before);
        EXPECT_EQ(r.history(), history);
      }
      EXPECT_FALSE(g->active());
      EXPECT_FALSE(r.paint);
      EXPECT_FALSE(r.s.live_gesture);
    }
  }
}

}  // namespace
}  // namespace tavrin::app::rack
