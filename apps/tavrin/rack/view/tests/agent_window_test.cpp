// The agent beside a person in a whole window with the channel rack: a tool call from a connection
// thread runs in the frame tick's pump, its new steps appear one after another at the demo pace on the
// window's clock, marked in the agent's colour, and a press in the rack shows them all at once; a drag
// whose view stops being drawn still ends its gesture (at the release, or when the window is left), so
// agent edits are never held for good; Escape, leaving the window and hiding the rack abort a drag
// alike (a step paint, a knob, the rows' scroll-bar thumb, which puts the rows back); and following an edit
// never takes the keyboard from a person typing or choosing in a menu, and scrolls the rack to the row it
// selects.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "agent/pace.hpp"
#include "agent/pump.hpp"
#include "agent/tools/tools_all.hpp"
#include "rack/view/rack_view.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace tavrin::app::rack {
namespace {

using agent::Json;
using Answer = std::expected<agent::Reply, agent::ToolError>;
using namespace std::chrono_literals;

constexpr std::uint32_t kMarked = 0x45445f;
constexpr std::uint32_t kOffLight = 0x29313a;  // cells 0–3, 8–11
constexpr std::uint32_t kOffDark = 0x333e49;   // cells 4–7, 12–15

struct Window {
  testing::TempHome home;
  ui::testing::Harness h{1440, 900};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ui::Entity<shell::RootView> view;
  ui::Entity<RackView> rack;
  std::deque<std::future<Answer>> sent;

