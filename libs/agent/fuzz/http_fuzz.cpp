// libFuzzer target: the tool server's request reader, fed through a pipe as one connection's bytes, with
// the origin and token checks run on whatever it reads, and (when built with TAVRIN_FUZZ_MCP) every
// request read handed to the JSON-RPC layer behind it, as a POST to "/mcp" is. The first byte picks small
// or real limits.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/server/http.hpp"
#include "agent/server/http_read.hpp"
#ifdef TAVRIN_FUZZ_MCP
#include <memory>
#include <string>

#include "agent/server/mcp.hpp"

namespace {

using tavrin::agent::Json;
using tavrin::agent::Reply;
using tavrin::agent::ToolError;

// Tools answer with their name and arguments; the revision moves on every call, so notifications are made.
class EchoDispatch final : public tavrin::agent::Dispatch {
 public:
  std::expected<Reply, ToolError> call_tool(const std::string& name, const Json& args) override {
    ++revision_;
    if (name.empty()) return std::unexpected(ToolError::unknown(name));
    return Reply::text(name + " " + args.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  std::expected<Reply, ToolError> call_tool_as(const tavrin::agent::Caller&, const std::string& name,
                                               const Json& args) override {
    return call_tool(name, args);
  }
  std::optional<Json> project_resource() override { return Json::object(); }
  std::optional<std::uint64_t> revision() override { return revision_; }

 private:
  std::uint64_t revision_ = 0;
};

tavrin::agent::McpServer& mcp_server() {
  static auto server = tavrin::agent::McpServer::create(std::make_shared<EchoDispatch>());
  return *server;
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin::agent;
  if (size == 0) return 0;
  HttpLimits limits;
  if (data[0] & 1) limits = HttpLimits{.max_head_bytes = 256, .max_body_bytes = 64};
  ++data;
  --size;
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  // A pipe holds at least 64 KiB; longer inputs are cut so the write never blocks.
  (void)::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  std::size_t n = size < 65536 ? size : 65536;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fds[1], data + done, n - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::close(fds[1]);
  ConnReader reader(fds[0]);
  for (int i = 0; i < 10000; ++i) {
    auto req = read_request(reader, limits);
    if (!req || !*req) break;
    const Request& r = **req;
    if (r.body.size() > limits.max_body_bytes) __builtin_trap();
    (void)target_of(r.path);
    (void)origin_allowed(r.header("origin"));
    (void)token_allowed(r.header("authorization"), "0123456789abcdef0123456789abcdef");
#ifdef TAVRIN_FUZZ_MCP
    (void)mcp_server().handle_post(r);
#endif
  }
  ::close(fds[0]);
  return 0;
}
