// The listen tools' shared machinery and the render, analyze_audio, compare, play_range and stop tools.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "agent/tests/listen_fixture.hpp"
#include "agent/tests/temp_cache.hpp"

namespace tavrin::agent::testing {
namespace {

namespace fs = std::filesystem;
using namespace listen;

// A file that can't be opened gives an empty string, not an error, so a missing file shows up as a
// failed content or size check in the caller. Binary mode keeps the bytes exact, which the size
// checks on WAV files rely on.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The session carries just the store. With no render target passed either, obtain can answer from
// kept renders or refuse.
Session store_session(std::shared_ptr<RenderStore> store) {
  Session s;
  s.renders = std::move(store);
  return s;
}

TEST(ListenStore, IdsGrowAndTheOldestLeave) {
  auto store = std::make_shared<RenderStore>();
  Session s = store_session(store);
  EXPECT_EQ(obtain(s, std::string("r1"), std::nullopt).error().text,
            "没有渲染 r1；这次会话里还留着的有：（没有）。不传 render 会重新渲染一次。");
  // Nine keeps into a store that holds eight: r1 is pushed out by the ninth. The numbers come from
  // a running count and not from the store's size, so an id that has left is not reused by a later
  // render.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(keep(*store, StoredRender{}), fmt::format("r{}", i + 1));
  EXPECT_EQ(
      obtain(s, std::string("r1"), std::nullopt).error().text,
      "没有渲染 r1；这次会话里还留着的有：r2、r3、r4、r5、r6、r7、r8、r9。不传 render 会重新渲染一次。");
  EXPECT_TRUE(obtain(s, std::string("r9"), std::nullopt).has_value());
  // Ids are matched exactly. Neither letter case nor surrounding spaces are forgiven, unlike the
  // paths in ResolvePath, which are trimmed.
  EXPECT_FALSE(obtain(s, std::string("R9"), std::nullopt).has_value());
  EXPECT_FALSE(obtain(s, std::string(" r9"), std::nullopt).has_value());
  EXPECT_EQ(obtain(s, std::nullopt, std::nullopt).error().text, "内部错误：没有渲染目标");
}

TEST(ListenStore, FingerprintFollowsSamplesAndRate) {
  std::vector<dsp::StereoFrame> a{{0.1f, -0.2f}, {0.3f, 0.0f}};
  auto b = a;
  EXPECT_EQ(fingerprint(a, 48000), fingerprint(b, 48000));
  // 64 hex digits are the full 32 bytes of a SHA-256 digest.
  EXPECT_EQ(fingerprint(a, 48000).size(), 64u);
  // A change from 0.0 to 1e-30 is far below hearing but alters the sample's bits, and that must be
  // enough for a different fingerprint. A comparison with a tolerance would miss it.
  b[1].right = 1e-30f;
  EXPECT_NE(fingerprint(a, 48000), fingerprint(b, 48000));
  EXPECT_NE(fingerprint(a, 48000), fingerprint(a, 44100));
  // SHA-256 of the four rate bytes of 0 alone.
  EXPECT_EQ(fingerprint({}, 0), "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119");
}

// The arguments after the project are bars, pattern, tail and stems. The same project is changed
// step by step, so the order matters: the empty playlist is tested before the clip is added, and
// the 4/4 ranges before the meter changes.
TEST(ListenTarget, RangesLabelsAndRefusals) {
  model::Project p = model::Project::create("t");
  auto empty = target(p, Bars{std::uint32_t{3}}, std::nullopt, std::nullopt, false);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text,
            "播放列表是空的，没有可渲染的歌。先用 arrange 把 Pattern 排上去（例如 {\"text\":\"1: p1 "
            "x4\"}），或者传 "
            "pattern 只渲染一个 Pattern。");
  // A single pattern can be rendered while the playlist is still empty. It is found by its name
  // here, yet the label uses its id, p1. A tail of false becomes a tail of exactly 0 seconds.
  auto alone = target(p, std::nullopt, std::string("Pattern 1"), false, true);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->what, "pattern p1");
  EXPECT_EQ(alone->tail_seconds, 0.0);
  EXPECT_TRUE(alone->stems);
  p.playlist.clips.push_back(model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 3840});
  auto three = target(p, Bars{std::uint32_t{3}}, std::nullopt, true, false);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->what, "song bars 3-3");
  EXPECT_EQ(three->file_tag, "song-bars3-3");
  // A tail of true leaves the length unset instead of giving a number, which keeps it distinct
  // from the explicit 0.0 above.
  EXPECT_FALSE(three->tail_seconds.has_value());
  // Bars count from 1 and the last one is included, while the tick range ends just past it. At
  // 3840 ticks to a 4/4 bar, bar 3 runs from 2 * 3840 = 7680 to 3 * 3840 = 11520.
  EXPECT_EQ(three->range, (std::pair<model::Ticks, model::Ticks>{7680, 11520}));
  p.meter = model::Meter{6, 8};
  auto six = target(p, Bars{std::string("2-3")}, std::string("p1"), std::nullopt, false);
  // The bar length follows the meter: 6/8 is six eighths of 480 ticks, 2880 in all, so bars 2-3
  // run from 2880 to 3 * 2880 = 8640.
  EXPECT_EQ(six->range, (std::pair<model::Ticks, model::Ticks>{2880, 8640}));
  EXPECT_EQ(six->what, "pattern p1 bars 2-3");
  EXPECT_EQ(six->file_tag, "p1-bars2-3");
  // A range that runs backwards is refused, not swapped, and an unknown pattern does not fall back
  // to the song.
  EXPECT_FALSE(target(p, Bars{std::string("4-2")}, std::nullopt, std::nullopt, false).has_value());
  EXPECT_FALSE(target(p, std::nullopt, std::string("p9"), std::nullopt, false).has_value());
}

