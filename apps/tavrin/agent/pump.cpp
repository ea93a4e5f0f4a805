/*
 * Runs the agent's work on the application state, one frame at a time. agent_pump publishes the
 * view, takes notes, playback commands and queued requests in that order, then settles status,
 * marks and log. A tool call goes through agent_call, which runs it on an AppHost and answers at
 * once, hands back work to be continued, or parks the call in link.pending until agent_confirm.
 * Objects touched by a run collect in link.touched, which is emptied before and after it.
 * agent_follow_up then consumes the flags and the follow target left behind.
 */
#include "agent/pump.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "agent/app_host.hpp"
#include "agent/catalog/catalog.hpp"
#include "agent/follow.hpp"
#include "agent/server/gating.hpp"
#include "agent/steps.hpp"
#include "agent/toolpath.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

using K = Activity::Kind;
constexpr auto kFrameBudget = std::chrono::milliseconds(12);
constexpr auto kQuiet = std::chrono::seconds(8);
using namespace std::chrono_literals;

void set_status(AgentLink& link, K kind, std::string text = {}) {
  link.activity = Activity::of(kind, std::move(text));
}

// Turns the name argument into a file name: a value that is not a string gives "Untitled", a blank
// string the default Chinese name, and slashes, backslashes, colons and control characters become
// one underscore each. For example "a/b:c" gives "a_b_c".
std::string clean_name(const Json& name) {
  std::string raw = name.is_string() ? name.get<std::string>() : std::string("Untitled");
  std::string_view t = base::trim(raw);
  if (t.empty()) t = "未命名工程";
  std::string out;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const char32_t c = base::decode_utf8(t, pos);
    if (c == U'/' || c == U':' || c == U'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out.push_back('_');
    } else {
      base::append_utf8(out, c);
    }
  }
  return out;
}

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as taken.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void log_line(AgentLink& link, std::string text, bool undoable, LogTone tone) {
  link.push_log(std::move(text), undoable, tone);
}

// Records the effects of a successful call or of applied steps: the status, the flags for
// agent_follow_up and the follow target. A read-only tool keeps the status it had. Opening or
// creating a project raises file_opened only when the state has a path.
void agent_after(AppState& state, AgentLink& link, const agent::ToolRow& row, const Json& args,
                 const std::vector<model::ObjectRef>& touched, const std::string& text) {
  if (row.access == agent::Access::edits) set_status(link, K::Editing, text);
  if (row.access == agent::Access::other) set_status(link, K::Working, text);
  if (row.name == "new_project" || row.name == "open_project") {
    link.agent_changed = true;
    if (state.path) link.file_opened = true;
  } else if (row.access == agent::Access::edits) {
    link.agent_changed = true;
  }
  // A later call in the same frame replaces an earlier target; a call without a target leaves the
  // earlier one in place.
  if (auto target = follow_target(state.doc.project, row.name, args, touched))
    link.follow = std::move(*target);
}

// `history` is the undo history after the call; an edit that touched objects is logged with its step.
void agent_record(AgentLink& link, const agent::ToolRow& row, const std::string& text, bool touched_any,
                  const agent::Reply& reply, const model::History& history) {
  if (!reply.is_error) {
    // Success is logged with its undo step when objects were touched, as a plain line when the
    // tool is not read-only, and otherwise not at all.
    if (touched_any) {
      link.push_step_log(text, agent_step(history));
    } else if (row.access != agent::Access::read_only) {
      log_line(link, text, false, LogTone::Ok);
    }
    return;
  }
  const std::string first(reply.first_text());
  // A revision conflict is known by these opening characters of the message alone, so the text
  // that reports it must keep them. It gets its own status and a fixed log line instead of the
  // failure text.
  if (first.starts_with("工程在修订号")) {
    set_status(link, K::Changed);
    log_line(link, "工程已被修改，Agent 正在重新读取", false, LogTone::Conflict);
    return;
  }
  std::string r = reason(first);
  log_line(link, fmt::format("{}失败：{}", row.title, r), false, LogTone::Failed);
  set_status(link, K::Failed, std::move(r));
}

