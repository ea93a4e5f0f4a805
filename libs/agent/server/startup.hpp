// Starting the tool server: the bearer token and the discovery file "server.json" in the agent folder,
// the call log, the loopback listener (a preferred port, else one the system chooses) and the HTTP server.
// Releasing the returned `Served` removes the discovery file and stops accepting connections.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/calllog.hpp"
#include "agent/server/http.hpp"

namespace tavrin::agent {

// The preferred port of the tool server (the command-line tool's "serve" default too).
inline constexpr std::uint16_t kPreferredPort = 39927;
inline constexpr std::string_view kAppVersion = "0.3.0";
inline constexpr std::string_view kBuildStamp = "1410ba5.20261115-1440";
// A reused token must be at least this many bytes after trimming.
inline constexpr std::size_t kMinTokenBytes = 32;

// "0.3.0+1410ba5.20261115-1440".
std::string version_text();

// The discovery record written to "server.json".
struct ServerInfo {
  std::uint16_t port = 0;
  std::string token;
  std::uint32_t pid = 0;
  std::string version;
};

// Pretty JSON (two-space indentation) with "port", "token", "pid", "version" in this order, no line end
// after the closing brace.
std::string server_info_json(const ServerInfo& info);
// Reads a discovery record (the command-line tool's side); none when the text is not one.
std::optional<ServerInfo> parse_server_info(std::string_view text);

struct ServeError {
  std::string text;
  const std::string& message() const { return text; }
};

// The usable token of the agent folder's "token" file (read without following a link): its UTF-8 text
// trimmed, when at least kMinTokenBytes long; else a new one from `random_hex`, written owner-only (0600)
// to the file (replacing it). A reused file that others could read is narrowed to 0600. Fails when a new
// token cannot be written: nobody could read the token a server would then ask for.
std::expected<std::string, ServeError> ensure_token(const std::filesystem::path& agent_dir);

// Creates `dir` owner-only (0700, whatever the file-creation mask) with its missing parents (those with
// the usual permissions). An existing folder is left as it is. False when it cannot be made.
bool make_private_folder(const std::filesystem::path& dir);

// Writes `bytes` to `target` owner-only (mode 0600 from the first byte): a unique temporary sibling made
// with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, written, flushed, renamed over the target. Creates the
// folder (owner-only, and parents) when missing. False on any failure (the target is then untouched).
bool write_private_file(const std::filesystem::path& target, std::string_view bytes);

// What `serve_with` returns; keep it for as long as the server should run. Move-only. Releasing it removes
// "server.json" (only when the file still holds this server's record, so a second server on the same data
// folder keeps being found), then stops the HTTP server and waits until the call log has written every
// line appended so far. The protocol server lives on while connection threads hold it.
struct Served {
  ServerInfo info;
  // The data folder; when present, its discovery file is removed on release.
  std::optional<std::filesystem::path> home;
  HttpServer http;
  // The protocol state (the MCP server), for callers that notify streams or list clients.
  std::shared_ptr<HttpHandler> server;
  // The call log the server writes to.
  std::shared_ptr<CallLog> log;

  Served(ServerInfo info, std::optional<std::filesystem::path> home, HttpServer http,
         std::shared_ptr<HttpHandler> server, std::shared_ptr<CallLog> log = nullptr);
  Served(Served&& other) noexcept;
  Served& operator=(Served&&) = delete;
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  ~Served();
};

// Makes the protocol server once the call log exists (the MCP layer passes a maker of its `McpServer`).
// The log may be shared by the server for as long as it lives.
using MakeServer = std::function<std::shared_ptr<HttpHandler>(std::shared_ptr<CallLog> log)>;

struct ServeOptions {
  // Member order of the call log's lines (sorted in the command-line tool).
  base::KeyOrder log_order = base::KeyOrder::stored;
  HttpLimits limits{};
};

// Starts the server on the data folder `home`: (1) the token (`ensure_token` of home/"agent"); (2) the call
// log home/"agent"/"calls.log"; (3) `make` with that log; (4) a listener on 127.0.0.1 and `port`, else on a
// port the system chooses; (5) the HTTP server; (6) the discovery file home/"agent"/"server.json",
// owner-only (failures ignored). Fails when neither port can be bound, the HTTP server cannot start or
// `make` gives no server. Runs on the caller's thread; returns once the accept thread runs.
std::expected<Served, ServeError> serve_with(const MakeServer& make, const std::filesystem::path& home,
                                             std::uint16_t port, const ServeOptions& options = {});

}  // namespace tavrin::agent
