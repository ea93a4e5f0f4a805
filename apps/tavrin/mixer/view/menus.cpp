// The mixer's popup menus, built from its commands.
#include "mixer/menus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "dialogs/preset_menu.hpp"
#include "mixer/knobs.hpp"
#include "mixer/view/mixer_view.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "values/values.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::mixer {

using theme::rgb;
using ui::Element;

// The rows come from menu_rows, which knows no window; this wraps them as entries whose handlers
// reach the view through a weak handle. ps.menu must be set, because it is dereferenced at once;
// render calls this under that check.
Element MixerView::menu_view(ui::Window& w) {
  const MixerMenu m = *ps.menu;
  const auto weak = self_;
  widgets::MenuEntries rows;
  for (MenuRow& r : menu_rows(state_.read(), m)) {
    if (r.separator()) {
      rows.push_back(widgets::MenuEntry::separator());
      continue;
    }
    auto run = std::make_shared<std::function<void(AppState&, PanelState&)>>(std::move(r.run));
    widgets::MenuEntry e = widgets::MenuEntry::item(r.label, [weak, run](ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](MixerView& mv) {
        // A command can set ps.renaming but has no window-side box to open. A changed value means
        // that this row asked for a rename, so it is cleared and handed to start_rename; a rename
        // already on the same strip is left alone.
        const std::optional<MixerTrackRef> renaming_before = mv.ps.renaming;
        mv.act([&](AppState& s, PanelState& p) { (*run)(s, p); });
        if (mv.ps.renaming && mv.ps.renaming != renaming_before) {
          const MixerTrackRef ref = *mv.ps.renaming;
          mv.ps.renaming.reset();
          mv.start_rename(ref);
        }
      });
    });
    e.enabled = r.enabled;
    e.checked = r.checked;
    e.danger = r.danger;
    rows.push_back(std::move(e));
  }
  if (m.kind == MenuKind::ChainPresets && preset_dialog) {
    for (widgets::MenuEntry& e :
         dialogs::preset_menu_entries(state_, *preset_dialog, SaveTarget{SaveTarget::Chain{m.track}})) {
      rows.push_back(std::move(e));
    }
  }
  widgets::PopupMenu pm;
  pm.entries = std::make_shared<const widgets::MenuEntries>(std::move(rows));
  // A menu with an anchor opens below that element and its x and y go unused, as for a send knob;
  // one without opens at its stored point, as for the pan knob.
  pm.position = m.anchor.empty() ? ui::Point{m.x, m.y} : probe::menu_anchor_below(m.anchor);
  pm.on_close = [weak](ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([](MixerView& mv) { mv.ps.menu.reset(); });
      v->notify();
    }
  };
  return pm.render(w);
}

}  // namespace tavrin::app::mixer
