// The agent's pieces drawn offscreen over the real pump: pause and continue against a tool call from a
// connection thread, the strip's undo and its blocked notice, the overwrite confirmation with its
// backdrop, "替换" and its time limit, and the drawer's rows.
#include "agent_panel/panel.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "agent/pump.hpp"
#include "agent/tools/tools_all.hpp"
#include "agent_panel/actions.hpp"
#include "model/ops.hpp"
#include "state/tests/fakes.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/scroll_bar.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::agent_panel {
namespace {

using agent::Json;
using testing::FakePort;
using testing::TempHome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* kSteps = R"({"pattern":"p1","rows":"K: x...x...x...x..."})";

struct Window {
  TempHome home;
  ui::testing::Harness h{1440, 900};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ui::Entity<shell::RootView> view;
  ui::Entity<AgentPanel> panel;

  explicit Window(model::Project project = model::Project::create("Song")) {
    static const bool tools = [] {
      (void)agent::install_all_tools();
      return true;
    }();
    (void)tools;
    ui::clear_bounds();
    auto root = std::make_unique<shell::RootState>(std::move(project), std::make_unique<FakePort>(), clock);
    view = ui::Entity<shell::RootView>::make(std::move(root));
    shell::install(view, h.window());
    panel = attach(view, h.window());
    // A real server on a port the system chooses (the strip shows only with a running server).
    EXPECT_TRUE(link().serve(agent::AppPaths{home.root() / "data"}, std::nullopt, 0));
    link().clock = "09:05";
    h.frame();
  }
  AgentLink& link() { return view.get().root().agent(); }
  AppState& state() { return view.get().state(); }
  AppDispatch& dispatch() { return *link().conn->dispatch; }
  // A tick of the window's frame (the pump runs in it).
  void tick(int ms = 16) {
    clock->advance(std::chrono::milliseconds(ms));
    h.tick(ms);
  }
  template <class F>
  auto on_server(F&& f) {
    auto fut = std::async(std::launch::async, std::forward<F>(f));
    while (fut.wait_for(0s) != std::future_status::ready) tick();
    return fut.get();
  }
  std::string detail() { return link().status(has_ai_run(state())).detail; }
  // The drawer open over `lines` log lines ("第 0 步" the oldest), laid out.
  void open_drawer(int lines) {
    for (int i = 0; i < lines; ++i) link().push_log(fmt::format("第 {} 步", i), false, LogTone::Ok);
    link().drawer_open = true;
    view.notify();
    tick();
    tick();
  }
};

TEST(AgentStrip, PauseHoldsAnEditContinueAnswersItReadsPass) {
  Window w;
  // An agent edited before: the strip shows.
  auto first = w.on_server([&] { return w.dispatch().call_tool("set_steps", Json::parse(kSteps)); });
  ASSERT_TRUE(first && !first->is_error);
  w.tick();
  ASSERT_TRUE(w.h.find("agent-pause"));
  w.h.click("agent-pause");
  EXPECT_TRUE(w.link().conn->shared->gate.is_paused());
  auto edit = std::async(std::launch::async,
                         [&] { return w.dispatch().call_tool("set_steps", Json::parse(kSteps)); });
  while (w.link().conn->shared->waiting.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 3; ++i) w.tick();
  EXPECT_EQ(edit.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(w.detail(), "等待继续 · 1 个修改在排队");
  EXPECT_EQ(w.link().status(false).label, "Agent 等待继续");
  // A read-only call passes the paused gate and is answered by the pump.
  auto read = w.on_server([&] { return w.dispatch().call_tool("get_project", Json::object()); });
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_error) << read->first_text();
  EXPECT_EQ(edit.wait_for(0s), std::future_status::timeout);

  w.h.click("agent-pause");  // 继续
  EXPECT_FALSE(w.link().conn->shared->gate.is_paused());
  // Once the connection thread has passed the gate and queued the call, two frames answer it.
  while (w.link().conn->shared->waiting.load() != 0) std::this_thread::yield();
  for (int spin = 0; spin < 1000; ++spin) std::this_thread::yield();
  w.tick();
  w.tick();
  ASSERT_EQ(edit.wait_for(5s), std::future_status::ready);
  auto r = edit.get();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->is_error) << r->first_text();
}

