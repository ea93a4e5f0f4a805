// The rows of the mixer's popup menus, apart from any window: for each `MixerMenu` target its labels,
// which rows are enabled, ticked or drawn as danger, and what choosing one does to the panel state and
// the project. The chain-preset menu comes from the preset library and is built by the view.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mixer/panel_state.hpp"

namespace tavrin::app::mixer {

struct MenuRow {
  std::string label;  // empty: a separator
  bool enabled = true;
  bool checked = false;
  bool danger = false;
  std::function<void(AppState&, PanelState&)> run;
  bool separator() const { return label.empty(); }
};

// The rows of `menu` over the project as it is now (actions capture what they act on). The
// `ChainPresets` target gives no rows here.
std::vector<MenuRow> menu_rows(const AppState& s, const MixerMenu& menu);

}  // namespace tavrin::app::mixer
