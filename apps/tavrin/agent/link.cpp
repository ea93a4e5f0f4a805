/*
 * Sets up the link between the window and the tool server, and derives from it what the window
 * displays. `connect` builds the queue, the shared state and the dispatcher; `serve` calls it
 * first and then hands that dispatcher to the server, so a failed start still leaves a usable
 * connection. The status is worked out afresh on each request from the client names, the pause
 * gate and the activity, while the log follows the undo history through step serials.
 */
#include "agent/link.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>

#include "agent/server/startup_mcp.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

// New entries go in at the front and old ones leave at the back, so the 201st push drops the
// oldest.
void Log::push(LogEntry entry) {
  entries_.push_front(std::move(entry));
  while (entries_.size() > kCapacity) entries_.pop_back();
}

// An entry without a step keeps the flag it was pushed with. If step 7 is undone, it is missing
// from `live` while its entry still says undoable, so the flag flips and the result is true; a
// second call then finds nothing to change.
bool Log::settle(const model::History& history) {
  std::set<std::uint64_t> live;
  for (const model::Entry& e : history.undo_entries())
    if (e.by_agent) live.insert(e.serial);
  bool changed = false;
  for (LogEntry& e : entries_) {
    if (!e.step || e.undoable == live.contains(*e.step)) continue;
    e.undoable = !e.undoable;
    changed = true;
  }
  return changed;
}

std::optional<std::uint64_t> agent_step(const model::History& history, std::size_t from_top) {
  const auto& undo = history.undo_entries();
  // Must come before the subtraction below, which would wrap around for an index past the end.
  // With 5 entries, 0 picks index 4 and 5 gives none.
  if (from_top >= undo.size()) return std::nullopt;
  const model::Entry& e = undo[undo.size() - 1 - from_top];
  if (!e.by_agent) return std::nullopt;
  return e.serial;
}

std::optional<std::set<model::NoteId>> Marks::notes(const model::PatternId& pattern,
                                                    const model::ChannelId& channel) const {
  auto it = rows.find({pattern, channel});
  // A row marked only for its steps counts as having no notes. The set is returned as a copy, so
  // it outlives a later `clear`.
  if (it == rows.end() || it->second.notes.empty()) return std::nullopt;
  return it->second.notes;
}

void AgentLink::connect(fs::path home, std::optional<fs::path> assets) {
  auto shared = std::make_shared<Shared>();
  auto [tx, rx] = RequestQueue::make();
  auto dispatch = std::make_shared<AppDispatch>(shared, std::move(tx));
  auto audio = std::make_shared<AppBackend>(std::move(assets), shared);
  // The old connection goes before the new one is built: its destructor closes the queue, which
  // releases waiting callers, and then stops its server. `conn` is null from here until the last
  // line.
  conn.reset();
  auto c = std::make_unique<Conn>(std::move(rx));
  c->home = std::move(home);
  // Moved only now, because the dispatcher and the back end above needed their own references to
  // the same block.
  c->shared = std::move(shared);
  c->audio = std::move(audio);
  c->revisions = std::make_shared<agent::RevisionLog>();
  c->renders = std::make_shared<agent::RenderStore>();
  c->dispatch = std::move(dispatch);
  conn = std::move(c);
}

std::expected<agent::ServerInfo, agent::ServeError> AgentLink::serve(agent::AppPaths paths,
                                                                     std::optional<fs::path> assets,
                                                                     std::uint16_t port) {
  // Kept as a copy, since `connect` takes its path by value and the server needs the same folder
  // afterwards.
  const fs::path home = paths.home;
  connect(home, std::move(assets));
  auto served = agent::serve(conn->dispatch, home, port);
  if (!served) return std::unexpected(std::move(served.error()));
  // The info and the server handle are taken out before `*served` is moved into the connection,
  // which from then on owns the running server.
  agent::ServerInfo info = served->info;
  conn->server = agent::mcp_of(*served);
  conn->served.reset();
  conn->served.emplace(std::move(*served));
  return info;
}

