// The undo history and the document that pairs a project with it.
#include "model/history.hpp"

#include <atomic>
#include <utility>

namespace tavrin::model {

// Keeps whole-project snapshots for undo and redo and routes edits of the open project through
// them. A Document edit copies the project, applies the operation and, on success, pushes the
// copy; undo and redo then swap an entry's snapshot with the live project and move the entry to
// the other list. total_bytes_ covers the undo, redo and displaced lists together, so code that
// discards an entry has to subtract its bytes, while moving one between lists leaves the sum
// alone.
std::uint64_t snapshot_bytes(const Project& p) {
  // An empty, unnamed project whose master has no name and no effects counts 512 + 128 = 640.
  // Records shared between snapshots are counted in full for each of them.
  std::uint64_t b = 512;
  for (const auto& ch : p.channels) {
    b += 256 + ch->name.size() + 48 * ch->instrument.params().size();
  }
  for (const auto& pat : p.patterns) {
    b += 128 + pat->name.size();
    for (const auto& [id, row] : pat->rows) b += 96 + 2 * row.steps.size() + 32 * row.notes.size();
    for (const auto& lane : pat->automation) b += 96 + 16 * lane.points.size();
  }
  for (const auto& clip : p.playlist.automation) b += 128 + 16 * clip.points.size();
  auto track_bytes = [](const MixerTrack& t) {
    std::uint64_t n = 128 + t.name.size();
    for (const auto& slot : t.effects) n += 64 + 48 * slot.params.size();
    return n;
  };
  for (const auto& t : p.mixer.tracks) b += track_bytes(*t);
  b += track_bytes(*p.mixer.master);
  b += 48 * p.playlist.tracks.size() + 80 * p.playlist.clips.size() + p.name.size();
  return b;
}

void swap_content(Project& project, Entry& entry) {
  // Read before the swap overwrites it. With the project at revision 7 and the snapshot at 4, the
  // snapshot ends at 7 and the project at 8, so an undo moves the revision forward too.
  const std::uint64_t revision = project.revision;
  std::swap(project, entry.snapshot);
  entry.snapshot.revision = revision;
  project.revision = revision + 1;
  // Without its key, a step that was undone and redone can no longer absorb a live edit.
  entry.merge_key.reset();
}

// ---------------------------------------------------------------------------------------------
// History

void History::record(std::string label, bool by_agent, Project snapshot) {
  push(std::move(label), by_agent, std::move(snapshot), std::nullopt);
}

void History::push(std::string label, bool by_agent, Project snapshot, std::optional<std::string> merge_key) {
  drop_displaced();
  std::vector<Entry> taken = std::move(redo_);
  redo_.clear();
  if (merge_key) {
    // The displaced entries stay in total_bytes_, since cancel_gesture may bring them back.
    displaced_ = std::move(taken);
  } else {
    for (const auto& e : taken) total_bytes_ -= e.bytes;
  }
  static std::atomic<std::uint64_t> serials{0};
  Entry e;
  // Relaxed order is enough because only uniqueness matters. Numbers start at 1, which leaves 0
  // for an entry that was never pushed.
  e.serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
  e.label = std::move(label);
  e.by_agent = by_agent;
  e.merge_key = std::move(merge_key);
  e.bytes = snapshot_bytes(snapshot);
  e.snapshot = std::move(snapshot);
  total_bytes_ += e.bytes;
  undo_.push_back(std::move(e));
  // The oldest steps go first: with a limit of 500 entries, the 501st push drops one. The newest
  // entry stays even when it exceeds the byte budget alone.
  while (undo_.size() >= 2 && (undo_.size() > max_entries_ || total_bytes_ > max_bytes_)) {
    total_bytes_ -= undo_.front().bytes;
    undo_.pop_front();
  }
}

std::optional<StepInfo> History::undo(Project& project) {
  drop_displaced();
  if (undo_.empty()) return std::nullopt;
  Entry e = std::move(undo_.back());
  undo_.pop_back();
  swap_content(project, e);
  StepInfo info{e.label, e.by_agent};
  redo_.push_back(std::move(e));
  return info;
}

std::optional<StepInfo> History::redo(Project& project) {
  drop_displaced();
  if (redo_.empty()) return std::nullopt;
  Entry e = std::move(redo_.back());
  redo_.pop_back();
  swap_content(project, e);
  StepInfo info{e.label, e.by_agent};
  undo_.push_back(std::move(e));
  return info;
}

bool History::cancel_gesture(Project& project, std::string_view key) {
  if (!redo_.empty() || undo_.empty()) return false;
  if (!undo_.back().merge_key || *undo_.back().merge_key != key) return false;
  Entry e = std::move(undo_.back());
  undo_.pop_back();
  swap_content(project, e);
  total_bytes_ -= e.bytes;
  // No byte count is added here, as the displaced entries were never subtracted.
  redo_ = std::move(displaced_);
  displaced_.clear();
  return true;
}

void History::drop_displaced() {
  for (const auto& e : displaced_) total_bytes_ -= e.bytes;
  displaced_.clear();
}

std::optional<AiRun> History::last_ai_run() const {
  // Walks from the newest step back. For agent, agent, human (oldest first) it finds after = 1 and
  // run = 2.
  AiRun r;
  auto it = undo_.rbegin();
  while (it != undo_.rend() && !it->by_agent) {
    ++r.after;
    ++it;
  }
  while (it != undo_.rend() && it->by_agent) {
    ++r.run;
    ++it;
  }
  if (r.run == 0) return std::nullopt;
  return r;
}

void History::clear() {
  undo_.clear();
  redo_.clear();
  displaced_.clear();
  total_bytes_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Document

std::expected<Outcome, OpError> Document::edit(std::string label, Op op, bool by_agent) {
  // Copied first, because apply changes the project in place.
  Project before = project;
  auto out = apply(project, std::move(op));
  if (!out) return out;
  history.record(std::move(label), by_agent, std::move(before));
  return out;
}

std::expected<BatchOutcome, BatchError> Document::edit_batch(std::string label, std::vector<Op> ops,
                                                             bool by_agent) {
  // Returns before any snapshot is pushed, so the redo list survives an empty batch.
  if (ops.empty()) return apply_batch(project, std::move(ops));
  Project before = project;
  auto out = apply_batch(project, std::move(ops));
  if (!out) return out;
  history.record(std::move(label), by_agent, std::move(before));
  return out;
}

std::expected<Outcome, OpError> Document::edit_merged(std::string label, Op op, std::string merge_key) {
  Project before = project;
  auto out = apply(project, std::move(op));
  if (!out) return out;
  const auto& undo = history.undo_;
  const bool merges = history.redo_.empty() && !undo.empty() && !undo.back().by_agent &&
                      undo.back().merge_key && *undo.back().merge_key == merge_key;
  // When the edit merges, `before` is dropped and the existing entry keeps its label and its
  // snapshot from before the first edit, so one undo takes back the whole drag.
  if (!merges) history.push(std::move(label), false, std::move(before), std::move(merge_key));
  return out;
}

std::expected<std::vector<StepInfo>, UndoAiError> Document::undo_ai_run(bool include_later_human) {
  const auto run = history.last_ai_run();
  if (!run) return std::unexpected(UndoAiError{UndoAiError::Kind::NoAiRun, 0});
  if (run->after != 0 && !include_later_human) {
    return std::unexpected(UndoAiError{UndoAiError::Kind::LaterHuman, run->after});
  }
  std::vector<StepInfo> out;
  // With run = 2 and after = 1 this undoes three steps, the human one first. Each lands on the
  // redo list.
  for (std::uint64_t i = 0; i < run->after + run->run; ++i) {
    auto step = history.undo(project);
    if (!step) break;
    out.push_back(std::move(*step));
  }
  return out;
}

void Document::replace(Project next) {
  project = std::move(next);
  history.clear();
}

}  // namespace tavrin::model
