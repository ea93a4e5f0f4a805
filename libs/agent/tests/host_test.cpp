/*
 * Checks the state a host keeps for tool calls: the scope of write requests, the history summary,
 * the revision log, the render store, the audio files kept on disk and the gate that holds calls
 * back. The file tests go through keep_result or render_files and then read the result back,
 * comparing bytes with an in-memory or one-thread reference. They share one folder of kept files,
 * and one test expects it to be empty, so a kept result must not outlive the test that made it.
 */
#include "agent/host.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "agent/kept_audio.hpp"
#include "agent/tests/host_fake.hpp"
#include "base/fsio.hpp"
#include "engine/factory.hpp"

namespace tavrin::agent {
namespace {

TEST(WriteRequest, Scope) {
  // A bare file name has no parent, so the folder in the scope is the empty path.
  EXPECT_EQ((WriteRequest{"mix.wav", "", false}.scope()),
            (std::pair<WriteKind, std::filesystem::path>{WriteKind::NewFileIn, ""}));
  EXPECT_EQ((WriteRequest{"/a/b/mix.wav", "", false}.scope()),
            (std::pair<WriteKind, std::filesystem::path>{WriteKind::NewFileIn, "/a/b"}));
  // An overwrite is scoped to the one file, where a new file is scoped to its whole folder.
  EXPECT_EQ((WriteRequest{"/a/b/mix.wav", "", true}.scope()),
            (std::pair<WriteKind, std::filesystem::path>{WriteKind::Overwrite, "/a/b/mix.wav"}));
}

TEST(HistoryInfo, FreshAndAfterEdits) {
  model::Document doc(model::Project::create("S"));
  HistoryInfo fresh = HistoryInfo::of(doc.history);
  EXPECT_TRUE(fresh.recent.empty());
  EXPECT_FALSE(fresh.last_ai_run);
  EXPECT_FALSE(fresh.can_undo);
  EXPECT_FALSE(fresh.can_redo);

  for (int i = 0; i < 10; ++i) {
    // The tempo differs on each pass, so each edit really changes the project. Only steps 8 and 9
    // are flagged as the agent's.
    model::op::SetProject set;
    set.tempo_bpm = 100 + i;
    ASSERT_TRUE(doc.edit("step " + std::to_string(i), set, i >= 8));
  }
  HistoryInfo info = HistoryInfo::of(doc.history);
  // Ten edits were made but the summary holds the newest eight, newest first: step 9 down to step
  // 2.
  ASSERT_EQ(info.recent.size(), 8u);
  EXPECT_EQ(info.recent[0], (model::StepInfo{"step 9", true}));
  EXPECT_EQ(info.recent[7], (model::StepInfo{"step 2", false}));
  ASSERT_TRUE(info.last_ai_run);
  // The run is the two flagged edits, with nothing made after them.
  EXPECT_EQ(*info.last_ai_run, (model::AiRun{2, 0}));
  EXPECT_TRUE(info.can_undo);
}

TEST(RevisionLog, KeepsOneEntryPerRevisionAndAtMost64) {
  RevisionLog log;
  model::Project p = model::Project::create("S");
  log.note(3, p);
  // A second note for the same revision is ignored; the first project stays.
  log.note(3, model::Project::create("Other"));
  EXPECT_EQ(log.find(3)->name, "S");
  // Adds revisions 10 to 79, which makes 71 entries with revision 3. The limit of 64 drops the
  // seven oldest, 3 and 10 to 15, and leaves 16 to 79.
  for (std::uint64_t r = 10; r < 80; ++r) log.note(r, p);
  auto revs = log.revisions();
  ASSERT_EQ(revs.size(), 64u);
  EXPECT_EQ(revs.front(), 16u);
  EXPECT_EQ(revs.back(), 79u);
  EXPECT_FALSE(log.find(3));
  EXPECT_TRUE(log.has(79));  // the newest
  EXPECT_TRUE(log.has(16));
  EXPECT_FALSE(log.has(3));
  log.clear();
  EXPECT_TRUE(log.revisions().empty());
  EXPECT_FALSE(log.has(79));
}

TEST(RenderStore, IdsFindAndReportComputedOnceForAllCopies) {
  RenderStore store;
  engine::RenderResult rendered;
  rendered.sample_rate = 48000;
  for (int i = 0; i < 4800; ++i) {
    float v = 0.5f * static_cast<float>(std::sin(i * 0.1));
    rendered.audio.push_back({v, v});
  }
  auto audio = keep_result(rendered, RenderPlace{});
  ASSERT_TRUE(audio.has_value()) << audio.error();
  StoredRender r1;
  r1.id = "r1";
  r1.audio = *audio;
  StoredRender r2 = r1;
  r2.id = "r2";
  // Copying r1 also copied the pointer to its report cell. Without a cell of its own, r2 would
  // count as computed as soon as r1's report is asked for.
  r2.report_cell = std::make_shared<ReportCell>();
  store.push(r1);
  store.push(r2);
  EXPECT_EQ(store.ids(), (std::vector<std::string>{"r1", "r2"}));

  auto found = store.find("r1");
  ASSERT_TRUE(found);
  EXPECT_FALSE(r1.report_cell->computed());
  const auto& report = found->report();
  EXPECT_TRUE(r1.report_cell->computed());  // the copy shares the cell
  // The same address shows that the report was not computed again for the copy.
  EXPECT_EQ(&report, &r1.report());
  EXPECT_EQ(report.frames, 4800u);
  EXPECT_FALSE(r2.report_cell->computed());

  EXPECT_EQ(store.pop_oldest()->id, "r1");
  EXPECT_EQ(store.size(), 1u);
  EXPECT_FALSE(store.find("r1"));
}

// The picture of a kept file, read in pieces, is byte for byte the picture of the same frames in memory.
TEST(KeptFiles, PictureReadInPiecesIsTheInMemoryPicture) {
  // The two sines add up to peaks near 1.1, so the picture also has to deal with samples beyond
  // full scale.
  auto tone = [](std::size_t n, float right_gain) {
    engine::RenderResult r;
    r.sample_rate = 48000;
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<float>(0.6 * std::sin(static_cast<double>(i) * 0.07) +
                                        0.5 * std::sin(static_cast<double>(i) * 0.0031));
      r.audio.push_back({v, v * right_gain});
    }
    return r;
  };
  engine::RenderResult with_nan = tone(30000, -0.5f);
  // Puts NaN in the left channel at frames 100, 1113, 2126 and so on, while the right channel
  // stays finite there.
  for (std::size_t i = 100; i < with_nan.audio.size(); i += 1013) with_nan.audio[i].left = std::nanf("");
  with_nan.audio[5].right = INFINITY;
  auto options = [](std::uint32_t w, std::uint32_t h) {
    analyze::PictureOptions o;
    o.width = w;
    o.height = h;
    return o;
  };
  struct Case {
    const char* name;
    engine::RenderResult audio;
    analyze::PictureOptions options;
  };
  const std::vector<Case> cases = {
      {"no frames", tone(0, 1.0f), options(400, 300)},
      {"shorter than the transform window", tone(1500, 1.0f), options(1200, 500)},
      {"a few blocks", tone(100000, 0.7f), options(1200, 500)},
      {"non-finite samples", with_nan, options(333, 201)},
      {"odd width, unlabelled", tone(50001, 0.7f), options(159, 121)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = keep_result(c.audio, RenderPlace{});
    ASSERT_TRUE(kept.has_value()) << kept.error();
    std::vector<analyze::Frame> frames;
    // The engine and the analyzer have separate frame types, so the reference is copied field by
    // field.
    for (const auto& f : c.audio.audio) frames.push_back({f.left, f.right});
    auto png = file_picture((*kept)->mix, 48000, c.options);
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(*png, analyze::render_png(frames, 48000, c.options));
  }
}

// A kept file that is missing or shorter than its header says gives no picture but the reason.
// Kept files of a render on several threads (written by a writer thread while the render mixes on) hold
// the bytes of a one-thread render, mix and stems; a sink that fails mid-render fails it with its own
// message either way, and no file is left.
TEST(KeptFiles, SeveralThreadsKeepTheBytesOfOneAndFailTheSameWay) {
  namespace fs = std::filesystem;
  const model::Project p = testing::three_strips();
  RenderRequest request;
  request.stems = true;
  auto bytes_of = [&](std::size_t threads) {
    request.threads = threads;
    std::vector<std::string> files;
    auto kept = render_files(p, request, std::make_unique<engine::DefaultFactory>(), RenderPlace{});
    // The lambda returns a value, so a fatal ASSERT cannot be used here; on failure the short list
    // is caught by the size check below.
    EXPECT_TRUE(kept) << kept.error();
    if (!kept) return files;
    files.push_back(*base::read_file((*kept)->mix));
    for (const auto& stem : (*kept)->stems)
      files.push_back(std::to_string(stem.strip) + *base::read_file(stem.file));
    return files;
  };
  const auto one = bytes_of(1);
  ASSERT_EQ(one.size(), 4u);  // the mix and three stems
  EXPECT_EQ(bytes_of(4), one);

  struct Refusing final : engine::RenderSink {
    std::size_t frames = 0;
    std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> f) override {
      // Counts across calls and fails once past 100000 frames, about 2 s at 48 kHz, so the render
      // is well under way but far from the end of its 8 s.
      if ((frames += f.size()) > 100000) return std::unexpected(std::string("磁盘满了"));
      return {};
    }
    std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }
  };
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    request.threads = threads;
    // A fresh sink for each pass, since the frame count carries over between calls.
    Refusing refusing;
    auto kept =
        render_files(p, request, std::make_unique<engine::DefaultFactory>(), RenderPlace{{&refusing}});
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), "磁盘满了");
    // The files of the earlier renders must be gone as well; bytes_of returns only their bytes and
    // lets go of the kept results.
    EXPECT_TRUE(fs::is_empty(kept_folder()));
  }
}