// The labels of the applied steps of a staged reply: "applied" n > 0 and the string "label" of the
// objects among the first n elements of "steps".
std::vector<std::string> applied_labels(const agent::Reply& reply) {
  std::vector<std::string> out;
  if (!reply.structured || !reply.structured->is_object()) return out;
  const Json& s = *reply.structured;
  auto applied = s.find("applied");
  auto steps = s.find("steps");
  if (applied == s.end() || steps == s.end() || !steps->is_array() || !applied->is_number_integer())
    return out;
  const auto n = applied->get<std::int64_t>();
  if (n <= 0) return out;
  for (std::size_t i = 0; i < steps->size() && static_cast<std::int64_t>(i) < n; ++i) {
    const Json& step = (*steps)[i];
    if (!step.is_object()) continue;
    auto label = step.find("label");
    if (label != step.end() && label->is_string()) out.push_back(label->get<std::string>());
  }
  return out;
}

void run_finish(AppState& state, AgentLink& link, Request::Finish& f) {
  const agent::ToolRow* row = agent::find_row(f.tool);
  if (row == nullptr) return;  // dropped: the waiting thread sees the channel close
  link.touched.clear();
  link.last_activity = state.clock().now();
  // An exception from the work becomes an error reply, so the waiting thread still gets an answer.
  // The host lives just for this block and is gone before the state is read for the log.
  agent::Reply reply = [&] {
    AppHost host(state, link);
    try {
      return f.work(host);
    } catch (...) {
      return agent::Reply::error(agent::panic_text());
    }
  }();
  std::vector<model::ObjectRef> touched = std::move(link.touched);
  link.touched.clear();
  const auto labels = applied_labels(reply);
  // Labels mean that steps were applied, even when the reply is an error; then the steps are
  // logged first and the failure after them. With 3 labels the offsets passed to agent_step are 2,
  // 1 and 0.
  if (!labels.empty()) {
    // One undo step per applied label, the last one the newest.
    for (std::size_t i = 0; i < labels.size(); ++i)
      link.push_step_log(labels[i], agent_step(state.doc.history, labels.size() - 1 - i));
    agent_after(state, link, *row, Json(nullptr), touched, labels.back());
    if (reply.is_error) agent_record(link, *row, "", false, reply, state.doc.history);
  } else if (reply.is_error) {
    agent_record(link, *row, "", false, reply, state.doc.history);
  } else {
    log_line(link, step_text(state.doc.project, row->name, Json(nullptr), {}), false, LogTone::Ok);
  }
  publish_view(state, link);  // before the answer: the agent's next read sees this
  (void)f.reply.send(std::move(reply));
}

// A read-only call that a server thread answered from the published view, shown as the call's run here
// would have shown it: the reading status and the tool's cues, then the failure line, or the working
// status of work that goes on on the server thread.
void show_read(AppState& state, AgentLink& link, const Note::Read& read, Instant now) {
  const agent::ToolRow* row = agent::find_row(read.tool);
  if (row == nullptr) return;
  link.last_activity = now;
  set_status(link, K::Reading, std::string(row->title));
  {
    AppHost host(state, link);
    for (const auto& cue : read.cues) host.cue(cue);
  }
  switch (read.kind) {
    case Note::Read::Kind::bad_arguments:
      log_line(link, fmt::format("{}失败：参数不对", row->title), false, LogTone::Failed);
      break;
    case Note::Read::Kind::done:
      if (read.is_error) {
        // The error reply is rebuilt from its first text, so a failed read takes the same route as
        // a failed run, including the revision conflict.
        agent_record(link, *row, "", false, agent::Reply::error(read.first_text), state.doc.history);
      } else {
        agent_after(state, link, *row, read.args, {}, "");
      }
      break;
    case Note::Read::Kind::later:
      set_status(link, K::Working, step_text(state.doc.project, row->name, read.args, {}));
      break;
  }
}

// Whether the request must wait for a later frame.
bool must_wait(const AppState& state, const AgentLink& link, const Request& r) {
  // A parked confirmation holds back every call, a live gesture just the gated ones, while a
  // finish waits for either. A resource read does not wait by itself, but it stays behind an
  // earlier request that does.
  if (const auto* call = std::get_if<Request::Call>(&r.v)) {
    if (link.pending) return true;
    return state.live_gesture && agent::gated(agent::gated_row(call->tool, call->args));
  }
  if (std::holds_alternative<Request::Finish>(r.v))
    return link.pending.has_value() || state.live_gesture.has_value();
  return false;
}

void handle(AppState& state, AgentLink& link, Request& r) {
  if (auto* call = std::get_if<Request::Call>(&r.v)) {
    agent_call(state, link, std::move(call->caller), std::move(call->tool), std::move(call->args),
               std::move(call->reply));
  } else if (auto* res = std::get_if<Request::Resource>(&r.v)) {
    (void)res->reply.send(agent::project_resource_json(state.doc.project, state.path));
  } else {
    run_finish(state, link, std::get<Request::Finish>(r.v));
  }
}

