// The headless host (set-up, saving after every change, the format check, undo), its dispatcher (gate,
// outcomes, the project resource, reads beside edits) and the engine back end's audio-free behaviour.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

#include "base/fsio.hpp"
#include "cli_fixture.hpp"
#include "model/ops.hpp"
#include "model/storage.hpp"
#include "tavrin-cli/headless.hpp"

namespace tavrin::agent::cli::testing {
namespace {

// Switches audio off and gives no asset folder explicitly, so hosts made here do not depend on
// what HeadlessEnv::detect() would read from the environment.
HeadlessEnv quiet_env() {
  return HeadlessEnv{false, std::nullopt};
}

// On failure this records the whole error chain as a non-fatal failure and returns null, so a test
// that uses the host directly must ASSERT_TRUE it before the first dereference.
std::unique_ptr<HeadlessHost> make_host(const fs::path& data, std::optional<fs::path> file = std::nullopt) {
  auto host = headless_host(data, file, quiet_env());
  EXPECT_TRUE(host) << (host ? "" : host.error().chain());
  return host ? std::move(*host) : nullptr;
}

// Fills in the name alone and leaves the other fields of SetProject at their defaults, so an edit
// built from it can be recognised by the project name.
model::Op rename_op(std::string name) {
  model::op::SetProject op;
  op.name = std::move(name);
  return op;
}

// The error_code overload keeps an unreadable path from throwing; such a path counts as absent.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

TEST(HeadlessSetup, NewScratchProjectHasReturnStripsAndNoFileYet) {
  TempHome home;
  auto host = make_host(home.data());
  ASSERT_TRUE(host);
  const fs::path scratch = home.data() / "scratch.tavrin";
  EXPECT_EQ(host->project_path(), scratch);
  EXPECT_FALSE(file_exists(scratch));
  const model::Project p = host->project();
  EXPECT_EQ(p.name, "scratch");
  const model::Project plain = model::Project::create("x");
  // The count is compared with a plain new project rather than a fixed number, so a change to the
  // default mixer does not break the test. The two extra strips must be the last ones, reverb
  // before delay, which is how the next lines find them.
  ASSERT_EQ(p.mixer.tracks.size(), plain.mixer.tracks.size() + 2);
  const auto& reverb = *p.mixer.tracks[p.mixer.tracks.size() - 2];
  const auto& delay = *p.mixer.tracks.back();
  EXPECT_EQ(reverb.name, "混响");
  EXPECT_EQ(delay.name, "延迟");
  for (const auto* strip : {&reverb, &delay}) {
    EXPECT_TRUE(strip->is_send);
    EXPECT_FALSE(strip->mix_lock);
    EXPECT_FALSE(strip->output);
    ASSERT_EQ(strip->effects.size(), 1u);
    EXPECT_TRUE(strip->effects[0].enabled);
    // A return strip gets its signal through sends, so its effect is expected fully wet; a lower
    // mix would let the dry signal through a second time.
    EXPECT_EQ(strip->effects[0].params.at("mix"), 100.0f);
  }
  EXPECT_EQ(reverb.effects[0].id.text(), "fx1");
  EXPECT_EQ(reverb.effects[0].kind, model::EffectKind::Reverb);
  EXPECT_EQ(delay.effects[0].id.text(), "fx2");
  EXPECT_EQ(delay.effects[0].kind, model::EffectKind::Delay);
  // fx1 and fx2 are taken by the two strips, so the counter must stand at 3; a lower value would
  // hand out an id already in use.
  EXPECT_EQ(p.ids.effect, 3u);
  // The strips belong to the starting state: undo must not be able to remove them.
  EXPECT_FALSE(host->history().can_undo);

  // An empty edit records nothing but writes the file.
  ASSERT_TRUE(host->edit("nothing", {}));
  EXPECT_TRUE(file_exists(scratch));
  EXPECT_FALSE(host->history().can_undo);
}

TEST(HeadlessSetup, ProjectNamesFromFileNames) {
  // Only the last extension is dropped, so "a.b.tavrin" gives "a.b". A leading dot belongs to the
  // name and does not start an extension, and a path that ends in ".." or a slash has no file name
  // to use and falls back to "Untitled".
  const std::pair<const char*, const char*> cases[] = {
      {"/x/song.tavrin", "song"}, {"/x/a.b.tavrin", "a.b"}, {"/x/.hidden", ".hidden"},
      {"/x/..", "Untitled"},      {"/x/", "Untitled"},      {"/x/plain", "plain"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(project_name_of(path), name) << path;
}

TEST(HeadlessSetup, FolderOrBrokenFileFailsToLoad) {
  TempHome home;
  const fs::path folder = home.root() / "folder.tavrin";
  // A folder that carries the project extension: the path exists, so it must not be taken for a
  // new project that simply has no file yet.
  fs::create_directories(folder);
  EXPECT_FALSE(headless_host(home.data(), folder, quiet_env()));
  const fs::path broken = home.root() / "broken.tavrin";
  // Cut-off JSON, which can be read from disk but not parsed. The load has to fail rather than
  // start an empty project that the next save would write over the file.
  ASSERT_TRUE(base::write_bytes_atomic(broken, "{"));
  auto r = headless_host(home.data(), broken, quiet_env());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().chain().find("not a valid project"), std::string::npos) << r.error().chain();
}

TEST(HeadlessSetup, EnvironmentDecidesAudioAndAssets) {
  {
    // These guards live in a scope of their own, so the earlier settings are back before the
    // second half of the test sets different ones.
    EnvVar no_audio("TAVRIN_NO_AUDIO", std::string());
    EnvVar assets("TAVRIN_ASSETS", std::string("/does/not/exist"));
    const auto env = HeadlessEnv::detect();
    EXPECT_FALSE(env.audio_enabled);
    // A folder named by the variable is taken as given, even though it does not exist.
    EXPECT_EQ(env.assets, fs::path("/does/not/exist"));
  }
  {
    EnvVar no_audio("TAVRIN_NO_AUDIO", std::nullopt);
    EnvVar assets("TAVRIN_ASSETS", std::string());
    const auto env = HeadlessEnv::detect();
    EXPECT_TRUE(env.audio_enabled);
    // Whether a folder is found here depends on the machine running the test, so the check is
    // limited to a found one being a real directory.
    if (env.assets) {
      EXPECT_TRUE(fs::is_directory(*env.assets));
    }
  }
}

TEST(HeadlessHost, EditsSaveAndFailuresChangeNothing) {
  TempHome home;
  // Nothing in the test creates the "songs" folder, so it has to come into being on the way to the
  // first save.
  const fs::path file = home.root() / "songs" / "song.tavrin";
  auto host = make_host(home.data(), file);
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->edit("rename", {rename_op("Renamed")}));
  auto loaded = model::storage::load_project(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->name, "Renamed");
  // The bytes and the revision are noted now so that the refused edit below can be shown to leave
  // both the file and the state in memory as they were.
  const auto bytes = *base::read_file(file);
  const auto revision = host->revision();

  // The new project has no channel "ch99". The batch puts a valid rename in front of it, so the
  // test shows that a batch is applied whole or not at all: the name must not become "Other".
  model::op::RemoveChannel missing{model::ChannelId("ch99")};
  EXPECT_FALSE(host->edit("bad", {rename_op("Other"), missing}));
  EXPECT_EQ(host->revision(), revision);
  EXPECT_EQ(host->project().name, "Renamed");
  EXPECT_EQ(host->history().recent.size(), 1u);
  EXPECT_EQ(*base::read_file(file), bytes);

  // The own file however its path is written ("song.tavrin/" used to fail with "Not a directory").
  for (const std::string& same : {file.string() + "/", (home.root() / "songs" / "." / "song.tavrin").string(),
                                  (home.root() / "songs" / "" / "song.tavrin").string() + "//"}) {
    // Each spelling has to be recognised as the project's own file. The result is compared with
    // the plain path, so a trailing slash or a "." segment must not survive into project_path().
    auto saved = host->save(fs::path(same));
    ASSERT_TRUE(saved) << same << ": " << saved.error();
    EXPECT_EQ(*saved, file) << same;
    EXPECT_EQ(host->project_path(), file) << same;
    EXPECT_TRUE(host->format_checked()) << same;
  }

  // Renders go beside the project file, while presets stay in the data folder whatever project is
  // open.
  EXPECT_EQ(host->output_dir(), home.root() / "songs" / "renders");
  EXPECT_EQ(host->presets_dir(), home.data() / "presets");
  // A request that replaces nothing passes without a question; one that would overwrite the open
  // project file does not.
  EXPECT_TRUE(host->trusted(WriteRequest{home.root() / "new.wav", "x", false}));
  EXPECT_FALSE(host->trusted(WriteRequest{file, "x", true}));
  EXPECT_FALSE(host->has_ui());
}

TEST(HeadlessHost, UndoRedoAndUndoAiSave) {
  TempHome home;
  const fs::path file = home.root() / "song.tavrin";
  auto host = make_host(home.data(), file);
  ASSERT_TRUE(host);
  // Undo on an empty history reports false, not an error.
  EXPECT_FALSE(host->undo());
  EXPECT_TRUE(file_exists(file));  // nothing to undo still saves
  for (const char* name : {"A", "B", "C"})
    ASSERT_TRUE(host->edit(std::string("rename ") + name, {rename_op(name)}));
  // The three edits are agent edits in one unbroken run, so a single call takes them all back. The
  // result lists them newest first, C, B, A.
  auto undone = host->undo_ai(false);
  ASSERT_TRUE(undone);
  ASSERT_EQ(undone->size(), 3u);
  EXPECT_EQ((*undone)[0].label, "rename C");
  EXPECT_EQ((*undone)[2].label, "rename A");
  EXPECT_TRUE((*undone)[0].by_agent);
  // With all three renames gone the name is again the one derived from the file name, and the file
  // on disk has followed.
  EXPECT_EQ(model::storage::load_project(file)->name, "song");
  // One redo brings back "A" and not "C": the edits were undone as separate steps, so redo repeats
  // them one at a time from the oldest.
  ASSERT_TRUE(host->redo());
  EXPECT_EQ(model::storage::load_project(file)->name, "A");
  // Takes "A" back again, which leaves no agent edit in the history. undo_ai then answers with an
  // error text instead of an empty list.
  host->undo();
  auto none = host->undo_ai(false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "历史里没有 AI 的修改可撤销");
}

TEST(HeadlessHost, NewerFormatRefusedEveryTimeOlderFormatBackedUpOnce) {
  TempHome home;
  const fs::path newer = home.root() / "newer.tavrin";
  auto host = make_host(home.data(), home.root() / "start.tavrin");
  ASSERT_TRUE(host);
  // The loop below saves here twice because a refusal must not be remembered as a passed check;
  // otherwise the second attempt would overwrite the newer file.
  ASSERT_TRUE(base::write_bytes_atomic(newer, R"({"schema_version": 5})"));
  for (int i = 0; i < 2; ++i) {
    auto r = host->save(newer);
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error(),
        "this project was saved by a newer version (format v5; this version reads up to v4). Update the "
        "application to open it; the file has not been changed");
  }
  EXPECT_EQ(*base::read_file(newer), R"({"schema_version": 5})");

