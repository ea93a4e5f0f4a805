// Test helpers for tavrin-cli: a temporary HOME and data folder with audio switched off, the sorted JSON
// key order of the program, a catalogue of the real read tools plus echoing stand-ins, and a scripted
// loopback HTTP server that records what it was sent.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/reply.hpp"
#include "agent/server/http.hpp"
#include "agent/toolpath.hpp"
#include "base/json_read.hpp"
#include "tavrin-cli/cli.hpp"
#include "tavrin-cli/cli_tools.hpp"

namespace tavrin::agent::cli::testing {

namespace fs = std::filesystem;

// Sets an environment variable (or removes it) for the guard's life.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    set(value);
  }
  ~EnvVar() { set(was_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void set(const std::optional<std::string>& v) {
    if (v)
      ::setenv(name_, v->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> was_;
};

// A temporary HOME and TAVRIN_HOME, no sound card, no TAVRIN_PROJECT, and sorted JSON keys.
class TempHome {
 public:
  TempHome()
      : root_(make_root()),
        home_("HOME", (root_ / "home").string()),
        data_("TAVRIN_HOME", (root_ / "data").string()),
        no_audio_("TAVRIN_NO_AUDIO", std::string()),
        project_("TAVRIN_PROJECT", std::nullopt),
        assets_("TAVRIN_ASSETS", std::nullopt) {
    set_json_key_order(base::KeyOrder::sorted);
  }
  ~TempHome() {
    set_json_key_order(base::KeyOrder::stored);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path data() const { return root_ / "data"; }

 private:
  static fs::path make_root() {
    std::string tmpl = (fs::temp_directory_path() / "tavrin-cli-XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }
  fs::path root_;
  EnvVar home_, data_, no_audio_, project_, assets_;
};

// A tool that answers its arguments as JSON text (structured content the arguments), marked as an error
// when the arguments hold "fail": true.
inline ToolSpec echo_tool(std::string_view name) {
  const ToolRow* row = find_row(name);
  ToolSpec t;
  t.name = std::string(name);
  t.title = row ? std::string(row->title) : "测试";
  t.description = row ? std::string(row->description) : "Echo.";
  t.example = row ? std::string(row->example) : "{}";
  t.access = row ? row->access : Access::other;
  t.handler = CustomHandler([](Host&, const Json& args) -> std::expected<Outcome, Fail> {
    Reply reply = Reply::text(agent_json_text(args));
    if (args.is_object() && args.value("fail", false)) reply.is_error = true;
    return Outcome::done(std::move(reply));
  });
  t.schema = [] { return Json::object({{"type", "object"}, {"properties", Json::object()}}); };
  return t;
}

// Installs the real catalogue of tavrin-cli plus the given stand-ins for the guard's life.
class ToolsGuard {
 public:
  explicit ToolsGuard(std::vector<ToolSpec> extra = {}) {
    Catalogue c = cli_catalogue();
    for (auto& t : extra) {
      std::erase_if(c.tools, [&](const ToolSpec& real) { return real.name == t.name; });
      c.tools.push_back(std::move(t));
    }
    install_catalogue(std::make_shared<const Catalogue>(std::move(c)));
  }
  ~ToolsGuard() { install_catalogue(nullptr); }
  ToolsGuard(const ToolsGuard&) = delete;
  ToolsGuard& operator=(const ToolsGuard&) = delete;
};

// The result of one run of the command line.
struct RunResult {
  int status = -1;  // -1: failed with an error
  std::string out;
  std::string err;  // the error chain of a failure, or what was written to standard error
};

inline RunResult run_cli(std::vector<std::string> args, const std::string& input = {},
                         const Serving& serving = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Io io{in, out, err};
  auto r = run(std::move(args), io, serving);
  RunResult result;
  result.out = out.str();
  result.err = err.str();
  if (r)
    result.status = *r;
  else
    result.err += r.error().chain();
  return result;
}

// One request the scripted server received.
struct SeenRequest {
  std::string head;  // request line and headers, CR LF separated, without the empty line
  std::string body;
  std::string line() const { return head.substr(0, head.find("\r\n")); }
};

// A loopback server on a system-chosen port that answers each connection with the bytes its script gives
// for the request, then closes the connection.
class ScriptedServer {
 public:
  using Script = std::function<std::string(const SeenRequest&)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    auto listener = listen_loopback(0);
    EXPECT_TRUE(listener.has_value());
    listener_ = std::move(*listener);
    port_ = *local_port(listener_.get());
    thread_ = std::thread([this] { loop(); });
  }
  ~ScriptedServer() { stop(); }

  void stop() {
    if (stopping_.exchange(true)) return;
    thread_.join();
    listener_ = UniqueFd();
  }
  std::uint16_t port() const { return port_; }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Connections accepted so far, with a request or without one (a probe).
  std::size_t connections() const { return accepted_.load(); }

 private:
  void loop() {
    while (!stopping_) {
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      UniqueFd conn(::accept(listener_.get(), nullptr, nullptr));
      if (!conn) continue;
      ++accepted_;
      timeval tv{5, 0};
      ::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string buf;
      char tmp[4096];
      std::size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(conn.get(), tmp, sizeof tmp, 0);
        if (n <= 0) break;
        buf.append(tmp, static_cast<std::size_t>(n));
      }
      if (end == std::string::npos) continue;
      SeenRequest req;
      req.head = buf.substr(0, end);
      req.body = buf.substr(end + 4);
      std::size_t length = 0;
      if (auto at = req.head.find("Content-Length: "); at != std::string::npos)
        length = std::stoul(req.head.substr(at + 16));
      while (req.body.size() < length) {
        ssize_t n = ::recv(conn.get(), tmp, sizeof tmp, 0);
        if (n <= 0) break;
        req.body.append(tmp, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(req);
      }
      (void)write_all(conn.get(), script_(req));
    }
  }

  Script script_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

// A response with a Content-Length and the given extra header lines (each ending in CR LF).
inline std::string http_response(int status, const std::string& body, const std::string& headers = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace tavrin::agent::cli::testing
