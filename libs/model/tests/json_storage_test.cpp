// Whole project files: load through migration and the load check, save atomically, mend old counters.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "base/fsio.hpp"
#include "base/json_fast_parse.hpp"
#include "base/tests/temp_dir.hpp"
#include "json_test_util.hpp"
#include "model/document_json.hpp"
#include "model/ops.hpp"
#include "model/storage.hpp"

namespace fs = std::filesystem;
using namespace tavrin::model;
using namespace tavrin::model::storage;

namespace {

using tavrin::base::testing::TempDir;

// A failed read comes back as a marker text instead of stopping the test, so comparing it with
// real file content fails and shows the marker in the report.
std::string slurp(const fs::path& p) {
  auto r = tavrin::base::read_file(p);
  return r ? *r : std::string("<unreadable>");
}

// ASSERT_TRUE leaves just this helper when the write fails; the calling test records the failure
// and runs on.
void put(const fs::path& p, std::string_view bytes) {
  ASSERT_TRUE(tavrin::base::write_bytes_atomic(p, bytes));
}

// Folds both outcomes into one string, so a table of cases can compare a success ("<ok>") and a
// failure with the same EXPECT_EQ.
std::string load_error(std::string_view bytes) {
  auto r = project_from_slice(bytes);
  return r ? std::string("<ok>") : r.error().message();
}

// EXPECT is used because the fatal ASSERT macros need a function returning void. On failure the
// empty string lets the caller go on, with the failure already recorded.
std::string to_bytes(const Project& p) {
  auto r = project_to_bytes(p);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::string();
}

// The fixture passes through the real writer and is parsed back, so the tree has the member names
// and shapes of a saved file. Tests edit this tree to make broken or older files that the model
// types could not express.
Json rich_doc() {
  return *tavrin::base::parse_json(to_bytes(json_fixtures::rich_project()));
}

// The order of a directory iterator is unspecified, so the names are sorted before a test compares
// the list. Subfolders are listed by name but not entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The application's save: overwrite check, rotating backup, bytes, atomic write.
std::expected<void, StorageError> save(const fs::path& target, const Project& p) {
  // This check comes first so that a refused target, such as a file from a newer format, gets no
  // backup either.
  if (auto r = check_overwrite(target); !r) return r;
  if (auto r = write_backup(target); !r) return std::unexpected(r.error());
  // The whole text is made before the target is touched. A value that cannot be written therefore
  // ends the save here, with the old file still in place.
  auto bytes = project_to_bytes(p);
  if (!bytes) return std::unexpected(bytes.error());
  return write_bytes_atomic(target, *bytes);
}

}  // namespace

TEST(ProjectFile, GoldenFilesLoadAndSaveToTheSameBytes) {
  for (const char* name : {"new_project.json", "rich_project.json"}) {
    std::string golden = slurp(std::string(TAVRIN_SOURCE_DIR) + "/libs/model/tests/data/" + name);
    auto p = project_from_slice(golden);
    ASSERT_TRUE(p) << name << ": " << p.error().message();
    // Comparing bytes and not values also pins member order, spacing and number formatting, which
    // a comparison of loaded projects would miss.
    EXPECT_EQ(to_bytes(*p), golden) << name;
  }
  // The other direction: the project built in memory must come back equal, so a field lost by both
  // writer and reader shows up here.
  auto rich = project_from_slice(to_bytes(json_fixtures::rich_project()));
  ASSERT_TRUE(rich);
  EXPECT_EQ(*rich, json_fixtures::rich_project());
}

