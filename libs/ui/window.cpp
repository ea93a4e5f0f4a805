// The frame loop and the window's API: building and laying out the element tree, hit testing and
// hover, the `Window` calls, and each frame's timers, tooltips and refresh.
#include "ui/window.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/detail/text.hpp"
#include "ui/detail/window_impl.hpp"
#include "ui/paint.hpp"

namespace tavrin::ui {
namespace detail {

// ---------------------------------------------------------------- build and layout

namespace {

// Gives the subtree its keys: the path of ids from the root, with "#" and the index for a child
// without an id, such as "/sidebar/#2". State kept between frames is found by these keys, as nodes
// are replaced on a rebuild. An element without an id that changes its index therefore loses such
// state. Parent links and the lookup tables are filled on the way; for equal keys the later node
// wins in by_key.
void assign_keys(Node& n, std::string key_in, WindowImpl& w, std::vector<Node*>& layers) {
  n.key = std::move(key_in);
  const std::string& key = n.key;
  w.by_key[key] = &n;
  // A modal without a focus handle gets one stored under its key, so the same modal keeps the same
  // handle over rebuilds and settle_modals recognises it.
  if (n.modal && !n.focus) {
    FocusHandle& h = w.modal_handles[key];
    if (!h) h = FocusHandle::create();
    n.focus = h;
  }
  if (n.focus) w.focus_nodes[n.focus.id()] = &n;
  // A scrolling element without its own handle borrows one kept by key, which carries its scroll
  // position into the next tree.
  if (!n.scroll && (n.style.overflow_x == Overflow::Scroll || n.style.overflow_y == Overflow::Scroll)) {
    auto it = w.scroll_by_key.find(key);
    if (it == w.scroll_by_key.end()) it = w.scroll_by_key.emplace(key, ScrollHandle()).first;
    n.scroll = it->second;
  }
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    Node& c = *n.children[i];
    c.parent = &n;
    std::string ck;
    // Room for the slash, the "#" and up to 20 digits of an index.
    ck.reserve(key.size() + 2 + (c.id.empty() ? 20 : c.id.size()));
    ck += key;
    ck += '/';
    if (c.id.empty()) {
      ck += '#';
      ck += std::to_string(i);
    } else {
      ck += c.id;
    }
    if (c.deferred) layers.push_back(&c);
    assign_keys(c, std::move(ck), w, layers);
  }
}

}  // namespace

// Renders a new tree, dropping the old one. Keyed state is swept around the call: the flags are
// cleared, keyed_state_slot sets them during rendering, and slots not asked for are erased. Nodes
// of the new tree have no keys or bounds yet, so a layout has to follow.
void WindowImpl::build() {
  for (auto& [k, v] : keyed) v.used = false;
  Element e = render ? render(w) : div();
  root = e.node();
  std::erase_if(keyed, [](const auto& kv) { return !kv.second.used; });
  ++stats.builds;
  need_build = false;
  need_layout = true;
}

// Keys come first, then the modals, then positions, and last the tooltip and the ghost, because
// each stage reads what the one before filled in. Without a tree it does nothing and leaves
// need_layout set.
void WindowImpl::layout() {
  if (!root) return;
  // These tables hold raw pointers into the tree, so they are emptied before being filled from the
  // present one.
  by_key.clear();
  focus_nodes.clear();
  layers.clear();
  root->parent = nullptr;
  assign_keys(*root, "", *this, layers);
  // Stable, so layers of equal priority keep their tree order and the later one lies on top.
  std::stable_sort(layers.begin(), layers.end(),
                   [](const Node* a, const Node* b) { return *a->deferred < *b->deferred; });
  // Host layers: the tooltip and the drag ghost.
  if (tooltip_layer) {
    tooltip_layer->parent = nullptr;
    std::vector<Node*> ignored;
    // Tree keys are empty or begin with "/", so the "!" prefix cannot collide with them.
    assign_keys(*tooltip_layer, "!tooltip", *this, ignored);
  }
  if (ghost_layer) {
    ghost_layer->parent = nullptr;
    std::vector<Node*> ignored;
    assign_keys(*ghost_layer, "!ghost", *this, ignored);
  }
  // Scroll positions and live-canvas marks of elements that are gone are forgotten.
  std::erase_if(scroll_by_key, [&](const auto& kv) { return !by_key.contains(kv.first); });
  std::erase_if(modal_handles, [&](const auto& kv) { return !by_key.contains(kv.first); });
  {
    // The modal layers in paint order: the tree's own, then the deferred layers by priority.
    std::vector<Node*> present;
    auto visit = [&](auto& self, Node& n, bool layer_root) -> void {
      // Deferred nodes are skipped inside the tree and visited as layer roots, so a modal is not
      // listed twice.
      if (n.deferred && !layer_root) return;
      if (n.modal) present.push_back(&n);
      for (auto& c : n.children) self(self, *c, false);
    };
    visit(visit, *root, true);
    for (Node* l : layers) visit(visit, *l, true);
    // Needs focus_nodes and the parent links from assign_keys. It may move the focus, which
    // prepare reports after the layout.
    settle_modals(present);
  }
  std::erase_if(live_known, [&](const std::string& k) { return !by_key.contains(k); });
  ++layout_gen;
  layout_root(*root, viewport, layout_gen);
  for (Node* l : layers) layout_layer(*l, viewport, layout_gen);
  if (tooltip_layer) {
    // A tooltip hides when its element moved or is gone (a layout change); the element now under the
    // pointer shows its own after the usual rest.
    auto it = by_key.find(tooltip_key);
    // Compared after the tree got its new bounds; the anchor holds the element's bounds from when
    // the tooltip appeared.
    if (it == by_key.end() || !(it->second->bounds == tooltip_anchor)) {
      tooltip_layer.reset();
      tooltip_shown = false;
      tooltip_key.clear();
      tooltip_since = clock->now();
    }
  }
  if (tooltip_layer) {
    // The first pass finds the tooltip's size, which the placement below needs; the second lays it
    // out at the chosen spot.
    layout_layer(*tooltip_layer, viewport, layout_gen);
    // Below-right of the pointer, kept inside the window.
    float x = mouse.x + 8, y = mouse.y + 20;
    const Size s = tooltip_layer->size;
    // In a window 800 wide with the pointer at 750, a tooltip 120 wide would start at 758 and end
    // at 878, so it moves to 676.
    if (x + s.width > viewport.width - 4) x = std::max(4.0F, viewport.width - 4 - s.width);
    // At the bottom it flips above the pointer: with a height of 600, the pointer at 580 and a
    // tooltip 28 high, y becomes 544. Neither coordinate goes below 4.
    if (y + s.height > viewport.height - 4) y = std::max(4.0F, mouse.y - 8 - s.height);
    tooltip_layer->style.inset.left = Length::px(x);
    tooltip_layer->style.inset.top = Length::px(y);
    layout_layer(*tooltip_layer, viewport, layout_gen);
  }
  place_ghost();
  ++stats.layouts;
  need_layout = false;
  need_paint = true;
  // Canvases may read what a layout settles (scroll positions).
  canvases_stale = true;
  // A drag whose source disappeared ends.
  if (drag && !by_key.contains(drag->source_key)) {
    drag.reset();
    ghost_layer.reset();
  }
}

// Keeps the grabbed point under the pointer: at mouse x 300 with a grab offset of 12 the ghost's
// left is 288. It lays out the ghost alone under a new generation, so a pointer move during a drag
// needs no layout of the tree.
void WindowImpl::place_ghost() {
  ghost_moved = false;
  if (!ghost_layer || !drag) return;
  ghost_layer->style.inset.left = Length::px(mouse.x - drag->grab_offset.x);
  ghost_layer->style.inset.top = Length::px(mouse.y - drag->grab_offset.y);
  layout_layer(*ghost_layer, viewport, ++layout_gen);
}

// Publishes marked bounds and runs the prepaint hooks on settled positions, parents before
// children, the tree before its layers. The hooks fill what painting reads, such as the text
// input's shared style.
void WindowImpl::prepaint() {
  auto visit = [&](auto& self, Node& n, bool layer_root) -> void {
    if (n.deferred && !layer_root) return;
    if (!n.mark.empty()) set_bounds(n.mark, n.bounds);
    if (n.prepaint) n.prepaint(n.bounds, w);
    for (auto& c : n.children) self(self, *c, false);
  };
  if (root) visit(visit, *root, true);
  for (Node* l : layers) visit(visit, *l, true);
}

// Lists interactive nodes in paint order, each with its bounds cut to what its ancestors let show;
// a part scrolled out of view thus takes no pointer. Deferred layers start again from the whole
// viewport and escape the clip of the element they were declared in.
void WindowImpl::collect() {
  hitboxes.clear();
  order.clear();
  canvas_keys.clear();
  const Bounds all{0, 0, viewport.width, viewport.height};
  auto visit = [&](auto& self, Node& n, Bounds clip, bool layer_root) -> void {
    if (n.deferred && !layer_root) return;
    if (n.interactive()) {
      hitboxes.push_back({&n, n.bounds.intersect(clip)});
      order.push_back(&n);
    }
    if (n.kind == NodeKind::Canvas) canvas_keys.insert(n.key);
    Bounds cc = clip;
    if (n.style.overflow_x != Overflow::Visible || n.style.overflow_y != Overflow::Visible)
      cc = clip.intersect(n.bounds);
    for (auto& c : n.children) self(self, *c, cc, false);
  };
  if (root) visit(visit, *root, all, true);
  for (Node* l : layers) visit(visit, *l, all, true);
  if (tooltip_layer) {
    // Tooltips are not hoverable: they take no pointer events.
  }
}

// Walks the hitboxes backwards, so the topmost node comes first in hits. An occluding node is
// itself hit but hides what lies under it.
void WindowImpl::compute_hits() {
  hits.clear();
  for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
    if (!it->b.contains(mouse)) continue;
    hits.push_back(it->node);
    if (it->node->occlude) break;
  }
}

