// A host over a consistent picture of a project taken at one moment, for read-only tool calls that run
// beside each other and beside edits: `HostView` is the picture (project, history, file, output folder),
// `ViewHost` serves it to the tools. The project inside is a copy-on-write copy, so taking a view costs
// a few reference counts however large the project is.
//
// Threads: a HostView is immutable and shared by any number of threads. A ViewHost is used by one call on
// one thread; what it does not hold in the view (sound back end, stores, presets folder, trust, played
// notes) it asks of the live host, whose answers to those must be safe to give from any thread. Every
// change (edit, undo, save, replace, ...) is refused with an exception, which the tool path turns into
// an error reply: a read-only tool never asks for one.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "agent/host.hpp"

namespace tavrin::agent {

struct HostView {
  model::Project project;
  HistoryInfo history;
  std::optional<std::filesystem::path> project_path;
  std::filesystem::path output_dir;
};

class ViewHost final : public Host {
 public:
  ViewHost(std::shared_ptr<const HostView> view, Host& live) : view_(std::move(view)), live_(live) {}

  std::vector<PlayedNote> recent_played() override { return live_.recent_played(); }
  model::Project project() override { return view_->project; }
  std::optional<std::filesystem::path> project_path() override { return view_->project_path; }
  std::uint64_t revision() override { return view_->project.revision; }
  HistoryInfo history() override { return view_->history; }
  std::expected<std::vector<model::Outcome>, model::BatchError> edit(std::string label,
                                                                     std::vector<model::Op> ops) override;
  std::optional<model::StepInfo> undo() override;
  std::optional<model::StepInfo> redo() override;
  std::expected<std::vector<model::StepInfo>, std::string> undo_ai(bool include_later_human) override;
  void replace_project(model::Project project, std::optional<std::filesystem::path> path) override;
  std::expected<std::filesystem::path, std::string> save(std::optional<std::filesystem::path> path) override;
  std::shared_ptr<AudioBackend> audio() override { return live_.audio(); }
  std::filesystem::path output_dir() override { return view_->output_dir; }
  std::filesystem::path presets_dir() override { return live_.presets_dir(); }
  bool trusted(const WriteRequest& request) override { return live_.trusted(request); }
  bool has_ui() override { return live_.has_ui(); }
  void cue(const Cue& cue) override { live_.cue(cue); }
  bool blocking_playback() override { return live_.blocking_playback(); }
  std::shared_ptr<RevisionLog> revision_log() override { return live_.revision_log(); }
  std::shared_ptr<RenderStore> renders() override { return live_.renders(); }
  std::shared_ptr<const void> picture() override { return view_; }

  const HostView& view() const { return *view_; }

 private:
  std::shared_ptr<const HostView> view_;
  Host& live_;
};

// Whether a call with these arguments only reads: its tool is read-only and, for "call_tool", so is the
// tool it names (a name that is not a tool counts as not read-only).
bool read_only_call(std::string_view name, const Json& arguments) noexcept;

}  // namespace tavrin::agent
