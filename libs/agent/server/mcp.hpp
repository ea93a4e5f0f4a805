// The Model Context Protocol side of the tool server: the session table, JSON-RPC 2.0 message handling,
// the protocol's methods ("initialize", "tools/list", "tools/call", the resource methods, "ping", ...),
// tool calls through a `Dispatch`, a call-log line per tool call, and the change notifications sent on
// the sessions' event streams.
//
// The HTTP layer hands every POST to "/mcp" to `post` (or, without a socket, `handle_post`); GET goes to
// `get` (the event stream) and DELETE to `end_session`. The command-line tool drives `handle` directly in
// its headless standard-input mode.
//
// Threads: one McpServer serves many connection threads at once. The session table has one lock, held
// for map operations, the scan for a session to evict when the table is full, the bookkeeping of the
// calls in flight and the non-blocking sends of a notification; it is never held while a tool runs,
// while the dispatcher is asked for the revision, while a call is cancelled, while a response is written,
// or while the call log is written.
//
// Cancellation: every tool call runs with a `CallCancel` of its own installed on its thread. The client's
// "notifications/cancelled" for its request id, the DELETE of its session and the hang-up of its
// connection cancel it; the long jobs stop at their next block, and the POST ends with the error
// `kCancelledMessage`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cancel.hpp"
#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/server/calllog.hpp"
#include "agent/server/events.hpp"
#include "agent/server/http.hpp"
#include "agent/server/startup.hpp"

namespace tavrin::agent {

// The one resource's URI.
inline constexpr std::string_view kProjectResourceUri = "tavrin://project/current";
inline constexpr std::string_view kServerName = "tavrin";
// The protocol version agreed when the client asks for none or for one this server does not speak.
inline constexpr std::string_view kDefaultProtocol = "2025-06-18";
// A client that holds no event stream counts as there for this long after its last request.
inline constexpr std::chrono::seconds kClientQuietTime{60};
// Sessions the table holds besides "default"; one more "initialize" removes the session used least
// recently that holds no open stream and waits for no answer, or is refused with 503 when there is none.
inline constexpr std::size_t kMaxSessions = 1024;

// The tools "tools/list" shows unless the session asked for all of them.
inline constexpr std::string_view kCoreTools[] = {
    "get_project", "get_pattern",     "list_sounds",   "set_project", "add_channel",   "set_steps",
    "write_notes", "theory_render",   "arrange",       "render",      "analyze_audio", "export",
    "apply_ops",   "find_capability", "describe_tool", "call_tool"};

// The server's "instructions" text given at "initialize".
std::string_view mcp_instructions();

// A JSON-RPC error: its code and message.
struct RpcError {
  std::int64_t code = 0;
  std::string message;
  bool operator==(const RpcError&) const = default;
};

// One line of the call log, as the server reports it.
struct CallLogEntry {
  std::string client;
  std::string tool;
  Json args;
  bool ok = false;
  std::string result;
  std::chrono::nanoseconds elapsed{0};
};
// Appends one line to the call log (the server calls it after releasing the session lock; it must not
// fail or throw).
using CallLogSink = std::function<void(const CallLogEntry&)>;

// A sink appending to the call log (an empty sink when `log` is null).
CallLogSink call_log_sink(std::shared_ptr<CallLog> log);

// A response to one POST, before it is written.
struct PostResponse {
  std::uint16_t status = 200;
  HeaderList headers;
  std::string body;
};

// What a session looks like (a copy, for status displays and tests).
struct SessionInfo {
  std::string client;
  std::string protocol;
  std::set<std::string> subscriptions;
  bool all_tools = false;
  std::size_t streams = 0;  // open event streams
};

class McpServer final : public HttpHandler, public StreamHost {
 public:
  // The server named "tavrin" with a session table holding only "default". `log` may be empty (no call
  // log).
  McpServer(std::shared_ptr<Dispatch> dispatch, CallLogSink log = {});
  static std::shared_ptr<McpServer> create(std::shared_ptr<Dispatch> dispatch, CallLogSink log = {}) {
    return std::make_shared<McpServer>(std::move(dispatch), std::move(log));
  }

  const std::string& name() const { return name_; }

  // --- HTTP ---
  // Handles one POST and writes its response.
  std::expected<void, HttpError> post(int fd, const Request& request) override;
  // Serves the event stream of the session named by the request (see `sse`).
  std::expected<void, HttpError> get(int fd, const Request& request) override;
  // Removes the session; false for "default" (which stays) and for ids not in the table. Its event
  // streams end, and its tool calls in flight are cancelled.
  bool end_session(std::string_view session_id) override;
  // The response `post` writes, without a socket.
  PostResponse handle_post(const Request& request);

  // --- sessions ---
  using Clock = std::chrono::steady_clock;
  // The clock that dates requests and closed streams (tests set a fake one before serving).
  void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  bool has_session(std::string_view session_id) const override;
  bool add_stream(std::string_view session_id, StreamSender sender) override;
  void stream_closed(std::string_view session_id) override;
  void set_all_tools(std::string_view session_id, bool all);
  // The client names of the sessions whose client is there (duplicates included, no defined order): a
  // named session that holds an open event stream or waits for an answer, or whose last request came
  // within `kClientQuietTime` and after it was last seen to hang up (a stream, a call's connection). A
  // session whose client left without a DELETE stays in the table (its id still works) but is not listed.
  std::vector<std::string> clients() const;
  std::optional<SessionInfo> session(std::string_view session_id) const;
  // Sessions in the table besides "default".
  std::size_t session_count() const;

