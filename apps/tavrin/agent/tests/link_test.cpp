/*
 * Tests one window's agent link: when its interface stays off, which port and discovery file a
 * server gets, and what the chip and status say, plus the saved demo pace. Tests that reach files
 * work under a TempHome. Those that start a server call install_tools_once first, then read the
 * bound port from the result of serve.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "agent/pace.hpp"
#include "agent/tests/agent_fixture.hpp"
#include "base/fsio.hpp"
#include "state/settings.hpp"

namespace tavrin::app::testing {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for the life of the object.
class EnvVar {
 public:
  // The old value is copied before setenv runs, since setenv may invalidate the pointer that
  // getenv returned. A null value unsets the variable, while "" sets it to empty.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Objects for the same name must end in reverse order of creation, or an outer value is restored
  // too early.
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a bare pointer, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty when the variable was not set before, which is different from a variable set to "".
  std::optional<std::string> old_;
};

TEST(AgentLink, SwitchedOffByTheEnvironmentEvenWhenEmpty) {
  TempHome home;
  // The presence of the variable counts, not its text.
  EnvVar off("TAVRIN_NO_AGENT", "");
  AgentLink link;
  start_agent(link, std::nullopt);
  EXPECT_FALSE(link.conn);
  EXPECT_FALSE(link.projects_dir);
  EXPECT_EQ(link.chip_tooltip(false), "这个窗口没有开 Agent 接口");
  EXPECT_FALSE(fs::exists(home.root() / "data" / "agent" / "server.json"));
}

TEST(AgentLink, ProjectsFolder) {
  TempHome home;
  {
    // An empty override counts as none here, so the default folder under the home is used.
    EnvVar empty("TAVRIN_PROJECTS_DIR", "");
    EXPECT_EQ(agent_projects_dir(), home.home() / "Music" / "Tavrin" / "工程");
  }
  EnvVar set("TAVRIN_PROJECTS_DIR", "/somewhere");
  EXPECT_EQ(agent_projects_dir(), fs::path("/somewhere"));
}

TEST(AgentLink, SecondServerTakesAnotherPortAndDroppingRemovesTheDiscoveryFile) {
  TempHome home;
  install_tools_once();
  AgentLink first;
  AgentLink second;
  auto a = first.serve(agent::AppPaths{home.root() / "one"}, std::nullopt, 0);
  ASSERT_TRUE(a) << a.error().text;
  // The second server asks for the port the first still holds, so it has to move to another.
  auto b = second.serve(agent::AppPaths{home.root() / "two"}, std::nullopt, a->port);
  ASSERT_TRUE(b) << b.error().text;
  EXPECT_NE(a->port, b->port);
  const fs::path discovery = home.root() / "two" / "agent" / "server.json";
  ASSERT_TRUE(fs::exists(discovery));
  // The file must name the port that was bound, not the one asked for.
  EXPECT_NE(base::read_file(discovery).value().find(std::to_string(b->port)), std::string::npos);
  EXPECT_EQ(second.chip_tooltip(false),
            fmt::format("等待 Agent 连接：http://127.0.0.1:{}/mcp（令牌见 tavrin-cli status）", b->port));
  second.activity = Activity::of(Activity::Kind::Failed, "坏了");
  EXPECT_EQ(second.status(false), (AgentStatus{"Agent 的操作失败：坏了", "Agent 操作失败", 3}));
  EXPECT_EQ(second.chip_tooltip(false), fmt::format("MCP http://127.0.0.1:{}/mcp", b->port));
  // Dropping the connection is what deletes the file.
  second.conn.reset();
  EXPECT_FALSE(fs::exists(discovery));
}

// The status follows the clients the server lists: a finished run the human has undone reads "Agent 已连接"
// while a client is there, and "Agent 未连接" once it has gone; a redo of the run shows it as before.
TEST(AgentLink, UndoneRunReadsConnectedOnlyWhileAClientIsListed) {
  TempHome home;
  install_tools_once();
  AgentLink link;
  ASSERT_TRUE(link.serve(agent::AppPaths{home.root() / "agent-home"}, std::nullopt, 0));
  agent::McpServer& server = *link.conn->server;
  auto now = agent::McpServer::Clock::now();
  // The lambda captures now by reference, so the later += moves the server's clock.
  server.set_clock([&now] { return now; });
  agent::Request init;
  init.method = "POST";
  init.path = "/mcp";
  init.body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"sdk-host"}}})";
  // This handshake puts the client on the server's list; its clientInfo name appears in the label
  // below.
  ASSERT_EQ(server.handle_post(init).status, 200);

  link.activity = Activity::of(Activity::Kind::Done);
  EXPECT_EQ(link.status(true).label, "Agent 已完成");
  EXPECT_EQ(link.status(false).label, "Agent 已连接 · sdk-host");
  // Exactly the quiet time is already enough to drop the client.
  now += agent::kClientQuietTime;
  EXPECT_EQ(link.status(false), (AgentStatus{"Agent 未连接", "Agent 未连接", 0}));
  EXPECT_EQ(link.status(true).label, "Agent 已完成");
}

TEST(AgentLink, NowTextIsTheLocalClock) {
  AgentLink link;
  EXPECT_TRUE(std::regex_match(link.now_text(), std::regex("[0-2][0-9]:[0-5][0-9]")));
  // A set clock text replaces the local time.
  link.clock = "09:05";
  link.push_log("x", true, LogTone::Ok);
  EXPECT_EQ(link.log.entries().front(), (LogEntry{"09:05", "x", true, LogTone::Ok}));
}

TEST(DemoPace, SetPaceWritesThePaceAndKeepsTheFilesTypingPart) {
  TempHome home;
  const fs::path file = home.root() / "settings.json";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(file) << R"({"typing":{"octave":12}})";
  load_pace_at_startup(file);
  EXPECT_EQ(current_pace(), DemoPace::Normal);
  set_pace(DemoPace::Off);
  EXPECT_EQ(current_pace(), DemoPace::Off);
  EXPECT_EQ(Settings::load(file), (Settings{DemoPace::Off, {12, 100, Quantize::Off}}));
  // Later tests in this process must not write into a folder that is gone.
  set_settings_path_slot("/dev/null/settings.json");
  // The pace is shared by the whole process, so it is put back to Normal.
  set_pace(DemoPace::Normal);
}

}  // namespace
}  // namespace tavrin::app::testing
