// The command-line tool's own way to run the agent tools without the application: `HeadlessHost` (a
// `Host` over one project file, saving after every change, every step agent-marked, never approving an
// overwrite), `HeadlessDispatch` (a `Dispatch` owning the host behind a lock, with the pause gate) and
// `headless_host`, which sets both up for a data folder and an optional project file.
//
// Threads: changes reach the host one at a time under the dispatcher's lock. After every change the host
// publishes a view of itself (`view`, under a lock of its own held only to swap a pointer), and read-only
// tool calls run against such a view on their callers' threads without the dispatcher's lock, so reads
// go on beside each other and beside an edit and its save. The dispatcher waits for the save after a
// change outside its lock (see SaveQueue): the next edit goes on meanwhile, and one write may save
// several of them; each reply goes out once a save that holds its change is on the disk. Background work and
// first phases of staged tools run without the host lock on the calling thread. The back end, revision log
// and render store are shared with their own locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "agent/backend.hpp"
#include "agent/host.hpp"
#include "agent/view_host.hpp"
#include "base/error.hpp"
#include "model/history.hpp"
#include "tavrin-cli/save_queue.hpp"

namespace tavrin::agent {

class HeadlessHost final : public Host {
 public:
  // A host over `document` working on `file`; `start_file` is the file a replacement without a path
  // goes to.
  HeadlessHost(model::Document document, std::filesystem::path data_dir,
               std::optional<std::filesystem::path> file, std::shared_ptr<EngineBackend> backend);

  std::vector<PlayedNote> recent_played() override { return {}; }
  model::Project project() override { return document_.project; }
  std::optional<std::filesystem::path> project_path() override { return project_file_; }
  std::uint64_t revision() override { return document_.project.revision; }
  HistoryInfo history() override { return HistoryInfo::of(document_.history); }
  std::expected<std::vector<model::Outcome>, model::BatchError> edit(std::string label,
                                                                     std::vector<model::Op> ops) override;
  std::optional<model::StepInfo> undo() override;
  std::optional<model::StepInfo> redo() override;
  std::expected<std::vector<model::StepInfo>, std::string> undo_ai(bool include_later_human) override;
  void replace_project(model::Project project, std::optional<std::filesystem::path> path) override;
  std::expected<std::filesystem::path, std::string> save(std::optional<std::filesystem::path> path) override;
  std::shared_ptr<AudioBackend> audio() override { return backend_; }
  std::filesystem::path output_dir() override;
  std::filesystem::path presets_dir() override { return data_dir_ / "presets"; }
  // True for a new file, false for an overwrite: nobody is there to confirm one.
  bool trusted(const WriteRequest& request) override { return !request.overwriting; }
  bool has_ui() override { return false; }
  void cue(const Cue&) override {}
  bool blocking_playback() override { return blocking_; }
  std::shared_ptr<RevisionLog> revision_log() override { return revisions_; }
  std::shared_ptr<RenderStore> renders() override { return render_store_; }
  bool later_calls() override { return !one_call_; }

  // Switches blocking playback (for the back end too).
  void set_blocking_playback(bool blocking);
  // For a host that runs one call and ends with it.
  void set_one_call(bool one) { one_call_ = one; }
  const std::shared_ptr<EngineBackend>& backend() const { return backend_; }
  const model::Document& document() const { return document_; }
  const std::optional<std::filesystem::path>& start_file() const { return start_file_; }
  bool format_checked() const { return format_checked_; }
  // The latest published view: the project, history and file as after the latest change. Any thread.
  std::shared_ptr<const HostView> view() const;
  // Publishes the view again (after changes made from outside the host's own operations).
  void republish() { publish(); }
  // The failure of the last save after a change, taken (cleared) by the dispatcher, which turns the
  // call's reply into an error: the change stays in memory, and a later save may still write it.
  std::optional<std::string> take_save_failure() { return std::exchange(save_failure_, std::nullopt); }

