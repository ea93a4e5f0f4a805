/*
 * Applies tool calls to one in-memory document and writes its project file after changes. A call
 * first passes the gate; a read-only one then runs on the last published view, while others hold
 * the dispatcher's mutex whenever they touch the host. After a change the host publishes a new
 * view, then queues a snapshot for saving. The save's ticket or failure waits in host fields,
 * which the dispatcher must take before it releases the mutex.
 */
#include "tavrin-cli/headless.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "agent/catalog/catalog.hpp"
#include "agent/server/gating.hpp"
#include "agent/server/http_read.hpp"
#include "agent/text/text.hpp"
#include "agent/toolpath.hpp"
#include "base/asset_dir.hpp"
#include "base/fsio.hpp"
#include "model/storage.hpp"

namespace fs = std::filesystem;

namespace tavrin::agent {

namespace {

std::string storage_text(const model::storage::StorageError& e) {
  return e.message();
}

model::MixerTrack return_strip(std::string name, model::EffectKind kind, model::IdCounters& ids) {
  model::MixerTrack track;
  track.name = std::move(name);
  track.is_send = true;
  model::EffectSlot slot;
  slot.id = ids.issue_effect();
  slot.kind = kind;
  slot.enabled = true;
  slot.params["mix"] = 100.0f;
  track.effects.push_back(std::move(slot));
  return track;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Set-up

HeadlessEnv HeadlessEnv::detect() {
  HeadlessEnv env;
  env.audio_enabled = std::getenv("TAVRIN_NO_AUDIO") == nullptr;
  env.assets = base::find_asset_dir();
  return env;
}

// Uses the last path component without its last extension: "songs/take.1.tavrin" gives "take.1". A
// path ending in a separator has no such component and gives "Untitled".
std::string project_name_of(const fs::path& path) {
  const fs::path file = path.filename();
  const std::string text = file.string();
  if (text.empty() || text == "." || text == "..") return "Untitled";
  const std::string stem = file.stem().string();  // a leading dot alone is kept whole
  if (stem.empty()) return "Untitled";
  if (!valid_utf8(stem)) return "Untitled";  // a name must be text
  return stem;
}

model::Project new_headless_project(const fs::path& path) {
  model::Project project = model::Project::create(project_name_of(path));
  project.mixer.tracks.push_back(return_strip("混响", model::EffectKind::Reverb, project.ids));
  project.mixer.tracks.push_back(return_strip("延迟", model::EffectKind::Delay, project.ids));
  return project;
}

std::expected<std::unique_ptr<HeadlessHost>, base::Error> headless_host(
    const fs::path& data_dir, const std::optional<fs::path>& project, const HeadlessEnv& env) {
  auto backend = std::make_shared<EngineBackend>(env.assets, env.audio_enabled);
  model::Document document(
      model::Project::create("Untitled"),
      model::History(model::History::kDefaultMaxEntries, model::History::kDefaultMaxBytes));
  const fs::path path = base::tidy_path(project ? *project : data_dir / "scratch.tavrin");
  std::error_code ec;
  // With an error code, status reports a failure instead of throwing. It follows links, so a
  // dangling one counts as no file, while a directory goes on to load_project.
  const bool exists = fs::exists(fs::status(path, ec));
  model::Project loaded;
  if (exists) {
    auto r = model::storage::load_project(path);
    if (!r) return std::unexpected(base::Error(storage_text(r.error())));
    loaded = std::move(*r);
  } else {
    loaded = new_headless_project(path);
  }
  document.replace(std::move(loaded));
  return std::make_unique<HeadlessHost>(std::move(document), data_dir, path, std::move(backend));
}

// ---------------------------------------------------------------------------------------------------
// Host

HeadlessHost::HeadlessHost(model::Document document, fs::path data_dir, std::optional<fs::path> file,
                           std::shared_ptr<EngineBackend> backend)
    : document_(std::move(document)),
      data_dir_(std::move(data_dir)),
      project_file_(file),
      start_file_(std::move(file)),
      backend_(std::move(backend)) {
  revisions_->clear();
  // Readers dereference the view without a null check, so the first one must be in place before
  // the host is handed out.
  publish();
}

std::shared_ptr<const HostView> HeadlessHost::view() const {
  std::lock_guard lock(view_mutex_);
  return view_;
}

// Reads the document without a lock, so the caller must have the host to itself. The copy is made
// before view_mutex_ is taken, so readers do not wait for it.
void HeadlessHost::publish() {
  auto next = std::make_shared<const HostView>(
      HostView{document_.project, HistoryInfo::of(document_.history), project_file_, output_dir()});
  std::lock_guard lock(view_mutex_);
  view_ = std::move(next);
}

void HeadlessHost::set_blocking_playback(bool blocking) {
  blocking_ = blocking;
  if (backend_) backend_->set_blocking(blocking);
}

// Keeps a failure in save_failure_ instead of returning it, since the change itself has succeeded.
// Without deferring it waits here, and a successful save clears an older failure.
void HeadlessHost::save_after_change() {
  if (!project_file_) return;
  auto queued = queue_save(std::nullopt);
  if (!queued) {
    save_failure_ = std::move(queued.error());
    return;
  }
  if (defer_saves_) {
    // A later change of the same call saves after this one, so its ticket stands for both.
    queued_save_ = std::move(*queued);
    // The snapshot just queued also holds this call's earlier changes, so their failure no longer
    // counts.
    save_failure_.reset();
    return;
  }
  save_failure_ = wait_saved(*queued);
}

// An empty optional means success. The calling thread may do the disk write itself inside
// SaveQueue::wait.
std::optional<std::string> HeadlessHost::wait_saved(const SaveQueue::Ticket& ticket) {
  auto saved = saves_.wait(ticket);
  if (saved) return std::nullopt;
  return storage_text(saved.error());
}

// A refused batch returns before the view and the file are touched. Publishing goes before the
// save, so readers see the change even when saving it fails.
std::expected<std::vector<model::Outcome>, model::BatchError> HeadlessHost::edit(std::string label,
                                                                                 std::vector<model::Op> ops) {
  auto r = document_.edit_batch(std::move(label), std::move(ops), true);
  if (!r) return std::unexpected(std::move(r.error()));
  publish();
  save_after_change();
  return std::move(r->outcomes);
}

std::optional<model::StepInfo> HeadlessHost::undo() {
  auto step = document_.undo();
  publish();
  save_after_change();
  return step;
}

std::optional<model::StepInfo> HeadlessHost::redo() {
  auto step = document_.redo();
  publish();
  save_after_change();
  return step;
}

std::expected<std::vector<model::StepInfo>, std::string> HeadlessHost::undo_ai(bool include_later_human) {
  auto r = document_.undo_ai_run(include_later_human);
  if (!r) return std::unexpected(undo_ai_reason(r.error()));
  publish();
  save_after_change();
  return std::move(*r);
}

void HeadlessHost::replace_project(model::Project project, std::optional<fs::path> path) {
  // The new revision is above both, so a client comparing revisions sees a change: with the
  // document at 12, a project at 5 becomes 13 and one at 40 becomes 41.
  project.revision = std::max(document_.project.revision, project.revision) + 1;
  document_.replace(std::move(project));
  if (path) {
    project_file_ = std::move(path);
  } else {
    // A replacement without a file of its own goes to the start file; whatever that file held is kept
    // first in its backup folder, and when that copy cannot be made the replacement stays unsaved.
    project_file_ = start_file_;
    saves_.flush();  // the copy holds the latest save that was asked for
    std::error_code ec;
    if (start_file_ && fs::is_regular_file(*start_file_, ec)) {
      auto backup = model::storage::write_backup(*start_file_);
      if (!backup) project_file_.reset();
    }
  }
  // The target may be another file now, so the next save has to check the version on disk again.
  format_checked_ = false;
  revisions_->clear();
  publish();
  save_after_change();
}

// A given path becomes the project's file before anything is written and stays so if the write
// fails. The final dereference relies on queue_save succeeding only with a file set.
std::expected<fs::path, std::string> HeadlessHost::save(std::optional<fs::path> path) {
  auto queued = queue_save(std::move(path));
  if (!queued) return std::unexpected(std::move(queued.error()));
  if (auto failed = wait_saved(*queued)) return std::unexpected(std::move(*failed));
  return *project_file_;
}

std::expected<SaveQueue::Ticket, std::string> HeadlessHost::queue_save(std::optional<fs::path> path) {
  // One file however its path is written ("x.tavrin/", "./x.tavrin", "dir//x.tavrin").
  if (path) path = base::tidy_path(*path);
  // The same file keeps its finished format check. A new target is published at once because the
  // view carries the path and output folder.
  if (path && (!project_file_ || *path != base::tidy_path(*project_file_))) {
    project_file_ = std::move(path);
    format_checked_ = false;
    publish();
  }
  if (!project_file_) return std::unexpected(std::string("the project has no file yet"));
  const fs::path file = *project_file_;
  if (const fs::path parent = file.parent_path(); !parent.empty()) {
    if (auto made = base::create_folders(parent); !made) return std::unexpected(made.error().message());
  }
  // The existing file is read before the first write over it, and later saves to the same target
  // skip this. A file that cannot be read, or gives no version, does not stop the save.
  if (!format_checked_) {
    auto bytes = base::read_file(file);
    if (bytes) {
      if (auto version = model::storage::saved_version(*bytes)) {
        // Returning here leaves format_checked_ false, so the next save to this file is checked
        // again, not let through.
        if (*version > model::storage::kFormatVersion)
          return std::unexpected(storage_text(model::storage::StorageError::too_new(*version)));
        if (*version < model::storage::kFormatVersion) {
          const fs::path backup = model::storage::migration_backup_path(file);
          std::error_code ec;
          // symlink_status does not follow links, so even a dangling link counts as present. An
          // existing backup is kept as it is.
          const bool there = fs::exists(fs::symlink_status(backup, ec));
          if (!there) {
            // The old bytes must be stored before the file is overwritten; if that fails, the save
            // ends with the file untouched.
            if (auto w = model::storage::write_bytes_atomic(backup, *bytes); !w)
              return std::unexpected(storage_text(w.error()));
          }
        }
      }
    }
    format_checked_ = true;
  }
  return saves_.submit(file, document_.project);
}

fs::path HeadlessHost::output_dir() {
  return output_dir_for(project_file_, data_dir_);
}

// ---------------------------------------------------------------------------------------------------
// Dispatch

HeadlessDispatch::HeadlessDispatch(std::unique_ptr<HeadlessHost> host,
                                   std::chrono::steady_clock::duration gate_wait)
    : host_(std::move(host)), gate_wait_(gate_wait) {}

std::expected<Reply, ToolError> HeadlessDispatch::call_tool(const std::string& name, const Json& arguments) {
  // call_tool is gated as the tool it runs, so an edit routed through it still waits for the human.
  if (gated(gated_row(name, arguments))) {
    // The wait comes before the mutex is taken, so a paused call does not hold up others. A
    // refusal is an error reply, not a ToolError.
    if (auto refusal = admit_or_refuse(gate_, gate_wait_)) return Reply::error(std::move(*refusal));
  }
  if (read_only_call(name, arguments)) return call_read(name, arguments);
  std::expected<Outcome, ToolError> outcome = std::unexpected(ToolError::unknown(name));
  // A change the host could not save makes the call fail, naming the save's cause.
  std::optional<std::string> unsaved;
  auto with_save_check = [&](Reply reply) {
    if (!unsaved || reply.is_error) return reply;
    return Reply::error(fmt::format("改动没能存进文件（它还在，之后可以再存）：{}", *unsaved));
  };
  // The save after a change is waited for once the host is let go, so the next call's edit goes on
  // meanwhile; the reply goes out when a save that holds this call's change is on the disk.
  auto wait_for_save = [&](std::optional<SaveQueue::Ticket> queued) {
    if (!queued) return;
    if (auto failure = host_->wait_saved(*queued)) unsaved = std::move(failure);
  };
  // Set by each run under the lock. Moving it into wait_for_save leaves a ticket without a job, so
  // it must not be used again until the next run has set it.
  std::optional<SaveQueue::Ticket> queued;
  // Runs `f` on the host under the host lock with the save after a change queued, not waited for.
  auto with_saves_queued = [&](auto&& f) {
    // The failure and the ticket are taken while this lock is held, or another call could pick
    // them up. The first take drops a failure left from earlier, which is not this call's.
    std::lock_guard lock(mutex_);
    (void)host_->take_save_failure();
    // Switches deferring off even when f throws, and before the mutex is released, because it is
    // destroyed before the lock.
    struct Deferred {
      HeadlessHost& host;
      ~Deferred() { host.defer_saves(false); }
    } deferred{*host_};
    host_->defer_saves(true);
    auto result = f(*host_);
    if (auto failure = host_->take_save_failure()) unsaved = std::move(failure);
    queued = host_->take_queued_save();
    return result;
  };
  outcome = with_saves_queued([&](HeadlessHost& host) { return call(host, name, arguments); });
  // Comes before the error check, so a change made by a call that then failed is waited for too.
  wait_for_save(std::move(queued));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  try {
    if (auto* done = std::get_if<Outcome::Done>(&outcome->v)) return with_save_check(std::move(done->reply));
    if (auto* later = std::get_if<Outcome::Later>(&outcome->v)) return with_save_check(later->run());
    if (auto* staged = std::get_if<Outcome::Staged>(&outcome->v)) {
      StagedResult first = staged->run();
      if (auto* reply = std::get_if<Reply>(&first)) return with_save_check(std::move(*reply));
      // The first phase ran without the mutex, so other calls may have changed the host since;
      // this phase works on the host as it is now.
      Reply second =
          with_saves_queued([&](HeadlessHost& host) { return std::get<SecondPhase>(first).run(host); });
      wait_for_save(std::move(queued));
      return with_save_check(std::move(second));
    }
    // The request is not carried out. The text says that nobody can confirm here and asks for a
    // file name that does not exist.
    const auto& confirm = std::get<Outcome::Confirm>(outcome->v);
    return Reply::error(
        fmt::format("需要人确认才能{}，但现在是无界面模式，没有人能确认。换一个不存在的文件名。",
                    confirm.request.description));
  } catch (...) {
    return Reply::error(panic_text());
  }
}

std::expected<Reply, ToolError> HeadlessDispatch::call_read(const std::string& name, const Json& arguments) {
  // This one view serves the whole call, so both phases of a staged tool see the same revision
  // whatever is edited meanwhile.
  ViewHost view(host_->view(), *host_);
  auto outcome = call(view, name, arguments);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  try {
    if (auto* done = std::get_if<Outcome::Done>(&outcome->v)) return std::move(done->reply);
    if (auto* later = std::get_if<Outcome::Later>(&outcome->v)) return later->run();
    if (auto* staged = std::get_if<Outcome::Staged>(&outcome->v)) {
      StagedResult first = staged->run();
      if (auto* reply = std::get_if<Reply>(&first)) return std::move(*reply);
      return std::get<SecondPhase>(first).run(view);
    }
    // A read-only tool never asks to write a file.
    return Reply::error(panic_text());
  } catch (...) {
    return Reply::error(panic_text());
  }
}

std::optional<Json> HeadlessDispatch::project_resource() {
  // Project and path come from one view, so they match even if a replacement is published
  // meanwhile.
  auto view = host_->view();
  return project_resource_json(view->project, view->project_path);
}

std::optional<std::uint64_t> HeadlessDispatch::revision() {
  return host_->view()->project.revision;
}

}  // namespace tavrin::agent
