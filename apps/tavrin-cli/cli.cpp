/*
 * Turns the process arguments into one command and its exit status. main sets up process-wide
 * state and calls run, which strips the global options and the command word, leaves the rest in
 * line.args and hands it to one command function. Commands take their own options out of line.args
 * before they read positional words, since what remains is positional. The project commands
 * connect a Target, call tools on it and print the reply; the catalogue commands answer without
 * one. A returned number is the exit status, while an error travels up to main, which prints its
 * chain and exits with 1.
 */
#include "tavrin-cli/cli.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "agent/args.hpp"
#include "agent/catalog/capability.hpp"
#include "agent/catalog/catalog.hpp"
#include "agent/kept_audio.hpp"
#include "agent/paths.hpp"
#include "agent/reply.hpp"
#include "agent/server/startup_mcp.hpp"
#include "agent/toolpath.hpp"
#include "base/fsio.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "tavrin-cli/cli_tools.hpp"
#include "tavrin-cli/client.hpp"
#include "tavrin-cli/headless.hpp"
#include "tavrin-cli/stdio.hpp"
#include "tavrin-cli/stop.hpp"

namespace fs = std::filesystem;

namespace tavrin::agent::cli {

namespace {

// Shown by status only. It is a literal of its own, so a change to the list that is_core_tool
// scans does not reach it.
constexpr std::size_t kCoreCount = 16;

using base::join;

// Only the first match goes. A repeated option stays in the arguments, where a command sees it as
// an ordinary word.
bool remove_first(std::vector<std::string>& args, std::string_view word) {
  auto it = std::find(args.begin(), args.end(), word);
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

// A non-object, a missing member and a member of another type all give the empty text, so callers
// can print the result without checking.
std::string string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The words of a text re-joined by single spaces.
std::string collapse_white_space(std::string_view text) {
  // Words gather in `word` and move to `out` at each white space. "a \n b" becomes "a b": the
  // second and third white space find `word` empty and add nothing.
  std::string out;
  std::string word;
  std::size_t pos = 0;
  // The separator goes in front of a word, and only when one is already there, so the result has
  // no space at either end.
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  while (pos < text.size()) {
    const std::size_t start = pos;
    // decode_utf8 moves pos past the character it read, which is what advances the loop; start
    // keeps where that character began so its bytes can be copied unchanged.
    const char32_t cp = base::decode_utf8(text, pos);
    if (base::is_white_space(cp))
      flush();
    else
      word.append(text.substr(start, pos - start));
  }
  // The last word has no white space after it to trigger a flush.
  flush();
  return out;
}

// The member names of an object in byte order (tavrin-cli goes through objects in sorted key order).
std::vector<std::string> sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  // std::unique drops only neighbouring duplicates, so it depends on the sort before it.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Separates two kinds of failure. When the call itself fails, the error goes up for main to print;
// when the tool answers with isError set, its reply is already printed here and only the status 1
// tells of it.
std::expected<int, base::Error> show_call(Target& target, const std::string& tool, const Json& arguments,
                                          const fs::path& data_dir, Io& io) {
  auto result = target.call(tool, arguments);
  if (!result) return std::unexpected(std::move(result.error()));
  return show(*result, data_dir, io.out) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Commands

std::expected<int, base::Error> status(const fs::path& data_dir, const CommandLine& line, Io& io) {
  // Connecting comes before any output, so a failed connection prints no half-finished status.
  auto target = Target::connect(data_dir, line, false);
  if (!target) return std::unexpected(std::move(target.error()));
  if (target->is_app())
    io.out << "mode: app (人能实时看到)\n";
  else
    io.out << "mode: headless (直接改工程文件，每次修改后自动保存)\n";
  io.out << fmt::format("version: {}+{}  tools: {} ({} core)\n", kAppVersion, kBuildStamp, kToolCount,
                        kCoreCount);
  return show_call(*target, "get_project", Json::object(), data_dir, io);
}

int tools(const CommandLine& line, Io& io) {
  // The words form one phrase, not separate filters: the arguments "add" and "note" look for "add
  // note" as one run of characters, in lower case. With no words the filter is empty and the check
  // below is skipped.
  const std::string filter = base::to_lower(join(line.args, " "));
  for (const auto& category : discover::categories()) {
    std::vector<std::string> lines;
    for (std::string_view name : category.tools) {
      const ToolRow* row = find_row(name);
      // A category may name a tool that has no row; such a name is left out of the list.
      if (row == nullptr) continue;
      if (!filter.empty()) {
        // Name and description are searched as one text joined by a space, so a phrase can also
        // match across the two.
        const std::string hay = base::to_lower(fmt::format("{} {}", row->name, row->description));
        if (hay.find(filter) == std::string::npos) continue;
      }
      lines.push_back(fmt::format("  {}{}: {}", row->name, is_core_tool(row->name) ? "*" : "",
                                  discover::purpose(row->description)));
    }
    // A category whose tools were all filtered out prints no heading either.
    if (lines.empty()) continue;
    io.out << fmt::format("{} — {}\n", category.name, category.description) << join(lines, "\n") << '\n';
  }
  // The count is the whole catalogue's, also when a filter shortened the list above.
  io.out << fmt::format("[{} 个工具；* 是 tools/list 默认给的核心工具，其余按名字直接调用]\n", kToolCount);
  return 0;
}

int find_command(const CommandLine& line, Io& io) {
  const auto running = catalogue();
  // Without a catalogue the results are an empty array, which ends in the same message as a search
  // that found nothing.
  const Json results =
      running ? discover::hits_json(*running, discover::find(join(line.args, " ")), 8) : Json::array();
  if (results.empty()) {
    io.out << "没有匹配；tavrin-cli tools 看全部\n";
    // No match still exits with 0, whereas sig exits with 1 for a name it does not know.
    return 0;
  }
  for (const auto& item : results) {
    io.out << fmt::format("{} [{}]: {}\n", string_member(item, "name"), string_member(item, "category"),
                          string_member(item, "purpose"));
    // A recipe that is present but not an array is passed over; an entry that is not text prints
    // as an empty recipe line.
    if (auto recipe = item.find("recipe"); recipe != item.end() && recipe->is_array())
      for (const auto& r : *recipe)
        io.out << fmt::format("    配方: {}\n", r.is_string() ? r.get<std::string>() : "");
  }
  return 0;
}

std::expected<int, base::Error> sig(const CommandLine& line, Io& io) {
  if (line.args.empty()) return std::unexpected(base::Error("用法：tavrin-cli sig <tool>..."));
  // Remembered until the end, so one unknown name does not keep the remaining names from being
  // printed: with one good and one unknown name the good one is shown in full and the status is 1.
  bool unknown = false;
  for (const auto& name : line.args) {
    const ToolRow* row = find_row(name);
    if (row == nullptr) {
      std::vector<std::string> near;
      for (const auto& hit : discover::find(name)) {
        // At most four similar names go into the hint, in the order the search returns them.
        if (near.size() >= 4) break;
        near.push_back(hit.name);
      }
      const std::string hint = near.empty() ? std::string() : fmt::format("（相近：{}）", join(near, "、"));
      io.out << fmt::format("{}: 这个版本没有此工具{}\n", name, hint);
      unknown = true;
      continue;
    }
    // Stays an empty object when the tool has a row but no spec; then no argument lines are
    // printed, only the heading and the example.
    Json schema = Json::object();
    if (auto running = spec(name)) schema = input_schema(*running);
    // A null here makes type_of print the bare name of a reference instead of looking it up.
    const Json definitions = schema.is_object() && schema.contains("$defs") ? schema["$defs"] : Json(nullptr);
    std::vector<std::string> required;
    if (auto r = schema.find("required"); r != schema.end() && r->is_array())
      for (const auto& v : *r)
        if (v.is_string()) required.push_back(v.get<std::string>());
    io.out << fmt::format("{} — {}\n", row->name, row->description);
    if (auto props = schema.find("properties"); props != schema.end() && props->is_object()) {
      for (const auto& key : sorted_keys(*props)) {
        const Json& prop = (*props)[key];
        // Arguments missing from the schema's required list get a "?" after their name, so an
        // optional integer called bar prints as "bar?: integer".
        const bool is_required = std::find(required.begin(), required.end(), key) != required.end();
        // Each argument takes one output line, so line breaks inside its description have to be
        // folded away.
        const std::string description = collapse_white_space(string_member(prop, "description"));
        io.out << fmt::format("  {}{}: {}{}\n", key, is_required ? "" : "?", type_of(prop, definitions),
                              description.empty() ? std::string() : fmt::format("  # {}", description));
      }
    }
    io.out << fmt::format("  example: {}\n", row->example);
    // This one tool gets extra lines from recipe_help: its recipes first, then the values they
    // accept, both in sorted key order.
    if (name == "theory_render") {
      if (auto help = recipe_help()) {
        if (auto recipes = help->find("recipes"); recipes != help->end())
          for (const auto& key : sorted_keys(*recipes))
            io.out << fmt::format("  recipe {}: {}\n", key, agent_json_text((*recipes)[key]));
        if (auto values = help->find("values"); values != help->end())
          for (const auto& key : sorted_keys(*values))
            io.out << fmt::format("  {}: {}\n", key, text_or_json((*values)[key]));
      }
    }
  }
  return unknown ? 1 : 0;
}

// The JSON is read and parsed before the connection is made, so malformed arguments fail without
// opening a session or a project.
std::expected<int, base::Error> call_command(const fs::path& data_dir, const CommandLine& line, Io& io) {
  if (line.args.empty()) return std::unexpected(base::Error("用法：tavrin-cli call <tool> ['<json>'|-]"));
  const std::string tool = line.args[0];
  auto arguments =
      read_json(line.args.size() > 1 ? std::optional<std::string>(line.args[1]) : std::nullopt, io.in);
  if (!arguments) return std::unexpected(std::move(arguments.error()));
  // The two flags ask for blocking playback and for one-call mode. They reach the headless host
  // only; connect does not use them when it finds a running application.
  auto target = Target::connect(data_dir, line, true, true);
  if (!target) return std::unexpected(std::move(target.error()));
  return show_call(*target, tool, *arguments, data_dir, io);
}

std::expected<int, base::Error> render_command(const fs::path& data_dir, CommandLine& line, Io& io) {
  Json arguments = Json::object();
  // Options that were not given are left out of the arguments altogether, which leaves their
  // defaults to the tool.
  if (auto bars = take(line.args, "--bars")) arguments["bars"] = *bars;
  if (auto pattern = take(line.args, "--pattern")) arguments["pattern"] = *pattern;
  // The path is made absolute here because the running application is another process with its own
  // working directory.
  if (auto out = take(line.args, "-o", "--out", 2)) arguments["path"] = absolute_or_given(*out).string();
  auto target = Target::connect(data_dir, line, false, true);
  if (!target) return std::unexpected(std::move(target.error()));
  return show_call(*target, "render", arguments, data_dir, io);
}

std::expected<int, base::Error> new_command(const fs::path& data_dir, CommandLine& line, Io& io) {
  Json arguments = Json::object();
  if (auto name = take(line.args, "--name")) arguments["name"] = *name;
  if (auto key = take(line.args, "--key")) arguments["key"] = *key;
  if (auto tempo = take(line.args, "--tempo")) {
    // A tempo that does not parse ends the command before anything is connected, so no project is
    // started.
    auto value = base::parse_f64(*tempo);
    if (!value) return std::unexpected(base::Error("--tempo 要是数字", base::Error("invalid float literal")));
    // JSON has no infinity or NaN, so a value that parses but is not finite is sent as null.
    arguments["tempo_bpm"] = std::isfinite(*value) ? Json(*value) : Json(nullptr);
  }
  // Read after the options are taken out: in "new --tempo 90 song" the words "--tempo" and "90"
  // are gone by now and "song" is args[0].
  if (!line.args.empty()) arguments["path"] = absolute_or_given(line.args[0]).string();
  auto target = Target::connect(data_dir, line, false);
  if (!target) return std::unexpected(std::move(target.error()));
  return show_call(*target, "new_project", arguments, data_dir, io);
}

// Runs a recorded list of tool calls against one Target, so later steps build on what earlier ones
// did. A step that fails stops the run, but the steps before it are not undone.
std::expected<int, base::Error> replay(const fs::path& data_dir, CommandLine& line, Io& io) {
  const auto out_arg = take(line.args, "--out");
  fs::path out = out_arg ? fs::path(*out_arg) : data_dir / "out" / "replay";
  // Both options have to be out of the arguments before args[0] is read as the session file, which
  // lets them stand on either side of it.
  const bool quiet = flag(line.args);
  if (line.args.empty())
    return std::unexpected(base::Error("用法：tavrin-cli replay <session.json> [--out DIR]"));
  const std::string file = line.args[0];
  auto text = base::read_file(file);
  if (!text)
    return std::unexpected(base::Error(fmt::format("读不了 {}", file), base::Error(text.error().reason)));
  auto document = base::parse_json(*text);
  if (!document)
    return std::unexpected(base::Error("会话文件不是合法的 JSON", base::Error(document.error().message())));
  // The folder's name is written into the tool arguments, which may be read by another process, so
  // it has to be absolute before fill uses it.
  out = absolute_or_given(out);
  if (auto made = base::create_folders(out); !made)
    return std::unexpected(base::Error(made.error().message()));
  const std::string out_text = out.string();
  // The placeholder is replaced in the whole document once, before any step runs. `steps` below
  // points into this copy, so it must outlive the loop.
  const Json session = fill(*document, out_text);
  auto target = Target::connect(data_dir, line, false);
  if (!target) return std::unexpected(std::move(target.error()));
  const Json* steps = nullptr;
  if (session.is_object())
    if (auto it = session.find("steps"); it != session.end() && it->is_array()) steps = &*it;
  if (steps == nullptr) return std::unexpected(base::Error("会话文件要有 steps 数组"));
  std::uint64_t request_bytes = 0;
  std::uint64_t response_bytes = 0;
  std::size_t i = 0;
  for (const auto& step : *steps) {
    const Json* tool = nullptr;
    if (step.is_object())
      if (auto it = step.find("tool"); it != step.end() && it->is_string()) tool = &*it;
    // Steps are checked as they are reached and counted from 0: if the third lacks a tool, the
    // message names step 2 and the first two have already run.
    if (tool == nullptr) return std::unexpected(base::Error(fmt::format("第 {} 步缺少 tool", i)));
    const std::string name = tool->get<std::string>();
    Json arguments = Json::object();
    if (auto it = step.find("arguments"); it != step.end()) arguments = *it;
    // Counts the tool name and the argument text, not the message around them: a four-letter name
    // with empty arguments adds 4 + 2 = 6 bytes.
    request_bytes += name.size() + agent_json_text(arguments).size();
    auto result = target->call(name, arguments);
    if (!result) return std::unexpected(std::move(result.error()));
    response_bytes += agent_json_text(*result).size();
    // Only a boolean true marks a failure; a missing member falls back to false, and a value of
    // another type counts as success. The object check comes first because the member lookup needs
    // an object.
    const bool failed = result->is_object() && result->value("isError", Json(false)).is_boolean() &&
                        result->value("isError", Json(false)).get<bool>();
    if (!quiet) io.out << fmt::format("── {} {}\n", i, name);
    // --quiet hides successful replies, but a failing one is still shown so that its reason can be
    // read before the error message.
    if (!quiet || failed) (void)show(*result, data_dir, io.out);
    if (failed) return std::unexpected(base::Error(fmt::format("第 {} 步（{}）失败，回放停止", i, name)));
    ++i;
  }
  io.out << fmt::format("[回放完成：{} 步，请求 {} 字节，响应 {} 字节，产物在 {}]\n", steps->size(),
                        request_bytes, response_bytes, out_text);
  return 0;
}

// Removes the data folder's discovery file when it names this process ("serve"'s own, whatever its port
// and token); a file another server wrote stays.
void remove_own_discovery_file(const fs::path& data_dir) {
  const fs::path file = data_dir / "agent" / "server.json";
  auto text = base::read_file(file, 1 << 20);
  if (!text) return;
  auto info = read_server_info(*text);
  // A server that started later may have replaced the file with its own, so the process id inside
  // decides. Text that cannot be read as server information is left alone too.
  if (!info || info->pid != static_cast<std::uint32_t>(::getpid())) return;
  std::error_code ec;
  // The error_code overload reports trouble without throwing, which matters because this also runs
  // in the stop callback.
  fs::remove(file, ec);
}

std::expected<int, base::Error> serve_command(const fs::path& data_dir, CommandLine& line, Io& io,
                                              const ServeHooks& hooks) {
  // Taken first, although the port is not used until the host exists and the server starts.
  const std::uint16_t port = serve_port(line.args);
  // Ctrl-C, kill and a closed terminal end "serve": the watcher removes the discovery file before the
  // process ends the way the signal asks; a file left behind would name a port that some other program
  // may take next. The server starts under the watcher's lock, so the watcher never looks for the file
  // while it is being written; after that it releases the held server, or, in the moment before the
  // server is held, removes the file itself. Every thread of the host and the server starts after the
  // watcher and inherits the blocked signals.
  std::mutex held_mutex;
  // Guarded by held_mutex, like `held`. It tells the starting code below that the stop callback
  // has already run, so no server may be started after the clean-up.
  bool stopped = false;
  std::optional<Served> held;
  // Declared after the locals its callback captures by reference, so it is destroyed before them
  // on each return path.
  const StopSignals stop([&] {
    std::lock_guard lock(held_mutex);
    stopped = true;
    held.reset();
    remove_own_discovery_file(data_dir);
    remove_kept_renders();
  });
  auto host = headless_host(data_dir, line.project);
  if (!host) return std::unexpected(std::move(host.error()));
  auto dispatch = std::make_shared<HeadlessDispatch>(std::move(*host), std::chrono::seconds(120));
  ServeOptions options;
  options.log_order = base::KeyOrder::sorted;
  // Has three outcomes: no value when a stop signal came first, an error when the server could not
  // start, or the running server.
  auto served = [&]() -> std::optional<std::expected<Served, ServeError>> {
    std::lock_guard lock(held_mutex);
    if (stopped) return std::nullopt;
    return serve(dispatch, data_dir, port, options);
  }();
  if (!served)
    for (;;) ::pause();  // a stop signal came first: its watcher is ending the process
  if (!*served) return std::unexpected(base::Error(served->error().text));
  const ServerInfo info = (*served)->info;
  // Runs without the lock and before `held` is filled, which is the interval in which a stop
  // signal must remove the discovery file by itself.
  if (hooks.started) hooks.started();
  {
    // Ownership moves under the lock, so the stop callback sees either no held server or a
    // complete one.
    std::lock_guard lock(held_mutex);
    held.emplace(std::move(**served));
  }
  std::string registration = claude_code_command(info.port, info.token);
  // Searching for an empty token would match at every position and keep inserting the placeholder
  // without end.
  if (!info.token.empty()) {
    // Hides the token in the printed command. "<token>" is 7 characters long, so the search
    // resumes behind the text just inserted and never matches inside it, even for a token that is
    // part of that word.
    for (std::size_t at = registration.find(info.token); at != std::string::npos;
         at = registration.find(info.token, at + 7))
      registration.replace(at, info.token.size(), "<token>");
  }
  io.err << fmt::format("Tavrin MCP on http://127.0.0.1:{}/mcp (headless). Ctrl-C to stop.\n{}\n", info.port,
                        registration);
  // Flushed now because the thread may park below and write nothing more.
  io.err.flush();
  if (hooks.serving) {
    hooks.serving(*held);
    // Released before the watcher goes, so a signal meanwhile still finds the file removed.
    std::lock_guard lock(held_mutex);
    held.reset();
    return 0;
  }
  // pause returns after a handled signal, so the loop is what keeps the thread parked.
  for (;;) ::pause();  // until a stop signal ends the process
}

// Each command's usage line and what it does, for "<command> --help".
struct CommandHelp {
  // The name is compared with the command word exactly; the synopsis omits the program name, which
  // command_usage puts in front.
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  bool project;  // works on a project: the global options apply
};

// A new command needs a row here for its --help, a branch in run, its line in usage_text and, if
// it connects a Target, its name in talks_to_window. Without a row, --help is not recognised and
// the command runs with that word among its arguments.
constexpr CommandHelp kCommandHelp[] = {
    {"status", "status",
     "Shows where the project lives (the running application or a project file) and the project.", true},
    {"tools", "tools [word]",
     "Lists the tools by category; with words, only those whose name or description holds them.", false},
    {"find", "find <words>", "Searches the tools and their recipes for the words.", false},
    {"sig", "sig <tool>...", "Prints each tool's arguments and an example.", false},
    {"call", "call <tool> ['<json>'|-]",
     "Runs one tool with JSON arguments (- reads them from standard input).", true},
    {"render", "render [--bars 1-8] [--pattern p1] [-o file.wav]",
     "Renders the song, some bars of it or one pattern to a WAV file (default: renders/ beside the project).",
     true},
    {"new", "new [path] [--name N] [--tempo 90] [--key \"A minor\"]", "Starts a new project.", true},
    {"replay", "replay <session.json> [--out DIR] [--quiet]",
     "Runs the steps of a session file in order (${OUT} in a text names the output folder) and stops at the "
     "first step that fails.",
     true},
    {"mcp", "mcp [--all-tools]",
     "Speaks newline-delimited JSON-RPC on standard input and output, forwarded to the running application "
     "or answered here.",
     true},
    {"serve", "serve [--port N]",
     "Serves the tools headless over HTTP on 127.0.0.1 (port 39927 by default, another when taken) until "
     "stopped.",
     true},
};

// Whether the arguments ask for a command's usage text.
bool wants_help(const std::vector<std::string>& args) {
  // Matches at any position, even where the word would be an option's value: "new --name -h"
  // prints the help.
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "-h" || a == "--help"; });
}

// The commands that may talk to the running window (the rest only read the catalogue).
bool talks_to_window(std::string_view command) {
  // "serve" is absent because serve_command installs its own StopSignals, with a callback that
  // also releases the server.
  for (std::string_view c : {"status", "call", "render", "new", "replay", "mcp"})
    if (command == c) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Argument helpers

std::optional<std::string> take(std::vector<std::string>& args, std::string_view first,
                                std::string_view second, int count) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The second name counts only with count 2; otherwise its empty default would match an empty
    // argument.
    if (args[i] == first || (count == 2 && args[i] == second)) {
      if (i + 1 >= args.size()) return std::nullopt;
      // The following argument is taken whatever it looks like, and moved out before the erase
      // destroys it. With {"--port", "5000", "x"} the result is "5000" and {"x"} remains.
      std::string value = std::move(args[i + 1]);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i + 2));
      return value;
    }
  }
  return std::nullopt;
}