  // --- messages ---
  // An array element by element (the responses that exist form an array; none at all gives none);
  // anything else through handle_one.
  std::optional<Json> handle(const std::string& session_id, const Json& message);
  std::optional<Json> handle_one(const std::string& session_id, const Json& message);
  std::expected<Json, RpcError> request(const std::string& session_id, std::string_view method,
                                        const Json& params);
  std::expected<Json, RpcError> call_tool(const std::string& session_id, std::string name, Json arguments);
  // call_tool's reply before it becomes JSON.
  std::expected<Reply, RpcError> call_tool_reply(const std::string& session_id, std::string name,
                                                 Json arguments);
  static Json rpc_error(const Json& id, std::int64_t code, std::string_view message);
  // An exception escaping a dispatcher is answered with this code and "Internal error: {what}" instead of
  // ending the connection thread.
  static constexpr std::int64_t kInternalError = -32603;
  // A tool call cancelled while it ran (by the client's "notifications/cancelled", its session's DELETE
  // or its connection's hang-up) ends with this error, not with a result: the client stopped waiting.
  static constexpr std::string_view kCancelledMessage = "Request cancelled";

  // Queues the change notifications on the open streams (never blocks): "updated" to the streams of
  // sessions subscribed to the project resource, and "list_changed" to every stream when asked.
  void notify_project_changed(bool list_changed);

 private:
  // A tool call being answered, by its JSON-RPC id (what a cancel notification names).
  struct Call {
    Json id;
    std::shared_ptr<CallCancel> cancel;
  };
  struct Session {
    std::string client;
    std::string protocol;
    std::vector<StreamSender> streams;
    std::set<std::string> subscriptions;
    bool all_tools = false;
    Clock::time_point last_request{};
    std::size_t in_flight = 0;  // requests of the session being answered
    std::vector<Call> calls;    // its tool calls among them
    // When the client was last seen to hang up: its event stream, or the connection of a call in flight.
    std::optional<Clock::time_point> last_hang_up;
    std::uint64_t last_use = 0;  // the table's use count at the session's last request
  };
  // Whether the session's client is there at `now` (see `clients`).
  static bool present(const Session& s, Clock::time_point now);
  // The session's event streams that are still open.
  static std::size_t open_streams(const Session& s);

  // A new session, used now; none when the table is full of sessions holding open streams.
  std::optional<std::string> create_session();
  // Notes a request of the session now; false when the table does not hold it.
  bool touch(std::string_view session_id);
  // A request of the session is being answered, or has been (the client waits on its connection).
  void begin_request(std::string_view session_id);
  void end_request(std::string_view session_id);
  // handle_post for a request read from `connection` (-1: none), whose hang-up cancels its tool calls.
  PostResponse handle_post_on(const Request& request, int connection);
  PostResponse handle_post_inner(const Request& request, int connection);
  std::optional<Json> handle_one_on(const std::string& session_id, const Json& message, int connection);
  // Runs a tools/call request of the session with a cancel token of its own installed on this thread
  // (`connection`: the socket whose hang-up cancels it, -1 for none); `run` gets the token. A call the
  // token cancelled is answered with the cancel error instead of its result.
  template <class Run>
  auto with_call(const std::string& session_id, const Json& id, int connection, Run&& run);
  // Cancels the session's call of that request id, if one is being answered.
  void cancel_call(std::string_view session_id, const Json& request_id, std::string_view reason);
  Json initialize(const std::string& session_id, const Json& params);
  Json tools_list(const std::string& session_id);
  Json resources_read_result(const std::string& uri);

  std::shared_ptr<Dispatch> dispatch_;
  CallLogSink log_;
  std::string name_{kServerName};
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  mutable std::mutex mutex_;
  std::map<std::string, Session, std::less<>> sessions_;
  std::uint64_t uses_ = 0;
};

// What `serve_with` needs to make the protocol server: an McpServer over `dispatch` writing to the call
// log it is given. When `made` is given, it receives the server (for notifying streams, listing clients).
MakeServer mcp_server_maker(std::shared_ptr<Dispatch> dispatch, std::shared_ptr<McpServer>* made = nullptr);

// Standard Base64 (with "+" and "/", padded with "=").
std::string base64(std::string_view bytes);

// A tool reply as a "tools/call" result: "content" (text and image items, images in base64), "isError",
// and "structuredContent" when the reply carries a structured object.
Json reply_json(const Reply& reply);
// The same, taking the reply's texts and structured value instead of copying them.
Json reply_json(Reply&& reply);
// The text of {"jsonrpc":"2.0","id":id,"result":reply_json(reply)} in the library's key order, written
// without building the tree (the same bytes as agent_json_text of it).
std::string rpc_result_text(const Json& id, const Reply& reply);

}  // namespace tavrin::agent
