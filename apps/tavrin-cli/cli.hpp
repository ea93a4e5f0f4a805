// tavrin-cli's command line: the argument scan, every command ("help", "status", "tools", "find", "sig",
// "call", "render", "new", "replay", "mcp", "serve"), their output and exit statuses. `main` prints a
// failed command's message and causes on standard error and exits with 1.
//
// JSON that tavrin-cli writes has its object members in sorted order: `main` switches the agent library's
// key order once before anything runs.
//
// Threads: the command line is single-threaded; "serve" leaves the serving to the server's threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/server/startup.hpp"
#include "base/error.hpp"
#include "base/json_read.hpp"
#include "tavrin-cli/cli_target.hpp"

namespace tavrin::agent::cli {

// Removes the first argument equal to `first` (or, with `count` 2, to either name) together with the
// argument after it, and gives that one; nothing is removed when the option is the last argument.
std::optional<std::string> take(std::vector<std::string>& args, std::string_view first,
                                std::string_view second = {}, int count = 1);
// Removes the first "--quiet"; whether there was one.
bool flag(std::vector<std::string>& args);

// The usage text (with its final line end).
std::string usage_text(const std::filesystem::path& data_dir);

// The usage text of one command, printed by "<command> -h" or "<command> --help" (with its final line
// end); none for a word that is not a command.
std::optional<std::string> command_usage(std::string_view command);

// Every "${OUT}" in every text of the value (member names excepted) replaced by `out`.
Json fill(const Json& value, const std::string& out);

// The port of "serve": the "--port" value as an unsigned 16-bit number, else 39927.
std::uint16_t serve_port(std::vector<std::string>& args);

// What "serve" does once its server runs; by default it parks the thread for good.
using Serving = std::function<void(const Served&)>;

// Where tests step into "serve": `serving` as above; `started` runs once the server has started (its
// discovery file written) and before the command holds it (a test sends a stop signal there).
struct ServeHooks {
  ServeHooks(Serving serving = {}, std::function<void()> started = {})  // NOLINT: a Serving converts
      : serving(std::move(serving)), started(std::move(started)) {}
  Serving serving;
  std::function<void()> started;
};

// Scans the arguments (without the program name) and runs one command: its exit status, or its failure.
std::expected<int, base::Error> run(std::vector<std::string> args, Io& io, const ServeHooks& hooks = {});

// The program's entry: sorted JSON keys, the tool catalogue, `run`, and the error report.
int main(int argc, char** argv);

}  // namespace tavrin::agent::cli
