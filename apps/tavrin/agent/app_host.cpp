/*
 * Applies agent edits to the open project and records what the window shows of them. An edit flows
 * from the batch to a before/after comparison: mark_edit keeps what was added or changed, and
 * land_reveal gives new notes, steps and clips an instant to appear. Both tie their state to the
 * project revision, so an edit from elsewhere in between makes them start afresh. The host methods
 * work directly on the shared AppState and AgentLink, and those that need the connection throw
 * without one. publish_view copies the same answers into a snapshot for other threads.
 */
#include "agent/app_host.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "agent/pace.hpp"
#include "agent/server/gating.hpp"
#include "base/fsio.hpp"
#include "state/files.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

using RowKey = std::pair<model::PatternId, model::ChannelId>;

// A missing pattern and a missing row both give null. The result points into `p`, so it must not
// outlive that project or a change to its rows.
const model::PatternRow* find_row(const model::Project& p, const model::PatternId& pattern,
                                  const model::ChannelId& channel) {
  const model::Pattern* pat = p.pattern(pattern);
  if (pat == nullptr) return nullptr;
  auto it = pat->rows.find(channel);
  return it == pat->rows.end() ? nullptr : &it->second;
}

// A null row holds no notes, so all notes of a newly made row count as new.
bool has_note(const model::PatternRow* row, model::NoteId id) {
  if (row == nullptr) return false;
  return std::any_of(row->notes.begin(), row->notes.end(), [&](const model::Note& n) { return n.id == id; });
}