TEST(ProjectFile, LoadFailuresWordForWord) {
  // Builds a fresh document for each call, so one row's damage cannot leak into the next row.
  auto with = [](auto change) {
    Json doc = rich_doc();
    change(doc);
    return doc.dump();
  };
  // One change can raise several problems. Giving the third channel the id ch1 repeats an id and
  // also leaves the pattern row and the automation that name ch10 without their channel, so three
  // messages are joined with "; ".
  struct Case {
    std::string bytes;
    // The whole message is compared. The routing cycle message counts tracks from 1 while the file
    // counts from 0: setting output 0 on tracks[2] is reported as Insert 3 (3) leading to Insert 1
    // (1).
    std::string message;
  } cases[] = {
      {"{}", "not a valid project: not a project file: there is no schema_version"},
      {"[]", "not a valid project: not a project file: there is no schema_version"},
      {R"({"schema_version":"4"})", "not a valid project: schema_version \"4\" is not a version number"},
      {R"({"schema_version":4.0})", "not a valid project: schema_version 4.0 is not a version number"},
      {R"({"schema_version":null})", "not a valid project: schema_version null is not a version number"},
      {R"({"schema_version":[4]})", "not a valid project: schema_version [4] is not a version number"},
      {R"({"schema_version":0})", "not a valid project: no migration from schema version 0"},
      {R"({"schema_version":5,"name":7})",
       "this project was saved by a newer version (format v5; this version reads up to v4). Update the "
       "application to open it; the file has not been changed"},
      {R"({"schema_version":3,"playlist":{"automation":[1]}})",
       "not a valid project: migrating from schema version 3: an automation lane is not an object"},
      {R"({"schema_version":4})", "not a valid project: missing field `name`"},
      {R"({"schema_version":2,"name":"x","tempo_bpm":"x"})",
       "not a valid project: invalid type: string \"x\", expected f64"},
      {with([](Json& d) { d["mixer"]["master"]["output"] = -1; }),
       "not a valid project: invalid value: integer `-1`, expected usize"},
      // Problems of the load check, joined in the order reported.
      {with([](Json& d) {
         // Two fields are broken at once to show that the check goes on after the first problem
         // and reports both, tempo before swing.
         d["tempo_bpm"] = 10;
         d["swing"] = 2;
       }),
       "not a valid project: tempo_bpm 10 is outside 20..=999; swing 2 is outside 0..=1"},
      {with([](Json& d) { d["channels"][1]["instrument"]["program"] = 128; }),
       "not a valid project: channel ch2: bank 8 / program 128 out of range"},
      {with([](Json& d) { d["channels"][0]["mixer_track"] = 9; }),
       "not a valid project: channel ch1: mixer track 9 does not exist"},
      {with([](Json& d) { d["channels"][2]["id"] = "ch1"; }),
       "not a valid project: channel id ch1 is used twice; pattern p1 row ch10: no such channel; pattern p1 "
       "automation: Instrument { channel: ChannelId(\"ch10\"), param: \"flt_cutoff\" } is not a parameter of "
       "this "
       "project"},
      {with([](Json& d) {
         // Exchanging the first and third notes keeps every note valid by itself, so the order is
         // the one thing left to complain about.
         auto& notes = d["patterns"][0]["rows"]["ch10"]["notes"];
         std::swap(notes[0], notes[2]);
       }),
       "not a valid project: pattern p1 row ch10: notes are not sorted"},
      {with([](Json& d) { d["playlist"]["clips"][1]["pattern"] = "p9"; }),
       "not a valid project: clip clip2: no pattern p9"},
      {with([](Json& d) { d["playlist"]["clips"][1]["id"] = "clip1"; }),
       "not a valid project: clip id clip1 is used twice"},
      {with([](Json& d) { d["playlist"]["tracks"] = Json::array(); }),
       "not a valid project: 0 playlist tracks, expected 1..=64; clip clip1: no playlist track 0; clip "
       "clip2: no "
       "playlist track 1; automation clip clip3: no playlist track 2; automation clip clip4: no playlist "
       "track 3; "
       "automation clip clip5: no playlist track 4"},
      {with([](Json& d) { d["mixer"]["tracks"][2]["output"] = 0; }),
       "not a valid project: the mixer routing has a cycle: Insert 1 (1) \xE2\x86\x92 Insert 3 (3) "
       "\xE2\x86\x92 Insert 1 (1)"},
      {with([](Json& d) { d["mixer"]["tracks"][0]["effects"][1]["params"]["sidechain"] = 1.5; }),
       "not a valid project: effect fx2: parameter \"sidechain\" = 1.5 is not a valid value"},
      {with([](Json& d) { d["mixer"]["master"]["is_send"] = true; }),
       "not a valid project: the master has an output, sends or is a send track"},
      {with([](Json& d) { d["playlist"]["automation"][0]["points"][0]["tension"] = 1.5; }),
       "not a valid project: automation clip clip3: point tension 1.5 is outside -1..=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.bytes), c.message) << c.bytes;

  auto empty = load_error("");
  EXPECT_EQ(empty, "not a valid project: EOF while parsing a value at line 1 column 0");
  auto trailing = load_error(to_bytes(Project::create("x")) + "\n x");
  EXPECT_EQ(trailing, "not a valid project: trailing characters at line 2 column 2");
}

TEST(ProjectFile, NestingDepthIsLimited) {
  Json doc = rich_doc();
  // The root object counts as a level too. With kDocumentMaxDepth arrays inside it the text is
  // kDocumentMaxDepth + 1 levels deep.
  std::string deep(kDocumentMaxDepth, '[');
  deep += std::string(kDocumentMaxDepth, ']');
  std::string text = doc.dump();
  // Position 1 is just after the opening brace, so the new member comes first and the limit is hit
  // before any real field is read.
  text.insert(1, "\"x\":" + deep + ",");  // one level under the root: one too many
  auto message = load_error(text);
  // rfind with position 0 tests for a prefix. The column is left out because it depends on where
  // the parser gives up.
  EXPECT_EQ(message.rfind("not a valid project: recursion limit exceeded at line 1 column ", 0), 0u)
      << message;

  std::string fits = doc.dump();
  // Dropping one bracket at each end leaves kDocumentMaxDepth - 1 arrays, which with the root is
  // exactly the limit. The load also shows that an unknown member such as "x" is ignored.
  fits.insert(1, "\"x\":" + deep.substr(1, deep.size() - 2) + ",");
  EXPECT_EQ(load_error(fits), "<ok>");
}

TEST(ProjectFile, OlderVersionsLoadThroughEveryStep) {
  // Version 3 files keep song-level lanes under "playlist"."automation"; this song has none.
  Json doc = rich_doc();
  // The rich file holds clips in this member, which an older version number would make the
  // migration read as lanes. It goes from both the document and the expected project.
  doc["playlist"].erase("automation");
  Project expected = json_fixtures::rich_project();
  expected.playlist.automation.clear();
  // Each number enters the chain of migrations at a different step. The rest of the document
  // already has its current shape, so the steps must also leave such fields as they are.
  for (int version : {1, 2, 3}) {
    doc["schema_version"] = version;
    auto p = project_from_slice(doc.dump());
    ASSERT_TRUE(p) << version << ": " << p.error().message();
    EXPECT_EQ(*p, expected) << version;
    EXPECT_EQ(p->schema_version, 4u);
  }
}

// A version 3 song kept its automation lanes on the song; they become disabled clips, and the file has
// no "ids" at all: every counter is derived from the identifiers the file holds.
TEST(ProjectFile, VersionThreeLanesBecomeClipsAndCountersAreMended) {
  Json doc = rich_doc();
  doc["schema_version"] = 3;
  doc.erase("ids");
  // These lanes replace the clips of the rich file, leaving clip2 as its highest clip id. The
  // first lane ends at 3841, one past 3840, and the second has no points: the two cases for
  // deriving a length.
  doc["playlist"]["automation"] = Json::parse(
      R"([{"target":{"type":"channel","channel":"ch1","param":"pan"},"points":[{"at":0,"value":0.5},{"at":3841,"value":-0.5}]},
          {"target":{"type":"effect","effect":"fx3","param":"ceiling"},"points":[]}])");
  auto p = project_from_slice(doc.dump());
  ASSERT_TRUE(p) << p.error().message();
  const auto& clips = p->playlist.automation;
  ASSERT_EQ(clips.size(), 2u);
  // New clips are numbered after the highest one present: clip1 and clip2 are pattern clips, so
  // the lanes become clip3 and clip4 in their old order.
  EXPECT_EQ(clips[0].id, ClipId("clip3"));
  // The last point at 3841 does not fit in 3840, so the length becomes 7680. The lane without
  // points below still gets 3840, not zero.
  EXPECT_EQ(clips[0].length, 7680);
  EXPECT_EQ(clips[0].track, 0u);
  EXPECT_EQ(clips[0].start, 0);
  EXPECT_FALSE(clips[0].enabled);
  EXPECT_EQ(clips[1].id, ClipId("clip4"));
  EXPECT_EQ(clips[1].length, 3840);
  // The counters stand for channel, pattern, clip, effect and note, and each holds the next number
  // to hand out. The migrated clips count as well: clip4 is the highest, so the clip counter is 5.
  EXPECT_EQ(p->ids, (IdCounters{11, 3, 5, 4, 4}));
}

// A counter at or below a number in use would hand out an identifier twice, so loading takes the
// larger of the stored counter and the highest number found plus one.
TEST(ProjectFile, LaggingOrMissingCountersAreRaisedPastTheHighestIds) {
  struct Case {
    const char* ids;  // the "ids" member, or null to leave it out
    // With clip5 the highest clip in the file, a missing or lagging clip counter becomes 6, while
    // a stored 9 is kept. Members absent from a partial "ids" are derived in the same way.
    IdCounters expected;
  } cases[] = {
      {nullptr, {11, 3, 6, 4, 4}},
      {R"({"clip":9})", {11, 3, 9, 4, 4}},
      {R"({"channel":2,"pattern":1,"clip":1,"effect":1,"note":1})", {11, 3, 6, 4, 4}},
      {R"({"channel":50,"pattern":60,"clip":70,"effect":80,"note":90})", {50, 60, 70, 80, 90}},
  };
  for (const auto& c : cases) {
    Json doc = rich_doc();
    doc.erase("ids");
    if (c.ids != nullptr) doc["ids"] = Json::parse(c.ids);
    auto p = project_from_slice(doc.dump());
    ASSERT_TRUE(p) << (c.ids ? c.ids : "no ids") << ": " << p.error().message();
    EXPECT_EQ(p->ids, c.expected) << (c.ids ? c.ids : "no ids");
  }
  // The note counter follows notes in every pattern; ids that are not "<prefix><number>" are left alone.
  Json doc = rich_doc();
  doc.erase("ids");
  // The new id has no number to count, and ch10 remains the highest channel, so the channel
  // counter still comes out as 11.
  doc["channels"][1]["id"] = "bass";
  // The row needs the renamed channel, since the load check refuses rows of unknown channels. Its
  // note 77 sits in the second pattern and must lift the note counter to 78.
  doc["patterns"][1]["rows"]["bass"] =
      Json::parse(R"({"notes":[{"id":77,"pitch":1,"start":0,"length":1,"velocity":1}]})");
  auto p = project_from_slice(doc.dump());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->ids.note, 78u);
  EXPECT_EQ(p->ids.channel, 11u);
}

