// One-call start-up of the MCP tool server.
#include "agent/server/startup_mcp.hpp"

namespace tavrin::agent {

std::expected<Served, ServeError> serve(std::shared_ptr<Dispatch> dispatch, const std::filesystem::path& home,
                                        std::uint16_t port, const ServeOptions& options) {
  return serve_with(mcp_server_maker(std::move(dispatch)), home, port, options);
}

// The returned pointer shares ownership with `served.server`, so holding it keeps the MCP server
// object alive even after the `Served` is released.
std::shared_ptr<McpServer> mcp_of(const Served& served) {
  return std::dynamic_pointer_cast<McpServer>(served.server);
}

}  // namespace tavrin::agent
