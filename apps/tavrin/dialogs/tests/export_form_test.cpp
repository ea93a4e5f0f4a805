// The export dialog's opening values, tail reading, blocker table, duration texts, save panel answers
// and run texts.
#include "dialogs/export_form.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace tavrin::app::dialogs {
namespace {

namespace fs = std::filesystem;

// Scratch folder for one test, deleted with its contents when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    // `mkdtemp` writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tavrin-dialogs-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    root_ = made != nullptr ? fs::path(made) : fs::temp_directory_path();
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner's rights back first, because entries of a folder without write permission
    // cannot be deleted. Errors go into `ec`, so a test that made no `locked` folder is no
    // problem.
    fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// A song whose only clip ends at tick `end`. A 4/4 bar is 3840 ticks and lasts 2 s at 120 BPM, so
// the tests below can work out positions and times by hand.
model::Project song_with_clip(std::int64_t end) {
  model::Project p = model::Project::create("Song");
  p.tempo_bpm = 120.0;
  p.playlist.clips.push_back(model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, end});
  return p;
}

TEST(ExportForm, OpeningValues) {
  EXPECT_EQ(export_file_stem(""), "未命名工程");
  // U+3000, the ideographic space, counts as blank too. A name that is not blank keeps its outer
  // spaces, as " x " shows.
  EXPECT_EQ(export_file_stem(" \u3000 "), "未命名工程");
  EXPECT_EQ(export_file_stem("a:b/c"), "a_b_c");
  EXPECT_EQ(export_file_stem(" x "), " x ");

  // The four lines walk down the preference: the last folder used, the project's folder, Music
  // under the home folder, then the root when there is no home.
  EXPECT_EQ(export_folder(fs::path("/last"), fs::path("/songs/a.tavrin"), "/home/me"), fs::path("/last"));
  EXPECT_EQ(export_folder(std::nullopt, fs::path("/songs/a.tavrin"), "/home/me"), fs::path("/songs"));
  EXPECT_EQ(export_folder(std::nullopt, std::nullopt, "/home/me"), fs::path("/home/me/Music"));
  EXPECT_EQ(export_folder(std::nullopt, std::nullopt, std::nullopt), fs::path("/"));

  model::Project empty = model::Project::create("a:b");
  const ExportSettings s = open_export_settings(empty, std::nullopt, std::nullopt, "/home/me");
  EXPECT_EQ(s.end, "2:1");  // one bar
  EXPECT_EQ(s.start, "1:1");
  EXPECT_EQ(s.path, fs::path("/home/me/Music/a_b.wav"));
  EXPECT_EQ(s.bitrate_kbps, 256u);
  EXPECT_EQ(s.sample_rate, 48000u);
  EXPECT_EQ(s.bit_depth, 1);
  EXPECT_EQ(s.format, ExportFormat::Wav);
  EXPECT_EQ(s.tail_secs, 2.0);
  // The default length of an empty project is one bar of its own meter, so 6/8 still ends at 2:1
  // although its bar is shorter.
  empty.meter = model::Meter{6, 8};
  EXPECT_EQ(open_export_settings(empty, std::nullopt, std::nullopt, "/h").end, "2:1");
  // 15840 = 4 × 3840 + 480: four full bars and 480 ticks, hence bar 5, beat 1, tick 480.
  EXPECT_EQ(open_export_settings(song_with_clip(15840), std::nullopt, std::nullopt, "/h").end, "5:1:480");
}