  const fs::path older = home.root() / "older.tavrin";
  // Format 3 is below the current 4, so the save is allowed, but the original bytes must first be
  // copied to the backup path.
  const std::string old_bytes = R"({"schema_version": 3, "name": "old"})";
  ASSERT_TRUE(base::write_bytes_atomic(older, old_bytes));
  ASSERT_TRUE(host->save(older));
  const fs::path backup = model::storage::migration_backup_path(older);
  EXPECT_EQ(*base::read_file(backup), old_bytes);
  // By now older.tavrin has been rewritten in the current format. A second backup would replace
  // the only copy of the original bytes, so the backup must still equal old_bytes.
  ASSERT_TRUE(host->save(std::nullopt));
  EXPECT_EQ(*base::read_file(backup), old_bytes);

  // A backup that exists already is never replaced.
  const fs::path other = home.root() / "other.tavrin";
  ASSERT_TRUE(base::write_bytes_atomic(other, R"({"schema_version": 2})"));
  ASSERT_TRUE(base::write_bytes_atomic(model::storage::migration_backup_path(other), "keep"));
  ASSERT_TRUE(host->save(other));
  EXPECT_EQ(*base::read_file(model::storage::migration_backup_path(other)), "keep");
}

TEST(HeadlessHost, ReplacementRaisesRevisionAndKeepsTheOldStartFile) {
  TempHome home;
  const fs::path file = home.root() / "song.tavrin";
  auto host = make_host(home.data(), file);
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->edit("rename", {rename_op("Mine")}));
  const auto before = host->revision();
  host->replace_project(model::Project::create("Fresh"), std::nullopt);
  // The replacement continues the revision count instead of starting over, so a caller that still
  // holds an earlier revision cannot match the new project by chance.
  EXPECT_GT(host->revision(), before);
  // The old steps describe edits to a project that is gone, so undo must not reach across the
  // replacement.
  EXPECT_FALSE(host->history().can_undo);
  EXPECT_EQ(model::storage::load_project(file)->name, "Fresh");
  // With no path given, "Fresh" is written over song.tavrin. The earlier content has to survive as
  // exactly one backup, which still loads as "Mine".
  const auto backups = model::storage::list_backups(file);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(model::storage::load_project(backups[0])->name, "Mine");

