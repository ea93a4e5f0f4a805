// The commands of tavrin-cli end to end against a headless host on a temporary data folder: output texts,
// the arguments the tools receive, and exit statuses.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "agent/server/startup_mcp.hpp"
#include "base/fsio.hpp"
#include "cli_fixture.hpp"
#include "model/storage.hpp"
#include "tavrin-cli/client.hpp"

namespace tavrin::agent::cli::testing {
namespace {

// The JSON a stand-in tool received (the first text line of the output of a call).
Json echoed(const RunResult& r) {
  // Without a newline in the output, find gives npos and substr returns the whole text, so a
  // one-line answer with no line end still parses.
  const std::string first = r.out.substr(0, r.out.find('\n'));
  auto v = base::parse_json(first);
  // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
  // value. After a failed parse the caller gets a JSON null, which then fails its own comparison
  // too.
  EXPECT_TRUE(v) << r.out << r.err;
  return v ? *v : Json(nullptr);
}

TEST(CliCommands, HelpFormsPrintTheUsage) {
  TempHome home;
  const std::string usage = usage_text(home.data());
  EXPECT_TRUE(usage.starts_with("tavrin-cli 0.3.0+"));
  EXPECT_TRUE(
      usage.ends_with(fmt::format("Data folder: {} ($TAVRIN_HOME overrides)\n", home.data().string())));
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}, {"--help"}, {""}, {"--headless"}}) {
    // A line that holds nothing but a global option counts as no command at all, so it succeeds
    // with the usage instead of being refused.
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);
  }
}

// Works in another current folder for the guard's life.
class CurrentFolder {
 public:
  // The old folder is read in the initializer list, before the body changes it; the destructor
  // relies on that order to return to the right place.
  explicit CurrentFolder(const fs::path& folder) : was_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(was_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path was_;
};

// Every file under a folder, by path relative to it.
std::vector<std::string> files_under(const fs::path& root) {
  // Directory iteration has no defined order, so the list is sorted to let two snapshots be
  // compared with ==. It holds paths alone: a file added or removed shows up, a file rewritten in
  // place does not.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// "render --help" rendered the whole song to a WAV file and "serve --help" served. A command's help prints
// its usage and does nothing else, wherever the word stands: no contact with a running window, no
// project, no file written.
TEST(CliCommands, ACommandsHelpOnlyPrintsItsUsage) {
  TempHome home;
  ToolsGuard tools;
  // Declared after home and therefore destroyed before it, so the process has left the temporary
  // folder by the time home's destructor runs.
  const CurrentFolder here(home.root());  // a path on the line would land here
  // Plays the running window: the discovery file written below names its port and this test's own,
  // live process id. Any command that looked for a window and contacted it would raise
  // connections(), which has to be 0 at the end.
  ScriptedServer window([](const SeenRequest&) { return http_response(500, ""); });
  ASSERT_TRUE(
      base::write_bytes_atomic(home.data() / "agent" / "server.json",
                               fmt::format(R"({{"port": {}, "token": "tok", "pid": {}, "version": "0.3.0"}})",
                                           window.port(), ::getpid())));
  // Taken after server.json is written, so that file belongs to both snapshots and does not count
  // as a change.
  const auto before = files_under(home.root());
  const std::vector<std::vector<std::string>> lines = {
      {"status"},
      {"tools", "mixer"},
      {"find"},
      {"sig", "get_project"},
      {"call", "set_project", "{\"tempo_bpm\": 100}"},
      {"render", "--bars", "1-4", "-o", "a.wav"},
      {"new", "b.tavrin", "--tempo", "90"},
      {"replay", "steps.json"},
      {"mcp", "--all-tools"},
      {"serve", "--port", "0"},
  };
  for (const auto& line : lines) {
    const auto usage = command_usage(line[0]);
    // ASSERT, since the optional is dereferenced right after; a command without a usage text ends
    // the test here.
    ASSERT_TRUE(usage) << line[0];
    EXPECT_TRUE(usage->starts_with("usage: tavrin-cli " + line[0])) << *usage;
    for (const std::string form : {"-h", "--help"}) {
      // The help word is tried right after the command and at the very end. For render, positions
      // 1 and 5 give "render --help --bars ..." and "render ... a.wav --help"; the second follows
      // a complete set of options, which must still not start the work. For a one-word line such
      // as status both positions are 1, and the same line simply runs twice.
      for (std::size_t at : {std::size_t{1}, line.size()}) {
        auto args = line;
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), form);
        bool served = false;
        // The ping on standard input would get an answer from a bridge that started, which would
        // spoil the exact match on the output. The hook catches a serve that started.
        const auto r = run_cli(args, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n",
                               [&](const Served&) { served = true; });
        EXPECT_EQ(r.status, 0) << line[0] << " " << form << ": " << r.err;
        EXPECT_EQ(r.out, *usage) << line[0] << " " << form;
        EXPECT_FALSE(served) << line[0];
      }
    }
  }
  EXPECT_EQ(files_under(home.root()), before);
  EXPECT_EQ(window.connections(), 0u);
}

