// How tavrin-cli reaches a project for one command: `Target` is either the running application (its tool
// server over loopback HTTP, JSON-RPC "initialize" then "tools/call") or a headless dispatcher over a
// project file inside tavrin-cli. Also the printing of a tool result (`show`), the reading of a "call"
// argument (`read_json`), the short type text of an argument schema (`type_of`) and the tool result form
// of a reply (`reply_json`).
//
// Threads: a Target belongs to one thread; one request at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/server/mcp.hpp"
#include "agent/server/startup.hpp"
#include "base/error.hpp"
#include "base/json_read.hpp"
#include "tavrin-cli/headless.hpp"
#include "tavrin-cli/stop.hpp"

namespace tavrin::agent::cli {

using base::Json;

// What the argument scan leaves for the command.
struct CommandLine {
  std::vector<std::string> args;
  std::optional<std::filesystem::path> project;
  bool headless = false;
  // The application sessions the command opens, which its stop signals end too.
  std::shared_ptr<AppSessions> sessions = std::make_shared<AppSessions>();
};

// The standard streams of one run (tests pass string streams).
struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// The sixteen tools "tools/list" offers by default (marked "*" by "tools").
bool is_core_tool(std::string_view name);

// A tool reply as a "tools/call" result (the protocol server's form).
using agent::reply_json;

class Target {
 public:
  Target() = default;
  // The running application unless `headless`; else a headless host on the -p file, TAVRIN_PROJECT, or
  // the default project, with blocking playback as asked; `one_call` for a command that makes one tool
  // call and ends.
  static std::expected<Target, base::Error> connect(const std::filesystem::path& data_dir,
                                                    const CommandLine& line, bool blocking_playback,
                                                    bool one_call = false);
  static Target app(ServerInfo server,
                    std::shared_ptr<AppSessions> sessions = std::make_shared<AppSessions>());
  static Target headless(std::shared_ptr<HeadlessDispatch> dispatch);

  // A target ends the application session it opened when it goes (the server lists the session's
  // client as connected until a DELETE names it, or for a while after its last request); a moved-from
  // target holds no session. Its sessions are kept in `AppSessions`, which a stop signal ends too.
  Target(Target&& other) noexcept;
  Target& operator=(Target&& other) noexcept;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target();
  // Ends the session now: DELETE with its id, its failure ignored; nothing without one. Later calls start
  // a new session.
  void end();

  bool is_app() const { return server_.has_value(); }
  // One tool call: its "tools/call" result, or the failure of the call.
  std::expected<Json, base::Error> call(const std::string& name, const Json& arguments);
  // One JSON-RPC request to the application (ids count from 1).
  std::expected<Json, base::Error> request(std::string_view method, const Json& params);

  const std::optional<std::string>& session() const { return session_; }
  std::uint64_t counter() const { return counter_; }
  const std::shared_ptr<HeadlessDispatch>& dispatch() const { return dispatch_; }

 private:
  std::optional<ServerInfo> server_;
  std::shared_ptr<AppSessions> sessions_;
  std::optional<std::string> session_;
  std::uint64_t counter_ = 0;
  std::shared_ptr<HeadlessDispatch> dispatch_;
};

// Prints the result's text items and saves its images (base64 text) as "image-{pid}-{index}.b64" in the
// data folder's "out" ("image-{pid}-{index}-{n}.b64" when that name is taken, never over an earlier
// image); true when the result is marked as an error.
bool show(const Json& result, const std::filesystem::path& data_dir, std::ostream& out);

// The JSON argument of "call": "{}" without one, standard input for "-", else the text itself.
std::expected<Json, base::Error> read_json(const std::optional<std::string>& arg, std::istream& in);

// All of a stream as text (fails on a read failure or text that is not UTF-8).
std::expected<std::string, base::Error> read_all(std::istream& in);

// A string value's text, any other value as compact JSON.
std::string text_or_json(const Json& value);

// The short type text of a schema ("string", "[string]", "a|b", "any", a definition's name, ...).
std::string type_of(const Json& schema, const Json& definitions);

// A path made absolute (as given when that fails).
std::filesystem::path absolute_or_given(const std::filesystem::path& path);

}  // namespace tavrin::agent::cli