TEST_F(ListenTest, ResolvePath) {
  ::setenv("HOME", "/Users/x", 1);
  // Each case gives the open project's file, the text typed and the path wanted. A relative path
  // starts at the project's folder, or at /o when there is no project. Surrounding spaces are
  // dropped, a leading "~/" becomes HOME, but "~user" stays an ordinary name. The result is
  // normalised: "./sub//a.wav/" beside /p/song.tavrin gives /p/sub/a.wav.
  struct Case {
    std::optional<fs::path> project;
    std::string text;
    fs::path want;
  } cases[] = {
      {std::nullopt, "  ~/a.wav ", "/Users/x/a.wav"},
      {fs::path("/p/song.tavrin"), "a.wav", "/p/a.wav"},
      {std::nullopt, "a.wav", "/o/a.wav"},
      {fs::path("/p/song.tavrin"), "/tmp/a.wav", "/tmp/a.wav"},
      {std::nullopt, "~user/a", "/o/~user/a"},
      {std::nullopt, "", "/o"},
      {std::nullopt, "~/", "/Users/x"},
      {std::nullopt, "~//a.wav", "/Users/x/a.wav"},  // was "/a.wav"
      {fs::path("/p/song.tavrin"), "./sub//a.wav/", "/p/sub/a.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_path(c.project, "/o", c.text), c.want) << c.text;
}

TEST_F(ListenTest, WriteFileMakesFoldersAndReplaces) {
  fs::path p = root() / "new" / "dir" / "a.wav";
  ASSERT_TRUE(write_file(p, "one").has_value());
  ASSERT_TRUE(write_file(p, "two").has_value());
  EXPECT_EQ(slurp(p), "two");
  // One entry in the folder means that the second write replaced the first and that no temporary
  // file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
  // A folder standing at the target path makes the write fail whatever the user's permissions are.
  // The check below stops at the colon, since the reason after it comes from the system.
  fs::create_directories(root() / "blocker");
  auto bad = write_file(root() / "blocker", "x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().text.starts_with("写不了 " + (root() / "blocker").string() + "："))
      << bad.error().text;
}

// Two later works writing the same file at once (two renders at one revision share the default name)
// shared one temporary name; each writer now holds it in turn, so every write lands whole.
TEST_F(ListenTest, ConcurrentWritesOfOneFileStayWhole) {
  const fs::path p = root() / "same.wav";
  // Both writer threads may count a failure, so the counter has to be atomic.
  std::atomic<int> failures{0};
  auto writer = [&](char fill) {
    // Each writer fills its megabyte with one letter, so a file mixed from both would contain a
    // second letter and a torn one would have the wrong size.
    const std::string bytes(1 << 20, fill);
    for (int i = 0; i < 8; ++i)
      if (!write_file(p, bytes)) ++failures;
  };
  {
    // The threads are joined when this block ends, so the checks below run after all sixteen
    // writes.
    std::jthread a(writer, 'a');
    std::jthread b(writer, 'b');
  }
  EXPECT_EQ(failures.load(), 0);
  const std::string got = slurp(p);
  ASSERT_EQ(got.size(), std::size_t{1} << 20);
  // Either letter may win, since the last writer is not known; what counts is that the rest match
  // the first byte. The size assertion before this makes reading got[0] valid.
  EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(p.string() + fmt::format(".tmp{}", ::getpid()))));
}

TEST_F(ListenTest, RenderWritesTheDefaultFileAndKeepsTheRender) {
  song();
  host.doc.project.revision = 12;
  Said r = run("render", "{}");
  ASSERT_FALSE(r.error) << r.text;
  EXPECT_EQ(r.json["render"], "r1");
  EXPECT_EQ(r.json["what"], "song");
  fs::path file = host.out / "render-rev12-song.wav";
  EXPECT_EQ(r.json["path"], file.string());
  // The fake adds a tail of a tenth: 4800 frames asked for plus 480 make 5280. At 48000 Hz that is
  // 0.11 s for the file, against 0.1 s for the range alone.
  EXPECT_EQ(r.json["frames"], 5280);
  EXPECT_EQ(r.json["seconds"], 0.11);
  EXPECT_EQ(r.json["range_seconds"], 0.1);
  EXPECT_EQ(r.json["sample_rate"], 48000);
  EXPECT_EQ(r.json["hash"].get<std::string>().size(), 16u);
  EXPECT_EQ(r.json["backend"], "fake");
  EXPECT_EQ(r.json["revision"], 12);
  // The keys are collected in the order they appear and compared as a list, so moving a field in
  // the reply fails the test as much as dropping one.
  std::vector<std::string> keys;
  for (auto it = r.json.begin(); it != r.json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"render", "what", "path", "seconds", "frames", "range_seconds",
                                      "sample_rate", "peak_db", "hash", "backend", "revision", "warnings"}));
  std::string wav = slurp(file);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // A frame takes 8 bytes, two channels of 32-bit floats, so the sound data is 5280 * 8 = 42240
  // bytes after the header.
  EXPECT_EQ(wav.size(), engine::wav_header_size(engine::WavDepth::Float32) + 5280 * 8);
  EXPECT_TRUE(host.backend->requests.back().stems);
  EXPECT_EQ(host.backend->requests.back().tail, engine::TailMode::Auto);

  Said again = run("render", R"({"tail": false})");
  EXPECT_EQ(again.json["render"], "r2");
  EXPECT_EQ(again.json["frames"], 4800);
  EXPECT_EQ(host.backend->requests.back().tail, engine::TailMode::None);
  EXPECT_EQ(host.store->ids(), (std::vector<std::string>{"r1", "r2"}));

  // A host that ends with this call asks for no stems: nobody could read them. The mix is the same.
  host.later = false;
  Said last = run("render", R"({"tail": false})");
  ASSERT_FALSE(last.error) << last.text;
  EXPECT_FALSE(host.backend->requests.back().stems);
  // Both renders ran without a tail, so their mixes have the same 4800 frames; comparing with r1
  // would fail because of its tail.
  EXPECT_EQ(last.json["hash"], again.json["hash"]);
  EXPECT_TRUE(host.store->find("r3")->audio->stems.empty());
}