// A step that is on after the edit and was missing or off before (`changed_velocity`: or had another
// velocity).
bool step_came_on(const model::PatternRow& after, const model::PatternRow* before, std::size_t i,
                  bool changed_velocity) {
  if (!after.steps[i].on) return false;
  // The tests run in this order so that a missing or shorter old row is never indexed. If a row
  // grows from 16 to 32 steps, step 20 counts as off before.
  if (before == nullptr || i >= before->steps.size() || !before->steps[i].on) return true;
  return changed_velocity && before->steps[i].velocity != after.steps[i].velocity;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Marks and reveal

void mark_edit(Marks& marks, const model::Project& before, const model::Project& after,
               const std::vector<model::ObjectRef>& touched) {
  // Marks pile up only over edits that follow each other directly. With marks taken at revision 7,
  // an edit starting from 7 adds to them, while one starting from 8 drops them first because
  // something else changed the project.
  if (marks.revision && *marks.revision != before.revision) marks.rows.clear();
  for (const auto& obj : touched) {
    const auto* row_ref = std::get_if<model::objref::Row>(&obj.v);
    const auto* notes_ref = std::get_if<model::objref::Notes>(&obj.v);
    if (row_ref == nullptr && notes_ref == nullptr) continue;
    const model::PatternId& pid = row_ref ? row_ref->pattern : notes_ref->pattern;
    const model::ChannelId& cid = row_ref ? row_ref->channel : notes_ref->channel;
    const model::PatternRow* now = find_row(after, pid, cid);
    if (now == nullptr) continue;
    const RowKey key{pid, cid};
    MarkedRow& m = marks.rows[key];
    // The row is copied as this edit left it; mend_marks later compares the live row with this
    // copy.
    m.row = *now;
    if (row_ref) {
      const model::PatternRow* was = find_row(before, pid, cid);
      for (std::size_t i = 0; i < now->steps.size(); ++i)
        if (step_came_on(*now, was, i, true)) m.steps.insert(static_cast<std::uint32_t>(i));
      // Marks from earlier edits can be outdated by this one: a step now switched off or cut away
      // by a shorter row loses its mark.
      std::erase_if(m.steps, [&](std::uint32_t i) { return i >= now->steps.size() || !now->steps[i].on; });
    } else {
      for (const auto& id : notes_ref->ids)
        if (has_note(now, id)) m.notes.insert(id);
      std::erase_if(m.notes, [&](model::NoteId id) { return !has_note(now, id); });
    }
    // The lookup above creates an entry even when the edit only removed things, so an entry
    // without marks is taken out again.
    if (m.steps.empty() && m.notes.empty()) marks.rows.erase(key);
  }
  // Set even if no row was touched, otherwise the next edit in the run would not match and would
  // clear the marks.
  marks.revision = after.revision;
}

void mend_marks(Marks& marks, const model::Project& project) {
  // Compares the content of the row, not the revision, so a change elsewhere in the project leaves
  // the mark alone. Any difference in steps, notes or recipe drops the whole row's marks.
  std::erase_if(marks.rows, [&](const auto& entry) {
    const model::PatternRow* row = find_row(project, entry.first.first, entry.first.second);
    return row == nullptr || row->steps != entry.second.row.steps || row->notes != entry.second.row.notes ||
           row->recipe != entry.second.row.recipe;
  });
}

void land_reveal(Reveal& reveal, const model::Project& before, const model::Project& after,
                 const std::vector<model::ObjectRef>& touched, Instant now, DemoPace pace) {
  // A schedule still running is extended only if this edit starts from the very revision it was
  // landed for and its last instant lies ahead. Items already waiting then keep their times.
  const bool running = before.revision == reveal.revision && reveal.until && *reveal.until > now;
  if (!(running && pace != DemoPace::Off)) reveal.clear();
  reveal.revision = after.revision;
  if (pace == DemoPace::Off) {
    reveal.clear();
    return;
  }
  struct Item {
    model::Ticks key;
    enum class Kind { Note, Step, Clip } kind;
    RowKey row;
    model::NoteId note;
    std::uint32_t step = 0;
    model::ClipId clip;
  };
  std::vector<Item> items;
  for (const auto& obj : touched) {
    if (const auto* n = std::get_if<model::objref::Notes>(&obj.v)) {
      const model::PatternRow* now_row = find_row(after, n->pattern, n->channel);
      if (now_row == nullptr) continue;
      const model::PatternRow* was = find_row(before, n->pattern, n->channel);
      const std::set<model::NoteId> listed(n->ids.begin(), n->ids.end());
      for (const auto& note : now_row->notes) {
        // Touched notes that existed before are left out, so a moved or changed note stays visible
        // instead of being revealed again.
        if (listed.contains(note.id) && !has_note(was, note.id))
          items.push_back({note.start, Item::Kind::Note, {n->pattern, n->channel}, note.id, 0, {}});
      }
    } else if (const auto* r = std::get_if<model::objref::Row>(&obj.v)) {
      const model::PatternRow* now_row = find_row(after, r->pattern, r->channel);
      if (now_row == nullptr) continue;
      const model::PatternRow* was = find_row(before, r->pattern, r->channel);
      for (std::size_t i = 0; i < now_row->steps.size(); ++i) {
        // Passing false leaves out steps that only changed velocity; mark_edit passes true and
        // does mark those. Step i sorts at i * 240 ticks, so step 3 lands together with a note
        // starting at 720.
        if (step_came_on(*now_row, was, i, false))
          items.push_back({static_cast<model::Ticks>(i) * 240,
                           Item::Kind::Step,
                           {r->pattern, r->channel},
                           {},
                           static_cast<std::uint32_t>(i),
                           {}});
      }
    }
  }
  // Clips are found by comparing the two playlists by id, whatever `touched` lists.
  for (const auto& clip : after.playlist.clips) {
    const bool existed = std::any_of(before.playlist.clips.begin(), before.playlist.clips.end(),
                                     [&](const model::PatternClip& c) { return c.id == clip.id; });
    if (!existed) items.push_back({clip.start, Item::Kind::Clip, {}, {}, 0, clip.id});
  }
  if (items.empty()) return;
  // Equal keys must be neighbours, since both the count of distinct keys and the grouping below
  // compare only with the previous item.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  std::size_t distinct = 1;
  for (std::size_t i = 1; i < items.size(); ++i)
    if (items[i].key != items[i - 1].key) ++distinct;
  using namespace std::chrono;
  nanoseconds step{0};
  // Spreads the distinct positions over a total time, with a cap on each gap. At Slow, 4 positions
  // give 1500 / 3 = 500 ms, capped to 190, and 11 positions give 150 ms. One position keeps a zero
  // step, which also avoids dividing by zero.
  if (distinct > 1) {
    const nanoseconds total = pace == DemoPace::Slow ? nanoseconds(milliseconds(1500)) : milliseconds(600);
    const nanoseconds most = pace == DemoPace::Slow ? milliseconds(190) : milliseconds(75);
    step = std::min(total / static_cast<std::int64_t>(distinct - 1), most);
  }
  std::int64_t group = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items at the same position share a group and so appear at the same instant; the first group
    // appears at `now`.
    if (i > 0 && items[i].key != items[i - 1].key) ++group;
    const Instant at = now + std::chrono::duration_cast<Duration>(step * group);
    const Item& it = items[i];
    switch (it.kind) {
      case Item::Kind::Note:
        reveal.notes[it.row][it.note] = at;
        break;
      case Item::Kind::Step:
        reveal.steps[it.row][it.step] = at;
        break;
      case Item::Kind::Clip:
        reveal.clips[it.clip] = at;
        break;
    }
    // Keeps the latest instant, which may belong to the schedule being extended.
    if (!reveal.until || *reveal.until < at) reveal.until = at;
  }
}

