// The element tree. A view's `render` returns an `Element` built with the fluent methods below; the
// window lays the tree out, paints it and dispatches input through it, and builds it again after any
// entity notifies. Elements are cheap handles (shared), so building a tree every frame is the norm.
//
//   Element row = div().flex().items_center().gap(8).px(12).h(28)
//                     .bg(Color::rgb(0x29313a)).rounded(4)
//                     .child(svg("icons/x.svg").size(16).text_color(Color::rgb(0xb0bac5)))
//                     .child(div().text_size(13).line_height(20).child("名称"));
//
// Element kinds: `div` (a box with children), text (a string child; plain text, never markup),
// `canvas` (custom painting with prepaint(bounds) and paint callbacks), `svg` (a tinted vector image
// from the asset source) and `img` (a decoded image).
//
// Input: pointer handlers run for the element when the pointer is over it (its hitbox is hit: the
// topmost hitboxes under the pointer down to the first `occlude`d one); see events.hpp for phases.
// Key handlers and action handlers run for elements on the focus path (root to the focused element).
//
// Ids: `id(name)` or `id(name, index)` give an element an identity that survives rebuilds (needed for
// clicks, hover and pressed looks across frames, keyed state). `mark(name)` records the element's
// bounds in the bounds registry (bounds.hpp) at every frame it is laid out.
//
// Threads: the UI thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "ui/events.hpp"
#include "ui/focus.hpp"
#include "ui/image.hpp"
#include "ui/scroll.hpp"
#include "ui/style.hpp"

namespace tavrin::ui {

class Window;
class Painter;

namespace detail {
struct Node;
}

using MouseDownHandler = std::function<void(const MouseDownEvent&, Window&)>;
using MouseUpHandler = std::function<void(const MouseUpEvent&, Window&)>;
using MouseMoveHandler = std::function<void(const MouseMoveEvent&, Window&)>;
using ClickHandler = std::function<void(const ClickEvent&, Window&)>;
using WheelHandler = std::function<void(const ScrollWheelEvent&, Window&)>;
using ModifiersHandler = std::function<void(const ModifiersChangedEvent&, Window&)>;
using PinchHandler = std::function<void(const PinchEvent&, Window&)>;
using KeyHandler = std::function<void(const KeyEvent&, Window&)>;
using ActionHandler = std::function<void(Window&)>;
using HoverHandler = std::function<void(bool hovered, Window&)>;
using StyleFn = std::function<void(Style&)>;
using PrepaintFn = std::function<void(Bounds, Window&)>;
using PaintFn = std::function<void(Bounds, Painter&, Window&)>;

class Element {
 public:
  Element();  // an empty block (same as div())

  // ---- identity
  Element& id(std::string name);
  Element& id(std::string name, std::size_t index);
  // Records the element's laid-out bounds under `name` in the bounds registry every frame.
  Element& mark(std::string name);

  // ---- children
  Element& child(Element e);
  Element& child(std::string text);
  Element& child(const char* text) { return child(std::string(text)); }
  Element& children(std::vector<Element> es);

  // ---- layout
  Element& block();  // the default: children stacked, each full width
  Element& flex();   // flex row
  Element& flex_row();
  Element& flex_col();
  Element& flex_wrap();
  Element& gap(float px);
  Element& gap_x(float px);  // between items of a row
  Element& gap_y(float px);  // between items of a column
  Element& p(float px);
  Element& px(float px);
  Element& py(float px);
  Element& pt(float px);
  Element& pr(float px);
  Element& pb(float px);
  Element& pl(float px);
  Element& padding(Edges e);
  Element& m(float px);
  Element& mx(float px);
  Element& my(float px);
  Element& mt(float px);
  Element& mr(float px);
  Element& mb(float px);
  Element& ml(float px);
  Element& w(Length l);
  Element& h(Length l);
  Element& w(float px) { return w(Length::px(px)); }
  Element& h(float px) { return h(Length::px(px)); }
  Element& size(float px) { return w(px).h(px); }
  Element& w_full();
  Element& h_full();
  Element& size_full();
  Element& min_w(Length l);
  Element& min_h(Length l);
  Element& max_w(Length l);
  Element& max_h(Length l);
  Element& min_w(float px) { return min_w(Length::px(px)); }
  Element& min_h(float px) { return min_h(Length::px(px)); }
  Element& max_w(float px) { return max_w(Length::px(px)); }
  Element& max_h(float px) { return max_h(Length::px(px)); }
  Element& grow(float g = 1);
  Element& shrink(float s = 1);
  Element& flex_none();  // grow 0, shrink 0
  Element& basis(Length l);
  Element& flex_1();  // grow 1, shrink 1, basis 0
  Element& items_start();
  Element& items_end();
  Element& items_center();
  Element& items_stretch();
  Element& self_align(Align a);
  Element& justify(Justify j);
  Element& justify_center() { return justify(Justify::Center); }
  Element& justify_between() { return justify(Justify::SpaceBetween); }
  Element& justify_end() { return justify(Justify::End); }
  Element& relative();
  Element& absolute();
  Element& top(float px);
  Element& right(float px);
  Element& bottom(float px);
  Element& left(float px);
  Element& inset(float px);  // all four
  Element& overflow_hidden();
  Element& overflow_x_hidden();
  Element& overflow_y_hidden();
  Element& overflow_x_scroll();
  Element& overflow_y_scroll();
  Element& overflow_scroll();
  // The scroll position of a scrolled box lives in the handle (kept by the view between frames).
  Element& track_scroll(ScrollHandle handle);

