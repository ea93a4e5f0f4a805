// The three interfaces through which every agent tool reaches a project: `Host` (what a tool may do to the
// program hosting it), `Dispatch` (how the protocol server runs a tool call) and `AudioBackend` (render,
// encode, play), with the records that cross them and the shared stores of one host's life
// (`RevisionLog`, `RenderStore`) and the human's pause switch (`Gate`).
//
// Threads: a Host is used by one tool call at a time (its dispatcher serialises calls). RevisionLog,
// RenderStore and Gate are each behind their own lock and may be used from any thread. Nothing here throws
// across the interfaces: results that can fail are values with an error text.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/reply.hpp"
#include "analyze/report.hpp"
#include "base/json_read.hpp"
#include "engine/render.hpp"
#include "engine/wav.hpp"
#include "model/history.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

using base::Json;

// ---------------------------------------------------------------------------------------------------
// Records that cross the host interface

// One note the human played on the computer keyboard (oldest first in the host's list).
struct PlayedNote {
  model::ChannelId channel;
  std::chrono::system_clock::time_point played_at;
  double age_s = 0.0;     // how long ago the note started, at the time of the call
  double length_s = 0.0;  // how long it sounded (so far, when still held)
  bool held = false;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
};

// What the undo history looks like to a tool.
struct HistoryInfo {
  std::vector<model::StepInfo> recent;      // newest first, at most 8
  std::optional<model::AiRun> last_ai_run;  // (steps of the latest agent run, human steps after it)
  bool can_undo = false;
  bool can_redo = false;

  // The history of a document as tools see it.
  static HistoryInfo of(const model::History& history);
};

// Under which an approval of a file write is remembered.
enum class WriteKind : std::uint8_t { NewFileIn, Overwrite };

// A file write that may need the human's approval.
struct WriteRequest {
  std::filesystem::path path;
  std::string description;  // "{what}：{path}"
  bool overwriting = false;

  // (NewFileIn, the parent folder — empty for a bare name) for a new file; (Overwrite, the path) else.
  std::pair<WriteKind, std::filesystem::path> scope() const;
  bool operator==(const WriteRequest&) const = default;
};

// What the host may show the human about the agent's work.
struct Cue {
  struct Read {
    std::optional<model::PatternId> pattern;  // none: the whole project
  };
  struct Touched {
    std::vector<model::ObjectRef> objects;
  };
  // Rendering and measuring: the ticks of the bars asked for, none for a whole song or pattern.
  struct Render {
    std::optional<std::pair<model::Ticks, model::Ticks>> range;
  };
  std::variant<Read, Touched, Render> v;
};

// ---------------------------------------------------------------------------------------------------
// Audio back end

// What to render (range, tail, a pattern instead of the song, stems).
using RenderRequest = engine::RenderOptions;

// The byte budget of the render cache (the kept renders' files) at one moment, and whether a quarter of
// the free space of the cache's file system set it (rather than the configured size).
struct CacheBudget {
  std::uint64_t bytes = 0;
  bool by_disk = false;
};

// A render kept in files rather than in memory: the mix and, when stems were asked for, one stem per mixer
// strip that carried sound, each a stereo 32-bit float WAV file (read them back with `engine::WavReader`)
// in the process's folder of the render cache (see kept_audio.hpp). Shared (reference-counted) between the
// render store, the analysis and the tool that asked for it; the files are removed when the last holder
// lets go, so memory holds no audio whatever the length or the number of renders kept, and their bytes go
// back to the cache's budget.
struct RenderedAudio {
  struct StemFile {
    std::size_t strip = 0;  // insert strip index
    std::string name;       // the strip's name
    std::filesystem::path file;
  };
  std::filesystem::path mix;
  std::vector<StemFile> stems;  // in strip order
  std::uint64_t frames = 0;     // all frames: the range and the tail
  std::uint64_t length = 0;     // frames of the range without the tail
  std::uint32_t sample_rate = 0;
  std::vector<std::string> warnings;
  // Set when the cache's budget left files out: the stems asked for (the mix kept), or every file (`mix`
  // empty: the render went only to the place's other sinks).
  std::optional<CacheBudget> over_budget;
  // Bytes of the cache's budget the files hold, given back when they are removed.
  std::uint64_t cache_bytes = 0;

  RenderedAudio() = default;
  RenderedAudio(const RenderedAudio&) = delete;
  RenderedAudio& operator=(const RenderedAudio&) = delete;
  ~RenderedAudio();
};

class RenderStore;

