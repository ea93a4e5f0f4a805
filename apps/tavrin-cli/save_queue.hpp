// The headless host's project saves, one after another, latest snapshot first: a save asked for while
// another is being written waits in the queue, and a later snapshot for the same file takes the place of
// one that has not started yet (it holds everything the earlier one did). So when edits come faster than
// the disk, each is saved by the next write that starts after it, instead of by its own full write
// behind every earlier one.
//
// Writes go through storage::save_project_atomic with the records' texts of the last save kept, so an
// edit costs the records it changed plus the disk's own write.
//
// Threads: any thread may submit and wait. There is no thread of its own: a thread that waits writes
// queued saves itself while nobody else is writing, in the order they were queued. The destructor writes
// what is still queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

#include "model/document_json.hpp"
#include "model/project.hpp"
#include "model/storage.hpp"

namespace tavrin::agent {

class SaveQueue {
 public:
  struct Job;
  // A queued save; wait() gives its result.
  class Ticket {
   public:
    // The revision of the snapshot the save writes (at least that of the project it was asked for).
    std::uint64_t revision() const;

   private:
    friend class SaveQueue;
    explicit Ticket(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    std::shared_ptr<Job> job_;
  };

  SaveQueue() = default;
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;
  ~SaveQueue() { flush(); }

  // Queues the save of `project` to `target`. When the last queued save goes to the same file and has
  // not started, `project` replaces its snapshot and both callers share that one save.
  Ticket submit(std::filesystem::path target, model::Project project);
  // Waits until the ticket's save is done (the file renamed into place and its folder flushed, or the
  // save failed) and gives the size written or the failure.
  std::expected<std::size_t, model::storage::StorageError> wait(const Ticket& ticket);
  // Waits until everything queued so far is written.
  void flush();

  // Saves written since the queue was made (coalesced ones count once).
  std::size_t writes() const;

 private:
  // Writes queued saves until `job` is done; the lock is held on entry and on return.
  void work_until(std::unique_lock<std::mutex>& lock, const Job& job);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool writing_ = false;
  std::size_t writes_ = 0;
  // The writer's own (only the thread that is writing uses them).
  model::RecordTexts texts_;
  std::size_t last_size_ = 0;
};

}  // namespace tavrin::agent
