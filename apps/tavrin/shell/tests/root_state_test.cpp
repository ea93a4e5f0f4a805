// The root without the window: engine set-up, the transport table against a recording port, the tempo
// drag, the shell menus, Escape's order, the one quit path with its guard, the typing keyboard's key
// handling with X11 auto-repeat, and the frame tick's status clearing, autosave, repaint of agent
// status changes made by the server's threads and mixer targets kept without a mixer panel.
#include "shell/root_state.hpp"

#include <gtest/gtest.h>

#include "agent/follow.hpp"
#include "shell/shell_menus.hpp"
#include "shell/texts.hpp"
#include "state/demo.hpp"
#include "state/recent.hpp"
#include "state/tests/fakes.hpp"
#include "widgets/numfield.hpp"

namespace tavrin::app::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakePort;
using testing::TempHome;

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  FakePort* port = nullptr;
  std::shared_ptr<std::vector<std::string>> calls;
  std::unique_ptr<RootState> root;

  explicit Fixture(model::Project p = demo::night_flight()) {
    auto fake = std::make_unique<FakePort>();
    port = fake.get();
    calls = fake->calls;
    root = std::make_unique<RootState>(std::move(p), std::move(fake), clock);
  }
  AppState& s() { return root->state(); }
  std::vector<std::string> take_calls() { return std::exchange(*calls, {}); }
  RootState::TickResult frame(std::chrono::milliseconds dt = 16ms) {
    clock->advance(dt);
    return root->tick();
  }
};

TEST(RootState, BringsTheEngineToTheProjectFirst) {
  Fixture f;
  EXPECT_EQ(*f.calls, (std::vector<std::string>{"stop", "set_mode 0", "set_pattern p1", "set_loop true",
                                                "set_metronome false", "set_project r1", "seek 0"}));
  EXPECT_EQ(f.s().selection.pattern.text(), "p1");
  EXPECT_EQ(f.s().selection.channel->text(), "ch1");
  EXPECT_EQ(f.s().autosaved_revision, f.s().project().revision);

  Fixture empty(model::Project::create("空"));
  EXPECT_FALSE(empty.s().selection.channel);
}

TEST(RootState, TransportFollowsTheTable) {
  Fixture f;
  AppState& s = f.s();
  f.take_calls();
  auto act = [&](GlobalAction a) {
    EXPECT_TRUE(f.root->run_action(a));
    return f.take_calls();
  };
  using V = std::vector<std::string>;
  using enum GlobalAction;

  EXPECT_EQ(act(PlayPause), V{"play"});
  EXPECT_TRUE(s.playing);
  // The engine plays on; the tick copies its position.
  f.port->next_status.playing = true;
  f.port->next_status.position = 1000;
  f.frame();
  f.take_calls();
  EXPECT_EQ(act(StopTransport), (V{"stop", "seek 0"}));  // back to where it started
  EXPECT_EQ(s.position, 0);
  f.port->next_status.playing = false;
  f.frame();
  f.take_calls();

  // Play at 0, pause at 2000, play again: the paused place is the new start; stop goes back to it.
  act(PlayPause);
  f.port->next_status = {};
  f.port->next_status.playing = true;
  f.port->next_status.position = 2000;
  f.frame();
  f.take_calls();
  EXPECT_EQ(act(PlayPause), V{"stop"});
  f.port->next_status.playing = false;
  f.frame();
  EXPECT_EQ(s.position, 2000);
  f.take_calls();
  EXPECT_EQ(act(StopTransport), (V{"stop", "seek 0"}));  // paused elsewhere: to the play start (0)
  EXPECT_EQ(act(StopTransport), (V{"stop", "seek 0"}));  // at tick 0 stays at 0
  EXPECT_EQ(s.position, 0);

  EXPECT_EQ(act(ToggleLoop), V{"set_loop false"});
  EXPECT_EQ(act(ToggleMetronome), V{"set_metronome true"});
  EXPECT_EQ(act(PatternMode), V{});  // already in pattern mode: nothing
  s.position = s.play_start = 777;
  EXPECT_EQ(act(SongMode), V{"set_mode 1"});
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.play_start, 0);

  EXPECT_EQ(act(ShowPianoRoll), V{});
  EXPECT_EQ(act(ShowPianoRoll), V{});
  EXPECT_EQ(s.expanded_editor, EditorKind::PianoRoll);  // no toggling
  click_editor_tab(s, EditorKind::PianoRoll);
  EXPECT_FALSE(s.expanded_editor);  // the highlighted tab toggles back
  act(ShowMixer);
  act(DefaultLayout);
  EXPECT_FALSE(s.expanded_editor);
  EXPECT_FALSE(f.root->run_action(DemoPaceSlow));  // application-wide, not the window's
}

