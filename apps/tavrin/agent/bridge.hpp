// The bridge between the tool server's connection threads and the window's thread. `AppDispatch` is
// the application's `Dispatch`: it holds editing calls at the pause gate, queues every call as a
// `Request` for the window's frame tick (pump.hpp) and blocks the connection thread on a reply channel
// of its own. Long work comes back as a function the connection thread runs itself; a second phase that
// must touch the project goes through the queue again as a `Finish`. `Shared` is what both sides see.
//
// Threads: `AppDispatch` is called from any number of connection threads at once. The window's thread
// only receives from the queue (never blocking) and sends each answer once. No lock of the bridge is held
// while a thread waits for a reply or runs work.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/toolpath.hpp"
#include "agent/view_host.hpp"
#include "model/ids.hpp"
#include "model/time.hpp"

namespace tavrin::app {

using agent::Json;

// ---------------------------------------------------------------------------------------------------
// One-answer channels

namespace detail {
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  bool closed = false;
};
}  // namespace detail

template <class T>
class ReplyReceiver;

// The sending end of a channel that carries one answer. Dropping it unsent closes the channel.
template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  // Delivers the answer; false when the receiver is gone (the answer is dropped) or it was sent before.
  bool send(T value) {
    if (!slot_) return false;
    auto slot = std::move(slot_);
    std::lock_guard lock(slot->mutex);
    if (slot->closed || slot->value) return false;
    slot->value.emplace(std::move(value));
    slot->cv.notify_all();
    return slot.use_count() > 1;
  }
  explicit operator bool() const { return slot_ != nullptr; }

 private:
  void close() {
    if (!slot_) return;
    auto slot = std::move(slot_);
    std::lock_guard lock(slot->mutex);
    slot->closed = true;
    slot->cv.notify_all();
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

// The receiving end: waits without a time limit for the answer; none when the channel closed unanswered.
template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  std::optional<T> wait() {
    std::unique_lock lock(slot_->mutex);
    slot_->cv.wait(lock, [&] { return slot_->value.has_value() || slot_->closed; });
    return std::move(slot_->value);
  }
  // Without waiting: the answer when one arrived (tests).
  std::optional<T> try_take() {
    std::lock_guard lock(slot_->mutex);
    return std::move(slot_->value);
  }
  bool closed() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->closed && !slot_->value;
  }

 private:
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {ReplySender<T>(slot), ReplyReceiver<T>(slot)};
}

// ---------------------------------------------------------------------------------------------------
// Requests

// What the window answers for a call that did not fail before running.
struct Answer {
  struct Ready {
    agent::Reply reply;
  };
  struct Later {
    std::function<agent::Reply()> run;
  };
  struct Staged {
    std::function<agent::StagedResult()> run;
  };
  std::variant<Ready, Later, Staged> v;
};

using CallResult = std::expected<Answer, agent::ToolError>;

struct Request {
  struct Call {
    ReplySender<CallResult> reply;
    agent::Caller caller;
    std::string tool;
    Json args;
  };
  struct Resource {
    ReplySender<std::optional<Json>> reply;
  };
  struct Finish {
    ReplySender<agent::Reply> reply;
    std::string tool;
    std::function<agent::Reply(agent::Host&)> work;
  };
  std::variant<Call, Resource, Finish> v;
};