// Kept renders hold no audio in memory: the mix and the sounding strips' stems are files in the process's
// folder of the render cache (never in the output folder, which travels with the song), they read back as
// rendered, and they go when the render has left the store and its last copy is dropped.
TEST_F(ListenTest, KeptRendersAreFilesThatLeaveWithTheLastHolder) {
  song();
  const fs::path kept_dir = kept_folder();
  EXPECT_EQ(kept_dir, root() / "cache" / "tavrin" / "kept-renders" / std::to_string(::getpid()));
  // A folder that does not exist counts as empty, so the lambda can be called whether or not
  // anything has been kept.
  auto files = [&] {
    std::set<std::string> out;
    if (fs::exists(kept_dir))
      for (const auto& e : fs::directory_iterator(kept_dir)) out.insert(e.path().filename().string());
    return out;
  };
  ASSERT_FALSE(run("render", "{}").error);
  // This copy of the stored render shares its audio with the store, and so keeps the files of r1
  // alive after the store lets go of it.
  std::optional<StoredRender> first = host.store->find("r1");
  ASSERT_TRUE(first);
  // The reference points into the audio held by first and must not be used after first.reset().
  // The file names needed later are therefore copied into of_r1.
  const RenderedAudio& audio = *first->audio;
  EXPECT_EQ(audio.mix.parent_path(), kept_dir);
  ASSERT_EQ(audio.stems.size(), 2u);
  EXPECT_EQ(audio.stems[1].name, "Insert 2");
  EXPECT_EQ(files().size(), 3u);
  // The mix reads back as the fake rendered it: its fingerprint is the kept hash.
  auto mix = load_frames(audio.mix);
  ASSERT_TRUE(mix.has_value()) << mix.error();
  EXPECT_EQ(mix->size(), audio.frames);
  EXPECT_EQ(fingerprint(*mix, audio.sample_rate), render_hash(*first));
  const std::set<std::string> of_r1 = files();

  // Eight more renders make nine, one past what the store holds, so r1 leaves it. Each has a mix
  // and two stems: 27 files while the copy lives, 24 once it is reset.
  for (int i = 0; i < 8; ++i) ASSERT_FALSE(run("render", "{}").error);
  EXPECT_FALSE(host.store->find("r1"));
  EXPECT_EQ(files().size(), 9u * 3u);  // r1 stays while a copy holds it
  first.reset();
  const std::set<std::string> now = files();
  EXPECT_EQ(now.size(), 8u * 3u);
  for (const auto& f : of_r1) EXPECT_FALSE(now.contains(f)) << f;
  for (const auto& e : fs::recursive_directory_iterator(host.out))
    EXPECT_EQ(e.path().extension(), ".wav") << e.path();  // the render tool's own files alone
}

