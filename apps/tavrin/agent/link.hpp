// The window's end of the agent tool server: `AgentLink` (the connection with its request queue and
// shared stores, the agent's activity and log, the marks and reveal of its edits, the follow target and
// the pending confirmation), its start-up with the window (`start_agent`, `AgentLink::serve`) and the
// status that the title bar's chip and the agent strip show.
//
// The window owns one AgentLink beside its AppState and hands both to the frame tick's pump (pump.hpp).
//
// Threads: the UI thread. The server's threads reach the link only through the dispatcher and the
// `Shared` block (bridge.hpp).
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/app_backend.hpp"
#include "agent/bridge.hpp"
#include "agent/host.hpp"
#include "agent/paths.hpp"
#include "agent/server/mcp.hpp"
#include "agent/server/startup.hpp"
#include "model/history.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"
#include "state/app_state.hpp"
#include "state/clock.hpp"

namespace tavrin::app {

// What the agent is doing.
struct Activity {
  enum class Kind : std::uint8_t {
    Idle = 0,
    Reading = 1,
    Editing = 2,
    Working = 3,
    Done = 4,
    Changed = 5,
    Failed = 6
  };
  Kind kind = Kind::Idle;
  std::string text;  // Reading, Editing, Working, Failed

  static Activity idle() { return {}; }
  static Activity of(Kind k, std::string t = {}) { return {k, std::move(t)}; }
  bool working() const { return kind == Kind::Reading || kind == Kind::Editing || kind == Kind::Working; }
  // Nothing to show: idle, or a finished run that the undo history no longer holds (the human undid it).
  bool calm(bool undoable) const { return kind == Kind::Idle || (kind == Kind::Done && !undoable); }
  bool operator==(const Activity&) const = default;
};

struct AgentStatus {
  std::string detail;
  std::string label;
  std::uint8_t tone = 0;  // 0 not connected, 1 calm, 2 busy, 3 trouble
  bool operator==(const AgentStatus&) const = default;
};

enum class LogTone : std::uint8_t { Ok = 0, Failed = 1, Conflict = 2 };

struct LogEntry {
  std::string time;
  std::string text;
  bool undoable = false;
  LogTone tone = LogTone::Ok;
  // The agent step an undoable entry reports (`agent_step` of the history when it was logged); the entry
  // is undoable while that step is in the undo list.
  std::optional<std::uint64_t> step;
  bool operator==(const LogEntry&) const = default;
};

// The identity of an agent step in the history: its entry's serial, which it keeps while it moves
// between the undo and the redo list. `from_top` counts from the newest undo entry (0); none when that
// entry is missing or a human's.
std::optional<std::uint64_t> agent_step(const model::History& history, std::size_t from_top = 0);

// The activity log, newest first, at most 200 entries.
class Log {
 public:
  static constexpr std::size_t kCapacity = 200;
  void push(LogEntry entry);
  // Sets the undoable flag of every entry with a step to whether that step is among the undo list's
  // agent steps: undone (from the strip, by Ctrl+Z or by the agent) or dropped off the history's end
  // clears it, redone sets it again. True when an entry changed.
  bool settle(const model::History& history);
  const std::deque<LogEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::deque<LogEntry> entries_;
};

// A row the agent touched, with the row as the agent left it.
struct MarkedRow {
  model::PatternRow row;
  std::set<std::uint32_t> steps;
  std::set<model::NoteId> notes;
};

struct Marks {
  std::optional<std::uint64_t> revision;
  std::map<std::pair<model::PatternId, model::ChannelId>, MarkedRow> rows;

  // The marked note ids of a row; none when there are none.
  std::optional<std::set<model::NoteId>> notes(const model::PatternId& pattern,
                                               const model::ChannelId& channel) const;
  void clear() {
    rows.clear();
    revision.reset();
  }
};

// When new steps, notes and clips of an agent edit become visible.
struct Reveal {
  std::optional<std::pair<model::PatternId, model::ChannelId>> row;
  std::uint64_t row_requests = 0;
  std::optional<Instant> until;
  std::map<std::pair<model::PatternId, model::ChannelId>, std::map<model::NoteId, Instant>> notes;
  std::map<std::pair<model::PatternId, model::ChannelId>, std::map<std::uint32_t, Instant>> steps;
  std::map<model::ClipId, Instant> clips;
  std::uint64_t revision = 0;