bool WindowImpl::is_hit(const Node* n) const {
  return std::find(hits.begin(), hits.end(), n) != hits.end();
}

// Compares the hit nodes with the previous set by key, so a rebuild that puts new nodes under the
// same keys causes no leave and enter. It relies on hitboxes and order from the latest collect.
void WindowImpl::update_hover() {
  compute_hits();
  std::unordered_set<std::string> now;
  for (Node* n : hits) now.insert(n->key);
  if (now == hovered) return;
  bool restyle = false;
  std::vector<std::pair<Node*, bool>> changes;
  for (Node* n : order) {
    const bool was = hovered.contains(n->key), is = now.contains(n->key);
    if (was == is) continue;
    // A repaint is asked for just when a changed node can look different by it.
    if (n->hover_style || !n->drag_over.empty()) restyle = true;
    // Gathered first and called below, once hovered and the tooltip state are up to date, so
    // handlers see the new state.
    if (!n->hover_handlers.empty()) changes.emplace_back(n, is);
  }
  hovered = std::move(now);
  // Tooltip: the topmost hovered element with one.
  std::string tip_key;
  for (Node* n : hits) {
    if (n->tooltip_text || n->tooltip_build) {
      tip_key = n->key;
      break;
    }
  }
  if (tip_key != tooltip_key) {
    // A different element restarts the rest time that run_frame measures, and a tooltip already
    // showing is taken down.
    tooltip_key = tip_key;
    tooltip_since = clock->now();
    tooltip_shown = false;
    if (tooltip_layer) {
      tooltip_layer.reset();
      need_layout = true;
    }
  }
  if (restyle) need_paint = true;
  for (auto& [n, is] : changes) {
    for (auto& h : n->hover_handlers) h(is, w);
  }
  update_cursor();
}

