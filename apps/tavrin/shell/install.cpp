// Wiring the window to the root view: the native menu bar, the application's key bindings, the root
// focus, the frame tick, key interception, deactivation, the close request and the global actions.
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

using namespace parts;

// ---- the native menu bar ----

std::vector<ui::MenuBarMenu> native_menu_bar(DemoPace pace, const ui::Keymap& keys) {
  // A lambda cannot name itself, so it receives itself as `self` to recurse into submenus.
  // `checkable` is false for entries directly in a menu and true for those inside a submenu.
  auto convert = [&](auto& self, const std::vector<MenuEntry>& entries,
                     bool checkable) -> std::vector<ui::MenuBarItem> {
    std::vector<ui::MenuBarItem> out;
    for (const MenuEntry& e : entries) {
      switch (e.kind) {
        // An entry of this kind must carry an action, since it is dereferenced unchecked. The
        // shortcut text is looked up in the keymap passed in, and stays empty when no key is
        // bound.
        case MenuEntry::Kind::Action: {
          const std::string name(e.action->name());
          std::string shortcut;
          if (auto k = keys.keystroke_for(name)) shortcut = k->text();
          ui::MenuBarItem item = ui::MenuBarItem::action_item(e.title, name, shortcut);
          item.checkable = checkable;
          item.checked = e.checked;
          out.push_back(std::move(item));
          break;
        }
        case MenuEntry::Kind::Separator:
          out.push_back(ui::MenuBarItem::separator());
          break;
        case MenuEntry::Kind::Submenu:
          out.push_back(ui::MenuBarItem::submenu(e.title, self(self, e.entries, true)));
          break;
        case MenuEntry::Kind::System:
          break;  // the services menu exists on macOS only
      }
    }
    // A separator left at the top by a dropped system menu goes too.
    while (!out.empty() && out.front().kind == ui::MenuBarItem::Kind::Separator) out.erase(out.begin());
    return out;
  };
  std::vector<ui::MenuBarMenu> bar;
  for (const Menu& m : build_menu_bar(pace))
    bar.push_back(ui::MenuBarMenu{m.title, convert(convert, m.entries, false), true});
  return bar;
}

// ---- wiring the window ----

namespace {

// Copies the default bindings into the window's keymap. A binding without an action or context is
// passed on with that part empty, not skipped.
void bind_application_keys(ui::Keymap& keys) {
  const Keymap defaults = default_keymap();
  for (const Binding& b : defaults.bindings()) {
    std::optional<std::string_view> action;
    // Declared outside the if because `action` is a view into this string and must stay valid
    // until bind() is called.
    std::string name;
    if (b.action) {
      name = std::string(b.action->name());
      action = name;
    }
    std::optional<std::string_view> context;
    if (b.context) context = *b.context;
    (void)keys.bind(b.keys.text(), action, context);
  }
}

// Can be called repeatedly: each call rebuilds the whole bar from the current pace and keymap,
// which is how the check marks follow a change of pace.
void install_menu_bar(ui::Window& window, const ui::WeakEntity<RootView>& weak) {
  window.set_menu_bar(
      native_menu_bar(current_pace(), window.keymap()),
      widgets::with_entity(weak, [](const ui::Entity<RootView>& e, const std::string& action, ui::Window& w) {
        if (w.dispatch_action(action)) return;
        // Nothing on the focus path took it (no focus yet): the root handles it.
        auto a = Action::from_name(action);
        // Only actions known by name and marked global are run here; others are dropped without a
        // repaint.
        if (a && a->global()) {
          e.get().root().run_action(*a->global());
          e.notify();
        }
      }));
}

}  // namespace

namespace {
// One handle per thread, so focus_root has to run on the thread that ran install.
thread_local ui::FocusHandle g_root_focus;
}

// Fills in only the texts. The caller adds the directory, suggested name and filters.
ui::FileDialogOptions file_panel(std::string title, std::string accept) {
  ui::FileDialogOptions o;
  o.title = std::move(title);
  o.accept_label = std::move(accept);
  o.cancel_label = "取消";
  o.folder_label = "位置：";
  o.file_name_label = "文件名：";
  o.file_type_label = "类型：";
  return o;
}

// Does nothing until install has stored the handle.
void focus_root(ui::Window& window) {
  if (g_root_focus) window.focus(g_root_focus);
}

