// Internal: the window's state and its Qt widgets.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/detail/node.hpp"
#include "ui/detail/paint_context.hpp"
#include "ui/window.hpp"

class QMenuBar;

namespace tavrin::ui::detail {

// A list of callbacks that subscriptions can leave safely even after the window is gone.
template <class Fn>
struct Registry {
  struct Entry {
    std::uint64_t token;
    Fn fn;
  };
  std::shared_ptr<std::vector<Entry>> entries = std::make_shared<std::vector<Entry>>();
  std::uint64_t next = 1;
  Subscription add(Fn fn) {
    const auto t = next++;
    entries->push_back({t, std::move(fn)});
    std::weak_ptr<std::vector<Entry>> weak = entries;
    return Subscription([weak, t] {
      if (auto s = weak.lock()) std::erase_if(*s, [&](const Entry& e) { return e.token == t; });
    });
  }
  std::vector<Entry> snapshot() const { return *entries; }
  bool contains(std::uint64_t t) const {
    for (auto& e : *entries)
      if (e.token == t) return true;
    return false;
  }
};

class Surface;
class HostWindow;

inline Bounds unite_bounds(Bounds a, Bounds b) {
  const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  return Bounds{l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

struct LiveCanvas {
  Node* node = nullptr;
  Bounds bounds;
  Bounds clip;
  float opacity = 1;
  QImage underlay;
  bool has_underlay = false;
  bool overlapped = false;
  std::vector<std::string> keys;
  std::optional<Bounds> drawn;  // the areas the last paint marked
};

struct WindowImpl final : LiveValues {
  WindowImpl(Window& owner, WindowOptions options);
  ~WindowImpl() override;

  Window& w;
  WindowOptions opts;
  std::shared_ptr<Clock> clock;
  std::unique_ptr<QMainWindow> qwin;  // our HostWindow
  QWidget* surface = nullptr;         // our Surface
  QImage backing;
  Size viewport;
  float dpr = 1;
  bool closed = false;

  std::function<Element(Window&)> render;
  NodePtr root;
  std::vector<Node*> layers;  // deferred elements by priority
  NodePtr tooltip_layer;
  NodePtr ghost_layer;
  std::uint64_t seen_generation = ~std::uint64_t{0};
  bool need_build = true;
  bool need_layout = true;
  bool need_paint = true;
  std::uint64_t layout_gen = 0;
  FrameStats stats;

  // ---- hit testing and listeners (rebuilt at each layout/paint)
  struct Hitbox {
    Node* node;
    Bounds b;
  };
  std::vector<Hitbox> hitboxes;
  std::vector<Node*> order;                 // nodes with pointer handlers, paint order
  std::vector<Node*> hits;                  // topmost first
  std::unordered_set<std::string> hovered;  // keys
  std::unordered_set<std::string> active;   // keys
  std::unordered_map<std::string, Node*> by_key;
  std::unordered_map<std::uint64_t, Node*> focus_nodes;
  std::unordered_map<std::string, ScrollHandle> scroll_by_key;

  std::vector<std::function<void(const MouseDownEvent&, Phase, Window&)>> win_down;
  std::vector<std::function<void(const MouseUpEvent&, Phase, Window&)>> win_up;
  std::vector<std::function<void(const MouseMoveEvent&, Phase, Window&)>> win_move;
  bool live_painting = false;
  bool caret_moved = false;  // the focused field's caret, during a live paint
  int dispatching = 0;
  std::optional<Cursor> cursor_override;

  // ---- event state
  bool stopped = false;
  bool prevented = false;
  bool propagate_flag = false;
  Point mouse{-1, -1};
  Modifiers mods;
  bool left_down = false;
  bool right_down = false;
  Nanos last_down_time{0};
  Point last_down_pos{-1000, -1000};
  MouseButton last_down_button = MouseButton::Left;
  int click_count = 0;
  MouseDownEvent last_down;
  std::unordered_set<std::string> pending_clicks;

  // ---- drag and drop
  struct Drag {
    std::string source_key;
    DragSource source;
    Point start;
    Point grab_offset;
    bool active = false;
  };
  std::optional<Drag> drag;
  bool ghost_moved = false;

  // ---- focus, keys, actions
  FocusHandle focused;
  struct FocusListener {
    std::uint64_t focus_id;
    bool in;
    std::function<void(Window&)> fn;
  };
  Registry<FocusListener> focus_listeners;
  std::vector<std::pair<std::uint64_t, bool>> focus_events;
  Keymap keymap;
  std::function<bool(const KeyEvent&, bool, Window&)> interceptor;
  struct GlobalAction {
    std::string name;
    ActionHandler fn;
  };
  Registry<GlobalAction> global_actions;
  std::unordered_map<std::uint64_t, Window::InputHandler> input_handlers;
  // The modal layers in the tree, oldest first: each with the focus it took the keyboard from.
  struct OpenModal {
    std::string key;
    FocusHandle handle;
    FocusHandle before;
  };
  std::vector<OpenModal> modals;
  std::unordered_map<std::string, FocusHandle> modal_handles;  // by element key
  FocusHandle settled_focus;  // the focus as the last layout found it in the tree

  // ---- time
  Registry<std::function<void(Window&)>> frame_callbacks;
  Registry<std::function<void(Window&)>> deactivate_callbacks;
  bool deactivating = false;  // while the window ends its gestures for a deactivation
  struct Timer {
    Nanos due;
    std::function<void(Window&)> fn;
  };
  Registry<Timer> timers;

  // ---- keyed element state
  struct Keyed {
    std::type_index type;
    std::any value;
    bool used;
  };
  std::map<std::string, Keyed> keyed;

  // ---- tooltips
  std::string tooltip_key;
  Nanos tooltip_since{0};
  bool tooltip_shown = false;
  Bounds tooltip_anchor;  // the bounds of the element whose tooltip is shown, when it was shown
  std::function<Element(const std::string&)> tooltip_builder;

  // ---- live values
  std::unordered_map<std::string, double> live_values;
  std::unordered_set<std::string> live_dirty;
  std::unordered_set<std::string> live_known;  // canvas keys known to read live values
  // The last picture of each retained canvas (Element::retain), by key.
  struct Retained {
    std::uint64_t revision = 0;
    Bounds bounds, clip;
    float opacity = 1, dpr = 1;
    QRect device;
    QImage picture;
    bool seen = false;
  };
  std::unordered_map<std::string, Retained> retained;
  std::vector<LiveCanvas> live_canvases;
  Node* painting_canvas = nullptr;
  std::vector<std::string> painting_keys;
  void set(std::string_view key, double value) override;
  double read(std::string_view key) override;
  void touch(std::string_view key) override;

  // ---- menus and prompts
  std::function<void(const std::string&, Window&)> on_menu;
  std::function<bool(Window&)> on_close;
  std::optional<PendingPrompt> prompt;
  std::function<void(std::optional<std::string>, Window&)> prompt_file_done;
  std::function<void(std::optional<int>, Window&)> prompt_alert_done;

  // ---- operations
  void build();
  void layout();
  void prepaint();
  void place_ghost();
  void collect();
  void compute_hits();
  void update_hover();
  PaintContext paint_context(QPainter& p);
  // Paints the tree: only the regions whose elements changed since the last paint when its layout is
  // the same, else the whole of it.
  void full_paint();
  bool live_paint();
  // The regions whose pixels change from the tree last painted to this one (sets each node's
  // `painted_look`); none when the whole window should be painted.
  std::optional<std::vector<Bounds>> damage();
  void diff_node(const Node& o, Node& n, Bounds oclip, Bounds nclip, std::vector<Bounds>& out);
  // Where `n` and what it contains may paint, within `clip`; `is_new` sets their `painted_look`.
  Bounds damage_subtree(Node& n, Bounds clip, bool is_new);
  Look look_of(const Node& n) const;
  // The tree as the last paint drew it, with what it was drawn on.
  NodePtr painted_root, painted_tooltip, painted_ghost;
  QSize painted_size;
  // What canvases read besides their element changed since the last paint (a layout, the focus, a drag,
  // a repaint asked for, live values): each canvas paints again even where the tree is the one painted.
  bool canvases_stale = false;
  // The live canvases of the last paint by key, and those of them a partial paint draws again over
  // their kept backdrop (nothing under or over them changed) instead of repainting what lies beneath.
  std::unordered_map<std::string, LiveCanvas> kept_live;
  std::unordered_set<std::string> live_redraw;
  bool redo_whole = false;              // a partial paint met a canvas it could not draw alone
  std::optional<Bounds> redrawn_alone;  // where those canvases drew
  void paint_node(Node& n, PaintContext& cx);
  void paint_text_node(const Node& n, const Bounds& content, Painter& painter, PaintContext& cx);
  void paint_canvas_node(Node& n, const Bounds& clip, Painter& painter, PaintContext& cx);
  void paint_children(Node& n, const Style& s, Painter& painter, PaintContext& cx);
  Style effective_style(const Node& n) const;
  bool is_hit(const Node* n) const;
  std::vector<Node*> focus_path() const;
  // After a layout: a modal layer that appeared takes the keyboard, one that went gives it back.
  void settle_modals(const std::vector<Node*>& present);
  void settle();  // after each event: focus events, effects
  // After a menu of the menu bar closed: the drawing surface takes the keyboard back from the bar.
  void return_keyboard_from_menu_bar(QMenuBar* bar);
  // Build (when notified), lay out and paint as a frame does, without its callbacks and timers.
  void refresh();
  // The first half of `refresh`: build (when notified) and lay out, with the focus moves they bring.
  void prepare();
  // The second half: paint the whole tree when it changed, else the live canvases whose values did.
  void paint_frame();
  // Before a press, a release or a key: when an earlier event changed what the window shows, `refresh` first,
  // so the event meets the tree and the window-wide listeners (registered while painting, like a drag's
  // release) that the earlier event made. A quick click or a touchpad tap brings its press and its
  // release within one frame.
  void catch_up();
  // Before a key or an input-method event: the tree built and laid out, its hit regions collected, but
  // no pixels drawn (the next frame draws once however many keys came). The keyboard's handlers come from
  // the last paint (a text input registers its own every paint); a canvas that paint never saw may
  // register one, so a tree with such a canvas is painted first, as `catch_up` does.
  void catch_up_keys();
  // The canvases (by key) of the tree as last collected, and of the tree the last full paint drew.
  std::unordered_set<std::string> canvas_keys, painted_canvases;
  // A key met a tree no paint has drawn yet: a pointer event paints it first, for the listeners its
  // canvases register.
  bool unpainted_tree = false;
  // The cursor the pointer shows now: the override, a running element drag's, or the hovered one's.
  Cursor shown_cursor() const;
  void update_cursor();

  void native_mouse_down(Point p, MouseButton b, Modifiers m);
  void native_mouse_up(Point p, MouseButton b, Modifiers m);
  void native_mouse_move(Point p, Modifiers m, bool left, bool right);
  void native_wheel(Point p, Point delta, Modifiers m, bool precise);
  // A modifier key alone: nothing when the modifiers are unchanged.
  void native_modifiers(Modifiers m);
  void native_pinch(Point p, float delta, Modifiers m);
  void native_key(const KeyEvent& e, bool pressed);
  void native_ime(const std::string& commit, const std::string& preedit);
  void native_resize(Size s);
  void native_leave();
  void native_deactivate();
  void present(std::optional<Bounds> dirty);
  void start_timer();
};

}  // namespace tavrin::ui::detail