TEST(ProjectFile, NonFiniteValuesAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  fs::path target = dir.path / "song.tavrin";
  Project p = json_fixtures::rich_project();
  // Puts a good file at the target first, so the failed save below has something it could damage.
  ASSERT_TRUE(save(target, p));
  const std::string before = slurp(target);

  p.channel_mut(0).pan = INFINITY;
  auto bytes = project_to_bytes(p);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(),
            "not a valid project: the number at channels[0].pan is not finite (inf)");
  auto r = save(target, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(slurp(target), before);
  for (const auto& name : names_in(dir.path)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A project of a few megabytes is written in pieces while it is made: the file holds the very bytes of
// project_to_bytes; a value that cannot be written, met after pieces went out, fails with its place and
// leaves the old file whole.
TEST(ProjectFile, StreamedSaveWritesTheSameBytes) {
  TempDir dir;
  const fs::path target = dir.path / "song.tavrin";
  Project p = json_fixtures::rich_project();
  // Forty patterns of 1500 notes make 60000 notes, enough to pass the size asserted below.
  for (int k = 0; k < 40; ++k) {
    Pattern pat;
    pat.id = p.ids.issue_pattern();
    pat.name = "Big " + std::to_string(k);
    PatternRow row;
    for (int n = 0; n < 1500; ++n)
      row.notes.push_back(Note{p.ids.issue_note(), static_cast<Pitch>(40 + n % 40),
                               static_cast<Ticks>(n) * 120, 100, static_cast<std::uint8_t>(1 + n % 127),
                               n % 5 == 0});
    pat.rows[p.channels[0]->id] = std::move(row);
    p.patterns.emplace_back(std::move(pat));
  }
  const std::string want = to_bytes(p);
  // Guards the test itself: if the format became much more compact, the text might no longer be
  // long enough to go out in pieces.
  ASSERT_GT(want.size(), std::size_t{3} << 20);
  // The last argument is a size hint. Nothing, the exact size and half of it must all give the
  // same file, so a wrong hint may cost time but not change bytes.
  for (std::size_t hint : {std::size_t{0}, want.size(), want.size() / 2}) {
    auto saved = save_project_atomic(target, p, hint);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, want.size());
    EXPECT_EQ(slurp(target), want);
  }

  // The bad value goes into the last pattern, so the text of all the patterns before it has been
  // produced by the time it is met.
  p.patterns.back().mut().automation.push_back(AutomationLane{
      ParamTarget::channel(p.channels[0]->id, "pan"), true, {{0, NAN, CurveShape::Linear, 0.0F}}});
  auto failed = save_project_atomic(target, p, want.size());
  ASSERT_FALSE(failed);
  // The streamed save must report the same place and wording as the plain writer, so callers need
  // not know which one ran.
  EXPECT_EQ(failed.error().message(), project_to_bytes(p).error().message());
  EXPECT_NE(
      failed.error().message().find("patterns[" + std::to_string(p.patterns.size() - 1) + "].automation[0]"),
      std::string::npos)
      << failed.error().message();
  // Called before the folder is listed, because the listing must show the song alone. That list
  // also shows that save_project_atomic makes no backup folder by itself.
  tavrin::base::finish_removals();
  EXPECT_EQ(slurp(target), want);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"song.tavrin"});
}