  const fs::path elsewhere = home.root() / "b" / "other.tavrin";
  // With a path given, the host moves to that file and saves at once, creating the folder "b" on
  // the way.
  host->replace_project(model::Project::create("Other"), elsewhere);
  EXPECT_EQ(host->project_path(), elsewhere);
  EXPECT_TRUE(file_exists(elsewhere));
}

// ---------------------------------------------------------------------------------------------------
// Dispatch

ToolSpec confirm_tool() {
  // Keeps the catalogue title and access of "export" and swaps the handler alone, so the
  // dispatcher's gate treats it like the real tool. The text in the request is what the refusal
  // message repeats to the caller.
  ToolSpec t = echo_tool("export");
  t.handler = CustomHandler([](Host&, const Json&) -> std::expected<Outcome, Fail> {
    return Outcome{Outcome::Confirm{WriteRequest{"/x/a.wav", "覆盖文件：/x/a.wav", true}}};
  });
  return t;
}

// Answers in two steps: the first function gets no host and returns a second phase, which the
// dispatcher must then run with the host. The project name in the reply proves that the second
// phase ran.
ToolSpec staged_tool() {
  ToolSpec t = echo_tool("render");
  t.handler = CustomHandler([](Host&, const Json&) -> std::expected<Outcome, Fail> {
    return Outcome{Outcome::Staged{[] {
      return StagedResult(SecondPhase{[](Host& host) { return Reply::text(host.project().name); }});
    }}};
  });
  return t;
}

