// Export settings, position texts and export jobs run to completion into a temporary folder.
#include <gtest/gtest.h>

#include "base/fsio.hpp"
#include "fakes.hpp"
#include "model/ops.hpp"
#include "state/export_job.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempHome;

// Follows an export from the typed range to the finished file: parse_position and bar_beat convert
// between text and ticks, ExportSettings turns its range choice into a start and end tick, and
// ExportJob::start renders that span to a temporary file that becomes the target. song_with_clip
// supplies the project by applying model ops. Job tests pass the job to finish, which waits for
// its final state, before they look at the folder. A clip_len of zero or less leaves the playlist
// empty.
model::Project song_with_clip(model::Ticks clip_start, model::Ticks clip_len) {
  model::Project p = model::Project::create("Export");
  model::op::AddChannel ch;
  ch.name = "Lead";
  ch.instrument = model::Instrument::synth();
  EXPECT_TRUE(model::apply(p, ch));
  model::op::AddNotes notes;
  // The ids are fixed by the setup: "p1" comes with a newly created project, and "ch1" is the id
  // the first added channel receives.
  notes.pattern = model::PatternId("p1");
  notes.channel = model::ChannelId("ch1");
  notes.notes = {model::NoteSpec{60, 0, 960, 100, false}, model::NoteSpec{67, 960, 960, 100, false}};
  EXPECT_TRUE(model::apply(p, notes));
  if (clip_len > 0) {
    model::op::AddClip clip;
    clip.pattern = model::PatternId("p1");
    clip.start = clip_start;
    clip.length = clip_len;
    EXPECT_TRUE(model::apply(p, clip));
  }
  return p;
}

TEST(ExportRange, Positions) {
  EXPECT_EQ(parse_position(4, 4, "1"), 0);
  // In 3/4 a bar is 3 * 960 = 2880 ticks. Bar 3 starts after two bars at 5760, and beat 2 adds
  // 960, which gives 6720.
  EXPECT_EQ(parse_position(3, 4, "3:2"), 2 * 2880 + 960);
  // Outer spaces and the full-width colon of Chinese input methods are accepted and mean the same
  // as the plain form.
  EXPECT_EQ(parse_position(4, 4, " 2：3 "), parse_position(4, 4, "2:3"));
  EXPECT_EQ(parse_position(4, 4, "1:1:959"), 959);
  // These cover a fifth beat in 4/4, tick 960 (which belongs to the next beat), bar or beat zero,
  // too many parts, and a number too large for 64 bits, which must be refused and not wrap round.
  for (const char* bad : {"1:5", "1:1:960", "1:0", "0:1", "x", "", "1:2:3:4", "-99999999999999999999"}) {
    EXPECT_EQ(parse_position(4, 4, bad), std::nullopt) << bad;
  }
  const struct {
    std::int64_t ticks;
    const char* text;
  } cases[] = {{0, "1:1"}, {3840, "2:1"}, {4000, "2:1:160"}, {-1, "0:4:959"}};
  // The tick part appears only when it is not zero: 4000 = 3840 + 160 gives 2:1:160, while 3840
  // gives plain 2:1. Division rounds down, so -1 is the last tick of bar 0 and not a negative
  // tick.
  for (const auto& c : cases) EXPECT_EQ(bar_beat(4, 4, c.ticks), c.text) << c.ticks;
  EXPECT_EQ(bar_beat(0, 0, 3841), "2:1:1");  // a zero meter counts as 1/1
}