  Window() {
    static const bool once = [] {
      ui::ensure_application();
      setup();
      (void)agent::install_all_tools();
      return true;
    }();
    (void)once;
    ui::clear_bounds();
    auto root = std::make_unique<shell::RootState>(model::Project::create("Song"),
                                                   std::make_unique<testing::FakePort>(), clock);
    view = ui::Entity<shell::RootView>::make(std::move(root));
    shell::install(view, h.window());
    rack = attach(view, h.window());
    link().connect(home.root() / "data", std::nullopt);
    h.frame();
  }
  // The same window with one channel "鼓" (ch1) made by hand, the rack docked.
  static std::unique_ptr<Window> with_channel() {
    auto w = std::make_unique<Window>();
    w->state().add_channel("鼓", model::Instrument::synth());
    w->state().doc.history.clear();
    w->view.notify();
    w->h.frame();
    w->h.frame();
    return w;
  }
  AgentLink& link() { return view.get().root().agent(); }
  AppState& state() { return view.get().state(); }
  // Both clocks move together: the window's (frames) and the application's (the pump, the reveal).
  void tick(int ms) {
    clock->advance(std::chrono::milliseconds(ms));
    h.tick(ms);
  }
  // Closing the link first answers a call still waiting, so a failed test ends instead of hanging.
  ~Window() { link().conn.reset(); }
  // A call from a connection thread (answered once the frame ticks pump it). The window keeps the
  // future, so that it is dropped only after the link is closed.
  std::future<Answer>& send(const std::string& tool, const std::string& args) {
    auto dispatch = link().conn->dispatch;
    sent.push_back(std::async(
        std::launch::async, [dispatch, tool, args] { return dispatch->call_tool(tool, Json::parse(args)); }));
    return sent.back();
  }
  // A call answered by the pump in the frame tick without time passing.
  Answer call(const std::string& tool, const std::string& args) {
    auto& fut = send(tool, args);
    while (fut.wait_for(0s) != std::future_status::ready) {
      tick(0);
      std::this_thread::yield();
    }
    return fut.get();
  }
  // Whether a sent call is answered within `frames` ticks that take no time (the queue is given a moment
  // to receive it first).
  template <class F>
  bool answered_within(F& fut, int frames) {
    while (link().conn->shared->waiting.load() != 0) std::this_thread::yield();
    for (int spin = 0; spin < 1000; ++spin) std::this_thread::yield();
    for (int i = 0; i < frames; ++i) {
      tick(0);
      if (fut.wait_for(100ms) == std::future_status::ready) return true;
    }
    return false;
  }
  ui::Point centre(std::string_view id) {
    const auto b = h.find(id);
    EXPECT_TRUE(b) << id;
    return b ? ui::Point{b->x + b->width / 2, b->y + b->height / 2} : ui::Point{};
  }
  // The colour at the centre of step cell k of the first channel's row.
  std::uint32_t cell(int k) {
    const auto b = h.find("seq:ch1");
    EXPECT_TRUE(b);
    if (!b) return 0;
    const GridMetrics& g = rack.read().grid;
    return h.pixel(b->x + g.cell_x(k) + g.cell_w / 2, b->y + b->height / 2).rgb24();
  }
  // Which of the cells 0, 4, 8, 12 are drawn as the agent's (revealed) steps.
  std::vector<bool> shown() {
    std::vector<bool> out;
    for (int k : {0, 4, 8, 12}) out.push_back(cell(k) == kMarked);
    return out;
  }
};

TEST(AgentReveal, NewStepsAppearAtThePaceAndAPressShowsThemAll) {
  struct Case {
    DemoPace pace;
    int gap_ms;  // between the four beats' steps; 0: all at once
  };
  for (const Case c : {Case{DemoPace::Normal, 75}, Case{DemoPace::Slow, 190}, Case{DemoPace::Off, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.pace));
    set_pace(c.pace);
    Window w;
    auto r = w.call("set_steps", R"({"pattern":"p1","rows":"K: x...x...x...x..."})");
    ASSERT_TRUE(r && !r->is_error) << (r ? r->first_text() : std::string("tool error"));
    // The follow brought the rack forward and the row is the agent's.
    EXPECT_EQ(w.state().expanded_editor, EditorKind::ChannelRack);
    EXPECT_TRUE(w.h.find("agent-bar:ch1"));
    if (c.gap_ms == 0) {
      EXPECT_EQ(w.shown(), (std::vector<bool>{true, true, true, true}));
      continue;
    }
    // The first beat shows with the edit, the others wait for their turn.
    EXPECT_EQ(w.shown(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(w.cell(4), kOffDark);
    EXPECT_EQ(w.cell(8), kOffLight);
    w.tick(c.gap_ms - 1);
    EXPECT_EQ(w.shown(), (std::vector<bool>{true, false, false, false}));
    w.tick(1);
    EXPECT_EQ(w.shown(), (std::vector<bool>{true, true, false, false}));
    // A press anywhere in the rack (here on the name chip) shows the rest at once, without waiting.
    w.h.click("name:ch1");
    w.h.frame();
    EXPECT_EQ(w.shown(), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(w.link().reveal.until);
    // The press itself edited nothing.
    EXPECT_EQ(w.state().doc.history.undo_entries().size(), 1u);
  }
  set_pace(DemoPace::Normal);
}

TEST(AgentReveal, ARevealLeftAloneEndsOnItsOwnFrame) {
  set_pace(DemoPace::Normal);
  Window w;
  ASSERT_TRUE(w.call("set_steps", R"({"pattern":"p1","rows":"K: x...x...x...x..."})"));
  EXPECT_EQ(w.shown(), (std::vector<bool>{true, false, false, false}));
  // 16 ms frames: the last beat (225 ms) shows in the first frame at or after its instant, and the
  // frames after the end no longer rebuild the window.
  for (int i = 0; i < 14; ++i) w.tick(16);
  EXPECT_EQ(w.shown(), (std::vector<bool>{true, true, true, false}));
  w.tick(16);
  EXPECT_EQ(w.shown(), (std::vector<bool>{true, true, true, true}));
  const auto builds = w.h.window().stats().builds;
  w.tick(16);
  w.tick(16);
  EXPECT_LE(w.h.window().stats().builds, builds + 1);
}

// A knob drag in the rack, begun and moved once (a live gesture with one edit).
void start_knob_drag(Window& w) {
  const ui::Point at = w.centre("knob:gain:ch1");
  w.h.mouse_move(at);
  w.h.mouse_down(at);
  w.h.mouse_move({at.x, at.y - 20});
  ASSERT_TRUE(w.state().live_gesture);
  ASSERT_TRUE(w.rack.read().knob_drag());
}

// The rack leaves the window while its drag goes on (another editor is shown).
void hide_rack(Window& w) {
  w.state().expanded_editor = EditorKind::PianoRoll;
  w.view.notify();
  w.h.frame();
}

// Thirty more channels than fit the docked rack: the rows show their scroll bar, the list at its top.
void add_channels(Window& w) {
  for (int i = 2; i <= 31; ++i)
    w.state().add_channel("通道 " + std::to_string(i), model::Instrument::synth());
  w.state().doc.history.clear();
  w.state().selection.channel = model::ChannelId("ch1");
  w.view.notify();
  w.h.frame();
  w.h.frame();
}

// A drag of the rows' scroll-bar thumb, begun at the list's top and moved 40 px down (the list scrolls
// with it).
void start_thumb_drag(Window& w) {
  const auto rows = w.h.find("rack-rows");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(w.h.find("rack-rows-bar"));
  ASSERT_EQ(w.rack.read().rows_scroll().offset().y, 0);
  const ui::Point at{rows->right() - 6, rows->y + 6};
  w.h.mouse_move(at);
  w.h.mouse_down(at);
  w.h.mouse_move({at.x, at.y + 40});
  ASSERT_TRUE(w.rack.read().gesture);
  ASSERT_GT(w.rack.read().rows_scroll().offset().y, 0);
}

TEST(AgentWindow, EscapeLeavingTheWindowAndHidingTheRackAbortADrag) {
  set_pace(DemoPace::Off);
  enum class Drag { Paint, Knob, Thumb };  // a step paint over four cells, a knob drag, a thumb drag
  struct Case {
    const char* name;
    Drag drag;
    std::function<void(Window&)> abort;
  };
  const auto escape = [](Window& w) { w.h.key("escape"); };
  // A knob drag ended by leaving the window keeps its change (the window's release ends it).
  const std::vector<Case> cases = {
      {"paint, Escape", Drag::Paint, escape},
      {"paint, the window left", Drag::Paint, [](Window& w) { w.h.deactivate(); }},
      {"paint, the rack hidden", Drag::Paint, hide_rack},
      {"knob, Escape", Drag::Knob, escape},
      {"knob, the rack hidden", Drag::Knob, hide_rack},
      {"thumb, Escape", Drag::Thumb, escape},
      {"thumb, the window left", Drag::Thumb, [](Window& w) { w.h.deactivate(); }},
      {"thumb, the rack hidden", Drag::Thumb, hide_rack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Window::with_channel();
    if (c.drag == Drag::Thumb) add_channels(*w);
    const model::Project before = w->state().project();
    if (c.drag == Drag::Thumb) {
      start_thumb_drag(*w);
    } else if (c.drag == Drag::Knob) {
      start_knob_drag(*w);
    } else {
      const auto seq = w->h.find("seq:ch1");
      ASSERT_TRUE(seq);
      const GridMetrics& g = w->rack.read().grid;
      const auto cell = [&](int k) {
        return ui::Point{seq->x + g.cell_x(k) + g.cell_w / 2, seq->y + seq->height / 2};
      };
      w->h.mouse_move(cell(1));
      w->h.mouse_down(cell(1));
      w->h.mouse_move(cell(4));
      ASSERT_TRUE(w->state().live_gesture);
      ASSERT_TRUE(w->rack.read().paint);
    }
    c.abort(*w);
    w->h.frame();
    EXPECT_FALSE(w->state().live_gesture);
    EXPECT_FALSE(w->rack.read().paint);
    EXPECT_FALSE(w->rack.read().gesture);
    EXPECT_FALSE(w->rack.read().knob_drag());
    EXPECT_EQ(w->rack.read().rows_scroll().offset().y, 0) << "the rows where the press found them";
    EXPECT_TRUE(w->state().doc.history.undo_entries().empty());
    EXPECT_TRUE(w->state().project().patterns == before.patterns);
    EXPECT_TRUE(w->state().project().channels == before.channels);
    // The late release changes nothing.
    w->h.mouse_up(w->h.window().mouse_position());
    EXPECT_TRUE(w->state().doc.history.undo_entries().empty());
    EXPECT_EQ(w->rack.read().rows_scroll().offset().y, 0);
  }
  set_pace(DemoPace::Normal);
}

TEST(AgentWindow, AGestureEndsEvenWhenItsDragWasLost) {
  set_pace(DemoPace::Off);
  // Leaving the window mid-drag aborts it, as Escape does: the live edit is taken back, no step is left.
  {
    auto w = Window::with_channel();
    start_knob_drag(*w);
    w->h.deactivate();
    EXPECT_FALSE(w->state().live_gesture);
    EXPECT_FALSE(w->rack.read().knob_drag());
    EXPECT_EQ(w->state().doc.history.undo_entries().size(), 0u);
  }
  // Leaving the window after the rack stopped being drawn: the window itself ends the gesture.
  {
    auto w = Window::with_channel();
    start_knob_drag(*w);
    hide_rack(*w);
    w->h.deactivate();
    EXPECT_FALSE(w->state().live_gesture);
  }
  // The rack stops being drawn mid-drag (another editor is shown): its drag aborts at once (the live
  // edit is cancelled), so the agent's edit is answered without waiting; the late release and the
  // rack's return change nothing.
  {
    auto w = Window::with_channel();
    start_knob_drag(*w);
    hide_rack(*w);
    EXPECT_FALSE(w->state().live_gesture);
    EXPECT_FALSE(w->rack.read().knob_drag());
    EXPECT_EQ(w->state().doc.history.undo_entries().size(), 0u);
    auto& edit = w->send("set_steps", R"({"pattern":"p1","rows":"鼓: x...x..."})");
    ASSERT_TRUE(w->answered_within(edit, 3));
    auto r = edit.get();
    ASSERT_TRUE(r && !r->is_error) << (r ? r->first_text() : std::string("tool error"));
    w->h.mouse_up(w->h.window().mouse_position());
    const auto steps = w->state().doc.history.undo_entries().size();
    EXPECT_EQ(steps, 1u);
    w->state().expanded_editor.reset();
    w->view.notify();
    w->h.frame();
    EXPECT_FALSE(w->rack.read().knob_drag());
    w->h.mouse_move(w->centre("rack-body"));
    EXPECT_EQ(w->state().doc.history.undo_entries().size(), steps);
  }
  set_pace(DemoPace::Normal);
}

// A marked step past the pattern's length (a 3/4 bar has 12 steps) is drawn as the agent's too, over the
// cell that is not drawn itself; the cells within the length keep theirs.
TEST(AgentReveal, MarksPastThePatternLengthAreDrawn) {
  set_pace(DemoPace::Off);
  Window w;
  model::op::SetProject meter;
  meter.meter = model::Meter{3, 4};
  ASSERT_TRUE(w.state().edit(meter, "x"));
  auto r = w.call("set_steps", R"({"pattern":"p1","rows":"K: x...x...x..."})");
  ASSERT_TRUE(r && !r->is_error) << (r ? r->first_text() : std::string("tool error"));
  ASSERT_EQ(RackState::total_steps_shown(w.state()), 12);
  // The marks name step 12 too, as a row's marks may (the view draws what the marks hold).
  auto row = w.link().marks.rows.find({model::PatternId("p1"), model::ChannelId("ch1")});
  ASSERT_NE(row, w.link().marks.rows.end());
  row->second.steps.insert(12);
  w.view.notify();
  w.h.frame();
  EXPECT_EQ(w.shown(), (std::vector<bool>{true, true, true, true}));
  set_pace(DemoPace::Normal);
}

TEST(AgentWindow, FollowingNeverTakesTheKeyboardFromAPerson) {
  set_pace(DemoPace::Off);
  struct Case {
    std::string name;
    std::function<void(Window&)> busy;  // empty: nobody is typing
    bool follows;
  };
  const std::vector<Case> cases = {
      {"renaming a channel", [](Window& w) { w.h.double_click("name:ch1"); }, false},
      {"a popup menu open", [](Window& w) { w.h.right_click(w.centre("name:ch1")); }, false},
      {"nothing open", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Window::with_channel();
    if (c.busy) {
      c.busy(*w);
      ASSERT_TRUE(w->h.window().has_context("Input") || w->h.window().has_context("PopupMenu"));
    }
    w->tick(4000);  // the person has been still long enough for a follow
    auto r = w->call("write_notes", R"({"pattern":"p1","channel":"ch1","notes":"C3 D3"})");
    ASSERT_TRUE(r && !r->is_error) << (r ? r->first_text() : std::string("tool error"));
    w->tick(0);
    EXPECT_FALSE(w->link().follow);  // taken in the frame: applied or dropped, never kept for later
    if (c.follows) {
      EXPECT_EQ(w->state().expanded_editor, EditorKind::PianoRoll);
    } else {
      EXPECT_FALSE(w->state().expanded_editor);
      EXPECT_TRUE(w->h.window().has_context("Input") || w->h.window().has_context("PopupMenu"));
    }
  }
  set_pace(DemoPace::Normal);
}

// A channel an agent adds, or a row out of view an agent edits (set_steps on row 20 while rows 1 to 11
// show used to leave the rack where it was), is scrolled into view exactly when the follow rule selects
// it: with a person renaming a channel the follow leaves the selection, and the rows list, where they
// are.
TEST(AgentWindow, ARowAnAgentEditsIsScrolledToWhenTheFollowSelectsIt) {
  set_pace(DemoPace::Off);
  struct Call {
    const char* tool;
    const char* args;
    const char* row;  // the row the call touches; empty: the channel it adds, the last
  };
  const std::vector<Call> calls = {
      {"add_channel", R"({"sound":"synth/Sub Bass","name":"Bass"})", ""},
      {"set_steps", R"({"pattern":"p1","rows":"ch20: x...x...x...x..."})", "ch20"},
  };
  struct Case {
    std::string name;
    std::function<void(Window&)> busy;  // empty: nobody is typing
    bool follows;
  };
  const std::vector<Case> cases = {
      {"nothing open", nullptr, true},
      {"renaming a channel", [](Window& w) { w.h.double_click("name:ch1"); }, false},
  };
  for (const Call& call : calls) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(call.tool) + ", " + c.name);
      auto w = Window::with_channel();
      for (int i = 2; i <= 30; ++i)
        (void)w->state().add_channel("通道 " + std::to_string(i), model::Instrument::synth());
      w->state().doc.history.clear();
      w->state().selection.channel = model::ChannelId("ch1");
      w->view.notify();
      w->h.frame();
      w->h.frame();
      if (c.busy) c.busy(*w);
      w->tick(4000);  // the person has been still long enough for a follow
      auto r = w->call(call.tool, call.args);
      ASSERT_TRUE(r && !r->is_error) << (r ? r->first_text() : std::string("tool error"));
      w->tick(0);
      w->h.frame();
      const model::ChannelId touched =
          *call.row != '\0' ? model::ChannelId(call.row) : w->state().project().channels.back()->id;
      ui::clear_bounds();
      w->h.window().refresh();
      w->h.frame();
      const ui::Bounds rows = *w->h.find("rack-rows");
      const auto row = w->h.find("row:" + touched.text());
      if (c.follows) {
        EXPECT_EQ(w->state().selection.channel, touched);
        EXPECT_EQ(w->state().expanded_editor, EditorKind::ChannelRack);
        ASSERT_TRUE(row);
        EXPECT_GE(row->y, rows.y);
        EXPECT_LE(row->bottom(), rows.bottom());
      } else {
        EXPECT_EQ(w->state().selection.channel, model::ChannelId("ch1"));
        EXPECT_TRUE(w->rack.read().renaming) << "the rename box stays in view";
        ASSERT_TRUE(w->h.find("row:ch1"));
        EXPECT_GE(w->h.find("row:ch1")->y, rows.y);
        EXPECT_TRUE(!row || row->y >= rows.bottom());
      }
      if (const char* dir = std::getenv("RACK_SHOTS"))
        (void)w->h.save_png(fmt::format("{}/followed-{}-{}.png", dir, call.tool, c.follows));
    }
  }
  set_pace(DemoPace::Normal);
}

}  // namespace
}  // namespace tavrin::app::rack