  // ---- look
  Element& bg(Color c);
  Element& border(float width, Color c);  // all four sides
  Element& border_t(float width);
  Element& border_r(float width);
  Element& border_b(float width);
  Element& border_l(float width);
  Element& border_color(Color c);
  Element& border_dashed(bool dashed = true);
  Element& rounded(float px);
  Element& rounded(Corners c);
  Element& shadow(BoxShadow s);
  Element& opacity(float o);
  Element& cursor(Cursor c);
  Element& hover(StyleFn refine);   // applied over the style while the pointer is over the element
  Element& active(StyleFn refine);  // applied (after hover) while a press that began on it is held
  Element& style(StyleFn refine);   // edit the style directly

  // ---- text (inherited)
  Element& font_family(std::string family);
  Element& text_size(float px);
  Element& line_height(float px);
  Element& font_weight(int weight);
  Element& text_color(Color c);
  Element& italic();
  Element& tabular_nums(bool on = true);
  Element& whitespace_nowrap();
  Element& truncate();  // no wrap, cut with "…"
  Element& text_ellipsis();
  Element& text_align(TextAlign a);

  // ---- pointer
  Element& on_mouse_down(MouseButton b, MouseDownHandler h);  // bubble, over the element
  Element& capture_mouse_down(MouseDownHandler h);            // capture, any button, over it
  Element& on_mouse_down_out(MouseDownHandler h);             // capture, any button, NOT over it
  Element& on_mouse_up(MouseButton b, MouseUpHandler h);      // bubble, over the element
  Element& on_mouse_move(MouseMoveHandler h);                 // bubble, over the element
  Element& on_click(ClickHandler h);                          // left press and release on it
  Element& on_hover(HoverHandler h);                          // hover state changes
  Element& on_scroll_wheel(WheelHandler h);                   // bubble, over the element
  Element& on_pinch(PinchHandler h);                          // bubble, over the element
  Element& on_modifiers_changed(ModifiersHandler h);          // bubble, over the element
  // Stops hit-testing below this element: elements under it are not hovered and do not get pointer
  // events while the pointer is over it.
  Element& occlude();
  Element& tooltip(std::string text);
  Element& tooltip(std::function<Element()> build);

  // ---- keys, actions, focus
  Element& key_context(std::string context);
  Element& track_focus(FocusHandle handle);  // focusable; a left press on it focuses it
  // A modal layer (a dialog's scrim): it takes the keyboard focus when it appears, unless the focus is
  // already inside it, so keys no longer reach what lies behind it; when it goes with the focus still
  // in it, the focus goes back to where it was before. Focusable under a handle of the window's own
  // (unless it tracks one), with the key context "Modal" unless it names another.
  Element& modal();
  Element& on_key_down(KeyHandler h);       // bubble, on the focus path
  Element& capture_key_down(KeyHandler h);  // capture, on the focus path
  Element& on_key_up(KeyHandler h);
  Element& on_action(std::string action, ActionHandler h);       // bubble; handled unless it propagates
  Element& capture_action(std::string action, ActionHandler h);  // capture; goes on unless stopped

  // ---- layers
  // Takes the element out of the flow and paints it above the rest of the window, laid out from the
  // window's top-left corner over the whole viewport. Higher priorities paint later (on top).
  Element& deferred(int priority);

  // ---- drag and drop (in-window)
  // A left press and a move of 3 px start a drag carrying `payload`; `ghost` draws what follows the
  // pointer. Escape, window deactivation or the disappearance of the source cancel it.
  template <class T>
  Element& on_drag(T payload, std::function<Element(const T&)> ghost) {
    auto p = std::make_shared<const T>(std::move(payload));
    return on_drag_any(std::type_index(typeid(T)), std::any(p),
                       [p, g = std::move(ghost)]() { return g ? g(*p) : Element(); });
  }
  // Called when a drag carrying a T is released over the element.
  template <class T>
  Element& on_drop(std::function<void(const T&, Window&)> h) {
    return on_drop_any(std::type_index(typeid(T)), [h = std::move(h)](const std::any& a, Window& w) {
      h(*std::any_cast<std::shared_ptr<const T>>(a), w);
    });
  }
  // Style applied while a drag carrying a T is over the element.
  template <class T>
  Element& drag_over(StyleFn refine) {
    return drag_over_any(std::type_index(typeid(T)), std::move(refine));
  }

  // ---- live redraw (canvases)
  // Hints that this canvas reads live values, so its backdrop is kept from the first frame.
  Element& live();
  // The canvas draws the same picture while `revision` (and its bounds, clip and opacity) stay the same:
  // the window keeps the last picture and copies it instead of calling paint. The copy holds what lies
  // beneath the canvas too, so retain only canvases that cover their box or sit on a fixed backdrop,
  // and never one that reads live values.
  Element& retain(std::uint64_t revision);

  std::shared_ptr<detail::Node> node() const { return node_; }
  explicit Element(std::shared_ptr<detail::Node> n) : node_(std::move(n)) {}

  Element& on_drag_any(std::type_index type, std::any payload, std::function<Element()> ghost);
  Element& on_drop_any(std::type_index type, std::function<void(const std::any&, Window&)> h);
  Element& drag_over_any(std::type_index type, StyleFn refine);

 private:
  std::shared_ptr<detail::Node> node_;
};

// A box.
Element div();
// A box holding one line (or paragraph) of plain text.
Element text(std::string content);
// Custom painting. `prepaint` runs after layout with the element's bounds (window coordinates);
// `paint` draws. Either may be empty. By default a canvas takes no room (give it a size).
Element canvas(PrepaintFn prepaint, PaintFn paint);
// A vector image from the asset source (application.hpp), drawn in the element's text colour.
Element svg(std::string asset_path);
// A decoded image, scaled to fit the element's box keeping its aspect ratio.
Element img(ImagePtr image);
// Nothing: takes no room, paints nothing.
Element empty();

}  // namespace tavrin::ui
