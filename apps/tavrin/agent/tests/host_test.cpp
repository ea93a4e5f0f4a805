/*
 * Checks how an agent's calls act on the application state and what they leave behind for the
 * window to show. Edits made through an AppHost change the project in `f.state` and record marks,
 * reveal times and touched objects in `f.link`; edits made directly on `f.state` stand for the
 * person at the window. The backend tests follow play calls into the queue of transport commands
 * and renders into files. The clock moves only when a test advances it, so instants and ages can
 * be compared exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/app_host.hpp"
#include "agent/kept_audio.hpp"
#include "agent/pace.hpp"
#include "agent/tests/agent_fixture.hpp"

namespace tavrin::app::testing {
namespace {

using namespace std::chrono_literals;
using model::Op;

// Adds a channel directly on the state, so the history starts with a change that is not the
// agent's. The ops built here address pattern p1, which the tests expect a newly created project
// to have.
struct HostFixture : AgentFixture {
  model::ChannelId ch;
  HostFixture() { ch = *state->add_channel("Kick", model::Instrument::synth()); }
  // Builds a full 16-step row with the listed steps on. Indices must stay within 0 to 15 because
  // the vector access is unchecked.
  std::vector<model::Step> steps(std::initializer_list<int> on, std::uint8_t velocity = 100) {
    std::vector<model::Step> s(16);
    for (int i : on) s[static_cast<std::size_t>(i)] = {true, velocity};
    return s;
  }
  // Replaces the whole row, so a step left out of `s` is switched off rather than kept.
  Op set_steps(std::vector<model::Step> s) {
    return Op{model::op::SetSteps{model::PatternId("p1"), ch, std::move(s)}};
  }
};

TEST(AppHost, EditMarksNewStepsAndRevealsThemOneAfterAnother) {
  HostFixture f;
  set_pace(DemoPace::Normal);
  AppHost host(*f.state, f.link);
  ASSERT_TRUE(host.edit("写步进", {f.set_steps(f.steps({0, 2}, 90))}));
  const Instant t0 = f.clock->now();
  f.clock->advance(10ms);
  // Steps 0 and 2 only change velocity (marked, not revealed again); 4, 8, 12 come on.
  ASSERT_TRUE(host.edit("写步进", {f.set_steps(f.steps({0, 2, 4, 8, 12}, 100))}));
  const Instant t1 = f.clock->now();
  const auto& marked = f.link.marks.rows.at({model::PatternId("p1"), f.ch});
  EXPECT_EQ(marked.steps, (std::set<std::uint32_t>{0, 2, 4, 8, 12}));
  const auto& times = f.link.reveal.steps.at({model::PatternId("p1"), f.ch});
  // The first edit's steps keep their instants (its reveal still runs); the new ones are 75 ms apart.
  EXPECT_EQ(times.at(0), t0);
  // Step 2 was the second new step of the first edit, hence one 75 ms gap after t0. The second
  // edit came 10 ms later, while that reveal was still running, and must not restart it.
  EXPECT_EQ(times.at(2), t0 + 75ms);
  EXPECT_EQ(times.at(4), t1);
  EXPECT_EQ(times.at(8), t1 + 75ms);
  EXPECT_EQ(times.at(12), t1 + 150ms);
  // The reveal ends at the instant of its last step, here step 12, two gaps after t1.
  EXPECT_EQ(f.link.reveal.until, t1 + 150ms);
  // Both edits hit the same row, yet two entries are expected: the list is not reduced to distinct
  // rows here.
  EXPECT_EQ(f.link.touched.size(), 2u);
  EXPECT_TRUE(f.state->doc.history.undo_entries().back().by_agent);
}

TEST(AppHost, PaceOffClearsTheRevealButStillMarks) {
  HostFixture f;
  set_pace(DemoPace::Off);
  AppHost host(*f.state, f.link);
  ASSERT_TRUE(host.edit("写步进", {f.set_steps(f.steps({1, 2}))}));
  EXPECT_TRUE(f.link.reveal.steps.empty());
  EXPECT_FALSE(f.link.reveal.until);
  EXPECT_EQ(f.link.marks.rows.size(), 1u);
  // The pace is set outside the fixture and outlives it, so it is put back for tests that run
  // later in the same process.
  set_pace(DemoPace::Normal);
}

TEST(AppHost, HumanEditInBetweenRestartsMarks) {
  HostFixture f;
  AppHost host(*f.state, f.link);
  ASSERT_TRUE(host.edit("写步进", {f.set_steps(f.steps({1}))}));
  // Adding the channel through the state counts as a human change between two agent edits. The
  // next agent edit then starts a new set of marks, leaving only the Snare row.
  auto other = *f.state->add_channel("Snare", model::Instrument::synth());
  ASSERT_TRUE(host.edit("写步进", {Op{model::op::SetSteps{model::PatternId("p1"), other, f.steps({3})}}}));
  ASSERT_EQ(f.link.marks.rows.size(), 1u);
  EXPECT_EQ(f.link.marks.rows.begin()->first.second, other);
}

TEST(AppHost, FailedEditChangesNothing) {
  HostFixture f;
  AppHost host(*f.state, f.link);
  const auto revision = f.state->doc.project.revision;
  // The project has no pattern p9, so the edit is refused as a whole: the revision, marks and
  // touched list stay as they were.
  auto r = host.edit("写步进", {Op{model::op::SetSteps{model::PatternId("p9"), f.ch, f.steps({1})}}});
  EXPECT_FALSE(r);
  EXPECT_EQ(f.state->doc.project.revision, revision);
  EXPECT_TRUE(f.link.marks.rows.empty());
  EXPECT_TRUE(f.link.touched.empty());
}

TEST(AppHost, ReplaceSaveTrustAndOutputFolder) {
  HostFixture f;
  AppHost host(*f.state, f.link);
  f.state->doc.project.revision = 40;
  model::Project other = model::Project::create("Other");
  other.revision = 3;
  f.link.conn->revisions->note(40, f.state->doc.project);
  host.replace_project(other, std::nullopt);
  // The new revision follows the replaced project's 40, not the incoming project's 3, so revisions
  // keep rising across a replacement. The snapshot noted at 40 is dropped as well.
  EXPECT_EQ(f.state->doc.project.revision, 41u);
  EXPECT_TRUE(f.link.conn->revisions->revisions().empty());

  EXPECT_EQ(host.output_dir(), f.home.root() / "data" / "out");
  auto no_file = host.save(std::nullopt);
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error(), "the project has no file yet");
  const auto target = f.home.root() / "new" / "folder" / "x.tavrin";
  // Neither `new` nor `folder` exists yet, so saving has to create them. From then on the output
  // folder sits beside the project file instead of under the data folder.
  ASSERT_EQ(host.save(target), target);
  EXPECT_EQ(host.project_path(), target);
  EXPECT_EQ(host.output_dir(), target.parent_path() / "renders");

  agent::WriteRequest fresh{f.home.root() / "a.wav", "导出 WAV：a.wav", false};
  agent::WriteRequest over{target, "保存工程：x.tavrin", true};
  EXPECT_TRUE(host.trusted(fresh));
  EXPECT_FALSE(host.trusted(over));
  // Approval is held per scope on the connection; adding this request's scope is enough to turn
  // the same request from refused to trusted.
  f.link.conn->approved.push_back(over.scope());
  EXPECT_TRUE(host.trusted(over));
  EXPECT_TRUE(host.has_ui());
  EXPECT_FALSE(host.blocking_playback());
}

TEST(AppHost, UndoAiAndCues) {
  HostFixture f;
  AppHost host(*f.state, f.link);
  EXPECT_EQ(host.undo_ai(false).error(), "历史里没有 AI 的修改可撤销");
  ASSERT_TRUE(host.edit("写步进", {f.set_steps(f.steps({1}))}));
  ASSERT_TRUE(f.state->edit(f.set_steps(f.steps({2})), "人改的"));
  // Without force, undo refuses because one human step lies on top of the agent's. With `true` it
  // takes back both, which gives the size of 2 below.
  EXPECT_TRUE(host.undo_ai(false).error().starts_with("AI 的修改之后，人又手动改了 1 步"));
  auto undone = host.undo_ai(true);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->size(), 2u);
  EXPECT_TRUE(f.link.marks.rows.empty());
  EXPECT_FALSE(f.link.marks.revision);

  host.cue(agent::Cue{agent::Cue::Read{}});
  EXPECT_EQ(f.link.activity, Activity::of(Activity::Kind::Reading, "查看工程"));
  host.cue(agent::Cue{agent::Cue::Read{model::PatternId("p1")}});
  EXPECT_EQ(f.link.activity.text, "读谱 · Pattern 1");
  // An id the project lacks is shown as it is, where p1 above was shown by its name.
  host.cue(agent::Cue{agent::Cue::Read{model::PatternId("p7")}});
  EXPECT_EQ(f.link.activity.text, "读谱 · p7");
  host.cue(agent::Cue{agent::Cue::Render{}});
  EXPECT_EQ(f.link.activity, Activity::of(Activity::Kind::Working, "渲染与测量"));
}

TEST(AppHost, RecentPlayedKeepsHeldNotesAndTheLastFiveMinutes) {
  HostFixture f;
  const Instant now = f.clock->now();
  // Started 400 s ago and lasted 1 s, so it falls outside the five minutes and is dropped. The
  // held note below is older but stays, with its length running up to now: 500 s.
  f.state->typing.played.push_back({1, f.ch, now - 400s, 1s, 60, 100});
  f.state->typing.played.push_back({2, f.ch, now - 500s, std::nullopt, 62, 90});  // still held
  f.state->typing.played.push_back({3, f.ch, now - 300s, 2s, 64, 80});
  AppHost host(*f.state, f.link);
  auto notes = host.recent_played();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].held);
  EXPECT_DOUBLE_EQ(notes[0].length_s, notes[0].age_s);
  EXPECT_DOUBLE_EQ(notes[0].age_s, 500.0);
  EXPECT_EQ(notes[1].pitch, 64);
  EXPECT_DOUBLE_EQ(notes[1].length_s, 2.0);
}

TEST(AppBackend, PlayQueuesTheRangeForTheWindow) {
  AgentFixture f;
  AppBackend& audio = *f.link.conn->audio;
  EXPECT_EQ(audio.name(), "engine");
  model::Project p = model::Project::create("x");
  p.patterns.front().mut().length_bars = 2;
  ASSERT_TRUE(audio.play(p, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(audio.play(p, std::nullopt, model::PatternId("p1"), true));
  p.meter = {6, 8};
  ASSERT_TRUE(audio.play(p, std::nullopt, model::PatternId("p1"), false));
  ASSERT_TRUE(audio.stop());
  auto cmds = f.shared().take_transport();
  ASSERT_EQ(cmds.size(), 4u);
  const auto& song = std::get<TransportCmd::Play>(cmds[0].v);
  EXPECT_EQ(song.seconds, 0.0);
  const auto& pat = std::get<TransportCmd::Play>(cmds[1].v);
  EXPECT_EQ(pat.seconds, 4.0);
  EXPECT_TRUE(pat.loop);
  // A 6/8 bar lasts three quarter notes, so two bars hold six. Eight quarters took 4 s in 4/4
  // above, so six take 3 s.
  EXPECT_DOUBLE_EQ(std::get<TransportCmd::Play>(cmds[2].v).seconds, 5760.0 / 1920.0);
  EXPECT_TRUE(std::holds_alternative<TransportCmd::Stop>(cmds[3].v));

  // Renders go to files in the process's folder of the render cache, which go again with the last holder.
  agent::RenderRequest request;
  request.pattern = "p1";
  request.song = false;
  auto r = audio.render(p, request, agent::RenderPlace{});
  ASSERT_TRUE(r) << r.error();
  // The path is copied because the reset below gives up the result it is read from.
  const std::filesystem::path mix = (*r)->mix;
  EXPECT_EQ(mix.parent_path(), agent::kept_folder());
  EXPECT_TRUE(std::filesystem::exists(mix));
  r->reset();
  EXPECT_FALSE(std::filesystem::exists(mix));
}

// The agent hears back where the human listens: the window's transport, not the back end's name.
TEST(AppBackend, PlayRangeRepliesWithTheWindowsTransport) {
  model::Project p = model::Project::create("x");
  p.patterns.front().mut().length_bars = 2;
  AgentFixture f(std::move(p));
  auto r = f.call("play_range", agent::Json{{"pattern", "p1"}});
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->is_error) << r->first_text();
  ASSERT_TRUE(r->structured);
  EXPECT_EQ((*r->structured)["device"], std::string(kPlaybackWhere));
  EXPECT_EQ((*r->structured)["seconds"], 4.0);
}

}  // namespace
}  // namespace tavrin::app::testing