// The render cache's budget (1 MB here): a render that would pass it drops the oldest kept renders first,
// never the one being made, and their ids answer as any dropped one (and are not issued again); a render
// too large by itself keeps its mix alone, and asking for its strips says why; one whose mix cannot fit is
// refused before rendering, or (the render tool) only writes the file asked for. The folder never holds
// more than the budget.
TEST_F(ListenTest, TheCacheBudgetDropsTheOldestThenTheStemsThenRefuses) {
  const ScopedEnv budget("TAVRIN_RENDER_CACHE_MB", "1");
  // The test must start with nothing counted as kept. Bytes left from elsewhere would use up part
  // of the budget and change which renders fit below.
  ASSERT_EQ(kept_bytes(), 0u);
  song();
  // Checks the folder's real size against the budget of 1048576 bytes and also against
  // kept_bytes(), so a running count that drifts from the disk is caught.
  auto within_budget = [&] {
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(kept_folder())) bytes += e.file_size();
    EXPECT_LE(bytes, 1u << 20);
    EXPECT_EQ(kept_bytes(), bytes);
  };
  // Three files of 17600 frames (the tail included) each: 422574 bytes a render, two fit.
  host.backend->frames = 16000;
  ASSERT_FALSE(run("render", "{}").error);
  // The path is copied while r1 is still in the store; after the third render find("r1") has
  // nothing to give.
  const fs::path r1_mix = host.store->find("r1")->audio->mix;
  ASSERT_FALSE(run("render", "{}").error);
  // Two renders take 845148 bytes, and a third would bring them to 1267722, over the budget, so r1
  // goes first.
  ASSERT_FALSE(run("render", "{}").error);
  EXPECT_EQ(host.store->ids(), (std::vector<std::string>{"r2", "r3"}));
  EXPECT_FALSE(fs::exists(r1_mix));
  EXPECT_EQ(run("analyze_audio", R"({"render": "r1"})").text,
            "没有渲染 r1；这次会话里还留着的有：r2、r3。不传 render 会重新渲染一次。");
  within_budget();

  // 880058 bytes of mix fit once both go; with its stems it could never fit.
  host.backend->frames = 100000;
  ASSERT_FALSE(run("render", "{}").error);
  // The mix is 110000 * 8 + 58 = 880058 bytes. Beside even one older render of 422574 it would
  // pass the budget, so both r2 and r3 have to go.
  EXPECT_EQ(host.store->ids(), std::vector<std::string>{"r4"});
  EXPECT_TRUE(host.store->find("r4")->audio->stems.empty());
  const std::string why =
      "r4 太长，按渲染缓存的预算（1 MB）只留下了混音，没有留分轨：少渲染几个小节（bars），或者把 "
      "TAVRIN_RENDER_CACHE_MB 调大。";
  Said strips = run("analyze_audio", R"({"render": "r4"})");
  ASSERT_FALSE(strips.error) << strips.text;
  EXPECT_NE(strips.text.find("\nstrips: " + why + "\n"), std::string::npos) << strips.text;
  EXPECT_EQ(strips.json["strips"], why);
  within_budget();

  // A mix of 1760058 bytes: nothing is dropped for it.
  host.backend->frames = 200000;
  EXPECT_EQ(run("analyze_audio", "{}").text,
            "渲染失败：渲染缓存的预算（1 MB）放不下这次渲染的混音（要 2 MB）：少渲染几个小节（bars），或者把 "
            "TAVRIN_RENDER_CACHE_MB 调大。");
  Said file_only = run("render", "{}");
  ASSERT_FALSE(file_only.error) << file_only.text;
  EXPECT_TRUE(file_only.json["render"].is_null());
  EXPECT_EQ(file_only.json["warnings"].back(),
            "渲染缓存的预算（1 MB）放不下这次渲染的混音（要 2 MB），没有留下它（没有渲染编号）：要用 "
            "analyze_audio、compare 看它，就少渲染几个小节（bars），或者把 TAVRIN_RENDER_CACHE_MB 调大。");
  EXPECT_EQ(fs::file_size(file_only.json["path"].get<std::string>()), 58u + 220000u * 8u);
  // r4 is still there: a mix that can't fit is turned down before older renders are dropped to
  // make room for it.
  EXPECT_EQ(host.store->ids(), std::vector<std::string>{"r4"});
  within_budget();
}

