// Global actions, key bindings and their dispatch, the application-wide handlers and the menu bar model,
// tested through a fake application context in place of the platform.
#include "state/commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.hpp"
#include "state/actions.hpp"
#include "state/keymap.hpp"
#include "state/menus.hpp"

namespace tavrin::app {
namespace {

using testing::StateFixture;

// The platform side: keeps the pace, records the installed menu bars and the other requests.
class FakeContext final : public AppContext {
 public:
  // Written by set_demo_pace and read back by demo_pace, so a handler's change is seen by the next
  // menu bar built from this context.
  DemoPace pace = DemoPace::Normal;
  // keymap() hands out a reference to this member, so the reference is good only while the context
  // lives.
  Keymap keys = default_keymap();
  // Grows by one copy for each install, so size() counts the installs, back() is the bar now
  // showing and earlier bars stay available for comparison.
  std::vector<MenuBar> installed;
  int refreshes = 0;
  int quits = 0;

  DemoPace demo_pace() const override { return pace; }
  void set_demo_pace(DemoPace p) override { pace = p; }
  const Keymap& keymap() const override { return keys; }
  // The keymap argument is dropped on purpose: key equivalents are checked through dump, which
  // looks them up itself.
  void install_menu_bar(const MenuBar& menus, const Keymap&) override { installed.push_back(menus); }
  void refresh_windows() override { ++refreshes; }
  void request_quit() override { ++quits; }
};

// A text that does not parse marks the running test as failed but does not stop it; the caller
// goes on with a default Keystroke instead of dereferencing an empty result.
Keystroke key(std::string_view text) {
  auto k = Keystroke::parse(text);
  EXPECT_TRUE(k) << text;
  return k.value_or(Keystroke{});
}

// The menu bar as text: one line per entry, with the entry's key equivalent and check mark.
std::string dump(const std::vector<MenuEntry>& entries, const Keymap& keys, const std::string& indent) {
  std::string out;
  for (const auto& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::Separator:
        out += indent + "----\n";
        break;
      case MenuEntry::Kind::System:
        out += indent + "[" + e.title + "]\n";
        break;
      case MenuEntry::Kind::Submenu:
        // The recursion passes a deeper indent, so entries of a submenu stand two spaces further
        // in than their parent, at any depth.
        out += indent + e.title + " >\n" + dump(e.entries, keys, indent + "  ");
        break;
      case MenuEntry::Kind::Action: {
        // Only entries of kind Action reach this dereference; such an entry must carry an action.
        const auto k = keys.key_equivalent(*e.action);
        // The space before the key belongs to the optional part, so an entry without a key ends
        // right after the action name, with no trailing blank. A checked one comes out as "✓正常 =
        // tavrin::DemoPaceNormal" behind its indent.
        out += fmt::format("{}{}{} = {}{}\n", indent, e.checked ? "✓" : "", e.title, e.action->name(),
                           k ? " " + key_text(*k) : "");
        break;
      }
    }
  }
  return out;
}

// Menu titles stand at the left edge and their entries start two spaces in. As a side check, each
// menu dumped must be enabled.
std::string dump(const MenuBar& bar, const Keymap& keys) {
  std::string out;
  for (const auto& m : bar) {
    EXPECT_FALSE(m.disabled);
    out += m.title + "\n" + dump(m.entries, keys, "  ");
  }
  return out;
}

TEST(Actions, RegisteredNamesBuildUnitValues) {
  const auto rows = global_actions();
  // The totals are pinned, so adding or removing an action means updating 28 here, 13 and 34
  // below, and the binding counts in DefaultBindingsFollowTheActionTable.
  ASSERT_EQ(rows.size(), 28u);
  int without_key = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Action a(rows[i].action);
    EXPECT_EQ(a.name(), rows[i].name);
    EXPECT_TRUE(a.name().starts_with("tavrin::"));
    EXPECT_EQ(a.global(), rows[i].action);
    without_key += rows[i].default_key.empty() ? 1 : 0;
    // Any JSON input builds the same unit value.
    for (const auto& input : {base::Json(nullptr), base::Json::object({{"x", 1}}), base::Json(4.5)}) {
      EXPECT_EQ(Action::build(a.name(), input), a);
    }
  }
  // 28 rows less these 13 leaves 15 default keys: 14 bound in the main context, plus Quit, which
  // is bound without a context.
  EXPECT_EQ(without_key, 13);
  // Six more than the table has rows: actions outside it, such as the popup menu's, are found by
  // name as well.
  EXPECT_EQ(Action::all().size(), 34u);
  EXPECT_EQ(Action::from_name("popup_menu::MenuConfirm"), Action(PopupAction::MenuConfirm));
  EXPECT_EQ(Action::from_name("tavrin::Undo")->name(), "tavrin::Undo");
  // Names are matched with their case, and an unknown name gives an empty result rather than some
  // default action.
  EXPECT_FALSE(Action::from_name("tavrin::undo"));
  EXPECT_FALSE(Action::build("tavrin::Nothing", base::Json::object()));
  EXPECT_NE(Action(GlobalAction::Undo), Action(GlobalAction::Redo));
}

