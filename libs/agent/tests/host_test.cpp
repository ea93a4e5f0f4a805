#include "agent/host.hpp"

#include "agent/kept_audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "agent/tests/host_fake.hpp"

namespace tavrin::agent {
namespace {

TEST(WriteRequest, Scope) {
  EXPECT_EQ((WriteRequest{"mix.wav", "", false}.scope()),
            (std::pair<WriteKind, std::filesystem::path>{WriteKind::NewFileIn, ""}));
  EXPECT_EQ((WriteRequest{"/a/b/mix.wav", "", false}.scope()),
            (std::pair<WriteKind, std::filesystem::path>{WriteKind::NewFileIn, "/a/b"}));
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
    model::op::SetProject set;
    set.tempo_bpm = 100 + i;
    ASSERT_TRUE(doc.edit("step " + std::to_string(i), set, i >= 8));
  }
  HistoryInfo info = HistoryInfo::of(doc.history);
  ASSERT_EQ(info.recent.size(), 8u);
  EXPECT_EQ(info.recent[0], (model::StepInfo{"step 9", true}));
  EXPECT_EQ(info.recent[7], (model::StepInfo{"step 2", false}));
  ASSERT_TRUE(info.last_ai_run);
  EXPECT_EQ(*info.last_ai_run, (model::AiRun{2, 0}));
  EXPECT_TRUE(info.can_undo);
}

TEST(RevisionLog, KeepsOneEntryPerRevisionAndAtMost64) {
  RevisionLog log;
  model::Project p = model::Project::create("S");
  log.note(3, p);
  log.note(3, model::Project::create("Other"));
  EXPECT_EQ(log.find(3)->name, "S");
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
  r2.report_cell = std::make_shared<ReportCell>();
  store.push(r1);
  store.push(r2);
  EXPECT_EQ(store.ids(), (std::vector<std::string>{"r1", "r2"}));

  auto found = store.find("r1");
  ASSERT_TRUE(found);
  EXPECT_FALSE(r1.report_cell->computed());
  const auto& report = found->report();
  EXPECT_TRUE(r1.report_cell->computed());  // the copy shares the cell
  EXPECT_EQ(&report, &r1.report());
  EXPECT_EQ(report.frames, 4800u);
  EXPECT_FALSE(r2.report_cell->computed());

  EXPECT_EQ(store.pop_oldest()->id, "r1");
  EXPECT_EQ(store.size(), 1u);
  EXPECT_FALSE(store.find("r1"));
}

TEST(Gate, States) {
  Gate gate;
  EXPECT_FALSE(gate.is_paused());
  EXPECT_TRUE(gate.admit(std::chrono::seconds(0)));
  gate.pause();
  EXPECT_TRUE(gate.is_paused());
  EXPECT_FALSE(gate.admit(std::chrono::seconds(0)));  // still paused when the limit has run out
  gate.stop();
  EXPECT_FALSE(gate.is_paused());
  EXPECT_FALSE(gate.admit(std::chrono::seconds(0)));
  gate.resume();
  EXPECT_TRUE(gate.admit(std::chrono::seconds(0)));
}

TEST(Gate, WaitingCallGoesAheadWhenResumedAndIsRefusedWhenStopped) {
  for (Gate::State end : {Gate::State::running, Gate::State::stopped}) {
    Gate gate;
    gate.pause();
    bool admitted = !(end == Gate::State::running);
    std::thread waiter([&] { admitted = gate.admit(std::chrono::hours(1)); });
    gate.set(end);
    waiter.join();
    EXPECT_EQ(admitted, end == Gate::State::running);
  }
}

}  // namespace
}  // namespace tavrin::agent