TEST(RootState, TempoDragIsOneUndoStepAndTypingOnePerCommit) {
  Fixture f;
  AppState& s = f.s();
  const Gesture g = s.begin_gesture();
  for (double bpm : {91.0, 95.5, 120.25}) widgets::set_tempo(s, g, bpm);
  s.end_gesture();
  EXPECT_EQ(s.doc.history.undo_entries().size(), 1u);
  EXPECT_EQ(s.project().tempo_bpm, 120.25);
  widgets::set_tempo(s, std::nullopt, 100);
  widgets::set_tempo(s, std::nullopt, 110);
  EXPECT_EQ(s.doc.history.undo_entries().size(), 3u);
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.project().tempo_bpm, 90.0);
  EXPECT_EQ(s.status->text, "已撤销：调整速度");
}

std::vector<std::string> labels(const std::vector<ShellMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    switch (e.kind) {
      case ShellMenuEntry::Kind::Separator:
        out.emplace_back("--");
        break;
      case ShellMenuEntry::Kind::Heading:
        out.push_back("#" + e.label);
        break;
      case ShellMenuEntry::Kind::Item:
        out.push_back((e.checked ? "*" : "") + e.label + (e.enabled ? "" : "(off)"));
        break;
    }
  }
  return out;
}

TEST(ShellMenus, EntriesInOrderWithTheirChecks) {
  Fixture f;
  using V = std::vector<std::string>;
  EXPECT_EQ(labels(menu_entries(ShellMenu::Meter, f.s())), (V{"2/4", "3/4", "*4/4", "6/8"}));
  EXPECT_EQ(labels(menu_entries(ShellMenu::Key, f.s())),
            (V{"无调号",  "--",      "#小调",   "*A 小调", "E 小调", "B 小调", "F♯ 小调", "C♯ 小调",
               "A♭ 小调", "E♭ 小调", "B♭ 小调", "F 小调",  "C 小调", "G 小调", "D 小调",  "--",
               "#大调",   "C 大调",  "G 大调",  "D 大调",  "A 大调", "E 大调", "B 大调",  "F♯ 大调",
               "C♯ 大调", "A♭ 大调", "E♭ 大调", "B♭ 大调", "F 大调"}));
  EXPECT_EQ(labels(menu_entries(ShellMenu::Editor, f.s())),
            (V{"通道架", "钢琴卷帘", "播放列表", "混音台", "--", "*默认布局"}));
  EXPECT_EQ(labels(typing_menu(f.s())),
            (V{"#力度", "40", "64", "80", "*100", "127", "--", "#量化（录制和放入时）", "*不量化", "1/4",
               "1/8", "1/16", "1/32", "--", "把最近弹奏放进钢琴卷帘(off)"}));
}

