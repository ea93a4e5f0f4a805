// The unsaved-changes guard and saving with its autosave clean-up.
#include "state/guard.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "fakes.hpp"
#include "model/storage.hpp"
#include "state/app_state.hpp"
#include "state/recent.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

void change_tempo(AppState& s, double bpm) {
  model::op::SetProject op;
  op.tempo_bpm = bpm;
  ASSERT_TRUE(s.edit(op, "调整速度"));
}

TEST(Guard, AsksOnlyForRealChangesAndOneAlertAtATime) {
  TempHome home;
  StateFixture f;
  auto& s = *f.state;
  UnsavedGuard guard;
  EXPECT_EQ(guard.request(s, Then{Then::Kind::Quit}).step, UnsavedGuard::Step::Proceed);
  change_tempo(s, 90.0);
  s.undo();  // back to an empty undo history: nothing to lose
  auto pass = guard.request(s, Then::open("/x/a.tavrin"));
  EXPECT_EQ(pass.step, UnsavedGuard::Step::Proceed);
  EXPECT_EQ(pass.then, Then::open("/x/a.tavrin"));

  change_tempo(s, 95.0);
  EXPECT_EQ(guard.request(s, Then{Then::Kind::Quit}).step, UnsavedGuard::Step::Ask);
  EXPECT_TRUE(guard.prompting());
  EXPECT_EQ(unsaved_alert(s.project().name).message, "要保存对「Song」的修改吗？");
  // A second guarded action while the alert is open is dropped; the first one stays.
  EXPECT_EQ(guard.request(s, Then{Then::Kind::NewProject}).step, UnsavedGuard::Step::BringToFront);
  auto r = guard.answer(1);
  EXPECT_EQ(r.next, UnsavedGuard::Next::Discard);
  EXPECT_EQ(r.then, Then{Then::Kind::Quit});
  EXPECT_FALSE(guard.prompting());

  struct Case {
    std::optional<int> index;
    UnsavedGuard::Next next;
  };
  for (const Case& c : {Case{0, UnsavedGuard::Next::Save}, Case{2, UnsavedGuard::Next::Drop},
                        Case{std::nullopt, UnsavedGuard::Next::Drop}}) {
    ASSERT_EQ(guard.request(s, Then{Then::Kind::CloseProject}).step, UnsavedGuard::Step::Ask);
    auto a = guard.answer(c.index);
    EXPECT_EQ(a.next, c.next);
    EXPECT_EQ(a.then.has_value(), c.next == UnsavedGuard::Next::Save);
  }

  ASSERT_TRUE(save_document(s, home.root() / "a.tavrin", std::nullopt));
  EXPECT_EQ(guard.request(s, Then{Then::Kind::Quit}).step, UnsavedGuard::Step::Proceed);
}

TEST(Save, PanelStartAndFileName) {
  StateFixture f;
  auto& s = *f.state;
  EXPECT_EQ(plan_save(s, false, "/home/me"), SaveStart(SavePanel{"/home/me/Music", "Song.tavrin"}));
  EXPECT_EQ(plan_save(s, true, std::nullopt), SaveStart(SavePanel{"/", "Song.tavrin"}));
  s.path = "/songs/a.tavrin";
  EXPECT_EQ(plan_save(s, false, "/home/me"), SaveStart(fs::path("/songs/a.tavrin")));
  EXPECT_EQ(plan_save(s, true, "/home/me"), SaveStart(SavePanel{"/songs", "Song.tavrin"}));

  const std::pair<const char*, const char*> cases[] = {{"/m/song", "/m/song.tavrin"},
                                                       {"/m/song.json", "/m/song.json"},
                                                       {"/m/.hidden", "/m/.hidden.tavrin"},
                                                       {"/m/a.", "/m/a."}};
  for (const auto& [typed, written] : cases)
    EXPECT_EQ(with_project_extension(typed), fs::path(written)) << typed;
}