// Works on a copy, so the node's own style stays as built. Later layers override earlier ones:
// hover, then active, then the drag-over style for a payload of the matching type.
Style WindowImpl::effective_style(const Node& n) const {
  Style s = n.style;
  const bool hov = hovered.contains(n.key);
  if (n.hover_style && hov) n.hover_style(s);
  if (n.active_style && active.contains(n.key)) n.active_style(s);
  if (drag && drag->active && hov) {
    for (auto& [t, f] : n.drag_over) {
      if (t == drag->source.type && f) f(s);
    }
  }
  return s;
}

// Matches the open modals against those in the new tree, moving the keyboard into new ones and
// back when they go. A modal is known by key and handle together, so a changed handle counts as
// one closed and another opened.
void WindowImpl::settle_modals(const std::vector<Node*>& present) {
  auto in_tree = [&](const FocusHandle& h) { return h && focus_nodes.contains(h.id()); };
  auto inside = [&](const FocusHandle& h, const Node* modal) {
    if (!in_tree(h)) return false;
    for (const Node* n = focus_nodes.at(h.id()); n != nullptr; n = n->parent) {
      if (n == modal) return true;
    }
    return false;
  };
  // Gone, newest first: the focus it holds (or that went with it) goes back where it was before.
  for (auto it = modals.rbegin(); it != modals.rend();) {
    const bool still = std::any_of(present.begin(), present.end(), [&](const Node* n) {
      return n->key == it->key && n->focus == it->handle;
    });
    if (still) {
      ++it;
      continue;
    }
    if (!focused || focused == it->handle || !in_tree(focused)) {
      if (in_tree(it->before))
        w.focus(it->before);
      else
        w.blur();
    }
    // Erasing through a reverse iterator: next(it).base() points at the same element, and the
    // result wraps to the next older one.
    it = std::reverse_iterator(modals.erase(std::next(it).base()));
  }
  // New: takes the keyboard unless the focus is already inside it (a field it focused as it opened).
  for (Node* n : present) {
    const bool known = std::any_of(modals.begin(), modals.end(), [&](const OpenModal& m) {
      return m.key == n->key && m.handle == n->focus;
    });
    if (known) continue;
    const bool has_focus = inside(focused, n);
    // If the modal focused its own field while rendering, the earlier focus is already
    // overwritten; settled_focus still has it from the last layout.
    const FocusHandle before = !has_focus && in_tree(focused) ? focused : settled_focus;
    modals.push_back(OpenModal{n->key, n->focus, before});
    if (!has_focus) w.focus(n->focus);
  }
  if (in_tree(focused)) settled_focus = focused;
}

