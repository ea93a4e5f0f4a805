/*
 * Carries agent tool calls between server threads and the window. A call first passes the gate if
 * it is a gated one, then a read-only call is tried against the published view, and whatever the
 * view cannot answer is queued as a request whose reply channel the calling thread waits on. Long
 * work handed back by either route runs on the calling thread, and a staged call may return to the
 * window for its second phase. Notes tell the window what happened away from it. A closed queue or
 * an unanswered channel becomes the closing reply.
 */
#include "agent/bridge.hpp"

#include <stdexcept>

#include "agent/cancel.hpp"
#include "agent/catalog/catalog.hpp"
#include "agent/server/gating.hpp"

namespace tavrin::app {

namespace {

agent::Reply closing_reply() {
  return agent::Reply::error(std::string(kClosingText));
}

// Runs server-thread work with the busy count raised for its length.
template <class F>
auto run_busy(Shared& shared, F&& f) {
  shared.busy.fetch_add(1);
  // Lowering in a destructor keeps the count right even when `f` throws.
  struct Lower {
    Shared& s;
    ~Lower() { s.busy.fetch_sub(1); }
  } lower{shared};
  return f();
}

// Turns any exception into an error reply, so a failing tool neither ends the server thread nor
// leaves its caller without an answer.
agent::Reply run_guarded(const std::function<agent::Reply()>& f) {
  try {
    return f();
  } catch (...) {
    return agent::Reply::error(agent::panic_text());
  }
}

// The host of a read-only call away from the window: everything from the published view, the cues
// kept for the window's note. A change is refused (a read-only tool never asks for one); so is a file
// write needing trust, which only the window can judge: such a call goes to the window.
class ViewReadHost final : public agent::Host {
 public:
  explicit ViewReadHost(std::shared_ptr<const AppView> view) : view_(std::move(view)) {}

  std::vector<agent::PlayedNote> recent_played() override { return view_->played; }
  model::Project project() override { return view_->host.project; }
  std::optional<std::filesystem::path> project_path() override { return view_->host.project_path; }
  std::uint64_t revision() override { return view_->host.project.revision; }
  agent::HistoryInfo history() override { return view_->host.history; }
  std::expected<std::vector<model::Outcome>, model::BatchError> edit(std::string,
                                                                     std::vector<model::Op>) override {
    refuse();
  }
  std::optional<model::StepInfo> undo() override { refuse(); }
  std::optional<model::StepInfo> redo() override { refuse(); }
  std::expected<std::vector<model::StepInfo>, std::string> undo_ai(bool) override { refuse(); }
  void replace_project(model::Project, std::optional<std::filesystem::path>) override { refuse(); }
  std::expected<std::filesystem::path, std::string> save(std::optional<std::filesystem::path>) override {
    refuse();
  }
  // The view holds the back end weakly, so this is null once its owner has let it go.
  std::shared_ptr<agent::AudioBackend> audio() override { return view_->audio.lock(); }
  std::filesystem::path output_dir() override { return view_->host.output_dir; }
  std::filesystem::path presets_dir() override { return view_->presets_dir; }
  bool trusted(const agent::WriteRequest&) override {
    // Kept because the tool itself sees only a plain false; answer_from_view checks the flag
    // afterwards and discards the outcome.
    asked_trust = true;
    return false;
  }
  bool has_ui() override { return true; }
  void cue(const agent::Cue& cue) override { cues.push_back(cue); }
  bool blocking_playback() override { return false; }
  std::shared_ptr<agent::RevisionLog> revision_log() override { return view_->revisions; }
  std::shared_ptr<agent::RenderStore> renders() override { return view_->renders; }

  std::vector<agent::Cue> cues;
  bool asked_trust = false;