TEST(Keys, ParseAndShow) {
  struct Case {
    std::string_view in, text, menu;
  };
  // Each case is the input, its canonical form and the menu label. The canonical form has a fixed
  // modifier order and a lower-case letter, so "cmd-shift-s" and "shift-cmd-S" become the same
  // keystroke. In labels cmd is shown as Ctrl and ctrl as Meta. A minus sign is both separator and
  // key, hence "-" and "cmd--".
  for (const auto& c : std::vector<Case>{{"cmd-shift-s", "shift-cmd-s", "Ctrl+Shift+S"},
                                         {"shift-cmd-S", "shift-cmd-s", "Ctrl+Shift+S"},
                                         {"space", "space", "Space"},
                                         {"escape", "escape", "Esc"},
                                         {"cmd-1", "cmd-1", "Ctrl+1"},
                                         {"-", "-", "-"},
                                         {"cmd--", "cmd--", "Ctrl+-"},
                                         {"ctrl-alt-up", "ctrl-alt-up", "Alt+Meta+Up"}}) {
    auto k = Keystroke::parse(c.in);
    ASSERT_TRUE(k) << c.in;
    EXPECT_EQ(k->text(), c.text) << c.in;
    EXPECT_EQ(key_text(*k), c.menu) << c.in;
    // Round trip: the canonical text must parse to an equal keystroke, otherwise a binding written
    // out as text could not be read back.
    EXPECT_EQ(Keystroke::parse(k->text()), k) << c.in;
  }
  // In turn: nothing at all, a modifier without a key, a key in a modifier's place, an empty
  // modifier, an unknown modifier, a repeated one, a sequence of two strokes, and a leading space.
  for (std::string_view bad : {"", "cmd-", "a-", "--", "hyper-a", "cmd-cmd-a", "cmd-k cmd-s", " space"}) {
    EXPECT_FALSE(Keystroke::parse(bad)) << bad;
  }
}

