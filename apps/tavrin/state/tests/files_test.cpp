// Loading and saving the open document: revisions, migration and rolling backups, refusals, and the
// path helpers of the start screen.
#include "state/files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fsio.hpp"
#include "fakes.hpp"
#include "model/storage.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

// Checks how AppState loads and saves project files on a real but temporary folder, and how paths
// and times are shown. Tests that write files create a TempHome before the StateFixture, so the
// folder outlives the state that uses it. They put files in place with write_text, which creates
// missing parent folders, call save_to, and then compare the bytes, the folder listing, the saved
// marks and the status text.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as "<missing>", so a failed comparison shows whether the file was absent or
// merely empty.
std::string read_text(const fs::path& p) {
  return base::read_file(p).value_or("<missing>");
}

// Directory order is unspecified, so the names are sorted before they are compared. A folder that
// does not exist gives an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

model::Op tempo(double bpm) {
  model::op::SetProject op;
  op.tempo_bpm = bpm;
  return op;
}

TEST(Load, RevisionNeverGoesBackAndHistoryEmpties) {
  StateFixture f;
  auto& s = *f.state;
  // Ten edits bring the revision from 0 to 10, well above the 3 given to the project loaded below.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(s.edit(tempo(100 + i), "调整速度"));
  ASSERT_EQ(s.project().revision, 10u);
  s.say("kept");
  s.mode = TransportMode::Song;
  s.playing = true;
  s.position = 500;
  f.calls->clear();

  model::Project next = model::Project::create("Next");
  next.revision = 3;
  s.load(std::move(next), fs::path("/tmp/next.tavrin"));
  // The loaded project gets 10 + 1 and not its own 3. A lower number could match one the engine or
  // the saved marks have already seen for the old document.
  EXPECT_EQ(s.project().revision, 11u);
  EXPECT_EQ(s.saved_revision, 11u);
  EXPECT_EQ(s.autosaved_revision, 11u);
  EXPECT_TRUE(s.is_saved());
  EXPECT_TRUE(s.doc.history.undo_entries().empty());
  EXPECT_EQ(s.doc.history.total_bytes(), 0u);
  EXPECT_EQ(s.doc.history.max_entries(), 500u);
  // Loading keeps the message and the transport mode, but stops playback and returns the position
  // to 0.
  EXPECT_EQ(s.status->text, "kept");
  EXPECT_EQ(s.mode, TransportMode::Song);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.position, 0);
  // This is the full engine reset, with "set_mode 1" showing that the kept Song mode is sent
  // again, and with the project under its new revision.
  const std::vector<std::string> expected = {"stop",          "set_mode 1",          "set_pattern p1",
                                             "set_loop true", "set_metronome false", "set_project r11",
                                             "seek 0"};
  EXPECT_EQ(*f.calls, expected);

  // Without a path there is no file that holds this project, so no saved revision is set.
  s.load(model::Project::create("Untitled"), std::nullopt);
  EXPECT_FALSE(s.saved_revision);
  EXPECT_FALSE(s.path);
}

TEST(Save, NewFileWritesNoBackupAndMarksSaved) {
  TempHome home;
  StateFixture f;
  auto& s = *f.state;
  ASSERT_TRUE(s.edit(tempo(128), "调整速度"));
  // The "songs" folder does not exist yet; save_to has to create it.
  const fs::path file = home.root() / "songs" / "a.tavrin";
  ASSERT_TRUE(s.save_to(file));
  EXPECT_EQ(s.path, file);
  EXPECT_TRUE(s.is_saved());
  EXPECT_EQ(s.autosaved_revision, s.project().revision);
  EXPECT_EQ(s.status->text, "已保存");
  EXPECT_FALSE(s.status->is_error);
  // There was no earlier file to preserve, so not even the backup folder appears.
  EXPECT_FALSE(fs::exists(file.parent_path() / ".backup"));
  auto loaded = model::storage::load_project(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->tempo_bpm, 128);
}