// What a back end does with a render besides keeping it in the render cache: sinks that receive the very
// audio as it is rendered, in the order given (for example an export's file writer, or a fingerprint; a
// refusal of one of them fails the render), the store whose oldest renders may be dropped to make room in
// the cache, and whether the render may go ahead when its mix does not fit in the cache (the sinks are
// what the caller is after: the render is then delivered to them alone and nothing is kept).
struct RenderPlace {
  std::vector<engine::RenderSink*> also;
  RenderStore* renders = nullptr;
  bool keep_optional = false;
};

// What a play reports: where the human hears it and the played range's length in seconds.
struct PlayInfo {
  std::string device;
  double seconds = 0.0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // A short name; both back ends answer "engine".
  virtual std::string name() const = 0;
  // Renders into files in the render cache (see RenderedAudio), block by block.
  virtual std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(
      const model::Project& project, const RenderRequest& request, const RenderPlace& place) = 0;
  virtual std::expected<std::string, std::string> export_midi(
      const model::Project& project, const std::optional<model::PatternId>& pattern) = 0;
  // Starts playback for the human; without a range the whole pattern (when given) or song plays.
  virtual std::expected<PlayInfo, std::string> play(
      const model::Project& project, std::optional<std::pair<model::Ticks, model::Ticks>> range,
      const std::optional<model::PatternId>& pattern, bool loop) = 0;
  virtual std::expected<void, std::string> stop() = 0;
  virtual std::optional<std::filesystem::path> assets_root() const = 0;
};

// ---------------------------------------------------------------------------------------------------
// Stores shared for the life of a host

// Snapshots of the project by revision, oldest first, at most 64. Any thread; each call holds the lock
// only for its copy-in or copy-out.
class RevisionLog {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Adds (revision, project) unless an entry with that revision exists, then drops the oldest entries
  // beyond the capacity.
  void note(std::uint64_t revision, model::Project project);
  // Whether an entry of that revision is held. The newest entry is answered without the lock, so the
  // many reads of one revision do not queue for it.
  bool has(std::uint64_t revision) const;
  // The snapshot of that revision, searched oldest to newest.
  std::optional<model::Project> find(std::uint64_t revision) const;
  // The revisions held, oldest first.
  std::vector<std::uint64_t> revisions() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, model::Project>> entries_;
  // The revision of the newest entry; kNone when empty.
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::atomic<std::uint64_t> newest_{kNone};
};

// The analysis report of a stored render, computed at most once (on first use) and shared by every copy
// of the entry.
class ReportCell {
 public:
  // Measures `audio` on the first call; later calls (from any thread) give the same report.
  const analyze::AudioReport& get(const RenderedAudio& audio) const;
  bool computed() const;

 private:
  mutable std::once_flag once_;
  mutable std::optional<analyze::AudioReport> report_;
  mutable std::atomic<bool> done_{false};
};

// One render kept for the listen tools.
struct StoredRender {
  std::string id;                   // "r1", "r2", ...
  std::vector<std::string> labels;  // texts describing what was rendered
  std::uint64_t revision = 0;       // the revision it was rendered from
  std::shared_ptr<const RenderedAudio> audio;
  std::shared_ptr<const ReportCell> report_cell = std::make_shared<ReportCell>();

  // The analysis report (computed once; an entry without audio gives the report of no audio).
  const analyze::AudioReport& report() const;
};

// The renders of a host's life, oldest first. Ids, count and eviction belong to the listen tools (and
// the render cache drops the oldest to make room). Any thread.
class RenderStore {
 public:
  // A number not issued before by this store, at least `at_least`: one more than the last one issued.
  std::uint64_t issue(std::uint64_t at_least);
  void push(StoredRender render);
  std::optional<StoredRender> find(std::string_view id) const;
  // The ids of all kept renders, oldest first.
  std::vector<std::string> ids() const;
  std::size_t size() const;
  // Removes and gives the oldest render, if any.
  std::optional<StoredRender> pop_oldest();

