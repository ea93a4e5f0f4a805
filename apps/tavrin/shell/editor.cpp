/*
 * Stores the shell's editors by kind and passes Escape, frame ticks and deactivation on to them.
 * The first registration installs three window-wide hooks; these walk the editor array each time
 * they run, so later registrations only have to fill their place. editor_shown decides from the
 * expanded kind which editors count as visible.
 */
#include "shell/editor.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "shell/root_view.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::shell {

bool editor_shown(EditorKind kind, std::optional<EditorKind> expanded) {
  if (expanded) return *expanded == kind;
  return kind != EditorKind::PianoRoll;
}

void register_editor(const ui::Entity<RootView>& root, ui::Window& window, EditorKind kind,
                     std::shared_ptr<Editor> editor) {
  RootView& r = root.get();
  const auto at = static_cast<std::size_t>(kind);
  // Must be worked out before the editor is stored, otherwise the array would never look empty and
  // the hooks would not be installed.
  const bool first =
      std::all_of(r.editors_.begin(), r.editors_.end(), [](const auto& e) { return e == nullptr; });
  r.editors_[at] = editor;
  if (!first) return;

  // The hooks below serve every editor registered now or later.
  const auto weak = root.downgrade();
  r.root().hooks.editor_escape = widgets::with_view_or(weak, false, [&window](RootView& v) {
    const std::optional<EditorKind> expanded = v.state().expanded_editor;
    for (std::size_t i = 0; i < v.editors_.size(); ++i) {
      const auto& ed = v.editors_[i];
      if (ed && editor_shown(static_cast<EditorKind>(i), expanded) && ed->escape(window)) return true;
    }
    return false;
  });
  r.subscriptions_.push_back(window.on_frame(widgets::with_view(weak, [](RootView& v, ui::Window& w) {
    const std::optional<EditorKind> expanded = v.state().expanded_editor;
    for (std::size_t i = 0; i < v.editors_.size(); ++i) {
      // The copied pointer keeps the editor alive even if one of the calls below replaces it in
      // the array.
      const std::shared_ptr<Editor> ed = v.editors_[i];
      if (!ed) continue;
      const bool shown = editor_shown(static_cast<EditorKind>(i), expanded);
      // Comparing with the flag from the previous tick reports only the change from shown to not
      // shown. frame() still runs for editors that are not shown.
      if (v.editor_shown_[i] && !shown) ed->hidden(w);
      v.editor_shown_[i] = shown;
      ed->frame(w);
    }
  })));
  r.subscriptions_.push_back(window.on_deactivate(widgets::with_view(weak, [](RootView& v, ui::Window& w) {
    // Reaches editors that are not shown too and leaves editor_shown_ alone, so hidden() must
    // tolerate being called again.
    for (const std::shared_ptr<Editor>& ed : v.editors_)
      if (ed) ed->hidden(w);
  })));
}

}  // namespace tavrin::app::shell
