/*
 * Keeps what tool calls share: project snapshots by revision, finished renders with their
 * analysis, and the pause switch. Both stores guard their entries with their own mutex and hand
 * out copies, so a result stays usable after its entry is dropped. Atomics published after the
 * data let a check for the newest revision or a finished report skip the lock.
 */
#include "agent/host.hpp"

#include <algorithm>

#include "agent/kept_audio.hpp"

namespace tavrin::agent {

HistoryInfo HistoryInfo::of(const model::History& history) {
  HistoryInfo info;
  const auto& undo = history.undo_entries();
  for (auto it = undo.rbegin(); it != undo.rend() && info.recent.size() < 8; ++it)
    info.recent.push_back(model::StepInfo{it->label, it->by_agent});
  info.last_ai_run = history.last_ai_run();
  info.can_undo = history.can_undo();
  info.can_redo = history.can_redo();
  return info;
}

std::pair<WriteKind, std::filesystem::path> WriteRequest::scope() const {
  if (overwriting) return {WriteKind::Overwrite, path};
  // New files in one folder share a scope: "out/a.wav" and "out/b.wav" both give (NewFileIn,
  // "out"), while overwriting "out/a.wav" gives a scope for that file alone.
  return {WriteKind::NewFileIn, path.parent_path()};
}

// ---------------------------------------------------------------------------------------------------
// RevisionLog

void RevisionLog::note(std::uint64_t revision, model::Project project) {
  std::lock_guard lock(mutex_);
  // A repeated revision keeps its first snapshot and its place, so newest_ still matches the back
  // of the deque.
  for (const auto& e : entries_)
    if (e.first == revision) return;
  entries_.emplace_back(revision, std::move(project));
  while (entries_.size() > kCapacity) entries_.pop_front();
  newest_.store(revision, std::memory_order_release);
}

bool RevisionLog::has(std::uint64_t revision) const {
  // Without the kNone test an empty log would claim to hold that value. A true answer is no
  // promise for a later find(), since another thread may clear or evict in between.
  if (revision != kNone && newest_.load(std::memory_order_acquire) == revision) return true;
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.first == revision) return true;
  return false;
}

std::optional<model::Project> RevisionLog::find(std::uint64_t revision) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.first == revision) return e.second;
  return std::nullopt;
}

std::vector<std::uint64_t> RevisionLog::revisions() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

void RevisionLog::clear() {
  // Declared outside the locked block, so the swapped-out projects are destroyed after the mutex
  // is released.
  std::deque<std::pair<std::uint64_t, model::Project>> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(entries_);
    newest_.store(kNone, std::memory_order_release);
  }
}

// ---------------------------------------------------------------------------------------------------
// Renders

const analyze::AudioReport& ReportCell::get(const RenderedAudio& audio) const {
  // Threads arriving during the first measurement wait here for it to end.
  std::call_once(once_, [&] {
    report_ = audio.mix.empty() ? analyze::report::analyze({}, audio.sample_rate)
                                : analyze_file(audio.mix, audio.sample_rate);
    done_.store(true, std::memory_order_release);
  });
  return *report_;
}

bool ReportCell::computed() const {
  return done_.load(std::memory_order_acquire);
}

const analyze::AudioReport& StoredRender::report() const {
  static const RenderedAudio kNoAudio{};
  static const ReportCell kFallback;
  if (!report_cell) return kFallback.get(audio ? *audio : kNoAudio);
  return report_cell->get(audio ? *audio : kNoAudio);
}

std::uint64_t RenderStore::issue(std::uint64_t at_least) {
  std::lock_guard lock(mutex_);
  // With issued_ at 3, at_least 1 gives 4 and at_least 10 gives 10, then 11 follows.
  issued_ = std::max(issued_ + 1, at_least);
  return issued_;
}

void RenderStore::push(StoredRender render) {
  std::lock_guard lock(mutex_);
  renders_.push_back(std::move(render));
}

std::optional<StoredRender> RenderStore::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  // The copy shares the audio and report cell, so the files outlive eviction while it is held.
  for (const auto& r : renders_)
    if (r.id == id) return r;
  return std::nullopt;
}

std::vector<std::string> RenderStore::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(renders_.size());
  for (const auto& r : renders_) out.push_back(r.id);
  return out;
}

std::size_t RenderStore::size() const {
  std::lock_guard lock(mutex_);
  return renders_.size();
}

std::optional<StoredRender> RenderStore::pop_oldest() {
  std::lock_guard lock(mutex_);
  if (renders_.empty()) return std::nullopt;
  StoredRender r = std::move(renders_.front());
  renders_.pop_front();
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Gate

Gate::State Gate::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool Gate::is_paused() const {
  return state() == State::paused;
}

void Gate::set(State state) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  changed_.notify_all();
}

bool Gate::admit(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(mutex_);
  // Fixed once, so repeated wakes cannot extend the wait.
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The predicate is tested before sleeping, so a running or stopped gate answers at once.
  changed_.wait_until(lock, deadline, [&] { return state_ != State::paused; });
  return state_ == State::running;
}

}  // namespace tavrin::agent