TEST(ExportRange, Resolve) {
  ExportSettings s;
  model::Project empty = model::Project::create("Empty");
  EXPECT_EQ(s.resolve_range(empty).error(), "播放列表是空的，没有可导出的内容");

  model::Project p = song_with_clip(3840, 7680);
  // The clip ends at 3840 + 7680 = 11520. The range begins at 0 and not at the clip, so the
  // silence before it is exported as well.
  EXPECT_EQ(s.resolve_range(p).value(), (std::pair<std::int64_t, std::int64_t>{0, 11520}));

  s.range = ExportRange::Loop;
  EXPECT_EQ(s.resolve_range(p).error(), "工程没有循环区间");
  // A loop whose start equals its end has no length and is treated like a missing loop.
  p.playlist.loop_region = model::LoopRegion{960, 960};
  EXPECT_EQ(s.resolve_range(p).error(), "工程没有循环区间");
  p.playlist.loop_region = model::LoopRegion{960, 1920};
  EXPECT_EQ(s.resolve_range(p).value(), (std::pair<std::int64_t, std::int64_t>{960, 1920}));

  s.range = ExportRange::Custom;
  const struct {
    const char* start;
    const char* end;
    std::expected<std::pair<std::int64_t, std::int64_t>, std::string> want;
  } custom[] = {
      {"1:1", "1:1", std::unexpected(std::string("结束要在起始之后"))},
      {"1:5", "2:1", std::unexpected(std::string("起始要写成「小节:拍」，例如 1:1"))},
      {"1:1", "1:1:960", std::unexpected(std::string("结束要写成「小节:拍」，例如 17:1"))},
      {"2：1", "3", std::pair<std::int64_t, std::int64_t>{3840, 7680}},
  };
  // The start and the end have their own messages, and an end equal to the start is refused. The
  // end "1:1:960" fails as unreadable because ticks stop at 959. A bar without a beat means its
  // first beat, so "3" gives 7680.
  for (const auto& c : custom) {
    s.start = c.start;
    s.end = c.end;
    EXPECT_EQ(s.resolve_range(p), c.want) << c.start << " " << c.end;
  }

  s.range = ExportRange::Section;
  s.section = 0;
  EXPECT_EQ(s.resolve_range(p).error(), "工程没有段落标记（在播放列表的标记栏双击添加）");
  auto marker = [](model::Ticks at, model::MarkerKind kind) {
    model::Marker m;
    m.at = at;
    m.kind = kind;
    return m;
  };
  // Out of position order on purpose: the marker at 1920 lies before the section at 3840.
  p.playlist.markers = {marker(0, model::MarkerKind::Section), marker(100, model::MarkerKind::LoopStart),
                        marker(3840, model::MarkerKind::Section), marker(1920, model::MarkerKind::Section),
                        marker(10000, model::MarkerKind::Section)};
  // The index counts only Section markers, in list order, so the LoopStart marker is skipped. A
  // section ends at the next listed section that lies after its start: index 1 starts at 3840,
  // passes over 1920 and ends at 10000. The last one, at 10000, gets 3840 ticks, one 4/4 bar,
  // although the clip ends at 11520.
  const std::pair<std::size_t, std::pair<std::int64_t, std::int64_t>> sections[] = {
      {0, {0, 3840}}, {1, {3840, 10000}}, {2, {1920, 10000}}, {3, {10000, 13840}}};
  for (const auto& [i, want] : sections) {
    s.section = i;
    EXPECT_EQ(s.resolve_range(p).value(), want) << i;
  }
  p.playlist.markers = {marker(3840, model::MarkerKind::Section)};
  s.section = 0;
  EXPECT_EQ(s.resolve_range(p).value(),
            (std::pair<std::int64_t, std::int64_t>{3840, 11520}));  // the song end
  // One past the last section gives an error, so a stale index after markers are deleted does not
  // export something else.
  s.section = 1;
  EXPECT_FALSE(s.resolve_range(p));
}

TEST(ExportRange, FormatSetsExtensionAndRate) {
  ExportSettings s;
  s.path = "/out/song.wav";
  s.sample_rate = 96000;
  s.set_format(ExportFormat::Aac);
  EXPECT_EQ(s.path, fs::path("/out/song.m4a"));
  // Choosing AAC lowers 96000 to 48000. A rate it can take, such as 44100 below, is left alone.
  EXPECT_EQ(s.sample_rate, 48000u);
  s.sample_rate = 44100;
  s.set_format(ExportFormat::Midi);
  EXPECT_EQ(s.path, fs::path("/out/song.mid"));
  s.set_format(ExportFormat::Aac);
  EXPECT_EQ(s.sample_rate, 44100u);
}

// Runs a job to its end; fails the test when it takes absurdly long.
JobState finish(const ExportJob& job) {
  // On a timeout the optional is empty. The expectation then fails the test, and a Failed state is
  // returned so that callers can still inspect a value.
  auto st = job.wait_for(60s);
  EXPECT_TRUE(st.has_value());
  return st.value_or(JobState{JobState::Failed{"timed out"}});
}

TEST(ExportJob, WavMidiAndAacFilesAppearWhole) {
  TempHome home;
  const model::Project p = song_with_clip(0, 3840);
  const struct {
    ExportFormat format;
    const char* file;
    // Offset of the four identifying bytes. An MP4 file begins with a four-byte box size, so
    // "ftyp" stands at 4, while RIFF and MThd open their files.
    std::size_t magic_at;
    const char* magic;
  } cases[] = {{ExportFormat::Wav, "out.wav", 0, "RIFF"},
               {ExportFormat::Midi, "out.mid", 0, "MThd"},
               {ExportFormat::Aac, "out.m4a", 4, "ftyp"}};
  for (const auto& c : cases) {
    ExportSettings s;
    s.format = c.format;
    s.path = home.root() / c.file;
    s.tail_secs = 0.1;
    s.sample_rate = 44100;
    s.bit_depth = 1;
    auto job = ExportJob::start(p, s, {0, 3840}, std::nullopt);
    // The temporary file sits in the target's own folder, so the final rename stays within one
    // file system. Its name is a dot, the target name, a varying part and ".part", for example
    // ".out.wav." at the front.
    EXPECT_EQ(job.temp_path().parent_path(), home.root());
    EXPECT_TRUE(job.temp_path().filename().string().starts_with(std::string(".") + c.file + "."));
    EXPECT_TRUE(job.temp_path().filename().string().ends_with(".part"));
    const JobState st = finish(job);
    ASSERT_TRUE(std::holds_alternative<JobState::Done>(st.value)) << c.file;
    EXPECT_EQ(std::get<JobState::Done>(st.value).path, *s.path);
    EXPECT_TRUE(job.rendered());
    if (c.format != ExportFormat::Midi) {
      EXPECT_GT(job.total(), 3840);  // the tail counts
      EXPECT_EQ(job.done(), job.total());
    }
    const std::string bytes = base::read_file(*s.path).value_or("");
    // Checked with ASSERT because substr throws when its start lies beyond the end of the string.
    ASSERT_GT(bytes.size(), c.magic_at + 4) << c.file;
    EXPECT_EQ(bytes.substr(c.magic_at, 4), c.magic) << c.file;
    EXPECT_FALSE(fs::exists(job.temp_path()));
  }
}

