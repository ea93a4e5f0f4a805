/*
 * Keeps the list of sessions to end and turns stop signals into an orderly end of the process. One
 * mutex guards the list and both flags, and stays held during the DELETE requests. The signal
 * object blocks its signals in the constructing thread and starts a watcher that polls two
 * descriptors: a signal runs the callback and is then raised again, while the destructor's wake-up
 * just lets the watcher return. The callback is the only link between the two classes.
 */
#include "tavrin-cli/stop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "tavrin-cli/client.hpp"

namespace tavrin::agent::cli {

// ---------------------------------------------------------------------------------------------------
// AppSessions

AppSessions::Learned AppSessions::learn(const ServerInfo& server, const std::string& id) {
  std::lock_guard lock(mutex_);
  if (ending_) {
    (void)end_session(server, id);
    return Learned::ended;
  }
  // Not the same as an empty list: after learning a and ending it nothing is held, yet the next id
  // learned gives `again`.
  const bool first = !known_;
  known_ = true;
  // A repeated id moves to the back, so it is current again and gets one DELETE: learning a, b, a
  // leaves b, a.
  std::erase_if(held_, [&](const Held& h) { return h.id == id; });
  held_.push_back(Held{server, id});
  return first ? Learned::first : Learned::again;
}

std::optional<std::string> AppSessions::current() const {
  std::lock_guard lock(mutex_);
  if (held_.empty()) return std::nullopt;
  return held_.back().id;
}

std::optional<AppSessions::Forwarding> AppSessions::forwarding() const {
  std::lock_guard lock(mutex_);
  if (ending_) return std::nullopt;
  Forwarding out;
  if (!held_.empty()) out.session = held_.back().id;
  return out;
}

void AppSessions::end(const std::string& id) {
  std::lock_guard lock(mutex_);
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->id != id) continue;
    // Moved out first, because erasing destroys the element whose server and id the request still
    // needs.
    const Held held = std::move(*it);
    held_.erase(it);
    (void)end_session(held.server, held.id);
    return;
  }
}

void AppSessions::end_all() {
  std::lock_guard lock(mutex_);
  ending_ = true;
  for (const auto& held : held_) (void)end_session(held.server, held.id);
  held_.clear();
}

bool AppSessions::ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

// ---------------------------------------------------------------------------------------------------
// StopSignals

StopSignals::StopSignals(std::function<void()> on_stop, std::function<void()> before_wake)
    : on_stop_(std::move(on_stop)), before_wake_(std::move(before_wake)) {
  sigemptyset(&set_);
  bool any = false;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set_, signal);
    any = true;
  }
  // Runs even for an empty set, since it also fills `previous_`, which the destructor restores in
  // every case.
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  if (!any) return;
  signals_ = UniqueFd(::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK));
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!signals_ || !wake_) {
    // No watcher can wait: the signals keep their ordinary effect rather than none.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    return;
  }
  watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
  if (watcher_.joinable()) {
    if (before_wake_) before_wake_();
    const std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher_.join();
    // A signal that came after the watcher saw the wake-up waits, blocked, on the signalfd.
    if (const int signal = take_signal()) stop_by(signal);
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::take_signal() {
  signalfd_siginfo info{};
  for (;;) {
    const ssize_t n = ::read(signals_.get(), &info, sizeof info);
    // The descriptor is non-blocking: with no signal waiting the read fails with EAGAIN and the
    // result is 0, so the destructor cannot hang here.
    if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

void StopSignals::watch() {
  for (;;) {
    pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;  // interrupted, or short of memory for a moment
    // A signal first: one that came with the wake-up is still a signal.
    if (fds[0].revents != 0)
      if (const int signal = take_signal()) stop_by(signal);
    if (fds[1].revents != 0) return;
  }
}

void StopSignals::stop_by(int signal) {
  if (on_stop_) on_stop_();
  // Reading the signalfd consumed the signal, so it must be raised anew. The default action is set
  // before unblocking, so another pending signal of this number ends the process too; still
  // blocked, the raised one would only stay pending.
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  std::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action has ended the process
}

}  // namespace tavrin::agent::cli
