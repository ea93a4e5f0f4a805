// The undo history of a song: labelled whole-project snapshots, bounded by an entry count and a byte
// budget on a size estimate. Snapshots are cheap because a Project shares its channels, patterns and
// mixer tracks with its copies. Live edits (a drag) merge into one step; the latest agent run can be
// undone as one unit.
//
// Threads: a Document (and its History) is used by one thread at a time and takes no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ops.hpp"
#include "model/project.hpp"

namespace tavrin::model {

// One undo step: the project as it was before the step (after an undo: before the undo).
struct Entry {
  std::string label;  // shown to the user
  Project snapshot;
  bool by_agent = false;
  std::optional<std::string> merge_key;  // set on steps of merged live edits
  std::uint64_t bytes = 0;               // the snapshot's size estimate, computed once when pushed
  // The step's own number, unique in the process: given when the entry is pushed and kept through undo
  // and redo (which change the snapshot's revision), so a step can be followed across them.
  std::uint64_t serial = 0;
};

// What an undo reports about the step it undid.
struct StepInfo {
  std::string label;
  bool by_agent = false;
  bool operator==(const StepInfo&) const = default;
};

// The newest run of agent steps: `run` consecutive agent entries with `after` human entries after them.
struct AiRun {
  std::uint64_t run = 0;
  std::uint64_t after = 0;
  bool operator==(const AiRun&) const = default;
};

// Why Document::undo_ai_run refused. The caller words it.
struct UndoAiError {
  enum class Kind : std::uint8_t { NoAiRun, LaterHuman };
  Kind kind = Kind::NoAiRun;
  std::uint64_t later_human = 0;  // LaterHuman: human steps made after the latest agent run
  bool operator==(const UndoAiError&) const = default;
};

// The fixed size estimate of a snapshot in bytes (counts and text lengths, no contents walked).
std::uint64_t snapshot_bytes(const Project& project);

// Exchanges the project's content with the entry's snapshot, except the revision: the snapshot takes the
// project's revision and the project's revision rises by one. Clears the entry's merge key.
void swap_content(Project& project, Entry& entry);

class History {
 public:
  // The limits the application and the headless host use.
  static constexpr std::uint64_t kDefaultMaxEntries = 500;
  static constexpr std::uint64_t kDefaultMaxBytes = 268'435'456;  // 256 MiB

  History(std::uint64_t max_entries = kDefaultMaxEntries, std::uint64_t max_bytes = kDefaultMaxBytes)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // Pushes an entry without a merge key.
  void record(std::string label, bool by_agent, Project snapshot);
  // The one way an entry enters the history. With a merge key the redo list is set aside as the displaced
  // list (restorable by cancel_gesture); without one it is dropped.
  void push(std::string label, bool by_agent, Project snapshot, std::optional<std::string> merge_key);
  // Undoes the newest step into `project`; none when there is nothing to undo.
  std::optional<StepInfo> undo(Project& project);
  // Redoes the most recently undone step into `project`; none when there is nothing to redo.
  std::optional<StepInfo> redo(Project& project);
  // Cancels a live gesture: when nothing is to redo and the newest step carries `key`, puts its snapshot
  // back into `project`, drops the step and restores the displaced redo list. False otherwise.
  bool cancel_gesture(Project& project, std::string_view key);
  // Discards the displaced entries.
  void drop_displaced();
  // The newest run of agent steps, or none.
  std::optional<AiRun> last_ai_run() const;
  // Empties every list; the limits stay.
  void clear();

  const std::deque<Entry>& undo_entries() const { return undo_; }
  const std::vector<Entry>& redo_entries() const { return redo_; }
  const std::vector<Entry>& displaced_entries() const { return displaced_; }
  std::uint64_t total_bytes() const { return total_bytes_; }
  std::uint64_t max_entries() const { return max_entries_; }
  std::uint64_t max_bytes() const { return max_bytes_; }
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }

 private:
  friend class Document;
  std::deque<Entry> undo_;
  std::vector<Entry> redo_;
  std::vector<Entry> displaced_;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t max_entries_;
  std::uint64_t max_bytes_;
};

// The open project with its undo history.
class Document {
 public:
  explicit Document(Project project, History history = History())
      : project(std::move(project)), history(std::move(history)) {}

  Project project;
  History history;

  // Applies one operation and records it as one step (nothing is recorded on failure).
  std::expected<Outcome, OpError> edit(std::string label, Op op, bool by_agent);
  // Applies the operations as one batch and records one step. An empty list records nothing.
  std::expected<BatchOutcome, BatchError> edit_batch(std::string label, std::vector<Op> ops, bool by_agent);
  // Applies one operation as a mergeable human step: consecutive edits with the same key fold into one.
  std::expected<Outcome, OpError> edit_merged(std::string label, Op op, std::string merge_key);
  std::optional<StepInfo> undo() { return history.undo(project); }
  std::optional<StepInfo> redo() { return history.redo(project); }
  // Undoes the latest agent run (and, when allowed, the human steps after it), newest first.
  std::expected<std::vector<StepInfo>, UndoAiError> undo_ai_run(bool include_later_human);
  // Puts another project in place and empties the history; the limits stay.
  void replace(Project next);
};

}  // namespace tavrin::model
