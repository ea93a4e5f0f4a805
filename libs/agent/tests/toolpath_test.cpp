/*
 * Runs small made-up tools through call() and checks what the shared tool path adds around a
 * handler: argument checks, the revision test, one undo step per write, warnings, cues and the
 * capture of exceptions. A write handler works on a Work, and its operations reach the host only
 * after it succeeds, which is why the tests keep comparing the host's revision and history before
 * and after. The last part covers guard_write, which decides whether a file may be written, must
 * be confirmed by a human, or is refused. FakeHost takes the place of the running program
 * throughout.
 */
#include "agent/toolpath.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "agent/args.hpp"
#include "agent/tests/host_fake.hpp"
#include "base/json_read.hpp"
#include "model/ops.hpp"

namespace tavrin::agent {
namespace {

using base::Json;
using testing::CatalogueGuard;
using testing::FakeHost;
using testing::make_tool;

// The result is dereferenced without a check, so pass only text that is valid JSON.
Json parse_text(std::string_view text) {
  return *base::parse_json(text);
}

// The reply of a call that must finish at once.
Reply done_reply(std::expected<Outcome, ToolError> r) {
  // The ASSERT macros return without a value and can't be used in a function that returns a Reply.
  // EXPECT records the failure, and the early returns keep the code from reading an outcome that
  // isn't there.
  EXPECT_TRUE(r.has_value());
  if (!r) return Reply::error("no outcome");
  auto* done = std::get_if<Outcome::Done>(&r->v);
  EXPECT_NE(done, nullptr);
  if (!done) return Reply::error("not done");
  return done->reply;
}

// A small catalogue: a read tool without arguments, a write tool adding a channel, a write tool that adds
// nothing, tools that crash, and custom tools with deferred work.
Catalogue test_catalogue() {
  Catalogue c;
  c.tools.push_back(make_tool("get_thing", Access::read_only,
                              ReadHandler([](Host&, const Json& args) -> std::expected<ReadResult, Fail> {
                                // Parsing into NoArgs refuses any member at all, which the
                                // revision test for read tools relies on.
                                auto a = parse<NoArgs>("get_thing", args);
                                if (!a) return std::unexpected(a.error());
                                return ReadResult{"thing", {}, std::nullopt};
                              })));
  // Makes two operations on purpose, so the tests can tell that they become one undo step. In an
  // empty project the new channel is ch1, which the second operation then changes; on later calls
  // ch1 still exists and is changed again.
  c.tools.push_back(make_tool("add_thing", Access::edits,
                              WriteHandler([](Work& work, const Json& args) -> std::expected<Json, Fail> {
                                model::op::AddChannel add;
                                add.name = args.value("name", "Thing");
                                auto r = work.apply(add);
                                if (!r) return std::unexpected(r.error());
                                model::op::SetChannel set;
                                set.channel = model::ChannelId("ch1");
                                // Above the limit of 6, so each call produces one warning that
                                // gives the requested and the actual value.
                                set.gain_db = 20;
                                if (auto s = work.apply(set); !s) return std::unexpected(s.error());
                                // Hands the received arguments back, which lets a test see exactly
                                // which members reached the handler.
                                return Json::object({{"added", add.name}, {"args", args}});
                              })));
  c.tools.push_back(make_tool("noop_write", Access::edits,
                              WriteHandler([](Work& work, const Json&) -> std::expected<Json, Fail> {
                                work.warn(kNothingMatched);
                                // An array and not an object, so the path can't add "revision" and
                                // "warnings" to it directly and has to wrap it.
                                return Json::array({1});
                              })));
  c.tools.push_back(make_tool("fail_write", Access::edits,
                              WriteHandler([](Work&, const Json&) -> std::expected<Json, Fail> {
                                return std::unexpected(Fail{"不行"});
                              })));
  c.tools.push_back(make_tool("crash_write", Access::edits,
                              WriteHandler([](Work& work, const Json&) -> std::expected<Json, Fail> {
                                model::op::AddChannel add;
                                add.name = "Half";
                                (void)work.apply(add);
                                // Thrown after an operation has already been applied to the Work,
                                // to show that a half-finished change never reaches the project.
                                throw std::runtime_error("index out of range");
                              })));
  // Throws an int, which is no std::exception and carries no message, so the capture has to handle
  // that case separately.
  c.tools.push_back(
      make_tool("crash_read", Access::read_only,
                ReadHandler([](Host&, const Json&) -> std::expected<ReadResult, Fail> { throw 42; })));
  c.tools.push_back(make_tool("later", Access::other,
                              CustomHandler([](Host&, const Json& args) -> std::expected<Outcome, Fail> {
                                // Read here and captured by value: the work runs after this
                                // handler has returned, when the reference to the arguments may be
                                // gone.
                                bool crash = args.value("crash", false);
                                return Outcome{Outcome::Later{[crash]() -> Reply {
                                  if (crash) throw std::logic_error("render broke");
                                  return Reply::text("rendered");
                                }}};
                              })));
  // Work in two phases: the first runs without a host and returns either a Reply, which ends the
  // call, or a SecondPhase that is given the host. "crash" chooses the phase that throws.
  c.tools.push_back(make_tool("staged", Access::other,
                              CustomHandler([](Host&, const Json& args) -> std::expected<Outcome, Fail> {
                                std::string where = args.value("crash", "");
                                return Outcome{Outcome::Staged{[where]() -> StagedResult {
                                  if (where == "first") throw std::runtime_error("first broke");
                                  return SecondPhase{[where](Host& host) -> Reply {
                                    if (where == "second") throw std::runtime_error("second broke");
                                    return Reply::text("rev " + std::to_string(host.revision()));
                                  }};
                                }}};
                              })));
  // Only asks for confirmation; nothing is written by this tool.
  c.tools.push_back(make_tool("confirm", Access::other,
                              CustomHandler([](Host&, const Json&) -> std::expected<Outcome, Fail> {
                                return Outcome{Outcome::Confirm{WriteRequest{"a.wav", "导出：a.wav", true}}};
                              })));
  // Reports a changed channel count and nothing else. Any other edit, such as a rename, gives an
  // empty list, which the tests use to reach the fallback to the overview.
  c.views.diff_text = [](const model::Project& before, const model::Project& after) {
    std::vector<std::string> lines;
    if (before.channels.size() != after.channels.size())
      lines.push_back("channels " + std::to_string(before.channels.size()) + " → " +
                      std::to_string(after.channels.size()));
    return lines;
  };
  c.views.project_overview = [](const model::Project& p) { return "OVERVIEW " + p.name; };
  return c;
}

// call() takes no catalogue, so the guard has to live for the whole test. Members are built in the
// order declared and destroyed in reverse, so the guard outlasts the host.
class ToolPath : public ::testing::Test {
 protected:
  CatalogueGuard guard{test_catalogue()};
  FakeHost host;
};

TEST_F(ToolPath, UnknownToolIsAToolError) {
  auto r = call(host, "nope", Json::object());
  // An unknown name is the error side of the result, while bad arguments and failed handlers come
  // back as a Reply with is_error set. Callers have to check both.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ToolError::unknown("nope"));
  EXPECT_TRUE(spec("get_thing"));
  // Names have to match in full; a prefix finds nothing.
  EXPECT_FALSE(spec("get_thin"));
}

TEST_F(ToolPath, ArgumentsMustBeAnObject) {
  for (const char* text : {"[]", "\"x\"", "3", "true"}) {
    Reply r = done_reply(call(host, "add_thing", parse_text(text)));
    EXPECT_TRUE(r.is_error);
    EXPECT_EQ(r.first_text(),
              "add_thing 的参数不对：参数要是一个 JSON 对象。合法字段：revision。正确的例子：{}")
        << text;
  }
  // Null is the one value besides an object that is accepted, and it means no arguments.
  EXPECT_FALSE(done_reply(call(host, "get_thing", Json(nullptr))).is_error);
}

// For read tools "revision" is not taken out before the handler runs, so the tool's own argument
// reader refuses it.
TEST_F(ToolPath, ReadToolKeepsTheRevisionMember) {
  Reply r = done_reply(call(host, "get_thing", parse_text(R"({"revision":5})")));
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(
      r.first_text(),
      "get_thing 的参数不对：unknown field `revision`, there are no fields。合法字段：。正确的例子：{}");
  Reply ok = done_reply(call(host, "get_thing", Json::object()));
  // A successful text answer ends with the current revision, which a caller can pass along with
  // its next write.
  EXPECT_EQ(ok.first_text(), "thing\n[rev 0]");
}

TEST_F(ToolPath, WriteToolCommitsOneLabelledUndoStep) {
  // Revision 0 is the host's current one, so the edit is not stale and goes ahead.
  Reply r = done_reply(call(host, "add_thing", parse_text(R"({"name":"Kick","revision":0})")));
  ASSERT_FALSE(r.is_error) << r.first_text();
  EXPECT_EQ(host.revision(), 1u);
  EXPECT_EQ(host.edit_labels, std::vector<std::string>{"测试工具"});
  // Two operations, but a single entry to undo.
  EXPECT_EQ(host.doc.history.undo_entries().size(), 1u);
  // The handler saw the arguments without "revision"; the warnings are the scratch copy's.
  ASSERT_TRUE(r.structured);
  EXPECT_EQ((*r.structured)["args"], parse_text(R"({"name":"Kick"})"));
  EXPECT_EQ((*r.structured)["revision"], 1);
  ASSERT_EQ((*r.structured)["warnings"].size(), 1u);
  EXPECT_TRUE((*r.structured)["warnings"][0].get<std::string>().ends_with("（请求 20，实际 6）"));
  // The touched objects were cued.
  ASSERT_EQ(host.cues.size(), 1u);
  // get_if gives null for another kind of cue, so the check below has to stop the test before the
  // pointer is used.
  auto* touched = std::get_if<Cue::Touched>(&host.cues[0].v);
  ASSERT_NE(touched, nullptr);
  EXPECT_FALSE(touched->objects.empty());
}

TEST_F(ToolPath, RevisionGivenAsTextOrFloatCountsAsAbsent) {
  ASSERT_FALSE(done_reply(call(host, "add_thing", Json::object())).is_error);  // revision now 1
  // The first call left the revision at 1, and every pass raises it by one. None of these values
  // ever equals the current revision, so a success proves that the member was ignored and not
  // compared.
  for (const char* args :
       {R"({"revision":"5"})", R"({"revision":0.0})", R"({"revision":-1})", R"({"revision":null})"}) {
    Reply r = done_reply(call(host, "add_thing", parse_text(args)));
    EXPECT_FALSE(r.is_error) << args << ": " << r.first_text();
  }
}

// The caller still holds revision 0 while the project is at 1. Since the snapshot of revision 0
// was kept, the answer can list what changed since then.
TEST_F(ToolPath, StaleRevisionAnswersTheChangesSinceAKnownSnapshot) {
  note_revision(host);  // revision 0 is in the log
  ASSERT_FALSE(done_reply(call(host, "add_thing", Json::object())).is_error);
  // Taken after the first edit, so that it can show the refused one added nothing to undo.
  std::uint64_t before_edits = host.doc.history.undo_entries().size();
  Reply r = done_reply(call(host, "add_thing", parse_text(R"({"revision":0})")));
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(),
            "工程在修订号 0 之后又被改过（现在是 1，可能是人在编辑）。修改没有执行；看下面的最新状态，带上 "
            "revision 1 "
            "重新改。\n自修订号 0 以来的变化：\nchannels 0 → 1\n[rev 1]");
  // The structured part holds only the message and the revision to use next; the list of changes
  // is in the text alone.
  EXPECT_EQ(base::json_text(*r.structured),
            std::string(R"({"error":")") +
                "工程在修订号 0 之后又被改过（现在是 "
                "1，可能是人在编辑）。修改没有执行；看下面的最新状态，带上 revision 1 "
                "重新改。" +
                R"(","revision":1})");
  EXPECT_EQ(host.doc.history.undo_entries().size(), before_edits);
  EXPECT_EQ(host.revision(), 1u);
}

