/*
 * Builds the main window's element tree from RootState on each render call. render() computes the
 * regions for the current viewport, then adds children from the bottom up: bars and editors, the
 * agent's pieces, canvases that only register listeners, the start screen, the dialogs, the open
 * menu and the agent's question. Builder supplies the panels, the dividers and the shell menu.
 * Handlers that change state reach the view through a weak handle and pass on to RootState, whose
 * drag, menu and screens fields decide what the next render contains.
 */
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

namespace tavrin::app::shell {

// Takes ownership of the state. It must not be null, because render() and the accessors
// dereference it directly. self_ is still empty at this point, and the callbacks render() creates
// depend on it.
RootView::RootView(std::unique_ptr<RootState> state) : root_(std::move(state)) {}

namespace parts {

// An empty slot still yields the background box, so the area is never left unpainted. The slot
// receives the same rectangle the box is placed at, and clipping keeps a view that draws past its
// area off its neighbours.
Element Builder::panel(const Rect& r, const AreaView& slot) const {
  Element box = place(r).bg(rgb(theme::kPanelBg)).overflow_hidden();
  if (slot) box.child(slot(window, r));
  return box;
}

Element Builder::divider(Divider d, const ShellLayout& l) const {
  // Indexed by the numeric value of Divider, so the names must stay in the enum's order and a new
  // divider needs an entry here.
  static constexpr std::string_view kIds[] = {"divider-browser", "divider-rack", "divider-mixer"};
  const Rect r = divider_rect(d, l);
  const std::string id(kIds[static_cast<int>(d)]);
  Element strip =
      place(r)
          .id(id)
          .mark(id)
          .cursor(d == Divider::Browser ? ui::Cursor::ResizeLeftRight : ui::Cursor::ResizeUpDown)
          .hover([](ui::Style& s) { s.background = theme::rgba(theme::kStrongBorder, 0.5f); })
          .on_mouse_down(ui::MouseButton::Left, [weak = weak, d](const ui::MouseDownEvent&, ui::Window& w) {
            // The root element takes the focus on a left press. Stopping propagation keeps a press
            // on the strip from reaching that handler as well.
            w.stop_propagation();
            widgets::with_view_notify(weak, [d](RootView& v) { v.root().press_divider(d); })();
          });
  if (root.drag == d) strip.bg(rgb(theme::kStrongBorder));
  return strip;
}

// Translates the shell's entries into the popup widget's own. They are rebuilt from the state at
// each draw, so check marks and enabled flags follow changes made while the menu is open.
Element Builder::shell_menu(const OpenMenu& m) const {
  auto entries = std::make_shared<widgets::MenuEntries>();
  for (ShellMenuEntry& e : menu_entries(m.kind, state)) {
    switch (e.kind) {
      case ShellMenuEntry::Kind::Separator:
        entries->push_back(widgets::MenuEntry::separator());
        break;
      case ShellMenuEntry::Kind::Heading:
        entries->push_back(widgets::MenuEntry::header(e.label));
        break;
      case ShellMenuEntry::Kind::Item: {
        widgets::MenuEntry item = widgets::MenuEntry::item(
            e.label,
            widgets::with_view_notify(weak, [choose = std::move(e.choose)](RootView& v, ui::Window&) {
              // An item without an action leaves the menu open. Otherwise the menu is dismissed
              // before the action runs, so the action works on a state in which the menu is
              // already closed.
              if (!choose) return;
              v.root().dismiss_menu();
              choose(v.state());
            }));
        item.checked = e.checked;
        item.enabled = e.enabled;
        entries->push_back(std::move(item));
        break;
      }
    }
  }
  widgets::PopupMenu popup;
  popup.entries = std::move(entries);
  popup.position = {m.x, m.y};
  popup.on_close = widgets::with_view_notify(weak, [](RootView& v, ui::Window&) { v.root().dismiss_menu(); });
  return popup.render(window);
}

}  // namespace parts

using namespace parts;

ui::Element RootView::render(ui::Window& window) {
  RootState& r = *root_;
  AppState& s = r.state();
  const ui::Size vp = window.viewport();
  const Regions regions = r.regions(vp.width, vp.height);
  const ShellLayout& l = regions.layout;
  Builder b{*this, r, s, self_, window};

  // The window title, handed over only when it changes.
  const std::string title = window_title(s, r.screens.home);
  if (title != r.title) {
    window.set_title(title);
    r.title = title;
  }

  Element root =
      ui::div()
          .id("root")
          .key_context(std::string(kContextMain))
          .track_focus(focus_)
          .size_full()
          .relative()
          .bg(rgb(theme::kWindowBg))
          .font_family("PingFang SC")
          .text_size(13)
          .line_height(20)
          .text_color(rgb(theme::kText))
          .on_mouse_down(ui::MouseButton::Left,
                         [focus = focus_](const ui::MouseDownEvent&, ui::Window& w) { w.focus(focus); });
  for (const GlobalActionSpec& spec : global_actions()) {
    // Application-level actions get no handler on the root element; the remaining ones end in
    // run_action.
    if (spec.handled_by == HandledBy::Application) continue;
    const GlobalAction a = spec.action;
    root.on_action(std::string(spec.name), widgets::with_view_notify(self_, [a](RootView& v, ui::Window&) {
                     // Escape is offered to the agent's pieces first. When they report that they
                     // ended something, the shell's own Escape step is skipped, so one key press
                     // cancels one thing.
                     if (a == GlobalAction::Escape && v.slots_.agent_escape && v.slots_.agent_escape())
                       return;
                     v.root().run_action(a);
                   }));
  }

  root.child(b.titlebar(l.title_bar));
  root.child(b.transport(l.transport));
  root.child(
      b.panel(l.side, slots_.browser).border_r(1).border_color(rgb(theme::kBorder)).mark("side-panel"));
  const std::optional<EditorKind> expanded = s.expanded_editor;
  // A registered editor lays itself out in the area it is given; an area without one shows its placeholder.
  auto editor_view = [&](EditorKind k) -> AreaView {
    // editors_ is indexed by EditorKind and holds null until an editor is registered. The returned
    // view captures the shared pointer, which keeps the editor alive for as long as the view
    // exists.
    if (std::shared_ptr<Editor> ed = editors_[static_cast<std::size_t>(k)]) {
      return [ed](ui::Window& w, const Rect& a) { return ed->render(w, a); };
    }
    return
        [state = root_->state_entity(), k](ui::Window&, const Rect&) { return editor_placeholder(k, state); };
  };
  // Without an expanded editor three areas are stacked, and the piano roll is not among them. The
  // marks written out here must agree with the enum values, because the expanded branch builds its
  // mark from the number. The rack and mixer dividers exist only in this layout, while the browser
  // divider is added in both.
  if (!expanded) {
    root.child(b.panel(l.top, editor_view(EditorKind::ChannelRack)).mark("editor:0"));
    root.child(b.panel(l.middle, editor_view(EditorKind::Playlist))
                   .border_t(1)
                   .border_color(rgb(theme::kBorder))
                   .mark("editor:2"));
    root.child(b.panel(l.bottom, editor_view(EditorKind::Mixer))
                   .border_t(1)
                   .border_color(rgb(theme::kBorder))
                   .mark("editor:3"));
    root.child(b.divider(Divider::Rack, l));
    root.child(b.divider(Divider::Mixer, l));
  } else {
    root.child(b.panel(l.editor_area, editor_view(*expanded))
                   .mark(fmt::format("editor:{}", static_cast<int>(*expanded))));
  }
  root.child(b.divider(Divider::Browser, l));
  root.child(b.status_bar(l.status_bar));

  // The agent's pieces.
  if (regions.strip && slots_.agent_strip)
    root.child(place(*regions.strip).mark("agent-strip").child(slots_.agent_strip(window, *regions.strip)));
  if (regions.log_line && slots_.agent_log_line)
    root.child(place(*regions.log_line).child(slots_.agent_log_line(window, *regions.log_line)));
  if (regions.drawer && slots_.agent_drawer)
    root.child(
        place(*regions.drawer).mark("agent-drawer").child(slots_.agent_drawer(window, *regions.drawer)));

  // Window-wide listeners: the divider drag and the human's input.
  const float vw = vp.width, vh = vp.height;
  // Drag listeners are added only while a divider is held. They listen on the window rather than
  // on the strip, so the drag goes on when the pointer leaves the thin strip and a release
  // anywhere ends it.
  if (r.drag) {
    root.child(ui::canvas(
        [weak = self_, vw, vh](ui::Bounds, ui::Window& w) {
          w.on_mouse_move_event([weak, vw, vh](const ui::MouseMoveEvent& e, ui::Phase ph, ui::Window&) {
            // Acting in a single phase keeps one event from being handled twice as it is
            // dispatched.
            if (ph != ui::Phase::Capture) return;
            widgets::with_entity(weak, [&](const ui::Entity<RootView>& v) {
              // Notifies only when move_divider reports a change, so a move without effect does
              // not ask for a redraw.
              if (v.get().root().move_divider(e.position.x, e.position.y, vw, vh)) v.notify();
            })();
          });
          w.on_mouse_up_event([weak](const ui::MouseUpEvent&, ui::Phase ph, ui::Window&) {
            if (ph != ui::Phase::Capture) return;
            widgets::with_view_notify(weak, [](RootView& v) { v.root().release_divider(); })();
          });
        },
        nullptr));
  }
  root.child(ui::canvas(
      [weak = self_](ui::Bounds, ui::Window& w) {
        // These listeners are present in every frame. Working in the capture phase, they see input
        // before the elements do, so a handler that stops propagation, such as the divider's, does
        // not hide it from them.
        w.on_mouse_down_event([weak](const ui::MouseDownEvent&, ui::Phase ph, ui::Window&) {
          if (ph != ui::Phase::Capture) return;
          widgets::with_view(weak, [](RootView& v) { v.root().human_mouse_down(); })();
        });
        w.on_mouse_up_event([weak](const ui::MouseUpEvent&, ui::Phase ph, ui::Window& win) {
          if (ph != ui::Phase::Capture) return;
          // Passes on whether the left button is still held, since the release may belong to
          // another button.
          widgets::with_view(weak, [&](RootView& v) { v.root().human_mouse_up(win.left_button_down()); })();
        });
        w.on_mouse_move_event([weak](const ui::MouseMoveEvent& e, ui::Phase ph, ui::Window&) {
          if (ph != ui::Phase::Capture) return;
          widgets::with_view(weak,
                             [&](RootView& v) { v.root().human_mouse_move(e.left_down || e.right_down); })();
        });
      },
      nullptr));

  // The start screen over the shell, with its own title bar.
  if (r.screens.home && slots_.start_screen) {
    // The slot may decline by returning nothing. Then the start screen's title bar is left out
    // too, and the shell stays visible.
    if (auto screen = slots_.start_screen(window, vp)) {
      root.child(b.home_titlebar(l.title_bar));
      root.child(std::move(*screen));
    }
  }
  for (const OverlayView& dialog : slots_.dialogs) {
    if (!dialog) continue;
    if (auto e = dialog(window, vp)) root.child(std::move(*e));
  }
  // Added after the dialogs, so an open menu is drawn over them.
  if (r.menu) root.child(b.shell_menu(*r.menu));
  // A confirmation the agent waits for is never hidden under the start screen or a dialog.
  if (slots_.agent_dialog) {
    if (auto e = slots_.agent_dialog(window, vp)) root.child(std::move(e->deferred(kAgentPromptLayer)));
  }
  return root;
}

}  // namespace tavrin::app::shell