TEST(ShellMenus, ChoosingAnEntryEditsOnceAndCloses) {
  Fixture f;
  RootState& r = *f.root;
  r.open_menu(ShellMenu::Meter, Bounds{100, 40, 64, 32});
  EXPECT_EQ(r.menu, (OpenMenu{ShellMenu::Meter, 100, 76}));
  EXPECT_TRUE(r.choose_menu_entry(3));  // 6/8
  EXPECT_FALSE(r.menu);
  EXPECT_EQ(meter_text(f.s().project().meter), "6/8");
  EXPECT_EQ(f.s().doc.history.undo_entries().back().label, "修改拍号");

  r.open_menu(ShellMenu::Key, std::nullopt);
  EXPECT_EQ(r.menu, (OpenMenu{ShellMenu::Key, 0, 0}));
  EXPECT_FALSE(r.choose_menu_entry(2));  // a heading
  EXPECT_TRUE(r.choose_menu_entry(0));   // 无调号
  EXPECT_FALSE(f.s().project().key);
  EXPECT_EQ(f.s().doc.history.undo_entries().back().label, "修改调号");

  r.open_menu(ShellMenu::Typing, std::nullopt);
  EXPECT_FALSE(r.choose_menu_entry(14));  // nothing played yet: disabled
  EXPECT_TRUE(r.choose_menu_entry(1));
  EXPECT_EQ(f.s().typing.velocity, 40);
}

TEST(Escape, ClosesTheMostTransientThingFirst) {
  Fixture f;
  RootState& r = *f.root;
  std::vector<std::string> seen;
  bool rack_menu = true, browser_menu = true, home_menu = true;
  int job = 1;  // 1 running, 0 collected
  int focused = 0;
  r.hooks.close_preset_save = [&] {
    r.screens.preset_save = false;
    return true;
  };
  r.hooks.export_escape = [&] {
    if (job == 1) {
      job = 0;
      return ExportEscape::CancelledJob;
    }
    r.screens.export_dialog = false;
    return ExportEscape::Closed;
  };
  r.hooks.close_new_project = [&] {
    r.screens.new_project = false;
    return true;
  };
  r.hooks.home_escape = [&] { return std::exchange(home_menu, false); };
  r.hooks.editor_escape = [&] { return std::exchange(rack_menu, false); };
  r.hooks.browser_escape = [&] { return std::exchange(browser_menu, false); };
  r.hooks.focus_root = [&] { ++focused; };

  r.screens = {true, true, true, true};
  r.open_menu(ShellMenu::Editor, std::nullopt);
  AppState& s = f.s();
  const Gesture g = s.begin_gesture();
  widgets::set_tempo(s, g, 140);
  s.expanded_editor = EditorKind::PianoRoll;

  std::vector<EscapeCase> cases;
  for (int i = 0; i < 11; ++i) cases.push_back(r.on_escape());
  using E = EscapeCase;
  EXPECT_EQ(cases, (std::vector<E>{E::PresetSave, E::Export, E::Export, E::NewProject, E::StartScreen,
                                   E::ShellMenu, E::EditorMenu, E::BrowserMenu, E::LiveGesture,
                                   E::DefaultLayout, E::DefaultLayout}));
  EXPECT_EQ(focused, 3);  // after the preset dialog, the export dialog closed and the new-project dialog
  // The cancelled drag left nothing behind.
  EXPECT_EQ(s.project().tempo_bpm, 90.0);
  EXPECT_FALSE(s.doc.history.can_undo());
  EXPECT_FALSE(s.expanded_editor);
}

TEST(QuitPath, EveryRequestGoesThroughTheGuard) {
  TempHome home;
  Fixture f;
  RootState& r = *f.root;
  int quits = 0, fronts = 0;
  std::vector<std::function<void(std::optional<int>)>> asked;
  r.hooks.quit = [&] { ++quits; };
  r.hooks.bring_to_front = [&] { ++fronts; };
  r.hooks.ask_unsaved = [&](const UnsavedAlert& alert, std::function<void(std::optional<int>)> answer) {
    EXPECT_EQ(alert.message, "要保存对「夜航」的修改吗？");
    asked.push_back(std::move(answer));
  };

  // Nothing to save: the close button closes, Ctrl+Q quits at once.
  EXPECT_TRUE(r.close_requested());
  r.request_quit();
  EXPECT_EQ(quits, 1);

  Fixture g;
  RootState& q = *g.root;
  q.hooks = r.hooks;
  quits = 0;
  widgets::set_tempo(g.s(), std::nullopt, 100);
  EXPECT_FALSE(q.close_requested());  // asks; the window stays
  ASSERT_EQ(asked.size(), 1u);
  q.request_quit();  // a second request only brings the window forward
  EXPECT_EQ(fronts, 1);
  asked[0](2);  // 取消
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(q.quit_approved());

  // A signal reaches the same path on the next frame.
  RootState::note_quit_signal();
  g.frame();
  ASSERT_EQ(asked.size(), 2u);
  asked[1](1);  // 不保存
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(q.quit_approved());
}

