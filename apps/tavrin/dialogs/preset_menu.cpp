/*
 * Turns the rows worked out by `preset_menu_rows` into popup entries that carry actions.
 * `preset_menu_entries` reads the project and the presets folder once, joins the factory and user
 * presets into one list and lets `Builder` map row after row, descending into submenus. Saving and
 * renaming open the dialog through a weak handle; loading and deleting act on the app state
 * directly and then notify it.
 */
#include "dialogs/preset_menu.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "widgets/weak.hpp"

namespace tavrin::app::dialogs {
namespace {

namespace ap = agent::presets;

// Needed just while the entries are built: the actions copy handles, target and names out of it
// and never keep `this`, so they stay valid after it is gone.
struct Builder {
  ui::Entity<AppState> state;
  ui::WeakEntity<PresetDialog> dialog;
  SaveTarget target;
  std::shared_ptr<const std::vector<ap::Stored>> presets;  // factory, then user (the menu's load indices)

  widgets::MenuEntry entry(const PresetMenuRow& r) const {
    using K = PresetMenuRow::Kind;
    widgets::MenuEntry e;
    switch (r.kind) {
      case K::Separator:
        return widgets::MenuEntry::separator();
      case K::Header:
        return widgets::MenuEntry::header(r.label);
      case K::Manage:
      case K::ManagePreset: {
        std::vector<widgets::MenuEntry> children;
        // Child rows go through this same function, so a preset's own submenu inside "管理我的预设"
        // needs no separate code.
        for (const PresetMenuRow& c : r.children) children.push_back(entry(c));
        e = widgets::MenuEntry::submenu(r.label, std::move(children));
        break;
      }
      case K::Save:
        e = widgets::MenuEntry::item(
            r.label,
            widgets::with_view(dialog, [t = target](PresetDialog& d, ui::Window& w) { d.open(w, t); }));
        break;
      case K::Nothing:
        e = widgets::MenuEntry::item(r.label, [](ui::Window&) {});
        break;
      case K::Load: {
        // A Load row must have `load` set, since it is dereferenced unchecked. The preset is
        // copied into the action, which then depends neither on the list nor on the index.
        const ap::Stored stored = (*presets)[*r.load];
        e = widgets::MenuEntry::item(r.label, [s = state, stored, t = target](ui::Window&) {
          (void)load_preset(s.get(), stored, t);
          s.notify();
        });
        break;
      }
      case K::Rename:
        e = widgets::MenuEntry::item(
            r.label, widgets::with_view(dialog, [kind = target.kind(), name = r.preset_name](PresetDialog& d,
                                                                                             ui::Window& w) {
              d.open(w, PresetRename{kind, name});
            }));
        break;
      case K::Delete:
        e = widgets::MenuEntry::item(r.label,
                                     [s = state, kind = target.kind(), name = r.preset_name](ui::Window&) {
                                       AppState& st = s.get();
                                       (void)delete_user_preset(st, st.presets_dir, kind, name);
                                       s.notify();
                                     });
        break;
    }
    // Separators and headers have returned by now; the remaining kinds take both flags from their
    // row.
    e.enabled = r.enabled;
    e.danger = r.danger;
    return e;
  }
};

}  // namespace

widgets::MenuEntries preset_menu_entries(const ui::Entity<AppState>& state,
                                         const ui::Entity<PresetDialog>& dialog, const SaveTarget& target) {
  const AppState& s = state.read();
  const PresetMenu menu = preset_menu(s.project(), s.presets_dir, target);
  auto presets = std::make_shared<std::vector<ap::Stored>>(menu.factory);
  // The order has to match the rows' load indices: with 3 factory and 2 user presets, index 3 is
  // the first user preset.
  presets->insert(presets->end(), menu.user.begin(), menu.user.end());
  const Builder b{state, dialog.downgrade(), target, std::move(presets)};
  widgets::MenuEntries entries;
  for (const PresetMenuRow& r : preset_menu_rows(menu)) entries.push_back(b.entry(r));
  return entries;
}

}  // namespace tavrin::app::dialogs