// The human sees which bars a listen tool works on: the asked bars' ticks, none for a whole song or a
// kept render.
TEST_F(ListenTest, ListenToolsCueTheirBars) {
  song();
  using Range = std::optional<std::pair<model::Ticks, model::Ticks>>;
  // Runs a tool, expects exactly one new cue and returns its range. The early return matters:
  // without a new cue, back() would read an older call's cue, or an empty list.
  auto cued = [&](std::string_view tool, std::string_view args) -> Range {
    const std::size_t before = host.cues.size();
    Said s = run(tool, args);
    EXPECT_FALSE(s.error) << tool << " " << s.text;
    EXPECT_EQ(host.cues.size(), before + 1) << tool;
    if (host.cues.size() != before + 1) return std::nullopt;
    const auto* r = std::get_if<Cue::Render>(&host.cues.back().v);
    EXPECT_NE(r, nullptr) << tool;
    return r != nullptr ? r->range : std::nullopt;
  };
  EXPECT_EQ(cued("render", R"({"bars": 2})"), (Range{{3840, 7680}}));
  EXPECT_EQ(cued("render", "{}"), Range());
  EXPECT_EQ(cued("analyze_audio", R"({"bars": "1-2", "per_track": false})"), (Range{{0, 7680}}));
  // The bars are ignored when a kept render is named, so no range is cued. r1 exists thanks to the
  // first call above.
  EXPECT_EQ(cued("analyze_audio", R"({"render": "r1", "bars": "1-2"})"), Range());
  EXPECT_EQ(cued("play_range", R"({"bars": "3-4"})"), (Range{{7680, 15360}}));
  EXPECT_EQ(cued("export", R"({"kind": "midi", "path": "~/cue.mid", "bars": 1})"), (Range{{0, 3840}}));
}

