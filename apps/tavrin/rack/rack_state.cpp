#include "rack/rack_state.hpp"

#include <algorithm>
#include <utility>

namespace tavrin::app::rack {

const model::Pattern* RackState::shown_pattern(const AppState& s) {
  const model::Project& p = s.project();
  if (const model::Pattern* cur = p.pattern(s.selection.pattern)) return cur;
  return p.patterns.empty() ? nullptr : &p.patterns.front().get();
}

std::int64_t RackState::total_steps_shown(const AppState& s) {
  const model::Pattern* pat = shown_pattern(s);
  return pat == nullptr ? 16 : pattern_steps(s.project(), *pat);
}

bool RackState::follow_playhead(const AppState& s) {
  const Pages pages{total_steps_shown(s)};
  const std::int64_t before = page;
  page = pages.clamp(page);
  if (follow && !paint && s.playing) {
    if (auto t = s.pattern_position()) page = std::min(pages.count() - 1, pages.page_of(*t));
  }
  return page != before;
}

void RackState::turn_page(const AppState& s, int delta) {
  const Pages pages{total_steps_shown(s)};
  page = pages.clamp(page + delta);
  if (s.playing) follow = false;
}

void RackState::toggle_follow(const AppState& s) {
  follow = !follow;
  (void)follow_playhead(s);
}

bool RackState::set_automated(const Automated& live) {
  Automated kept = channel_automation(live);
  if (kept == automated) return false;
  automated = std::move(kept);
  return true;
}

bool RackState::sync(const AppState& s) {
  const model::Project& p = s.project();
  auto gone = [&](const std::optional<model::ChannelId>& ch) { return ch && p.channel(*ch) == nullptr; };
  bool dropped = false;
  if (menu &&
      (menu->kind == MenuKind::Route || menu->kind == MenuKind::Row || menu->kind == MenuKind::Knob) &&
      gone(menu->channel)) {
    menu.reset();
    dropped = true;
  }
  if (gone(pending_delete)) {
    pending_delete.reset();
    dropped = true;
  }
  return dropped;
}

}  // namespace tavrin::app::rack