TEST(HeadlessDispatch, GateOutcomesAndResource) {
  TempHome home;
  ToolsGuard tools({echo_tool("set_project"), confirm_tool(), staged_tool()});
  // The project path need not exist, since no call in this test changes the project and so nothing
  // is written there. The 30 ms is how long an edit waits for a paused gate before it is given up.
  HeadlessDispatch dispatch(make_host(home.data(), fs::path("/a/b/song.tavrin")),
                            std::chrono::milliseconds(30));

  auto unknown = dispatch.call_tool("no_such_tool", Json::object());
  ASSERT_FALSE(unknown);
  // An unknown name is an error of the call itself. The refusals below are ordinary replies with
  // is_error set, which the caller can read as text.
  EXPECT_EQ(unknown.error().kind, ToolError::Kind::unknown_tool);

  auto confirm = dispatch.call_tool("export", Json::object());
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(confirm->is_error);
  EXPECT_EQ(confirm->first_text(),
            "需要人确认才能覆盖文件：/x/a.wav，但现在是无界面模式，没有人能确认。换一个不存在的文件名。");

  auto staged = dispatch.call_tool("render", Json::object());
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->first_text(), "song");

  dispatch.gate().stop();
  auto stopped = dispatch.call_tool("set_project", Json::object());
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->is_error);
  EXPECT_EQ(stopped->first_text(), "人按了停止：AI 的修改被拒绝，等人恢复后再试。读取类工具不受影响。");
  // An edit routed through call_tool is stopped like the edit itself; a read through it is not.
  auto routed = dispatch.call_tool("call_tool", Json{{"name", "set_project"}, {"arguments", Json::object()}});
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->first_text(), "人按了停止：AI 的修改被拒绝，等人恢复后再试。读取类工具不受影响。");
  auto read = dispatch.call_tool("get_project", Json::object());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_error);

  // Unlike stop, a pause makes the edit wait in case the person resumes. The 30 ms limit runs out,
  // and in whole seconds it is reported as 0.
  dispatch.gate().pause();
  auto paused = dispatch.call_tool_as(Caller{"s", "c"}, "set_project", Json::object());
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->first_text(), "人把 AI 暂停了，等了 0 秒还没有恢复，这次修改没有执行。");

  const auto resource = dispatch.project_resource();
  ASSERT_TRUE(resource);
  // The first 33 characters reach exactly to the end of the "name" key, which pins the sorted key
  // order that TempHome switches on.
  EXPECT_EQ(agent_json_text(*resource).substr(0, 33), R"({"file":"/a/b/song.tavrin","name")");
  EXPECT_EQ((*resource)["name"], "song");
  EXPECT_EQ((*resource)["revision"], *dispatch.revision());
  EXPECT_TRUE((*resource)["overview"].is_string());
}