TEST(CliCommands, UnknownCommandsAndDanglingOptions) {
  TempHome home;
  auto r = run_cli({"frobnicate"});
  // A refused command line gives -1 with the bare message in err; a tool call that ran and failed
  // gives 1 instead, as the call tests below show.
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.err, "不认识的命令 frobnicate；tavrin-cli help 看用法");
  // With no value after it, -p is not taken as an option and falls through to be read as the
  // command name.
  r = run_cli({"-p"});
  EXPECT_EQ(r.err, "不认识的命令 -p；tavrin-cli help 看用法");
  // Command names are matched with their case, unlike the filter words of tools.
  r = run_cli({"Status"});
  EXPECT_EQ(r.status, -1);
  // An argument that is not UTF-8 would reach a tool as another (replaced) file name.
  r = run_cli({"--headless", "render", "-o", "/tmp/a\xff.wav"});
  EXPECT_EQ(r.status, -1);
  // The message itself has to be valid UTF-8, so the stray byte 0xFF appears in it as U+FFFD, the
  // three bytes EF BF BD.
  EXPECT_EQ(r.err, "参数 /tmp/a\xEF\xBF\xBD.wav 不是 UTF-8 文本");
}

TEST(CliCommands, ToolsListsCategoriesAndFilters) {
  TempHome home;
  ToolsGuard tools;
  auto all = run_cli({"tools"});
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(all.out.starts_with("读 — "));
  EXPECT_NE(all.out.find("\n  get_project*: "), std::string::npos);
  EXPECT_NE(all.out.find("\n  get_mixer: "), std::string::npos);
  EXPECT_NE(all.out.find("\n通用 — "), std::string::npos);
  // The total is spelled out here, in the next check and in the status test, so registering or
  // removing a tool means changing all three.
  EXPECT_TRUE(all.out.ends_with("[54 个工具；* 是 tools/list 默认给的核心工具，其余按名字直接调用]\n"));

  auto none = run_cli({"tools", "zzqqxx"});
  // A filter that matches nothing drops every category heading but keeps the footer, and its
  // number is still the full 54, not the count of tools shown. The status is not an error message
  // either: the footer is the whole output.
  EXPECT_EQ(none.out, "[54 个工具；* 是 tools/list 默认给的核心工具，其余按名字直接调用]\n");
  // The filter ignores case, and a category is printed with just its matching tools: get_project
  // sits under the same heading in the full list but must be absent here.
  auto upper = run_cli({"tools", "GET_MIXER"});
  EXPECT_TRUE(upper.out.starts_with("读 — ")) << upper.out;
  EXPECT_NE(upper.out.find("  get_mixer: "), std::string::npos);
  EXPECT_EQ(upper.out.find("get_project"), std::string::npos);
}