TEST(QuitPath, WithoutAQuestionTheChangesStayInAnAutosave) {
  TempHome home;
  Fixture f;
  RootState& r = *f.root;
  int quits = 0;
  r.hooks.quit = [&] { ++quits; };
  r.autosave_dir = home.root() / "autosave";
  widgets::set_tempo(f.s(), std::nullopt, 100);
  r.request_quit();
  EXPECT_EQ(quits, 1);
  const auto saves = find_autosaves(*r.autosave_dir);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].name, "夜航");
}

TEST(Typing, AutoRepeatAddsNothingAndKeyUpEndsTheNote) {
  Fixture f;
  RootState& r = *f.root;
  AppState& s = f.s();
  r.screens.home = false;
  const std::vector<std::string> main{"Tavrin"};
  auto key = [](std::string k) { return Keystroke{{}, std::move(k)}; };

  EXPECT_FALSE(r.typing_key_down(key("z"), main));  // typing is off
  r.run_action(GlobalAction::ToggleTypingKeyboard);
  f.take_calls();
  EXPECT_TRUE(r.typing_key_down(key("z"), main));
  // X11 auto-repeat: release + press pairs, both marked as repeats.
  for (int i = 0; i < 5; ++i) {
    r.typing_key_up("z", true);
    EXPECT_TRUE(r.typing_key_down(key("z"), main));
  }
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"note_on ch1 60 100"}));
  f.clock->advance(500ms);
  r.typing_key_up("z", false);
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"note_off ch1 60"}));
  ASSERT_EQ(s.typing.played.size(), 1u);
  EXPECT_EQ(s.typing.played.back().duration, Duration(500ms));

  // A held octave key moves one octave however long the system repeats it.
  const int octave = s.typing.octave;
  EXPECT_TRUE(r.typing_key_down(key("="), main));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(r.typing_key_down(key("="), main, true));
  EXPECT_EQ(s.typing.octave, octave + 1);
  EXPECT_TRUE(r.typing_key_down(key("-"), main));
  EXPECT_FALSE(r.typing_key_down(key("k"), main, true));  // not the keyboard's: goes on

  // Modifiers, a text input, a popup menu, the start screen: the key is not the keyboard's.
  EXPECT_FALSE(r.typing_key_down(Keystroke{{.ctrl = true}, "z"}, main));
  const std::vector<std::string> input{"Tavrin", "Input"};
  EXPECT_FALSE(r.typing_key_down(key("z"), input));
  const std::vector<std::string> popup{"Tavrin", "PopupMenu"};
  EXPECT_FALSE(r.typing_key_down(key("z"), popup));
  r.screens.home = true;
  EXPECT_FALSE(r.typing_key_down(key("z"), main));
  r.screens.home = false;
  EXPECT_FALSE(r.typing_key_down(key("k"), main));  // not a note key

  // Leaving the window ends held notes.
  EXPECT_TRUE(r.typing_key_down(key("q"), main));
  f.take_calls();
  r.window_deactivated();
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"note_off ch1 72"}));
}

// Leaving the window takes back a gesture that no view ended as the window deactivated (its drag was
// lost), at the next tick; a gesture a view ended then (the equalizer's wheel run keeps its steps) and a
// gesture begun after it are not touched.
TEST(FrameTick, LeavingTheWindowTakesBackOnlyTheGestureThatLostItsDrag) {
  Fixture f;
  RootState& r = *f.root;
  AppState& s = f.s();
  const Gesture lost = s.begin_gesture();
  widgets::set_tempo(s, lost, 140);
  r.window_deactivated();
  (void)f.frame();
  EXPECT_FALSE(s.live_gesture);
  EXPECT_EQ(s.project().tempo_bpm, 90.0);
  EXPECT_FALSE(s.doc.history.can_undo());

  const Gesture wheel = s.begin_gesture();
  widgets::set_tempo(s, wheel, 150);
  r.window_deactivated();
  s.end_gesture(wheel);  // the view that owns it ends it as the window deactivates
  const Gesture next = s.begin_gesture();
  widgets::set_tempo(s, next, 160);
  (void)f.frame();
  EXPECT_EQ(s.live_gesture, next);
  EXPECT_EQ(s.project().tempo_bpm, 160.0);
  EXPECT_EQ(s.doc.history.undo_entries().size(), 2u);
}