bool scope_approved(const std::vector<std::pair<agent::WriteKind, fs::path>>& approved,
                    const std::pair<agent::WriteKind, fs::path>& scope) {
  // Kind and path must both match: an approval for one kind of write does not cover another kind
  // on the same path.
  return std::any_of(approved.begin(), approved.end(), [&](const auto& a) {
    return a.first == scope.first && same_path(a.second, scope.second);
  });
}

agent::PlayedNote for_agent(const Played& played, Instant mono_now,
                            std::chrono::system_clock::time_point wall_now) {
  agent::PlayedNote out;
  out.channel = played.channel;
  out.age_s = seconds_since(played.start, mono_now);
  const auto back = mono_now - played.start;
  // A start ahead of `mono_now` is reported as `wall_now`, so the wall time given never lies in
  // the future.
  out.played_at = back.count() >= 0
                      ? wall_now - std::chrono::duration_cast<std::chrono::system_clock::duration>(back)
                      : wall_now;
  out.held = !played.duration.has_value();
  // A held note has no duration yet, so its age stands in for the length.
  out.length_s = played.duration ? std::chrono::duration<double>(*played.duration).count() : out.age_s;
  out.pitch = played.pitch;
  out.velocity = played.velocity;
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Host

Conn& AppHost::conn() {
  if (!link_.conn) throw std::logic_error(std::string(kNeedsConnection));
  return *link_.conn;
}

std::vector<agent::PlayedNote> AppHost::recent_played() {
  const Instant now = state_.clock().now();
  const auto wall = std::chrono::system_clock::now();
  Instant reference = now;
  // Ages are measured from the latest start when that lies ahead of the clock. With now at 1000 s
  // and a note starting at 1010 s, a released note from 705 s is 305 s back and left out, while a
  // held one stays in whatever its age.
  for (const auto& p : state_.typing.played) reference = std::max(reference, p.start);
  std::vector<agent::PlayedNote> out;
  for (const auto& p : state_.typing.played) {
    const bool held = !p.duration.has_value();
    if (held || reference - p.start <= std::chrono::seconds(300)) out.push_back(for_agent(p, now, wall));
  }
  return out;
}

std::expected<std::vector<model::Outcome>, model::BatchError> AppHost::edit(std::string label,
                                                                            std::vector<model::Op> ops) {
  // Copied before the batch changes the document, because marks and reveal both need the old state
  // to tell what is new.
  const model::Project before = state_.doc.project;
  auto r = state_.doc.edit_batch(std::move(label), std::move(ops), true);
  // A refused batch returns here, before marks, reveal or the touched list change.
  if (!r) return std::unexpected(std::move(r.error()));
  state_.changed();
  std::vector<model::ObjectRef> touched;
  for (const auto& o : r->outcomes) touched.insert(touched.end(), o.touched.begin(), o.touched.end());
  const model::Project after = state_.doc.project;
  mark_edit(link_.marks, before, after, touched);
  land_reveal(link_.reveal, before, after, touched, state_.clock().now(), current_pace());
  link_.touched.insert(link_.touched.end(), touched.begin(), touched.end());
  return std::move(r->outcomes);
}

std::optional<model::StepInfo> AppHost::undo() {
  if (!state_.doc.history.can_undo()) return std::nullopt;
  const auto& top = state_.doc.history.undo_entries().back();
  // Copied before the undo, as `top` refers into the history that the undo changes. The info is
  // returned only if the undo succeeds.
  model::StepInfo info{top.label, top.by_agent};
  return state_.undo() ? std::optional(info) : std::nullopt;
}

std::optional<model::StepInfo> AppHost::redo() {
  if (!state_.doc.history.can_redo()) return std::nullopt;
  const auto& top = state_.doc.history.redo_entries().back();
  model::StepInfo info{top.label, top.by_agent};
  return state_.redo() ? std::optional(info) : std::nullopt;
}

std::expected<std::vector<model::StepInfo>, std::string> AppHost::undo_ai(bool include_later_human) {
  state_.end_gesture();  // hands a pending project to the engine
  auto r = state_.doc.undo_ai_run(include_later_human);
  if (!r) return std::unexpected(agent::undo_ai_reason(r.error()));
  state_.changed();
  link_.marks.clear();
  return std::move(*r);
}

void AppHost::replace_project(model::Project project, std::optional<fs::path> path) {
  // Fetched first so that a missing connection throws before the open project is replaced.
  Conn& c = conn();
  // The new revision is above both projects' own, so it cannot equal the one being replaced: open
  // at 12 and incoming at 40 gives 41, incoming at 3 gives 13.
  project.revision = std::max(state_.doc.project.revision, project.revision) + 1;
  state_.load(std::move(project), std::move(path));
  // The logged revisions and the marks belong to the replaced project.
  c.revisions->clear();
  link_.marks.clear();
}

std::expected<fs::path, std::string> AppHost::save(std::optional<fs::path> path) {
  std::optional<fs::path> target = path ? path : state_.path;
  if (!target) return std::unexpected(std::string("the project has no file yet"));
  // A bare file name has an empty parent, and then there is no folder to create.
  if (const fs::path parent = target->parent_path(); !parent.empty()) {
    if (auto made = base::create_folders(parent); !made) return std::unexpected(made.error().message());
  }
  if (auto saved = state_.save_to(*target); !saved) return std::unexpected(saved.error().chain());
  return *target;
}

std::shared_ptr<agent::AudioBackend> AppHost::audio() {
  return conn().audio;
}

fs::path AppHost::output_dir() {
  // A project file with a folder decides the place; an unsaved project, or a bare file name, falls
  // back to the connection's home.
  if (state_.path && state_.path->has_parent_path()) return agent::output_dir_for(state_.path, {});
  return agent::output_dir_for(std::nullopt, conn().home);
}

bool AppHost::trusted(const agent::WriteRequest& request) {
  // Only overwriting needs an approval; it must match one recorded on this connection.
  if (!request.overwriting) return true;
  return scope_approved(conn().approved, request.scope());
}

void AppHost::cue(const agent::Cue& cue) {
  using K = Activity::Kind;
  // Cues other than Read and Render leave the shown activity as it was.
  if (const auto* read = std::get_if<agent::Cue::Read>(&cue.v)) {
    if (!read->pattern) {
      link_.activity = Activity::of(K::Reading, "查看工程");
    } else {
      const model::Pattern* p = state_.doc.project.pattern(*read->pattern);
      link_.activity =
          Activity::of(K::Reading, fmt::format("读谱 · {}", p ? p->name : read->pattern->text()));
    }
  } else if (std::holds_alternative<agent::Cue::Render>(cue.v)) {
    link_.activity = Activity::of(K::Working, "渲染与测量");
  }
}

void publish_view(AppState& state, AgentLink& link) {
  // Checked before the host is used, since output_dir can throw without a connection.
  if (!link.conn) return;
  AppHost host(state, link);
  Conn& c = *link.conn;
  // Each publish makes a new const view instead of changing the old one, so a thread still reading
  // the old view keeps a consistent state.
  c.shared->publish(std::make_shared<const AppView>(
      AppView{agent::HostView{host.project(), host.history(), host.project_path(), host.output_dir()},
              host.recent_played(), host.presets_dir(), c.audio, c.revisions, c.renders}));
}

std::shared_ptr<agent::RevisionLog> AppHost::revision_log() {
  return conn().revisions;
}
std::shared_ptr<agent::RenderStore> AppHost::renders() {
  return conn().renders;
}

}  // namespace tavrin::app