// Connects the view to its window. The order matters: self_ is set before the callbacks that
// capture it, the empty slots are filled before the view becomes the window's root, and keys are
// bound before the menu bar reads them. The handlers capture `window` by reference or a weak
// handle to the view, so the window must outlive the hooks stored on the root.
void install(const ui::Entity<RootView>& view, ui::Window& window) {
  RootView& v = view.get();
  g_root_focus = v.focus_;
  v.self_ = view.downgrade();
  const ui::WeakEntity<RootView> weak = v.self_;
  {
    Slots defaults = placeholder_slots(view);
    Slots& s = v.slots_;
    // A slot that was already filled is kept; only empty ones take the placeholder.
    auto fill = [](auto& slot, auto& def) {
      if (!slot) slot = std::move(def);
    };
    fill(s.browser, defaults.browser);
    fill(s.start_screen, defaults.start_screen);
    fill(s.agent_strip, defaults.agent_strip);
    fill(s.agent_log_line, defaults.agent_log_line);
    fill(s.agent_drawer, defaults.agent_drawer);
    fill(s.agent_dialog, defaults.agent_dialog);
  }
  window.set_root(view);
  window.focus(v.focus_);
  v.tempo_ = widgets::tempo_field(v.root_->state_entity(), window);
  // Lets the tempo field hand the focus back to the root view.
  v.tempo_.get().focus_root =
      widgets::with_view(weak, [](RootView& r, ui::Window& w) { w.focus(r.focus()); });
  // The platform's own alert and save panel, until the project dialogs bring theirs. Neither blocks:
  // the answer comes back through the callback on a later event.
  ShellHooks& hooks = v.root_->hooks;
  // Set only when empty, so a hook provided before install wins. The same holds for save_panel and
  // bring_to_front.
  if (!hooks.ask_unsaved) {
    hooks.ask_unsaved = [&window, weak](const UnsavedAlert& alert,
                                        std::function<void(std::optional<int>)> answer) {
      ui::AlertOptions o;
      o.level = ui::AlertOptions::Level::Warning;
      o.title = "Tavrin";
      o.text = alert.message;
      o.detail = alert.detail;
      for (std::string_view b : UnsavedAlert::kButtons) o.buttons.emplace_back(b);
      window.alert(std::move(o), [redraw = widgets::notify_view(weak), answer = std::move(answer)](
                                     std::optional<int> button, ui::Window&) {
        // The answer runs before the redraw is requested, so the repaint comes after whatever the
        // answer changed. An empty `button` is passed on as it is.
        answer(button);
        redraw();
      });
    };
  }
  if (!hooks.save_panel) {
    hooks.save_panel = [&window, weak](const SavePanel& panel,
                                       std::function<void(std::optional<std::filesystem::path>)> chosen) {
      ui::FileDialogOptions o = file_panel("保存工程", "保存");
      o.directory = panel.folder.string();
      // Without a Music folder the panel starts in the home folder.
      std::error_code ec;
      // Falls back only when the folder is exactly Music under HOME and is not a directory. With
      // HOME at /home/a, a missing /home/a/Music opens /home/a, but a missing /mnt/songs is passed
      // on unchanged. The error_code overload keeps a failed lookup from throwing.
      if (const char* home = std::getenv("HOME"); home && *home &&
                                                  !std::filesystem::is_directory(panel.folder, ec) &&
                                                  panel.folder == std::filesystem::path(home) / "Music")
        o.directory = home;
      o.suggested_name = panel.file_name;
      o.name_filters = {"Tavrin 工程 (*.tavrin)"};
      window.prompt_save_file(std::move(o), [redraw = widgets::notify_view(weak), chosen = std::move(chosen)](
                                                std::optional<std::string> path, ui::Window&) {
        // A dialog closed without a path reports nullopt, so `chosen` is called in either case.
        chosen(path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
        redraw();
      });
    };
  }
  if (!hooks.bring_to_front) hooks.bring_to_front = [&window] { window.show(); };
  // Assigned unconditionally, unlike the hooks above, so an earlier value is replaced.
  v.root_->hooks.focus_root = widgets::with_view(weak, [&window](RootView& r) { window.focus(r.focus()); });
  // The defaults are added only if no binding in the keymap names a tavrin:: action. This keeps a
  // keymap that was filled earlier from receiving them on top.
  const auto bound = window.keymap().bindings();
  if (std::none_of(bound.begin(), bound.end(),
                   [](const ui::KeyBinding& b) { return b.action && b.action->starts_with("tavrin::"); }))
    bind_application_keys(window.keymap());

  // The frame tick.
  v.subscriptions_.push_back(
      window.on_frame(widgets::with_entity(weak, [](const ui::Entity<RootView>& e, ui::Window& w) {
        RootState& r = e.get().root();
        // Refreshed before tick() so that the tick works with this frame's focus. Text inputs and
        // popup menus both count as typing focus.
        r.typing_focus = w.has_context(kContextInput) || w.has_context(kContextPopupMenu);
        const RootState::TickResult t = r.tick();
        if (t.repaint) e.notify();
        // Live values are published separately from the repaint: a moving position or meter alone
        // updates the window's live table without notifying the view.
        if (t.live_changed) {
          const Live& live = r.live();
          w.live().set(kLivePosition, static_cast<double>(live.position));
          w.live().set(kLivePlaying, live.playing ? 1.0 : 0.0);
          w.live().set(kLiveMasterLeft, live.master_peak.first);
          w.live().set(kLiveMasterRight, live.master_peak.second);
          for (std::size_t i = 0; i < live.track_peaks.size(); ++i) {
            // Keys use the zero-based index in track_peaks, so the first track writes
            // track.0.peak.left and track.0.peak.right.
            w.live().set(fmt::format("track.{}.peak.left", i), live.track_peaks[i].first);
            w.live().set(fmt::format("track.{}.peak.right", i), live.track_peaks[i].second);
          }
        }
      })));

  // Keys: the typing keyboard sees them before anyone else.
  window.set_key_interceptor(widgets::with_entity_or(
      weak, false, [](const ui::Entity<RootView>& v, const ui::KeyEvent& e, bool pressed, ui::Window& w) {
        RootState& r = v.get().root();
        if (!pressed) {
          // Only a release that ends a typed note changes what the window shows.
          const bool sounding = !e.is_repeat && !r.state().typing.held.empty();
          // `sounding` has to be read before this call, because the release may empty the set of
          // held notes. The release is then reported as not consumed, so other handlers still get
          // it.
          r.typing_key_up(e.key, e.is_repeat);
          if (sounding) v.notify();
          return false;
        }
        // Runs for each press, repeats included, before it is known whether the typing keyboard
        // wants the key.
        r.human_key_down();
        Keystroke k;
        k.mods =
            Modifiers{e.modifiers.ctrl, e.modifiers.alt, e.modifiers.shift, e.modifiers.cmd, e.modifiers.fn};
        k.key = e.key;
        const std::vector<std::string> contexts = w.context_stack();
        // Only a press taken by the typing keyboard is consumed and repainted; the context stack
        // lets it judge where the focus is.
        if (r.typing_key_down(k, contexts, e.is_repeat)) {
          v.notify();
          return true;
        }
        return false;
      }));

  v.subscriptions_.push_back(window.on_deactivate(
      widgets::with_view_notify(weak, [](RootView& r, ui::Window&) { r.root().window_deactivated(); })));

  // The repaint is requested whether or not closing is allowed, since a refused close can leave
  // something new to show.
  window.on_close_request(widgets::with_entity_or(weak, true, [](const ui::Entity<RootView>& e, ui::Window&) {
    const bool close = e.get().root().close_requested();
    e.notify();
    return close;
  }));

  // Application-wide handlers: quitting and the demo pace.
  v.subscriptions_.push_back(window.on_global_action(
      "tavrin::Quit",
      widgets::with_view_notify(weak, [](RootView& r, ui::Window&) { r.root().request_quit(); })));
  for (GlobalAction a :
       {GlobalAction::DemoPaceOff, GlobalAction::DemoPaceNormal, GlobalAction::DemoPaceSlow}) {
    // Dereferenced unchecked, so an action added to this list must also have a pace in
    // demo_pace_of.
    const DemoPace pace = *demo_pace_of(a);
    v.subscriptions_.push_back(
        window.on_global_action(std::string(global_spec(a).name), [weak, pace](ui::Window& w) {
          // The pace must be set first, because install_menu_bar reads current_pace() to build the
          // checked entries.
          set_pace(pace);
          install_menu_bar(w, weak);
          w.refresh();
        }));
  }
  // Comes last so that the shortcut texts include the keys bound above.
  install_menu_bar(window, weak);
}

}  // namespace tavrin::app::shell