 private:
  // Being noreturn lets the overrides that call it leave out a return value.
  [[noreturn]] static void refuse() {
    throw std::logic_error("a read-only call tried to change the project");
  }
  std::shared_ptr<const AppView> view_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Queue

bool RequestQueue::Sender::send(Request request) {
  std::unique_lock lock(state_->mutex);
  // Checked under the same lock that close() takes. A racing request is either queued in time for
  // close() to drop it or refused here, so none stays queued with its caller waiting forever.
  if (!state_->receiver_alive) {
    lock.unlock();
    return false;  // `request` goes out of scope here, closing its reply channel
  }
  state_->items.push_back(std::move(request));
  return true;
}

void RequestQueue::Receiver::close() {
  if (!state_) return;
  std::deque<Request> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->items);
  }
  // `dropped` closes every waiting reply channel outside the lock.
}

// Never waits for a request: an empty queue gives nullopt at once. Requests come out in the order
// they were sent.
std::optional<Request> RequestQueue::Receiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  if (state_->items.empty()) return std::nullopt;
  Request r = std::move(state_->items.front());
  state_->items.pop_front();
  return r;
}

std::pair<RequestQueue::Sender, RequestQueue::Receiver> RequestQueue::make() {
  auto state = std::make_shared<State>();
  return {Sender(state), Receiver(state)};
}

// ---------------------------------------------------------------------------------------------------
// Shared

void Shared::note(Note n) {
  std::lock_guard lock(notes_mutex);
  notes.push_back(std::move(n));
}

void Shared::push_transport(TransportCmd cmd) {
  std::lock_guard lock(transport_mutex);
  transport.push_back(std::move(cmd));
}

// Swapping empties the list in one short lock, so the caller works through the batch while other
// threads add new notes.
std::vector<Note> Shared::take_notes() {
  std::vector<Note> out;
  std::lock_guard lock(notes_mutex);
  out.swap(notes);
  return out;
}

std::vector<TransportCmd> Shared::take_transport() {
  std::vector<TransportCmd> out;
  std::lock_guard lock(transport_mutex);
  out.swap(transport);
  return out;
}

void Shared::publish(std::shared_ptr<const AppView> view) {
  std::lock_guard lock(view_mutex_);
  view_ = std::move(view);
}

// Returns a shared pointer of its own, so the caller's view stays alive after a newer one is
// published.
std::shared_ptr<const AppView> Shared::view() const {
  std::lock_guard lock(view_mutex_);
  return view_;
}

std::chrono::steady_clock::duration Shared::wait_time() {
  std::lock_guard lock(wait_mutex);
  return wait ? *wait : std::chrono::steady_clock::duration(agent::Gate::kDefaultLimit);
}

// ---------------------------------------------------------------------------------------------------
// Dispatch

bool AppDispatch::send(Request request) {
  std::lock_guard lock(sender_mutex_);
  return sender_.send(std::move(request));
}

std::expected<agent::Reply, agent::ToolError> AppDispatch::call_tool_as(const agent::Caller& caller,
                                                                        const std::string& name,
                                                                        const Json& args) {
  const agent::ToolRow* row = agent::find_row(name);
  // An unknown name is refused before the gate, so it never waits there.
  if (row == nullptr) return std::unexpected(agent::ToolError::unknown(name));
  const std::string tool(row->name);

  // A call of "call_tool" waits as the tool it names, so an edit routed through it is held too.
  if (agent::gated(agent::gated_row(name, args))) {
    const auto wait = shared_->wait_time();
    // The count is up only while the gate decides, so it shows how many calls are being held at
    // that moment.
    shared_->waiting.fetch_add(1);
    auto refusal = agent::admit_or_refuse(shared_->gate, wait);
    shared_->waiting.fetch_sub(1);
    if (refusal) {
      // A refusal reaches the agent as an error reply, not as a ToolError, and is noted for the
      // window.
      shared_->note(Note{Note::Refused{tool, *refusal}});
      return agent::Reply::error(std::move(*refusal));
    }
  }

  std::optional<CallResult> got;
  // An empty result here means the view could not answer, and the call goes on to the window.
  if (agent::read_only_call(name, args)) got = answer_from_view(tool, args);
  if (!got) {
    auto [tx, rx] = reply_channel<CallResult>();
    if (!send(Request{Request::Call{std::move(tx), caller, tool, args}})) return closing_reply();
    got = rx.wait();
  }
  // Two layers are unpacked here: an empty optional means the channel closed without an answer,
  // and an unexpected value is the tool's own error. Only after both checks is there an Answer.
  if (!got) return closing_reply();
  if (!*got) return std::unexpected(std::move(got->error()));
  Answer& answer = **got;

  if (auto* ready = std::get_if<Answer::Ready>(&answer.v)) return std::move(ready->reply);
  if (auto* later = std::get_if<Answer::Later>(&answer.v)) {
    // The work runs on this thread with the busy count raised, so the window stays free while it
    // lasts.
    agent::Reply reply = run_busy(*shared_, [&] { return run_guarded(later->run); });
    shared_->note(
        Note{Note::Finished{tool, agent::summary(reply.content), !reply.is_error, agent::call_cancelled()}});
    return reply;
  }
  auto& staged = std::get<Answer::Staged>(answer.v);
  // The first phase ends in either a finished reply or a second phase to run. An exception becomes
  // an error reply and so takes the finished path.
  agent::StagedResult first = run_busy(*shared_, [&]() -> agent::StagedResult {
    try {
      return staged.run();
    } catch (...) {
      return agent::Reply::error(agent::panic_text());
    }
  });
  // The Finished note is posted here only when no second phase follows.
  if (auto* reply = std::get_if<agent::Reply>(&first)) {
    shared_->note(Note{
        Note::Finished{tool, agent::summary(reply->content), !reply->is_error, agent::call_cancelled()}});
    return std::move(*reply);
  }
  auto [ftx, frx] = reply_channel<agent::Reply>();
  // The second phase goes back through the queue, and this thread waits again for its reply.
  if (!send(
          Request{Request::Finish{std::move(ftx), tool, std::move(std::get<agent::SecondPhase>(first).run)}}))
    return closing_reply();
  std::optional<agent::Reply> finished = frx.wait();
  if (!finished) return closing_reply();
  return std::move(*finished);
}