// A read tool that looks at the project twice and answers "ok" when both looks agree with each other and
// with the revision, and the name matches the tempo as the editing threads below set them together.
ToolSpec looking_tool() {
  ToolSpec t = echo_tool("get_mixer");
  t.handler = CustomHandler([](Host& host, const Json&) -> std::expected<Outcome, Fail> {
    // The project is read before and after the revision, so a change slipping in between shows up
    // as a mismatch.
    const model::Project first = host.project();
    const std::uint64_t revision = host.revision();
    const model::Project second = host.project();
    // A tempo of 120 marks the untouched project, still named "song". The editing loop uses tempos
    // 21 to 60, so it never produces 120 itself.
    const std::string expected_name =
        first.tempo_bpm == 120 ? std::string("song") : fmt::format("n{}", static_cast<int>(first.tempo_bpm));
    const bool ok = first.revision == revision && second.revision == revision && first.name == second.name &&
                    first.name == expected_name;
    // The revision follows "ok " so that the reader threads can parse it from the fourth character
    // and check that it never goes back.
    return Outcome::done(
        Reply::text(ok ? fmt::format("ok {}", revision)
                       : fmt::format("torn {} {} {}", first.name, first.tempo_bpm, revision)));
  });
  return t;
}

// One number sets both name and tempo, 90 giving "n90" and 90, so a half-applied edit can be told
// by the two disagreeing.
Json rename_args(int n) {
  return Json{{"name", fmt::format("n{}", n)}, {"tempo_bpm", n}};
}

TEST(HeadlessDispatch, ReadsGoOnWhileTheHostIsBusy) {
  TempHome home;
  ToolsGuard tools;
  HeadlessDispatch dispatch(make_host(home.data(), home.root() / "song.tavrin"));
  ASSERT_TRUE(dispatch.call_tool("set_project", rename_args(90)));

  // While another call holds the host (an edit and its save, say), reads, the revision and the resource
  // still answer, from the state before that call.
  std::latch held(1);
  // Keeps the busy thread inside with_host until every read below has returned. A read that needed
  // the host would never come back, and the test would hang instead of passing by luck of timing.
  std::latch release(1);
  std::thread busy([&] {
    dispatch.with_host([&](HeadlessHost&) {
      held.count_down();
      release.wait();
    });
  });
  // Without this wait the reads could run before the other thread has taken the host, and would
  // prove nothing.
  held.wait();
  auto read = dispatch.call_tool("get_project", Json::object());
  auto routed = dispatch.call_tool("call_tool", Json{{"name", "get_project"}, {"arguments", Json::object()}});
  const auto revision = dispatch.revision();
  const auto resource = dispatch.project_resource();
  // Released and joined before the first ASSERT: an early return with the thread still joinable
  // would end the whole test program.
  release.count_down();
  busy.join();

  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_error) << read->first_text();
  EXPECT_NE(read->first_text().find("n90"), std::string::npos);
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->first_text(), read->first_text());
  EXPECT_EQ(revision, dispatch.with_host([](HeadlessHost& h) { return h.revision(); }));
  ASSERT_TRUE(resource);
  EXPECT_EQ((*resource)["name"], "n90");
}