TEST(Keys, DefaultBindingsFollowTheActionTable) {
  const Keymap map = default_keymap();
  const auto b = map.bindings();
  // The sum follows the order of the list: indices 0 to 13 are the main context's keys, 14 is
  // Quit, 15 is the no-op for text inputs, and 16 to 22 are the popup menu's. The index checks
  // below depend on this order.
  ASSERT_EQ(b.size(), 14u + 1 + 1 + 7);
  EXPECT_EQ(b[0].keys.text(), "space");
  EXPECT_EQ(b[0].action, Action(GlobalAction::PlayPause));
  EXPECT_EQ(b[13].action, Action(GlobalAction::Escape));
  EXPECT_EQ(b[14].action, Action(GlobalAction::Quit));
  // With no context the binding applies whatever has the focus, even when nothing has.
  EXPECT_FALSE(b[14].context);
  EXPECT_FALSE(b[15].action);  // space: no-op in text inputs
  EXPECT_EQ(b[15].context, "Input");
  for (std::size_t i = 16; i < b.size(); ++i) EXPECT_EQ(b[i].context, "PopupMenu");
  // Every default key of the table is bound to its action, and nothing else in the main context.
  for (const auto& row : global_actions()) {
    const auto k = map.key_equivalent(row.action);
    if (row.default_key.empty()) {
      EXPECT_FALSE(k) << row.name;
    } else {
      // Has to be an ASSERT, because the next line dereferences k.
      ASSERT_TRUE(k) << row.name;
      EXPECT_EQ(*k, key(row.default_key)) << row.name;
    }
  }
}

