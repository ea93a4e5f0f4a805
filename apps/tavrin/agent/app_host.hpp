// The application's `Host`: what agent tools reach of the open window. An agent edit becomes one undo
// step marked as the agent's, lists the objects it touched for the pump, marks the touched rows, steps
// and notes, and lands the schedule that reveals new notes, steps and clips at the demo pace.
//
// Made by the pump for one tool call or second phase and dropped right after.
//
// Threads: the UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/host.hpp"
#include "agent/link.hpp"
#include "state/app_state.hpp"
#include "state/menus.hpp"

namespace tavrin::app {

// The broken invariant of a host made without a connection.
inline constexpr std::string_view kNeedsConnection = "an agent host needs a connection";

class AppHost final : public agent::Host {
 public:
  AppHost(AppState& state, AgentLink& link) : state_(state), link_(link) {}

  std::vector<agent::PlayedNote> recent_played() override;
  model::Project project() override { return state_.doc.project; }
  std::optional<std::filesystem::path> project_path() override { return state_.path; }
  std::uint64_t revision() override { return state_.doc.project.revision; }
  agent::HistoryInfo history() override { return agent::HistoryInfo::of(state_.doc.history); }
  std::expected<std::vector<model::Outcome>, model::BatchError> edit(std::string label,
                                                                     std::vector<model::Op> ops) override;
  std::optional<model::StepInfo> undo() override;
  std::optional<model::StepInfo> redo() override;
  std::expected<std::vector<model::StepInfo>, std::string> undo_ai(bool include_later_human) override;
  void replace_project(model::Project project, std::optional<std::filesystem::path> path) override;
  std::expected<std::filesystem::path, std::string> save(std::optional<std::filesystem::path> path) override;
  std::shared_ptr<agent::AudioBackend> audio() override;
  std::filesystem::path output_dir() override;
  std::filesystem::path presets_dir() override { return state_.presets_dir; }
  bool trusted(const agent::WriteRequest& request) override;
  bool has_ui() override { return true; }
  void cue(const agent::Cue& cue) override;
  bool blocking_playback() override { return false; }
  std::shared_ptr<agent::RevisionLog> revision_log() override;
  std::shared_ptr<agent::RenderStore> renders() override;

 private:
  Conn& conn();
  AppState& state_;
  AgentLink& link_;
};

// Publishes what read-only calls answer from away from the window (bridge.hpp): the project, history,
// file, folders and recent notes as this host gives them now. Nothing without a connection.
void publish_view(AppState& state, AgentLink& link);

// Marks the rows, steps and notes an agent edit touched (`before` and `after` are the project around
// the edit).
void mark_edit(Marks& marks, const model::Project& before, const model::Project& after,
               const std::vector<model::ObjectRef>& touched);

// Lands the reveal schedule of an agent edit at `now` for `pace`.
void land_reveal(Reveal& reveal, const model::Project& before, const model::Project& after,
                 const std::vector<model::ObjectRef>& touched, Instant now, DemoPace pace);

// Drops the marked rows that no longer look as the agent left them.
void mend_marks(Marks& marks, const model::Project& project);

// Whether `approved` holds the scope (paths compared component by component).
bool scope_approved(const std::vector<std::pair<agent::WriteKind, std::filesystem::path>>& approved,
                    const std::pair<agent::WriteKind, std::filesystem::path>& scope);

// The played note as agents see it (`mono_now` and `wall_now` read at the same moment).
agent::PlayedNote for_agent(const Played& played, Instant mono_now,
                            std::chrono::system_clock::time_point wall_now);

}  // namespace tavrin::app