  // While deferred, the save after a change is queued and not waited for: its ticket is kept for
  // take_queued_save, and the caller waits with wait_saved once it has let go of the host. Saves asked
  // for with save() are always waited for.
  void defer_saves(bool defer) { defer_saves_ = defer; }
  std::optional<SaveQueue::Ticket> take_queued_save() { return std::exchange(queued_save_, std::nullopt); }
  // Waits for a queued save; its failure text, if it failed. Any thread, without the host lock.
  std::optional<std::string> wait_saved(const SaveQueue::Ticket& ticket);

 private:
  // Publishes the current state as the view readers get.
  void publish();
  // The save after a change: runs when the host has a file; a failure is kept for take_save_failure.
  void save_after_change();
  // The checks of a save and the queued write of the project (see save).
  std::expected<SaveQueue::Ticket, std::string> queue_save(std::optional<std::filesystem::path> path);

  model::Document document_;
  std::filesystem::path data_dir_;
  std::optional<std::filesystem::path> project_file_;
  std::optional<std::filesystem::path> start_file_;
  std::shared_ptr<EngineBackend> backend_;
  std::shared_ptr<RevisionLog> revisions_ = std::make_shared<RevisionLog>();
  std::shared_ptr<RenderStore> render_store_ = std::make_shared<RenderStore>();
  bool blocking_ = false;
  bool one_call_ = false;
  bool format_checked_ = false;
  mutable std::mutex view_mutex_;  // guards view_ (only the pointer swap and copy)
  std::shared_ptr<const HostView> view_;
  std::optional<std::string> save_failure_;
  bool defer_saves_ = false;
  std::optional<SaveQueue::Ticket> queued_save_;
  // Last: destroyed first, writing what is still queued while the rest of the host is there.
  SaveQueue saves_;
};

// Where a headless host finds its sound assets and whether it may open a sound card.
struct HeadlessEnv {
  bool audio_enabled = true;
  std::optional<std::filesystem::path> assets;

  // From TAVRIN_NO_AUDIO (set, even empty: no sound card) and base::find_asset_dir (TAVRIN_ASSETS as given
  // when set and not empty, else the assets folder found from the executable's location).
  static HeadlessEnv detect();
};

// The project of a file that does not exist yet: named after the path's file stem ("Untitled" when there
// is none), with the two return strips "混响" (reverb, fx1) and "延迟" (delay, fx2), both fully wet.
model::Project new_headless_project(const std::filesystem::path& path);
// The name new_headless_project gives.
std::string project_name_of(const std::filesystem::path& path);

// Sets up the host for the data folder and the project file (default: the data folder's
// "scratch.tavrin"): loads the file when something exists at the path (a load failure is the error),
// else makes a new project without writing anything.
std::expected<std::unique_ptr<HeadlessHost>, base::Error> headless_host(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& project,
    const HeadlessEnv& env = HeadlessEnv::detect());

class HeadlessDispatch final : public Dispatch {
 public:
  explicit HeadlessDispatch(std::unique_ptr<HeadlessHost> host,
                            std::chrono::steady_clock::duration gate_wait = std::chrono::seconds(120));

  std::expected<Reply, ToolError> call_tool(const std::string& name, const Json& arguments) override;
  std::expected<Reply, ToolError> call_tool_as(const Caller&, const std::string& name,
                                               const Json& arguments) override {
    return call_tool(name, arguments);
  }
  // {"file", "name", "overview", "revision"}. From the latest view, without the host lock.
  std::optional<Json> project_resource() override;
  // The latest view's revision, without the host lock.
  std::optional<std::uint64_t> revision() override;

  Gate& gate() { return gate_; }
  // Runs `f` with the host under the host lock (for set-up and tests); the host's view is published
  // again afterwards, in case `f` changed it.
  template <class F>
  decltype(auto) with_host(F&& f) {
    std::lock_guard lock(mutex_);
    struct Republish {
      HeadlessHost& host;
      ~Republish() { host.republish(); }
    } republish{*host_};
    return f(*host_);
  }

 private:
  // Runs a read-only call against the latest view, without the host lock.
  std::expected<Reply, ToolError> call_read(const std::string& name, const Json& arguments);

  Gate gate_;
  std::mutex mutex_;
  std::unique_ptr<HeadlessHost> host_;
  std::chrono::steady_clock::duration gate_wait_;
};

}  // namespace tavrin::agent