TEST(ExportForm, TailTable) {
  struct Case {
    std::string_view text;
    std::optional<double> tail;
  };
  // Both ends, 0 and 10, are accepted. "1,25" shows two rules at once: the comma is read as a
  // point, and the half rounds up to 1.3. "4ss" shows that more than one trailing "s" is dropped.
  const Case cases[] = {{"2.5s", 2.5},      {" 3 ", 3.0},          {"1,25", 1.3},        {"0", 0.0},
                        {"10", 10.0},       {"4ss", 4.0},          {"11", std::nullopt}, {"-1", std::nullopt},
                        {"", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_tail(c.text), c.tail) << c.text;
}

TEST(ExportForm, BlockerTable) {
  TempDir dir;
  fs::create_directories(dir.root() / "folder");
  fs::create_directories(dir.root() / "locked");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // table is checked.
  std::ofstream(dir.root() / "existing.wav") << "x";
  const model::Project song = song_with_clip(3840 * 4);
  const model::Project empty = model::Project::create("Empty");

  struct Case {
    const char* what;
    const model::Project* project;
    ExportRange range;
    std::optional<fs::path> path;
    ExportFormat format;
    bool tail_invalid;
    // No value means the export may start.
    std::optional<std::string> blocker;
  };
  // Most rows break one rule; "empty playlist" also has an invalid tail and so pins the order, the
  // playlist being reported before the tail. The "existing file" row shows that overwriting does
  // not block, and a bad tail does not matter for MIDI.
  const Case cases[] = {
      {"ok", &song, ExportRange::Song, dir.root() / "a.wav", ExportFormat::Wav, false, std::nullopt},
      {"existing file", &song, ExportRange::Song, dir.root() / "existing.wav", ExportFormat::Wav, false,
       std::nullopt},
      {"empty playlist", &empty, ExportRange::Song, dir.root() / "a.wav", ExportFormat::Wav, true,
       "播放列表是空的，没有可导出的内容"},
      {"no loop", &song, ExportRange::Loop, dir.root() / "a.wav", ExportFormat::Wav, false,
       "工程没有循环区间"},
      {"tail", &song, ExportRange::Song, dir.root() / "a.wav", ExportFormat::Aac, true,
       "尾音要在 0–10 秒之间"},
      {"tail ignored for MIDI", &song, ExportRange::Song, dir.root() / "a.mid", ExportFormat::Midi, true,
       std::nullopt},
      {"no path", &song, ExportRange::Song, std::nullopt, ExportFormat::Wav, false, "还没有选择文件"},
      {"no folder", &song, ExportRange::Song, dir.root() / "missing" / "a.wav", ExportFormat::Wav, false,
       "目标文件夹不存在"},
      {"folder is a file", &song, ExportRange::Song, dir.root() / "existing.wav" / "a.wav", ExportFormat::Wav,
       false, "目标文件夹不存在"},
      {"read-only folder", &song, ExportRange::Song, dir.root() / "locked" / "a.wav", ExportFormat::Wav,
       false, "没有写入这个文件夹的权限"},
      {"target is a folder", &song, ExportRange::Song, dir.root() / "folder", ExportFormat::Wav, false,
       "目标是一个文件夹"},
  };
  // Removes just the write right; read and execute stay, so the folder can still be entered and
  // the refusal is about writing. A root user can write despite these bits, so the row expects an
  // ordinary account.
  fs::permissions(dir.root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  for (const auto& c : cases) {
    ExportSettings s;
    s.range = c.range;
    s.path = c.path;
    s.format = c.format;
    // The invalid tail is a separate argument because the settings hold a number and cannot
    // represent unreadable text.
    EXPECT_EQ(export_blocker(s, *c.project, c.tail_invalid), c.blocker) << c.what;
  }
  // A relative target lies in the working folder.
  ExportSettings relative;
  // The parent path of a bare file name is empty, and that must not be taken for a missing folder.
  // The test needs a working folder it may write to.
  relative.path = fs::path("a.wav");
  EXPECT_EQ(export_blocker(relative, song, false), std::nullopt);
}

TEST(ExportForm, DurationTexts) {
  const model::Project song = song_with_clip(3840 * 15);  // 15 bars at 120 BPM: 30 s
  ExportSettings s;
  // The default tail of 2.0 s is added to the 30 s song.
  EXPECT_EQ(export_duration_text(s, song), "00:32.000（含 2.0 s 尾音）");
  s.format = ExportFormat::Midi;
  // MIDI has no tail, so both the extra seconds and the bracketed note disappear.
  EXPECT_EQ(export_duration_text(s, song), "00:30.000");
  s.format = ExportFormat::Aac;
  // 0.25 lies halfway between 0.2 and 0.3: the label shows 0.2, while the total still adds the
  // full 0.250.
  s.tail_secs = 0.25;
  EXPECT_EQ(export_duration_text(s, song), "00:30.250（含 0.2 s 尾音）");  // the text shows one decimal
  const model::Project long_song = song_with_clip(3840 * 400);             // 800 s
  s.format = ExportFormat::Midi;
  EXPECT_EQ(export_duration_text(s, long_song), "13:20.000");  // minutes are not wrapped
  s.range = ExportRange::Loop;
  // The song has no loop markers, so there is no length to show and a dash stands in.
  EXPECT_EQ(export_duration_text(s, song), "—");
}

TEST(ExportForm, RangesSectionsAndDither) {
  model::Project p = song_with_clip(3840 * 8);
  // The loop marker sits between the two sections on purpose: it must neither appear among the
  // names nor shift the index nor end a section.
  p.playlist.markers = {model::Marker{0, "Intro", model::Color(0), model::MarkerKind::Section},
                        model::Marker{1920, "loop", model::Color(0), model::MarkerKind::LoopStart},
                        model::Marker{3840 * 4, "Drop", model::Color(0), model::MarkerKind::Section}};
  EXPECT_EQ(section_names(p), (std::vector<std::string>{"Intro", "Drop"}));
  ExportSettings s;
  // Index 1 counts section markers only, so it is "Drop" at tick 15360 (5:1). As the last section
  // it runs to the end of the song, 8 bars in, at 9:1.
  choose_section(s, 1);
  EXPECT_EQ(section_range_text(s, p), "5:1 – 9:1，结束不含");
  choose_range(s, ExportRange::Section);  // the current kind again: the chosen section stays
  EXPECT_EQ(s.section, 1u);
  choose_range(s, ExportRange::Custom);
  // Going to another kind and back, unlike choosing the same kind again, starts over at the first
  // section.
  choose_range(s, ExportRange::Section);
  EXPECT_EQ(s.section, 0u);
  // "Intro" ends where "Drop" begins, not at the loop marker at tick 1920.
  EXPECT_EQ(section_range_text(s, p), "1:1 – 5:1，结束不含");
  EXPECT_EQ(section_range_text(s, model::Project::create("Empty")),
            "工程没有段落标记（在播放列表的标记栏双击添加）");

  s.bit_depth = 2;  // 32-bit float: no dither, and the box does not change it
  // An ASSERT, because the steps after it only mean something if dither starts switched on.
  ASSERT_TRUE(s.dither);
  EXPECT_FALSE(dither_ticked(s));
  toggle_dither(s);
  EXPECT_TRUE(s.dither);
  s.bit_depth = 1;
  // The stored choice outlived the float depth, so the box is ticked again without being touched.
  EXPECT_TRUE(dither_ticked(s));
  toggle_dither(s);
  EXPECT_FALSE(dither_ticked(s));
}

TEST(ExportForm, SavePanelAnswers) {
  struct Case {
    ExportFormat format;
    std::uint32_t rate;
    const char* chosen;
    const char* path;
    ExportFormat result;
    std::uint32_t result_rate;
  };
  // A path without an extension gets the one of the current format; a known extension wins over
  // the current format, whatever its letter case. Switching to AAC also lowers 96000 to 48000.
  // ".hidden" counts as a bare name, since `std::filesystem` sees no extension in a leading dot,
  // so ".wav" is appended.
  const Case cases[] = {
      {ExportFormat::Aac, 48000, "/m/song", "/m/song.m4a", ExportFormat::Aac, 48000},
      {ExportFormat::Wav, 96000, "/m/take.MIDI", "/m/take.MIDI", ExportFormat::Midi, 96000},
      {ExportFormat::Midi, 48000, "/m/x.aiff", "/m/x.aiff", ExportFormat::Wav, 48000},
      {ExportFormat::Wav, 96000, "/m/y.M4A", "/m/y.M4A", ExportFormat::Aac, 48000},
      {ExportFormat::Wav, 44100, "/m/.hidden", "/m/.hidden.wav", ExportFormat::Wav, 44100},
  };
  for (const auto& c : cases) {
    ExportSettings s;
    s.format = c.format;
    s.sample_rate = c.rate;
    apply_chosen_path(s, c.chosen);
    EXPECT_EQ(s.path, fs::path(c.path)) << c.chosen;
    EXPECT_EQ(s.format, c.result) << c.chosen;
    EXPECT_EQ(s.sample_rate, c.result_rate) << c.chosen;
  }
}

TEST(ExportForm, SegmentsButtonAndRunTexts) {
  EXPECT_EQ(rate_segment(ExportFormat::Wav, 96000), 2u);
  // A rate the format does not offer selects no segment instead of the nearest one.
  EXPECT_EQ(rate_segment(ExportFormat::Aac, 96000), std::nullopt);
  EXPECT_EQ(rate_segment(ExportFormat::Aac, 44100), 0u);
  EXPECT_EQ(rate_segment(ExportFormat::Wav, 22050), std::nullopt);
  EXPECT_EQ(bitrate_segment(192), 1u);
  EXPECT_EQ(bitrate_segment(320), std::nullopt);
  EXPECT_EQ(export_button_label(ExportFormat::Aac, false), "导出 M4A");
  EXPECT_EQ(export_button_label(ExportFormat::Midi, true), "重试");

  EXPECT_EQ(export_percent(50, 100), 50u);
  // Progress stops at 99 even when all the work is counted; the finish is told by `export_status`.
  EXPECT_EQ(export_percent(100, 100), 99u);
  // A total of zero gives 0 instead of a division by zero, and a negative count below is held at
  // 0.
  EXPECT_EQ(export_percent(5, 0), 0u);
  EXPECT_EQ(export_percent(-5, 10), 0u);
  // 99.9 is cut to 99, not rounded up.
  EXPECT_EQ(export_percent(999, 1000), 99u);

  const ExportStatus failed = export_status(JobState{JobState::Failed{"磁盘空间不够"}});
  EXPECT_EQ(failed.text, "导出失败：磁盘空间不够");
  EXPECT_TRUE(failed.is_error);
  // A cancelled run gets a text but not the error flag, which sets it apart from a failed one.
  EXPECT_EQ(export_status(JobState{JobState::Cancelled{}}).text, "已取消导出");
  EXPECT_FALSE(export_status(JobState{JobState::Cancelled{}}).is_error);
  const ExportStatus done = export_status(JobState{JobState::Done{"/nowhere/song.wav"}});
  EXPECT_EQ(done.text, "导出完成：/nowhere/song.wav");
  EXPECT_FALSE(done.is_error);
}

}  // namespace
}  // namespace tavrin::app::dialogs
