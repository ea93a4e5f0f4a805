// The standard-input/output bridge of "tavrin-cli mcp": newline-delimited JSON-RPC on standard input and
// output, either forwarded line by line to a running application's tool server (proxy mode, with one
// reader thread relaying the session's event stream) or answered in process by the tool server state over
// a headless dispatcher (headless mode).
//
// Threads: the caller's thread reads input and writes answers; in proxy mode at most one reader thread
// writes relayed events. Both write whole lines through `write_line`, under the output's lock.
#pragma once

#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/server/mcp.hpp"
#include "agent/server/startup.hpp"
#include "base/error.hpp"
#include "base/json_read.hpp"
#include "tavrin-cli/stop.hpp"

namespace tavrin::agent::cli {

// Standard output behind a lock, shared by the main loop and the reader thread.
struct SharedOutput {
  explicit SharedOutput(std::ostream& out) : out(out) {}
  std::mutex mutex;
  std::ostream& out;
};

// Writes the text and a line end, then flushes, under the output's lock. Failures are ignored.
void write_line(SharedOutput& output, std::string_view text);

// The next input line without its line end (and one carriage return before it); none at the end of input.
// Fails on a read failure. The line may not be UTF-8: callers answer such a line with a parse error.
std::expected<std::optional<std::string>, base::Error> read_input_line(std::istream& in);

// Cuts server-sent events out of the stream's pieces and gives the text of each event that has data
// lines ("data:" lines joined by line feeds).
class EventParser {
 public:
  std::vector<std::string> feed(std::string_view piece);
  // Bytes held back for an event that has not ended yet.
  std::size_t pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// The event-stream reader: GET "/mcp" with the session id, then every event's data as one output line,
// until the stream ends or fails (failures are dropped).
void relay_events(ServerInfo server, std::string session, std::shared_ptr<SharedOutput> output);

// Proxy mode until the input ends, then the sessions it learned are ended (a scope guard: also when a
// failure or an exception leaves it, and then a reader it started is detached). No line is forwarded once
// ending has begun (a stop signal's watcher ending `sessions`): each line is forwarded with the session it
// belongs to or not at all. Gives the reader thread when one was started (the caller detaches or joins
// it; its stream ends with the session).
std::expected<std::optional<std::thread>, base::Error> proxy(
    const ServerInfo& server, bool all_tools, std::istream& in, std::shared_ptr<SharedOutput> output,
    std::shared_ptr<AppSessions> sessions = std::make_shared<AppSessions>());

// Headless mode over a tool server state until the input ends, the lines answered in order on a thread
// of their own while the input is read on (a cancel of the call being answered stops it). The default
// session's change notifications are written after the answer of the line that caused them.
std::expected<void, base::Error> serve_lines(McpServer& server, std::istream& in, SharedOutput& output);

// The "mcp" command: proxy mode when an application runs and `headless` is off, ending what it learned in
// `sessions` (the process's stop signals end the same list), else headless mode on a headless host for
// `project` (default: the data folder's scratch project).
std::expected<void, base::Error> run_bridge(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& project, bool headless,
    bool all_tools, std::istream& in, std::ostream& out,
    std::shared_ptr<AppSessions> sessions = std::make_shared<AppSessions>());

}  // namespace tavrin::agent::cli
