// Input dispatch: presses, releases, clicks, moves and drags, the wheel, pinches, keys and the input
// method, resizing, the pointer leaving and the window's deactivation.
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
#include "ui/window.hpp"

namespace tavrin::ui {
namespace detail {

// ---------------------------------------------------------------- dispatch

namespace {
// Marks an event dispatch in progress: the element tree must not be rebuilt under it.
struct DispatchGuard {
  // A count rather than a flag: a dispatch begun inside another leaves the mark standing until the
  // outer one has ended too.
  explicit DispatchGuard(WindowImpl& w) : w(w) { ++w.dispatching; }
  ~DispatchGuard() { --w.dispatching; }
  // A copy would count down twice for one count up.
  DispatchGuard(const DispatchGuard&) = delete;
  DispatchGuard& operator=(const DispatchGuard&) = delete;
  WindowImpl& w;
};
}  // namespace

// Ends a dispatch. Focus listeners and effects may move the focus again, so both run in rounds
// until no focus event is queued. The limit of 16 rounds stops two listeners that keep handing the
// focus to each other.
void WindowImpl::settle() {
  for (int round = 0; round < 16; ++round) {
    if (!focus_events.empty()) {
      // Taken out of the queue first: a focus change made by a listener then waits for the next
      // round instead of growing the vector being walked.
      auto events = std::exchange(focus_events, {});
      for (auto [id, in] : events) {
        for (auto& e : focus_listeners.snapshot()) {
          // The snapshot keeps the walk valid while listeners come and go; the token check skips
          // one that an earlier listener has just removed.
          if (e.fn.focus_id == id && e.fn.in == in && focus_listeners.contains(e.token)) e.fn.fn(w);
        }
      }
    }
    flush_effects();
    if (focus_events.empty()) break;
  }
  // The rebuild is only requested here, since callers still hold their dispatch guard.
  if (notify_generation() != seen_generation) need_build = true;
}

// Window listeners hear the press first (capture), then the elements in `order`, then the hit
// elements again in reverse, innermost first, and last the window listeners in reverse (bubble).
// Setting `stopped` in any handler ends all that would follow it, except settle().
void WindowImpl::native_mouse_down(Point pos, MouseButton b, Modifiers m) {
  // Must come before the guard, under which the tree may not be rebuilt.
  catch_up();
  const DispatchGuard guard(*this);
  mouse = pos;
  mods = m;
  if (b == MouseButton::Left) left_down = true;
  if (b == MouseButton::Right) right_down = true;
  const Nanos now = clock->now();
  // Measured from the previous press, not the first of the series. Quick presses at x = 100, 103
  // and 106 count 1, 2, 3, though the last is 6 away from the first; a press at 111 would then
  // start again at 1.
  const bool near = std::fabs(pos.x - last_down_pos.x) <= 4 && std::fabs(pos.y - last_down_pos.y) <= 4;
  if (b == last_down_button && near && now - last_down_time <= std::chrono::milliseconds(500))
    ++click_count;
  else
    click_count = 1;
  last_down_time = now;
  last_down_pos = pos;
  last_down_button = b;
  MouseDownEvent ev{pos, b, m, click_count};
  // Kept for the release, which pairs it with its own event to make the ClickEvent.
  last_down = ev;
  // A press hides the tooltip; the pressed element shows none until the pointer leaves it.
  if (tooltip_layer) {
    tooltip_layer.reset();
    need_layout = true;
  }
  tooltip_shown = false;
  tooltip_key.clear();
  compute_hits();
  {
    std::unordered_set<std::string> now_hover;
    for (Node* n : hits) now_hover.insert(n->key);
    hovered = std::move(now_hover);
  }
  if (b == MouseButton::Left) {
    // Holds keys of hit elements that have an active look; when there are none, the press itself
    // asks for no repaint.
    active.clear();
    for (Node* n : hits) {
      if (n->active_style) active.insert(n->key);
    }
    if (!active.empty()) need_paint = true;
    pending_clicks.clear();
  }
  stopped = false;
  prevented = false;
  // Copies, so that a handler that changes these lists does not disturb the loops. Only the node
  // pointers are copied: the nodes themselves must outlive the dispatch.
  auto down_listeners = win_down;
  auto nodes = order;
  for (auto& l : down_listeners) {
    l(ev, Phase::Capture, w);
    if (stopped) break;
  }
  if (!stopped) {
    for (Node* n : nodes) {
      // Elements not under the pointer learn of the press through `down_out`, in the same pass.
      // Stopping here therefore keeps the press from all `mouse_down` handlers.
      const bool hit = is_hit(n);
      if (hit) {
        for (auto& h : n->capture_down) {
          h(ev, w);
          if (stopped) break;
        }
      } else {
        for (auto& h : n->down_out) {
          h(ev, w);
          if (stopped) break;
        }
      }
      if (stopped) break;
    }
  }
  if (!stopped) {
    for (auto it = nodes.rbegin(); it != nodes.rend() && !stopped; ++it) {
      Node* n = *it;
      if (!is_hit(n)) continue;
      // Noted before the element's own `mouse_down` handlers run: if one of them stops the press,
      // this element can still be clicked, but those after it in the walk cannot.
      if (b == MouseButton::Left && !n->click.empty()) pending_clicks.insert(n->key);
      // The innermost draggable element wins. The drag starts inactive and remembers where the
      // element was grabbed: a press at (110, 60) on a box at (100, 50) keeps (10, 10).
      // native_mouse_move activates it.
      if (b == MouseButton::Left && n->drag && !drag) {
        drag = Drag{n->key, *n->drag, pos, {pos.x - n->bounds.x, pos.y - n->bounds.y}, false};
      }
      for (auto& [btn, h] : n->mouse_down) {
        if (btn != b) continue;
        h(ev, w);
        if (stopped) break;
      }
      // `prevented` serves twice: set beforehand, it leaves the focus where it is; set here, it
      // keeps an outer focusable element from taking the focus from the inner one.
      if (!stopped && b == MouseButton::Left && n->focus && !prevented) {
        w.focus(n->focus);
        prevented = true;
      }
    }
    if (!stopped) {
      for (auto it = down_listeners.rbegin(); it != down_listeners.rend(); ++it) {
        (*it)(ev, Phase::Bubble, w);
        if (stopped) break;
      }
    }
  }
  settle();
}

void WindowImpl::native_mouse_up(Point pos, MouseButton b, Modifiers m) {
  catch_up();
  const DispatchGuard guard(*this);
  mouse = pos;
  mods = m;
  if (b == MouseButton::Left) left_down = false;
  if (b == MouseButton::Right) right_down = false;
  // Carries the count made at the press, so the second release of a double-click says 2.
  MouseUpEvent ev{pos, b, m, click_count};
  compute_hits();
  stopped = false;
  prevented = false;
  auto up_listeners = win_up;
  auto nodes = order;
  for (auto& l : up_listeners) {
    l(ev, Phase::Capture, w);
    if (stopped) break;
  }
  // Read before any handler runs, so a handler that ends the drag cannot turn this release into a
  // click.
  const bool dragging = drag && drag->active;
  // Copies: a drop handler may end the drag.
  const std::optional<DragSource> dragged = dragging ? std::optional<DragSource>(drag->source) : std::nullopt;
  bool dropped = false;
  if (!stopped) {
    for (auto it = nodes.rbegin(); it != nodes.rend() && !stopped; ++it) {
      Node* n = *it;
      if (!is_hit(n)) continue;
      // One element receives the drop: the innermost that has a handler for the payload's type,
      // and of its handlers the first that matches.
      if (dragging && !dropped && b == MouseButton::Left) {
        for (auto& [t, h] : n->drops) {
          if (t == dragged->type) {
            h(dragged->payload, w);
            dropped = true;
            break;
          }
        }
      }
      for (auto& [btn, h] : n->mouse_up) {
        if (btn != b) continue;
        h(ev, w);
        if (stopped) break;
      }
      // A click needs press and release on the same element, matched by key: pressed on one and
      // released on another, it reaches neither.
      if (!stopped && b == MouseButton::Left && !dragging && pending_clicks.contains(n->key)) {
        ClickEvent ce{last_down, ev};
        for (auto& h : n->click) {
          h(ce, w);
          if (stopped) break;
        }
        // A click belongs to the innermost element that handles it: a control's click (a button in a
        // panel header) never reaches its container's click or double-click.
        pending_clicks.clear();
      }
    }
    if (!stopped) {
      for (auto it = up_listeners.rbegin(); it != up_listeners.rend(); ++it) {
        (*it)(ev, Phase::Bubble, w);
        if (stopped) break;
      }
    }
  }
  // Runs even when a handler stopped the event; otherwise the pressed look, the pending clicks or
  // the drag would outlive the button.
  if (b == MouseButton::Left) {
    pending_clicks.clear();
    if (!active.empty()) need_paint = true;
    active.clear();
    if (drag) {
      // A drag that never became active has no ghost, so it ends without a new layout.
      if (drag->active) {
        ghost_layer.reset();
        need_layout = true;
      }
      drag.reset();
    }
  }
  update_cursor();
  settle();
}

void WindowImpl::native_mouse_move(Point pos, Modifiers m, bool left, bool right) {
  const DispatchGuard guard(*this);
  mouse = pos;
  mods = m;
  // Taken from the event rather than from earlier presses, so a release that went unnoticed is
  // made good by the next move.
  left_down = left;
  right_down = right;
  update_hover();
  if (drag && !drag->active && left) {
    const float dx = pos.x - drag->start.x, dy = pos.y - drag->start.y;
    // Squared distance, so the threshold is 3 units: a move by (2, 2) gives 8 and stays a press,
    // one by (3, 0) gives 9 and starts the drag. Moving back does not undo it.
    if (dx * dx + dy * dy >= 9) {
      drag->active = true;
      // The release that ends a drag must not also click the element it began on.
      pending_clicks.clear();
      Element ghost = drag->source.ghost ? drag->source.ghost() : Element();
      ghost_layer = div().absolute().child(ghost).node();
      need_layout = true;
    }
  }
  if (drag && drag->active) {
    // Only the ghost moves: it is placed again without laying the window out.
    ghost_moved = true;
    need_paint = true;
    canvases_stale = true;
  }
  MouseMoveEvent ev{pos, m, left, right};
  stopped = false;
  prevented = false;
  auto move_listeners = win_move;
  auto nodes = order;
  for (auto& l : move_listeners) {
    l(ev, Phase::Capture, w);
    if (stopped) break;
  }
  if (!stopped) {
    for (auto it = nodes.rbegin(); it != nodes.rend() && !stopped; ++it) {
      Node* n = *it;
      // Elements hear moves only while hit, during a drag too; what must follow the pointer
      // further has to listen on the window.
      if (!is_hit(n)) continue;
      for (auto& h : n->mouse_move) {
        h(ev, w);
        if (stopped) break;
      }
    }
    if (!stopped) {
      for (auto it = move_listeners.rbegin(); it != move_listeners.rend(); ++it) {
        (*it)(ev, Phase::Bubble, w);
        if (stopped) break;
      }
    }
  }
  settle();
}

void WindowImpl::native_modifiers(Modifiers m) {
  if (m == mods) return;
  const DispatchGuard guard(*this);
  mods = m;
  compute_hits();
  const ModifiersChangedEvent ev{mouse, m, left_down, right_down};
  stopped = false;
  auto nodes = order;
  for (auto it = nodes.rbegin(); it != nodes.rend() && !stopped; ++it) {
    Node* n = *it;
    if (!is_hit(n)) continue;
    for (auto& h : n->modifiers_changed) {
      h(ev, w);
      if (stopped) break;
    }
  }
  settle();
}

void WindowImpl::native_wheel(Point pos, Point delta, Modifiers m, bool precise) {
  const DispatchGuard guard(*this);
  mouse = pos;
  mods = m;
  compute_hits();
  ScrollWheelEvent ev{pos, delta, m, precise};
  stopped = false;
  auto nodes = order;
  for (auto it = nodes.rbegin(); it != nodes.rend() && !stopped; ++it) {
    Node* n = *it;
    if (!is_hit(n)) continue;
    for (auto& h : n->wheel) {
      h(ev, w);
      if (stopped) break;
    }
    // An element's own handlers come before its scrolling, and stopping the event there prevents
    // both this scroll and those of outer elements.
    if (stopped || !n->scroll) continue;
    auto& st = n->scroll->state();
    Point d = delta;
    // Shift turns a vertical wheel into horizontal scrolling.
    if (m.shift && d.x == 0) std::swap(d.x, d.y);
    const Point before = st.offset;
    Point after = before;
    // With offset 90, maximum 100 and a delta of -30, the offset becomes 100, not 120. The clamp
    // requires `max_offset` not to be negative.
    if (n->style.overflow_y == Overflow::Scroll) after.y = std::clamp(before.y - d.y, 0.0F, st.max_offset.y);
    if (n->style.overflow_x == Overflow::Scroll) after.x = std::clamp(before.x - d.x, 0.0F, st.max_offset.x);
    // Only an offset that really changed consumes the event: a list already at its end lets the
    // wheel pass to the scrollable element around it.
    if (!(after == before)) {
      st.offset = after;
      need_layout = true;
      stopped = true;
    }
  }
  settle();
}

void WindowImpl::native_pinch(Point pos, float delta, Modifiers m) {
  const DispatchGuard guard(*this);
  mouse = pos;
  compute_hits();
  PinchEvent ev{pos, delta, m};
  stopped = false;
  auto nodes = order;
  for (auto it = nodes.rbegin(); it != nodes.rend() && !stopped; ++it) {
    Node* n = *it;
    if (!is_hit(n)) continue;
    for (auto& h : n->pinch) {
      h(ev, w);
      if (stopped) break;
    }
  }
  settle();
}

void WindowImpl::native_key(const KeyEvent& e, bool pressed) {
  // A key that follows another within one frame meets what the earlier one opened (a dialog that
  // takes the keyboard), not the tree from before it. It draws nothing: a burst of keys is one frame.
  catch_up_keys();
  const DispatchGuard guard(*this);
  mods = e.modifiers;
  stopped = false;
  prevented = false;
  // Sees releases as well as presses, before any element; returning true consumes the key.
  if (interceptor && interceptor(e, pressed, w)) {
    settle();
    return;
  }
  const auto path = focus_path();
  if (!pressed) {
    for (auto it = path.rbegin(); it != path.rend() && !stopped; ++it) {
      for (auto& h : (*it)->key_up) {
        h(e, w);
        if (stopped) break;
      }
    }
    settle();
    return;
  }
  // A drag in progress ends with Escape.
  if (e.key == "escape" && !e.modifiers.any() && drag && drag->active) {
    w.cancel_drag();
    settle();
    return;
  }
  for (Node* n : path) {
    for (auto& h : n->capture_key) {
      h(e, w);
      if (stopped) break;
    }
    if (stopped) break;
  }
  if (stopped) {
    settle();
    return;
  }
  std::vector<std::string> contexts;
  for (Node* n : path) {
    if (n->key_context) contexts.push_back(*n->key_context);
  }
  // Contexts are given in the order of the focus path. A binding whose action nobody takes falls
  // through to the `key_down` handlers.
  const KeyMatch match = keymap.match(e, contexts);
  if (match.kind == KeyMatch::Kind::Bound) {
    if (w.dispatch_action(match.action)) {
      settle();
      return;
    }
  }
  // Reset, and the path fetched anew, because the declined action's handlers may have stopped the
  // event or moved the focus.
  stopped = false;
  const auto path2 = focus_path();
  for (auto it = path2.rbegin(); it != path2.rend() && !stopped; ++it) {
    for (auto& h : (*it)->key_down) {
      h(e, w);
      if (stopped) break;
    }
  }
  // Text is typed last, so a `key_down` handler that stops the key also suppresses its character.
  if (!stopped && !e.text.empty() && focused) {
    auto it = input_handlers.find(focused.id());
    if (it != input_handlers.end() && it->second.insert) {
      // A copy: the handler may cause its own entry in the map to be replaced while it runs.
      auto handler = it->second.insert;
      handler(e.text, w);
    }
  }
  settle();
}

void WindowImpl::native_ime(const std::string& commit, const std::string& preedit) {
  catch_up_keys();
  const DispatchGuard guard(*this);
  if (focused) {
    auto it = input_handlers.find(focused.id());
    if (it != input_handlers.end()) {
      auto handler = it->second;
      if (!commit.empty() && handler.insert) handler.insert(commit, w);
      // Passed on even when empty, which tells the handler that no composition text remains; it
      // follows the commit so that the new preedit lands after the inserted text.
      if (handler.preedit) handler.preedit(preedit, w);
    }
  }
  settle();
}

void WindowImpl::native_resize(Size s) {
  if (s == viewport) return;
  viewport = s;
  need_build = true;
  // A real window draws the new size at once, so the surface never shows a stale frame.
  if (!opts.headless && qwin && qwin->isVisible()) w.run_frame();
}

void WindowImpl::native_leave() {
  // A point outside the viewport, so nothing in it counts as under the pointer.
  mouse = {-1, -1};
  update_hover();
  settle();
}

void WindowImpl::native_deactivate() {
  // Gestures end: a held button is released where the pointer was; a drag is cancelled.
  deactivating = true;
  if (drag && drag->active) w.cancel_drag();
  // Also drops a drag still below its threshold. It goes before the releases below, so that they
  // find no drag and cannot drop its payload.
  drag.reset();
  // The ordinary release path, so handlers waiting for the end of their gesture get it; it also
  // clears `left_down`.
  if (left_down) native_mouse_up(mouse, MouseButton::Left, mods);
  if (right_down) native_mouse_up(mouse, MouseButton::Right, mods);
  active.clear();
  pending_clicks.clear();
  for (auto& e : deactivate_callbacks.snapshot())
    if (deactivate_callbacks.contains(e.token)) e.fn(w);
  deactivating = false;
  need_paint = true;
  canvases_stale = true;
  settle();
}

}  // namespace detail
}  // namespace tavrin::ui
