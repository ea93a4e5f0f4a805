// The recent-project list file and the autosave files the start screen offers.
#include "state/recent.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/fsio.hpp"
#include "fakes.hpp"
#include "model/storage.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

// Opening the stream truncates, so a second call on the same path replaces the text. Binary mode
// keeps the bytes exactly as given, which the byte comparisons below rely on.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The file is compared byte for byte, indentation and key order included, so any change of layout
// in save fails here even if load still reads the result.
TEST(RecentList, WritesTheDocumentedFormAndReadsItBack) {
  TempHome home;
  const fs::path file = home.root() / "data" / "recent.json";
  RecentList empty;
  ASSERT_TRUE(empty.save(file));
  EXPECT_EQ(base::read_file(file).value(), "{\n  \"projects\": []\n}");
  EXPECT_TRUE(RecentList::load(file).projects.empty());
  // No temporary sibling may stay behind after a successful save.
  EXPECT_FALSE(fs::exists(home.root() / "data" / "recent.json.tmp"));

  RecentList list;
  list.projects = {{"/a/One.tavrin", "One"}, {"/b/Two.tavrin", "二"}};
  ASSERT_TRUE(list.save(file));
  EXPECT_EQ(
      base::read_file(file).value(),
      "{\n  \"projects\": [\n    {\n      \"path\": \"/a/One.tavrin\",\n      \"name\": \"One\"\n    },\n"
      "    {\n      \"path\": \"/b/Two.tavrin\",\n      \"name\": \"二\"\n    }\n  ]\n}");
  EXPECT_EQ(RecentList::load(file).projects, list.projects);
}

// Reading is all or nothing: in "second entry lacks name" the first entry is sound, yet the result
// is 0 entries, not 1. Two forms are still accepted. Unknown keys are ignored at both levels, and
// arrays may replace objects, with values taken by position: the outer array holds the project
// list, and each inner pair is path, then name.
TEST(RecentList, DamagedFilesReadAsEmpty) {
  TempHome home;
  const fs::path file = home.root() / "recent.json";
  const struct {
    const char* name;
    const char* text;
    std::size_t entries;
  } cases[] = {
      {"positional", R"([[["/a", "A"], ["/b", "B"]]])", 2},
      {"unknown keys", R"({"projects":[{"path":"/a","name":"A","x":1}],"y":2})", 1},
      {"second entry lacks name", R"({"projects":[{"path":"/a","name":"A"},{"path":"/b"}]})", 0},
      {"key twice", R"({"projects":[{"path":"/a","path":"/b","name":"A"}]})", 0},
      {"wrong type", R"({"projects":[{"path":3,"name":"A"}]})", 0},
      {"trailing text", R"({"projects":[]} x)", 0},
      {"not json", "nope", 0},
      {"missing projects", "{}", 0},
  };
  for (const auto& c : cases) {
    write_text(file, c.text);
    EXPECT_EQ(RecentList::load(file).projects.size(), c.entries) << c.name;
  }
  // A file that does not exist reads like an empty list, so a first start needs no special case.
  EXPECT_TRUE(RecentList::load(home.root() / "missing.json").projects.empty());
}

TEST(RecentList, RemoveAndRemember) {
  RecentList list;
  list.projects = {{"/a", "A"}, {"/b", "B"}, {"/a", "A again"}, {"/c", "C"}};
  // Removal takes out every entry with the path, not just the first: both "/a" entries go, which
  // leaves "/b" and "/c".
  list.remove("/a");
  EXPECT_EQ(list.projects, (std::vector<RecentEntry>{{"/b", "B"}, {"/c", "C"}}));
  // A path already in the list moves to the front under its new name instead of being added again,
  // so the size stays 2.
  list.remember("/c", "C2");
  EXPECT_EQ(list.projects.front(), (RecentEntry{"/c", "C2"}));
  EXPECT_EQ(list.projects.size(), 2u);
  // Twenty new paths on top of the two present would make 22 entries; the list is capped at 12,
  // with the latest, "/p19", in front.
  for (int i = 0; i < 20; ++i) list.remember(fmt::format("/p{}", i), "P");
  EXPECT_EQ(list.projects.size(), 12u);
  EXPECT_EQ(list.projects.front().path, "/p19");
}

TEST(RecentList, NonUtf8PathFailsTheSaveAndKeepsTheOldFile) {
  TempHome home;
  const fs::path file = home.root() / "recent.json";
  write_text(file, "{\"projects\":[]}");
  RecentList list;
  // The byte 0xff never occurs in valid UTF-8, so this path cannot be written as JSON text. The
  // save has to fail before the existing file is touched.
  list.projects = {{"/bad/\xff", "Bad"}};
  EXPECT_FALSE(list.save(file));
  EXPECT_EQ(base::read_file(file).value(), "{\"projects\":[]}");
}