TEST(AgentStrip, UndoTakesTheAgentsRunOrShowsTheBlockedNotice) {
  Window w;
  auto r = w.on_server([&] { return w.dispatch().call_tool("set_steps", Json::parse(kSteps)); });
  ASSERT_TRUE(r && !r->is_error);
  // Two human steps after the agent's run: the undo is refused with the count.
  ASSERT_TRUE(w.state().doc.edit("速度 1", model::op::SetProject{.tempo_bpm = 100.0}, false));
  ASSERT_TRUE(w.state().doc.edit("速度 2", model::op::SetProject{.tempo_bpm = 110.0}, false));
  w.tick();
  w.h.click("agent-undo");
  w.tick();
  ASSERT_EQ(w.link().undo_blocked, 2u);
  ASSERT_TRUE(w.h.find("agent-undo-dialog"));
  // The backdrop only closes the notice.
  w.h.click(ui::Point{5, 5});
  w.tick();
  EXPECT_FALSE(w.link().undo_blocked);
  EXPECT_FALSE(w.link().drawer_open);
  // "查看历史" opens the drawer.
  w.h.click("agent-undo");
  w.tick();
  w.h.click("agent-undo-history");
  w.tick();
  EXPECT_FALSE(w.link().undo_blocked);
  EXPECT_TRUE(w.link().drawer_open);
}

TEST(AgentStrip, UndoWithoutLaterHumanStepsUndoesAndLogs) {
  Window w;
  for (const char* rows : {"K: x...x...x...x...", "K: x.x.x.x.x.x.x.x."}) {
    auto r = w.on_server([&] {
      return w.dispatch().call_tool("set_steps", Json{{"pattern", "p1"}, {"rows", rows}});
    });
    ASSERT_TRUE(r && !r->is_error);
  }
  w.tick();
  undo_agent_edits(w.state(), w.link());
  EXPECT_FALSE(w.link().undo_blocked);
  EXPECT_EQ(w.link().log.entries().front().text.rfind("你撤销了 AI 的", 0), 0u)
      << w.link().log.entries().front().text;
  ASSERT_TRUE(w.state().status);
  EXPECT_TRUE(w.state().status->text.starts_with("已撤销 AI 的")) << w.state().status->text;
  EXPECT_FALSE(has_ai_run(w.state()));
  EXPECT_TRUE(w.link().marks.rows.empty());
}

// Each entry of an agent edit offers its undo while that step is in the undo list, whoever moves it: the
// strip's button (the whole run), Ctrl+Z (the newest step) or the agent's own undo (the newest step) take
// the offer back, and redoing the steps (Ctrl+Shift+Z, the agent's redo) gives it back.
TEST(AgentLog, UndoneStepsNoLongerOfferUndoAndRedoneStepsDoAgain) {
  const auto agent_call = [](Window& w, const char* tool) {
    auto r = w.on_server([&] { return w.dispatch().call_tool(tool, Json::object()); });
    ASSERT_TRUE(r && !r->is_error) << (r ? r->first_text() : "");
  };
  struct Case {
    const char* how;
    std::function<void(Window&)> undo;
    bool older_still_undoable;
    std::function<void(Window&)> redo;
  };
  const std::vector<Case> cases = {
      {"strip", [](Window& w) { w.h.click("agent-undo"); }, false,
       [](Window& w) {
         w.h.key("cmd-shift-z");
         w.h.key("cmd-shift-z");
       }},
      {"ctrl+z", [](Window& w) { w.h.key("cmd-z"); }, true, [](Window& w) { w.h.key("cmd-shift-z"); }},
      {"agent", [&](Window& w) { agent_call(w, "undo"); }, true, [&](Window& w) { agent_call(w, "redo"); }},
  };
  for (const Case& c : cases) {
    Window w;
    for (const char* rows : {"K: x...x...x...x...", "K: x.x.x.x.x.x.x.x."}) {
      auto r = w.on_server([&] {
        return w.dispatch().call_tool("set_steps", Json{{"pattern", "p1"}, {"rows", rows}});
      });
      ASSERT_TRUE(r && !r->is_error) << c.how;
      ASSERT_TRUE(w.link().log.entries().front().undoable) << c.how;
    }
    ASSERT_EQ(w.link().log.size(), 2u);
    w.tick();
    c.undo(w);
    w.tick();
    w.tick();
    // The two edits' entries stay the oldest, whatever the undo logged after them.
    const auto& log = w.link().log.entries();
    EXPECT_FALSE(log[log.size() - 2].undoable) << c.how;
    EXPECT_EQ(log.back().undoable, c.older_still_undoable) << c.how;
    EXPECT_FALSE(log.front().undoable) << c.how;

    c.redo(w);
    w.tick();
    w.tick();
    const auto& again = w.link().log.entries();
    EXPECT_TRUE(again[again.size() - 2].undoable) << c.how;
    EXPECT_TRUE(again.back().undoable) << c.how;
  }
}