void play_for_agent(AppState& state, AgentLink& link, const TransportCmd::Play& play, Instant now) {
  if (state.playing) stop_for_agent(state);
  if (!play.pattern) {
    state.set_transport_mode(TransportMode::Song);
  } else {
    state.set_transport_mode(TransportMode::Pattern);
    state.select_pattern(*play.pattern);
  }
  const model::Ticks start = std::max<model::Ticks>(play.start, 0);
  state.audio().seek(start);
  state.position = start;
  state.play_start = start;
  state.audio().play(start);
  state.playing = true;
  state.stop_pending = false;
  // A looping play clears the stop instant of an earlier one, which would otherwise cut it off.
  if (play.loop) {
    link.stop_at.reset();
  } else {
    // A length that is not a number counts as 0; one beyond a day is cut to a day, so the stop instant
    // cannot overflow the clock.
    double secs = std::isfinite(play.seconds) ? std::max(play.seconds, 0.0) : 0.0;
    // Infinity fails the finite test too and counts as 0. With 0 the stop instant equals now, so
    // agent_pump ends the playback in the same call; 100000 seconds become 86400.
    secs = std::min(secs, 86400.0);
    link.stop_at = now + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(secs));
  }
  set_status(link, K::Working, "播放给你听");
  link.last_activity = now;
}

}  // namespace

void stop_for_agent(AppState& state) {
  if (!state.playing) return;
  state.audio().stop();
  state.audio().seek(state.play_start);
  state.playing = false;
  state.stop_pending = true;
  state.position = state.play_start;
}

FollowUp agent_follow_up(AppState& state, AgentLink& link, const ShellBusy& shell) {
  FollowUp out;
  // The two flags are read and cleared in one go and the target is taken out, so they last for one
  // frame even if nothing is applied below.
  const bool changed = std::exchange(link.agent_changed, false);
  out.remember_recent = std::exchange(link.file_opened, false);
  std::optional<FollowTarget> target = std::move(link.follow);
  link.follow.reset();
  // Decided before the target is looked at. The start screen still counts as open for the rest of
  // this call, so a target of the same frame is dropped.
  out.close_start_screen = changed && shell.start_screen;
  if (!target) return out;
  const bool shell_free =
      !shell.start_screen && !shell.dialog && !shell.menu && !shell.divider_drag && !shell.typing;
  const Instant now = state.clock().now();
  const bool quiet =
      !link.last_human_input || (now >= *link.last_human_input && now - *link.last_human_input >= 3s);
  if (!shell_free || !link.following || state.live_gesture || link.mouse_held || !quiet || link.pending ||
      link.undo_blocked)
    return out;
  if (target->pattern) state.select_pattern(*target->pattern);
  if (target->channel) {
    // A channel that no longer exists clears the selection, which also keeps the rack from being
    // asked to scroll below.
    state.selection.channel =
        state.doc.project.channel(*target->channel) ? std::optional(*target->channel) : std::nullopt;
  }
  state.expanded_editor = target->editor;
  // The rack scrolls to the row it now shows selected, as the piano roll brings its row's notes into view.
  if (target->editor == EditorKind::ChannelRack && target->channel &&
      state.selection.channel == target->channel)
    ++state.rack_reveals;
  if (target->param) state.lane_target = target->param;
  if (target->editor == EditorKind::PianoRoll && target->pattern && target->channel) {
    // The counter goes up even when the row is the same as before, so a repeated request can be
    // told from an old one.
    link.reveal.row = std::pair{*target->pattern, *target->channel};
    ++link.reveal.row_requests;
  }
  out.applied = std::move(target);
  return out;
}

fs::path new_project_file(const fs::path& dir, const Json& name) {
  const std::string n = clean_name(name);
  fs::path candidate = dir / fmt::format("{}.{}", n, "tavrin");
  for (std::uint64_t i = 2; entry_exists(candidate); ++i)
    candidate = dir / fmt::format("{} {}.{}", n, i, "tavrin");
  return candidate;
}