// An untitled document's autosave is named after the project and the session, with "/" and ":"
// turned into "_" so that the name stays a single path component. Once the document has a path,
// the file stem and a tag made from that path take over.
TEST(Autosave, FileNames) {
  StateFixture f(model::Project::create("A/B:C"));
  auto& s = *f.state;
  const std::string session = s.autosave_session;
  ASSERT_EQ(session.size(), 8u);
  EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(s.autosave_path("/auto"), fs::path("/auto/A_B_C-" + session + ".autosave.tavrin"));
  // Just the last extension is dropped, so "Song.final.tavrin" keeps "Song.final", and a leading
  // dot does not begin an extension.
  const std::pair<const char*, const char*> files[] = {
      {"/songs/Song.final.tavrin", "Song.final"}, {"/songs/.hidden", ".hidden"}, {"/songs/plain", "plain"}};
  for (const auto& [file, stem] : files) {
    s.path = file;
    EXPECT_EQ(s.autosave_path("/auto"),
              fs::path("/auto/" + std::string(stem) + "-" + autosave_path_tag(file) + ".autosave.tavrin"));
  }
  EXPECT_EQ(source_note("/auto/x.autosave.tavrin"), fs::path("/auto/x.autosave.tavrin.source"));
}

// Every untitled project and every project file with the same stem used to share one autosave file, so
// one session or window overwrote another's unrecovered crash copy.
TEST(Autosave, NamesDoNotCollide) {
  // The tag depends on the folder as well as the file name. Equivalent spellings must agree,
  // though, or one project would get several autosaves: "/a/./x/.." reduces to "/a".
  EXPECT_NE(autosave_path_tag("/a/Song.tavrin"), autosave_path_tag("/b/Song.tavrin"));
  EXPECT_EQ(autosave_path_tag("/a/./x/../Song.tavrin"), autosave_path_tag("/a/Song.tavrin"));
  EXPECT_EQ(autosave_path_tag("/a/Song.tavrin"), autosave_path_tag("/a/Song.tavrin"));  // stable

  StateFixture one(model::Project::create("未命名工程"));
  StateFixture two(model::Project::create("未命名工程"));
  // Both projects have the same name and no path, so the session part alone keeps the two files
  // apart.
  EXPECT_NE(one.state->autosave_path("/auto"), two.state->autosave_path("/auto"));
  one.state->path = "/a/Song.tavrin";
  two.state->path = "/b/Song.tavrin";
  EXPECT_NE(one.state->autosave_path("/auto"), two.state->autosave_path("/auto"));

  // A very long name is cut on a character edge, well inside the file-name limit.
  std::string long_text(119, 'x');
  for (int i = 0; i < 100; ++i) long_text += "é";  // byte 120 falls inside the first "é"
  StateFixture long_name(model::Project::create(long_text));
  // The name is 119 + 100 * 2 = 319 bytes, as "é" takes two bytes in UTF-8. A plain cut at 120
  // bytes would keep half of the first "é", so the whole character is dropped and 119 bytes
  // remain.
  const std::string name = long_name.state->autosave_path("/auto").filename().string();
  EXPECT_EQ(name, std::string(119, 'x') + "-" + long_name.state->autosave_session + ".autosave.tavrin");
}

// An autosave needs two things at once: a revision not yet written and 30 seconds since the period
// began. The steps below hold back one, then the other. The fake clock moves only when told to, so
// the edges are exact.
TEST(Autosave, WriterFollowsRevisionsAndTheThirtySecondPace) {
  TempHome home;
  const fs::path folder = home.root() / "data" / "autosave";
  StateFixture f(model::Project::create("Demo"));
  auto& s = *f.state;
  EXPECT_FALSE(s.write_autosave(folder));  // nothing changed since construction
  model::op::SetProject op;
  op.tempo_bpm = 90.0;
  ASSERT_TRUE(s.edit(op, "调整速度"));

  EXPECT_FALSE(s.autosave_tick(f.clock->now(), folder));  // the period started with the state
  f.clock->advance(std::chrono::seconds(29));
  EXPECT_FALSE(s.autosave_tick(f.clock->now(), folder));
  // 29 + 1 = 30 seconds: reaching the limit exactly is enough.
  f.clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(s.autosave_tick(f.clock->now(), folder));
  (void)s.finish_autosaves();  // the copy is written on the writer's thread
  const fs::path file = s.autosave_path(folder);
  EXPECT_EQ(s.autosaved_revision, s.project().revision);
  ASSERT_TRUE(fs::exists(file));
  // The project has no path yet, so there is no source file for a companion to name.
  EXPECT_FALSE(fs::exists(source_note(file)));
  EXPECT_EQ(model::storage::load_project(file).value().tempo_bpm, 90.0);
  f.clock->advance(std::chrono::seconds(30));
  EXPECT_FALSE(s.autosave_tick(f.clock->now(), folder));  // unchanged since

  // With a path the companion names the project file.
  s.path = home.root() / "Song.tavrin";
  ASSERT_TRUE(s.edit(op, "调整速度"));
  // A direct write does not wait for the pace, and the file can be read straight after it, without
  // finish_autosaves.
  ASSERT_TRUE(s.write_autosave(folder));
  const fs::path named = s.autosave_path(folder);
  EXPECT_TRUE(named.filename().string().starts_with("Song-"));
  EXPECT_EQ(base::read_file(source_note(named)).value(), (home.root() / "Song.tavrin").string());
}

