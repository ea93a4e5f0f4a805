// The autosave's one writer: a worker thread that writes the crash copies of the open document and
// deletes them, one job after another in the order they were handed over, so that a copy deleted after a
// save or an undo back to the saved state never comes back from a write still in the queue. The frame
// tick hands it a snapshot of the project (the project's records are shared and never change under a
// copy); the document text is made, written and flushed to the device on the writer's thread. Each file
// replaces its old version atomically (a temporary sibling, then a rename), the document file before its
// ".source" companion.
//
// Threads: `write`, `discard`, `flush` and `take_done` are called by the UI thread; the file layer runs on
// the writer's thread only. The destructor finishes the queue and joins the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "model/project.hpp"

namespace tavrin::app {

// The file operations of the writer; tests put a recording one in.
class AutosaveFiles {
 public:
  virtual ~AutosaveFiles() = default;
  // Writes the project document over `file` atomically, creating its folder first.
  virtual std::expected<void, std::string> write_project(const std::filesystem::path& file,
                                                         const model::Project& project) = 0;
  // Writes the companion's text (the project file's path) over `note` atomically.
  virtual std::expected<void, std::string> write_note(const std::filesystem::path& note,
                                                      std::string_view text) = 0;
  // Deletes the file; one already gone is fine.
  virtual void remove(const std::filesystem::path& file) = 0;
};

// The real files: the project file format through the atomic writer (with its flushes), mode 0600 for the
// companion.
std::unique_ptr<AutosaveFiles> disk_autosave_files();

// One copy to write: the document file, the project as it was when handed over, and the project file's
// path for the companion (none: the companion is deleted).
struct AutosaveJob {
  std::filesystem::path file;
  model::Project project;
  std::optional<std::filesystem::path> source;
};

// A finished write.
struct AutosaveDone {
  std::uint64_t revision = 0;  // the project's revision in the copy
  std::filesystem::path file;
  std::optional<std::string> error;  // why the document file could not be written
};

class AutosaveWriter {
 public:
  explicit AutosaveWriter(std::unique_ptr<AutosaveFiles> files = disk_autosave_files());
  ~AutosaveWriter();
  AutosaveWriter(const AutosaveWriter&) = delete;
  AutosaveWriter& operator=(const AutosaveWriter&) = delete;

  // Queues a copy; never waits for the disk. The thread starts with the first job.
  void write(AutosaveJob job);
  // Queues the deletion of autosave files and their companions.
  void discard(std::vector<std::filesystem::path> files);
  // Waits until every job handed over so far is done.
  void flush();
  // The writes finished since the last call, oldest first.
  std::vector<AutosaveDone> take_done();

 private:
  using Job = std::variant<AutosaveJob, std::vector<std::filesystem::path>>;
  void run();
  void start_locked();

  std::unique_ptr<AutosaveFiles> files_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job came, or the writer is to end
  std::condition_variable idle_;  // the queue ran empty
  std::deque<Job> queue_;
  std::vector<AutosaveDone> done_;
  bool busy_ = false;  // the thread holds a job
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrin::app