TEST_F(ListenTest, RenderRefusals) {
  song();
  // With a project path set, the relative out.wav lands beside the song and not in the output
  // folder.
  host.path = root() / "p" / "song.tavrin";
  Said first = run("render", R"({"path": "out.wav"})");
  ASSERT_FALSE(first.error) << first.text;
  EXPECT_EQ(first.json["path"], (root() / "p" / "out.wav").string());
  EXPECT_EQ(run("render", R"({"path": "out.wav"})").text,
            (root() / "p" / "out.wav").string() +
                " 已经存在。换一个文件名，或者传 overwrite: true（覆盖需要人确认）。");
  EXPECT_EQ(run("render", R"({"path": "out.wav", "overwrite": true})").text,
            "无界面模式下没有人能确认，不能覆盖已有文件 " + (root() / "p" / "out.wav").string() +
                "。换一个文件名。");
  // The same call now ends in a request for confirmation, because there is someone to ask; without
  // an interface it was refused outright.
  host.ui = true;
  EXPECT_TRUE(run("render", R"({"path": "out.wav", "overwrite": true})").confirm);
  EXPECT_TRUE(
      run("render", R"({"overwrite": null})").text.starts_with("render 的参数不对：invalid type: null"));
  EXPECT_TRUE(run("render", R"({"bar": 1})").text.starts_with("render 的参数不对：unknown field `bar`"));
  // A null tail is accepted, while a null overwrite was rejected above as a wrong type.
  EXPECT_FALSE(run("render", R"({"tail": null})").error);
  host.backend->render_error = "boom";
  // The count is taken just before the failing render, so the comparison shows that a failure adds
  // nothing to the store.
  const auto kept = host.store->ids().size();
  EXPECT_EQ(run("render", "{}").text, "渲染失败：boom");
  EXPECT_EQ(host.store->ids().size(), kept);
}

TEST_F(ListenTest, AnalyzeMeasuresAKeptRender) {
  song();
  host.doc.project.revision = 3;
  ASSERT_FALSE(run("render", "{}").error);
  // The revision moves on after the render, so the two can be told apart: the heading names
  // revision 3, which was rendered, while the footer and the JSON give the current 4.
  host.doc.project.revision = 4;
  Said a = run("analyze_audio", R"({"render": "r1", "bars": "9-9"})");
  ASSERT_FALSE(a.error) << a.text;
  // The tail of 0.01 s rounds to 0.0 at one decimal.
  EXPECT_TRUE(a.text.starts_with("r1 song 0.1s (+0.0s tail) rev 3 backend=fake\nloudness ")) << a.text;
  EXPECT_NE(a.text.find("\nm1 \"Insert 1\": "), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("\nm2 \"Insert 2\": "), std::string::npos);
  EXPECT_NE(a.text.find("\nclipping: none\n"), std::string::npos);
  EXPECT_NE(a.text.find("\nchecks: no technical problem found\n"), std::string::npos);
  EXPECT_TRUE(
      a.text.ends_with("（数字只能证明没坏，好不好听要人听：play_range，或把 render 的 WAV 给人）\n[rev 4]"));
  EXPECT_EQ(a.json["render"], "r1");
  EXPECT_EQ(a.json["silent"], false);
  EXPECT_EQ(a.json["over_full_scale"], false);
  EXPECT_EQ(a.json["revision"], 4);
  EXPECT_EQ(a.json["problems"].size(), 0u);
  EXPECT_EQ(host.store->ids().size(), 1u);

  Said lean = run("analyze_audio", R"({"render": "r1", "per_track": false})");
  EXPECT_EQ(lean.text.find("\nm1 "), std::string::npos);

  Said missing = run("analyze_audio", R"({"render": "r7"})");
  EXPECT_TRUE(missing.error);
  EXPECT_EQ(missing.text, "没有渲染 r7；这次会话里还留着的有：r1。不传 render 会重新渲染一次。");
}