TEST(Autosave, DiscoveryOffersUnsavedWorkNewestFirst) {
  TempHome home;
  const fs::path folder = home.root() / "autosave";
  const auto bytes = model::storage::project_to_bytes(model::Project::create("Loose")).value();
  // One shared time base makes the offsets exact, so two files given the same offset really have
  // equal times.
  const auto now = fs::file_time_type::clock::now();

  write_text(folder / "Loose.autosave.tavrin", bytes);
  // Writing a file renews its time, so each time is set after the write. The order checked below
  // then does not depend on how fast the test runs.
  fs::last_write_time(folder / "Loose.autosave.tavrin", now - std::chrono::hours(2));

  // Source saved after the autosave: not offered.
  write_text(folder / "Saved.autosave.tavrin", bytes);
  write_text(source_note(folder / "Saved.autosave.tavrin"), (home.root() / "Saved.tavrin").string());
  fs::last_write_time(folder / "Saved.autosave.tavrin", now - std::chrono::hours(1));
  write_text(home.root() / "Saved.tavrin", bytes);
  fs::last_write_time(home.root() / "Saved.tavrin", now - std::chrono::hours(1));  // equal counts as saved

  // Source older than the autosave: offered with its source.
  write_text(folder / "Older.autosave.tavrin", bytes);
  write_text(source_note(folder / "Older.autosave.tavrin"), (home.root() / "Older.tavrin").string());
  fs::last_write_time(folder / "Older.autosave.tavrin", now - std::chrono::minutes(30));
  write_text(home.root() / "Older.tavrin", bytes);
  fs::last_write_time(home.root() / "Older.tavrin", now - std::chrono::hours(3));

  // Source missing: offered.
  write_text(folder / "Gone.autosave.tavrin", bytes);
  write_text(source_note(folder / "Gone.autosave.tavrin"), (home.root() / "Gone.tavrin").string());
  fs::last_write_time(folder / "Gone.autosave.tavrin", now - std::chrono::minutes(10));

  // Neither of these may be offered: the first has the right suffix but cannot be parsed, the
  // second holds a valid project under the wrong suffix.
  write_text(folder / "Broken.autosave.tavrin", "{not json");
  write_text(folder / "notes.txt", bytes);

  const auto found = find_autosaves(folder);
  std::vector<std::string> names;
  for (const auto& a : found) names.push_back(a.path.filename().string());
  // By age: 10 minutes, 30 minutes, 2 hours. The order in which the files were created is
  // different.
  EXPECT_EQ(names, (std::vector<std::string>{"Gone.autosave.tavrin", "Older.autosave.tavrin",
                                             "Loose.autosave.tavrin"}));
  ASSERT_EQ(found.size(), 3u);
  // The source path is reported even though no file exists there.
  EXPECT_EQ(found[0].source, (home.root() / "Gone.tavrin").string());
  EXPECT_EQ(found[2].source, std::nullopt);
  EXPECT_EQ(found[2].name, "Loose");
  EXPECT_TRUE(find_autosaves(home.root() / "nowhere").empty());

  // This copy has no companion, and the missing note must not stop the deletion.
  discard_autosave(folder / "Loose.autosave.tavrin");
  EXPECT_FALSE(fs::exists(folder / "Loose.autosave.tavrin"));
  discard_autosave(folder / "Gone.autosave.tavrin");
  EXPECT_FALSE(fs::exists(source_note(folder / "Gone.autosave.tavrin")));
  discard_autosave(folder / "Never.autosave.tavrin");  // nothing there: no report, no crash
}

}  // namespace
}  // namespace tavrin::app