TEST_F(ToolPath, StaleRevisionOutsideTheLogOrWithoutChangesAnswersTheOverview) {
  ASSERT_FALSE(done_reply(call(host, "add_thing", Json::object())).is_error);
  // Revision 0 was never noted: the overview.
  Reply r = done_reply(call(host, "add_thing", parse_text(R"({"revision":0})")));
  // Only the end is compared, since the explanation in front of it is checked word for word in the
  // previous test.
  EXPECT_TRUE(r.first_text().ends_with("\n最新概览：\nOVERVIEW Song\n[rev 1]")) << r.first_text();
  // A known snapshot whose differences are empty: the overview too.
  model::op::SetProject rename;
  // A rename leaves the channel count at 1, so diff_text returns no lines and the overview with
  // the new name is shown.
  rename.name = "Other";
  ASSERT_TRUE(host.edit("rename", {model::Op(rename)}));
  Reply r2 = done_reply(call(host, "add_thing", parse_text(R"({"revision":1})")));
  EXPECT_TRUE(r2.first_text().ends_with("\n最新概览：\nOVERVIEW Other\n[rev 2]")) << r2.first_text();
}

// Revision 0 was noted, yet its snapshot belongs to the project that has been replaced, so the
// answer shows the new project and no list of changes.
TEST_F(ToolPath, StaleRevisionAfterAProjectReplacementAnswersTheOverview) {
  note_revision(host);
  host.replace_project(model::Project::create("New"), std::nullopt);
  Reply r = done_reply(call(host, "add_thing", parse_text(R"({"revision":0})")));
  EXPECT_TRUE(r.first_text().ends_with("最新概览：\nOVERVIEW New\n[rev 1]")) << r.first_text();
}

