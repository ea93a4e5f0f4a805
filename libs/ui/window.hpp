// The window: one Qt window whose surface the toolkit paints with QPainter, driven by a precise 16 ms
// frame tick (re-armed after each tick). Each frame: frame callbacks and due timers run, queued entity
// effects are flushed, and if anything notified the root view renders a new element tree, which is
// laid out and painted (only the regions whose elements changed, when nothing moved); otherwise only
// what changed is repainted (hover looks, live-value canvases).
//
// Input runs through the element tree (element.hpp): mouse events by hit-testing in paint order, keys
// in this order: the typing interceptor, capture key listeners (root to focus), the key map and action
// dispatch along the focus path (the deepest key context wins; capture action listeners root to
// focus, then bubble handlers focus to root, then global handlers), bubble key listeners (focus to
// root), and last the focused text input, which also receives input-method preedit and commits.
//
// There are no nested event loops: dialogs, drags and prompts are states that frames keep drawing.
//
// Threads: the UI thread only.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "ui/clock.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/events.hpp"
#include "ui/focus.hpp"
#include "ui/keys.hpp"
#include "ui/live.hpp"
#include "ui/menu_bar.hpp"

namespace tavrin::ui {

namespace detail {
struct WindowImpl;
}

struct WindowOptions {
  std::string title = "Tavrin";
  Size size{1280, 800};
  Size min_size{0, 0};
  // Time source; the system clock when empty.
  std::shared_ptr<Clock> clock;
  // Headless mode for tests: no frame timer, no native dialogs; frames run when the test asks.
  bool headless = false;
  // Device pixel ratio override (0: the screen's).
  float device_pixel_ratio = 0;
};

// What the frames did, for tests and benchmarks.
struct FrameStats {
  std::uint64_t frames = 0;  // frame runs
  std::uint64_t builds = 0;  // element trees rendered by the root view
  std::uint64_t layouts = 0;
  std::uint64_t full_paints = 0;      // paints of the tree, partial ones included
  std::uint64_t partial_paints = 0;   // paints of the tree limited to the regions whose elements changed
  std::uint64_t live_paints = 0;      // frames that repainted only live canvases
  std::uint64_t live_canvases = 0;    // canvases repainted by those frames
  std::uint64_t retained_paints = 0;  // retained canvases drawn from their last picture
  std::uint64_t key_catch_ups = 0;    // keys that met a rebuilt tree laid out but not yet painted
};

struct FileDialogOptions {
  std::string title;
  std::string directory;
  std::string suggested_name;             // save dialogs
  std::vector<std::string> name_filters;  // "项目 (*.tavrin)"
  // The panel's own texts; an empty one keeps the toolkit's default.
  std::string accept_label;     // the confirming button: "打开", "保存"
  std::string cancel_label;     // "取消"
  std::string folder_label;     // before the folder chooser: "位置："
  std::string file_name_label;  // before the name field: "文件名："
  std::string file_type_label;  // before the filter chooser: "类型："
};

struct AlertOptions {
  // The icon beside the message (none by default).
  enum class Level : std::uint8_t { Plain, Info, Warning, Critical };
  Level level = Level::Plain;
  std::string title;
  std::string text;
  std::string detail;
  std::vector<std::string> buttons;  // up to three; the first is the default
};

// A prompt waiting for an answer (headless windows keep them for the test to answer).
struct PendingPrompt {
  enum class Kind : std::uint8_t { OpenFile, SaveFile, Alert };
  Kind kind = Kind::Alert;
  FileDialogOptions file;
  AlertOptions alert;
};

// The look of a text tooltip unless the window sets another: a small dark box with one line of text.
Element default_tooltip(const std::string& text);

class Window {
 public:
  explicit Window(WindowOptions options = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // ---- content
  template <class T>
  void set_root(const Entity<T>& view) {
    set_root_fn([view](Window& w) { return view.update([&](T& v) { return v.render(w); }); });
  }
  void set_root_fn(std::function<Element(Window&)> render);
  // Rebuild at the next frame (as after a notify).
  void refresh();
  // Repaint at the next frame without rebuilding.
  void request_repaint();

  // ---- the native window
  void show();
  void close();
  void set_title(std::string_view title);
  Size viewport() const;
  float device_pixel_ratio() const;
  void set_menu_bar(std::vector<MenuBarMenu> menus,
                    std::function<void(const std::string& action, Window&)> on_activate);
  // The bar as installed (read back from the native menus; titles without the shortcut hints).
  std::vector<MenuBarMenu> menu_bar() const;
  // Triggers the entry reached by titles (menu, [submenu…], entry) as if chosen; false when absent or
  // disabled.
  bool activate_menu_entry(const std::vector<std::string>& path);
  // Called when the person asks to close the window; return true to let it close now.
  void on_close_request(std::function<bool(Window&)> fn);
  bool is_closed() const;

  // ---- time
  const Clock& clock() const;
  Nanos now() const;
  // Runs each frame tick (16 ms), before the frame is drawn.
  Subscription on_frame(std::function<void(Window&)> fn);
  // Runs each time the window stops being the active window (after its gestures ended).
  Subscription on_deactivate(std::function<void(Window&)> fn);
  // True while the window ends its gestures because it stopped being active (the release it sends then
  // is not a person's): views whose gestures must not commit on deactivation abort instead.
  bool deactivating() const;
  // Runs once, at the first frame tick `delay` after now.
  Subscription after(Millis delay, std::function<void(Window&)> fn);

  // ---- element state kept across frames by key; dropped after a frame that does not use it
  template <class T, class F>
  Entity<T> keyed_state(const std::string& key, F&& init) {
    if (auto* slot = keyed_state_slot(key, std::type_index(typeid(T)))) {
      if (slot->has_value()) return std::any_cast<Entity<T>>(*slot);
      Entity<T> e = std::forward<F>(init)();
      *slot = e;
      return e;
    }
    return std::forward<F>(init)();
  }

  // ---- focus
  void focus(const FocusHandle& h);
  void blur();
  FocusHandle focused() const;
  bool is_focused(const FocusHandle& h) const { return h && focused() == h; }
  // Whether the focused element is `h`'s element or inside it (at the last layout).
  bool contains_focus(const FocusHandle& h) const;
  Subscription on_focus_in(const FocusHandle& h, std::function<void(Window&)> fn);
  Subscription on_focus_out(const FocusHandle& h, std::function<void(Window&)> fn);
  // The key contexts on the focus path, outermost first (at the last layout).
  std::vector<std::string> context_stack() const;
  bool has_context(std::string_view context) const;

  // ---- keys and actions
  Keymap& keymap();
  // Sees every key press and release first; returning true consumes it.
  void set_key_interceptor(std::function<bool(const KeyEvent&, bool pressed, Window&)> fn);
  // Dispatches an action along the focus path, then to the global handlers; true when handled.
  bool dispatch_action(std::string_view action);
  Subscription on_global_action(std::string action, ActionHandler h);

  // ---- inside handlers
  void stop_propagation();
  void prevent_default();
  bool default_prevented() const;
  // In an action handler: let the action go on to outer handlers.
  void propagate();

  // ---- window-wide pointer listeners, registered while painting; they last until the next paint
  void on_mouse_move_event(std::function<void(const MouseMoveEvent&, Phase, Window&)> fn);
  void on_mouse_up_event(std::function<void(const MouseUpEvent&, Phase, Window&)> fn);
  void on_mouse_down_event(std::function<void(const MouseDownEvent&, Phase, Window&)> fn);

  // ---- cursor: shown instead of the hovered element's while set (a drag that left its handle)
  void set_cursor_override(std::optional<Cursor> cursor);
  // The cursor the pointer shows now.
  Cursor cursor() const;

  // ---- pointer state
  Point mouse_position() const;
  Modifiers modifiers() const;
  bool left_button_down() const;

  // ---- drag and drop
  bool has_active_drag() const;
  template <class T>
  const T* active_drag() const {
    const std::any* a = active_drag_payload(std::type_index(typeid(T)));
    return a ? std::any_cast<std::shared_ptr<const T>>(*a).get() : nullptr;
  }
  void cancel_drag();

  // ---- live values (the repaint-only path)
  LiveValues& live();

  // ---- text input targets (the toolkit's text input registers itself; custom editors may too)
  // Registered while painting for the focus handle's element; valid until the next paint. The focused
  // handle's target receives typed text and input-method preedit and commits.
  struct InputHandler {
    std::function<void(std::string_view text, Window&)> insert;
    std::function<void(std::string_view preedit, Window&)> preedit;
    Bounds caret;  // for the input method's candidate window
  };
  void register_input_handler(const FocusHandle& h, InputHandler handler);

  // ---- tooltips: how `Element::tooltip(text)` looks (the default is `default_tooltip`)
  void set_tooltip_builder(std::function<Element(const std::string& text)> build);

  // ---- clipboard
  std::string read_clipboard() const;
  void write_clipboard(std::string_view text);

  // ---- native prompts (never block: the answer comes back through the callback)
  void prompt_open_file(FileDialogOptions o,
                        std::function<void(std::optional<std::string> path, Window&)> done);
  void prompt_save_file(FileDialogOptions o,
                        std::function<void(std::optional<std::string> path, Window&)> done);
  // The callback receives the index of the chosen button, or none when dismissed.
  void alert(AlertOptions o, std::function<void(std::optional<int> button, Window&)> done);
  // Headless windows: the prompt waiting for an answer, and its answer.
  std::optional<PendingPrompt> pending_prompt() const;
  void answer_file_prompt(std::optional<std::string> path);
  void answer_alert(std::optional<int> button);

  // ---- frames (the timer calls this; tests through the harness)
  void run_frame();
  FrameStats stats() const;

  detail::WindowImpl& impl() { return *impl_; }
  const detail::WindowImpl& impl() const { return *impl_; }

 private:
  std::any* keyed_state_slot(const std::string& key, std::type_index type);
  const std::any* active_drag_payload(std::type_index type) const;
  std::unique_ptr<detail::WindowImpl> impl_;
};

}  // namespace tavrin::ui
