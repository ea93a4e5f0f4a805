// A host over an in-memory document for tests of the tool call path and the MCP layer, and a small fake
// catalogue builder.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/toolpath.hpp"
#include "model/history.hpp"

namespace tavrin::agent::testing {

class FakeHost : public Host {
 public:
  FakeHost() : doc(model::Project::create("Song")) {}

  model::Document doc;
  std::optional<std::filesystem::path> path;
  // Shared and cleared in place, so a caller that kept this pointer sees the log emptied by
  // replace_project.
  std::shared_ptr<RevisionLog> log = std::make_shared<RevisionLog>();
  std::shared_ptr<RenderStore> store = std::make_shared<RenderStore>();
  std::vector<Cue> cues;
  std::vector<std::string> edit_labels;
  bool ui = false;
  bool refuse_edits = false;                  // edit answers a batch error at index 0
  bool later = true;                          // what later_calls answers
  std::filesystem::path presets = "presets";  // what presets_dir answers
  int trusted_calls = 0;

  std::vector<PlayedNote> recent_played() override { return {}; }
  model::Project project() override { return doc.project; }
  std::optional<std::filesystem::path> project_path() override { return path; }
  std::uint64_t revision() override { return doc.project.revision; }
  HistoryInfo history() override { return HistoryInfo::of(doc.history); }
  // A refused edit returns before anything is recorded. Otherwise the label is recorded first, so
  // edit_labels also holds the labels of batches that the document then rejects.
  std::expected<std::vector<model::Outcome>, model::BatchError> edit(std::string label,
                                                                     std::vector<model::Op> ops) override {
    if (refuse_edits)
      return std::unexpected(model::BatchError{0, model::OpError::not_found("channel", "ch7")});
    // Copied here because the next call moves label away.
    edit_labels.push_back(label);
    auto r = doc.edit_batch(std::move(label), std::move(ops), true);
    if (!r) return std::unexpected(r.error());
    return std::move(r->outcomes);
  }
  std::optional<model::StepInfo> undo() override { return doc.undo(); }
  std::optional<model::StepInfo> redo() override { return doc.redo(); }
  std::expected<std::vector<model::StepInfo>, std::string> undo_ai(bool include_later_human) override {
    // The document's own error is replaced by one fixed text.
    auto r = doc.undo_ai_run(include_later_human);
    if (!r) return std::unexpected(std::string("no agent run"));
    return *r;
  }
  // The new revision is above both the old document's and the incoming one's: with 7 here and 3 in
  // next it becomes 8, so a number seen before the swap does not match the new project. The log is
  // cleared because its entries belong to the project that was replaced.
  void replace_project(model::Project next, std::optional<std::filesystem::path> file) override {
    std::uint64_t rev = std::max(doc.project.revision, next.revision) + 1;
    next.revision = rev;
    doc.replace(std::move(next));
    path = std::move(file);
    log->clear();
  }
  // Writes nothing and leaves path alone: it only answers where the file would go, the given
  // target first, then path, and an error when both are unset.
  std::expected<std::filesystem::path, std::string> save(std::optional<std::filesystem::path> to) override {
    if (to) return *to;
    if (path) return *path;
    return std::unexpected(std::string("the project has no file yet"));
  }
  std::shared_ptr<AudioBackend> audio() override { return nullptr; }
  std::filesystem::path output_dir() override { return "out"; }
  std::filesystem::path presets_dir() override { return presets; }
  // Says yes to a new file and no to an overwrite, and counts each request, so a test can check
  // whether permission was asked for at all.
  bool trusted(const WriteRequest& request) override {
    ++trusted_calls;
    return !request.overwriting;
  }
  bool has_ui() override { return ui; }
  void cue(const Cue& c) override { cues.push_back(c); }
  bool blocking_playback() override { return false; }
  std::shared_ptr<RevisionLog> revision_log() override { return log; }
  std::shared_ptr<RenderStore> renders() override { return store; }
  bool later_calls() override { return later; }
};

// A tool row with the given handler, access and a one-property schema.
inline ToolSpec make_tool(std::string name, Access access,
                          std::variant<ReadHandler, WriteHandler, CustomHandler> handler,
                          std::string description = "A test tool. It does things.",
                          std::string example = "{}") {
  ToolSpec t;
  t.handler = std::move(handler);
  t.name = std::move(name);
  t.title = "测试工具";
  t.description = std::move(description);
  t.example = std::move(example);
  t.access = access;
  t.schema = [] { return base::Json::object({{"type", "object"}, {"properties", base::Json::object()}}); };
  return t;
}

// A dispatcher over a FakeHost that runs every call to its end on the calling thread under one lock, as
// the command-line tool's dispatcher does (a Confirm outcome is refused: nobody can confirm).
class LocalDispatch : public Dispatch {
 public:
  explicit LocalDispatch(FakeHost& host) : host_(host) {}