bool flag(std::vector<std::string>& args) {
  return remove_first(args, "--quiet");
}

std::string usage_text(const fs::path& data_dir) {
  // This list is written separately from kCommandHelp, so a changed synopsis has to be edited in
  // both.
  return fmt::format(
      "tavrin-cli {}+{}\n"
      "\n"
      "  status | tools [word] | find <words> | sig <tool>... | call <tool> ['<json>'|-]\n"
      "  render [--bars 1-8] [--pattern p1] [-o file.wav] | new [path] [--name N] [--tempo 90] [--key \"A "
      "minor\"]\n"
      "  replay <session.json> [--out DIR] [--quiet] | mcp [--all-tools] | serve [--port N]\n"
      "\n"
      "  -p <project file>   work on this file (default: the scratch project; or $TAVRIN_PROJECT)\n"
      "  --headless          do not talk to a running application\n"
      "\n"
      "Data folder: {} ($TAVRIN_HOME overrides)\n",
      kAppVersion, kBuildStamp, data_dir.string());
}

std::optional<std::string> command_usage(std::string_view command) {
  for (const auto& help : kCommandHelp) {
    if (help.name != command) continue;
    std::string text = fmt::format("usage: tavrin-cli {}\n\n{}\n", help.synopsis, help.summary);
    // The global options are repeated only for the commands whose row says they work on a project.
    if (help.project)
      text +=
          "\n"
          "  -p <project file>   work on this file (default: the scratch project; or $TAVRIN_PROJECT)\n"
          "  --headless          do not talk to a running application\n";
    return text;
  }
  return std::nullopt;
}

