// A window's agent side without a window: an application state over a recording port and a manual
// clock, a connected agent link (no server), the full tool catalogue, and a helper that runs a
// connection thread's call while the test pumps frames.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "agent/link.hpp"
#include "agent/pump.hpp"
#include "agent/tools/tools_all.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::testing {

inline void install_tools_once() {
  static const bool done = [] {
    (void)agent::install_all_tools();
    return true;
  }();
  (void)done;
}

struct AgentFixture : StateFixture {
  TempHome home;
  AgentLink link;

  explicit AgentFixture(model::Project project = model::Project::create("Song"))
      : StateFixture(std::move(project)) {
    install_tools_once();
    link.connect(home.root() / "data", std::nullopt);
    link.clock = "09:05";
  }
  AppDispatch& dispatch() { return *link.conn->dispatch; }
  Shared& shared() { return *link.conn->shared; }

  // Runs `f` on another thread (a connection thread) and pumps frames until it returns.
  template <class F>
  auto on_server(F&& f) {
    auto fut = std::async(std::launch::async, std::forward<F>(f));
    while (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      (void)agent_pump(*state, link);
      std::this_thread::yield();
    }
    return fut.get();
  }
  // A call of `tool` made by a connection thread and answered by the pump.
  std::expected<agent::Reply, agent::ToolError> call(const std::string& tool,
                                                     agent::Json args = agent::Json::object()) {
    return on_server([&] { return dispatch().call_tool(tool, args); });
  }
  std::vector<std::string> log_texts() const {
    std::vector<std::string> out;
    for (const auto& e : link.log.entries()) out.push_back(e.text);
    return out;
  }
};

}  // namespace tavrin::app::testing
