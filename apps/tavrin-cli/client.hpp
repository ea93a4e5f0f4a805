// The command-line tool's side of the tool server: finding a running application through its discovery
// file (`running_app`), the registration line for an outside coding agent (`claude_code_command`), and
// the small HTTP/1.1 client that posts one JSON-RPC message per connection to "/mcp" on 127.0.0.1
// (`post_query`), ends the sessions it opened (`end_session`) and reads response heads (`read_head`, also
// used by the bridge's event-stream reader). Bodies are read by the server's own `read_body`, with the same
// limits.
//
// Threads: no shared state; each call owns its connection. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/http.hpp"
#include "agent/server/http_read.hpp"
#include "agent/server/startup.hpp"
#include "base/error.hpp"

namespace tavrin::agent::cli {

// ---------------------------------------------------------------------------------------------------
// Discovery

// Reads a discovery record strictly: an object with "port" (0..65535), "token" (text), "pid"
// (unsigned 32-bit) and "version" (text), each exactly once; other members are ignored.
std::optional<ServerInfo> read_server_info(std::string_view text);

// Whether the process of a discovery record holds the socket listening on its port: through /proc (the
// process's descriptors against the listening sockets of /proc/net/tcp and tcp6). `gone` when no such
// process runs; `unknown` when /proc cannot tell (then only the process check was made).
enum class PortOwner { owner, not_owner, gone, unknown };
PortOwner port_owner(std::uint32_t pid, std::uint16_t port);

// The running application of the data folder: its "agent/server.json" when that reads, the process it
// names is alive and holds the listening socket on its port, and that port accepts a connection within
// `probe` (400 ms by default); none otherwise, so the token is never sent to another program that took
// the port. A file whose process is gone is removed.
std::optional<ServerInfo> running_app(const std::filesystem::path& data_dir,
                                      std::chrono::milliseconds probe = std::chrono::milliseconds(400));

// `claude mcp add --transport http tavrin http://127.0.0.1:{port}/mcp --header "Authorization: Bearer
// {token}"`.
std::string claude_code_command(std::uint16_t port, std::string_view token);

// ---------------------------------------------------------------------------------------------------
// HTTP client

struct ResponseHead {
  std::uint16_t status = 0;
  HeaderMap headers;  // names ASCII lower-cased, values trimmed; the last of a repeated name wins
};

struct Response {
  std::string body;  // UTF-8, invalid sequences replaced
  HeaderMap headers;
  std::uint16_t status = 0;
};

// Connects to 127.0.0.1:`port` within `timeout` (2 s by default) and switches TCP_NODELAY on (a failure
// of that is ignored). Fails with "Tavrin 没有在运行" and the connect failure as its cause.
std::expected<UniqueFd, base::Error> connect_loopback(
    std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Reads a status line and header lines through the connection's 8192-byte reader, which keeps any body
// bytes that came with the head ("bad status line", "connection closed", a status that does not read as
// a 16-bit number, "headers too large" beyond 64 KiB of head). The body follows with `read_body`.
std::expected<ResponseHead, base::Error> read_head(ConnReader& reader);

// The request head `post_query` sends (CR LF line ends, empty line at the end).
std::string post_head(const ServerInfo& server, const std::optional<std::string>& session,
                      std::size_t body_bytes, std::string_view query);

// How long a tool call may take before the client gives up on the answer (a long render or export, or a
// pause of the human, fits in it).
inline constexpr std::chrono::milliseconds kCallTimeout = std::chrono::minutes(10);
// How long the event-stream reader waits for anything (the server pings every 15 seconds).
inline constexpr std::chrono::milliseconds kStreamSilenceTimeout = std::chrono::seconds(60);

// POSTs `body` to "/mcp" + `query` with the bearer token (and the session id when given) on a connection of
// its own, and reads the whole answer. One deadline, `timeout` from the start, bounds the whole exchange:
// connecting (at most 2 s of it), sending ("write timed out") and the answer ("read timed out"). Every
// status is returned; the connection is closed on every path.
std::expected<Response, base::Error> post_query(const ServerInfo& server,
                                                const std::optional<std::string>& session,
                                                std::string_view body, std::string_view query,
                                                std::chrono::milliseconds timeout = kCallTimeout);

// The request head `end_session` sends: "DELETE /mcp" with the head lines of a POST that carry no body
// (host, bearer token, "Connection: close") and the session id.
std::string delete_head(const ServerInfo& server, std::string_view session);

// How long ending a session may take in all, connecting, sending and reading: a client that is done does
// not wait long for a window that hangs.
inline constexpr std::chrono::milliseconds kEndTimeout = std::chrono::seconds(2);

// Ends a session the client opened (the server keeps each one until a DELETE names it, and lists its
// client as connected until then): DELETE "/mcp" with its id on a connection of its own, the whole
// exchange within `timeout`. The answer's
// status (200 removed, 404 unknown), or the failure; callers that are ending ignore both, since the
// application may be gone.
std::expected<std::uint16_t, base::Error> end_session(const ServerInfo& server, std::string_view session,
                                                      std::chrono::milliseconds timeout = kEndTimeout);

// UTF-8 text of bytes, each invalid byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tavrin::agent::cli
