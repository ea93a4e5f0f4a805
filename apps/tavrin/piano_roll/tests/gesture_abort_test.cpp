// Every pointer gesture of the piano roll, started, moved and aborted mid-way by each of the ways a
// gesture is aborted: the project, the undo history, the sounding notes and the panel's own state are
// as before the press, and the late release changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "piano_roll/tests/fixture.hpp"

namespace tavrin::app::piano_roll {
namespace {

using test::Roll;

// A window point in the lane: `x` from the grid's left edge, `y` from the lane's top.
Point lane(float x, float y) {
  // The 528 is the grid's height, so y = 0 is the edge where the grid ends and the lane begins. In
  // the unscrolled default view 1 px is 20 ticks, so lane(48, …) lies at tick 960.
  return {kKeysW + x, kRulerH + 528 + y};
}

// The notes still sounding after the port's calls: note_on minus note_off per channel and pitch.
std::map<std::string, int> held(const Roll& r) {
  std::map<std::string, int> out;
  for (const std::string& c : test::note_calls(r)) {
    std::istringstream in(c);
    std::string kind, channel, pitch;
    in >> kind >> channel >> pitch;
    const int d = kind == "note_on" ? 1 : -1;
    // A missing key starts at 0 and a balanced pair is erased, so an empty map means silence. A
    // note_off without its note_on leaves -1 and shows up too, and a pitch started twice needs two
    // note_offs.
    if ((out[channel + " " + pitch] += d) == 0) out.erase(channel + " " + pitch);
  }
  return out;
}

// The undo and redo labels, oldest first.
std::vector<std::string> history(const Roll& r) {
  std::vector<std::string> out;
  for (const auto& e : r.state->doc.history.undo_entries()) out.push_back(e.label);
  // The separator keeps undo and redo apart: an entry that crossed over gives {"|", "x"} instead
  // of {"x", "|"}. An abort that committed and then undid its edit is caught this way, although
  // the project would compare equal.
  out.push_back("|");
  for (const auto& e : r.state->doc.history.redo_entries()) out.push_back(e.label);
  return out;
}

// Crosses each gesture with each way of aborting, on a fresh panel per pair: arrange, snapshot,
// press, three moves, abort, compare, late release, compare again. A new gesture needs a row in
// `cases`, a new abort path a row in `ways`.
TEST(GestureAbort, EveryGestureAbortedMidWayLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(Roll&)> arrange;  // notes, selection, tool, lane target, view
    // A function rather than a fixed point, because the thumb cases can place the press only once
    // `arrange` has set the view.
    std::function<Point(Roll&)> press;
    std::function<Point(Roll&)> to;  // where the pointer is moved to
    bool right = false;
    Mods mods{};
  };
  const auto note = [](Roll& r) { r.add(60, 0, 960, 90); };
  // Only the first note is selected, so a gesture that presses the second one changes the
  // selection and the abort has to put it back.
  const auto two = [](Roll& r) {
    const model::NoteId a = r.add(60, 0, 960, 90);
    r.add(64, 960, 960, 70);
    r.panel.selection = {a};
  };
  // Differs from the default scroll 0 and top row 54.5, so an abort that resets the view instead
  // of restoring it fails.
  const auto scrolled = [](Roll& r) {
    r.panel.view.scroll_x = 4;
    r.panel.view.top_row = 40;
  };
  const std::vector<Case> cases = {
      {"brush draws", nullptr, [](Roll&) { return Roll::at(1000, 60); },
       [](Roll&) { return Roll::at(3000, 60); }},
      {"chord stamp", [](Roll& r) { r.panel.tool_settings.stamp = tools::Stamp{}; },
       [](Roll&) { return Roll::at(1000, 60); }, [](Roll&) { return Roll::at(3000, 60); }},
      {"move", two, [](Roll&) { return Roll::at(400, 60); }, [](Roll&) { return Roll::at(2400, 67); }},
      {"move selects the pressed note", two, [](Roll&) { return Roll::at(1400, 64); },
       [](Roll&) { return Roll::at(2400, 62); }},
      {"alt copies",
       two,
       [](Roll&) { return Roll::at(400, 60); },
       [](Roll&) { return Roll::at(2400, 62); },
       false,
       {.alt = true}},
      {"resize", note, [](Roll&) { return Roll::at(940, 60); }, [](Roll&) { return Roll::at(2400, 60); }},
      {"move past the right edge scrolls", note, [](Roll&) { return Roll::at(400, 60); },
       [](Roll&) {
         // 60 px beyond the grid's right edge at 1212. The moves go from x 84 through 480 and 876
         // to 1272, so the last one alone scrolls, and the abort must take that scroll back.
         return Point{1212 + 60, Roll::at(0, 60).y};
       }},
      {"marquee replaces the selection",
       two,
       [](Roll&) { return Roll::at(3000, 70); },
       [](Roll&) { return Roll::at(100, 58); },
       false,
       {.cmd = true}},
      {"select tool marquee",
       [two](Roll& r) {
         two(r);
         r.panel.tool = Tool::Select;
       },
       [](Roll&) { return Roll::at(3000, 70); }, [](Roll&) { return Roll::at(100, 58); }},
      {"eraser",
       [two](Roll& r) {
         two(r);
         r.panel.tool = Tool::Eraser;
       },
       [](Roll&) { return Roll::at(100, 60); }, [](Roll&) { return Roll::at(1500, 64); }},
      {"right erase", two, [](Roll&) { return Roll::at(100, 60); }, [](Roll&) { return Roll::at(1500, 64); },
       true},
      {"velocity bars", two, [](Roll&) { return lane(2, 60); }, [](Roll&) { return lane(60, 30); }},
      {"automation point", [](Roll& r) { r.state->lane_target = model::ParamTarget::channel(r.lead, "pan"); },
       [](Roll&) { return lane(200, 40); }, [](Roll&) { return lane(400, 90); }},
      {"automation curve bend",
       [](Roll& r) {
         const model::ParamTarget pan = model::ParamTarget::channel(r.lead, "pan");
         // The press at x 48 is tick 960, midway between the points at 0 and 1920, so it is on the
         // curve and far from both points. This edit precedes the history snapshot, so its "lane"
         // entry belongs to the expected history.
         r.state->lane_target = pan;
         (void)r.state->edit(
             model::op::SetPatternAutomation{model::PatternId("p1"), pan,
                                             std::vector<model::AutomationPoint>{{0, -1}, {1920, 1}},
                                             std::nullopt},
             "lane");
       },
       [](Roll&) { return lane(48, kBandTop + kBandH / 2); }, [](Roll&) { return lane(48, kBandTop); }},
      {"keys audition", nullptr,
       [](Roll&) {
         return Point{30, Roll::at(0, 60).y};
       },
       [](Roll&) {
         return Point{30, Roll::at(0, 65).y};
       }},
      {"ruler", scrolled,
       [](Roll&) {
         return Point{tick_x(View{}, 960), 14};
       },
       [](Roll&) {
         return Point{tick_x(View{}, 5000), 14};
       }},
      {"horizontal thumb", scrolled,
       [](Roll& r) {
         // Two pixels inside the thumb, which is about 107 px long here: 1148 × 23.9 / 257 beats.
         // A press beside it would land on the bare track.
         const Thumb th = h_thumb(r.panel.view, r.panel.area(), r.target().length);
         return Point{kKeysW + th.start + 2, 700 - 12};
       },
       [](Roll& r) {
         const Thumb th = h_thumb(r.panel.view, r.panel.area(), r.target().length);
         return Point{kKeysW + th.start + 300, 700 - 12};
       }},
      {"vertical thumb", scrolled,
       [](Roll& r) {
         // With 24 of 128 rows in view from row 40 the thumb starts at 429 × 40 / 104 = 165 px.
         // The 198 px drag is worth 48 rows, so it ends at row 88, short of the limit of 104.
         return Point{1218, kRulerH + v_thumb(r.panel.view, r.panel.area()).start + 2};
       },
       [](Roll& r) {
         return Point{1218, kRulerH + v_thumb(r.panel.view, r.panel.area()).start + 200};
       }},
  };
  struct Way {
    const char* name;
    std::function<void(Roll&, Point)> abort;
  };
  const std::vector<Way> ways = {
      {"Escape", [](Roll& r, Point) { EXPECT_TRUE(r.panel.escape(*r.state)); }},
      {"hidden", [](Roll& r, Point) { r.panel.hidden(*r.state); }},
      {"right press", [](Roll& r, Point at) { r.panel.right_down(*r.state, at, {}); }},
  };
  for (const Case& c : cases) {
    for (const Way& w : ways) {
      SCOPED_TRACE(std::string(c.name) + " / " + w.name);
      Roll r(64);
      if (c.arrange) c.arrange(r);
      const model::Project project = r.state->project();
      const std::vector<std::string> undo = history(r);
      const IdSet selection = r.panel.selection;
      const View view = r.panel.view;
      // Both points are fixed before the press, since the gesture itself may scroll the view they
      // are computed from.
      const Point from = c.press(r), to = c.to(r);
      // From here on held() counts the calls of this gesture alone.
      r.calls->clear();
      if (c.right)
        r.panel.right_down(*r.state, from, c.mods);
      else
        r.panel.mouse_down(*r.state, from, 1, c.mods);
      // Without a running gesture the checks after the abort would pass without testing anything.
      ASSERT_TRUE(r.panel.gesture_active());
      for (int i = 1; i <= 3; ++i) {
        const float f = static_cast<float>(i) / 3;
        r.panel.drag_move(*r.state, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, c.mods);
      }
      // An audition that comes within 60 ms of the last one waits in `queued`. After 100 ms it has
      // sounded, so the abort has to silence a note that started after the press.
      r.run(100);  // a queued audition falls due
      w.abort(r, to);
      EXPECT_FALSE(r.panel.gesture_active());
      EXPECT_FALSE(r.panel.drag);
      EXPECT_FALSE(r.panel.press);
      EXPECT_FALSE(r.panel.lane_drag);
      EXPECT_FALSE(r.panel.sounding);
      EXPECT_FALSE(r.panel.queued);
      EXPECT_TRUE(held(r).empty());
      EXPECT_EQ(r.panel.selection, selection);
      EXPECT_EQ(r.panel.view, view);
      // The aborting right press must not count as a right click on the grid, which would open the
      // menu.
      EXPECT_FALSE(r.panel.menu);
      // A second abort is harmless, and the late release changes nothing.
      EXPECT_FALSE(r.panel.cancel_drag(*r.state));
      r.panel.drag_up(*r.state, to);
      // Gives anything still queued the time to sound before the last check for silence.
      r.run(100);
      EXPECT_FALSE(r.panel.menu);
      EXPECT_TRUE(r.state->project() == project);
      EXPECT_EQ(history(r), undo);
      EXPECT_TRUE(held(r).empty());
    }
  }
}

}  // namespace
}  // namespace tavrin::app::piano_roll