TEST(Keys, ContextsOnTheFocusPathDecide) {
  const Keymap map = default_keymap();
  using K = KeyMatch::Kind;
  struct Case {
    std::string_view keys;
    std::vector<std::string> path;
    K kind;
    std::optional<Action> action;
  };
  // A path runs from the outermost context to the focused one, and the innermost binding wins:
  // with {"Tavrin", "PopupMenu"}, space confirms the menu although "Tavrin" binds it to PlayPause.
  // NoOp differs from Unbound: a binding was found, and it holds back the outer one without giving
  // an action.
  const std::vector<Case> cases = {
      {"space", {"Tavrin"}, K::Bound, GlobalAction::PlayPause},
      {"space", {"Tavrin", "Input"}, K::NoOp, std::nullopt},  // typed into the field instead
      {"space", {"Tavrin", "PopupMenu"}, K::Bound, PopupAction::MenuConfirm},
      {"escape", {"Tavrin"}, K::Bound, GlobalAction::Escape},
      {"escape", {"Tavrin", "PopupMenu"}, K::Bound, PopupAction::MenuCancel},
      {"cmd-q", {}, K::Bound, GlobalAction::Quit},  // no window has the focus
      {"cmd-q", {"Tavrin", "Input"}, K::Bound, GlobalAction::Quit},
      {"cmd-s", {}, K::Unbound, std::nullopt},  // main-context keys need the main window
      {"cmd-shift-z", {"Tavrin"}, K::Bound, GlobalAction::Redo},
      {"z", {"Tavrin"}, K::Unbound, std::nullopt},
      {"up", {"Tavrin"}, K::Unbound, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto m = map.match(key(c.keys), c.path);
    EXPECT_EQ(m.kind, c.kind) << c.keys << " in " << c.path.size();
    EXPECT_EQ(m.action, c.action) << c.keys;
  }
  // A later binding of the same keys in the same context overrides an earlier one.
  Keymap custom = default_keymap();
  // The default binding of space stays in the list; the new one wins because it was added later.
  ASSERT_TRUE(custom.bind("space", GlobalAction::StopTransport, "Tavrin"));
  EXPECT_EQ(custom.match(key("space"), std::vector<std::string>{"Tavrin"}).action,
            Action(GlobalAction::StopTransport));
  // A key text that does not parse makes bind report failure instead of adding a binding.
  EXPECT_FALSE(custom.bind("cmd-", GlobalAction::Undo, "Tavrin"));
}

TEST(Dispatch, EscapeReachesPanelsBeforeTheWindowAndQuitFallsToTheApplication) {
  FakeContext ctx;
  AppHandlers app;
  register_global_handlers(app);
  int window_escapes = 0;
  bool roll_has_selection = true;
  int window_quits = 0;
  // Index 0 is the outermost node and the last one has the focus. Dispatch asks from the end
  // towards the front, and the node numbers checked below are indices into this vector.
  std::vector<FocusNode> path = {
      {"Tavrin",
       [&](const Action& a) {
         // Picks the counter for the two actions the window handles. For any other action the
         // pointer stays null and the handler returns false, which passes the action on.
         int* count = a == Action(GlobalAction::Escape) ? &window_escapes
                      : a == Action(GlobalAction::Quit) ? &window_quits
                                                        : nullptr;
         if (count != nullptr) ++*count;
         return count != nullptr;
       }},
      {std::nullopt, {}},  // an element with no context and no handlers
      {std::nullopt,
       [&](const Action& a) {  // the piano roll: uses Escape only while it has something to cancel
         // Returning false is what lets Escape travel outwards. The first press clears the flag
         // and is used up here; from the second on the handler declines.
         if (a != Action(GlobalAction::Escape) || !roll_has_selection) return false;
         roll_has_selection = false;
         return true;
       }},
  };
  auto r = press_key(ctx.keys, path, key("escape"), app, ctx);
  EXPECT_TRUE(r.consumed());
  EXPECT_EQ(r.dispatched.by, DispatchResult::By::View);
  EXPECT_EQ(r.dispatched.node, 2u);
  EXPECT_EQ(window_escapes, 0);
  // The roll now declines and the middle node has no handler, so the same key ends at node 0.
  r = press_key(ctx.keys, path, key("escape"), app, ctx);
  EXPECT_EQ(r.dispatched.node, 0u);
  EXPECT_EQ(window_escapes, 1);

  // cmd-q: the main window's own handler while it has the focus, the application's otherwise.
  press_key(ctx.keys, path, key("cmd-q"), app, ctx);
  EXPECT_EQ(window_quits, 1);
  EXPECT_EQ(ctx.quits, 0);
  // An empty path leaves no view to ask, so the action goes straight to the application's
  // handlers, which call request_quit on the context.
  r = press_key(ctx.keys, {}, key("cmd-q"), app, ctx);
  EXPECT_EQ(r.dispatched.by, DispatchResult::By::Application);
  EXPECT_EQ(ctx.quits, 1);

  // Space in a text input is not consumed, so the input gets it and playback is untouched.
  std::vector<FocusNode> in_field = {path[0], {"Input", {}}};
  r = press_key(ctx.keys, in_field, key("space"), app, ctx);
  EXPECT_FALSE(r.consumed());
  // Letters reach the typing keyboard only unmodified and outside text inputs and popup menus.
  EXPECT_TRUE(typing_may_take(key("z"), path));
  EXPECT_FALSE(typing_may_take(key("cmd-z"), path));
  EXPECT_FALSE(typing_may_take(key("shift-z"), path));
  EXPECT_FALSE(typing_may_take(key("z"), in_field));
  EXPECT_FALSE(typing_may_take(key("up"), std::vector<FocusNode>{path[0], {"PopupMenu", {}}}));
  // An action nobody handles.
  EXPECT_EQ(dispatch(in_field, GlobalAction::OpenExample, app, ctx).by, DispatchResult::By::Nobody);
}

TEST(Menus, MenuBarEntriesAndKeyEquivalents) {
  const Keymap keys = default_keymap();
  // Comparing the whole text pins titles, order, separators, keys and the check mark at once, so a
  // change to the menus must be repeated here. Escape is the one action with a default key that
  // has no entry.
  EXPECT_EQ(dump(build_menu_bar(DemoPace::Normal), keys),
            "Tavrin\n"
            "  [服务]\n"
            "  ----\n"
            "  退出 Tavrin = tavrin::Quit Ctrl+Q\n"
            "文件\n"
            "  新建工程 = tavrin::NewProject Ctrl+N\n"
            "  打开… = tavrin::OpenProject Ctrl+O\n"
            "  打开示例工程「夜航」 = tavrin::OpenExample\n"
            "  关闭工程 = tavrin::CloseProject\n"
            "  ----\n"
            "  保存 = tavrin::SaveProject Ctrl+S\n"
            "  另存为… = tavrin::SaveProjectAs Ctrl+Shift+S\n"
            "  ----\n"
            "  导出… = tavrin::ExportAudio Ctrl+E\n"
            "编辑\n"
            "  撤销 = tavrin::Undo Ctrl+Z\n"
            "  重做 = tavrin::Redo Ctrl+Shift+Z\n"
            "传输\n"
            "  播放 / 暂停 = tavrin::PlayPause Space\n"
            "  停止 = tavrin::StopTransport\n"
            "  ----\n"
            "  循环 = tavrin::ToggleLoop\n"
            "  节拍器 = tavrin::ToggleMetronome\n"
            "  ----\n"
            "  Pattern 模式 = tavrin::PatternMode\n"
            "  乐曲模式 = tavrin::SongMode\n"
            "  ----\n"
            "  键盘弹琴 = tavrin::ToggleTypingKeyboard\n"
            "  录制音符 = tavrin::ToggleRecordNotes\n"
            "  把最近弹奏放进钢琴卷帘 = tavrin::InsertRecentPlayed\n"
            "视图\n"
            "  通道架 = tavrin::ShowChannelRack Ctrl+1\n"
            "  钢琴卷帘 = tavrin::ShowPianoRoll Ctrl+2\n"
            "  播放列表 = tavrin::ShowPlaylist Ctrl+3\n"
            "  混音台 = tavrin::ShowMixer Ctrl+4\n"
            "  ----\n"
            "  默认布局 = tavrin::DefaultLayout Ctrl+0\n"
            "  ----\n"
            "  Agent 演示速度 >\n"
            "    关 = tavrin::DemoPaceOff\n"
            "    ✓正常 = tavrin::DemoPaceNormal\n"
            "    慢 = tavrin::DemoPaceSlow\n");
}

TEST(Menus, DemoPaceHandlersMoveTheCheckMark) {
  FakeContext ctx;
  // Must be set before set_menus, which reads the pace from the context when it builds the bar.
  ctx.pace = DemoPace::Slow;  // as read from the settings file at start-up
  set_menus(ctx);
  ASSERT_EQ(ctx.installed.size(), 1u);
  // Finds the pace submenu by position: last entry of the last menu. An entry added after it would
  // break this helper. It returns a list, so a missing mark or a second one fails the comparison
  // too.
  auto checked = [](const MenuBar& bar) {
    std::vector<std::string> out;
    for (const auto& e : bar.back().entries.back().entries)
      if (e.checked) out.push_back(e.title);
    return out;
  };
  EXPECT_EQ(checked(ctx.installed.back()), std::vector<std::string>{"慢"});

  AppHandlers app;
  register_global_handlers(app);
  EXPECT_EQ(dispatch({}, GlobalAction::DemoPaceNormal, app, ctx).by, DispatchResult::By::Application);
  EXPECT_EQ(ctx.pace, DemoPace::Normal);
  // The handler installs a fresh bar rather than changing the old one, so installed[0] still shows
  // the earlier state.
  ASSERT_EQ(ctx.installed.size(), 2u);
  EXPECT_EQ(checked(ctx.installed.back()), std::vector<std::string>{"正常"});
  EXPECT_EQ(ctx.refreshes, 1);
  // Nothing else of the bar changed.
  auto a = ctx.installed[0];
  auto b = ctx.installed[1];
  // Takes the pace submenu, the only part allowed to differ, off both copies; the recorded bars in
  // ctx stay as they were.
  a.back().entries.pop_back();
  b.back().entries.pop_back();
  EXPECT_EQ(a, b);
}

TEST(StateActions, TransportFollowsPlayStart) {
  StateFixture f;
  auto& s = *f.state;
  // Each action run through this helper must be accepted, even when it changes nothing: true means
  // "belongs here", not "had an effect".
  auto run = [&](GlobalAction a) { EXPECT_TRUE(run_state_action(s, a)) << Action(a).name(); };

  s.position = 1920;
  run(GlobalAction::PlayPause);
  EXPECT_TRUE(s.playing);
  // Starting playback stores the position as the play start, which the stop steps below return to.
  EXPECT_EQ(s.play_start, 1920);
  EXPECT_EQ(f.calls->back(), "play");
  s.position = 5000;             // as the frame tick copies it
  run(GlobalAction::PlayPause);  // pause
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.position, 5000);
  // Stop depends on where the position is. Away from the play start it goes back there (5000 to
  // 1920); already there it sets both to 0; at 0 it stays at 0.
  run(GlobalAction::StopTransport);  // paused elsewhere: back to the play start
  EXPECT_EQ(s.position, 1920);
  EXPECT_EQ(f.calls->back(), "seek 1920");
  run(GlobalAction::StopTransport);  // stopped at the play start: to 1:1
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.play_start, 0);
  run(GlobalAction::StopTransport);
  EXPECT_EQ(s.position, 0);

  f.calls->clear();
  run(GlobalAction::PatternMode);  // already pattern mode: nothing
  EXPECT_TRUE(f.calls->empty());
  // The fields are set directly, so no "play" call is logged and the list stays empty until the
  // mode change.
  s.position = s.play_start = 700;
  s.playing = true;
  run(GlobalAction::SongMode);
  EXPECT_EQ(s.mode, TransportMode::Song);
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.play_start, 0);
  EXPECT_TRUE(s.playing);
  // The whole list is compared: changing the mode resets the position without a separate seek call
  // and without stopping playback.
  EXPECT_EQ(*f.calls, std::vector<std::string>{"set_mode 1"});

  run(GlobalAction::ToggleLoop);
  run(GlobalAction::ToggleMetronome);
  // One toggle turned the loop off, so a fresh state has it on, while the metronome starts off.
  EXPECT_FALSE(s.loop_on);
  EXPECT_TRUE(s.metronome);
  EXPECT_EQ(f.calls->back(), "set_metronome true");
}

