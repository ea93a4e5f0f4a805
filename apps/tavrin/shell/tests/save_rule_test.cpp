// The two questions of saved work as the window shows them, after each step of a session: the title's
// marker and the save state say whether the work is in its file (a project in no file is not saved);
// the guard's decision and the presence of this run's autosave (after the frame tick had its chance to
// write or drop it) say whether work would be lost. Also the quit paths: a quit that loses nothing asks
// nothing and leaves no autosave, an unsaved one keeps it.
#include <gtest/gtest.h>

#include <functional>

#include "model/storage.hpp"
#include "shell/root_state.hpp"
#include "shell/texts.hpp"
#include "state/demo.hpp"
#include "state/recent.hpp"
#include "state/recovery.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakePort;
using testing::TempHome;

struct Session {
  TempHome home;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<RootState> root;
  fs::path dir = home.root() / "data" / "autosave";
  fs::path file = home.root() / "songs" / "Song.tavrin";

  Session() {
    root = std::make_unique<RootState>(model::Project::create("Song"), std::make_unique<FakePort>(), clock);
    root->autosave_dir = dir;
    root->screens.home = false;
  }
  AppState& s() { return root->state(); }
  void tempo(double bpm) {
    model::op::SetProject op;
    op.tempo_bpm = bpm;
    ASSERT_TRUE(s().edit(op, "调整速度"));
  }
  // A frame after the autosave period: the copy is written when due, or dropped.
  void autosave_period_passes() {
    clock->advance(31s);
    (void)root->tick();
    (void)s().finish_autosaves();
  }
  std::size_t autosaves() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      n += e.path().string().ends_with(".autosave.tavrin");
    return n;
  }
};

TEST(SaveRule, TitleGuardAndAutosaveAgreeAtEveryStep) {
  Session x;
  model::Project saved = model::Project::create("Song");
  saved.tempo_bpm = 100;
  ASSERT_TRUE(
      model::storage::save_project_atomic((fs::create_directories(x.file.parent_path()), x.file), saved));
  // A copy another run left behind, to be recovered later.
  const fs::path left = x.dir / "Song-left.autosave.tavrin";
  saved.tempo_bpm = 150;
  ASSERT_TRUE(model::storage::save_project_atomic((fs::create_directories(x.dir), left), saved));

  struct Step {
    const char* what;
    std::function<void(Session&)> act;
    bool in_file;  // the title and the save state read saved
    bool loses;    // the guard asks, the autosave keeps a copy
    std::size_t autosaves;
  };
  const Step steps[] = {
      {"open the saved file", [](Session& x) { x.s().load(*model::storage::load_project(x.file), x.file); },
       true, false, 1},
      {"edit one step", [](Session& x) { x.tempo(110); }, false, true, 2},
      {"undo to the saved state", [](Session& x) { ASSERT_TRUE(x.s().undo()); }, true, false, 1},
      {"redo", [](Session& x) { ASSERT_TRUE(x.s().redo()); }, false, true, 2},
      {"edit back by hand to the file's content", [](Session& x) { x.tempo(100); }, true, false, 1},
      {"edit again", [](Session& x) { x.tempo(120); }, false, true, 2},
      {"save", [](Session& x) { x.root->save(false); }, true, false, 1},
      {"recover the copy left behind",
       [&](Session& x) {
         ASSERT_TRUE(
             recover_autosave(x.s(), Autosave{left, "Song", x.file.string(), fs::last_write_time(left)}));
       },
       false, true, 1},
      {"save the recovered work", [](Session& x) { x.root->save(false); }, true, false, 0},
      {"a new project", [](Session& x) { x.s().load(model::Project::create("新歌"), std::nullopt); }, false,
       false, 0},
      {"a new project with content", [](Session& x) { x.tempo(128); }, false, true, 1},
      {"undo to the new project", [](Session& x) { ASSERT_TRUE(x.s().undo()); }, false, false, 0},
      {"the example song", [](Session& x) { x.s().load(demo::night_flight(), std::nullopt); }, false, false,
       0},
      {"the example song saved to a file", [](Session& x) { ASSERT_TRUE(x.s().save_to(x.file)); }, true,
       false, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(x);
    x.autosave_period_passes();
    const std::string title = window_title(x.s(), false);
    EXPECT_EQ(title.ends_with(" · 未保存 — Tavrin"), !step.in_file) << title;
    EXPECT_EQ(save_state(x.s()), step.in_file ? SaveState::Saved : SaveState::Unsaved);
    UnsavedGuard guard;
    EXPECT_EQ(guard.request(x.s(), Then{Then::Kind::Quit, {}}).step,
              step.loses ? UnsavedGuard::Step::Ask : UnsavedGuard::Step::Proceed);
    EXPECT_EQ(x.autosaves(), step.autosaves);
  }
}

TEST(SaveRule, QuitPathsKeepOnlyWorkThatIsInNoFile) {
  struct Case {
    const char* what;
    bool in_file;  // false: a new project, never saved and untouched
    bool undo_before_quit;
    bool close_button;
    std::optional<int> answer;  // the guard's alert; none: it is not expected
    bool quits;
    std::size_t autosaves_left;
  };
  const Case cases[] = {
      {"a new project untouched, Ctrl+Q", false, false, false, std::nullopt, true, 0},
      {"a new project untouched, the close button", false, false, true, std::nullopt, true, 0},
      {"undo, then Ctrl+Q", true, true, false, std::nullopt, true, 0},
      {"undo, then the close button", true, true, true, std::nullopt, true, 0},
      {"edit kept, Ctrl+Q, 取消", true, false, false, 2, false, 1},
      {"edit kept, the close button, 不保存", true, false, true, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session x;
    if (c.in_file) {
      x.s().path = x.file;
      x.tempo(110);
      x.autosave_period_passes();
      ASSERT_EQ(x.autosaves(), 1u);
    } else {
      x.autosave_period_passes();
      ASSERT_EQ(window_title(x.s(), false), "Song · 未保存 — Tavrin");
    }
    if (c.undo_before_quit) {
      ASSERT_TRUE(x.s().undo());  // no frame runs before the quit
    }
    bool asked = false;
    bool quit = false;
    x.root->hooks.ask_unsaved = [&](const UnsavedAlert&, std::function<void(std::optional<int>)> answer) {
      asked = true;
      answer(c.answer);
    };
    x.root->hooks.quit = [&] { quit = true; };
    if (c.close_button) {
      quit = x.root->close_requested() || quit;
    } else {
      x.root->request_quit();
    }
    EXPECT_EQ(asked, c.answer.has_value());
    EXPECT_EQ(quit, c.quits);
    (void)x.s().finish_autosaves();
    EXPECT_EQ(x.autosaves(), c.autosaves_left);
  }
}

}  // namespace
}  // namespace tavrin::app::shell
