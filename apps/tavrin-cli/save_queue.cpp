/*
 * Writes project snapshots to disk one at a time, on the threads that wait for them. submit adds a
 * job or updates the last one, and wait and flush use work_until to take jobs from the front. The
 * mutex guards the queue and its flags but is free during the disk write.
 */
#include "tavrin-cli/save_queue.hpp"

#include <utility>

namespace tavrin::agent {

struct SaveQueue::Job {
  std::filesystem::path target;
  model::Project project;
  std::uint64_t revision = 0;
  bool done = false;
  std::expected<std::size_t, model::storage::StorageError> result{0};
};

std::uint64_t SaveQueue::Ticket::revision() const {
  return job_->revision;
}

SaveQueue::Ticket SaveQueue::submit(std::filesystem::path target, model::Project project) {
  model::Project replaced;  // an older snapshot is let go outside the lock
  std::lock_guard lock(mutex_);
  // A job being written has left the queue, so its snapshot cannot change here. Only the last job
  // is compared: with A and B queued, another save to A gets a new job.
  if (!queue_.empty() && queue_.back()->target == target) {
    Job& pending = *queue_.back();
    pending.revision = project.revision;
    replaced = std::exchange(pending.project, std::move(project));
    return Ticket(queue_.back());
  }
  auto job = std::make_shared<Job>();
  job->target = std::move(target);
  job->revision = project.revision;
  job->project = std::move(project);
  queue_.push_back(job);
  return Ticket(std::move(job));
}

void SaveQueue::work_until(std::unique_lock<std::mutex>& lock, const Job& job) {
  while (!job.done) {
    if (writing_ || queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    std::shared_ptr<Job> next = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    auto result = model::storage::save_project_atomic(next->target, next->project, last_size_, &texts_);
    if (result) last_size_ = *result;
    { model::Project written = std::move(next->project); }  // out of the queue: nobody else touches it
    lock.lock();
    next->result = std::move(result);
    next->done = true;
    writing_ = false;
    ++writes_;
    // Wakes all waiters: they may want different jobs, and one of them has to write the next.
    changed_.notify_all();
  }
}

std::expected<std::size_t, model::storage::StorageError> SaveQueue::wait(const Ticket& ticket) {
  std::unique_lock lock(mutex_);
  work_until(lock, *ticket.job_);
  return ticket.job_->result;
}

void SaveQueue::flush() {
  std::unique_lock lock(mutex_);
  if (queue_.empty() && !writing_) return;
  if (queue_.empty()) {
    changed_.wait(lock, [this] { return !writing_; });
    return;
  }
  // Jobs finish in queue order, so the last one stands for those before it. The shared pointer
  // keeps it alive once popped.
  const std::shared_ptr<Job> last = queue_.back();
  work_until(lock, *last);
}

std::size_t SaveQueue::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace tavrin::agent