void agent_call(AppState& state, AgentLink& link, agent::Caller caller, std::string tool, Json args,
                ReplySender<CallResult> reply) {
  const agent::ToolRow* row = agent::find_row(tool);
  if (row == nullptr) {
    (void)reply.send(std::unexpected(agent::ToolError::unknown(tool)));
    return;
  }
  // With a projects folder, a new project without a path gets a free file name there. Arguments
  // that are neither an object nor null are left for agent::call to judge. The path is written
  // into the arguments, so a parked call keeps the same file when it runs after approval.
  if (tool == "new_project" && link.projects_dir) {
    const bool no_path = !args.is_object() || !args.contains("path") || args["path"].is_null();
    if (no_path && (args.is_object() || args.is_null())) {
      const Json name = args.is_object() && args.contains("name") ? args["name"] : Json(nullptr);
      const std::string file = new_project_file(*link.projects_dir, name).string();
      if (args.is_null()) args = Json::object();
      args["path"] = file;
    }
  }
  link.touched.clear();
  link.last_activity = state.clock().now();
  const std::string title(row->title);
  // A provisional status for the time of the call; an edit shows its bars if given, such as
  // "第1–4小节", and otherwise the title.
  switch (row->access) {
    case agent::Access::read_only:
      set_status(link, K::Reading, title);
      break;
    case agent::Access::edits:
      set_status(link, K::Editing, bars_text(args).value_or(title));
      break;
    case agent::Access::other:
      set_status(link, K::Working, title);
      break;
  }
  // Declared outside the block so that the host is destroyed before the result is used. The
  // initial error is a placeholder that the call overwrites.
  std::expected<agent::Outcome, agent::ToolError> outcome = std::unexpected(agent::ToolError::unknown(tool));
  {
    AppHost host(state, link);
    outcome = agent::call(host, tool, args);
  }
  if (!outcome) {
    log_line(link, fmt::format("{}失败：参数不对", title), false, LogTone::Failed);
    (void)reply.send(std::unexpected(std::move(outcome.error())));
    link.touched.clear();
    return;
  }
  auto& v = outcome->v;
  if (auto* done = std::get_if<agent::Outcome::Done>(&v)) {
    std::vector<model::ObjectRef> touched = std::move(link.touched);
    // The text is made after the call, so it names objects as the call left them.
    const std::string text = step_text(state.doc.project, tool, args, touched);
    if (!done->reply.is_error) agent_after(state, link, *row, args, touched, text);
    agent_record(link, *row, text, !touched.empty(), done->reply, state.doc.history);
    publish_view(state, link);  // before the answer: the agent's next read sees this
    (void)reply.send(Answer{Answer::Ready{std::move(done->reply)}});
  } else if (auto* later = std::get_if<agent::Outcome::Later>(&v)) {
    set_status(link, K::Working, step_text(state.doc.project, tool, args, {}));
    (void)reply.send(Answer{Answer::Later{std::move(later->run)}});
  } else if (auto* staged = std::get_if<agent::Outcome::Staged>(&v)) {
    set_status(link, K::Working, step_text(state.doc.project, tool, args, {}));
    (void)reply.send(Answer{Answer::Staged{std::move(staged->run)}});
  } else {
    auto& confirm = std::get<agent::Outcome::Confirm>(v);
    // No answer is sent here: the reply sender waits in link.pending together with what is needed
    // to run the call again.
    link.pending = PendingConfirm{std::move(reply), std::move(confirm.request), std::move(caller), tool,
                                  std::move(args)};
    // Raised at once and not just at the end of the pump, so that reads start queueing behind the
    // parked call now. agent_confirm can also lead here outside the pump.
    if (link.conn) link.conn->shared->held.store(true, std::memory_order_release);
  }
  link.touched.clear();
}

void agent_confirm(AppState& state, AgentLink& link, bool allow) {
  if (!link.pending) return;
  PendingConfirm p = std::move(*link.pending);
  // The slot is emptied before the call runs again, since that run may park a new confirmation in
  // it.
  link.pending.reset();
  if (allow) {
    const auto scope = p.request.scope();
    // The scope is stored before the call runs again, and one that is already approved is not
    // added twice.
    if (link.conn && !scope_approved(link.conn->approved, scope)) link.conn->approved.push_back(scope);
    agent_call(state, link, std::move(p.caller), std::move(p.tool), std::move(p.args), std::move(p.reply));
    return;
  }
  log_line(link, fmt::format("你拒绝了：{}", p.request.description), false, LogTone::Failed);
  (void)p.reply.send(Answer{Answer::Ready{
      agent::Reply::error(fmt::format("人没有同意：{}。这次没有写文件。", p.request.description))}});
}