TEST(KeptFiles, PictureOfABrokenFileFails) {
  EXPECT_FALSE(file_picture("/nonexistent/kept.wav", 48000, {}).has_value());
  engine::RenderResult r;
  r.sample_rate = 48000;
  r.audio.assign(20000, {0.25f, -0.25f});
  auto kept = keep_result(r, RenderPlace{});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  // Leaves 10000 of the 20000 frames, at 8 bytes each, so the header promises twice what is there.
  std::filesystem::resize_file((*kept)->mix, 58 + 8 * 10000);
  auto png = file_picture((*kept)->mix, 48000, {});
  ASSERT_FALSE(png.has_value());
  EXPECT_NE(png.error().find("the file ends early"), std::string::npos) << png.error();
}

TEST(Gate, States) {
  Gate gate;
  EXPECT_FALSE(gate.is_paused());
  // A limit of zero makes admit answer at once, so no state here can block the test.
  EXPECT_TRUE(gate.admit(std::chrono::seconds(0)));
  gate.pause();
  EXPECT_TRUE(gate.is_paused());
  EXPECT_FALSE(gate.admit(std::chrono::seconds(0)));  // still paused when the limit has run out
  gate.stop();
  EXPECT_FALSE(gate.is_paused());
  EXPECT_FALSE(gate.admit(std::chrono::seconds(0)));
  // Resuming lifts a stop as well as a pause.
  gate.resume();
  EXPECT_TRUE(gate.admit(std::chrono::seconds(0)));
}

TEST(Gate, WaitingCallGoesAheadWhenResumedAndIsRefusedWhenStopped) {
  for (Gate::State end : {Gate::State::running, Gate::State::stopped}) {
    Gate gate;
    gate.pause();
    // Starts as the opposite of the expected answer, so the check passes only if the thread stored
    // what admit returned.
    bool admitted = !(end == Gate::State::running);
    std::thread waiter([&] { admitted = gate.admit(std::chrono::hours(1)); });
    // This may happen before the thread reaches admit; the answer is the same either way. With an
    // hour's limit, a waiter that is not woken shows up as a hang and not as a refusal.
    gate.set(end);
    waiter.join();
    EXPECT_EQ(admitted, end == Gate::State::running);
  }
}

}  // namespace
}  // namespace tavrin::agent
