#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/tests/agent_fixture.hpp"

namespace tavrin::app::testing {
namespace {

using agent::Json;
using namespace std::chrono_literals;

// Queues a second phase of `tool` whose reply carries `structured`; returns its receiver.
ReplyReceiver<agent::Reply> queue_finish(AgentFixture& f, const std::string& tool, Json structured,
                                         bool error = false) {
  auto [tx, rx] = reply_channel<agent::Reply>();
  auto work = [structured, error](agent::Host&) {
    agent::Reply r = agent::Reply::json(structured);
    r.is_error = error;
    return r;
  };
  EXPECT_TRUE(f.dispatch().send(Request{Request::Finish{std::move(tx), tool, work}}));
  return rx;
}

TEST(Finish, AppliedStepLabelsAreLoggedOnePerLine) {
  AgentFixture f;
  const Json three = {{"applied", 2}, {"steps", {{{"label", "a"}}, {{"label", "b"}}, {{"label", "c"}}}}};
  // The second phase applies its two steps as two undo steps, as the mix assistant does.
  auto [tx, rx] = reply_channel<agent::Reply>();
  auto work = [three](agent::Host& host) {
    for (const char* name : {"A", "B"})
      EXPECT_TRUE(host.edit(name, {model::Op{model::op::SetProject{.name = std::string(name)}}}));
    return agent::Reply::json(three);
  };
  ASSERT_TRUE(f.dispatch().send(Request{Request::Finish{std::move(tx), "mix_assist", work}}));
  (void)agent_pump(*f.state, f.link);
  ASSERT_TRUE(rx.try_take());
  EXPECT_EQ(f.log_texts(), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(f.link.log.entries()[0].undoable);
  EXPECT_TRUE(f.link.log.entries()[1].undoable);
  // Undoing the newest step takes back the newest line's offer only.
  ASSERT_TRUE(f.state->undo());
  (void)agent_pump(*f.state, f.link);
  EXPECT_FALSE(f.link.log.entries()[0].undoable);
  EXPECT_TRUE(f.link.log.entries()[1].undoable);
  // Redoing it gives the offer back, and undoing it again takes it back again.
  ASSERT_TRUE(f.state->redo());
  (void)agent_pump(*f.state, f.link);
  EXPECT_TRUE(f.link.log.entries()[0].undoable);
  ASSERT_TRUE(f.state->undo());
  (void)agent_pump(*f.state, f.link);
  EXPECT_FALSE(f.link.log.entries()[0].undoable);
  EXPECT_TRUE(f.link.activity.working());
  EXPECT_EQ(f.link.activity.text, "b");

  auto none = queue_finish(f, "mix_assist", Json{{"applied", 0}, {"steps", {{{"label", "a"}}}}});
  (void)agent_pump(*f.state, f.link);
  EXPECT_EQ(f.log_texts().front(), "混音助手");
  EXPECT_FALSE(f.link.log.entries().front().undoable);

  // A second phase of a name the catalogue lacks is dropped unrun: its channel closes.
  auto unknown = queue_finish(f, "no_such_tool", Json::object());
  (void)agent_pump(*f.state, f.link);
  EXPECT_TRUE(unknown.closed());
}

TEST(Finish, NotesFromServerThreadsBecomeLogLines) {
  AgentFixture f;
  f.shared().note(Note{Note::Finished{"render", "渲染好了", true}});
  f.shared().note(Note{Note::Finished{"render", "the range to render is empty\nmore", false}});
  EXPECT_TRUE(agent_pump(*f.state, f.link));
  EXPECT_EQ(f.log_texts(), (std::vector<std::string>{"渲染失败：the range to render is empty", "渲染"}));
  EXPECT_EQ(f.link.activity, Activity::of(Activity::Kind::Failed, "the range to render is empty"));
  EXPECT_FALSE(agent_pump(*f.state, f.link));

  // A job its agent cancelled is no failure to show: the log says so, and the status is calm again.
  f.link.activity = Activity::of(Activity::Kind::Working, "渲染");
  f.shared().note(Note{Note::Finished{"render", "渲染失败：已取消", false, true}});
  EXPECT_TRUE(agent_pump(*f.state, f.link));
  EXPECT_EQ(f.log_texts().front(), "渲染已取消");
  EXPECT_EQ(f.link.activity, Activity::of(Activity::Kind::Idle));
}

TEST(Finish, NewProjectGoesToTheProjectsFolderAndIsFollowedUp) {
  AgentFixture f;
  f.link.projects_dir = f.home.root() / "projects";
  auto r = f.call("new_project", Json::object());
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->is_error) << r->first_text();
  EXPECT_EQ(f.state->path, f.home.root() / "projects" / "Untitled.tavrin");
  EXPECT_TRUE(std::filesystem::exists(*f.state->path));
  auto up = agent_follow_up(*f.state, f.link, ShellBusy{.start_screen = true});
  EXPECT_TRUE(up.remember_recent);
  EXPECT_TRUE(up.close_start_screen);
  EXPECT_FALSE(f.link.agent_changed);
  EXPECT_FALSE(f.link.file_opened);
}

TEST(Finish, FollowUpWaitsForAQuietHuman) {
  AgentFixture f;
  ASSERT_TRUE(f.call("set_steps", Json::parse(R"({"pattern":"p1","rows":"K: x..."})")));
  ASSERT_TRUE(f.link.follow);
  const auto target = *f.link.follow;
  f.link.last_human_input = f.clock->now() - 2s;
  EXPECT_FALSE(agent_follow_up(*f.state, f.link, {}).applied);
  EXPECT_FALSE(f.link.follow);  // dropped, not kept for later

  f.link.follow = target;
  f.link.last_human_input = f.clock->now() - 3s;
  auto up = agent_follow_up(*f.state, f.link, {});
  ASSERT_TRUE(up.applied);
  EXPECT_EQ(f.state->expanded_editor, EditorKind::ChannelRack);
  EXPECT_EQ(f.state->selection.channel, target.channel);
}

// A followed edit the channel rack shows asks the rack to bring the selected row into view; a target
// of the piano roll asks the piano roll instead, a pattern alone names no row, and a follow the person
// holds back (input a second ago) asks nothing.
TEST(Finish, AFollowedRackRowAsksTheRackToShowIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> calls;
    bool quiet;
    std::optional<EditorKind> editor;  // none: not applied
    bool asks;
  };
  const std::pair<std::string, std::string> steps{"set_steps", R"({"pattern":"p1","rows":"K: x..."})"};
  const std::vector<Case> cases = {
      {"set_steps", {steps}, true, EditorKind::ChannelRack, true},
      {"write_notes",
       {steps, {"write_notes", R"({"pattern":"p1","channel":"ch1","notes":"C3 D3"})"}},
       true,
       EditorKind::PianoRoll,
       false},
      {"add_pattern", {{"add_pattern", R"({"name":"B"})"}}, true, EditorKind::ChannelRack, false},
      {"set_steps while the person works", {steps}, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AgentFixture f;
    for (const auto& [tool, args] : c.calls) {
      const auto r = f.call(tool, Json::parse(args));
      ASSERT_TRUE(r && !r->is_error) << tool << ": " << (r ? r->first_text() : r.error().message());
    }
    if (!c.quiet) f.link.last_human_input = f.clock->now() - 1s;
    const std::uint64_t before = f.state->rack_reveals;
    EXPECT_EQ(agent_follow_up(*f.state, f.link, {}).applied.has_value(), c.editor.has_value());
    EXPECT_EQ(f.state->expanded_editor, c.editor);
    EXPECT_EQ(f.state->rack_reveals, before + (c.asks ? 1 : 0));
  }
}

}  // namespace
}  // namespace tavrin::app::testing