bool agent_pump(AppState& state, AgentLink& link) {
  if (!link.conn) return false;
  bool changed = false;
  const Instant now = state.clock().now();
  // What changed since the last frame (the human's edits, a save, notes played) reaches the reads.
  publish_view(state, link);

  // Notes from server threads.
  for (auto& note : link.conn->shared->take_notes()) {
    changed = true;
    if (auto* f = std::get_if<Note::Finished>(&note.v)) {
      const std::string title = tool_title(f->tool);
      if (f->cancelled) {
        // The agent stopped its own job: the log says so, and the status is what it was before the job.
        log_line(link, fmt::format("{}已取消", title), false, LogTone::Failed);
        set_status(link, has_ai_run(state) ? K::Done : K::Idle);
      } else if (f->ok) {
        log_line(link, title, false, LogTone::Ok);
      } else {
        std::string r = reason(f->summary);
        log_line(link, fmt::format("{}失败：{}", title, r), false, LogTone::Failed);
        set_status(link, K::Failed, std::move(r));
      }
      link.last_activity = now;
    } else if (auto* refused = std::get_if<Note::Refused>(&note.v)) {
      log_line(link, fmt::format("{}没有执行：{}", tool_title(refused->tool), reason(refused->text)), false,
               LogTone::Failed);
    } else {
      show_read(state, link, std::get<Note::Read>(note.v), now);
    }
  }

  // Playback commands.
  for (auto& cmd : link.conn->shared->take_transport()) {
    changed = true;
    if (std::holds_alternative<TransportCmd::Stop>(cmd.v)) {
      link.stop_at.reset();
      stop_for_agent(state);
    } else {
      play_for_agent(state, link, std::get<TransportCmd::Play>(cmd.v), now);
    }
  }
  // Checked after the commands, so that a play received in this frame has already replaced the old
  // stop instant.
  if (link.stop_at && now >= *link.stop_at) {
    link.stop_at.reset();
    stop_for_agent(state);
    changed = true;
  }

  // Requests, for at most 12 ms.
  const Instant start = state.clock().now();
  while (link.conn) {
    const Instant t = state.clock().now();
    // The budget is tested between requests, so one that has started runs to its end even past 12
    // ms. A clock reading at or before the start does not end the loop.
    if (t > start && t - start >= kFrameBudget) break;
    std::optional<Request> r;
    // Held-back requests were taken from the channel earlier, so they go first and the order of
    // arrival is kept.
    if (!link.conn->deferred.empty()) {
      r = std::move(link.conn->deferred.front());
      link.conn->deferred.pop_front();
    } else {
      r = link.conn->requests.try_recv();
    }
    if (!r) break;
    if (must_wait(state, link, *r)) {
      // Going back to the front and ending the loop keeps later requests from overtaking this one;
      // it is tried again in the next frame.
      link.conn->deferred.push_front(std::move(*r));
      break;
    }
    changed = true;
    handle(state, link, *r);
  }
  // While calls are held back, reads queue behind them instead of answering from the view.
  if (link.conn)
    link.conn->shared->held.store(link.pending.has_value() || !link.conn->deferred.empty(),
                                  std::memory_order_release);

  // Status fall-back.
  if (link.activity.working() &&
      (!link.conn || link.conn->shared->busy.load(std::memory_order_acquire) == 0)) {
    const Instant t = state.clock().now();
    // Without a recorded activity the status falls back at once. Activity at second 10 lets it
    // fall back from second 18 on.
    if (!link.last_activity || (t >= *link.last_activity && t - *link.last_activity >= kQuiet)) {
      set_status(link, has_ai_run(state) ? K::Done : K::Idle);
      changed = true;
    }
  }

  // Project changes.
  const std::uint64_t revision = state.doc.project.revision;
  // Several edits in one frame make one round here, as just the revisions are compared. The first
  // round marks the state as published without notifying, since link.published is still false at
  // that point.
  if (!link.published || link.published_revision != revision) {
    const std::size_t marked = link.marks.rows.size();
    mend_marks(link.marks, state.doc.project);
    if (link.marks.rows.size() != marked) changed = true;
    // An undo (from the strip, Ctrl+Z or the agent) takes back what the log still offers to undo.
    if (link.log.settle(state.doc.history)) changed = true;
    if (link.published && link.conn && link.conn->server) link.conn->server->notify_project_changed(false);
    link.published = true;
    link.published_revision = revision;
  }
  return changed;
}

}  // namespace tavrin::app
