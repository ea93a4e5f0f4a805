// The cancellation of one tool call. The protocol server makes a `CallCancel` for every tool call it
// runs and installs it on the thread that runs the call (`CancelScope`). Every render into kept files (so
// the render tool, the exports and the fresh renders of the analyses, pictures and mix tools) asks it
// before each block and stops with `kCancelledText`; so do the MIDI export and a blocking play's wait.
// Measuring or drawing a render already kept runs to its end (its report is kept with the render). A call is
// cancelled by the client's cancel notification, by the end of its session, or by its client hanging up the
// connection the answer would go to (polled when asked).
//
// Threads: `cancel` and `cancelled` may be called from any thread; the current call is per thread, so work
// handed to other threads takes the token with it (`current_cancel`).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin::agent {

// What a cancelled job answers (the render's, the export's and the analysis' refusal).
inline constexpr std::string_view kCancelledText = "已取消";

class CallCancel {
 public:
  // `connection`: the socket the answer goes to; its hang-up cancels the call (-1: none).
  explicit CallCancel(int connection = -1) : connection_(connection) {}

  // Cancels the call (the first reason given is kept).
  void cancel(std::string_view reason = {});
  // Whether the call was cancelled, or its connection has been hung up (then it counts as cancelled).
  bool cancelled() const;
  // Whether the cancel came from the connection's hang-up (nobody waits for an answer).
  bool hung_up() const { return hung_up_.load(std::memory_order_acquire); }
  std::string reason() const;
  // The connection is no longer watched (the call has ended; the socket may be reused).
  void release_connection() { connection_.store(-1, std::memory_order_release); }

 private:
  std::atomic<int> connection_;
  mutable std::atomic<bool> flag_{false};
  mutable std::atomic<bool> hung_up_{false};
  mutable std::mutex mutex_;
  std::string reason_;
};

// Installs a call's token as the calling thread's current one for the scope's life (the previous one
// comes back after).
class CancelScope {
 public:
  explicit CancelScope(std::shared_ptr<CallCancel> token);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::shared_ptr<CallCancel> previous_;
};

// The calling thread's current call token; null outside a call.
std::shared_ptr<CallCancel> current_cancel();
// Whether the calling thread's current call is cancelled (false outside a call).
bool call_cancelled();

}  // namespace tavrin::agent
