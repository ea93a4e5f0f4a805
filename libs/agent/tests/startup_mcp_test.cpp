// The one-call start-up with the MCP server: a tool call over HTTP leaves its line in the call log.
#include "agent/server/startup_mcp.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/paths.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/tests/net_client.hpp"
#include "agent/tests/server_temp_home.hpp"
#include "base/fsio.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent {
namespace {

namespace fs = std::filesystem;

// Starts the server in a temporary home, sends one tool call as raw HTTP and checks both the reply
// and what is left on disk. The tool does not exist, so the reply is a JSON-RPC error inside an
// HTTP 200, and the failed call is still logged. The temporary home must come first, because the
// detected home is read from the environment it sets.
TEST(ServeMcp, ToolCallIsLoggedInTheAgentFolder) {
  testing::ServerTempHome temp;
  const fs::path home = AppPaths::detect().home;
  ASSERT_EQ(home, temp.data());

  testing::FakeHost host;
  auto dispatch = std::make_shared<testing::LocalDispatch>(host);
  {
    auto served = serve(dispatch, home, 0);
    ASSERT_TRUE(served) << served.error().message();
    ASSERT_TRUE(mcp_of(*served));
    EXPECT_EQ(mcp_of(*served)->name(), "tavrin");

    const std::string body =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"no_such_tool"}})";
    testing::Client c(served->info.port);
    ASSERT_TRUE(c.send("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + served->info.token +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body));
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto reply = base::parse_json(r->body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("error").at("code"), -32602);
  }
  // Read only after the block above has released the server, which is also what removes
  // server.json. The first line is parsed alone; without a line end, substr takes the whole text.
  auto log = base::read_file(home / "agent" / "calls.log");
  ASSERT_TRUE(log);
  auto line = base::parse_json(log->substr(0, log->find('\n')));
  ASSERT_TRUE(line) << *log;
  EXPECT_EQ(line->at("tool"), "no_such_tool");
  EXPECT_EQ(line->at("ok"), false);
  EXPECT_EQ(line->at("result"), "unknown tool no_such_tool");
  EXPECT_FALSE(fs::exists(home / "agent" / "server.json"));
}

}  // namespace
}  // namespace tavrin::agent