// The open panel starts in the open document's folder, else in the folder of the project opened or saved
// last, else at home; a folder that is gone is passed over.
TEST(OpenPanel, StartsAtTheDocumentThenTheLastFolderThenHome) {
  TempHome home;
  const fs::path a = home.root() / "a", b = home.root() / "b", gone = home.root() / "gone";
  fs::create_directories(a);
  fs::create_directories(b);
  RecentList last_b, last_gone, none;
  last_b.remember(b / "x.tavrin", "x");
  last_b.projects.push_back({a / "older.tavrin", "older"});
  last_gone.remember(gone / "y.tavrin", "y");
  const std::string h = home.home().string();
  struct Case {
    const char* what;
    std::optional<fs::path> document;
    const RecentList* recent;
    std::optional<std::string> home;
    std::optional<fs::path> want;
  };
  const std::vector<Case> cases = {
      {"a saved document", a / "song.tavrin", &last_b, h, a},
      {"untitled: the newest recent project's folder", std::nullopt, &last_b, h, b},
      {"untitled, nothing opened or saved yet", std::nullopt, &none, h, home.home()},
      {"the document's folder deleted", gone / "z.tavrin", &last_b, h, b},
      {"a document path without a folder", fs::path("song.tavrin"), &last_b, h, b},
      {"the last folder deleted", std::nullopt, &last_gone, h, home.home()},
      {"no home either", std::nullopt, &none, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(open_panel_folder(c.document, *c.recent, c.home), c.want) << c.what;
}

TEST(Save, SuccessDeletesOwnAutosavesFailureKeepsThem) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture f;
  auto& s = *f.state;
  change_tempo(s, 90.0);
  ASSERT_TRUE(s.write_autosave(dir));
  const fs::path untitled = s.autosave_path(dir);
  ASSERT_TRUE(fs::exists(untitled));
  EXPECT_EQ(own_autosave_files(s, dir), std::vector<fs::path>{untitled});
  EXPECT_EQ(own_autosave_files(s, fs::path(dir.string() + "/")), std::vector<fs::path>{untitled});
  EXPECT_TRUE(own_autosave_files(s, std::nullopt).empty());

  // Into a folder that cannot exist: the save fails and the autosave stays.
  fs::create_directories(home.root() / "songs");
  std::ofstream(home.root() / "blocker") << "x";
  EXPECT_FALSE(save_document(s, home.root() / "blocker" / "Mine.tavrin", dir));
  EXPECT_TRUE(fs::exists(untitled));
  ASSERT_TRUE(s.status);
  EXPECT_TRUE(s.status->is_error);
  EXPECT_TRUE(s.status->text.starts_with("保存失败："));
  EXPECT_TRUE(s.has_unsaved_changes());

  const fs::path target = home.root() / "songs" / "Mine.tavrin";
  ASSERT_TRUE(save_document(s, target, dir));
  EXPECT_FALSE(fs::exists(untitled));
  EXPECT_FALSE(fs::exists(source_note(untitled)));
  EXPECT_EQ(s.path, target);
  EXPECT_FALSE(s.has_unsaved_changes());
  EXPECT_TRUE(s.own_autosaves.empty());

  // "不保存" deletes the document's own autosave and its companion.
  change_tempo(s, 100.0);
  ASSERT_TRUE(s.write_autosave(dir));
  const fs::path named = s.autosave_path(dir);
  ASSERT_TRUE(fs::exists(source_note(named)));
  discard_own_autosave(s, dir);
  EXPECT_FALSE(fs::exists(named));
  EXPECT_FALSE(fs::exists(source_note(named)));
}

// Saving used to delete whatever autosave had the document's name, and "不保存" could delete another
// session's or project's unrecovered crash copy; only files this process wrote may go.
TEST(Save, NeverDeletesAnAutosaveAnotherSessionWrote) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture crashed;
  change_tempo(*crashed.state, 80.0);
  ASSERT_TRUE(crashed.state->write_autosave(dir));
  const fs::path crash_copy = crashed.state->autosave_path(dir);

  StateFixture f;  // a later session with an untitled project of the same name
  auto& s = *f.state;
  change_tempo(s, 90.0);
  discard_own_autosave(s, dir);  // wrote nothing yet: deletes nothing
  ASSERT_TRUE(s.write_autosave(dir));
  EXPECT_NE(s.autosave_path(dir), crash_copy);
  ASSERT_TRUE(save_document(s, home.root() / "Song.tavrin", dir));
  discard_own_autosave(s, dir);
  EXPECT_TRUE(fs::exists(crash_copy));
  EXPECT_EQ(model::storage::load_project(crash_copy).value().tempo_bpm, 80.0);
}

// "不保存" must not lose the crash copy before the document is really replaced: the window takes the
// files first and deletes them after the replacement.
TEST(Save, OwnAutosavesCanBeTakenBeforeTheDocumentIsReplaced) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture f;
  auto& s = *f.state;
  change_tempo(s, 90.0);
  ASSERT_TRUE(s.write_autosave(dir));
  const std::vector<fs::path> taken = own_autosave_files(s, dir);
  ASSERT_EQ(taken.size(), 1u);
  s.load(model::Project::create("Next"), std::nullopt);
  EXPECT_TRUE(own_autosave_files(s, dir).empty());  // the new document owns nothing yet
  EXPECT_TRUE(fs::exists(taken.front()));
  discard_autosaves(s, taken);
  EXPECT_FALSE(fs::exists(taken.front()));
}

}  // namespace
}  // namespace tavrin::app