// get_project's text is kept per view: reads of one view answer alike, and every change (an edit, an edit
// back to the same name, a second host) is seen at once.
TEST(HeadlessDispatch, GetProjectFollowsEveryChange) {
  TempHome home;
  ToolsGuard tools;
  HeadlessDispatch dispatch(make_host(home.data(), home.root() / "song.tavrin"));
  auto text = [&](HeadlessDispatch& d) -> std::string {
    auto r = d.call_tool("get_project", Json::object());
    EXPECT_TRUE(r && !r->is_error);
    return r ? std::string(r->first_text()) : std::string();
  };
  const std::string first = text(dispatch);
  EXPECT_EQ(text(dispatch), first);
  ASSERT_TRUE(dispatch.call_tool("set_project", rename_args(91)));
  const std::string renamed = text(dispatch);
  EXPECT_NE(renamed.find("n91"), std::string::npos) << renamed;
  // Away to 92 and back to 91 restores the same name and tempo under a later revision, so kept
  // text chosen by content alone would be out of date.
  ASSERT_TRUE(dispatch.call_tool("set_project", rename_args(92)));
  ASSERT_TRUE(dispatch.call_tool("set_project", rename_args(91)));
  const std::string back = text(dispatch);
  EXPECT_NE(back, renamed);  // same name, later revision
  EXPECT_NE(back.find("n91"), std::string::npos);
  EXPECT_NE(back.find("[rev " + std::to_string(*dispatch.revision()) + "]"), std::string::npos) << back;
  // Another host's view never answers with this one's text.
  TempHome other_home;
  HeadlessDispatch other(make_host(other_home.data(), other_home.root() / "other.tavrin"));
  const std::string other_text = text(other);
  EXPECT_EQ(other_text.find("n91"), std::string::npos) << other_text;
  // Reading the other host must not disturb what this one answers either.
  EXPECT_EQ(text(dispatch), back);
}

TEST(HeadlessDispatch, ConcurrentReadsNeverSeeAHalfMadeEdit) {
  TempHome home;
  ToolsGuard tools({looking_tool()});
  const fs::path file = home.root() / "song.tavrin";
  HeadlessDispatch dispatch(make_host(home.data(), file));
  const std::uint64_t start = *dispatch.revision();

  constexpr int kReaders = 4;
  constexpr int kEdits = 40;
  // Four readers and the editing thread make five arrivals, so reads and edits start together.
  std::latch go(kReaders + 1);
  std::atomic<bool> done{false};
  // One slot per reader, written by that thread alone and read after the join, so no lock is
  // needed.
  std::vector<std::string> faults(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      go.arrive_and_wait();
      std::uint64_t last = 0;
      // Reads until the edits are over, and a few more after (bounded either way).
      for (int n = 0, after = 0; n < 100000 && after < 3; ++n) {
        // Checked before the reads, so each reader that finds no fault and stays within the round
        // limit makes three full rounds after the last edit.
        if (done.load()) ++after;
        // Even readers call the tool directly, odd ones go through call_tool, so both routes are
        // held to the same consistent view.
        auto r = dispatch.call_tool(
            i % 2 == 0 ? "get_mixer" : "call_tool",
            i % 2 == 0 ? Json::object() : Json{{"name", "get_mixer"}, {"arguments", Json::object()}});
        auto p = dispatch.call_tool("get_project", Json::object());
        if (!r || !p || p->is_error) {
          faults[i] = "a read failed";
          return;
        }
        const std::string text(r->first_text());
        if (!text.starts_with("ok ")) {
          faults[i] = text;
          return;
        }
        const std::uint64_t seen = std::stoull(text.substr(3));
        // Equal revisions are fine, as several reads may fall between two edits; a smaller one
        // means a reader was given an older view after a newer one.
        if (seen < last) {
          faults[i] = fmt::format("revision went back from {} to {}", last, seen);
          return;
        }
        last = seen;
      }
    });
  }
  go.arrive_and_wait();
  for (int k = 1; k <= kEdits; ++k) {
    auto r = dispatch.call_tool("set_project", rename_args(20 + k));
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->is_error) << r->first_text();
  }
  done.store(true);
  for (auto& t : readers) t.join();
  for (const auto& f : faults) EXPECT_EQ(f, "");
  // Each edit raises the revision by exactly one, although name and tempo change together. The
  // last edit is 20 + 40, so the file must hold "n60".
  EXPECT_EQ(*dispatch.revision(), start + kEdits);
  EXPECT_EQ(model::storage::load_project(file)->name, fmt::format("n{}", 20 + kEdits));
}

