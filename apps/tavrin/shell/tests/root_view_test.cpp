// The shell drawn offscreen through the toolkit's harness: every region at 1440×900 and 1280×800, the
// band colours, the editor keys, divider drags, the transport bar against a recording port, the shell
// menus, the native menu bar with the settings file its pace items write, the agent's confirmation above
// everything, and the logs of frame times and tooltip texts that real-window checks read.
#include "shell/root_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "agent/pace.hpp"
#include "shell/editor.hpp"
#include "shell/test_logs.hpp"
#include "shell/texts.hpp"
#include "state/demo.hpp"
#include "state/settings.hpp"
#include "state/tests/fakes.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/numfield.hpp"

namespace tavrin::app::shell {
namespace {

using testing::FakePort;
using testing::TempHome;
namespace fs = std::filesystem;

struct Shell {
  ui::testing::Harness h;
  FakePort* port = nullptr;
  std::shared_ptr<std::vector<std::string>> calls;
  ui::Entity<RootView> view;

  Shell(int w, int h_, bool home = false) : h(w, h_) {
    ui::clear_bounds();
    auto fake = std::make_unique<FakePort>();
    port = fake.get();
    calls = fake->calls;
    auto root =
        std::make_unique<RootState>(demo::night_flight(), std::move(fake), std::make_shared<ManualClock>());
    root->screens.home = home;
    view = ui::Entity<RootView>::make(std::move(root));
    install(view, h.window());
    h.frame();
    h.frame();
  }
  RootState& root() { return view.get().root(); }
  AppState& state() { return root().state(); }
  Rect at(std::string_view id) {
    auto b = h.find(id);
    EXPECT_TRUE(b) << id;
    if (!b) return {};
    return {b->x, b->y, b->width, b->height};
  }
  std::uint32_t px(float x, float y) { return h.pixel(x, y).rgb24(); }
  std::vector<std::string> take_calls() { return std::exchange(*calls, {}); }
};

TEST(RootView, RegionsAndBandsAtTheCommonSizes) {
  for (auto [w, hh] : {std::pair{1440, 900}, std::pair{1280, 800}}) {
    Shell s(w, hh);
    const ShellLayout want = shell_layout(static_cast<float>(w), static_cast<float>(hh), {});
    EXPECT_EQ(s.at("titlebar"), want.title_bar);
    EXPECT_EQ(s.at("transport"), want.transport);
    EXPECT_EQ(s.at("side-panel"), want.side);
    EXPECT_EQ(s.at("editor:0"), want.top);
    EXPECT_EQ(s.at("editor:2"), want.middle);
    EXPECT_EQ(s.at("editor:3"), want.bottom);
    EXPECT_EQ(s.at("status-bar"), want.status_bar);
    EXPECT_EQ(s.at("divider-rack"), divider_rect(Divider::Rack, want));
    EXPECT_EQ(s.at("panel-header:0").h, 36);
    // Bands by pixel: window-coloured bars, panel-coloured transport and panels, their borders.
    EXPECT_EQ(s.px(600, 18), theme::kWindowBg);
    EXPECT_EQ(s.px(600, 40), theme::kPanelBg);
    EXPECT_EQ(s.px(600, 36), theme::kBorder);
    EXPECT_EQ(s.px(20, 300), theme::kPanelBg);
    EXPECT_EQ(s.px(want.side.right() - 1, 300), theme::kBorder);
    EXPECT_EQ(s.px(600, want.status_bar.y + 12), theme::kWindowBg);
    EXPECT_EQ(s.px(want.middle.x + 300, want.middle.y), theme::kBorder);
    const Rect play = s.at("play");
    EXPECT_EQ(s.px(play.x + 3, play.y + 16), theme::kAccent);
    // The editor switch: tabs at both widths (both bars are at least 1160 wide).
    EXPECT_TRUE(s.h.find("seg:editor-tab:0"));
  }
}

TEST(RootView, EditorKeysAndHeaders) {
  Shell s(1440, 900);
  const char* keys[] = {"cmd-1", "cmd-2", "cmd-3", "cmd-4"};
  for (int k = 0; k < 4; ++k) {
    s.h.key(keys[k]);
    EXPECT_EQ(s.state().expanded_editor, static_cast<EditorKind>(k));
    EXPECT_EQ(s.at(fmt::format("editor:{}", k)), shell_layout(1440, 900, {}).editor_area);
    EXPECT_EQ(s.at(fmt::format("panel-header:{}", k)).h, 40);
  }
  s.h.key("cmd-4");
  EXPECT_EQ(s.state().expanded_editor, EditorKind::Mixer);  // no toggling
  s.h.key("cmd-0");
  EXPECT_FALSE(s.state().expanded_editor);
  // A double-click on a header expands it; another brings the default layout back.
  s.h.double_click("panel-header:2");
  EXPECT_EQ(s.state().expanded_editor, EditorKind::Playlist);
  s.h.double_click("panel-header:2");
  EXPECT_FALSE(s.state().expanded_editor);
  s.h.key("cmd-2");
  s.h.key("escape");
  EXPECT_FALSE(s.state().expanded_editor);
}

TEST(RootView, DividerDragsStayInTheirLimits) {
  Shell s(1280, 800);
  const ui::Point rack = s.h.center("divider-rack");
  s.h.drag(rack, {rack.x, 900});
  EXPECT_EQ(s.root().layout.top_height, 300.0f);
  EXPECT_EQ(s.root().layout.bottom_height, 180.0f);
  EXPECT_FALSE(s.root().drag);
  EXPECT_EQ(s.at("editor:0").h, 300);
  const ui::Point side = s.h.center("divider-browser");
  s.h.drag(side, {500, side.y});
  EXPECT_EQ(s.at("side-panel").w, 280);
  s.h.drag(s.h.center("divider-browser"), {100, side.y});
  EXPECT_EQ(s.at("side-panel").w, 184);
}

TEST(RootView, TransportBarAgainstTheEnginePort) {
  Shell s(1440, 900);
  s.take_calls();
  using V = std::vector<std::string>;
  auto calls_without_polls = [&] {
    V out;
    for (auto& c : s.take_calls())
      if (c != "poll") out.push_back(c);
    return out;
  };
  s.h.click("play");
  EXPECT_EQ(calls_without_polls(), V{"play"});
  s.h.click("stop");
  EXPECT_EQ(calls_without_polls(), (V{"stop", "seek 0"}));
  s.h.click("loop");
  EXPECT_EQ(calls_without_polls(), V{"set_loop false"});
  s.h.click("metronome");
  EXPECT_EQ(calls_without_polls(), V{"set_metronome true"});
  s.h.click("seg:mode:1");
  EXPECT_EQ(calls_without_polls(), V{"set_mode 1"});
  s.h.click("seg:mode:1");
  EXPECT_EQ(calls_without_polls(), V{});
  s.h.key("space");
  EXPECT_EQ(calls_without_polls(), V{"play"});
  s.h.click("seg:editor-tab:3");
  EXPECT_EQ(s.state().expanded_editor, EditorKind::Mixer);
  s.h.click("seg:editor-tab:3");
  EXPECT_FALSE(s.state().expanded_editor);
}

TEST(RootView, ShellMenusOpenUnderTheirControlAndChoose) {
  Shell s(1440, 900);
  s.h.click("meter");
  ASSERT_TRUE(s.root().menu);
  const Rect meter = s.at("meter");
  EXPECT_EQ(s.root().menu, (OpenMenu{ShellMenu::Meter, meter.x, meter.bottom() + 4}));
  const Rect first = s.at("menu:2/4");
  EXPECT_GE(first.y, meter.bottom() + 4);
  EXPECT_LT(first.y, meter.bottom() + 20);
  s.h.click("menu:6/8");
  EXPECT_FALSE(s.root().menu);
  EXPECT_EQ(meter_text(s.state().project().meter), "6/8");
  EXPECT_EQ(s.state().doc.history.undo_entries().back().label, "修改拍号");
  // The keyboard drives it too: down to the first minor key and confirm.
  s.h.click("key");
  ASSERT_TRUE(s.root().menu);
  s.h.key("escape");
  EXPECT_FALSE(s.root().menu);
  EXPECT_TRUE(s.state().project().key);
  s.h.click("key");
  s.h.click("menu:无调号");
  EXPECT_FALSE(s.state().project().key);
  EXPECT_EQ(s.state().doc.history.undo_entries().back().label, "修改调号");
}

TEST(RootView, NativeMenuBarFollowsThePace) {
  TempHome home;
  const fs::path settings = home.root() / "settings.json";
  load_pace_at_startup(settings);
  set_pace(DemoPace::Normal);
  Shell s(1440, 900);
  EXPECT_EQ(s.h.window().menu_bar(), native_menu_bar(DemoPace::Normal, s.h.window().keymap()));
  ASSERT_TRUE(s.h.window().activate_menu_entry({"视图", "Agent 演示速度", "慢"}));
  s.h.frame();
  EXPECT_EQ(current_pace(), DemoPace::Slow);
  EXPECT_EQ(Settings::load(settings).demo_pace, DemoPace::Slow);
  const auto bar = s.h.window().menu_bar();
  int checked = 0;
  for (const auto& m : bar)
    for (const auto& item : m.items)
      for (const auto& sub : item.items) checked += sub.checked ? 1 : 0;
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(bar, native_menu_bar(DemoPace::Slow, s.h.window().keymap()));
  set_pace(DemoPace::Normal);
}

// The pace menu writes the file in its one layout: its own part replaced, the typing part as the file
// held it (not as the window uses it), unknown keys gone, no line feed at the end, no temporary file
// left beside it.
TEST(RootView, PaceMenuWritesTheSettingsFileInItsLayout) {
  TempHome home;
  const fs::path dir = home.root() / "support";
  const fs::path settings = dir / "settings.json";
  fs::create_directories(dir);
  {
    std::ofstream out(settings);
    out << R"({"extra": [1, 2], "typing": {"velocity": 90, "octave": 12, "quantize": "eighth"}})"
        << "\n";
  }
  load_pace_at_startup(settings);
  ASSERT_EQ(current_pace(), DemoPace::Normal);
  Shell s(1440, 900);
  struct Choice {
    std::string item, name;
    DemoPace pace;
  };
  const std::vector<Choice> choices = {
      {"关", "off", DemoPace::Off}, {"慢", "slow", DemoPace::Slow}, {"正常", "normal", DemoPace::Normal}};
  for (const auto& [item, name, pace] : choices) {
    ASSERT_TRUE(s.h.window().activate_menu_entry({"视图", "Agent 演示速度", item}));
    s.h.frame();
    std::ifstream in(settings, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "{\n"
              "  \"demo_pace\": \"" +
                  name +
                  "\",\n"
                  "  \"typing\": {\n"
                  "    \"octave\": 12,\n"
                  "    \"velocity\": 90,\n"
                  "    \"quantize\": \"eighth\"\n"
                  "  }\n"
                  "}");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"settings.json"});
    EXPECT_EQ(current_pace(), pace);
    EXPECT_EQ(Settings::load(settings).demo_pace, pace);
  }
}