// The request queue: many senders, one receiver (the window's thread).
class RequestQueue {
 public:
  struct State {
    std::mutex mutex;
    std::deque<Request> items;
    bool receiver_alive = true;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // False when the receiver is gone; the request is then dropped (closing its reply channel).
    bool send(Request request);

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    Receiver(const Receiver&) = delete;
    ~Receiver() { close(); }
    // Refuses every later send and drops the queued requests, closing their reply channels.
    void close();
    // The oldest request, without waiting; none when the queue is empty.
    std::optional<Request> try_recv();

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make();
};

// ---------------------------------------------------------------------------------------------------
// Shared state

// What read-only calls and resource reads are answered from away from the window: the project and what
// the application host tells of it, as the window published them last. The window publishes at the
// start of every frame and after every call it ran, before answering it, so a call that follows an
// answered edit reads that edit.
struct AppView {
  agent::HostView host;                   // project, history, file, output folder
  std::vector<agent::PlayedNote> played;  // the typing keyboard's recent notes
  std::filesystem::path presets_dir;
  // Weak: the back end holds `Shared`, which holds this view.
  std::weak_ptr<agent::AudioBackend> audio;
  std::shared_ptr<agent::RevisionLog> revisions;
  std::shared_ptr<agent::RenderStore> renders;
};

// What finished away from the window, for its activity log.
struct Note {
  struct Finished {
    std::string tool;
    std::string summary;
    bool ok = false;
    // The client cancelled the call (or went) while it ran: nothing failed that the human must see.
    bool cancelled = false;
  };
  struct Refused {
    std::string tool;
    std::string text;
  };
  // A read-only call answered from the published view: the window shows it as if it had run it (the
  // reading status, the tool's cues, the failure line), in the frame after.
  struct Read {
    enum class Kind { bad_arguments, done, later };
    std::string tool;  // the catalogue name
    Json args;
    std::vector<agent::Cue> cues;
    Kind kind = Kind::done;
    bool is_error = false;   // done: the reply is marked as an error
    std::string first_text;  // done: the reply's first text
  };
  std::variant<Finished, Refused, Read> v;
};

// A playback command of the audio back end for the window's live transport.
struct TransportCmd {
  struct Play {
    std::optional<model::PatternId> pattern;
    model::Ticks start = 0;
    double seconds = 0.0;
    bool loop = false;
  };
  struct Stop {};
  std::variant<Play, Stop> v;
};

struct Shared {
  agent::Gate gate;
  std::mutex wait_mutex;
  std::optional<std::chrono::steady_clock::duration> wait;  // none: 120 seconds
  std::atomic<std::uint64_t> waiting{0};
  std::atomic<std::uint64_t> busy{0};
  std::mutex notes_mutex;
  std::vector<Note> notes;
  std::mutex transport_mutex;
  std::vector<TransportCmd> transport;
  // True while the window holds calls back (a call waits for the human's approval, or requests wait
  // for a later frame): reads then queue behind them as before.
  std::atomic<bool> held{false};

  void note(Note n);
  // The view read-only calls answer from; none before the window's first publication.
  void publish(std::shared_ptr<const AppView> view);
  std::shared_ptr<const AppView> view() const;
  void push_transport(TransportCmd cmd);
  std::vector<Note> take_notes();
  std::vector<TransportCmd> take_transport();
  std::chrono::steady_clock::duration wait_time();

 private:
  mutable std::mutex view_mutex_;
  std::shared_ptr<const AppView> view_;
};

// The reply of a call the window could not take or dropped unanswered.
inline constexpr std::string_view kClosingText = "Tavrin 正在关闭，这次调用没有执行。";

class AppDispatch final : public agent::Dispatch {
 public:
  AppDispatch(std::shared_ptr<Shared> shared, RequestQueue::Sender sender)
      : shared_(std::move(shared)), sender_(std::move(sender)) {}

  std::expected<agent::Reply, agent::ToolError> call_tool(const std::string& name,
                                                          const Json& args) override {
    return call_tool_as(agent::Caller{}, name, args);
  }
  std::expected<agent::Reply, agent::ToolError> call_tool_as(const agent::Caller& caller,
                                                             const std::string& name,
                                                             const Json& args) override;
  std::optional<Json> project_resource() override;
  std::optional<std::uint64_t> revision() override { return std::nullopt; }

  bool send(Request request);
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  // A read-only call answered from the published view and noted for the window; none when it must go
  // to the window after all (no view yet, calls held back, or the tool asked for what only the window
  // gives).
  std::optional<CallResult> answer_from_view(const std::string& tool, const Json& args);

  std::shared_ptr<Shared> shared_;
  std::mutex sender_mutex_;
  RequestQueue::Sender sender_;
};

}  // namespace tavrin::app