TEST(HeadlessDispatch, ConcurrentEditsEachGetTheirOwnRevisionAndTheGuardHolds) {
  TempHome home;
  ToolsGuard tools;
  const fs::path file = home.root() / "song.tavrin";
  HeadlessDispatch dispatch(make_host(home.data(), file));
  const std::uint64_t start = *dispatch.revision();

  constexpr int kWriters = 4;
  constexpr int kEach = 10;
  std::latch go(kWriters);
  std::vector<std::vector<std::uint64_t>> seen(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      go.arrive_and_wait();
      for (int k = 0; k < kEach; ++k) {
        // Each edit names the revision it read; a stale one is refused and read again.
        for (int attempt = 0; attempt < 1000; ++attempt) {
          const std::uint64_t before = *dispatch.revision();
          // The number is different for every edit: writer 2 at step 3 sends 30 + 20 + 3 = 53, and
          // the whole range is 30 to 69.
          Json args = rename_args(30 + w * kEach + k);
          args["revision"] = before;
          auto r = dispatch.call_tool("set_project", args);
          // The reply text is searched as well as the error flag, so that a refusal for a stale
          // revision is not counted as an accepted edit. After a refusal the next attempt reads
          // the revision afresh.
          if (r && !r->is_error && r->first_text().find("修改没有执行") == std::string::npos) {
            seen[w].push_back(before);
            break;
          }
        }
      }
    });
  }
  for (auto& t : writers) t.join();

  // Every accepted edit was planned against a different revision, and all of them happened.
  std::vector<std::uint64_t> all;
  for (const auto& s : seen) {
    EXPECT_EQ(s.size(), static_cast<std::size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  // In a sorted list equal values are neighbours. A pair would mean that two edits based on the
  // same revision were both accepted and one overwrote the other unseen.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(*dispatch.revision(), start + kWriters * kEach);
  // The starting revision is 40 edits old here, so this call must change nothing: the revision
  // stays put and "late" never reaches the file.
  const auto stale = dispatch.call_tool("set_project", Json{{"name", "late"}, {"revision", start}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(*dispatch.revision(), start + kWriters * kEach);
  const auto saved = model::storage::load_project(file);
  ASSERT_TRUE(saved);
  // Which writer comes last depends on scheduling, so the file is compared with the host's own
  // state instead of a fixed name.
  EXPECT_EQ(saved->name, dispatch.with_host([](HeadlessHost& h) { return h.project().name; }));
  EXPECT_NE(saved->name, "late");
}

// ---------------------------------------------------------------------------------------------------
// Back end

TEST(EngineBackend, WithoutAudioPlayingIsRefusedAndNoEngineStarts) {
  EngineBackend backend(std::nullopt, false);
  EXPECT_EQ(backend.name(), "engine");
  auto r = backend.play(model::Project::create("x"), std::nullopt, std::nullopt, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineBackend::kNoAudio);
  // The refusal has to come before any engine is created, and stopping a back end that never
  // started one still counts as success.
  EXPECT_FALSE(backend.engine_started());
  EXPECT_TRUE(backend.stop());
}

TEST(EngineBackend, PlayRangesAndLengths) {
  model::Project p = model::Project::create("x");
  p.meter.numerator = 3;
  p.meter.denominator = 4;
  p.pattern_mut(0).length_bars = 2;
  const model::PatternId first = p.patterns[0]->id;
  const auto pattern_range = play_range_of(p, first);
  // Two bars of 3/4 are 6 quarter notes, and 6 times 960 ticks is 5760. At 120 beats per minute
  // each quarter lasts half a second, hence 3 seconds.
  EXPECT_EQ(pattern_range, (std::pair<model::Ticks, model::Ticks>{0, 5760}));
  EXPECT_DOUBLE_EQ(range_seconds(pattern_range, 120.0), 3.0);
  // With no pattern the range covers the song, which is empty here. An unknown pattern id also
  // gives an empty range, not an error.
  EXPECT_EQ(play_range_of(p, std::nullopt).second, 0);
  EXPECT_EQ(play_range_of(p, model::PatternId("p77")).second, 0);
}

// Regression: a render that asked for no tail of its own got an automatic tail of at most 0 seconds, so
// reverb and release were cut off at the end of the range.
TEST(EngineBackend, RenderWithoutATailRingsOutForAtMostTenSeconds) {
  model::Project p = model::Project::create("x");
  ASSERT_TRUE(model::apply_batch(
      p, {model::op::AddChannel{"lead", model::Instrument::synth()},
          model::op::AddEffect{model::MixerTrackRef::master(), model::EffectKind::Reverb}}));
  // The notes need the id the first batch gave to the new channel, so they go in a second batch.
  const model::ChannelId lead = p.channels.back()->id;
  ASSERT_TRUE(model::apply_batch(
      p, {model::op::AddNotes{p.patterns[0]->id, lead, {model::NoteSpec{60, 0, 3840, 100}}}}));
  EngineBackend backend(std::nullopt, false);
  const std::int64_t bar = 2 * 48000;  // one 4/4 bar at 120 beats per minute
  // Returns the rendered length in frames, or -1 after a recorded failure, a value that none of
  // the comparisons below accepts.
  auto frames = [&](engine::TailMode tail, double seconds) -> std::int64_t {
    RenderRequest request;
    request.pattern = p.patterns[0]->id.text();
    request.song = false;
    request.tail = tail;
    request.tail_seconds = seconds;
    auto r = backend.render(p, request, RenderPlace{});
    EXPECT_TRUE(r) << r.error();
    return r ? static_cast<std::int64_t>((*r)->frames) : -1;
  };
  EXPECT_EQ(frames(engine::TailMode::None, 0.0), bar);
  // Half a second at 48000 frames per second adds 24000 frames to the 96000 of the bar.
  EXPECT_EQ(frames(engine::TailMode::Fixed, 0.5), bar + 24000);
  // The note fills the whole bar, 3840 ticks, so its release and the reverb fall after the range.
  // The 0 must not be taken as a limit of zero seconds: the result has to be longer than the bar
  // but no more than 480000 frames longer.
  const std::int64_t automatic = frames(engine::TailMode::Auto, 0.0);
  EXPECT_GT(automatic, bar);
  EXPECT_LE(automatic, bar + 10 * 48000);
}

TEST(EngineBackend, RenderRefusalAndMidi) {
  EngineBackend backend(std::nullopt, false);
  RenderRequest request;
  request.sample_rate = 500;
  auto bad = backend.render(model::Project::create("x"), request, RenderPlace{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "the sample rate 500 is not usable");

  auto midi = backend.export_midi(model::Project::create("x"), std::nullopt);
  ASSERT_TRUE(midi);
  // "MThd" opens the header chunk of every standard MIDI file, so even a project without notes
  // must export a well-formed start.
  EXPECT_EQ(midi->substr(0, 4), "MThd");
}

}  // namespace
}  // namespace tavrin::agent::cli::testing
