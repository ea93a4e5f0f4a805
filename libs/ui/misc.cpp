// Small pieces: clocks, focus handles, scroll handles and the bounds registry.
#include <atomic>
#include <chrono>
#include <map>

#include "ui/bounds.hpp"
#include "ui/clock.hpp"
#include "ui/focus.hpp"
#include "ui/scroll.hpp"

namespace tavrin::ui {

// The steady clock counts from an arbitrary start and does not jump when the system time is set,
// so only differences between readings mean anything.
Nanos SystemClock::now() const {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

FocusHandle FocusHandle::create() {
  // Ids count up from 1; the atomic keeps them distinct across threads.
  static std::atomic<std::uint64_t> next{1};
  FocusHandle h;
  h.id_ = std::make_shared<const std::uint64_t>(next++);
  return h;
}

ScrollHandle::ScrollHandle() : state_(std::make_shared<State>()) {}
Point ScrollHandle::offset() const {
  return state_->offset;
}
// Only the lower end is limited here: {-5, 20} is stored as {0, 20}, and max_offset is not
// consulted.
void ScrollHandle::set_offset(Point p) {
  state_->offset = {std::max(0.0F, p.x), std::max(0.0F, p.y)};
}
Point ScrollHandle::max_offset() const {
  return state_->max_offset;
}
Bounds ScrollHandle::bounds() const {
  return state_->bounds;
}
std::vector<Bounds> ScrollHandle::child_bounds() const {
  return state_->children;
}
// Only records the wish; the offset does not move here.
void ScrollHandle::scroll_to_item(std::size_t index) {
  state_->scroll_to = index;
}

namespace {
// Each thread has its own map, and std::less<> lets find take a string_view without building a
// string.
std::map<std::string, Bounds, std::less<>>& marks() {
  thread_local std::map<std::string, Bounds, std::less<>> m;
  return m;
}
}  // namespace

void set_bounds(std::string_view id, Bounds b) {
  auto& m = marks();
  auto it = m.find(id);
  if (it == m.end())
    m.emplace(std::string(id), b);
  else
    it->second = b;
}

std::optional<Bounds> get_bounds(std::string_view id) {
  auto& m = marks();
  auto it = m.find(id);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

void clear_bounds() {
  marks().clear();
}

}  // namespace tavrin::ui
