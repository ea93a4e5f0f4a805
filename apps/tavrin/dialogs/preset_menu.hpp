// The preset menu of a save target as popup menu entries, for the views that open it (the device
// panel's preset button, the mixer's chain menu): "存为预设…" (enabled when the target gives a preset)
// opens the save-as-preset dialog; the factory and user presets load onto the target as one undo step
// with their status texts; "还没有存过" stands disabled when there is no user preset; "管理我的预设"
// holds per user preset "改名…" (the dialog) and "删除".
//
// The entries are built when the menu opens and capture copies of what they need, so an item works on
// the project as it is when chosen.
//
// Threads: the UI thread (reads the presets folder).
#pragma once

#include "browser/presets.hpp"
#include "dialogs/preset_dialog.hpp"
#include "state/app_state.hpp"
#include "ui/entity.hpp"
#include "widgets/menu_model.hpp"

namespace tavrin::app::dialogs {

widgets::MenuEntries preset_menu_entries(const ui::Entity<AppState>& state,
                                         const ui::Entity<PresetDialog>& dialog, const SaveTarget& target);

}  // namespace tavrin::app::dialogs