// A gesture still live at the first tick after the last button came up lost its drag, and ends there;
// only a gesture that this press began, though: one begun before it (the equalizer's wheel run) goes on.
TEST(FrameTick, TheReleaseEndsOnlyTheGestureItsPressBegan) {
  struct Case {
    const char* name;
    bool before_press;   // the gesture was begun before the press
    bool second_button;  // another button went down during the press and is still held at the release
    bool lost_release;   // no release came: a move without a button tells of it
    bool ended;
  };
  const Case cases[] = {
      {"begun by the press", false, false, false, true},
      {"begun by the press, its release lost", false, false, true, true},
      {"begun by the press, a second button still held", false, true, false, false},
      {"begun before the press", true, false, false, false},
      {"begun before the press, its release lost", true, false, true, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    RootState& r = *f.root;
    AppState& s = f.s();
    Gesture g{};
    if (c.before_press) {
      g = s.begin_gesture();
      widgets::set_tempo(s, g, 140);
    }
    r.human_mouse_down();
    if (c.second_button) r.human_mouse_down();
    if (!c.before_press) {
      g = s.begin_gesture();
      widgets::set_tempo(s, g, 140);
    }
    if (c.lost_release) {
      r.human_mouse_move(false);
    } else {
      r.human_mouse_up(c.second_button);
    }
    (void)f.frame();
    EXPECT_EQ(s.live_gesture == g, !c.ended) << c.name;
    EXPECT_EQ(s.project().tempo_bpm, 140.0) << c.name;  // ending keeps the edit
    EXPECT_EQ(s.doc.history.undo_entries().size(), 1u) << c.name;
  }
}

TEST(FrameTick, StatusClearsAfterFourSecondsAndIdleFramesChangeNothing) {
  Fixture f;
  RootState& r = *f.root;
  auto t = f.frame();
  EXPECT_FALSE(t.repaint);
  EXPECT_FALSE(t.live_changed);
  f.s().say("已保存");
  EXPECT_FALSE(f.frame(3984ms).repaint);
  EXPECT_TRUE(f.s().status);
  EXPECT_TRUE(f.frame(16ms).repaint);  // 4 s since it was set
  EXPECT_FALSE(f.s().status);
  EXPECT_EQ(status_left(f.s()).text, "底鼓  ·  声像 中  ·  音量 0.0 dB  ·  混音轨 1");
  f.port->next_status.master_peak = {0.5f, 0.25f};
  t = f.frame();
  EXPECT_FALSE(t.repaint);
  EXPECT_TRUE(t.live_changed);
  EXPECT_EQ(r.live().master_peak, (std::pair{0.5f, 0.25f}));
}

TEST(FrameTick, AgentStatusChangedByServerThreadsRepaints) {
  TempHome home;
  Fixture f;
  ASSERT_TRUE(f.root->agent().serve(agent::AppPaths{home.root() / "data"}, std::nullopt, 0));
  // An agent has been at work (its last call failed, which stays).
  f.root->agent().activity = Activity::of(Activity::Kind::Failed, "参数不对");
  f.frame();
  EXPECT_FALSE(f.frame().repaint);
  // The human paused the agent; an editing call comes to the gate on a connection thread.
  Shared& shared = *f.root->agent().conn->shared;
  shared.gate.pause();
  EXPECT_TRUE(f.frame().repaint);
  EXPECT_FALSE(f.frame().repaint);
  shared.waiting.fetch_add(1);
  EXPECT_TRUE(f.frame().repaint);
  EXPECT_EQ(f.root->agent().status(false).detail, "等待继续 · 1 个修改在排队");
  EXPECT_FALSE(f.frame().repaint);
  shared.waiting.fetch_sub(1);
  EXPECT_TRUE(f.frame().repaint);
}

TEST(FrameTick, AutosaveOnlyAfterAChangeAndNeverOnTheStartScreen) {
  TempHome home;
  Fixture f;
  RootState& r = *f.root;
  r.autosave_dir = home.root() / "autosave";
  const fs::path file = f.s().autosave_path(*r.autosave_dir);
  r.screens.home = true;
  f.frame(31s);
  EXPECT_FALSE(fs::exists(file));  // unchanged
  widgets::set_tempo(f.s(), std::nullopt, 100);
  f.frame(31s);
  EXPECT_FALSE(fs::exists(file));  // the start screen is shown
  r.screens.home = false;
  f.frame();
  (void)f.s().finish_autosaves();  // the copy is written on the writer's thread
  EXPECT_TRUE(fs::exists(file));   // due already: the very next frame writes
  EXPECT_FALSE(fs::exists(source_note(file)));
  fs::remove(file);
  f.frame(31s);
  EXPECT_FALSE(fs::exists(file));  // nothing changed since
}

}  // namespace
}  // namespace tavrin::app::shell

