#include "tavrin-cli/stop.hpp"

#include <csignal>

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
  const bool first = !known_;
  known_ = true;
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

StopSignals::StopSignals(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
  sigemptyset(&set_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set_, signal);
    if (wake_ == 0) wake_ = signal;
  }
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  if (wake_ != 0) watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
  if (watcher_.joinable()) {
    stopping_.store(true);
    pthread_kill(watcher_.native_handle(), wake_);
    watcher_.join();
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::watch() {
  int signal = 0;
  while (sigwait(&set_, &signal) != 0) {
  }
  if (stopping_.load()) return;
  if (on_stop_) on_stop_();
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  std::raise(signal);
}

}  // namespace tavrin::agent::cli