TEST(CliCommands, FindPrintsResultsOrTheNoMatchLine) {
  TempHome home;
  ToolsGuard tools;
  // Finding nothing is an ordinary answer on standard output with status 0, not a failure.
  auto none = run_cli({"find"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "没有匹配；tavrin-cli tools 看全部\n");
  auto some = run_cli({"find", "加混响"});
  EXPECT_EQ(some.status, 0);
  EXPECT_NE(some.out.find(" ["), std::string::npos) << some.out;
  EXPECT_NE(some.out.find("    配方: "), std::string::npos) << some.out;
}

TEST(CliCommands, SigPrintsSortedPropertiesAndFailsForUnknownNames) {
  TempHome home;
  ToolsGuard tools;
  // One good and one misspelled name in a single line: the good one is still printed in full, the
  // bad one gets its own line in the same output, and one unknown name is enough to turn the
  // status to 1.
  auto r = run_cli({"sig", "get_pattern", "get_patern"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("get_pattern — ")) << r.out;
  std::vector<std::string> props;
  std::size_t pos = 0;
  // Collects the names from the lines indented by two spaces. Adding 3 steps over the newline and
  // the two spaces; the name then runs to the first colon, so a line "bars?: ..." would be kept as
  // "bars?". The example line ends the property list, so nothing after it is mistaken for a
  // property.
  while ((pos = r.out.find("\n  ", pos)) != std::string::npos) {
    pos += 3;
    const std::string line = r.out.substr(pos, r.out.find('\n', pos) - pos);
    if (line.starts_with("example: ")) break;
    props.push_back(line.substr(0, line.find(':')));
  }
  // An empty list would count as sorted, so the order check below means something only once this
  // holds.
  ASSERT_FALSE(props.empty()) << r.out;
  EXPECT_TRUE(std::is_sorted(props.begin(), props.end())) << r.out;
  EXPECT_NE(r.out.find("?: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  example: "), std::string::npos);
  EXPECT_NE(r.out.find("get_patern: 这个版本没有此工具"), std::string::npos) << r.out;

  auto usage = run_cli({"sig"});
  EXPECT_EQ(usage.err, "用法：tavrin-cli sig <tool>...");
}

// The recipe help after "sig theory_render" goes through its objects in name order, like every object
// tavrin-cli writes.
TEST(CliCommands, SigOfTheoryRenderListsRecipesAndValuesInNameOrder) {
  TempHome home;
  ToolsGuard tools;
  auto r = run_cli({"sig", "theory_render"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> recipes, values;
  // The cut begins at the newline before the example line. The first getline therefore yields an
  // empty string and the second the example itself, which leaves the stream at the recipe help. If
  // there were no example, substr would throw out_of_range and the test would fail.
  std::istringstream lines(r.out.substr(r.out.find("\n  example: ")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    // "  recipe " is 9 characters long, so the name starts at 9 and its length is the position of
    // ": " less 9. For "  recipe arp: ..." the separator is at 12, which leaves 3 characters,
    // "arp". The remaining lines have a plain two-space indent, hence the 2 in the other branch.
    if (line.starts_with("  recipe "))
      recipes.push_back(line.substr(9, line.find(": ") - 9));
    else
      values.push_back(line.substr(2, line.find(": ") - 2));
  }
  // An exact list, not just a sorted one: a new recipe has to be added here at its place in name
  // order.
  EXPECT_EQ(recipes, (std::vector<std::string>{"arp", "bass", "chords", "comp", "drums", "euclid", "melody",
                                               "steps"}));
  ASSERT_FALSE(values.empty()) << r.out;
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << r.out;
}

TEST(CliCommands, StatusShowsModeVersionAndProject) {
  TempHome home;
  ToolsGuard tools;
  // Words after status that it has no use for are ignored rather than refused.
  auto r = run_cli({"status", "extra", "words"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("mode: headless (直接改工程文件，每次修改后自动保存)\nversion: 0.3.0+"))
      << r.out;
  EXPECT_NE(r.out.find("  tools: 54 (16 core)\n"), std::string::npos);
  // With neither -p nor an environment project given, the project in use is the one called
  // scratch.
  EXPECT_NE(r.out.find("scratch"), std::string::npos) << r.out;
}

TEST(CliCommands, ProjectOptionAnywhereAndEnvironmentProject) {
  TempHome home;
  ToolsGuard tools;
  // The space in the name checks that the path travels as one argument. Nothing creates this file
  // beforehand; status has to name the project all the same.
  const fs::path song = home.root() / "song one.tavrin";
  // The project option works before and after the command, in its short and long spelling, and
  // next to another global option.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-p", song.string(), "status"},
                                             {"status", "--project", song.string()},
                                             {"status", "--headless", "-p", song.string()}}) {
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("song one"), std::string::npos) << r.out;
  }
  // Set after the loop, so the runs above depend on the option alone and this one on the variable
  // alone.
  EnvVar env("TAVRIN_PROJECT", (home.root() / "from env.tavrin").string());
  auto r = run_cli({"status"});
  EXPECT_NE(r.out.find("from env"), std::string::npos) << r.out;
}

TEST(CliCommands, CallReadsArgumentsAndReportsErrors) {
  TempHome home;
  ToolsGuard tools({echo_tool("set_project")});
  auto none = run_cli({"call", "set_project"});
  EXPECT_EQ(none.status, 0) << none.err;
  // Leaving the argument out means an empty object, not null and not an error.
  EXPECT_EQ(echoed(none), Json::object());

  auto inline_json = run_cli({"call", "set_project", R"({"b": 1, "a": [true]})"});
  // Compared as text, not as parsed JSON, because the point is the form: keys in name order and no
  // spaces, whatever the order and spacing of the input.
  EXPECT_EQ(inline_json.out.substr(0, inline_json.out.find('\n')), R"({"a":[true],"b":1})");

  auto from_stdin = run_cli({"call", "set_project", "-"}, R"({"z": [1, 2]})");
  EXPECT_EQ(echoed(from_stdin), Json::parse(R"({"z":[1,2]})"));
  std::istringstream none_in;
  // read_json itself does not insist on an object; arrays pass through unchanged from the argument
  // as well as from the stream. Its result is dereferenced without a check because both texts are
  // valid JSON.
  EXPECT_EQ(*read_json(std::string("[1, 2]"), none_in), Json::array({1, 2}));
  std::istringstream array_in("[3]");
  EXPECT_EQ(*read_json(std::string("-"), array_in), Json::array({3}));

  auto failed = run_cli({"call", "set_project", R"({"fail": true})"});
  EXPECT_EQ(failed.status, 1);

  auto bad = run_cli({"call", "set_project", ""});
  EXPECT_EQ(bad.status, -1);
  EXPECT_TRUE(bad.err.starts_with(
      "参数不是合法的 JSON；复杂参数用 - 从标准输入读：tavrin-cli call <tool> - <<'JSON' … JSON: "))
      << bad.err;

  auto unknown = run_cli({"call", "nope"});
  EXPECT_EQ(unknown.err, "没有工具 nope；用 tavrin-cli find <词> 找");
  auto usage = run_cli({"call"});
  EXPECT_EQ(usage.err, "用法：tavrin-cli call <tool> ['<json>'|-]");
}

// Undo and redo save the file after every call, also with nothing to take: a new file is made and an
// old one is written again; the answer still says there was nothing to do.
TEST(CliCommands, UndoAndRedoWithNothingToDoStillSave) {
  TempHome home;
  ToolsGuard tools;
  struct Case {
    const char* tool;
    const char* text;
  };
  for (const Case& c : {Case{"undo", "没有可撤销的步骤"}, Case{"redo", "没有可重做的步骤"}}) {
    // Each tool gets its own file, so the redo case cannot find a file that the undo case made.
    const std::filesystem::path file = home.root() / fmt::format("{}.tavrin", c.tool);
    auto made = run_cli({"--headless", "-p", file.string(), "call", c.tool});
    EXPECT_EQ(made.status, 1) << c.tool;
    EXPECT_NE((made.out + made.err).find(c.text), std::string::npos) << made.out << made.err;
    ASSERT_TRUE(std::filesystem::exists(file)) << c.tool;

    // The time stamp is moved back a day because two saves in quick succession could carry the
    // same time on a coarse file system. After this, any new write is clearly later than the old
    // value.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(file, old);
    auto again = run_cli({"--headless", "-p", file.string(), "call", c.tool});
    EXPECT_EQ(again.status, 1) << c.tool;
    EXPECT_GT(std::filesystem::last_write_time(file), old) << c.tool << ": the file was not saved again";
  }
}

// A headless edit whose save failed was printed as done with exit status 0, though nothing was written.
TEST(CliCommands, AnEditThatCannotBeSavedFailsTheCall) {
  TempHome home;
  ToolsGuard tools;
  // An ordinary file stands where the parent folder would have to be, so creating that folder
  // fails for every user. Removing write permission instead would not stop a test run as root.
  const std::filesystem::path blocker = home.root() / "blocker";
  std::ofstream(blocker) << "a file where the project's folder should be";
  const std::string file = (blocker / "song.tavrin").string();
  auto r = run_cli({"--headless", "-p", file, "call", "set_project", R"({"tempo_bpm":100})"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string all = r.out + r.err;
  const std::string cause = "create folder " + blocker.string() + ": ";
  const auto at = all.find(cause);
  ASSERT_NE(at, std::string::npos) << all;
  // Takes the system's reason from the end of the cause up to the next newline or quote, the quote
  // being there for text embedded in JSON. If neither follows, the count comes from npos and is
  // still huge, so substr just runs to the end.
  const std::string reason = all.substr(at + cause.size(), all.find_first_of("\n\"", at) - at - cause.size());
  EXPECT_FALSE(reason.empty()) << all;
  // The cause and the reason pass through more than one layer of messages; looking for "reason:
  // reason" catches a layer that appends it a second time.
  EXPECT_EQ(all.find(reason + ": " + reason), std::string::npos) << "the reason is printed once: " << all;
  EXPECT_FALSE(std::filesystem::exists(file));

  // Through the bridge the tool result is an error, and the edit stays in memory for a later save.
  auto m = run_cli(
      {"mcp", "--headless", "-p", file},
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"set_project","arguments":{"tempo_bpm":100}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"tavrin://project/current"}})"
      "\n");
  // The bridge exits with 0 although its tool call failed: the failure belongs in the answer to
  // that request, not in the status of the process. Both requests go through one run, which is why
  // the second can still see the unsaved tempo.
  EXPECT_EQ(m.status, 0) << m.err;
  std::istringstream lines(m.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_NE(first.find(R"("isError":true)"), std::string::npos) << first;
  EXPECT_NE(first.find(cause), std::string::npos) << first;
  EXPECT_NE(second.find("100"), std::string::npos) << second;
}

TEST(CliCommands, RenderAndNewBuildTheirArguments) {
  TempHome home;
  ToolsGuard tools({echo_tool("render"), echo_tool("new_project")});
  auto render = run_cli({"render", "--bars", "1-8", "-o", "mix.wav", "--pattern", "p1"});
  EXPECT_EQ(render.status, 0) << render.err;
  const Json args = echoed(render);
  EXPECT_EQ(args["bars"], "1-8");
  EXPECT_EQ(args["pattern"], "p1");
  // A relative output name is made absolute against the current folder of the command before the
  // tool gets it, since the tool may run in a host with another current folder.
  EXPECT_EQ(fs::path(args["path"].get<std::string>()), fs::absolute("mix.wav"));

  // The file name is found between the options, not at a fixed position. The tempo 90.5 has an
  // exact binary value, so comparing the numbers for equality is sound.
  auto made = run_cli({"new", "--tempo", "90.5", "x.tavrin", "--name", "N", "--key", "A minor"});
  EXPECT_EQ(echoed(made),
            Json::parse(fmt::format(R"({{"key":"A minor","name":"N","path":"{}","tempo_bpm":90.5}})",
                                    fs::absolute("x.tavrin").string())));
  // "inf" is accepted as a number, but JSON has no infinity, so it is written as null in the
  // echoed arguments.
  auto inf = run_cli({"new", "--tempo", "inf"});
  EXPECT_EQ(echoed(inf), Json::parse(R"({"tempo_bpm":null})"));
  // A last option without a value is dropped silently and the rest of the line still counts,
  // whereas a tempo that is not a number stops the command.
  auto dangling = run_cli({"new", "y.tavrin", "--name"});
  EXPECT_EQ(echoed(dangling),
            Json::parse(fmt::format(R"({{"path":"{}"}})", fs::absolute("y.tavrin").string())));
  auto bad = run_cli({"new", "--tempo", "fast"});
  EXPECT_EQ(bad.status, -1);
  EXPECT_TRUE(bad.err.starts_with("--tempo 要是数字: ")) << bad.err;
}

// The commands that make one tool call tell the host that no call comes after it (a render then keeps no
// stems); a replay's steps may read what the steps before them rendered.
TEST(CliCommands, OneCallCommandsTellTheHostNoCallFollows) {
  TempHome home;
  ToolSpec t = echo_tool("render");
  // Replaces the echo with a handler that answers with the host's own flag, which makes the
  // setting visible in the printed output.
  t.handler = CustomHandler([](Host& host, const Json&) -> std::expected<Outcome, Fail> {
    return Outcome::done(Reply::text(host.later_calls() ? "later" : "last"));
  });
  ToolsGuard tools({std::move(t)});
  auto render = run_cli({"render"});
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_NE(render.out.find("last"), std::string::npos) << render.out;
  auto call = run_cli({"call", "render", "{}"});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_NE(call.out.find("last"), std::string::npos) << call.out;
  const fs::path session = home.root() / "one.json";
  // A single step on purpose: replay reports "later" even here, so the answer depends on the
  // command and not on the number of steps left.
  ASSERT_TRUE(base::write_bytes_atomic(session, R"({"steps": [{"tool": "render"}]})"));
  auto replay = run_cli({"replay", session.string(), "--out", (home.root() / "out").string()});
  EXPECT_EQ(replay.status, 0) << replay.err;
  EXPECT_NE(replay.out.find("later"), std::string::npos) << replay.out;
}

// ---------------------------------------------------------------------------------------------------
// replay

fs::path write_session(const TempHome& home, const std::string& text) {
  // The name is fixed, so a second call in the same test overwrites the first session and both
  // returned paths mean the same file. Run a session before writing the next one.
  const fs::path file = home.root() / "session.json";
  EXPECT_TRUE(base::write_bytes_atomic(file, text));
  return file;
}

TEST(CliReplay, FillsPlaceholdersCountsBytesAndSummarises) {
  TempHome home;
  ToolsGuard tools({echo_tool("render")});
  const fs::path out = home.root() / "outdir";
  // The placeholder is replaced at every place within a string value, but not in a member name:
  // the key keeps its literal text. The second step has no arguments, to show what is sent in that
  // case.
  const fs::path session = write_session(
      home, R"({"steps": [{"tool": "render", "arguments": {"path": "${OUT}/a-${OUT}.wav", "${OUT}": 1}},
                          {"tool": "render"}], "note": "${OUT}"})");
  auto r = run_cli({"replay", session.string(), "--out", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string o = out.string();
  // In the format string doubled braces stand for single ones, so the key comes out as the
  // unreplaced placeholder. It precedes "path" because '$' sorts before letters.
  const std::string first_args = fmt::format(R"({{"${{OUT}}":1,"path":"{}/a-{}.wav"}})", o, o);
  EXPECT_NE(r.out.find("── 0 render\n" + first_args + "\n"), std::string::npos) << r.out;
  // This string does not go through fmt::format, so the braces are literal: a step without
  // arguments sends an empty object.
  EXPECT_NE(r.out.find("── 1 render\n{}\n"), std::string::npos) << r.out;
  // The request size is the tool name plus the compact arguments of each step, counted after the
  // placeholders are filled in: 6 for "render" and the first arguments, then 6 and 2 for "render"
  // and "{}". A longer output folder therefore raises the number.
  const std::size_t request = 6 + first_args.size() + 6 + 2;
  EXPECT_NE(r.out.find(fmt::format("[回放完成：2 步，请求 {} 字节，", request)), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(fmt::format("产物在 {}]\n", o)));
  EXPECT_TRUE(fs::is_directory(out));
}

TEST(CliReplay, EmptyQuietAndDefaultFolder) {
  TempHome home;
  ToolsGuard tools({echo_tool("render")});
  const fs::path empty = write_session(home, R"({"steps": []})");
  auto r = run_cli({"replay", empty.string()});
  const fs::path out = home.data() / "out" / "replay";
  // No steps is a valid session: it completes with zero counts, and the default output folder
  // under the data folder is still created.
  EXPECT_EQ(r.out, fmt::format("[回放完成：0 步，请求 0 字节，响应 0 字节，产物在 {}]\n", out.string()));
  EXPECT_TRUE(fs::is_directory(out));

  const fs::path two = write_session(home, R"({"steps": [{"tool": "render"}, {"tool": "render"}]})");
  auto quiet = run_cli({"replay", "--quiet", two.string()});
  EXPECT_EQ(quiet.status, 0);
  // The summary is the first thing in the output, so quiet has suppressed the step headings and
  // results. The option also stands before the file name here.
  EXPECT_TRUE(quiet.out.starts_with("[回放完成：2 步")) << quiet.out;
}

TEST(CliReplay, StopsAtTheFirstFailureAndRefusesBadFiles) {
  TempHome home;
  ToolsGuard tools({echo_tool("render")});
  // The second step would echo {"x":2}. The exact output below holds the first step alone, which
  // proves that the replay stopped before it.
  const fs::path failing = write_session(
      home,
      R"({"steps": [{"tool": "render", "arguments": {"fail": true}}, {"tool": "render", "arguments": {"x": 2}}]})");
  auto r = run_cli({"replay", failing.string(), "--quiet"});
  EXPECT_EQ(r.status, -1);
  // Quiet does not hide a failure: the result of the failing step is printed, though without its
  // heading line.
  EXPECT_EQ(r.out, "{\"fail\":true}\n");
  EXPECT_EQ(r.err, "第 0 步（render）失败，回放停止");

  struct Case {
    std::string text;
    std::string error;
  };
  // Steps are numbered from 0 in the messages, so the third case, whose second step lacks its
  // tool, is reported as step 1. A top level that is not an object gets the same message as steps
  // of the wrong type.
  const std::vector<Case> cases = {
      {R"({"steps": {}})", "会话文件要有 steps 数组"},
      {R"([1])", "会话文件要有 steps 数组"},
      {R"({"steps": [{"tool": "render"}, {"arguments": {}}]})", "第 1 步缺少 tool"},
      {R"({"steps": [{"tool": "no_tool"}]})", "没有工具 no_tool；用 tavrin-cli find <词> 找"},
  };
  for (const auto& c : cases) {
    auto bad = run_cli({"replay", write_session(home, c.text).string()});
    EXPECT_EQ(bad.status, -1);
    EXPECT_EQ(bad.err, c.error) << c.text;
  }
  auto not_json = run_cli({"replay", write_session(home, "{").string()});
  EXPECT_TRUE(not_json.err.starts_with("会话文件不是合法的 JSON: ")) << not_json.err;
  auto missing = run_cli({"replay", "/no/such/session.json"});
  EXPECT_TRUE(missing.err.starts_with("读不了 /no/such/session.json: ")) << missing.err;
  // The word after --out is taken as its value, so "x" is not read as the session file and none
  // remains.
  auto usage = run_cli({"replay", "--out", "x"});
  EXPECT_EQ(usage.err, "用法：tavrin-cli replay <session.json> [--out DIR]");
}

// ---------------------------------------------------------------------------------------------------
// serve

TEST(CliServe, PortOption) {
  // Anything that is not a whole port number gives the default 39927 instead of an error. 65536 is
  // one above the 16-bit range; it must not wrap round to 0, which would ask the system for any
  // free port.
  const std::pair<std::vector<std::string>, std::uint16_t> cases[] = {
      {{}, 39927},
      {{"--port", "4100"}, 4100},
      {{"--port", "+4100"}, 4100},
      {{"--port", "x"}, 39927},
      {{"--port", "65536"}, 39927},
      {{"--port"}, 39927},
  };
  for (auto [args, port] : cases) EXPECT_EQ(serve_port(args), port);
}

TEST(CliServe, ServesHeadlessAndOtherCommandsUseIt) {
  TempHome home;
  ToolsGuard tools;
  // Filled inside the hook but checked after serve has returned. An ASSERT that fails in the hook
  // leaves just the lambda, so the checks below run in that case too.
  RunResult inner;
  // Port 0 lets the system pick a free port, so the discovery file is how another command learns
  // the real one. The hook runs while the server is up, and the nested status has to find it that
  // way.
  auto r = run_cli({"serve", "--port", "0"}, "", [&](const Served& served) {
    auto info = running_app(home.data());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->port, served.info.port);
    inner = run_cli({"status"});
  });
  EXPECT_EQ(r.status, 0) << r.err;
  // The banner goes to the error stream, which keeps standard output free.
  EXPECT_TRUE(r.err.starts_with("Tavrin MCP on http://127.0.0.1:")) << r.err;
  EXPECT_NE(
      r.err.find("(headless). Ctrl-C to stop.\nclaude mcp add --transport http tavrin http://127.0.0.1:"),
      std::string::npos);
  // The line ends with the literal word token in angle brackets, so printing the real value in
  // that place would fail this check.
  EXPECT_TRUE(r.err.ends_with("--header \"Authorization: Bearer <token>\"\n")) << r.err;
  EXPECT_EQ(inner.status, 0) << inner.err;
  EXPECT_TRUE(inner.out.starts_with("mode: app (人能实时看到)\n")) << inner.out;
  EXPECT_NE(inner.out.find("scratch"), std::string::npos) << inner.out;
  EXPECT_FALSE(fs::exists(home.data() / "agent" / "server.json"));
}

// Joined from pieces into one line without a break, because the bridge input separates its
// messages by newlines.
constexpr std::string_view kInitializeAgent =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"agent","version":"1"}}})";