TEST_F(ListenTest, AnalyzeSilenceAndFreshRender) {
  song();
  // At level 0 there is no peak to report: the JSON has null and the text n/a. The back end's
  // warning appears twice, prefixed among the problems and as it stands in the warnings.
  host.backend->level = 0.0f;
  Said a = run("analyze_audio", "{}");
  ASSERT_FALSE(a.error) << a.text;
  EXPECT_EQ(a.json["render"], "r1");
  EXPECT_EQ(a.json["silent"], true);
  EXPECT_TRUE(a.json["peak_db"].is_null());
  EXPECT_NE(a.text.find("peak n/a dBFS"), std::string::npos) << a.text;
  EXPECT_EQ(a.json["problems"][0], "整段是静音：检查通道是否有音符、是否静音、音色是否加载成功");
  EXPECT_EQ(a.json["problems"][1], "渲染警告：nothing sounds");
  EXPECT_EQ(a.json["warnings"][0], "nothing sounds");
  EXPECT_EQ(a.text.find("\nm1 "), std::string::npos);  // silent stems are left out
}

// The checks' thresholds are strict: a value on the line is not a problem.
TEST(ListenChecks, ProblemsAndLowHeavyStrips) {
  struct Case {
    std::string_view name;
    std::function<void(analyze::AudioReport&)> set;
    std::vector<std::string> problems;
  } cases[] = {
      {"clean", [](auto&) {}, {}},
      {"phase on the line",
       [](auto& r) {
         // Exactly -0.3 is still accepted.
         r.min_correlation = -0.3;
         r.min_correlation_at_s = 1.0;
       },
       {}},
      {"phase",
       [](auto& r) {
         r.min_correlation = -0.75;
         r.min_correlation_at_s = 2.26;
       },
       {"2.3s 附近左右声道反相（相关性 -0.75），单声道播放会抵消"}},
      {"over without a run",
       [](auto& r) { r.peak_db = 0.26; },
       {"峰值 +0.3 dBFS 超过满刻度：导出 16/24 位 WAV 会削波。降低推子（set_mixer），或在 master 上加 "
        "limiter"}},
      {"clip runs hide the over-scale text",
       [](auto& r) {
         // A peak of 0.5 alone would bring the over-scale text, as in the case before; one clip
         // run replaces it, so the same fault is not reported twice.
         r.peak_db = 0.5;
         r.clipping.run_count = 1;
       },
       {"有削波：降低推子，或在 master 上加 limiter"}},
      {"silent and broken",
       [](auto& r) {
         // Problems add up in a fixed order: silence, then invalid samples, then the renderer's
         // warnings.
         r.peak_db.reset();
         r.non_finite_samples = 3;
       },
       {"整段是静音：检查通道是否有音符、是否静音、音色是否加载成功", "有 3 个非法采样（NaN/无穷），渲染坏了",
        "渲染警告：w"}},
  };
  for (const auto& c : cases) {
    analyze::AudioReport r;
    // A peak is set first because a report without one counts as silent, which would add a problem
    // to every case.
    r.peak_db = -3.0;
    c.set(r);
    const std::vector<std::string> warnings =
        c.name == "silent and broken" ? std::vector<std::string>{"w"} : std::vector<std::string>{};
    EXPECT_EQ(audio_problems(r, warnings), c.problems) << c.name;
  }
  // A strip is low-heavy when the first band's share is above 0.4 and that band is loud enough:
  // 0.41 at -20 dB counts, but 0.9 at -40 dB, or with no level, does not.
  struct Low {
    double share;
    std::optional<double> level;
    bool heavy;
  } lows[] = {{0.41, -20.0, true}, {0.4, -20.0, false}, {0.9, -40.0, false}, {0.9, std::nullopt, false}};
  for (const auto& l : lows) {
    analyze::AudioReport r;
    r.bands[0].share = l.share;
    r.bands[0].level_db = l.level;
    EXPECT_EQ(is_low_heavy(r), l.heavy) << l.share;
  }
}