TEST(ExportJob, RenderRefusalsBecomeUserTexts) {
  TempHome home;
  const model::Project p = song_with_clip(0, 3840);
  const struct {
    std::uint32_t rate;
    // In ticks. At 120 BPM a second is 1920 ticks, so 7 * 3600 * 1920 is the 25200 seconds quoted
    // in the last message.
    std::pair<std::int64_t, std::int64_t> range;
    const char* text;
  } cases[] = {
      {500, {0, 3840}, "不支持的采样率 500"},
      {48000, {0, 0}, "范围是空的"},
      {48000, {0, std::int64_t{7} * 3600 * 1920}, "范围太长（25200 秒）"},
  };
  for (const auto& c : cases) {
    ExportSettings s;
    s.path = home.root() / "x.wav";
    s.tail_secs = 0;
    s.sample_rate = c.rate;
    // The job is a temporary here. It lives until the end of the full expression, which is long
    // enough for finish to wait on it.
    const JobState st = finish(ExportJob::start(p, s, c.range, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<JobState::Failed>(st.value)) << c.text;
    EXPECT_EQ(std::get<JobState::Failed>(st.value).text, c.text);
    EXPECT_FALSE(fs::exists(*s.path));
  }
  // Counts everything left in the folder, so a forgotten temporary file would fail the test too,
  // whatever its name.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(home.root()), {}).size(), 1u);  // only "home"
}

TEST(ExportJob, CancelledJobsLeaveNoFiles) {
  TempHome home;
  const model::Project p = song_with_clip(0, 3840);
  for (ExportFormat format : {ExportFormat::Wav, ExportFormat::Aac}) {
    ExportSettings s;
    s.format = format;
    s.path = home.root() / (format == ExportFormat::Wav ? "c.wav" : "c.m4a");
    s.sample_rate = 44100;
    // Ten minutes of song: far longer than the time between start and cancel.
    auto job = ExportJob::start(p, s, {0, std::int64_t{600} * 1920}, std::nullopt);
    job.cancel();
    // Waiting comes before the file checks, because cancel is a request and the job may still be
    // removing its temporary file when it returns.
    const JobState st = finish(job);
    EXPECT_TRUE(std::holds_alternative<JobState::Cancelled>(st.value));
    EXPECT_FALSE(fs::exists(*s.path));
    EXPECT_FALSE(fs::exists(job.temp_path()));
  }
}

TEST(ExportJob, FailedWritesAndRenamesKeepTheTarget) {
  TempHome home;
  const model::Project p = song_with_clip(0, 3840);
  ExportSettings s;
  s.format = ExportFormat::Midi;
  s.path = home.root() / "missing-folder" / "x.mid";
  // The job does not create the missing parent folder; it fails and passes on the system's reason.
  JobState st = finish(ExportJob::start(p, s, {0, 3840}, std::nullopt));
  ASSERT_TRUE(std::holds_alternative<JobState::Failed>(st.value));
  EXPECT_EQ(std::get<JobState::Failed>(st.value).text, "写不进文件：No such file or directory");

  // The target is a folder with content: the rename fails, the folder stays, the temporary file goes.
  s.path = home.root() / "taken.mid";
  // create_directories turns the target path itself into a folder with something in it, which a
  // file cannot be renamed over.
  fs::create_directories(*s.path / "inside");
  auto job = ExportJob::start(p, s, {0, 3840}, std::nullopt);
  st = finish(job);
  ASSERT_TRUE(std::holds_alternative<JobState::Failed>(st.value));
  EXPECT_TRUE(std::get<JobState::Failed>(st.value).text.starts_with("写不进文件："));
  EXPECT_TRUE(fs::is_directory(*s.path / "inside"));
  EXPECT_FALSE(fs::exists(job.temp_path()));
}

}  // namespace
}  // namespace tavrin::app