// Each command that talked to the window left a session behind, so the window showed "Agent 已连接 ·
// tavrin-cli" for the rest of its run. Commands and the bridge end what they opened; a session another
// client holds stays.
TEST(CliServe, CommandsAndTheBridgeEndTheirSessions) {
  TempHome home;
  ToolsGuard tools;
  const fs::path steps = home.root() / "steps.json";
  ASSERT_TRUE(
      base::write_bytes_atomic(steps, R"({"steps": [{"tool": "get_project"}, {"tool": "get_project"}]})"));
  // The second message is a format argument, not part of the format string, so its braces need no
  // doubling.
  const std::string bridge_input = fmt::format(
      "{}\n{}\n", kInitializeAgent,
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project","arguments":{}}})");
  auto r = run_cli({"serve", "--port", "0"}, "", [&](const Served& served) {
    const auto server = mcp_of(served);
    // A session held by a different client throughout. It makes the check two-sided: a command
    // that leaves its session adds a name to the list, and one that ends too much removes "other".
    auto other = post_query(served.info, std::nullopt,
                            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                            R"("2025-06-18","capabilities":{},"clientInfo":{"name":"other","version":"1"}}})",
                            "");
    ASSERT_TRUE(other && other->status == 200);
    const std::vector<std::string> only_other = {"other"};
    ASSERT_EQ(server->clients(), only_other);
    // Covers a call that succeeds, one refused for an unknown tool, a run of several calls and the
    // bridge, so sessions have to end on the error path as well.
    const std::pair<std::vector<std::string>, std::string> commands[] = {
        {{"status"}, ""},
        {{"call", "get_project", "{}"}, ""},
        {{"call", "no_such_tool"}, ""},
        {{"replay", steps.string(), "--quiet"}, ""},
        {{"mcp"}, bridge_input},
    };
    for (const auto& [args, input] : commands) {
      const RunResult done = run_cli(args, input);
      // Some output is proof that the command did its work; a command that did nothing would leave
      // the client list unchanged and pass unnoticed.
      EXPECT_NE(done.out + done.err, "") << args[0];
      EXPECT_EQ(server->clients(), only_other) << args[0] << ": " << done.out << done.err;
    }
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

// Regression: "serve" ended by a signal left its discovery file behind, naming a port that some other
// program could take next.
TEST(CliServe, StopSignalRemovesTheDiscoveryFile) {
  TempHome home;
  ToolsGuard tools;
  int banner_pipe[2];
  ASSERT_EQ(::pipe(banner_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit so that neither the rest of the test program nor the
  // destructors of its copies of home and tools run there. Status 3 means that run returned, which
  // the parent's check for a signal then rejects.
  if (child == 0) {
    ::close(banner_pipe[0]);
    ::dup2(banner_pipe[1], STDERR_FILENO);
    std::istringstream in;
    std::ostringstream out;
    // The error stream has to be the real std::cerr, now pointing into the pipe: a string stream
    // would stay in the child's memory, where the parent cannot read it.
    Io io{in, out, std::cerr};
    (void)run({"serve", "--port", "0"}, io);
    ::_exit(3);
  }
  ::close(banner_pipe[1]);
  // The banner's two lines are written once the server is up.
  std::string banner;
  // Reads byte by byte up to the second newline. The parent has closed its own write end, so if
  // the child dies early, read returns 0 and the loop ends instead of blocking forever.
  int ends = 0;
  char c = 0;
  while (ends < 2 && ::read(banner_pipe[0], &c, 1) == 1) {
    banner += c;
    if (c == '\n') ++ends;
  }
  ::close(banner_pipe[0]);
  EXPECT_EQ(ends, 2) << banner;
  // Shows that the file did exist while the server was up; without this the last check would also
  // pass for a server that never wrote one.
  EXPECT_TRUE(fs::exists(home.data() / "agent" / "server.json"));
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The process must still end by the signal itself. Cleaning up and then exiting with a normal
  // status would hide from a parent process that it was stopped.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(fs::exists(home.data() / "agent" / "server.json"));
}

// A stop signal between the server's start (its discovery file written) and "serve" holding it left the
// file behind. The watcher removes it at that moment too.
TEST(CliServe, AStopSignalBeforeTheServerIsHeldRemovesTheDiscoveryFile) {
  TempHome home;
  ToolsGuard tools;
  const fs::path file = home.data() / "agent" / "server.json";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::istringstream in;
    std::ostringstream out, err;
    Io io{in, out, err};
    (void)run({"serve", "--port", "0"}, io, ServeHooks({}, [&] {
                // Guards the premise of the test: if the hook ran before the file was written,
                // status 4 ends the child and the parent's signal check fails.
                if (!fs::exists(file)) ::_exit(4);
                ::kill(::getpid(), SIGTERM);
                // pause returns after a signal handler has run, hence the loop. The hook must not
                // return, or serve would go on to hold the server and the moment under test would
                // be over.
                for (;;) ::pause();  // the watcher ends the process
              }));
    ::_exit(3);
  }
  int status = 0;
  pid_t reaped = 0;
  // WNOHANG gives 0 while the child is running, so this waits at most about 1000 times 10 ms, some
  // ten seconds. An entry with descriptor -1 is ignored by poll, which makes the call a plain
  // sleep.
  for (int i = 0; i < 1000 && (reaped = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);  // a bounded wait for the child's end
  }
  // A child that is still running would outlive the test, so it is killed and reaped. Its status
  // then names SIGKILL, and the check for SIGTERM below reports the hang as a failure.
  if (reaped == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace tavrin::agent::cli::testing