// The path from the root to the focused node. With no focus, or a focus whose node is not in the
// tree, it holds the root alone, so root-level actions and key contexts still work; without a tree
// it is empty.
std::vector<Node*> WindowImpl::focus_path() const {
  std::vector<Node*> path;
  Node* n = nullptr;
  if (focused) {
    auto it = focus_nodes.find(focused.id());
    if (it != focus_nodes.end()) n = it->second;
  }
  if (!n) n = root.get();
  for (; n; n = n->parent) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace detail

// ---------------------------------------------------------------- Window

using detail::Node;
using detail::WindowImpl;

Window::Window(WindowOptions options) : impl_(std::make_unique<WindowImpl>(*this, std::move(options))) {
  impl_->start_timer();
}

Window::~Window() = default;

void Window::set_root_fn(std::function<Element(Window&)> render) {
  impl_->render = std::move(render);
  impl_->need_build = true;
}
// Marks the build and returns; the work is done in the next prepare, so several calls before it
// cost one build.
void Window::refresh() {
  impl_->need_build = true;
}
// Paints again, canvases included, from the tree as it stands.
void Window::request_repaint() {
  impl_->need_paint = true;
  impl_->canvases_stale = true;
}

void Window::show() {
  // A headless window has nothing to show.
  if (impl_->opts.headless) return;
  // The size of the options is the drawing surface's: a menu bar installed before showing comes on top.
  if (!impl_->qwin->isVisible()) {
    const QWidget* bar = impl_->qwin->menuWidget();
    const int extra = bar != nullptr ? bar->sizeHint().height() : 0;
    const int width = static_cast<int>(impl_->opts.size.width);
    const int height = static_cast<int>(impl_->opts.size.height) + extra;
    impl_->qwin->resize(width, height);
    // Centred on the screen it opens on (the one under the pointer, else the primary one); a window
    // manager may still place it elsewhere.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      const QRect area = screen->availableGeometry();
      impl_->qwin->move(area.x() + std::max(0, (area.width() - width) / 2),
                        area.y() + std::max(0, (area.height() - height) / 2));
    }
  }
  impl_->qwin->show();
  impl_->surface->setFocus();
}
void Window::close() {
  impl_->closed = true;
  if (impl_->qwin) impl_->qwin->close();
}
void Window::set_title(std::string_view title) {
  impl_->qwin->setWindowTitle(detail::qstr(title));
}
Size Window::viewport() const {
  return impl_->viewport;
}
float Window::device_pixel_ratio() const {
  return impl_->dpr;
}
void Window::on_close_request(std::function<bool(Window&)> fn) {
  impl_->on_close = std::move(fn);
}
bool Window::is_closed() const {
  return impl_->closed;
}

