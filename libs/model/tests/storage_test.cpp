/*
 * Checks how saved project text is parsed, migrated to version 4 and protected by backups. The
 * first tests hand JSON text straight to the parser and the migration steps. The later ones put
 * files into a temporary folder with write, run the overwrite check or the backup rotation on
 * them, and look at what is on disk afterwards. Many expected messages are compared word for word,
 * so rewording one in the library means changing it here too.
 */
#include "model/storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/fsio.hpp"
#include "base/tests/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tavrin::model::storage;
using Json = nlohmann::ordered_json;

namespace {

using tavrin::base::testing::TempDir;

// Folds both outcomes into one string, so a table can compare them directly. An input that is
// wrongly accepted shows up as "<ok>", which matches no expected message.
std::string error_text(std::string_view bytes) {
  auto r = parse_and_migrate(bytes);
  return r ? std::string("<ok>") : r.error().message();
}

// ASSERT_TRUE leaves only this helper, not the calling test, and needs a void function. Some
// callers write below folders they never create, so they count on the write making them.
void write(const fs::path& p, std::string_view bytes) {
  ASSERT_TRUE(tavrin::base::write_bytes_atomic(p, bytes));
}
// Dereferences the result unchecked, so the file must exist.
std::string read(const fs::path& p) {
  return *tavrin::base::read_file(p);
}

}  // namespace

// The cases run from no envelope at all to a fault inside a migration step. 4.0 is refused
// although it equals 4, because the version must be an integer, and 4294967296 is 2^32, one past
// the 32-bit range.
TEST(Storage, EnvelopeErrors) {
  struct Case {
    const char* bytes;
    const char* message;
  } cases[] = {
      {"[]", "not a valid project: not a project file: there is no schema_version"},
      {"{}", "not a valid project: not a project file: there is no schema_version"},
      {R"({"schema_version":"4"})", "not a valid project: schema_version \"4\" is not a version number"},
      {R"({"schema_version":4.0})", "not a valid project: schema_version 4.0 is not a version number"},
      {R"({"schema_version":-1})", "not a valid project: schema_version -1 is not a version number"},
      {R"({"schema_version":4294967296})",
       "not a valid project: schema_version 4294967296 is not a version number"},
      {R"({"schema_version":0})", "not a valid project: no migration from schema version 0"},
      {R"({"schema_version":5})",
       "this project was saved by a newer version (format v5; this version reads up to v4). Update the "
       "application to open it; the file has not been changed"},
      {R"({"schema_version":3,"playlist":{"automation":[1]}})",
       "not a valid project: migrating from schema version 3: an automation lane is not an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.bytes), c.message) << c.bytes;
  auto empty = error_text("");
  // rfind with position 0 can match only at the start, so a result of 0 means the text has that
  // prefix. Wording between prefix and position is left open.
  EXPECT_EQ(empty.rfind("not a valid project: ", 0), 0u) << empty;
  EXPECT_NE(empty.find(" at line 1 column 0"), std::string::npos) << empty;
  auto trailing = error_text("{\"schema_version\":4}\nx");
  EXPECT_NE(trailing.find(" at line 2 column"), std::string::npos) << trailing;
}

TEST(Storage, OlderVersionsMigrateStepByStep) {
  auto v1 = parse_and_migrate(R"({"schema_version":1,"name":"a"})");
  auto v3 = parse_and_migrate(R"({"schema_version":3,"name":"a"})");
  ASSERT_TRUE(v1 && v3);
  // Versions 1 and 3 must end in the same document. Comparing the dump as well pins the key order,
  // which ordered_json keeps.
  EXPECT_EQ(*v1, *v3);
  EXPECT_EQ(v1->dump(), R"({"schema_version":4,"name":"a"})");
}

TEST(Storage, VersionThreeAutomationBecomesDisabledClips) {
  auto doc = parse_and_migrate(R"({"schema_version":3,"ids":{"clip":5},"playlist":{
      "clips":[{"id":"clip1"},{"id":"clip7"}],
      "automation":[{"target":1,"points":[{"at":3841},{"at":1.5}]},{"id":"x","points":[]}]}})");
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& lanes = (*doc)["playlist"]["automation"];
  // The length is the furthest point rounded up to whole units of 3840, so 3841 gives 7680. New
  // ids start past both the counter 5 and the existing clip7, hence clip8.
  EXPECT_EQ(
      lanes[0].dump(),
      R"({"target":1,"points":[{"at":3841},{"at":1.5}],"id":"clip8","track":0,"start":0,"length":7680,"enabled":false})");
  // The lane's own id "x" is replaced, and without points it still gets one unit of 3840. Two new
  // ids move the counter from 8 to 10.
  EXPECT_EQ(lanes[1]["id"], "clip9");
  EXPECT_EQ(lanes[1]["length"], 3840);
  EXPECT_EQ((*doc)["ids"]["clip"], 10);

  // The counter is raised even when no lane needs an id: clip9 lifts 3 to 10, while 12 is already
  // high enough and stays.
  struct Case {
    const char* ids;
    int expect;
  } cases[] = {{R"({"clip":3})", 10}, {R"({"clip":12})", 12}};
  for (const auto& c : cases) {
    auto d = parse_and_migrate(std::string(R"({"schema_version":3,"ids":)") + c.ids +
                               R"(,"playlist":{"clips":[{"id":"clip9"}],"automation":[]}})");
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["ids"]["clip"], c.expect) << c.ids;
  }
  // With no automation key the step adds neither an empty list nor an ids object.
  auto none = parse_and_migrate(R"({"schema_version":3,"playlist":{"clips":[]}})");
  EXPECT_EQ(none->dump(), R"({"schema_version":4,"playlist":{"clips":[]}})");
}

