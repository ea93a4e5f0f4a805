/*
 * Writes and deletes crash copies on a worker thread, and keeps the application state's mark of
 * the last autosaved revision in step with the results. `hand_autosave` queues a snapshot and
 * moves the mark; `run` takes the jobs in order and does the disk work without holding the lock;
 * `collect_autosaves` fetches the results and moves the mark back after a failure. The queue, the
 * results and the two flags are shared between the threads under `mutex_`.
 */
#include "state/autosave.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/fsio.hpp"
#include "model/storage.hpp"
#include "state/app_state.hpp"
#include "state/recent.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

class DiskFiles final : public AutosaveFiles {
 public:
  std::expected<void, std::string> write_project(const fs::path& file,
                                                 const model::Project& project) override {
    if (file.has_parent_path()) {
      if (auto made = base::create_folders(file.parent_path()); !made)
        return std::unexpected(made.error().message());
    }
    // The old copy's size is the best guess of the new one's.
    std::error_code ec;
    // On a first write there is no old file; the error code then selects a hint of 0 instead of an
    // exception.
    const auto old_size = fs::file_size(file, ec);
    auto saved =
        model::storage::save_project_atomic(file, project, ec ? 0 : static_cast<std::size_t>(old_size));
    if (!saved) return std::unexpected(saved.error().message());
    return {};
  }
  std::expected<void, std::string> write_note(const fs::path& note, std::string_view text) override {
    base::AtomicWriteOptions opts;
    opts.mode = 0600;
    if (auto w = base::write_bytes_atomic(note, text, opts); !w) return std::unexpected(w.error().message());
    return {};
  }
  void remove(const fs::path& file) override {
    std::error_code ec;
    fs::remove(file, ec);
  }
};

}  // namespace

std::unique_ptr<AutosaveFiles> disk_autosave_files() {
  return std::make_unique<DiskFiles>();
}

AutosaveWriter::AutosaveWriter(std::unique_ptr<AutosaveFiles> files) : files_(std::move(files)) {}

AutosaveWriter::~AutosaveWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep. The join below lasts until the remaining jobs are written.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The caller must hold `mutex_`. A new thread first blocks on that mutex in `run` until the caller
// lets go.
void AutosaveWriter::start_locked() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void AutosaveWriter::write(AutosaveJob job) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(job));
    start_locked();
  }
  wake_.notify_one();
}

void AutosaveWriter::discard(std::vector<fs::path> files) {
  if (files.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(files));
    start_locked();
  }
  wake_.notify_one();
}

void AutosaveWriter::flush() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the job taken last may still be writing, which `busy_` shows. If
  // no job was ever queued, this returns at once.
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::vector<AutosaveDone> AutosaveWriter::take_done() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void AutosaveWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // A clean shutdown still finishes what was handed over.
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Unlocked during the disk work, so the UI thread can queue more jobs without waiting for it.
    lock.unlock();
    std::optional<AutosaveDone> done;
    if (auto* copy = std::get_if<AutosaveJob>(&job)) {
      done = AutosaveDone{copy->project.revision, copy->file, std::nullopt};
      // The companion is touched only after the document was written, so a failure leaves the old
      // pair as it was. Only the document's error is reported; a failed note is ignored.
      if (auto w = files_->write_project(copy->file, copy->project); !w) {
        done->error = std::move(w.error());
      } else if (copy->source) {
        (void)files_->write_note(source_note(copy->file), copy->source->native());
      } else {
        // A project without a file must not keep a note that names an earlier one.
        files_->remove(source_note(copy->file));
      }
    } else {
      for (const fs::path& file : std::get<std::vector<fs::path>>(job)) {
        files_->remove(file);
        files_->remove(source_note(file));
      }
    }
    job = {};  // the snapshot's records are released before the UI thread may change them in place
    lock.lock();
    // The result is stored before `busy_` is cleared, under the same lock, so `take_done` after
    // `flush` finds it.
    if (done) done_.push_back(std::move(*done));
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

// ---------------------------------------------------------------------------------------------------
// The open document's autosave

AutosaveWriter& AppState::autosave_writer() {
  if (!autosaver) autosaver = std::make_unique<AutosaveWriter>();
  return *autosaver;
}

bool AppState::hand_autosave(const fs::path& folder) {
  const std::uint64_t rev = doc.project.revision;
  // Nothing is queued when this revision was already handed over or the project matches its file.
  if (rev == autosaved_revision || !differs_from_file()) return false;
  fs::path file = autosave_path(folder);
  if (std::find(own_autosaves.begin(), own_autosaves.end(), file) == own_autosaves.end()) {
    own_autosaves.push_back(file);
  }
  // Marked at once, so that the next firing does not queue the same copy again; a failed write puts
  // the mark back (`collect_autosaves`).
  autosaves_in_flight_.emplace_back(rev, autosaved_revision);
  autosaved_revision = rev;
  autosave_writer().write(AutosaveJob{std::move(file), doc.project, path});
  return true;
}

bool AppState::write_autosave(const fs::path& folder) {
  if (!hand_autosave(folder)) return false;
  const std::uint64_t rev = doc.project.revision;
  bool wrote = false;
  for (const AutosaveDone& d : finish_autosaves()) {
    // Older writes may finish in the same batch, so the result is picked by revision.
    if (d.revision == rev) wrote = !d.error;
  }
  return wrote;
}

bool AppState::autosave_tick(Instant now, const fs::path& folder) {
  if (!last_autosave) {
    // The first call only starts the period. Later the time is moved on even if nothing needs
    // saving, so the next check comes a full period later.
    last_autosave = now;
    return false;
  }
  if (now - *last_autosave < autosave_period) return false;
  last_autosave = now;
  return hand_autosave(folder);
}

std::vector<AutosaveDone> AppState::collect_autosaves() {
  if (!autosaver) return {};
  std::vector<AutosaveDone> done = autosaver->take_done();
  for (const AutosaveDone& d : done) {
    auto it = std::find_if(autosaves_in_flight_.begin(), autosaves_in_flight_.end(),
                           [&](const auto& f) { return f.first == d.revision; });
    const std::uint64_t before = it != autosaves_in_flight_.end() ? it->second : autosaved_revision;
    if (it != autosaves_in_flight_.end()) autosaves_in_flight_.erase(it);
    if (!d.error) continue;
    // With mark 7 and revision 9 handed over, the pair (9, 7) is kept and the mark becomes 9. If
    // that write fails, the mark returns to 7 and a later tick tries again. If revision 12 was
    // handed over meanwhile, the mark is 12 and stays.
    if (autosaved_revision == d.revision) autosaved_revision = before;
    say_error(fmt::format("自动保存失败：{}", *d.error));
  }
  return done;
}

void AppState::discard_autosave_files(std::vector<fs::path> files, bool wait) {
  if (files.empty()) return;
  autosave_writer().discard(std::move(files));
  // For callers that need the files gone on return. `autosaver` exists here, because the line
  // above creates it if needed.
  if (wait) autosaver->flush();
}

std::vector<AutosaveDone> AppState::finish_autosaves() {
  if (!autosaver) return {};
  autosaver->flush();
  return collect_autosaves();
}

}  // namespace tavrin::app
