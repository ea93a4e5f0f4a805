// Server start-up: token reuse and replacement, the discovery file, port fallback and release.
#include "agent/server/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/fsio.hpp"
#include "net_client.hpp"
#include "server_temp_home.hpp"

namespace tavrin::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OkHandler : public HttpHandler {
 public:
  explicit OkHandler(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
  std::expected<void, HttpError> post(int fd, const Request&) override {
    if (log) log->append("client", "ping", base::Json::object(), true, "pong", 1ms);
    return respond(fd, 200, {}, "ok");
  }
  std::expected<void, HttpError> get(int fd, const Request&) override { return respond(fd, 200, {}, ""); }
  bool end_session(std::string_view) override { return false; }
  std::shared_ptr<CallLog> log;
};

MakeServer ok_maker() {
  return [](std::shared_ptr<CallLog> log) { return std::make_shared<OkHandler>(std::move(log)); };
}

// serve_with's result held in an optional, so a test can release it early.
std::optional<Served> start(const MakeServer& make, const fs::path& home, std::uint16_t port) {
  auto r = serve_with(make, home, port);
  EXPECT_TRUE(r) << r.error().message();
  if (!r) return std::nullopt;
  return std::optional<Served>(std::in_place, std::move(*r));
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

std::string slurp(const fs::path& p) {
  return base::read_file(p).value_or("<missing>");
}

// Each test runs with HOME and TAVRIN_HOME in a fresh temporary folder.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : root_(temp_.root()), home_(temp_.data()) {}
  testing::ServerTempHome temp_;
  fs::path agent() const { return home_ / "agent"; }
  const fs::path root_, home_;
};

TEST_F(StartupTest, TokenIsReusedOrReplaced) {
  struct Case {
    std::optional<std::string> file;
    std::optional<std::string> reused;
  };
  const std::string t40(40, 'k'), t31(31, 'k');
  const std::vector<Case> cases = {
      {t40 + "\n", t40},
      {"  \t" + t40 + "\r\n", t40},
      {std::string(32, 'z'), std::string(32, 'z')},
      {t31, std::nullopt},
      {t31 + "\n\n\n", std::nullopt},
      {"", std::nullopt},
      {std::string(40, 'a') + "\xFF", std::nullopt},  // not UTF-8
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove_all(agent());
    fs::create_directories(agent());
    if (c.file) std::ofstream(agent() / "token", std::ios::binary) << *c.file;
    const std::string token = ensure_token(agent()).value_or("");
    if (c.reused) {
      EXPECT_EQ(token, *c.reused);
      EXPECT_EQ(slurp(agent() / "token"), *c.file);  // the file stays as it was
    } else {
      EXPECT_EQ(token.size(), 64u);
      EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(slurp(agent() / "token"), token);  // no line end
    }
    EXPECT_EQ(mode_of(agent() / "token"), 0600u);
  }
}

TEST_F(StartupTest, NewTokenFileIsOwnerOnlyEvenWithALooseFileBefore) {
  fs::create_directories(agent());
  std::ofstream(agent() / "token") << "short";
  fs::permissions(agent() / "token", fs::perms(0644));
  const mode_t old = ::umask(0);
  const std::string token = ensure_token(agent()).value_or("");
  ::umask(old);
  EXPECT_EQ(mode_of(agent() / "token"), 0600u);
  // A second start reuses it.
  EXPECT_EQ(ensure_token(agent()).value_or(""), token);
  // No temporary files are left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(agent())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(StartupTest, ServesAndWritesTheDiscoveryFile) {
  auto served = start(ok_maker(), home_, 0);
  ASSERT_TRUE(served);
  const ServerInfo& info = served->info;
  EXPECT_EQ(info.port, served->http.port());
  EXPECT_NE(info.port, 0);
  EXPECT_EQ(info.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(info.version, "0.3.0+1410ba5.20261115-1440");
  EXPECT_EQ(info.token, slurp(agent() / "token"));

  const std::string json = slurp(agent() / "server.json");
  EXPECT_EQ(json, "{\n  \"port\": " + std::to_string(info.port) + ",\n  \"token\": \"" + info.token +
                      "\",\n  \"pid\": " + std::to_string(info.pid) +
                      ",\n  \"version\": \"0.3.0+1410ba5.20261115-1440\"\n}");
  EXPECT_EQ(mode_of(agent() / "server.json"), 0600u);
  auto parsed = parse_server_info(json);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->port, info.port);
  EXPECT_EQ(parsed->token, info.token);

  // The token from the file lets a client in; the call log lands in the agent folder.
  testing::Client c(info.port);
  ASSERT_TRUE(
      c.send("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + info.token + "\r\nContent-Length: 0\r\n\r\n"));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");

  // Releasing removes "server.json"; "token" and "calls.log" remain.
  served.reset();
  EXPECT_FALSE(fs::exists(agent() / "server.json"));
  EXPECT_TRUE(fs::exists(agent() / "token"));
  EXPECT_TRUE(fs::exists(agent() / "calls.log"));
}

TEST_F(StartupTest, TakenPortFallsBackToAnother) {
  auto blocker = listen_loopback(0);
  ASSERT_TRUE(blocker);
  const std::uint16_t taken = *local_port(blocker->get());
  auto served = serve_with(ok_maker(), home_, taken);
  ASSERT_TRUE(served) << served.error().message();
  EXPECT_NE(served->info.port, taken);
  EXPECT_EQ(parse_server_info(slurp(agent() / "server.json"))->port, served->info.port);
}

TEST_F(StartupTest, SecondServerStaysFindableWhenTheFirstStops) {
  auto first = start(ok_maker(), home_, 0);
  auto second = start(ok_maker(), home_, 0);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->info.token, second->info.token);  // one token per data folder
  first.reset();
  auto info = parse_server_info(slurp(agent() / "server.json"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->port, second->info.port);
  second.reset();
  EXPECT_FALSE(fs::exists(agent() / "server.json"));
}

// A server whose token could not be written served a token nobody could read; it now refuses to start.
TEST_F(StartupTest, UnwritableDataFolderRefusesToServe) {
  std::ofstream(root_ / "plainfile") << "x";
  auto served = serve_with(ok_maker(), root_ / "plainfile", 0);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().message(), "start tool server: cannot write the token file " +
                                          (root_ / "plainfile" / "agent" / "token").string() +
                                          ": Not a directory");
  // A readable token is enough: a folder that cannot take the discovery file still serves.
  fs::create_directories(root_ / "ro" / "agent");
  std::ofstream(root_ / "ro" / "agent" / "token") << std::string(40, 't');
  fs::create_directories(root_ / "ro" / "agent" / "server.json" / "in-the-way");
  auto kept = serve_with(ok_maker(), root_ / "ro", 0);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->info.token, std::string(40, 't'));
}

