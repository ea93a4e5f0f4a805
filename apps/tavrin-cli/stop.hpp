// How a tavrin-cli process stops: the application sessions it opened (`AppSessions`), ended once whoever
// ends first, and the stop signals (`StopSignals`) taken on a watcher thread so that a Ctrl-C, a kill or a
// closed terminal ends those sessions before the process ends the way the signal asks.
//
// Threads: `AppSessions` is shared by the thread that talks to the application, the bridge's reader and
// the signal watcher; one lock covers its list and the DELETEs that end it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/server/http.hpp"
#include "agent/server/startup.hpp"

namespace tavrin::agent::cli {

// The sessions this process holds in the running application, in the order learned.
class AppSessions {
 public:
  enum class Learned {
    first,  // the process's first session
    again,  // another, or the same one again
    ended,  // ending had begun: the session was ended at once
  };
  // What a line is forwarded with: the session id learned last (none before the first answer).
  struct Forwarding {
    std::optional<std::string> session;
  };
  // Records a session id the application answered with.
  Learned learn(const ServerInfo& server, const std::string& id);
  // The id learned last (the one a bridge's requests carry).
  std::optional<std::string> current() const;
  // Whether a line may be forwarded, and with which session: nothing once `end_all` has begun. The check
  // and the id are read under one lock, so a line never slips out without its session between the two.
  std::optional<Forwarding> forwarding() const;
  // Ends one session now (DELETE, its failure ignored) when the list holds it; nothing otherwise.
  void end(const std::string& id);
  // Ends every session once and marks the list ended: a session learned later is ended as it comes. Holds
  // the lock across the DELETEs (each given up 2 s after it began), so a second caller waits for the first to
  // finish instead of finding an empty list mid-way.
  void end_all();
  // Whether `end_all` has begun: nothing more is sent to the application.
  bool ending() const;

 private:
  struct Held {
    ServerInfo server;
    std::string id;
  };
  mutable std::mutex mutex_;
  std::vector<Held> held_;
  bool known_ = false;
  bool ending_ = false;
};

// While it lives, SIGINT, SIGTERM and SIGHUP go to a watcher thread instead of ending the process at once:
// the watcher runs `on_stop`, then ends the process by the same signal (its exit status as the signal
// gives it). Make it before any other thread of the process starts, so every thread inherits the blocked
// signals. A signal the process inherited as ignored stays ignored (a program started under nohup, or
// from a shell that ignores SIGINT).
//
// The watcher waits on a signalfd of the set and an eventfd that only the destructor writes, so the
// wake-up at a normal end is never taken for a stop signal, nor a stop signal for the wake-up. A stop
// signal that comes while the object goes is still acted on: the watcher takes it first when both are
// there, and the destructor takes one still waiting once the watcher has stopped. Only one that comes in
// the instant between that last look and the return of the previous mask meets the process's own
// disposition then. When it goes without a signal, the watcher stops without acting and the previous
// signal mask returns. When the two descriptors cannot be made (none left), the signals are not blocked.
//
// `before_wake` runs in the destructor just before the watcher is woken (tests send a signal there).
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> on_stop, std::function<void()> before_wake = {});
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

 private:
  void watch();
  // A stop signal waiting on the signalfd, taken; 0 when none waits.
  int take_signal();
  // Runs `on_stop`, then ends the process by `signal` (the calling thread unblocks it and raises it).
  [[noreturn]] void stop_by(int signal);

  std::function<void()> on_stop_;
  std::function<void()> before_wake_;
  sigset_t set_{};
  sigset_t previous_{};
  UniqueFd signals_;  // signalfd of `set_`
  UniqueFd wake_;     // eventfd written once by the destructor
  std::thread watcher_;
};

}  // namespace tavrin::agent::cli