// Saving through the kept record texts gives the plain writer's bytes after every kind of edit: records
// changed in place (the texts hold the only other handle, so a change must make a new record), grown,
// reordered, removed, repeated, and a fault, which empties the texts. `anew` is how many records had to
// be written again: the unchanged ones are never.
TEST(ProjectFile, KeptRecordTextsGiveThePlainBytes) {
  TempDir dir;
  const fs::path target = dir.path / "song.tavrin";
  Project p = json_fixtures::rich_project();
  // Lives through the whole table, so what one edit leaves behind is what the next one finds.
  RecordTexts texts;
  struct Edit {
    const char* what;
    std::function<void(Project&)> change;
    std::size_t anew;
  };
  // Counts records by address, not by content. Two handles to the same record count once, which is
  // why repeating a pattern adds nothing to write.
  auto distinct_records = [](const Project& q) {
    std::set<const void*> seen;
    for (const auto& c : q.channels) seen.insert(&*c);
    for (const auto& pat : q.patterns) seen.insert(&*pat);
    for (const auto& t : q.mixer.tracks) seen.insert(&*t);
    seen.insert(&*q.mixer.master);
    return seen.size();
  };
  const std::size_t records = distinct_records(p);
  // The edits build on one another, so their order matters: moving or inserting a row changes
  // which record a later index means and how many must be written again.
  const std::vector<Edit> edits = {
      {"first write", [](Project&) {}, records},
      {"nothing", [](Project&) {}, 0},
      {"project fields only",
       [](Project& q) {
         // Tempo and playlist clips lie outside the shared records, so the output changes while no
         // record text has to be made again.
         q.tempo_bpm = 90.25;
         q.playlist.clips.pop_back();
       },
       0},
      {"a channel's gain", [](Project& q) { q.channel_mut(1).gain_db = -7.5F; }, 1},
      {"notes added to a pattern",
       [](Project& q) {
         // Both notes go to one row of one pattern, so a single record is replaced however many
         // notes are added.
         ASSERT_TRUE(apply_batch(
             q, {op::AddNotes{q.patterns[0]->id,
                              ChannelId("ch10"),
                              {NoteSpec{72, 960, 240, 99, false}, NoteSpec{48, 0, 1, 1, true}}}}));
       },
       1},
      {"patterns and channels reordered",
       [](Project& q) {
         // Handles change places here, not contents. Kept texts must follow the record and not its
         // index, or both patterns would count as changed.
         std::swap(q.patterns[0], q.patterns[1]);
         std::rotate(q.channels.begin(), q.channels.begin() + 1, q.channels.end());
       },
       0},
      {"a pattern shrinks", [](Project& q) { q.pattern_mut(1).rows.clear(); }, 1},
      {"a channel and a mixer track removed",
       [](Project& q) {
         q.channels.erase(q.channels.begin());
         q.mixer.tracks.pop_back();
       },
       0},
      {"the master and one track",
       [](Project& q) {
         // The master is a record of its own, so this edit and the track's new name make two.
         q.master_mut().fader_db = 1.5F;
         q.track_mut(0).name = "Drums";
       },
       2},
      {"one record twice", [](Project& q) { q.patterns.push_back(q.patterns[0]); }, 0},
      {"a removed record back again", [](Project& q) { q.patterns.pop_back(); }, 0},
  };
  // Turn about: the text in one buffer, and the file written straight from the kept texts.
  bool to_file = false;
  // The first edit goes to the buffer, the second to the file, and so on. Both ways share the same
  // texts, so each must leave them fit for the other.
  for (const auto& e : edits) {
    e.change(p);
    std::string kept;
    if (to_file) {
      auto saved = save_project_atomic(target, p, 0, &texts);
      ASSERT_TRUE(saved) << e.what << ": " << saved.error().message();
      kept = slurp(target);
      EXPECT_EQ(*saved, kept.size()) << e.what;
    } else {
      ASSERT_TRUE(write_project_json(kept, p, 0, {}, texts)) << e.what;
    }
    to_file = !to_file;
    EXPECT_EQ(kept, to_bytes(p)) << e.what;
    // Equal bytes alone would also pass if everything were written again each time; this count
    // proves the reuse.
    EXPECT_EQ(texts.last_written(), e.anew) << e.what;
    EXPECT_EQ(texts.size(), distinct_records(p)) << e.what;  // records no longer there are let go
  }

  // A fault in a record names its place in the document as the plain writer does, nothing is kept, and
  // the file stays as it was.
  const std::string before = slurp(target);
  p.channel_mut(1).pan = NAN;
  std::string bad;
  auto failed = write_project_json(bad, p, 0, {}, texts);
  ASSERT_FALSE(failed);
  // This writer gives the bare message. The save to a file further down puts "not a valid project:
  // " in front of it.
  EXPECT_EQ(failed.error().message(), "the number at channels[1].pan is not finite (NaN)");
  EXPECT_EQ(texts.size(), 0u);
  p.channel_mut(1).pan = 0.5F;
  std::string mended;
  ASSERT_TRUE(write_project_json(mended, p, 0, {}, texts));
  EXPECT_EQ(mended, to_bytes(p));
  // The fault emptied the texts, so every record is written anew, though just one channel has
  // changed since the last good write.
  EXPECT_EQ(texts.last_written(), distinct_records(p));
  // Straight to the file: the fault stops the save before anything is written.
  p.channel_mut(1).pan = NAN;
  auto unsaved = save_project_atomic(target, p, 0, &texts);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().message(),
            "not a valid project: the number at channels[1].pan is not finite (NaN)");
  EXPECT_EQ(slurp(target), before);
}