// The agent folder and the call log are owner-only whatever the file-creation mask; the token and the log
// are never reached through a link put in their place.
TEST_F(StartupTest, AgentFilesAreOwnerOnlyAndLinksAreNotFollowed) {
  const mode_t old = ::umask(0);
  {
    auto served = start(ok_maker(), home_, 0);
    ASSERT_TRUE(served);
    CallLog log(agent() / "calls.log");
    log.append("c", "t", nullptr, true, "", std::chrono::nanoseconds(0));
  }
  ::umask(old);
  EXPECT_EQ(mode_of(agent()), 0700u);
  EXPECT_EQ(mode_of(agent() / "calls.log"), 0600u);

  const fs::path elsewhere = root_ / "elsewhere";
  std::ofstream(elsewhere) << std::string(40, 's');
  fs::remove(agent() / "token");
  fs::create_symlink(elsewhere, agent() / "token");
  fs::permissions(elsewhere, fs::perms(0644));
  auto token = ensure_token(agent());
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_NE(*token, std::string(40, 's'));  // not read through the link
  EXPECT_EQ(mode_of(elsewhere), 0644u);     // nor narrowed through it
  EXPECT_FALSE(fs::is_symlink(agent() / "token"));

  fs::remove(agent() / "calls.log");
  fs::create_symlink(elsewhere, agent() / "calls.log");
  CallLog log(agent() / "calls.log");
  log.append("c", "t", nullptr, true, "", std::chrono::nanoseconds(0));
  log.flush();
  EXPECT_EQ(slurp(elsewhere), std::string(40, 's'));
}

TEST_F(StartupTest, NoServerIsAnError) {
  auto served = serve_with([](std::shared_ptr<CallLog>) { return std::shared_ptr<HttpHandler>(); }, home_, 0);
  EXPECT_FALSE(served);
  EXPECT_FALSE(fs::exists(agent() / "server.json"));
}

TEST(ServerInfoText, RefusesOtherShapes) {
  for (std::string_view bad :
       {"", "[]", "{\"port\":70000,\"token\":\"t\"}", "{\"port\":1}", "{\"port\":-1,\"token\":\"t\"}"})
    EXPECT_FALSE(parse_server_info(bad)) << bad;
  EXPECT_TRUE(parse_server_info("{\"port\":1,\"token\":\"t\"}"));
}

}  // namespace
}  // namespace tavrin::agent