TEST_F(ListenTest, CompareTwoRenders) {
  song();
  ASSERT_FALSE(run("render", "{}").error);
  EXPECT_EQ(run("compare", "{}").text,
            "compare 需要两次渲染；这次会话里有：r1。先改前 render 一次、改后再 render 一次。");
  ASSERT_FALSE(run("render", "{}").error);
  Said same = run("compare", "{}");
  ASSERT_FALSE(same.error) << same.text;
  EXPECT_EQ(same.json["a"], "r1");
  EXPECT_EQ(same.json["identical"], true);
  EXPECT_EQ(same.json["lufs_delta"], 0);
  // Identical renders are recognised without running the loudness analysis, so the report of r1
  // has not been computed.
  EXPECT_FALSE(host.store->find("r1")->report_cell->computed());
  EXPECT_EQ(same.text,
            "r1 (song, rev 0) → r2 (song, rev 0)\nidentical: every sample is the same\nneeds_human_listen: "
            "true\n[rev 0]");

  ASSERT_FALSE(run("render", R"({"tail": false})").error);
  Said diff = run("compare", R"({"a": "r1"})");
  ASSERT_FALSE(diff.error) << diff.text;
  // With b left out, the newest render is taken.
  EXPECT_EQ(diff.json["b"], "r3");
  EXPECT_EQ(diff.json["identical"], false);
  // The shared 4800 frames are equal, so their difference has no peak, yet the renders are not
  // identical: 480 frames of tail are gone, which is -0.01 s.
  EXPECT_NE(diff.text.find("\ndifference signal: peak -inf dBFS (lengths differ)\n"), std::string::npos)
      << diff.text;
  EXPECT_NE(diff.text.find("length -0.01s"), std::string::npos) << diff.text;

  host.backend->level = 0.0f;
  ASSERT_FALSE(run("render", "{}").error);
  Said silent = run("compare", R"({"a": "r1", "b": "r4"})");
  EXPECT_TRUE(silent.json["peak_delta_db"].is_null());
  EXPECT_NE(silent.text.find("peak n/a"), std::string::npos);
  EXPECT_TRUE(run("compare", R"({"c": 1})").text.starts_with("compare 的参数不对：unknown field `c`"));
}

TEST_F(ListenTest, PlayRangeAndStop) {
  song();
  // This host does not wait, so the reply comes while the sound is still playing: playing is true
  // and played is false. A blocking host returns the reverse.
  Said free = run("play_range", "{}");
  ASSERT_FALSE(free.error) << free.text;
  EXPECT_EQ(free.json["playing"], true);
  EXPECT_EQ(free.json["played"], false);
  EXPECT_EQ(free.json["what"], "song");
  EXPECT_EQ(free.json["seconds"], 2.0);  // one 4/4 bar at 120 BPM
  EXPECT_EQ(free.json["device"], "fake");
  EXPECT_EQ(free.json["note"], "放给人听了；问问人觉得怎么样，不要自己下结论");
  host.blocking = true;
  Said waited = run("play_range", R"({"bars": "1-2"})");
  EXPECT_EQ(waited.json["playing"], false);
  EXPECT_EQ(waited.json["played"], true);
  EXPECT_EQ(waited.json["seconds"], 4.0);
  // A loop has no end to wait for, so even the blocking host answers at once with playing still
  // true.
  Said looping = run("play_range", R"({"loop": true})");
  EXPECT_EQ(looping.json["playing"], true);
  EXPECT_EQ(looping.json["loop"], true);
  host.backend->play_error = "no sound card";
  Said refused = run("play_range", "{}");
  // A device that can't play is not a tool error; the reply gives the reason instead. A failing
  // stop, at the end of this test, does return an error text.
  EXPECT_FALSE(refused.error);
  EXPECT_EQ(agent_json_text(refused.json),
            R"({"playing":false,"reason":"no sound card","revision":0,"warnings":[]})");
  EXPECT_TRUE(run("play_range", R"({"tempo": 1})").error);

  EXPECT_EQ(run("stop", "{}").text, R"({"playing":false,"revision":0,"warnings":[]})");
  EXPECT_TRUE(run("stop", R"({"now": true})").text.starts_with("stop 的参数不对：unknown field `now`"));
  host.backend->stop_error = "stuck";
  EXPECT_EQ(run("stop", "{}").text, "停不下来：stuck");
}

}  // namespace
}  // namespace tavrin::agent::testing