TEST(RootView, TheAgentsQuestionIsAboveTheStartScreen) {
  Shell s(1440, 900, true);
  EXPECT_EQ(s.px(100, 450), theme::kWindowBg);  // the start screen covers the shell
  s.view.get().slots().agent_dialog = [](ui::Window&, ui::Size vp) -> std::optional<ui::Element> {
    return ui::div().absolute().left(0).top(0).w(vp.width).h(vp.height).bg(ui::Color::rgb(0x123456));
  };
  s.view.notify();
  s.h.frame();
  EXPECT_EQ(s.px(100, 450), 0x123456u);
  EXPECT_EQ(s.h.window().stats().frames > 0, true);
}

TEST(RootView, StartScreenLeadsIntoTheProject) {
  Shell s(1440, 900, true);
  s.h.frame();
  s.h.click("home-continue");
  EXPECT_FALSE(s.root().screens.home);
  s.h.frame();
  // The example song is in no file: not saved, though nothing in it can be lost yet.
  EXPECT_EQ(s.root().title, "夜航 · 未保存 — Tavrin");
}

}  // namespace
}  // namespace tavrin::app::shell

namespace tavrin::app::shell {
namespace {

TEST(RootView, TypingKeyboardThroughTheWindow) {
  Shell s(1440, 900);
  s.h.click("typing-keyboard");
  ASSERT_TRUE(s.state().typing.enabled);
  s.take_calls();
  auto notes = [&] {
    std::vector<std::string> out;
    for (auto& c : s.take_calls())
      if (c.starts_with("note_")) out.push_back(c);
    return out;
  };
  s.h.key_down("z");
  EXPECT_EQ(notes(), std::vector<std::string>{"note_on ch1 60 100"});
  s.h.key_up("z");
  EXPECT_EQ(notes(), std::vector<std::string>{"note_off ch1 60"});
  // Held while the window loses its activation: the note ends.
  s.h.key_down("x");
  s.h.deactivate();
  EXPECT_EQ(notes(), (std::vector<std::string>{"note_on ch1 62 100", "note_off ch1 62"}));
  // With a modifier the key is a shortcut, not a note.
  s.h.key("cmd-z");
  EXPECT_EQ(notes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrin::app::shell

namespace tavrin::app::shell {
namespace {

TEST(RootView, TempoDragIsOneUndoStepAndAltClickResets) {
  Shell s(1440, 900);
  const ui::Point c = s.h.center("num:tempo");
  s.h.drag(c, {c.x + 40, c.y - 10});
  EXPECT_EQ(s.state().project().tempo_bpm, 100.0);
  ASSERT_EQ(s.state().doc.history.undo_entries().size(), 1u);
  EXPECT_EQ(s.state().doc.history.undo_entries().back().label, "调整速度");
  s.h.tick(1000);                                              // not a double-click
  s.h.drag(c, {c.x, c.y - 25}, ui::Modifiers{.shift = true});  // a tenth of a step per pixel
  EXPECT_EQ(s.state().project().tempo_bpm, 102.5);
  EXPECT_EQ(s.state().doc.history.undo_entries().size(), 2u);
  s.h.tick(1000);
  s.h.click(c, ui::Modifiers{.alt = true});
  EXPECT_EQ(s.state().project().tempo_bpm, 120.0);
  EXPECT_EQ(s.state().doc.history.undo_entries().size(), 3u);
  s.h.frame();
  EXPECT_EQ(s.h.find("num:tempo").has_value(), true);
}

}  // namespace
}  // namespace tavrin::app::shell

namespace tavrin::app::shell {
namespace {

TEST(RootView, AgentPiecesTakeTheirRoomOnlyWhileTheyHaveSomethingToShow) {
  TempHome home;
  Shell s(1440, 900);
  ASSERT_TRUE(s.root().agent().serve(agent::AppPaths{home.root() / "data"}, std::nullopt, 0));
  s.root().agent().drawer_open = true;
  s.view.notify();
  s.h.frame();
  const ShellLayout plain = shell_layout(1440, 900, {});
  // An empty log: no log line and no drawer even when asked for; the mixer keeps its place.
  EXPECT_FALSE(s.h.find("agent-log"));
  EXPECT_FALSE(s.h.find("agent-drawer"));
  EXPECT_EQ(s.at("editor:3"), plain.bottom);

  s.root().agent().push_log("改了鼓组", true, LogTone::Ok);
  s.view.notify();
  s.h.frame();
  EXPECT_EQ(s.at("agent-log"), (Rect{0, 844, 1080, 32}));
  // The newest entry's dot: violet while it can be undone, grey when not, red when it failed.
  EXPECT_EQ(s.px(16, 860), 0xb9a2ffu);
  s.root().agent().push_log("读了工程", false, LogTone::Ok);
  s.view.notify();
  s.h.frame();
  EXPECT_EQ(s.px(16, 860), theme::kTextDim);
  s.root().agent().push_log("改鼓组失败：参数不对", false, LogTone::Failed);
  s.view.notify();
  s.h.frame();
  EXPECT_EQ(s.px(16, 860), theme::kError);
  EXPECT_EQ(s.at("agent-drawer"), (Rect{1080, 96, 360, 780}));
  EXPECT_EQ(s.at("editor:3"), (Rect{216, 644, 864, 200}));
  EXPECT_EQ(s.at("status-bar"), plain.status_bar);
  EXPECT_TRUE(s.h.find("agent-chip"));
  // The chip's dot in the agent's tone colours: waiting grey, busy violet, trouble red.
  const auto chip_dot = [&] {
    const Rect chip = s.at("agent-chip");
    return s.px(chip.x + 3, chip.y + chip.h / 2);
  };
  EXPECT_EQ(chip_dot(), theme::kTextFaint);
  // (A working status falls back after 8 quiet seconds; the activity has just begun.)
  s.root().agent().activity = Activity::of(Activity::Kind::Reading, "工程一览");
  s.root().agent().last_activity = s.state().clock().now();
  s.view.notify();
  s.h.frame();
  EXPECT_EQ(chip_dot(), 0xb9a2ffu);
  s.root().agent().activity = Activity::of(Activity::Kind::Failed, "参数不对");
  s.view.notify();
  s.h.frame();
  EXPECT_EQ(chip_dot(), theme::kError);
  s.root().agent().activity = Activity::idle();
  s.h.click("agent-log-toggle");
  EXPECT_FALSE(s.root().agent().drawer_open);
  EXPECT_EQ(s.at("editor:3"), (Rect{216, 644, 1224, 200}));
}

}  // namespace
}  // namespace tavrin::app::shell

namespace tavrin::app::shell {
namespace {

TEST(RootView, QuitWithChangesAsksAndCancelKeepsEverything) {
  TempHome home;
  Shell s(1440, 900);
  int quits = 0;
  s.root().hooks.quit = [&] { ++quits; };
  widgets::set_tempo(s.state(), std::nullopt, 100);
  s.h.key("cmd-q");
  auto prompt = s.h.window().pending_prompt();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->alert.text, "要保存对「夜航」的修改吗？");
  EXPECT_EQ(prompt->alert.buttons, (std::vector<std::string>{"保存", "不保存", "取消"}));
  s.h.window().answer_alert(2);
  s.h.frame();
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(s.state().project().tempo_bpm, 100.0);
  // "保存" on an untitled project asks where; the file is written, then the quit goes on.
  s.h.key("cmd-q");
  s.h.window().answer_alert(0);
  s.h.frame();
  prompt = s.h.window().pending_prompt();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->kind, ui::PendingPrompt::Kind::SaveFile);
  EXPECT_EQ(prompt->file.suggested_name, "夜航.tavrin");
  s.h.window().answer_file_prompt((home.root() / "夜航").string());
  s.h.frame();
  EXPECT_TRUE(fs::exists(home.root() / "夜航.tavrin"));
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(s.root().quit_approved());
}

}  // namespace
}  // namespace tavrin::app::shell

namespace tavrin::app::shell {
namespace {

TEST(RootView, FrameTickPublishesLiveValuesWithoutRebuilding) {
  Shell s(1440, 900);
  s.h.tick(16);
  const auto builds = s.h.window().stats().builds;
  s.port->next_status.playing = false;
  s.port->next_status.peaks = {{0.5f, 0.25f}};
  s.port->next_status.master_peak = {0.75f, 0.125f};
  s.h.tick(16);
  EXPECT_EQ(s.h.window().live().read(kLiveMasterLeft), 0.75);
  EXPECT_EQ(s.h.window().live().read("track.0.peak.right"), 0.25);
  EXPECT_EQ(s.h.window().stats().builds, builds);  // meters only: no new element tree
  // Playing: the engine's position reaches the live value and the position text.
  s.port->next_status.playing = true;
  s.port->next_status.position = 3840 * 2 + 960;
  s.h.tick(16);
  EXPECT_EQ(s.h.window().live().read(kLivePosition), 3840.0 * 2 + 960);
  EXPECT_GT(s.h.window().stats().builds, builds);
}

TEST(RootView, FocusReturnsToTheShell) {
  Shell s(1440, 900);
  s.h.window().blur();
  EXPECT_FALSE(s.h.window().is_focused(s.view.get().focus()));
  focus_root(s.h.window());
  EXPECT_TRUE(s.h.window().is_focused(s.view.get().focus()));
}

}  // namespace
}  // namespace tavrin::app::shell

namespace tavrin::app::shell {
namespace {

std::vector<std::string> file_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(RootView, TestLogsRecordFrameTimesAndTheChipTooltipWithTheServersAddress) {
  TempHome home;
  Shell s(1440, 900);
  auto served = s.root().agent().serve(agent::AppPaths{home.root() / "data"}, std::nullopt, 0);
  ASSERT_TRUE(served);
  s.view.notify();
  s.h.frame();
  const fs::path frames = home.root() / "frames.log";
  const fs::path tips = home.root() / "tooltips.log";
  const TestLogs logs = install_test_logs(s.h.window(), frames, tips);
  s.h.mouse_move(s.h.center("agent-chip"));
  for (int i = 0; i < 40; ++i) s.h.tick(16);
  EXPECT_EQ(file_lines(tips),
            std::vector<std::string>{fmt::format(
                "等待 Agent 连接：http://127.0.0.1:{}/mcp（令牌见 tavrin-cli status）", served->port)});
  const auto times = file_lines(frames);
  ASSERT_GE(times.size(), 40u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LE(std::stoll(times[i - 1]), std::stoll(times[i]));
  // Without files nothing is written and the window keeps its own tooltip look.
  const TestLogs none = install_test_logs(s.h.window(), std::nullopt, std::nullopt);
  EXPECT_FALSE(none.frames);
  EXPECT_FALSE(none.tooltips);
}

TEST(RootView, TheBuildLogCountsTheTreesBuiltBeforeEachFrame) {
  TempHome home;
  Shell s(1440, 900);
  const fs::path builds = home.root() / "builds.log";
  const TestLogs logs = install_test_logs(s.h.window(), std::nullopt, std::nullopt, builds);
  for (int i = 0; i < 3; ++i) s.h.tick(16);  // nothing changes: nothing is built
  s.view.notify();
  s.h.tick(16);  // builds
  s.h.tick(16);
  const auto lines = file_lines(builds);
  ASSERT_GE(lines.size(), 5u);
  const auto n = lines.size();
  EXPECT_EQ(lines[n - 5], lines[n - 2]);
  EXPECT_EQ(std::stoull(lines[n - 1]), std::stoull(lines[n - 2]) + 1);
}

// A registered editor is drawn in the area the layout gives it, gets Escape after the shell's menus,
// a frame tick, and one `hidden` when its layout goes away or the window is left.
TEST(RootView, RegisteredEditorsGetTheirAreaEscapeFramesAndHiding) {
  struct Probe : Editor {
    std::vector<Rect> areas;
    int escapes = 0, frames = 0, hides = 0;
    bool has_menu = true;
    ui::Element render(ui::Window&, const Rect& area) override {
      areas.push_back(area);
      return ui::div().mark("probe-editor").size_full();
    }
    bool escape(ui::Window&) override {
      ++escapes;
      return std::exchange(has_menu, false);
    }
    void frame(ui::Window&) override { ++frames; }
    void hidden(ui::Window&) override { ++hides; }
  };
  Shell s(1440, 900);
  auto probe = std::make_shared<Probe>();
  register_editor(s.view, s.h.window(), EditorKind::PianoRoll, probe);
  s.h.frame();
  EXPECT_TRUE(probe->areas.empty());  // the default layout has no piano roll
  EXPECT_FALSE(editor_shown(EditorKind::PianoRoll, std::nullopt));
  s.state().expanded_editor = EditorKind::PianoRoll;
  s.view.notify();
  s.h.tick(16);
  ASSERT_FALSE(probe->areas.empty());
  const Rect r = s.at("probe-editor");
  EXPECT_EQ(r.w, probe->areas.back().w);
  EXPECT_EQ(r.h, probe->areas.back().h);
  EXPECT_GT(probe->frames, 0);
  EXPECT_EQ(s.root().on_escape(), EscapeCase::EditorMenu);  // its menu closes first
  EXPECT_EQ(s.root().on_escape(), EscapeCase::DefaultLayout);
  EXPECT_EQ(probe->escapes, 2);
  s.h.tick(16);
  EXPECT_EQ(probe->hides, 1);
  s.h.tick(16);
  EXPECT_EQ(probe->hides, 1);
  s.h.deactivate();
  EXPECT_EQ(probe->hides, 2);
}

}  // namespace
}  // namespace tavrin::app::shell