TEST(StateActions, LayoutTypingAndWindowOnlyActions) {
  StateFixture f;
  auto& s = *f.state;
  EXPECT_TRUE(run_state_action(s, GlobalAction::ShowMixer));
  EXPECT_TRUE(run_state_action(s, GlobalAction::ShowMixer));  // no toggling
  EXPECT_EQ(s.expanded_editor, EditorKind::Mixer);
  EXPECT_TRUE(run_state_action(s, GlobalAction::DefaultLayout));
  EXPECT_FALSE(s.expanded_editor);

  EXPECT_TRUE(run_state_action(s, GlobalAction::ToggleRecordNotes));
  EXPECT_TRUE(s.typing.record);
  EXPECT_EQ(s.status->text, "录制音符：开（播放时弹的音写进当前 Pattern）");
  // Stands in for a take in progress; switching recording off must drop it.
  s.typing.take = 3;
  EXPECT_TRUE(run_state_action(s, GlobalAction::ToggleRecordNotes));
  EXPECT_FALSE(s.typing.take);
  EXPECT_EQ(s.status->text, "录制音符：关");
  EXPECT_FALSE(s.status->is_error);

  EXPECT_TRUE(run_state_action(s, GlobalAction::ToggleTypingKeyboard));
  EXPECT_TRUE(s.typing.enabled);
  EXPECT_TRUE(run_state_action(s, GlobalAction::ToggleTypingKeyboard));
  EXPECT_FALSE(s.typing.enabled);

  // False tells the caller that the action needs more than the state. Quit and the demo pace, for
  // instance, are carried out by the application handlers through the context.
  for (GlobalAction a : {GlobalAction::SaveProject, GlobalAction::Escape, GlobalAction::Quit,
                         GlobalAction::DemoPaceSlow, GlobalAction::ExportAudio}) {
    EXPECT_FALSE(run_state_action(s, a)) << Action(a).name();
  }
}

}  // namespace
}  // namespace tavrin::app