const Clock& Window::clock() const {
  return *impl_->clock;
}
Nanos Window::now() const {
  return impl_->clock->now();
}
Subscription Window::on_frame(std::function<void(Window&)> fn) {
  return impl_->frame_callbacks.add(std::move(fn));
}
bool Window::deactivating() const {
  return impl_->deactivating;
}
Subscription Window::on_deactivate(std::function<void(Window&)> fn) {
  return impl_->deactivate_callbacks.add(std::move(fn));
}
// Due on the window's own clock and checked by run_frame, so it fires in the first frame at or
// after that time.
Subscription Window::after(Millis delay, std::function<void(Window&)> fn) {
  return impl_->timers.add({impl_->clock->now() + delay, std::move(fn)});
}

// State that outlives a rebuild, found by key. A slot asked for with another type is replaced by
// an empty one, and its old value is lost. A slot not asked for during a build is erased at its
// end, so the pointer should not be kept beyond that.
std::any* Window::keyed_state_slot(const std::string& key, std::type_index type) {
  auto it = impl_->keyed.find(key);
  if (it == impl_->keyed.end() || it->second.type != type) {
    it = impl_->keyed.insert_or_assign(key, WindowImpl::Keyed{type, std::any(), true}).first;
  }
  it->second.used = true;
  return &it->second.value;
}

// Changes the focus at once but queues the listeners' events, the loss before the gain; prepare
// settles the queue after a build or a layout. Focusing the same handle again does nothing, so it
// queues no events.
void Window::focus(const FocusHandle& h) {
  if (impl_->focused == h) return;
  if (impl_->focused) impl_->focus_events.emplace_back(impl_->focused.id(), false);
  impl_->focused = h;
  if (h) impl_->focus_events.emplace_back(h.id(), true);
  impl_->need_paint = true;
  impl_->canvases_stale = true;
  // Has Qt ask again whether text input is enabled for the newly focused element.
  if (impl_->surface && h && !impl_->opts.headless) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}
void Window::blur() {
  focus(FocusHandle());
}
FocusHandle Window::focused() const {
  return impl_->focused;
}
// True for the focused element's own handle and for those of its ancestors.
bool Window::contains_focus(const FocusHandle& h) const {
  if (!h || !impl_->focused) return false;
  auto path = impl_->focus_path();
  for (auto* n : path) {
    if (n->focus == h) return true;
  }
  return false;
}
Subscription Window::on_focus_in(const FocusHandle& h, std::function<void(Window&)> fn) {
  return impl_->focus_listeners.add({h.id(), true, std::move(fn)});
}
Subscription Window::on_focus_out(const FocusHandle& h, std::function<void(Window&)> fn) {
  return impl_->focus_listeners.add({h.id(), false, std::move(fn)});
}
// Outermost first, along the path that dispatch_action uses.
std::vector<std::string> Window::context_stack() const {
  std::vector<std::string> out;
  for (auto* n : impl_->focus_path()) {
    if (n->key_context) out.push_back(*n->key_context);
  }
  return out;
}
bool Window::has_context(std::string_view c) const {
  for (auto& s : context_stack()) {
    if (s == c) return true;
  }
  return false;
}

Keymap& Window::keymap() {
  return impl_->keymap;
}
void Window::set_key_interceptor(std::function<bool(const KeyEvent&, bool, Window&)> fn) {
  impl_->interceptor = std::move(fn);
}

// Runs an action in three rounds: capture handlers from the root inwards, normal handlers from the
// focused node outwards, then global ones. Capture handlers let it pass unless they call
// stop_propagation; the others consume it unless they call propagate. Returns whether it was
// consumed.
bool Window::dispatch_action(std::string_view action) {
  auto& im = *impl_;
  const auto path = im.focus_path();
  // A handler may dispatch another action or run inside an event's dispatch, so the outer flag is
  // saved and put back on each way out.
  const bool saved_stop = im.stopped;
  im.stopped = false;
  for (auto* n : path) {
    for (auto& [name, h] : n->capture_actions) {
      if (name != action) continue;
      h(*this);
      if (im.stopped) {
        im.stopped = saved_stop;
        return true;
      }
    }
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    for (auto& [name, h] : (*it)->actions) {
      if (name != action) continue;
      // Cleared before each handler, so the consent of one does not carry over to the next.
      im.propagate_flag = false;
      h(*this);
      if (!im.propagate_flag) {
        im.stopped = saved_stop;
        return true;
      }
    }
  }
  for (auto& e : im.global_actions.snapshot()) {
    // An earlier handler may have removed this one since the list was taken.
    if (e.fn.name != action || !im.global_actions.contains(e.token)) continue;
    im.propagate_flag = false;
    e.fn.fn(*this);
    if (!im.propagate_flag) {
      im.stopped = saved_stop;
      return true;
    }
  }
  im.stopped = saved_stop;
  return false;
}