  std::optional<base::Json> resource;
  bool report_revision = true;
  // One entry per call in the order the calls got the lock, added before the tool runs, so failed
  // calls are here too; call_tool adds a default Caller.
  std::vector<Caller> callers;

  std::expected<Reply, ToolError> call_tool(const std::string& name, const base::Json& arguments) override {
    return call_tool_as(Caller{}, name, arguments);
  }
  // The lock is held until the last phase has finished, so calls from several threads run one
  // after another. The mutex is not recursive: a handler must not call back into this dispatcher,
  // not even for revision, which takes the same lock.
  std::expected<Reply, ToolError> call_tool_as(const Caller& caller, const std::string& name,
                                               const base::Json& arguments) override {
    std::lock_guard lock(mutex_);
    callers.push_back(caller);
    auto outcome = call(host_, name, arguments);
    if (!outcome) return std::unexpected(outcome.error());
    if (auto* d = std::get_if<Outcome::Done>(&outcome->v)) return d->reply;
    if (auto* l = std::get_if<Outcome::Later>(&outcome->v)) return l->run();
    // The first phase gives either the finished Reply or a SecondPhase still to run; both run here
    // back to back, and the second is handed the host.
    if (auto* s = std::get_if<Outcome::Staged>(&outcome->v)) {
      StagedResult first = s->run();
      if (auto* r = std::get_if<Reply>(&first)) return *r;
      return std::get<SecondPhase>(first).run(host_);
    }
    return Reply::error("nobody can confirm");
  }
  std::optional<base::Json> project_resource() override { return resource; }
  std::optional<std::uint64_t> revision() override {
    if (!report_revision) return std::nullopt;
    // Waits for a running call, so the revision is not read in the middle of an edit.
    std::lock_guard lock(mutex_);
    return host_.revision();
  }

 private:
  FakeHost& host_;
  std::mutex mutex_;
};

// Installs a catalogue for the lifetime of the guard and puts back an empty one afterwards.
class CatalogueGuard {
 public:
  explicit CatalogueGuard(Catalogue catalogue) {
    install_catalogue(std::make_shared<const Catalogue>(std::move(catalogue)));
  }
  // Guards do not nest: this installs null and not what was there before, so the end of an inner
  // guard also takes away the outer one's catalogue.
  ~CatalogueGuard() { install_catalogue(nullptr); }
  // A copy would clear the catalogue a second time, possibly under a later guard.
  CatalogueGuard(const CatalogueGuard&) = delete;
  CatalogueGuard& operator=(const CatalogueGuard&) = delete;
};

// Three synthesizer channels on strips 1 to 3 with steps on every fourth step, placed for four bars at
// 120 bpm: 8 s, a 3 MB mix, three stems.
inline model::Project three_strips() {
  model::Project p = model::Project::create("t");
  for (std::size_t i = 0; i < 3; ++i) {
    model::Channel ch;
    ch.id = model::ChannelId("ch" + std::to_string(i + 1));
    ch.instrument = model::Instrument::synth();
    ch.mixer_track = i;
    p.channels.push_back(ch);
    model::PatternRow row;
    row.steps.resize(16);
    // Starting at i keeps the channels on different steps: ch1 gets 0, 4, 8, 12, ch2 gets 1, 5, 9,
    // 13 and ch3 gets 2, 6, 10, 14.
    for (std::size_t s = i; s < 16; s += 4) row.steps[s].on = true;
    p.pattern_mut(0).rows[ch.id] = row;
  }
  p.playlist.clips.push_back(
      model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 4 * 3840});
  return p;
}

}  // namespace tavrin::agent::testing
