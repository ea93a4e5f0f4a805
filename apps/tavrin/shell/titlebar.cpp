// The title bar (the project, its save state, undo and redo, export, the agent chip) and the start
// screen's own title bar.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "agent/pace.hpp"
#include "agent/pump.hpp"
#include "shell/shell_menus.hpp"
#include "shell/texts.hpp"
#include "shell/view_parts.hpp"
#include "state/commands.hpp"
#include "state/frame.hpp"
#include "state/keymap.hpp"
#include "state/menus.hpp"
#include "ui/bounds.hpp"
#include "ui/live.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/numfield.hpp"
#include "widgets/panel.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell::parts {

// `id` serves as both the widget's id and its mark, so it is not moved; `tip` and `on` are used
// once and are.
Element Builder::icon_button(std::string id, std::string_view icon_name, bool enabled, std::string tip,
                             std::function<void(RootView&)> on) const {
  Element b = widgets::icon_button(id, icon_name, enabled, false).mark(id).tooltip(std::move(tip));
  // A disabled button gets no click handler at all, so `on` need not check whether its action is
  // possible.
  if (enabled)
    b.on_click(act([on = std::move(on)](RootView& v, const ui::ClickEvent&, ui::Window&) { on(v); }));
  return b;
}

Element Builder::titlebar(const Rect& r) const {
  // Read once, so that the branch taken and the text shown agree within the frame.
  const SaveState ss = save_state(state);
  Element save = ui::div().mark("save-state").flex().items_center();
  // Only the failed state is interactive: it gets an id, a pointer cursor, the error as its
  // tooltip and a click that saves again. Saved and unsaved are plain dim text under the same
  // mark.
  if (ss == SaveState::Failed) {
    save.id("save-state")
        .cursor(ui::Cursor::Pointer)
        .tooltip(state.save_error.value_or(""))
        .child(label(std::string(save_state_text(ss)), theme::kError, 12, 18))
        .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) { v.root().save(false); }));
  } else {
    save.child(label(std::string(save_state_text(ss)), theme::kTextDim, 12, 18));
  }
  // This side takes whatever width the right side leaves. `min_w(0)` lets it shrink below the
  // width of its content, as flex items otherwise refuse to, and the project name is then
  // truncated. Without it a long name would push against the undo, redo and export buttons. The
  // left padding of 96 matches `home_titlebar`, so the two bars start their content at the same
  // place.
  Element left = ui::div()
                     .flex_1()
                     .min_w(0)
                     .h_full()
                     .flex()
                     .items_center()
                     .pl(96)
                     .gap(8)
                     .overflow_hidden()
                     .child(label(state.project().name, theme::kText, 13, 20).font_weight(600).truncate())
                     .child(label("·", theme::kTextFaint, 12, 18))
                     .child(std::move(save));
  Element brand = ui::div()
                      .flex()
                      .items_center()
                      .gap(6)
                      .pr(12)
                      .child(widgets::logo("titlebar", 16))
                      .child(label("Tavrin", theme::kTextDim, 12, 18));
  // Asked anew on each build, so the buttons are enabled or dimmed according to the history as it
  // stands in this frame.
  const bool can_undo = state.doc.history.can_undo();
  const bool can_redo = state.doc.history.can_redo();
  // `flex_none` keeps this group at its full width however long the project name is. Undo and redo
  // call the state directly and drop the result, because there is nothing further for the button
  // to do with it.
  Element right =
      ui::div()
          .flex_none()
          .h_full()
          .flex()
          .items_center()
          .gap(4)
          .pr(8)
          .child(std::move(brand))
          .child(icon_button("undo", "undo-2", can_undo, "撤销  " + ui::shortcut_text("cmd-z"),
                             [](RootView& v) { (void)v.state().undo(); }))
          .child(icon_button("redo", "redo-2", can_redo, "重做  " + ui::shortcut_text("cmd-shift-z"),
                             [](RootView& v) { (void)v.state().redo(); }))
          .child(widgets::button("export", "导出", true)
                     .mark("export")
                     .w(64)
                     .px(0)
                     .tooltip("导出 WAV 或 MIDI  " + ui::shortcut_text("cmd-e"))
                     .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
                       // Export goes through the shared action, the one the action table binds to
                       // cmd-e, so the button and the shortcut start the same thing.
                       v.root().run_action(GlobalAction::ExportAudio);
                     })));
  return place(r)
      .mark("titlebar")
      .bg(rgb(theme::kWindowBg))
      .flex()
      .items_center()
      .child(std::move(left))
      .child(std::move(right));
}

// Reads no project state and attaches no handlers: apart from its rectangle the bar is the same in
// every frame. The project name, save state, undo, redo and export belong to `titlebar` alone.
Element Builder::home_titlebar(const Rect& r) const {
  return place(r)
      .mark("home-titlebar")
      .bg(rgb(theme::kWindowBg))
      .border_b(1)
      .border_color(rgb(theme::kBorder))
      .occlude()
      .flex()
      .items_center()
      .pl(96)
      .child(widgets::logo("home-titlebar", 18).mr(8))
      .child(label("Tavrin", theme::kText, 13, 20).font_weight(600))
      .child(label("·", theme::kTextFaint, 12, 18).mx(8))
      .child(label("首页", theme::kTextDim, 12, 18));
}

}  // namespace tavrin::app::shell::parts
