// The tool server's one-call start-up for the application and the command-line tool's "serve": the MCP
// server over a dispatcher, writing the agent folder's call log, on the loopback port.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "agent/host.hpp"
#include "agent/server/mcp.hpp"
#include "agent/server/startup.hpp"

namespace tavrin::agent {

// Starts the tool server for `dispatch` on the data folder `home` (see `serve_with`): the McpServer logs
// every tool call to home/"agent"/"calls.log". Keep the returned `Served` for as long as the server
// should run. Runs on the caller's thread.
std::expected<Served, ServeError> serve(std::shared_ptr<Dispatch> dispatch, const std::filesystem::path& home,
                                        std::uint16_t port = kPreferredPort,
                                        const ServeOptions& options = {});

// The MCP server of a `Served` made by `serve` (for notifying streams and listing clients); null for a
// server made by another maker.
std::shared_ptr<McpServer> mcp_of(const Served& served);

}  // namespace tavrin::agent
