/*
 * Tests the way of a tool call between the connection thread and the window. A call first meets
 * the gate, which may refuse or hold an edit, and is then answered from the published view or
 * queued for agent_pump, which stands for one frame of the window. The pump runs queued calls in
 * order, publishes the project and updates log, activity, marks and playback. As a queued call
 * blocks until a frame serves it, the tests make such calls on another thread while the test
 * thread pumps. Time moves only through the fixture's clock.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "agent/app_backend.hpp"
#include "agent/tests/agent_fixture.hpp"

namespace tavrin::app::testing {
namespace {

using agent::Json;
using namespace std::chrono_literals;

// Sixteen columns with an x at 0, 4, 8 and 12, counted from zero; the marks test below expects
// exactly these steps.
const char* kSteps = R"({"pattern":"p1","rows":"K: x...x...x...x..."})";

// The call runs on the test thread, where nobody would resume the gate or pump a frame. It can
// return only because the name is checked before the gate. The refusal is a ToolError, not a reply
// with is_error set.
TEST(Bridge, UnknownToolIsRefusedAtOnceEvenWhilePaused) {
  AgentFixture f;
  f.shared().gate.pause();
  auto r = f.dispatch().call_tool("no_such_tool", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), agent::ToolError::unknown("no_such_tool"));
  EXPECT_EQ(f.shared().waiting.load(), 0u);
}

TEST(Bridge, DroppedWindowAnswersWithTheClosingReply) {
  AgentFixture f;
  // The pointer is copied out first because the reset destroys the connection that holds it. A
  // server thread can likewise still hold the dispatcher while the window closes.
  auto dispatch = f.link.conn->dispatch;
  f.link.conn.reset();  // the window goes away: the receiver is dropped
  // The caller gets a normal reply marked as an error, so the agent can read why nothing ran,
  // instead of blocking on a queue that no frame will empty.
  auto r = dispatch->call_tool("get_project", Json::object());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_error);
  EXPECT_EQ(r->first_text(), "Tavrin 正在关闭，这次调用没有执行。");
  EXPECT_EQ(dispatch->project_resource(), std::nullopt);
}

TEST(Bridge, GateRefusesEditsButLetsReadsThrough) {
  AgentFixture f;
  // A stopped gate refuses at once, while a paused one holds the edit until it is resumed or the
  // wait runs out.
  f.shared().gate.stop();
  auto edit = f.dispatch().call_tool("set_steps", Json::parse(kSteps));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->first_text(), "人按了停止：AI 的修改被拒绝，等人恢复后再试。读取类工具不受影响。");
  // An edit routed through call_tool is held the same way.
  auto routed =
      f.dispatch().call_tool("call_tool", Json{{"name", "set_steps"}, {"arguments", Json::parse(kSteps)}});
  ASSERT_TRUE(routed);
  EXPECT_TRUE(routed->is_error);
  EXPECT_EQ(routed->first_text(), edit->first_text());

  f.shared().gate.pause();
  {
    // The wait limit is shared with the calling threads, so it is changed under its mutex. With 0
    // seconds the paused edit gives up immediately, and the reply quotes that number.
    std::lock_guard lock(f.shared().wait_mutex);
    f.shared().wait = 0s;
  }
  auto timed_out = f.dispatch().call_tool("set_steps", Json::parse(kSteps));
  EXPECT_EQ(timed_out->first_text(), "人把 AI 暂停了，等了 0 秒还没有恢复，这次修改没有执行。");
  auto read = f.call("get_project");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_error);
  // The timed-out edit must take itself off the waiting count, or the status would go on showing a
  // queued edit.
  EXPECT_EQ(f.shared().waiting.load(), 0u);
  (void)agent_pump(*f.state, f.link);
  // Three refusals are logged as not carried out; the read adds no line.
  ASSERT_EQ(f.link.log.size(), 3u);
  // Entries are newest first, so the front is the pause refusal and not the two stop refusals
  // before it.
  EXPECT_TRUE(f.link.log.entries().front().text.starts_with("写步进没有执行：人把 AI 暂停了"));
  EXPECT_EQ(f.link.log.entries().front().tone, LogTone::Failed);
}

TEST(Bridge, ResumingReleasesAWaitingEdit) {
  AgentFixture f;
  f.link.activity = Activity::of(Activity::Kind::Done);  // an agent worked before
  f.shared().gate.pause();
  // The call blocks inside the gate, so it needs its own thread. The loop below waits for the
  // count to rise, so that the status is read only once the edit is really held.
  auto fut = std::async(std::launch::async,
                        [&] { return f.dispatch().call_tool("set_steps", Json::parse(kSteps)); });
  while (f.shared().waiting.load() == 0) std::this_thread::yield();
  // A waiting edit takes precedence over the Done activity set above.
  EXPECT_EQ(f.link.status(false).label, "Agent 等待继续");
  EXPECT_EQ(f.link.status(false).detail, "等待继续 · 1 个修改在排队");
  // Resuming only lets the edit pass the gate. It still has to be run by a frame, hence the
  // pumping until the future is ready.
  f.shared().gate.resume();
  while (fut.wait_for(0s) != std::future_status::ready) (void)agent_pump(*f.state, f.link);
  auto r = fut.get();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->is_error) << r->first_text();
  EXPECT_EQ(f.shared().waiting.load(), 0u);
}

// Read-only calls are answered by the connection thread from what the window published, without waiting
// for a frame; the window shows them in the next frame as if it had run them.
TEST(Bridge, ReadsAnswerFromThePublishedViewAndShowInTheNextFrame) {
  AgentFixture f;
  (void)agent_pump(*f.state, f.link);  // the first frame publishes
  // No frame runs while these are answered: a read that went through the queue would never return.
  auto read = std::async(std::launch::async, [&] {
    return f.dispatch().call_tool("get_pattern", Json{{"pattern", "p1"}});
  });
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  auto r = read.get();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->is_error) << r->first_text();
  auto bad = std::async(std::launch::async, [&] {
    // A number where a pattern id is expected: bad arguments are also answered without a frame.
    return f.dispatch().call_tool("get_pattern", Json{{"pattern", 5}});
  });
  ASSERT_EQ(bad.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(bad.get()->is_error);
  auto missing = std::async(std::launch::async, [&] {
    return f.dispatch().call_tool("get_pattern", Json{{"pattern", "p9"}});
  });
  ASSERT_EQ(missing.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(missing.get()->is_error);
  auto resource = std::async(std::launch::async, [&] { return f.dispatch().project_resource(); });
  ASSERT_EQ(resource.wait_for(10s), std::future_status::ready);
  EXPECT_EQ((*resource.get())["name"], "Song");
  // The answers are out, but log and activity belong to the window and stay untouched until it
  // runs a frame.
  EXPECT_EQ(f.link.log.size(), 0u);
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Idle);

  // Moving the clock separates the time of the answers from the time of the frame; last_activity
  // below must be the frame's.
  f.clock->advance(1s);
  EXPECT_TRUE(agent_pump(*f.state, f.link));
  // In order: the pattern read (no line), the two failed reads with their reasons.
  ASSERT_EQ(f.link.log.size(), 2u);
  // The newest line is at index 0, so the wrong argument type, which came first, is at index 1 and
  // the missing pattern at 0.
  EXPECT_TRUE(f.log_texts()[1].starts_with("读谱失败：get_pattern 的参数不对")) << f.log_texts()[1];
  EXPECT_TRUE(f.log_texts()[0].starts_with("读谱失败：")) << f.log_texts()[0];
  EXPECT_EQ(f.link.log.entries().front().tone, LogTone::Failed);
  // The last of the reads decides the activity, and that one failed.
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Failed);
  EXPECT_EQ(f.link.last_activity, f.state->clock().now());
  auto again = f.call("get_pattern", Json{{"pattern", "p1"}});
  (void)agent_pump(*f.state, f.link);
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Reading);
  EXPECT_EQ(f.link.activity.text, "读谱 · Pattern 1");
  EXPECT_EQ(f.link.log.size(), 2u);  // a read that succeeds adds no line
}

// An edit's answer is sent after the window published it: the agent's next read sees the edit. A
// human's edit reaches the reads at the next frame.
TEST(Bridge, ReadsSeeTheEditAnsweredBeforeThem) {
  AgentFixture f;
  auto edit = f.call("set_steps", Json::parse(kSteps));
  ASSERT_TRUE(edit);
  ASSERT_FALSE(edit->is_error) << edit->first_text();
  auto after = std::async(std::launch::async, [&] { return f.dispatch().project_resource(); });
  ASSERT_EQ(after.wait_for(10s), std::future_status::ready);
  // No frame is pumped between the edit's answer and this read, so the revision can match only if
  // the edit was published before it was answered.
  EXPECT_EQ((*after.get())["revision"], f.state->doc.project.revision);

  // This edit goes straight to the state, past the bridge, so the published view is out of date
  // until the pump below runs.
  ASSERT_TRUE(f.state->edit(model::Op{model::op::SetProject{.name = std::string("Other")}}, "改名"));
  (void)agent_pump(*f.state, f.link);
  auto human = std::async(std::launch::async, [&] { return f.dispatch().project_resource(); });
  ASSERT_EQ(human.wait_for(10s), std::future_status::ready);
  EXPECT_EQ((*human.get())["name"], "Other");
}

TEST(Pump, EditCallIsAnsweredLoggedMarkedAndFollowed) {
  AgentFixture f;
  auto r = f.call("set_steps", Json::parse(kSteps));
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->is_error) << r->first_text();
  // One call leaves one line, even when it changes several steps.
  ASSERT_EQ(f.link.log.size(), 1u);
  const LogEntry& line = f.link.log.entries().front();
  EXPECT_EQ(line.time, "09:05");
  EXPECT_TRUE(line.undoable);
  EXPECT_TRUE(line.text.starts_with("写步进 · Pattern 1 · ")) << line.text;
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Editing);
  EXPECT_TRUE(f.link.agent_changed);
  ASSERT_TRUE(f.link.follow);
  EXPECT_EQ(f.link.follow->editor, EditorKind::ChannelRack);
  EXPECT_EQ(f.link.marks.rows.size(), 1u);
  // The mark holds the steps that were written, as zero-based columns: x...x...x...x... gives 0,
  // 4, 8 and 12.
  EXPECT_EQ(f.link.marks.rows.begin()->second.steps, (std::set<std::uint32_t>{0, 4, 8, 12}));
  // The edit is recorded in the history as an AI run, which is what lets the human undo it as
  // such.
  EXPECT_TRUE(f.state->doc.history.last_ai_run().has_value());
  // The list of touched objects is emptied once the call has been reported, so the next call
  // starts with none.
  EXPECT_TRUE(f.link.touched.empty());
}

TEST(Pump, LiveGestureHoldsEditsInOrderButNotReads) {
  AgentFixture f;
  (void)agent_pump(*f.state, f.link);
  // While a gesture is live, an edit by the agent would change the project under the human's hand,
  // so the pump moves it to deferred.
  f.state->live_gesture = f.state->begin_gesture();
  auto edit = std::async(std::launch::async,
                         [&] { return f.dispatch().call_tool("set_steps", Json::parse(kSteps)); });
  // Wait until the edit is queued and held.
  while (f.link.conn->deferred.empty()) (void)agent_pump(*f.state, f.link);
  // Sent only after the edit is seen in deferred, which fixes the order of the two. With an edit
  // held ahead of it, the read is not answered from the published view.
  auto res = std::async(std::launch::async, [&] { return f.dispatch().project_resource(); });
  // Several frames show that the hold lasts as long as the gesture and not just for one frame.
  for (int i = 0; i < 3; ++i) (void)agent_pump(*f.state, f.link);
  // The resource read waits behind the held edit: later requests never overtake.
  EXPECT_EQ(res.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(edit.wait_for(0s), std::future_status::timeout);
  // A read-only call arriving now is also behind it.
  f.state->end_gesture();
  // Both futures are watched in one loop because either answer may need further frames.
  while (edit.wait_for(0s) != std::future_status::ready || res.wait_for(0s) != std::future_status::ready)
    (void)agent_pump(*f.state, f.link);
  EXPECT_FALSE(edit.get()->is_error);
  auto resource = res.get();
  ASSERT_TRUE(resource);
  EXPECT_EQ((*resource)["name"], "Song");
  // The read came after the edit and so must report the revision the edit produced.
  EXPECT_EQ((*resource)["revision"], f.state->doc.project.revision);
  EXPECT_TRUE((*resource)["file"].is_null());
}

// A song with one clip of pattern p1, 3840 ticks long, which is one bar. The id counter is moved
// to 2 so that it stands past the clip c1 made by hand.
model::Project with_clip() {
  model::Project p = model::Project::create("Song");
  p.playlist.clips.push_back({model::ClipId("c1"), model::PatternId("p1"), 0, 0, 3840});
  p.ids.clip = 2;
  return p;
}

TEST(Pump, PendingConfirmationHoldsCallsAndAnswersOnTheHumansChoice) {
  AgentFixture f(with_clip());
  // The file must exist already: overwriting it is what makes the export ask the human.
  const auto target = f.home.root() / "song.mid";
  std::ofstream(target) << "old";
  const Json args{{"kind", "midi"}, {"path", target.string()}, {"overwrite", true}};
  auto first = std::async(std::launch::async, [&] { return f.dispatch().call_tool("export", args); });
  // The second condition ends the loop if the export finishes without asking; otherwise a failure
  // here would spin forever.
  while (!f.link.pending && first.wait_for(0s) != std::future_status::ready)
    (void)agent_pump(*f.state, f.link);
  if (!f.link.pending) {
    auto r = first.get();
    FAIL() << (r ? std::string(r->first_text()) : r.error().text);
  }
  // A resource read still passes while the call is parked; a read-only call waits behind it.
  auto res = f.on_server([&] { return f.dispatch().project_resource(); });
  EXPECT_TRUE(res.has_value());
  auto read =
      std::async(std::launch::async, [&] { return f.dispatch().call_tool("get_project", Json::object()); });
  while (f.link.conn->deferred.empty()) (void)agent_pump(*f.state, f.link);
  EXPECT_EQ(read.wait_for(0s), std::future_status::timeout);
  // The refusal is sent by agent_confirm itself: the next line takes the answer with no frame
  // pumped between.
  agent_confirm(*f.state, f.link, false);
  auto refused = first.get();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is_error);
  EXPECT_TRUE(refused->first_text().starts_with("人没有同意：")) << refused->first_text();
  // The reply ends by stating that nothing was written, so the agent does not take the export as
  // done.
  EXPECT_TRUE(refused->first_text().ends_with("。这次没有写文件。"));
  EXPECT_TRUE(f.log_texts().front().starts_with("你拒绝了："));
  EXPECT_EQ(f.link.log.entries().front().tone, LogTone::Failed);
  while (read.wait_for(0s) != std::future_status::ready) (void)agent_pump(*f.state, f.link);
  EXPECT_FALSE(read.get()->is_error);

  // Allowing remembers the file: the next overwrite runs without asking.
  auto second = std::async(std::launch::async, [&] { return f.dispatch().call_tool("export", args); });
  while (!f.link.pending && second.wait_for(0s) != std::future_status::ready)
    (void)agent_pump(*f.state, f.link);
  // A refusal is not remembered, so the same export asks again. The message calls get only when
  // the check fails; a future can be read once, and the success path reads it further down.
  ASSERT_TRUE(f.link.pending) << second.get()->first_text();
  agent_confirm(*f.state, f.link, true);
  while (second.wait_for(0s) != std::future_status::ready) (void)agent_pump(*f.state, f.link);
  EXPECT_FALSE(second.get()->is_error);
  // Same arguments and same file, now allowed: the call completes with no question left pending.
  auto third = f.call("export", args);
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->is_error) << third->first_text();
  EXPECT_FALSE(f.link.pending);
}

TEST(Pump, AgentPlaybackStopsAfterItsLengthAndStopCancels) {
  AgentFixture f;
  AppBackend& audio = *f.link.conn->audio;
  model::Project p = f.state->doc.project;
  // Changes the copy only. The project handed to play sets the length: two bars at two seconds
  // each give the 4000 ms tested below.
  p.patterns.front().mut().length_bars = 2;
  ASSERT_TRUE(audio.play(p, std::nullopt, model::PatternId("p1"), false));
  // The call to play only leaves a request; the transport starts when a frame picks it up.
  EXPECT_TRUE(agent_pump(*f.state, f.link));
  EXPECT_TRUE(f.state->playing);
  EXPECT_EQ(f.link.activity, Activity::of(Activity::Kind::Working, "播放给你听"));
  f.clock->advance(3999ms);
  (void)agent_pump(*f.state, f.link);
  EXPECT_TRUE(f.state->playing);
  // 3999 ms plus 1 ms reaches the end exactly, and the first frame at that instant stops playback
  // and returns to the start.
  f.clock->advance(1ms);
  (void)agent_pump(*f.state, f.link);
  EXPECT_FALSE(f.state->playing);
  EXPECT_EQ(f.state->position, 0);

  // A tick range plays the song and starts at the range's first tick, 960, instead of a pattern
  // from zero.
  ASSERT_TRUE(audio.play(p, std::pair<model::Ticks, model::Ticks>{960, 1920}, std::nullopt, false));
  (void)agent_pump(*f.state, f.link);
  EXPECT_EQ(f.state->mode, TransportMode::Song);
  EXPECT_EQ(f.state->play_start, 960);
  ASSERT_TRUE(audio.stop());
  (void)agent_pump(*f.state, f.link);
  EXPECT_FALSE(f.state->playing);
  // Stopping must clear the planned stop time too, or it could cut off a later playback.
  EXPECT_FALSE(f.link.stop_at);

  ASSERT_TRUE(audio.play(p, std::nullopt, std::nullopt, true));
  (void)agent_pump(*f.state, f.link);
  EXPECT_TRUE(f.state->playing);
  // With the last argument true there is no planned end, so playback goes on until it is stopped.
  EXPECT_FALSE(f.link.stop_at);
}

TEST(Pump, StatusFallsBackAfterEightQuietSecondsUnlessWorkRuns) {
  AgentFixture f;
  ASSERT_TRUE(f.call("set_steps", Json::parse(kSteps)));
  f.clock->advance(7999ms);
  (void)agent_pump(*f.state, f.link);
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Editing);
  // At 7999 ms the status still stands. The next millisecond completes the eight seconds, but a
  // busy count above zero keeps it.
  f.shared().busy.store(1);
  f.clock->advance(1ms);
  (void)agent_pump(*f.state, f.link);
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Editing);
  f.shared().busy.store(0);
  (void)agent_pump(*f.state, f.link);
  // The quiet time has already passed, so the first frame after the work ends changes the status
  // without the clock moving.
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Done);
  EXPECT_EQ(f.link.status(true).detail, "已完成，可撤销");
  // Done with nothing left to undo (the human undid the run) and no client listed: not connected.
  EXPECT_EQ(f.link.status(false).label, "Agent 未连接");
}

TEST(Pump, FailedAndStaleRepliesAreLoggedAsSuch) {
  AgentFixture f;
  (void)agent_pump(*f.state, f.link);
  // The project moves on under the agent: the revision guard answers a stale call.
  const Json stale{{"pattern", "p1"}, {"rows", "K: x..."}, {"revision", 0}};
  // The edit raises the revision, so the number 0 in the call no longer matches.
  ASSERT_TRUE(f.state->edit(model::Op{model::op::SetProject{.name = std::string("Other")}}, "改名"));
  auto r = f.call("set_steps", stale);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->is_error);
  ASSERT_TRUE(r->first_text().starts_with("工程在修订号")) << r->first_text();
  // A stale call has its own activity and log tone, because the agent is expected to read again
  // and retry.
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Changed);
  EXPECT_EQ(f.log_texts().front(), "工程已被修改，Agent 正在重新读取");
  EXPECT_EQ(f.link.log.entries().front().tone, LogTone::Conflict);

  // This call carries no revision and so passes the guard; it fails on the unknown pattern.
  auto bad = f.call("set_steps", Json{{"pattern", "p9"}, {"rows", "K: x..."}});
  ASSERT_TRUE(bad);
  ASSERT_TRUE(bad->is_error);
  EXPECT_EQ(f.link.activity.kind, Activity::Kind::Failed);
  EXPECT_TRUE(f.log_texts().front().starts_with("写步进失败：")) << f.log_texts().front();
  EXPECT_EQ(f.link.status(false).label, "Agent 操作失败");
}

TEST(Pump, ProjectChangesNotifyFromTheSecondFrameOnAndMendMarks) {
  AgentFixture f;
  // Nothing is published before the first frame, so that frame has no earlier revision to compare
  // with.
  EXPECT_FALSE(f.link.published);
  (void)agent_pump(*f.state, f.link);
  EXPECT_TRUE(f.link.published);
  ASSERT_TRUE(f.call("set_steps", Json::parse(kSteps)));
  (void)agent_pump(*f.state, f.link);
  ASSERT_EQ(f.link.marks.rows.size(), 1u);
  EXPECT_EQ(f.link.published_revision, f.state->doc.project.revision);
  // A human edit of the marked row drops its mark in the next frame.
  const auto ch = f.state->doc.project.channels.front()->id;
  // Sixteen default steps replace the whole row, so the agent's mark no longer describes what is
  // there.
  std::vector<model::Step> steps(16);
  ASSERT_TRUE(f.state->edit(model::Op{model::op::SetSteps{model::PatternId("p1"), ch, steps}}, "改步进"));
  EXPECT_TRUE(agent_pump(*f.state, f.link));
  EXPECT_TRUE(f.link.marks.rows.empty());
}

TEST(Pump, NewProjectFileNames) {
  TempHome home;
  const auto dir = home.root();
  struct Case {
    Json name;
    std::string file;
  };
  for (const Case& c : {Case{Json(nullptr), "Untitled.tavrin"}, Case{Json("   "), "未命名工程.tavrin"},
                        Case{Json("a/b:c"), "a_b_c.tavrin"}, Case{Json(" x\x01y\\ "), "x_y_.tavrin"}}) {
    EXPECT_EQ(new_project_file(dir, c.name), dir / c.file) << c.name.dump();
  }
  std::ofstream(dir / "Song.tavrin") << "";
  // A taken name is never reused: numbering starts at 2 and goes up until a free name is found.
  EXPECT_EQ(new_project_file(dir, Json("Song")), dir / "Song 2.tavrin");
  std::ofstream(dir / "Song 2.tavrin") << "";
  EXPECT_EQ(new_project_file(dir, Json("Song")), dir / "Song 3.tavrin");
}

TEST(Pump, NoConnectionDoesNothing) {
  StateFixture s;
  AgentLink link;
  // Without a connection the pump returns false and the status stays at its resting text.
  EXPECT_FALSE(agent_pump(*s.state, link));
  EXPECT_EQ(link.status(false), (AgentStatus{"Agent 未连接", "Agent 未连接", 0}));
  EXPECT_EQ(link.chip_tooltip(false), "这个窗口没有开 Agent 接口");
}

TEST(Log, KeepsTheNewest200First) {
  Log log;
  // Pushing 0 to 204 into a log of 200 drops the five oldest, 0 to 4, so the last entry is 5.
  for (int i = 0; i < 205; ++i) log.push(LogEntry{"", std::to_string(i), false, LogTone::Ok});
  EXPECT_EQ(log.size(), 200u);
  EXPECT_EQ(log.entries().front().text, "204");
  EXPECT_EQ(log.entries().back().text, "5");
}

}  // namespace
}  // namespace tavrin::app::testing
