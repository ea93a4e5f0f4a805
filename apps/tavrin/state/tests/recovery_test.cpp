// Restoring and discarding autosaves from the start screen.
#include "state/recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fsio.hpp"
#include "fakes.hpp"
#include "model/storage.hpp"
#include "state/guard.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

// Builds on disk what a crashed session would leave, and returns the matching entry without going
// through find_autosaves. The tempo of 133 marks the copy's content, so a test can tell that it
// was really loaded. The checks use EXPECT because gtest's ASSERT macros need a function returning
// void.
Autosave make_copy(const fs::path& dir, const std::string& name, std::optional<std::string> source) {
  const fs::path file = dir / (name + ".autosave.tavrin");
  fs::create_directories(dir);
  auto project = model::Project::create(name);
  project.tempo_bpm = 133.0;
  EXPECT_TRUE(model::storage::write_bytes_atomic(file, model::storage::project_to_bytes(project).value()));
  if (source) std::ofstream(source_note(file)) << *source;
  // The source is moved from here, so the companion has to be written first.
  return Autosave{file, name, std::move(source), fs::last_write_time(file)};
}

TEST(Recovery, RestoresIntoTheDocumentAsNeverSaved) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  const fs::path song = home.home() / "Beat.tavrin";
  std::ofstream(song) << "{}";
  // A folder with a project's name: the path exists but is not a file, so it must not become the
  // document's path.
  fs::create_directories(home.home() / "Folder.tavrin");

  struct Case {
    const char* name;
    std::optional<std::string> source;
    std::optional<fs::path> path;
  };
  // The document gets its path back just when the source is still there as a file; otherwise it is
  // restored as untitled.
  const Case cases[] = {
      {"Beat", song.string(), song},
      {"Gone", (home.home() / "Gone.tavrin").string(), std::nullopt},
      {"Folder", (home.home() / "Folder.tavrin").string(), std::nullopt},
      {"Fresh", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new state for each case, so that no path or status carries over from the one before.
    StateFixture f;
    auto& s = *f.state;
    const Autosave copy = make_copy(dir, c.name, c.source);
    ASSERT_TRUE(recover_autosave(s, copy)) << c.name;
    EXPECT_EQ(s.project().tempo_bpm, 133.0);
    EXPECT_EQ(s.path, c.path) << c.name;
    // Holds for "Beat" too: getting the path back does not make the restored content count as
    // saved.
    EXPECT_FALSE(s.saved_revision);
    EXPECT_EQ(s.status->text, fmt::format("已恢复「{}」，记得保存", c.name));
    EXPECT_FALSE(s.status->is_error);
    EXPECT_TRUE(fs::exists(copy.path));  // restoring deletes nothing
  }
  // The home folder at the start of the source path is shortened to "~".
  EXPECT_EQ(autosave_title(make_copy(dir, "Beat", song.string())), "「Beat」有没保存的修改 · ~/Beat.tavrin");
  EXPECT_EQ(autosave_title(make_copy(dir, "Fresh", std::nullopt)), "「Fresh」还没有保存过");
}

// A restored copy belongs to the restored document: saving the document removes it, like its own.
TEST(Recovery, SavingTheRestoredDocumentRemovesTheCopy) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture f;
  auto& s = *f.state;
  const Autosave copy = make_copy(dir, "Fresh", std::nullopt);
  ASSERT_TRUE(recover_autosave(s, copy));
  // The copy's name carries no session part, so ownership comes from the restore and not from a
  // match with autosave_path.
  EXPECT_EQ(own_autosave_files(s, dir), std::vector<fs::path>{copy.path});
  ASSERT_TRUE(save_document(s, home.root() / "Fresh.tavrin", dir));
  EXPECT_FALSE(fs::exists(copy.path));
}

TEST(Recovery, DamagedCopyChangesNothingAndDiscardDeletesBoth) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture f;
  auto& s = *f.state;
  Autosave copy = make_copy(dir, "Beat", "/nowhere/Beat.tavrin");
  // Cuts the valid copy down to broken JSON but leaves its companion, so the discard below has two
  // files to delete.
  std::ofstream(copy.path, std::ios::trunc) << "{not json";
  const auto revision = s.project().revision;
  EXPECT_FALSE(recover_autosave(s, copy));
  // An unchanged revision shows that the open document was not replaced before the copy proved
  // unreadable.
  EXPECT_EQ(s.project().revision, revision);
  EXPECT_TRUE(s.status->is_error);
  EXPECT_TRUE(s.status->text.starts_with("恢复失败：")) << s.status->text;

  discard_recovered_autosave(s, copy);
  EXPECT_FALSE(fs::exists(copy.path));
  EXPECT_FALSE(fs::exists(source_note(copy.path)));
  EXPECT_EQ(s.status->text, "已丢弃「Beat」的自动保存");
  discard_recovered_autosave(s, copy);  // already gone: still fine
}

}  // namespace
}  // namespace tavrin::app