Subscription Window::on_global_action(std::string action, ActionHandler h) {
  return impl_->global_actions.add({std::move(action), std::move(h)});
}

void Window::stop_propagation() {
  impl_->stopped = true;
}
void Window::prevent_default() {
  impl_->prevented = true;
}
bool Window::default_prevented() const {
  return impl_->prevented;
}
void Window::propagate() {
  impl_->propagate_flag = true;
}

void Window::on_mouse_move_event(std::function<void(const MouseMoveEvent&, Phase, Window&)> fn) {
  // A canvas painted alone runs its paint code again; adding here would double the listener it
  // registered in the last full paint.
  if (!impl_->live_painting) impl_->win_move.push_back(std::move(fn));
}
void Window::on_mouse_up_event(std::function<void(const MouseUpEvent&, Phase, Window&)> fn) {
  if (!impl_->live_painting) impl_->win_up.push_back(std::move(fn));
}
void Window::on_mouse_down_event(std::function<void(const MouseDownEvent&, Phase, Window&)> fn) {
  if (!impl_->live_painting) impl_->win_down.push_back(std::move(fn));
}

void Window::set_cursor_override(std::optional<Cursor> cursor) {
  impl_->cursor_override = cursor;
  impl_->update_cursor();
}

Cursor Window::cursor() const {
  return impl_->shown_cursor();
}

Point Window::mouse_position() const {
  return impl_->mouse;
}
Modifiers Window::modifiers() const {
  return impl_->mods;
}
bool Window::left_button_down() const {
  return impl_->left_down;
}

// A drag can exist before it becomes active, so having one is not enough.
bool Window::has_active_drag() const {
  return impl_->drag && impl_->drag->active;
}
// Null when there is no active drag or its payload has another type.
const std::any* Window::active_drag_payload(std::type_index type) const {
  if (!has_active_drag() || impl_->drag->source.type != type) return nullptr;
  return &impl_->drag->source.payload;
}
void Window::cancel_drag() {
  if (!impl_->drag) return;
  impl_->drag.reset();
  impl_->ghost_layer.reset();
  // The layout drops the ghost from the tables and leads to a repaint.
  impl_->need_layout = true;
}

LiveValues& Window::live() {
  return *impl_;
}

void Window::register_input_handler(const FocusHandle& h, InputHandler handler) {
  if (!h) return;
  auto& handlers = impl_->input_handlers;
  if (impl_->live_painting) {
    // A field repainted alone: its caret moved, the input method's window follows.
    auto it = handlers.find(h.id());
    // A repaint alone may renew a handler but not add one; a field without an entry waits for the
    // next full paint.
    if (it == handlers.end()) return;
    it->second = std::move(handler);
    if (impl_->focused == h) impl_->caret_moved = true;
    return;
  }
  handlers[h.id()] = std::move(handler);
}

Element default_tooltip(const std::string& text) {
  return div()
      .bg(Color::rgb(0x20262d))
      .border(1, Color::rgb(0x36414c))
      .rounded(4)
      .px(8)
      .py(4)
      .text_size(12)
      .line_height(18)
      .text_color(Color::rgb(0xedf1f4))
      .whitespace_nowrap()
      .child(text);
}

void Window::set_tooltip_builder(std::function<Element(const std::string&)> build) {
  impl_->tooltip_builder = std::move(build);
}

std::string Window::read_clipboard() const {
  return QGuiApplication::clipboard()->text().toStdString();
}
void Window::write_clipboard(std::string_view text) {
  QGuiApplication::clipboard()->setText(detail::qstr(text));
}