std::optional<CallResult> AppDispatch::answer_from_view(const std::string& tool, const Json& args) {
  // While the flag is set the view is passed over, and the call goes through the queue instead.
  if (shared_->held.load(std::memory_order_acquire)) return std::nullopt;
  std::shared_ptr<const AppView> view = shared_->view();
  if (!view) return std::nullopt;
  ViewReadHost host(std::move(view));
  std::expected<agent::Outcome, agent::ToolError> outcome = agent::call(host, tool, args);
  // The outcome was reached with trust denied, so it is dropped without a note and the call runs
  // again at the window.
  if (host.asked_trust) return std::nullopt;
  Note::Read read{tool, args, std::move(host.cues)};
  std::optional<CallResult> result;
  if (!outcome) {
    read.kind = Note::Read::Kind::bad_arguments;
    result.emplace(std::unexpected(std::move(outcome.error())));
  } else if (auto* done = std::get_if<agent::Outcome::Done>(&outcome->v)) {
    read.kind = Note::Read::Kind::done;
    read.is_error = done->reply.is_error;
    read.first_text = std::string(done->reply.first_text());
    result.emplace(Answer{Answer::Ready{std::move(done->reply)}});
  } else if (auto* later = std::get_if<agent::Outcome::Later>(&outcome->v)) {
    read.kind = Note::Read::Kind::later;
    result.emplace(Answer{Answer::Later{std::move(later->run)}});
  } else if (auto* staged = std::get_if<agent::Outcome::Staged>(&outcome->v)) {
    // Noted as `later`, like the case above: in both, the work has yet to run on the calling
    // thread.
    read.kind = Note::Read::Kind::later;
    result.emplace(Answer{Answer::Staged{std::move(staged->run)}});
  } else {
    return std::nullopt;  // a write to confirm: only the window can ask
  }
  // Posted only once the view has settled the call; a call passed on to the window leaves no Read
  // note.
  shared_->note(Note{std::move(read)});
  return result;
}

std::optional<Json> AppDispatch::project_resource() {
  if (!shared_->held.load(std::memory_order_acquire)) {
    if (auto view = shared_->view())
      return agent::project_resource_json(view->host.project, view->host.project_path);
  }
  auto [tx, rx] = reply_channel<std::optional<Json>>();
  if (!send(Request{Request::Resource{std::move(tx)}})) return std::nullopt;
  // The outer optional is empty if the channel closed, the inner one if the window had nothing to
  // give; the caller gets nullopt for both.
  std::optional<std::optional<Json>> got = rx.wait();
  if (!got) return std::nullopt;
  return std::move(*got);
}

}  // namespace tavrin::app
