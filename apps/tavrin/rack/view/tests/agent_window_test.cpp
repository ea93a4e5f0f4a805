// The agent's edit revealed in the channel rack of a whole window: a tool call from a connection
// thread runs in the frame tick's pump, its new steps appear one after another at the demo pace on
// the window's clock, marked in the agent's colour, and a press in the rack shows them all at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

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
  AgentLink& link() { return view.get().root().agent(); }
  AppState& state() { return view.get().state(); }
  // Both clocks move together: the window's (frames) and the application's (the pump, the reveal).
  void tick(int ms) {
    clock->advance(std::chrono::milliseconds(ms));
    h.tick(ms);
  }
  // A call from a connection thread, answered by the pump in the frame tick without time passing.
  std::expected<agent::Reply, agent::ToolError> call(const std::string& tool, const std::string& args) {
    auto fut = std::async(std::launch::async, [&] { return link().conn->dispatch->call_tool(tool, Json::parse(args)); });
    while (fut.wait_for(0s) != std::future_status::ready) {
      tick(0);
      std::this_thread::yield();
    }
    return fut.get();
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

}  // namespace
}  // namespace tavrin::app::rack