TEST(Save, SixSavesKeepFiveRollingBackupsAndLeaveOthersAlone) {
  TempHome home;
  StateFixture f;
  auto& s = *f.state;
  const fs::path file = home.root() / "Song.tavrin";
  const fs::path dir = home.root() / ".backup";
  // These two must survive the pruning: the first belongs to another project, and the second has a
  // letter among its digits and so is not a valid backup name.
  write_text(dir / "Other.tavrin.000000000000001-000001.bak", "x");
  write_text(dir / "Song.tavrin.0000000000000x1-000001.bak", "x");
  ASSERT_TRUE(s.save_to(file));
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(s.edit(tempo(100 + i), "调整速度"));
    // Read before the save, so contents[i] is the version that save number i replaces and backs
    // up.
    contents.push_back(read_text(file));
    ASSERT_TRUE(s.save_to(file));
  }
  const auto backups = model::storage::list_backups(file);
  // Six saves over an existing file made six backups, and the oldest, contents[0], was pruned.
  // backups[0] therefore equals contents[5] and backups[4] equals contents[1].
  ASSERT_EQ(backups.size(), 5u);
  // Newest first: the backups hold the five file versions before the last five saves.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(read_text(backups[i]), contents[5 - i]) << i;
  const auto names = names_in(dir);
  EXPECT_NE(std::find(names.begin(), names.end(), "Other.tavrin.000000000000001-000001.bak"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Song.tavrin.0000000000000x1-000001.bak"), names.end());
  // Backup names: file name, 15-digit milliseconds, 6-digit counter.
  const std::string n = backups[0].filename().string();
  // After the 12 characters of "Song.tavrin." come 15 digits, a dash, 6 digits and the 4
  // characters of ".bak", 38 in all.
  ASSERT_EQ(n.size(), std::string("Song.tavrin.").size() + 15 + 1 + 6 + 4);
  EXPECT_EQ(n[std::string("Song.tavrin.").size() + 15], '-');
}

// A stuck old backup must not cost the user the save: the project is written and the problem shown.
TEST(Save, UndeletableOldBackupStillSavesAndReports) {
  TempHome home;
  StateFixture f;
  auto& s = *f.state;
  const fs::path file = home.root() / "Song.tavrin";
  ASSERT_TRUE(s.save_to(file));
  // Non-empty folders with backup names cannot be removed.
  for (int i = 0; i < 5; ++i)
    write_text(home.root() / ".backup" / ("Song.tavrin.00" + std::to_string(i) + ".bak") / "f", "x");
  // The next save adds a backup to the five planted ones, which forces a removal that cannot
  // succeed.
  ASSERT_TRUE(s.edit(tempo(130), "调整速度"));
  ASSERT_TRUE(s.save_to(file));
  EXPECT_TRUE(s.is_saved());
  EXPECT_NE(read_text(file).find("130"), std::string::npos);
  ASSERT_TRUE(s.status);
  EXPECT_TRUE(s.status->is_error);
  // rfind with position 0 tests for a prefix. The rest of the message holds a path and the
  // system's reason, which are not fixed.
  EXPECT_EQ(s.status->text.rfind("已保存，但旧备份删不掉：remove ", 0), 0u) << s.status->text;
}

TEST(Save, OlderFormatGetsAMigrationBackupOnce) {
  TempHome home;
  const fs::path file = home.root() / "old.tavrin";
  const std::string v3 = R"({"schema_version":3,"name":"Old"})";
  write_text(file, v3);
  StateFixture f;
  auto& s = *f.state;
  ASSERT_TRUE(s.save_to(file));
  const fs::path migration = model::storage::migration_backup_path(file);
  // The old bytes are kept exactly as they were, because the save replaces the file with the
  // current format.
  EXPECT_EQ(read_text(migration), v3);
  // A second old-format file at the same path must not overwrite the first migration backup, so
  // the copy still holds "Old" and not "Changed".
  write_text(file, R"({"schema_version":3,"name":"Changed"})");
  ASSERT_TRUE(s.save_to(file));
  EXPECT_EQ(read_text(migration), v3);
}

TEST(Save, NewerFormatIsRefusedAndNothingIsTouched) {
  TempHome home;
  const fs::path file = home.root() / "new.tavrin";
  const std::string v5 = R"({"schema_version":5})";
  write_text(file, v5);
  StateFixture f;
  auto& s = *f.state;
  // Gives the document an unsaved change, so is_saved can show that the refused save did not mark
  // it as saved.
  ASSERT_TRUE(s.edit(tempo(99), "调整速度"));
  auto r = s.save_to(file);
  ASSERT_FALSE(r);
  const std::string text =
      "this project was saved by a newer version (format v5; this version reads up to v4). Update the "
      "application "
      "to open it; the file has not been changed";
  EXPECT_EQ(r.error().message(), text);
  EXPECT_EQ(s.save_error, text);
  EXPECT_EQ(s.status->text, "保存失败：" + text);
  EXPECT_TRUE(s.status->is_error);
  // The refused path is not adopted, so a later save does not silently aim at the newer file.
  EXPECT_FALSE(s.path);
  EXPECT_FALSE(s.is_saved());
  EXPECT_EQ(read_text(file), v5);
  // The listing proves that the refusal came before any writing: there is no backup folder and no
  // temporary file.
  EXPECT_EQ(names_in(home.root()), (std::vector<std::string>{"home", "new.tavrin"}));

  // A later edit clears the failure mark.
  ASSERT_TRUE(s.edit(tempo(98), "调整速度"));
  EXPECT_FALSE(s.save_error);
}

TEST(Save, EndsTheLiveGestureFirst) {
  TempHome home;
  StateFixture f;
  auto& s = *f.state;
  ASSERT_TRUE(s.add_channel("A", model::Instrument::synth()));
  const Gesture g = s.begin_gesture();
  model::op::SetChannel op;
  op.channel = model::ChannelId("ch1");
  op.pan = 0.5f;
  ASSERT_TRUE(s.edit_live(op, "调整声像", g,
                          std::pair{model::ParamTarget::channel(model::ChannelId("ch1"), "pan"), 0.5f}));
  // Drops the calls made by the setup and the live edit, so the single set_project counted below
  // comes from the save ending the gesture.
  f.calls->clear();
  ASSERT_TRUE(s.save_to(home.root() / "g.tavrin"));
  EXPECT_FALSE(s.live_gesture);
  EXPECT_FALSE(s.engine_stale);
  EXPECT_EQ(testing::count_calls(*f.calls, "set_project"), 1u);
}

TEST(Paths, SupportDirFollowsXdgThenHome) {
  TempHome home;
  // TempHome unsets XDG_DATA_HOME, so the default below HOME applies.
  EXPECT_EQ(support_dir(), home.home() / ".local" / "share" / "tavrin");
  ::setenv("XDG_DATA_HOME", (home.root() / "xdg").c_str(), 1);
  EXPECT_EQ(support_dir(), home.root() / "xdg" / "tavrin");
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask; otherwise the folder would depend
  // on the current directory.
  EXPECT_EQ(support_dir(), home.home() / ".local" / "share" / "tavrin");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // With neither variable there is no folder to name, and the caller gets nullopt instead of a
  // guess. TempHome puts the variables back afterwards.
  EXPECT_EQ(support_dir(), std::nullopt);
}

TEST(Paths, Tilde) {
  TempHome home;
  const std::string h = home.home().string();
  // Home is matched by whole path parts and not by leading characters. In the last case the byte
  // FF is not valid UTF-8 and is shown as the replacement character, EF BF BD.
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {h, "~"},
      {h + "/", "~"},
      {h + "/Music/a.tavrin", "~/Music/a.tavrin"},
      {h + "extra/a.tavrin", h + "extra/a.tavrin"},  // a folder whose name merely begins with home's
      {"/elsewhere/x", "/elsewhere/x"},
      {"/bad/\xff.tavrin", "/bad/\xEF\xBF\xBD.tavrin"},
  };
  for (const auto& c : cases) EXPECT_EQ(tilde(fs::path(c.path)), c.shown) << c.path;
}

TEST(Paths, LocalTimeFormat) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  using namespace std::chrono;
  EXPECT_EQ(local_time(system_clock::time_point(seconds(0))), "1970-01-01 00:00");
  EXPECT_EQ(local_time(system_clock::time_point(seconds(1'700'000'000))), "2023-11-14 22:13");
  // Half a second before the epoch must round down to 23:59 of the day before. Cutting towards
  // zero would show 1970-01-01 00:00.
  EXPECT_EQ(local_time(system_clock::time_point(milliseconds(-500))), "1969-12-31 23:59");
}

}  // namespace
}  // namespace tavrin::app