// Works recursively and builds a new value; the input stays unchanged.
Json fill(const Json& value, const std::string& out) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    constexpr std::string_view placeholder = "${OUT}";
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, from)) {
      // Copies the stretch before the placeholder, then the folder. "${OUT}/a.wav" with "/tmp/r"
      // finds it at 0, copies nothing, adds "/tmp/r" and sets from to 6; the tail "/a.wav" follows
      // after the loop.
      result.append(text, from, at - from);
      result += out;
      // The search goes on in the source text, not in the result, so a folder name that itself
      // contains the placeholder is not expanded again.
      from = at + placeholder.size();
    }
    result.append(text, from, std::string::npos);
    return result;
  }
  if (value.is_array()) {
    Json copy = Json::array();
    for (const auto& v : value) copy.push_back(fill(v, out));
    return copy;
  }
  if (value.is_object()) {
    Json copy = value;
    // Only the values are assigned through the reference, so the member names keep their text.
    for (auto& [key, v] : copy.items()) v = fill(v, out);
    return copy;
  }
  return value;
}

std::uint16_t serve_port(std::vector<std::string>& args) {
  auto value = take(args, "--port");
  if (!value) return kPreferredPort;
  // A value that is no 16-bit number, such as 70000, quietly gives the preferred port instead of
  // an error.
  return base::parse_u16(*value).value_or(kPreferredPort);
}