TEST_F(ToolPath, WriteToolWithoutOperationsMakesNoUndoStep) {
  Reply r = done_reply(call(host, "noop_write", Json::object()));
  EXPECT_FALSE(r.is_error);
  // The array sits under "result" so that revision and warnings fit beside it. The revision is
  // still 0, because without operations nothing is sent to the host.
  EXPECT_EQ(r.first_text(), std::string(R"({"result":[1],"revision":0,"warnings":[")") +
                                std::string(kNothingMatched) + "\"]}");
  EXPECT_TRUE(host.edit_labels.empty());
  EXPECT_FALSE(host.doc.history.can_undo());
}

// The handler's message is passed on unchanged, with no revision line and no structured part.
TEST_F(ToolPath, HandlerFailureIsAnErrorReply) {
  Reply r = done_reply(call(host, "fail_write", Json::object()));
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(), "不行");
  EXPECT_FALSE(r.structured);
}

TEST_F(ToolPath, RefusedBatchReportsItsIndex) {
  // Here the handler succeeds on its Work and the host turns the batch down afterwards. The reply
  // has to name the refused operation by its index, 0 for the first, and say that the project is
  // unchanged.
  host.refuse_edits = true;
  Reply r = done_reply(call(host, "add_thing", Json::object()));
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(),
            "宿主没有接受这次修改（第 0 个操作：没有通道 ch7；现有：（还没有））。工程没有变化。");
  EXPECT_EQ(host.revision(), 0u);
}

