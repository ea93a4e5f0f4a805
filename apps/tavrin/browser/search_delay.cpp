/*
 * Keeps at most one pending text and replaces it, deadline included, on each change, so poll
 * applies the newest text alone.
 */
#include "browser/search_delay.hpp"

#include <utility>

namespace tavrin::app::browser {

void SearchDelay::changed(std::string text, Instant now) {
  ++generation_;
  pending_ = Pending{generation_, std::move(text), now + kDelay};
}

bool SearchDelay::poll(Instant now) {
  if (!pending_ || now < pending_->due) return false;
  Pending p = std::move(*pending_);
  pending_.reset();
  if (p.generation != generation_) return false;  // a newer change or a clear superseded it
  // Must run before the move overwrites query_. Typing back to the query in effect yields false,
  // so nothing is rendered again.
  const bool differs = p.text != query_;
  query_ = std::move(p.text);
  return differs;
}

void SearchDelay::clear() {
  ++generation_;
  pending_.reset();
  query_.clear();
}

std::optional<Instant> SearchDelay::due() const noexcept {
  if (!pending_) return std::nullopt;
  return pending_->due;
}

}  // namespace tavrin::app::browser