TEST(ProjectFile, FailedSavesLeaveTheOldFileWhole) {
  TempDir dir;
  fs::path target = dir.path / "song.tavrin";
  Project p = json_fixtures::rich_project();
  ASSERT_TRUE(save(target, p));
  const std::string old_bytes = slurp(target);
  ::chmod(target.c_str(), 0640);
  p.name = "changed";

  // A stale temporary file with the very name the next save would take does not stop it.
  const std::uint64_t s = tavrin::base::next_tmp_seq();
  fs::path stale = target;
  stale += "." + std::to_string(::getpid()) + "-" + std::to_string(s + 1) + ".tmp";
  put(stale, "half a file");
  auto bytes = project_to_bytes(p);
  ASSERT_TRUE(bytes);
  // Called directly and not through save(), so that this very write is the one to meet the
  // occupied name.
  ASSERT_TRUE(write_bytes_atomic(target, *bytes));
  EXPECT_EQ(slurp(target), *bytes);
  EXPECT_EQ(slurp(stale), "half a file");
  struct stat st {};
  // The rename puts a new file under the old name, so the mode 0640 survives only if the writer
  // copies it over.
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
  // Removed here so that the last check of this test sees only temporaries left by the failing
  // writes.
  fs::remove(stale);

  // The rename cannot happen (a folder stands at the target): the folder is untouched, no temporary stays.
  fs::path folder = dir.path / "folder.tavrin";
  // A folder with something in it cannot be replaced by renaming a file over it, so the write gets
  // as far as its last step and must then clean up.
  fs::create_directories(folder / "inside");
  auto replace = write_bytes_atomic(folder, *bytes);
  ASSERT_FALSE(replace);
  EXPECT_EQ(replace.error().message().rfind("replace " + folder.string() + ": ", 0), 0u)
      << replace.error().message();
  EXPECT_TRUE(fs::is_directory(folder / "inside"));

  // The target's folder cannot be made: a file stands where it should be.
  auto create = write_bytes_atomic(target / "x.tavrin", *bytes);
  ASSERT_FALSE(create);
  EXPECT_EQ(create.error().message().rfind("create folder " + target.string() + ": ", 0), 0u)
      << create.error().message();

  // The temporary file cannot be created in a read-only folder (not testable as root, who may write anyway).
  if (::geteuid() != 0) {
    ::chmod(dir.path.c_str(), 0555);
    auto write = write_bytes_atomic(target, "new");
    ::chmod(dir.path.c_str(), 0755);
    // The folder's permissions are restored before this check, since a failing ASSERT returns at
    // once and would leave it read-only. The message is matched up to the dot, after which the
    // changing temporary name follows.
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().message().rfind("write " + target.string() + ".", 0), 0u)
        << write.error().message();
  }
  // The disk fills up in the middle of the write (a file size limit stands in for a full disk).
  {
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write call returns an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Lowers just the soft limit; the hard one stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto full = write_bytes_atomic(target, std::string(10000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // Limit and handler are put back before the assertions, since both apply to the whole process
    // and an early return would carry them into later tests.
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message().rfind("write " + target.string() + ".", 0), 0u)
        << full.error().message();
  }
  // After all the failures above, the target must still hold the bytes of the last write that
  // succeeded.
  EXPECT_EQ(slurp(target), *bytes);
  auto reread = load_project(target);
  ASSERT_TRUE(reread) << reread.error().message();
  EXPECT_EQ(reread->name, "changed");
  for (const auto& name : names_in(dir.path)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  (void)old_bytes;
}

TEST(ProjectFile, OlderFileGetsOneMigrationBackupAndNewerIsNeverOverwritten) {
  TempDir dir;
  fs::path target = dir.path / "song.tavrin";
  Json doc = rich_doc();
  doc["schema_version"] = 3;
  const std::string v3 = doc.dump();
  put(target, v3);

  auto loaded = load_project(target);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(slurp(target), v3) << "loading writes nothing";
  EXPECT_FALSE(fs::exists(migration_backup_path(target)));

  ASSERT_TRUE(save(target, *loaded));
  // At the first save the file on disk is still version 3, and its exact bytes are set aside
  // before it is replaced.
  EXPECT_EQ(slurp(migration_backup_path(target)), v3);
  EXPECT_EQ(saved_version(slurp(target)), 4u);
  loaded->name = "second";
  // By now the file on disk is version 4, so this save has nothing to migrate and must leave the
  // earlier backup alone.
  ASSERT_TRUE(save(target, *loaded));
  EXPECT_EQ(slurp(migration_backup_path(target)), v3) << "written once, never overwritten";

  fs::path newer = dir.path / "newer.tavrin";
  doc["schema_version"] = 5;
  const std::string v5 = doc.dump();
  put(newer, v5);
  auto refused = load_project(newer);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<StorageError::TooNew>(refused.error().value));
  // The project being saved is a valid version 4 one; the refusal comes from the file already on
  // disk. It happens before the backup step, hence no backup of either kind below.
  auto over = save(newer, *loaded);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(),
            "this project was saved by a newer version (format v5; this version reads up to v4). Update the "
            "application to open it; the file has not been changed");
  EXPECT_EQ(slurp(newer), v5);
  EXPECT_FALSE(fs::exists(migration_backup_path(newer)));
  EXPECT_FALSE(fs::exists(dir.path / ".backup" / "newer.tavrin")) << "no rotating backup either";
}

