/*
 * Decides what the rack shows next from its own fields and the application state passed in. Paging
 * goes through the shown pattern's step count, so the page is clamped again on each follow or
 * turn. Scrolling compares the current layout with the channels and reveal count remembered from
 * the last one, so scroll_to_selected has to run at each layout, even when no scroll is expected.
 * sync clears references to channels that have left the project.
 */
#include "rack/rack_state.hpp"

#include <algorithm>
#include <utility>

namespace tavrin::app::rack {

const model::Pattern* RackState::shown_pattern(const AppState& s) {
  const model::Project& p = s.project();
  // The lookup gives null when the selection names no pattern of the project, and the first
  // pattern then stands in.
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
  // Clamped even when not following, because the pattern may have become shorter: page 9 of a
  // four-page pattern becomes 3.
  page = pages.clamp(page);
  // A running paint holds the page still, since a turn under the pointer would change which step a
  // drag lands on.
  if (follow && !paint && s.playing) {
    if (auto t = s.pattern_position()) page = std::min(pages.count() - 1, pages.page_of(*t));
  }
  return page != before;
}

void RackState::turn_page(const AppState& s, int delta) {
  const Pages pages{total_steps_shown(s)};
  page = pages.clamp(page + delta);
  // Without this the next follow_playhead would turn straight back to the playhead's page.
  if (s.playing) follow = false;
}

void RackState::toggle_follow(const AppState& s) {
  follow = !follow;
  (void)follow_playhead(s);
}

bool RackState::set_automated(const Automated& live) {
  Automated kept = channel_automation(live);
  // Compared after the reduction to channel values, so a change in other automated values reports
  // nothing.
  if (kept == automated) return false;
  automated = std::move(kept);
  return true;
}

std::optional<float> RackState::scroll_to_selected(const AppState& s, const RowMetrics& m, float offset,
                                                   float viewport, bool add_row) {
  const auto& channels = s.project().channels;
  const std::optional<model::ChannelId>& selected = s.selection.channel;
  const bool first = !listed;
  // The exchange stands before the test of first so that it runs on the first layout too;
  // otherwise an old reveal count would look like a new reveal on the second.
  const bool followed = std::exchange(reveals_seen, s.rack_reveals) != s.rack_reveals && !first;
  bool added = false;
  // The same channels as before (most layouts): nothing was added.
  if (first || !std::equal(listed->begin(), listed->end(), channels.begin(), channels.end(),
                           [](const model::ChannelId& id, const auto& c) { return id == c->id; })) {
    std::vector<model::ChannelId> now;
    now.reserve(channels.size());
    for (const auto& c : channels) now.push_back(c->id);
    const std::optional<std::vector<model::ChannelId>> before = std::exchange(listed, std::move(now));
    // Reordering or removing channels also refreshes the list, but adds nothing: the selected
    // channel must be absent from the previous list.
    added = before && selected && std::find(before->begin(), before->end(), *selected) == before->end();
  }
  // Both memories are already updated here, so a channel added unselected and picked by hand later
  // does not scroll.
  if (!selected || !(added || followed)) return std::nullopt;
  const auto it =
      std::find_if(channels.begin(), channels.end(), [&](const auto& c) { return c->id == *selected; });
  if (it == channels.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(it - channels.begin());
  const bool last = index + 1 == channels.size();
  const float to =
      offset_showing_row(index, m.row_h, offset, viewport, add_row && last ? kAddRowGap + kAddRowH : 0.0f);
  if (to == offset) return std::nullopt;
  return to;
}

bool RackState::sync(const AppState& s) {
  const model::Project& p = s.project();
  auto gone = [&](const std::optional<model::ChannelId>& ch) { return ch && p.channel(*ch) == nullptr; };
  bool dropped = false;
  // The kind is tested first because menus of the other kinds need no channel, and their blank id
  // would look like a deleted one.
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