model::Project with_clip() {
  model::Project p = model::Project::create("Song");
  p.playlist.clips.push_back({model::ClipId("c1"), model::PatternId("p1"), 0, 0, 3840});
  p.ids.clip = 2;
  return p;
}

std::string bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AgentConfirm, BackdropRefusesReplaceWritesAndSilenceRefusesAfterTheLimit) {
  Window w(with_clip());
  const fs::path target = w.home.root() / "song.mid";
  std::ofstream(target) << "old";
  const Json args{{"kind", "midi"}, {"path", target.string()}, {"overwrite", true}};
  auto ask = [&] {
    auto fut = std::async(std::launch::async, [&] { return w.dispatch().call_tool("export", args); });
    while (!w.link().pending && fut.wait_for(0s) != std::future_status::ready) w.tick();
    return fut;
  };

  auto first = ask();
  ASSERT_TRUE(w.link().pending);
  w.tick();
  ASSERT_TRUE(w.h.find("agent-confirm-dialog"));
  // Every prompt's width and border: 420 px, 1 px #36414c.
  const ui::Bounds card = *w.h.find("agent-confirm-dialog");
  EXPECT_EQ(card.width, 420);
  EXPECT_EQ(w.h.pixel(card.x + card.width / 2, card.y).rgb24(), theme::kBorder);
  w.h.click(ui::Point{5, 5});  // the backdrop
  auto refused = first.get();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is_error);
  EXPECT_TRUE(refused->first_text().starts_with("人没有同意：")) << refused->first_text();
  EXPECT_TRUE(w.link().log.entries().front().text.starts_with("你拒绝了："));
  EXPECT_EQ(w.link().log.entries().front().tone, LogTone::Failed);
  EXPECT_EQ(bytes(target), "old");

  // Nobody answers: after 120 s the call is refused with its own text.
  auto second = ask();
  ASSERT_TRUE(w.link().pending);
  w.tick(60'000);
  EXPECT_TRUE(w.link().pending);
  w.tick(60'000);
  EXPECT_FALSE(w.link().pending);
  auto expired = second.get();
  ASSERT_TRUE(expired);
  EXPECT_TRUE(expired->is_error);
  EXPECT_EQ(expired->first_text().rfind("等了 120 秒没有人回应：", 0), 0u) << expired->first_text();
  EXPECT_EQ(w.link().log.entries().front().tone, LogTone::Failed);
  EXPECT_EQ(bytes(target), "old");

  // "替换" writes.
  auto third = ask();
  ASSERT_TRUE(w.link().pending);
  w.tick();
  w.h.click("agent-confirm-allow");
  while (third.wait_for(0s) != std::future_status::ready) w.tick();
  auto written = third.get();
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->is_error) << written->first_text();
  EXPECT_NE(bytes(target), "old");
}

TEST(AgentDrawer, TwoHundredRowsNewestFirst) {
  Window w;
  for (int i = 0; i < 205; ++i) w.link().push_log(std::to_string(i), i % 2 == 0, LogTone::Ok);
  w.link().push_log("坏了", false, LogTone::Failed);
  w.link().activity = Activity::of(Activity::Kind::Done);
  w.link().drawer_open = true;
  w.view.notify();
  w.tick();
  const auto pieces = w.view.get().root().agent_pieces();
  ASSERT_TRUE(pieces.drawer) << pieces.log_line;
  ASSERT_TRUE(w.h.find("agent-drawer"));
  EXPECT_EQ(w.link().log.size(), 200u);
  EXPECT_EQ(w.link().log.entries().front().text, "坏了");
  EXPECT_EQ(w.link().log.entries().back().text, "6");
  ASSERT_TRUE(w.h.find("agent-drawer-row:199"));
  EXPECT_FALSE(w.h.find("agent-drawer-row:200"));
  EXPECT_LT(w.h.find("agent-drawer-row:0")->y, w.h.find("agent-drawer-row:1")->y);
  w.h.click("agent-drawer-close");
  EXPECT_FALSE(w.link().drawer_open);
}