TEST(ProjectFile, MissingFileIsAReadError) {
  TempDir dir;
  auto r = load_project(dir.path / "none.tavrin");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("read " + (dir.path / "none.tavrin").string() + ": ", 0), 0u)
      << r.error().message();
  // The chain printed to people names the system's reason once ("No such file or directory" twice before).
  EXPECT_EQ(r.error().chain(), "read " + (dir.path / "none.tavrin").string() + ": No such file or directory");
}

// Damaged files: random byte edits of a rich file never crash the loader; whatever loads saves and
// loads again unchanged, and the fast parse agrees with the careful one on every damaged text.
TEST(ProjectFile, DamagedFilesAreRefusedOrReadConsistently) {
  const std::string good = to_bytes(json_fixtures::rich_project());
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937_64 rng(5);
  const char alphabet[] = "{}[]:,\"\\0123456789.-+eEtruefalsn \n\x80\xC3\xA9u";
  int loaded = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string text = good;
    // One to three edits for each text: few enough that some texts still load, which the second
    // half of the loop needs.
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      const std::size_t at = rng() % text.size();
      // The subtraction leaves out the terminating zero of the array, so it is not among the bytes
      // put in.
      const char c = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 3) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          // Removes one to eight bytes; erase stops at the end of the text when fewer remain.
          text.erase(at, 1 + rng() % 8);
          break;
      }
    }
    auto fast = tavrin::base::parse_json_fast(text, kDocumentMaxDepth);
    auto careful = tavrin::base::parse_json(text, {.max_depth = kDocumentMaxDepth});
    // The check runs one way: the fast parser may turn down a text the careful one takes, but
    // whatever it accepts must be accepted there too and give the same tree.
    if (fast) {
      ASSERT_TRUE(careful) << text;
      ASSERT_EQ(fast->dump(), careful->dump()) << text;
    }
    auto p = project_from_slice(text);
    // Being refused is a proper outcome for a damaged file, so it ends this round without a
    // failure.
    if (!p) continue;
    ++loaded;
    auto again = project_from_slice(to_bytes(*p));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *p);
  }
  // Without this the test could pass with every text refused and the save and reload part never
  // run.
  EXPECT_GT(loaded, 10);
}