 private:
  mutable std::mutex mutex_;
  std::deque<StoredRender> renders_;
  std::uint64_t issued_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Host

// What a tool may do to the program hosting it. Used by one tool call at a time, on the host's thread.
class Host {
 public:
  virtual ~Host() = default;
  // 1. Notes the human played recently (empty without a keyboard).
  virtual std::vector<PlayedNote> recent_played() = 0;
  // 2. A cheap copy of the current project, unaffected by later edits.
  virtual model::Project project() = 0;
  // 3. The project's file, none before it was first saved or opened from one.
  virtual std::optional<std::filesystem::path> project_path() = 0;
  // 4. Equals project().revision at the same moment.
  virtual std::uint64_t revision() = 0;
  // 5.
  virtual HistoryInfo history() = 0;
  // 6. Applies the operations as one batch (all or nothing) making exactly one undo step named `label`.
  virtual std::expected<std::vector<model::Outcome>, model::BatchError> edit(std::string label,
                                                                             std::vector<model::Op> ops) = 0;
  // 7./8. The step undone or redone; none when there is nothing to undo or redo.
  virtual std::optional<model::StepInfo> undo() = 0;
  virtual std::optional<model::StepInfo> redo() = 0;
  // 9. Undoes the latest agent run at once (with `include_later_human`, also the human steps after it).
  virtual std::expected<std::vector<model::StepInfo>, std::string> undo_ai(bool include_later_human) = 0;
  // 10. Installs another project; its revision becomes max(current, its own) + 1 and the revision log is
  // emptied.
  virtual void replace_project(model::Project project, std::optional<std::filesystem::path> path) = 0;
  // 11. Saves to `path`, or to the project's own file ("the project has no file yet" without one).
  virtual std::expected<std::filesystem::path, std::string> save(
      std::optional<std::filesystem::path> path) = 0;
  // 12.
  virtual std::shared_ptr<AudioBackend> audio() = 0;
  // 13./14.
  virtual std::filesystem::path output_dir() = 0;
  virtual std::filesystem::path presets_dir() = 0;
  // 15. Whether the write may go ahead without asking anybody.
  virtual bool trusted(const WriteRequest& request) = 0;
  // 16. Whether a human can be asked to confirm.
  virtual bool has_ui() = 0;
  // 17. Shows the human what the agent is doing (ignored without a window).
  virtual void cue(const Cue& cue) = 0;
  // 18. Whether playback for the human must finish before the tool returns.
  virtual bool blocking_playback() = 0;
  // 19./20. The same stores for the whole life of the host.
  virtual std::shared_ptr<RevisionLog> revision_log() = 0;
  virtual std::shared_ptr<RenderStore> renders() = 0;
  // 21. An unchanging picture that the project, project_path and history answers come from, when the
  // host serves one (a view of the project taken at one moment); none for a live host. Two hosts giving
  // the same picture give the same answers, so a reply made only of those may be kept with it.
  virtual std::shared_ptr<const void> picture() { return nullptr; }
  // 22. Whether a later call can come to read this call's renders again (their stems among them); a host
  // that runs one call and ends answers false, and a render then writes no stems that nobody would read.
  virtual bool later_calls() { return true; }
};

// ---------------------------------------------------------------------------------------------------
// Dispatch

// Who makes a tool call: the MCP session id and the client name given at "initialize" (empty: unknown).
struct Caller {
  std::string session;
  std::string client;
};

// How the protocol server runs tool calls and reads the project resource. A dispatcher runs the whole
// call, later phases included, and answers a ToolError only for a name that is not a tool. Called from
// connection threads, possibly several at once.
class Dispatch {
 public:
  virtual ~Dispatch() = default;
  virtual std::expected<Reply, ToolError> call_tool(const std::string& name, const Json& arguments) = 0;
  virtual std::expected<Reply, ToolError> call_tool_as(const Caller& caller, const std::string& name,
                                                       const Json& arguments) = 0;
  // The open project's name, revision, file and overview text; none when no project is open.
  virtual std::optional<Json> project_resource() = 0;
  // The current revision; the application answers none (the server then never compares revisions).
  virtual std::optional<std::uint64_t> revision() = 0;
};

// ---------------------------------------------------------------------------------------------------
// Gate

// The switch by which the human pauses or stops agent work. Any thread.
class Gate {
 public:
  enum class State : std::uint8_t { running, paused, stopped };
  // How long a call of a tool that is not read-only waits while paused, by default.
  static constexpr std::chrono::seconds kDefaultLimit{120};

  State state() const;
  bool is_paused() const;
  // Sets the state and wakes every waiting call.
  void set(State state);
  void pause() { set(State::paused); }
  void resume() { set(State::running); }
  void stop() { set(State::stopped); }

  // Whether a call of a tool that is not read-only may go ahead: waits while paused, at most `limit`
  // counted from the start of the wait; true when running, false when stopped or still paused.
  bool admit(std::chrono::steady_clock::duration limit = kDefaultLimit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  State state_ = State::running;
};

}  // namespace tavrin::agent
