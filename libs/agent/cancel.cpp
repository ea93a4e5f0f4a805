#include "agent/cancel.hpp"

#include <poll.h>

namespace tavrin::agent {

namespace {
thread_local std::shared_ptr<CallCancel> t_current;
}  // namespace

void CallCancel::cancel(std::string_view reason) {
  {
    std::lock_guard lock(mutex_);
    if (!flag_.load(std::memory_order_relaxed)) reason_ = std::string(reason);
  }
  flag_.store(true, std::memory_order_release);
}

bool CallCancel::cancelled() const {
  if (flag_.load(std::memory_order_acquire)) return true;
  const int fd = connection_.load(std::memory_order_acquire);
  if (fd < 0) return false;
  // A client that has gone closed its end: the kernel reports the peer's shutdown (or a reset) at once.
  // Bytes the client sent meanwhile are no hang-up.
  pollfd p{fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return false;
  hung_up_.store(true, std::memory_order_release);
  flag_.store(true, std::memory_order_release);
  return true;
}

std::string CallCancel::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

CancelScope::CancelScope(std::shared_ptr<CallCancel> token) : previous_(std::move(t_current)) {
  t_current = std::move(token);
}

CancelScope::~CancelScope() {
  t_current = std::move(previous_);
}

std::shared_ptr<CallCancel> current_cancel() {
  return t_current;
}

bool call_cancelled() {
  return t_current && t_current->cancelled();
}

}  // namespace tavrin::agent