  // Empties the three tables and unsets `until`; `row` and `revision` stay.
  void clear() {
    notes.clear();
    steps.clear();
    clips.clear();
    until.reset();
  }
};

// Where the window goes to show an agent's change.
struct FollowTarget {
  struct ShowStrip {
    model::MixerTrackRef strip;
    bool operator==(const ShowStrip&) const = default;
  };
  struct ShowEffect {
    model::EffectId effect;
    bool operator==(const ShowEffect&) const = default;
  };
  struct ShowInstrument {
    bool operator==(const ShowInstrument&) const = default;
  };
  std::optional<model::ParamTarget> param;
  std::optional<model::PatternId> pattern;
  std::optional<model::ChannelId> channel;
  std::optional<std::variant<ShowStrip, ShowEffect, ShowInstrument>> focus;
  EditorKind editor = EditorKind::ChannelRack;
  bool operator==(const FollowTarget&) const = default;
};

// A tool call parked until the human allows or refuses its file write.
struct PendingConfirm {
  ReplySender<CallResult> reply;
  agent::WriteRequest request;
  agent::Caller caller;
  std::string tool;
  Json args;
};

// The live part of the link.
struct Conn {
  RequestQueue::Receiver requests;
  std::deque<Request> deferred;
  std::filesystem::path home;
  std::optional<agent::Served> served;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<AppBackend> audio;
  std::vector<std::pair<agent::WriteKind, std::filesystem::path>> approved;
  std::shared_ptr<agent::RevisionLog> revisions;
  std::shared_ptr<agent::RenderStore> renders;
  std::shared_ptr<agent::McpServer> server;
  // The dispatcher the server calls (kept for tests that drive it without a server).
  std::shared_ptr<AppDispatch> dispatch;

  explicit Conn(RequestQueue::Receiver rx) : requests(std::move(rx)) {}
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  // Closes the queue first, so connection threads still waiting get the closing reply, then stops the
  // server.
  ~Conn() {
    deferred.clear();
    requests.close();
    served.reset();
  }
};

struct AgentLink {
  Marks marks;
  std::optional<std::uint64_t> undo_blocked;
  bool published = false;
  std::uint64_t published_revision = 0;
  std::unique_ptr<Conn> conn;
  std::optional<PendingConfirm> pending;
  std::optional<FollowTarget> follow;
  std::optional<Instant> last_human_input;
  bool following = true;
  bool mouse_held = false;
  Activity activity;
  Log log;
  std::vector<model::ObjectRef> touched;
  Reveal reveal;
  std::optional<std::string> clock;
  std::optional<std::filesystem::path> projects_dir;
  std::optional<Instant> last_activity;
  std::optional<Instant> stop_at;
  bool drawer_open = false;
  bool agent_changed = false;
  bool file_opened = false;

  // Builds the bridge, the audio back end and the stores, replaces the connection and starts the tool
  // server on `paths.home` (port `port`, else one the system chooses). On failure the connection stays
  // without a server.
  std::expected<agent::ServerInfo, agent::ServeError> serve(agent::AppPaths paths,
                                                            std::optional<std::filesystem::path> assets,
                                                            std::uint16_t port = agent::kPreferredPort);
  // Makes the connection without starting a server (what `serve` does first; tests drive the
  // dispatcher directly).
  void connect(std::filesystem::path home, std::optional<std::filesystem::path> assets);

  AgentStatus status(bool undoable) const;
  // The title bar chip's tooltip.
  std::string chip_tooltip(bool undoable) const;
  // `clock` when set, else the local time "%H:%M".
  std::string now_text() const;
  void push_log(std::string text, bool undoable, LogTone tone);
  // Logs an agent step that can be undone while `step` stays in the undo list; without a step the
  // entry is not undoable.
  void push_step_log(std::string text, std::optional<std::uint64_t> step);
  // The connected clients' names (empty without a server).
  std::vector<std::string> clients() const;
};

// Whether the undo history holds an agent run that can be undone.
bool has_ai_run(const AppState& state);

// The folder for projects that agents create: TAVRIN_PROJECTS_DIR when set and not empty, else
// HOME/Music/Tavrin/工程 when HOME is set, else none.
std::optional<std::filesystem::path> agent_projects_dir();

// The window's start-up of the link: nothing when TAVRIN_NO_AGENT is set (even empty); otherwise the
// projects folder and `serve` on the detected data folder. The server's result is dropped.
void start_agent(AgentLink& link, std::optional<std::filesystem::path> assets);

}  // namespace tavrin::app