// One tick: frame callbacks, due timers, the tooltip, then build, layout and paint as needed. The
// time is read once, so timers and tooltip agree on it.
void Window::run_frame() {
  auto& im = *impl_;
  // A frame asked for from inside an event handler waits for the next tick.
  if (im.dispatching > 0) return;
  ++im.stats.frames;
  const Nanos now = im.clock->now();
  for (auto& e : im.frame_callbacks.snapshot()) {
    // A callback may drop the subscription of another one that is still to come.
    if (im.frame_callbacks.contains(e.token)) e.fn(*this);
  }
  for (auto& e : im.timers.snapshot()) {
    if (e.fn.due > now || !im.timers.contains(e.token)) continue;
    // Taken out before its callback runs, so a timer fires once.
    std::erase_if(*im.timers.entries, [&](const auto& x) { return x.token == e.token; });
    e.fn.fn(*this);
  }
  im.settle();
  // Tooltips appear after the pointer rests 500 ms on an element that has one.
  if (!im.tooltip_key.empty() && !im.tooltip_shown &&
      now - im.tooltip_since >= std::chrono::milliseconds(500) && !im.left_down) {
    auto it = im.by_key.find(im.tooltip_key);
    if (it != im.by_key.end()) {
      Node* n = it->second;
      Element tip = n->tooltip_build ? n->tooltip_build()
                                     : (im.tooltip_builder ? im.tooltip_builder(*n->tooltip_text)
                                                           : default_tooltip(*n->tooltip_text));
      // The absolute wrapper is what layout positions through its insets, so the tooltip's own
      // style is left alone.
      im.tooltip_layer = div().absolute().child(tip).node();
      im.tooltip_shown = true;
      // Layout compares the element's bounds with this and takes the tooltip down when they
      // differ.
      im.tooltip_anchor = n->bounds;
      im.need_layout = true;
    }
  }
  im.refresh();
}

void WindowImpl::refresh() {
  prepare();
  paint_frame();
}

// Brings the tree and its positions up to date without painting. A build is due when asked for or
// when an entity has notified since the last one.
void WindowImpl::prepare() {
  if (need_build || notify_generation() != seen_generation) {
    // Stored before rendering, so a notify made while rendering still counts as new and leads to
    // another build.
    seen_generation = notify_generation();
    build();
    // Focus moved while rendering (a menu taking the keyboard) is reported now, not an event later.
    if (!focus_events.empty()) {
      const auto gen = seen_generation;
      settle();
      // Put back after settle, so that notifies from focus listeners are still seen as new.
      seen_generation = gen;
      // The rebuild is left to the next call rather than looped here, so listeners that keep
      // notifying cannot hold up the frame.
      need_build = notify_generation() != gen;
    }
  }
  if (need_layout) {
    layout();
    // A modal layer that came or went moved the focus: reported now, not an event later.
    if (!focus_events.empty()) {
      const auto gen = seen_generation;
      settle();
      seen_generation = gen;
      if (notify_generation() != gen) need_build = true;
    }
  } else if (ghost_moved) {
    // Without a layout the ghost is moved by itself; layout places it on its own.
    place_ghost();
  }
}

void WindowImpl::paint_frame() {
  if (need_paint) {
    full_paint();
    // Hover may have changed under a new layout.
    update_hover();
    // Set again when the hover change needs new styles. There are at most two full paints in a
    // frame; what is still pending waits for the next.
    if (need_paint) full_paint();
  } else {
    live_paint();
  }
}

// Brings the window up to date between frames. It does nothing inside an event handler or when no
// change is waiting; a tree that catch_up_keys left unpainted counts as waiting.
void WindowImpl::catch_up() {
  if (dispatching > 0) return;
  if (!need_build && notify_generation() == seen_generation && !unpainted_tree) return;
  refresh();
}

// The cheaper way for keys: build and layout run, but painting is put off where possible, so a
// burst of keys need not cost a full paint for each.
void WindowImpl::catch_up_keys() {
  if (dispatching > 0) return;
  if (!need_build && notify_generation() == seen_generation) return;
  prepare();
  if (!need_paint) return;
  // What dispatch reads: marked bounds and hit regions.
  prepaint();
  collect();
  // A canvas registers its input handler while painting, as the text input does. One that has not
  // been painted yet would have none, so the frame is then painted after all.
  const bool seen =
      std::ranges::all_of(canvas_keys, [&](const std::string& k) { return painted_canvases.contains(k); });
  if (!seen) {
    paint_frame();
    return;
  }
  // The hits still pointed at nodes of the replaced tree.
  compute_hits();
  // They point into the tree just replaced; the frame's full paint collects them again.
  live_canvases.clear();
  // Tells catch_up that this tree still needs its paint, though nothing is left to build.
  unpainted_tree = true;
  ++stats.key_catch_ups;
}

FrameStats Window::stats() const {
  return impl_->stats;
}
}  // namespace tavrin::ui
