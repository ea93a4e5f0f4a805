// An editor of the main window (the rack, the piano roll, the playlist, the mixer) as the shell sees
// it: it registers by its kind and answers four calls. The shell lays out the areas and passes each
// editor the area it is given, offers it Escape, ticks it once per frame and tells it when it stops
// being shown, so no editor needs its own slot, Escape hook or size lookup.
//
// Threads: the UI thread only.
#pragma once

#include <memory>

#include "shell/layout.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::shell {

class RootView;

class Editor {
 public:
  virtual ~Editor() = default;
  // The editor's element, laid out inside `area` (window coordinates). Lay out in this area, never in
  // a size remembered from an earlier frame.
  virtual ui::Element render(ui::Window& window, const Rect& area) = 0;
  // Escape, after the shell's dialogs and menus: close the innermost thing the editor has open (a menu,
  // an entry box, a gesture). True when something closed; false lets Escape go on down the ladder.
  virtual bool escape(ui::Window& /*window*/) { return false; }
  // Once per frame tick, after the shell refreshed the live playback values.
  virtual void frame(ui::Window& /*window*/) {}
  // The editor stopped being shown (another layout) or the window lost activation: abort every gesture
  // and stop every sounding audition. Called once per such change.
  virtual void hidden(ui::Window& /*window*/) {}
};

// Whether the editor of `kind` is drawn in the layout that `expanded` names: every editor but the
// piano roll in the default layout, only the expanded one otherwise.
bool editor_shown(EditorKind kind, std::optional<EditorKind> expanded);

// Puts `editor` in the area of `kind`, replacing the placeholder. Escape reaches registered editors in
// the order rack, piano roll, playlist, mixer (the shown ones only).
void register_editor(const ui::Entity<RootView>& root, ui::Window& window, EditorKind kind,
                     std::shared_ptr<Editor> editor);

}  // namespace tavrin::app::shell