// Older entries are reached by the wheel over the list and by dragging its scrollbar's thumb.
TEST(AgentDrawer, ListScrollsByWheelAndScrollbar) {
  Window w;
  w.open_drawer(80);
  const auto list = w.h.find("agent-drawer-list");
  ASSERT_TRUE(list);
  const auto shown = [&](std::size_t row) {
    const auto b = w.h.find(fmt::format("agent-drawer-row:{}", row));
    return b && b->y >= list->y - 0.5f && b->y + b->height <= list->y + list->height + 0.5f;
  };
  ASSERT_TRUE(shown(0));
  ASSERT_FALSE(shown(79));
  const float top = w.h.find("agent-drawer-row:0")->y;

  w.h.wheel(w.h.center("agent-drawer-list"), 0, -120);
  w.tick();
  EXPECT_FLOAT_EQ(w.h.find("agent-drawer-row:0")->y, top - 120);
  w.h.wheel(w.h.center("agent-drawer-list"), 0, 100000);
  w.tick();
  EXPECT_FLOAT_EQ(w.h.find("agent-drawer-row:0")->y, top);

  // The thumb starts at the track's top; dragged past the bottom it shows the oldest entry.
  const auto bar = w.h.find("agent-drawer-scrollbar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(w.h.pixel(bar->x + bar->width / 2, bar->y + 6), ui::Color::rgb(theme::kRollThumb));
  w.h.drag({bar->x + bar->width / 2, bar->y + 6}, {bar->x + bar->width / 2, bar->y + bar->height + 40});
  w.tick();
  EXPECT_TRUE(shown(79));
  EXPECT_FALSE(shown(0));
  EXPECT_FALSE(w.view.get().root().agent().log.empty());
  // A press on the track above the thumb pages back up.
  for (int i = 0; i < 20 && !shown(0); ++i) {
    w.h.click(ui::Point{bar->x + bar->width / 2, bar->y + 2});
    w.tick();
  }
  EXPECT_TRUE(shown(0));
}

// The drawer's bar is every list's bar: a press beside the thumb pages by one view (it used to take the
// thumb there by its middle), a press on the thumb takes it where it is pressed without moving the
// list, and Escape, the window left or the drawer closed mid-drag put the list back where the drag
// began; the late release moves nothing.
TEST(AgentDrawer, TheScrollbarPagesGrabsAndItsDragEndsAsEveryGesture) {
  struct Case {
    const char* name;
    std::function<void(Window&)> abort;
  };
  const std::vector<Case> cases = {
      {"Escape", [](Window& w) { w.h.key("escape"); }},
      {"the window left", [](Window& w) { w.h.deactivate(); }},
      {"the drawer closed",
       [](Window& w) {
         w.link().drawer_open = false;
         w.view.notify();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.open_drawer(80);
    const ui::ScrollHandle& scroll = w.panel.read().drawer_scroll;
    const auto offset = [&] { return scroll.offset().y; };
    const auto bar = w.h.find("agent-drawer-scrollbar");
    ASSERT_TRUE(bar);
    const float x = bar->x + bar->width / 2;
    const float view = scroll.bounds().height;
    ASSERT_GT(scroll.max_offset().y, 2 * view);
    w.h.click({x, bar->bottom() - 2});
    w.tick();
    EXPECT_FLOAT_EQ(offset(), view) << "a view down";
    w.h.click({x, bar->y + 1});
    w.tick();
    EXPECT_FLOAT_EQ(offset(), 0) << "and back up";
    // Taken 2 px above its end: the list stays; 30 px lower it follows the pointer.
    const auto thumb = widgets::v_thumb(scroll);
    ASSERT_TRUE(thumb);
    const float at = bar->y + thumb->start + thumb->length - 2;
    w.h.mouse_move({x, at});
    w.h.mouse_down({x, at});
    w.tick();
    EXPECT_EQ(offset(), 0) << "no jump at the press";
    w.h.mouse_move({x, at + 30});
    w.tick();
    EXPECT_NEAR(offset(), widgets::v_offset_at(scroll, thumb->start + 30), 1e-3);
    ASSERT_GT(offset(), 0);
    c.abort(w);
    w.tick();
    EXPECT_FALSE(w.panel.read().thumb.active());
    EXPECT_EQ(offset(), 0) << "back where the drag began";
    w.h.mouse_move({x, at + 80});
    w.h.mouse_up({x, at + 80});
    w.tick();
    EXPECT_EQ(offset(), 0) << "the late release moves nothing";
  }
}

}  // namespace
}  // namespace tavrin::app::agent_panel