TEST_F(ToolPath, CrashInsideAToolIsAnErrorReplyAndChangesNothing) {
  Reply r = done_reply(call(host, "crash_write", Json::object()));
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(),
            "工具 crash_write 出错了（程序内部错误，工程没有被这次调用改动）：index out of range");
  EXPECT_EQ(host.revision(), 0u);
  // The channel "Half" was added before the throw, and the project still has none.
  EXPECT_TRUE(host.doc.project.channels.empty());

  Reply r2 = done_reply(call(host, "crash_read", Json::object()));
  // With no message to quote, the text ends in the word "panic".
  EXPECT_EQ(r2.first_text(), "工具 crash_read 出错了（程序内部错误，工程没有被这次调用改动）：panic");
}

// Deferred work runs after call() has returned, so a catch around the handler alone would miss its
// exceptions. The functions in the outcome have to carry their own capture, and each run() here
// must return a reply and not throw.
TEST_F(ToolPath, DeferredWorkRunsUnderCrashCapture) {
  auto later_ok = call(host, "later", Json::object());
  ASSERT_TRUE(later_ok);
  auto* later = std::get_if<Outcome::Later>(&later_ok->v);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->run().first_text(), "rendered");

  auto later_bad = call(host, "later", parse_text(R"({"crash":true})"));
  Reply bad = std::get<Outcome::Later>(later_bad->v).run();
  EXPECT_TRUE(bad.is_error);
  EXPECT_EQ(bad.first_text(), "工具 later 的后台任务出错了（程序内部错误）：render broke");

  auto first = std::get<Outcome::Staged>(call(host, "staged", parse_text(R"({"crash":"first"})"))->v).run();
  // A failure in the first phase yields the error reply itself, so there is no second phase to
  // run.
  ASSERT_TRUE(std::holds_alternative<Reply>(first));
  EXPECT_EQ(std::get<Reply>(first).first_text(), "工具 staged 的后台任务出错了（程序内部错误）：first broke");

  auto second = std::get<Outcome::Staged>(call(host, "staged", parse_text(R"({"crash":"second"})"))->v).run();
  ASSERT_TRUE(std::holds_alternative<SecondPhase>(second));
  Reply second_reply = std::get<SecondPhase>(second).run(host);
  // The second phase reports its failure without the words for a background task that the first
  // phase uses.
  EXPECT_EQ(second_reply.first_text(), "工具 staged 出错了（程序内部错误）：second broke");

  auto fine = std::get<Outcome::Staged>(call(host, "staged", Json::object())->v).run();
  EXPECT_EQ(std::get<SecondPhase>(fine).run(host).first_text(), "rev 0");

  auto confirm = call(host, "confirm", Json::object());
  // The request goes back to the caller as it is; call() neither asks the human nor writes.
  ASSERT_TRUE(std::holds_alternative<Outcome::Confirm>(confirm->v));
}