// The nested 9 is ignored in favour of the top-level 3. Text after the object still gives no
// version, so finding the key early is not enough.
TEST(Storage, SavedVersionReadsOnlyTheVersion) {
  EXPECT_EQ(saved_version(R"({"a":[1,{"schema_version":9}],"schema_version":3})"), 3u);
  EXPECT_EQ(saved_version(R"({"schema_version":null})"), std::nullopt);
  EXPECT_EQ(saved_version(R"({"schema_version":"4"})"), std::nullopt);
  EXPECT_EQ(saved_version(R"({"schema_version":4} x)"), std::nullopt);
  EXPECT_EQ(saved_version("[4]"), std::nullopt);
  EXPECT_EQ(saved_version(""), std::nullopt);
}

TEST(Storage, OverwriteCheckRefusesNewerAndBacksUpOlderOnce) {
  TempDir t;
  fs::path newer = t.path / "newer.tavrin";
  write(newer, R"({"schema_version":5})");
  auto r = check_overwrite(newer);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<StorageError::TooNew>(r.error().value));
  // A refusal must leave the newer file's bytes as they were.
  EXPECT_EQ(read(newer), R"({"schema_version":5})");

  fs::path older = t.path / "older.tavrin";
  write(older, R"({"schema_version":3})");
  ASSERT_TRUE(check_overwrite(older));
  EXPECT_EQ(read(migration_backup_path(older)), R"({"schema_version":3})");
  // The content changes between the two checks, so a second backup replacing the first would be
  // noticed below.
  write(older, R"({"schema_version":3,"x":1})");
  ASSERT_TRUE(check_overwrite(older));
  EXPECT_EQ(read(migration_backup_path(older)), R"({"schema_version":3})");
  // A missing file passes, since there is nothing to overwrite.
  EXPECT_TRUE(check_overwrite(t.path / "missing.tavrin"));
}

TEST(Storage, RotatingBackupsSkipUnchangedAndKeepFive) {
  TempDir t;
  fs::path song = t.path / "song.tavrin";
  write(song, "v0");
  ASSERT_TRUE(write_backup(song)->written);
  write(song, "v1");
  ASSERT_TRUE(write_backup(song)->written);
  EXPECT_FALSE(write_backup(song)->written);  // the newest backup already equals the file
  // With v0 and v1 this makes nine written backups, of which v4 to v8 remain. The list is newest
  // first.
  for (int i = 2; i < 9; ++i) {
    write(song, "v" + std::to_string(i));
    auto r = write_backup(song);
    ASSERT_TRUE(r && r->written && r->problems.empty());
  }
  auto list = list_backups(song);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(read(list.front()), "v8");
}

TEST(Storage, ListBackupsMatchesOnlyThisProjectsNames) {
  TempDir t;
  fs::path song = t.path / "song.tavrin";
  for (const char* name : {"song.tavrin.x.bak", "other.tavrin.1-2.bak", "song.tavrin.1-2.bak.tmp",
                           "song.tavrin..bak", "song.tavrin.000000000000001-000001.bak"})
    write(t.path / ".backup" / name, "x");
  // An empty middle part is accepted, a letter there is not. The order agrees with descending
  // names, as "0" sorts above ".".
  auto list = list_backups(song);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].filename(), "song.tavrin.000000000000001-000001.bak");
  EXPECT_EQ(list[1].filename(), "song.tavrin..bak");
}

// An old backup that cannot be deleted must not cost the user the save: it is reported instead.
TEST(Storage, UndeletableOldBackupIsReportedNotFatal) {
  TempDir t;
  fs::path song = t.path / "song.tavrin";
  // Non-empty folders with backup names cannot be removed.
  for (int i = 0; i < 5; ++i)
    write(t.path / ".backup" / ("song.tavrin.00" + std::to_string(i) + ".bak") / "f", "x");
  // Five backup names exist already, so this one makes six and the oldest, 000, has to go. Its
  // folder holds a file, so the removal fails.
  write(song, "new");
  auto r = write_backup(song);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->written);
  ASSERT_EQ(r->problems.size(), 1u);
  EXPECT_EQ(r->problems[0].message().rfind(
                "remove " + (t.path / ".backup" / "song.tavrin.000.bak").string() + ": ", 0),
            0u);
}
