/*
 * Turns the panel's open menu into a popup: the list of patterns, the snap choices or the commands
 * for one track row. The entries are built from the project as it is now, but their actions run
 * later, so they capture ids and row numbers by value and look at the state again when clicked.
 * Actions run through one wrapper that updates and notifies the view; those that edit the app
 * state also notify it themselves. The panel's menu must be set before the call, and closing the
 * popup resets it.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "agent/pace.hpp"
#include "agent/reveal.hpp"
#include "playlist/scene.hpp"
#include "playlist/view/playlist_view.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::playlist {

using theme::rgb;
using ui::Element;

Element PlaylistView::menu_view(ui::Window& w) {
  using widgets::MenuEntry;
  widgets::MenuEntries rows;
  const AppState& s = state_.read();
  const model::Project& p = s.project();
  const auto weak = self_;
  // Makes a menu callback from an action on the view. after_press runs after the action within the
  // same view update, and nothing happens if the view is gone.
  auto with = [weak](auto f) {
    return [weak, f](ui::Window& win) {
      if (auto v = weak.upgrade()) {
        v->update([&](PlaylistView& pv) {
          f(pv, win);
          pv.after_press(win);
        });
        v->notify();
      }
    };
  };
  // A copy, so building the popup doesn't depend on the panel's optional, which on_close resets.
  const PlaylistMenu m = *panel.menu;
  switch (m.kind) {
    case PlaylistMenu::Kind::Pattern: {
      // Falls back to the first pattern when the selected one no longer exists: with p3 selected
      // but only p1 and p2 left, p1 gets the check mark. With no patterns the id is empty and the
      // loop adds no rows.
      const model::PatternId current = p.pattern(s.selection.pattern) != nullptr ? s.selection.pattern
                                       : p.patterns.empty()                      ? model::PatternId()
                                                                                 : p.patterns.front()->id;
      for (const auto& pat : p.patterns) {
        MenuEntry e = MenuEntry::item(AppState::pattern_label(p.patterns, pat->id),
                                      with([id = pat->id](PlaylistView& pv, ui::Window&) {
                                        pv.state_.update([&](AppState& st) { st.select_pattern(id); });
                                        // Picking a pattern also switches to the brush, even when
                                        // that pattern was already the current one.
                                        pv.panel.tool = Tool::Brush;
                                        pv.state_.notify();
                                      }));
        e.checked = pat->id == current;
        rows.push_back(std::move(e));
      }
      break;
    }
    case PlaylistMenu::Kind::Snap:
      for (Snap sn : {Snap::Bar, Snap::Beat, Snap::Step, Snap::Off}) {
        // Snap belongs to the panel and not to the app state, so the wrapper's notify on the view
        // is enough.
        MenuEntry e = MenuEntry::item(std::string(snap_label(sn)),
                                      with([sn](PlaylistView& pv, ui::Window&) { pv.panel.snap = sn; }));
        e.checked = panel.snap == sn;
        rows.push_back(std::move(e));
      }
      break;
    case PlaylistMenu::Kind::Track: {
      // The row may lie past the last track; the insert commands and the delete entry below each
      // allow for that.
      const std::size_t row = m.row;
      const std::size_t n = p.playlist.tracks.size();
      rows.push_back(MenuEntry::item("改名", with([row](PlaylistView& pv, ui::Window&) {
                                       pv.start_rename(RenameTarget::Kind::Track, row);
                                     })));
      rows.push_back(MenuEntry::item("在上方插入轨道", with([row](PlaylistView& pv, ui::Window&) {
                                       pv.state_.update([&](AppState& st) {
                                         // Limited to the track count at the time of the click.
                                         // With 3 tracks, row 1 inserts at 1 here and at 2 in the
                                         // command below; row 5 gives 3, the end, in both.
                                         add_track(st, std::min(row, st.project().playlist.tracks.size()));
                                       });
                                       pv.state_.notify();
                                     })));
      rows.push_back(MenuEntry::item("在下方插入轨道", with([row](PlaylistView& pv, ui::Window&) {
                                       pv.state_.update([&](AppState& st) {
                                         add_track(st,
                                                   std::min(row + 1, st.project().playlist.tracks.size()));
                                       });
                                       pv.state_.notify();
                                     })));
      MenuEntry del = MenuEntry::item("删除轨道（连同片段）", with([row](PlaylistView& pv, ui::Window&) {
                                        pv.state_.update([&](AppState& st) { remove_track(st, row); });
                                        // The whole selection is dropped, whichever rows it
                                        // covers, so nothing in it can refer to what went with the
                                        // track.
                                        pv.panel.selection.clear();
                                        pv.state_.notify();
                                      }));
      // A row without a track has nothing to delete, so the entry is shown but disabled.
      del.enabled = row < n;
      rows.push_back(std::move(del));
      break;
    }
  }
  widgets::PopupMenu pm;
  pm.entries = std::make_shared<const widgets::MenuEntries>(std::move(rows));
  pm.position = {m.x, m.y};
  pm.on_close = [weak](ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([](PlaylistView& pv) { pv.panel.menu.reset(); });
      v->notify();
    }
  };
  return pm.render(w);
}

}  // namespace tavrin::app::playlist