// ---------------------------------------------------------------------------------------------------
// run and main

std::expected<int, base::Error> run(std::vector<std::string> args, Io& io, const ServeHooks& hooks) {
  // Arguments become JSON texts and file names; one that is not UTF-8 would silently name another file.
  for (const auto& arg : args)
    if (!valid_utf8(arg))
      return std::unexpected(base::Error(fmt::format("参数 {} 不是 UTF-8 文本", lossy_utf8(arg))));
  const fs::path data_dir = AppPaths::detect().home;
  CommandLine line;
  // Global options are taken from the whole line before the command word is looked for, so "-p
  // song status" and "status -p song" mean the same.
  if (auto project = take(args, "-p", "--project", 2)) line.project = fs::path(*project);
  line.headless = remove_first(args, "--headless");
  if (args.empty()) {
    io.out << usage_text(data_dir);
    return 0;
  }
  // The first word left after the global options is the command; everything behind it belongs to
  // that command.
  const std::string command = args.front();
  args.erase(args.begin());
  line.args = std::move(args);

  if (command.empty() || command == "help" || command == "-h" || command == "--help") {
    io.out << usage_text(data_dir);
    return 0;
  }
  // A command's help does nothing else: no window, no project, no file.
  if (wants_help(line.args)) {
    // An unknown word followed by --help has no usage text and falls through to the
    // unknown-command error at the end.
    if (auto usage = command_usage(command)) {
      io.out << *usage;
      return 0;
    }
  }
  // Taken before any thread starts: a stop signal ends the sessions the command opened in the window,
  // then the process.
  std::optional<StopSignals> stop;
  // The process's kept renders (a headless command's own) go too, since the signal ends it at once.
  if (talks_to_window(command))
    stop.emplace([sessions = line.sessions] {
      // The callback shares the AppSessions object that connect and run_bridge receive, so it
      // reaches the sessions they register there.
      sessions->end_all();
      remove_kept_renders();
    });
  if (command == "status") return status(data_dir, line, io);
  if (command == "tools") return tools(line, io);
  if (command == "find") return find_command(line, io);
  if (command == "sig") return sig(line, io);
  if (command == "call") return call_command(data_dir, line, io);
  if (command == "render") return render_command(data_dir, line, io);
  if (command == "new") return new_command(data_dir, line, io);
  if (command == "replay") return replay(data_dir, line, io);
  if (command == "mcp") {
    // Taken out here because run_bridge receives it as a plain flag and does not get the argument
    // list.
    const bool all_tools = remove_first(line.args, "--all-tools");
    auto r = run_bridge(data_dir, line.project, line.headless, all_tools, io.in, io.out, line.sessions);
    if (!r) return std::unexpected(std::move(r.error()));
    return 0;
  }
  if (command == "serve") return serve_command(data_dir, line, io, hooks);
  return std::unexpected(base::Error(fmt::format("不认识的命令 {}；tavrin-cli help 看用法", command)));
}

int main(int argc, char** argv) {
  // Kept renders live only as long as their process: those of ended processes go now, this one's at the
  // end (and from the exit hook the first render registers, should the process end another way).
  sweep_kept_renders();
  // A reader that went away makes writes fail (and the failures are ignored) instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  set_json_key_order(base::KeyOrder::sorted);
  install_cli_catalogue();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Io io{std::cin, std::cout, std::cerr};
  // Starts as an error, and both the call and the handler overwrite it before it is read.
  std::expected<int, base::Error> status = std::unexpected(base::Error("internal error"));
  try {
    status = run(std::move(args), io);
  } catch (const std::exception& e) {
    // Only library code throws (allocation, file-system paths); it is reported like any failure.
    status = std::unexpected(base::Error("internal error", base::Error(e.what())));
  }
  // Flushed before the error report so that a command's output comes ahead of its error when both
  // go to the same terminal.
  std::cout.flush();
  remove_kept_renders();
  if (!status) {
    std::cerr << status.error().chain() << '\n';
    return 1;
  }
  return *status;
}

}  // namespace tavrin::agent::cli
