#include "agent/bridge.hpp"

#include "agent/catalog/catalog.hpp"
#include "agent/server/gating.hpp"

namespace tavrin::app {

namespace {

agent::Reply closing_reply() { return agent::Reply::error(std::string(kClosingText)); }

// Runs server-thread work with the busy count raised for its length.
template <class F>
auto run_busy(Shared& shared, F&& f) {
  shared.busy.fetch_add(1);
  struct Lower {
    Shared& s;
    ~Lower() { s.busy.fetch_sub(1); }
  } lower{shared};
  return f();
}

agent::Reply run_guarded(const std::function<agent::Reply()>& f) {
  try {
    return f();
  } catch (...) {
    return agent::Reply::error(agent::panic_text());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Queue

bool RequestQueue::Sender::send(Request request) {
  std::unique_lock lock(state_->mutex);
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
                                                                        const std::string& name, const Json& args) {
  const agent::ToolRow* row = agent::find_row(name);
  if (row == nullptr) return std::unexpected(agent::ToolError::unknown(name));
  const std::string tool(row->name);

  // A call of "call_tool" waits as the tool it names, so an edit routed through it is held too.
  if (agent::gated(agent::gated_row(name, args))) {
    const auto wait = shared_->wait_time();
    shared_->waiting.fetch_add(1);
    auto refusal = agent::admit_or_refuse(shared_->gate, wait);
    shared_->waiting.fetch_sub(1);
    if (refusal) {
      shared_->note(Note{Note::Refused{tool, *refusal}});
      return agent::Reply::error(std::move(*refusal));
    }
  }

  auto [tx, rx] = reply_channel<CallResult>();
  if (!send(Request{Request::Call{std::move(tx), caller, tool, args}})) return closing_reply();
  std::optional<CallResult> got = rx.wait();
  if (!got) return closing_reply();
  if (!*got) return std::unexpected(std::move(got->error()));
  Answer& answer = **got;

  if (auto* ready = std::get_if<Answer::Ready>(&answer.v)) return std::move(ready->reply);
  if (auto* later = std::get_if<Answer::Later>(&answer.v)) {
    agent::Reply reply = run_busy(*shared_, [&] { return run_guarded(later->run); });
    shared_->note(Note{Note::Finished{tool, agent::summary(reply.content), !reply.is_error}});
    return reply;
  }
  auto& staged = std::get<Answer::Staged>(answer.v);
  agent::StagedResult first = run_busy(*shared_, [&]() -> agent::StagedResult {
    try {
      return staged.run();
    } catch (...) {
      return agent::Reply::error(agent::panic_text());
    }
  });
  if (auto* reply = std::get_if<agent::Reply>(&first)) {
    shared_->note(Note{Note::Finished{tool, agent::summary(reply->content), !reply->is_error}});
    return std::move(*reply);
  }
  auto [ftx, frx] = reply_channel<agent::Reply>();
  if (!send(Request{Request::Finish{std::move(ftx), tool, std::move(std::get<agent::SecondPhase>(first).run)}}))
    return closing_reply();
  std::optional<agent::Reply> finished = frx.wait();
  if (!finished) return closing_reply();
  return std::move(*finished);
}

std::optional<Json> AppDispatch::project_resource() {
  auto [tx, rx] = reply_channel<std::optional<Json>>();
  if (!send(Request{Request::Resource{std::move(tx)}})) return std::nullopt;
  std::optional<std::optional<Json>> got = rx.wait();
  if (!got) return std::nullopt;
  return std::move(*got);
}

}  // namespace tavrin::app