namespace tavrin::app::shell {
namespace {

// Without a mixer panel in the window, a followed mixer strip, effect or instrument is kept for it and
// named in the status line; the editor still changes.
TEST(FrameTick, MixerTargetsWithoutAMixerPanelAreKeptAndNamed) {
  Fixture probe;
  const model::Project& p = probe.s().project();
  ASSERT_FALSE(p.channels.empty());
  std::optional<model::EffectId> fx;
  for (const auto& t : p.mixer.tracks)
    if (!t->effects.empty() && !fx) fx = t->effects.front().id;
  if (!fx && !p.mixer.master->effects.empty()) fx = p.mixer.master->effects.front().id;
  ASSERT_TRUE(fx);
  const model::ChannelId first = p.channels.front()->id;
  struct Case {
    FollowTarget target;
    std::optional<std::string> status;
  };
  FollowTarget strip{.focus = FollowTarget::ShowStrip{model::MixerTrackRef::master()},
                     .editor = EditorKind::Mixer};
  FollowTarget effect{.focus = FollowTarget::ShowEffect{*fx}, .editor = EditorKind::Mixer};
  FollowTarget instrument{
      .channel = first, .focus = FollowTarget::ShowInstrument{}, .editor = EditorKind::Mixer};
  FollowTarget gone{.focus = FollowTarget::ShowEffect{model::EffectId("fx999")}, .editor = EditorKind::Mixer};
  const std::vector<Case> cases = {
      {strip, "Agent 改了主输出"},
      {effect, focus_text(p, effect)},
      {instrument, "Agent 改了" + p.channels.front()->name + "的乐器"},
      {gone, std::nullopt},
  };
  ASSERT_TRUE(cases[1].status);
  EXPECT_NE(cases[1].status->find(" · "), std::string::npos) << *cases[1].status;
  for (const Case& c : cases) {
    Fixture f;
    f.root->agent().follow = c.target;
    EXPECT_TRUE(f.frame().repaint);
    EXPECT_EQ(f.root->mixer_focus, c.target);
    EXPECT_EQ(f.s().expanded_editor, EditorKind::Mixer);
    if (c.status) {
      ASSERT_TRUE(f.s().status);
      EXPECT_EQ(f.s().status->text, *c.status);
    } else {
      EXPECT_FALSE(f.s().status);
    }
  }
  // A window with a mixer panel hands the target over instead.
  Fixture f;
  std::optional<FollowTarget> handed;
  f.root->hooks.reveal_in_mixer = [&](const FollowTarget& t) { handed = t; };
  f.root->agent().follow = strip;
  (void)f.frame();
  EXPECT_EQ(handed, strip);
  EXPECT_FALSE(f.root->mixer_focus);
  EXPECT_FALSE(f.s().status);
}

}  // namespace
}  // namespace tavrin::app::shell