// Gives each test a directory of its own holding one existing file, and removes it afterwards. The
// test's name is part of the path, so tests running side by side in one temp directory don't meet.
class GuardWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tavrin-guard-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    existing = dir / "old.wav";
    // The unnamed stream is closed at the end of the statement, so the file is on disk before the
    // test body starts.
    std::ofstream(existing) << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::filesystem::path existing;
  FakeHost host;
};

TEST_F(GuardWriteTest, ExistingFileWithoutOverwriteIsRefusedBeforeAskingTheHost) {
  auto g = guard_write(host, existing, false, "导出");
  auto* refuse = std::get_if<GuardWrite::Refuse>(&g.v);
  ASSERT_NE(refuse, nullptr);
  EXPECT_EQ(refuse->text,
            existing.string() + " 已经存在。换一个文件名，或者传 overwrite: true（覆盖需要人确认）。");
  // An existing file is refused from the overwrite flag alone, before the host is asked whether it
  // trusts the write.
  EXPECT_EQ(host.trusted_calls, 0);
}

// Goes through the answers in turn, changing only the path, the overwrite flag and whether the
// host has a window.
TEST_F(GuardWriteTest, Decisions) {
  // A new file: the headless rule trusts it.
  auto fresh = guard_write(host, dir / "new.wav", false, "导出");
  EXPECT_TRUE(std::holds_alternative<GuardWrite::GoAhead>(fresh.v));
  // Overwriting without a window: refused.
  auto over = guard_write(host, existing, true, "导出");
  // Overwriting always needs a human to agree, so without a window the flag alone is not enough.
  ASSERT_TRUE(std::holds_alternative<GuardWrite::Refuse>(over.v));
  EXPECT_EQ(std::get<GuardWrite::Refuse>(over.v).text,
            "无界面模式下没有人能确认，不能覆盖已有文件 " + existing.string() + "。换一个文件名。");
  // Overwriting with a window: ask the human.
  host.ui = true;
  auto ask = guard_write(host, existing, true, "导出");
  ASSERT_TRUE(std::holds_alternative<GuardWrite::Ask>(ask.v));
  // The request holds the path, the label shown to the human, built from the action and the path,
  // and the mark that a file will be replaced.
  EXPECT_EQ(std::get<GuardWrite::Ask>(ask.v).request,
            (WriteRequest{existing, "导出：" + existing.string(), true}));
  // Overwrite asked for a file that does not exist: a new file.
  host.ui = false;
  // The flag matters only if the file exists, so a new path passes even without a window.
  EXPECT_TRUE(std::holds_alternative<GuardWrite::GoAhead>(guard_write(host, dir / "n2.wav", true, "导出").v));
}

TEST(GuardWriteUntrusted, NewFileRefusedWhenTheSessionMayNotWrite) {
  // Overrides trusted() to say no to everything, which isolates the host's own verdict from the
  // checks on existing files.
  struct Strict : testing::FakeHost {
    bool trusted(const WriteRequest&) override { return false; }
  } host;
  // The directory doesn't exist, so the overwrite rules don't apply and the refusal can come only
  // from trusted().
  auto g = guard_write(host, "/nonexistent-tavrin-dir/x.wav", false, "导出");
  ASSERT_TRUE(std::holds_alternative<GuardWrite::Refuse>(g.v));
  EXPECT_EQ(std::get<GuardWrite::Refuse>(g.v).text, "这个会话不允许写到 /nonexistent-tavrin-dir/x.wav。");
}

}  // namespace
}  // namespace tavrin::agent