// Clients without a name are left out, so to `status` a connection with only nameless clients
// looks like one with none.
std::vector<std::string> AgentLink::clients() const {
  if (!conn || !conn->server) return {};
  std::vector<std::string> out;
  for (auto& name : conn->server->clients())
    if (!name.empty()) out.push_back(std::move(name));
  return out;
}

AgentStatus AgentLink::status(bool undoable) const {
  using K = Activity::Kind;
  if (!conn) return {"Agent 未连接", "Agent 未连接", 0};
  const auto names = clients();
  // An edit held at the paused gate is an agent's work under way, whatever the activity says.
  if (names.empty() && activity.calm(undoable) && conn->shared->waiting.load() == 0)
    return {"Agent 未连接", "Agent 未连接", 0};
  // A pause outranks the activity: even a failed call shows as paused until the gate opens.
  if (conn->shared->gate.is_paused()) {
    // Read once, so the number tested is also the number printed.
    const auto waiting = conn->shared->waiting.load();
    if (waiting > 0) return {fmt::format("等待继续 · {} 个修改在排队", waiting), "Agent 等待继续", 1};
    return {"已暂停 · Agent 的下一步修改会等你继续", "Agent 已暂停", 1};
  }
  switch (activity.kind) {
    case K::Reading:
    case K::Editing:
    case K::Working:
      return {fmt::format("Agent 正在操作 · {}", activity.text), "Agent 正在操作", 2};
    // A finished run that can no longer be undone falls through to the plain connected text.
    case K::Done:
      if (undoable) return {"已完成，可撤销", "Agent 已完成", 1};
      break;
    case K::Changed:
      return {"工程已被修改，Agent 正在重新读取", "工程已被修改", 3};
    case K::Failed:
      return {fmt::format("Agent 的操作失败：{}", activity.text), "Agent 操作失败", 3};
    case K::Idle:
      break;
  }
  // The one snapshot taken above: presence is time-based, so a second look could differ from it.
  if (!names.empty()) {
    std::string t = fmt::format("Agent 已连接 · {}", names.front());
    return {t, t, 1};
  }
  // Reached without a client name only when a call was still counted as waiting above but the gate
  // is no longer paused.
  return {"Agent 已连接", "Agent 已连接", 1};
}

std::string AgentLink::chip_tooltip(bool undoable) const {
  // A link made by `connect` alone has no server, and so no port to show.
  if (!conn || !conn->served) return "这个窗口没有开 Agent 接口";
  const std::string url = fmt::format("http://127.0.0.1:{}/mcp", conn->served->info.port);
  if (status(undoable).tone == 0) return fmt::format("等待 Agent 连接：{}（令牌见 tavrin-cli status）", url);
  return fmt::format("MCP {}", url);
}

std::string AgentLink::now_text() const {
  if (clock) return *clock;
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // A failed conversion leaves no usable time, so a fixed text of the same width stands in.
  if (localtime_r(&t, &tm) == nullptr) return "00:00";
  return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

void AgentLink::push_log(std::string text, bool undoable, LogTone tone) {
  log.push(LogEntry{now_text(), std::move(text), undoable, tone, std::nullopt});
}

// The flag starts out true exactly when there is a step; `Log::settle` keeps it current from then
// on.
void AgentLink::push_step_log(std::string text, std::optional<std::uint64_t> step) {
  log.push(LogEntry{now_text(), std::move(text), step.has_value(), LogTone::Ok, step});
}

bool has_ai_run(const AppState& state) {
  return state.doc.history.last_ai_run().has_value();
}

std::optional<fs::path> agent_projects_dir() {
  if (const char* p = std::getenv("TAVRIN_PROJECTS_DIR"); p != nullptr && *p != '\0') return fs::path(p);
  if (const char* h = std::getenv("HOME"); h != nullptr) return fs::path(h) / "Music" / "Tavrin" / "工程";
  return std::nullopt;
}

void start_agent(AgentLink& link, std::optional<fs::path> assets) {
  if (std::getenv("TAVRIN_NO_AGENT") != nullptr) return;
  agent::AppPaths paths = agent::AppPaths::detect();
  // Set before `serve`, so the folder is known even when the server fails to start.
  link.projects_dir = agent_projects_dir();
  (void)link.serve(std::move(paths), std::move(assets));
}

}  // namespace tavrin::app
