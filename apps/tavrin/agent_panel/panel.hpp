// The agent's pieces in the window: the strip (status, pause and continue, follow, undo of the agent's
// latest edits), the activity drawer, and the modal that asks before an agent overwrites a file or
// explains a blocked undo. `attach` puts them into the shell's slots and adds a frame callback that
// refuses a confirmation nobody answered.
//
// Threads: the UI thread only.
#pragma once

#include <optional>
#include <vector>

#include "shell/root_view.hpp"
#include "state/clock.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/window.hpp"
#include "widgets/gesture_slot.hpp"

namespace tavrin::app::agent_panel {

class AgentPanel {
 public:
  // When the pending confirmation appeared (for its time limit).
  std::optional<Instant> confirm_since;
  // The drawer list's scroll position, and the drag of its scrollbar's thumb while one runs (the bar's
  // one gesture: `widgets::ThumbDrag`).
  ui::ScrollHandle drawer_scroll;
  widgets::GestureSlot thumb;
  std::vector<ui::Subscription> subs;
};

ui::Element dot(std::uint8_t tone, float size);
ui::Element ai_tag();
ui::Element strip(const ui::Entity<shell::RootView>& root);
// The drawer, its list scrolled by the wheel and by the scrollbar beside it.
ui::Element drawer(const ui::Entity<shell::RootView>& root, const ui::Entity<AgentPanel>& panel);
// The modal over the window: the undo-blocked notice, else the pending confirmation, else none.
std::optional<ui::Element> dialog(const ui::Entity<shell::RootView>& root, ui::Size viewport);

// Call after `shell::install`.
ui::Entity<AgentPanel> attach(const ui::Entity<shell::RootView>& root, ui::Window& window);

}  // namespace tavrin::app::agent_panel
