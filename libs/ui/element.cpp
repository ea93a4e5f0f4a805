/*
 * Builds the node tree that layout, painting and event dispatch later read: each factory makes a
 * node, and each builder method writes into its element's node and returns the same element so
 * that calls chain. Nothing is measured or painted here, and values are stored as given, without
 * range checks. Single values are overwritten, so the last call wins, while children, shadows and
 * most kinds of handler are appended in call order. A shorthand therefore belongs before the calls
 * that refine it.
 */
#include "ui/element.hpp"

#include "ui/detail/node.hpp"
#include "ui/keys.hpp"

namespace tavrin::ui {

using detail::Node;
using detail::NodeKind;

Element::Element() : node_(std::make_shared<Node>()) {}

Element div() {
  return Element();
}

// The string becomes a Text node inside a Box. Styles, ids and handlers set on the result land on
// the box, not on the Text node.
Element text(std::string content) {
  return div().child(std::move(content));
}

// Both callbacks are stored, not run, so whatever they capture must stay valid for as long as the
// node can be painted.
Element canvas(PrepaintFn prepaint, PaintFn paint) {
  auto n = std::make_shared<Node>();
  n->kind = NodeKind::Canvas;
  n->prepaint = std::move(prepaint);
  n->paint = std::move(paint);
  return Element(n);
}

Element svg(std::string asset_path) {
  auto n = std::make_shared<Node>();
  n->kind = NodeKind::Svg;
  n->asset = std::move(asset_path);
  // Keeps an icon at its full size when a flex row is too narrow. With a 16 px icon and a 120 px
  // label in a 100 px row, the label has to give up the whole 36 px. A later `shrink` or `flex_1`
  // undoes this.
  n->style.shrink = 0;
  return Element(n);
}

Element img(ImagePtr image) {
  auto n = std::make_shared<Node>();
  n->kind = NodeKind::Image;
  n->image = std::move(image);
  return Element(n);
}

// Absolute position takes the box out of its siblings' flow, so a placeholder does not count as
// one more flex item with a gap beside it.
Element empty() {
  return div().absolute();
}

// Dereferences without a check: `node_` must not be null when a builder method runs. The macro is
// undefined again after the last of them.
#define NODE (*node_)

Element& Element::id(std::string name) {
  NODE.id = std::move(name);
  return *this;
}
// `id("row", 3)` gives "row#3", the same id as passing that string directly, so plain names should
// not end in "#" and a number.
Element& Element::id(std::string name, std::size_t index) {
  NODE.id = std::move(name) + "#" + std::to_string(index);
  return *this;
}
Element& Element::mark(std::string name) {
  NODE.mark = std::move(name);
  return *this;
}

// The tree shares ownership of the node instead of copying it. A node has a single parent and a
// single set of bounds, so one element should not be added in two places.
Element& Element::child(Element e) {
  NODE.children.push_back(e.node());
  return *this;
}
// Each call adds its own Text node, even for an empty string; neighbouring strings are not joined.
Element& Element::child(std::string text) {
  auto n = std::make_shared<Node>();
  n->kind = NodeKind::Text;
  n->text = std::move(text);
  NODE.children.push_back(std::move(n));
  return *this;
}
// Appends after the children already there; it does not replace them.
Element& Element::children(std::vector<Element> es) {
  for (auto& e : es) NODE.children.push_back(e.node());
  return *this;
}

Element& Element::block() {
  NODE.style.display = Display::Block;
  return *this;
}
// Sets the direction as well, so calling this after `flex_col` turns the column back into a row.
Element& Element::flex() {
  NODE.style.display = Display::Flex;
  NODE.style.direction = Direction::Row;
  return *this;
}
Element& Element::flex_row() {
  return flex();
}
Element& Element::flex_col() {
  NODE.style.display = Display::Flex;
  NODE.style.direction = Direction::Column;
  return *this;
}
// Only sets the wrap flag; the display mode stays as it was, so `flex` or `flex_col` is still
// needed.
Element& Element::flex_wrap() {
  NODE.style.wrap = true;
  return *this;
}
Element& Element::gap(float px) {
  NODE.style.row_gap = NODE.style.column_gap = px;
  return *this;
}
Element& Element::gap_x(float px) {
  NODE.style.column_gap = px;
  return *this;
}
Element& Element::gap_y(float px) {
  NODE.style.row_gap = px;
  return *this;
}
// Replaces all four sides: `p(12).pt(4)` leaves 4 on top and 12 elsewhere, while `pt(4).p(12)`
// ends with 12 everywhere. `m` and its side setters work alike.
Element& Element::p(float v) {
  NODE.style.padding = Edges::all(v);
  return *this;
}
Element& Element::px(float v) {
  NODE.style.padding.left = NODE.style.padding.right = v;
  return *this;
}
Element& Element::py(float v) {
  NODE.style.padding.top = NODE.style.padding.bottom = v;
  return *this;
}
Element& Element::pt(float v) {
  NODE.style.padding.top = v;
  return *this;
}
Element& Element::pr(float v) {
  NODE.style.padding.right = v;
  return *this;
}
Element& Element::pb(float v) {
  NODE.style.padding.bottom = v;
  return *this;
}
Element& Element::pl(float v) {
  NODE.style.padding.left = v;
  return *this;
}
Element& Element::padding(Edges e) {
  NODE.style.padding = e;
  return *this;
}
Element& Element::m(float v) {
  NODE.style.margin = Edges::all(v);
  return *this;
}
Element& Element::mx(float v) {
  NODE.style.margin.left = NODE.style.margin.right = v;
  return *this;
}
Element& Element::my(float v) {
  NODE.style.margin.top = NODE.style.margin.bottom = v;
  return *this;
}
Element& Element::mt(float v) {
  NODE.style.margin.top = v;
  return *this;
}
Element& Element::mr(float v) {
  NODE.style.margin.right = v;
  return *this;
}
Element& Element::mb(float v) {
  NODE.style.margin.bottom = v;
  return *this;
}
Element& Element::ml(float v) {
  NODE.style.margin.left = v;
  return *this;
}
Element& Element::w(Length l) {
  NODE.style.width = l;
  return *this;
}
Element& Element::h(Length l) {
  NODE.style.height = l;
  return *this;
}
Element& Element::w_full() {
  return w(Length::full());
}
Element& Element::h_full() {
  return h(Length::full());
}
Element& Element::size_full() {
  return w_full().h_full();
}
Element& Element::min_w(Length l) {
  NODE.style.min_width = l;
  return *this;
}
Element& Element::min_h(Length l) {
  NODE.style.min_height = l;
  return *this;
}
Element& Element::max_w(Length l) {
  NODE.style.max_width = l;
  return *this;
}
Element& Element::max_h(Length l) {
  NODE.style.max_height = l;
  return *this;
}
Element& Element::grow(float g) {
  NODE.style.grow = g;
  return *this;
}
Element& Element::shrink(float s) {
  NODE.style.shrink = s;
  return *this;
}
// The basis is left alone, so after `flex_1` the zero basis stays in force.
Element& Element::flex_none() {
  NODE.style.grow = 0;
  NODE.style.shrink = 0;
  return *this;
}
Element& Element::basis(Length l) {
  NODE.style.basis = l;
  return *this;
}
// The zero basis makes siblings share the whole space instead of what their contents leave over:
// two such items in a 300 px row without gaps get 150 px each, unless a minimum size prevents it.
Element& Element::flex_1() {
  NODE.style.grow = 1;
  NODE.style.shrink = 1;
  NODE.style.basis = Length::px(0);
  return *this;
}
Element& Element::items_start() {
  NODE.style.align_items = Align::Start;
  return *this;
}
Element& Element::items_end() {
  NODE.style.align_items = Align::End;
  return *this;
}
Element& Element::items_center() {
  NODE.style.align_items = Align::Center;
  return *this;
}
Element& Element::items_stretch() {
  NODE.style.align_items = Align::Stretch;
  return *this;
}
Element& Element::self_align(Align a) {
  NODE.style.align_self = a;
  return *this;
}
Element& Element::justify(Justify j) {
  NODE.style.justify = j;
  return *this;
}
Element& Element::relative() {
  NODE.style.position = Position::Relative;
  return *this;
}
Element& Element::absolute() {
  NODE.style.position = Position::Absolute;
  return *this;
}
Element& Element::top(float v) {
  NODE.style.inset.top = Length::px(v);
  return *this;
}
Element& Element::right(float v) {
  NODE.style.inset.right = Length::px(v);
  return *this;
}
Element& Element::bottom(float v) {
  NODE.style.inset.bottom = Length::px(v);
  return *this;
}
Element& Element::left(float v) {
  NODE.style.inset.left = Length::px(v);
  return *this;
}
// Sets the offsets only; the position mode is unchanged, so an overlay needs `absolute` as well.
Element& Element::inset(float v) {
  return top(v).right(v).bottom(v).left(v);
}
Element& Element::overflow_hidden() {
  NODE.style.overflow_x = NODE.style.overflow_y = Overflow::Hidden;
  return *this;
}
Element& Element::overflow_x_hidden() {
  NODE.style.overflow_x = Overflow::Hidden;
  return *this;
}
Element& Element::overflow_y_hidden() {
  NODE.style.overflow_y = Overflow::Hidden;
  return *this;
}
// Scrolling on either axis is enough for `Node::interactive` to be true, even with no handler
// attached.
Element& Element::overflow_x_scroll() {
  NODE.style.overflow_x = Overflow::Scroll;
  return *this;
}
Element& Element::overflow_y_scroll() {
  NODE.style.overflow_y = Overflow::Scroll;
  return *this;
}
Element& Element::overflow_scroll() {
  NODE.style.overflow_x = NODE.style.overflow_y = Overflow::Scroll;
  return *this;
}
// Nodes are replaced when the tree is rebuilt; a handle the caller keeps can be given to the new
// node each time.
Element& Element::track_scroll(ScrollHandle handle) {
  NODE.scroll = std::move(handle);
  return *this;
}

Element& Element::bg(Color c) {
  NODE.style.background = c;
  return *this;
}
// Sets width and colour together but leaves dashing alone. The one colour serves all four sides,
// and `border_t` and its siblings change widths only.
Element& Element::border(float width, Color c) {
  NODE.style.border_widths = Edges::all(width);
  NODE.style.border_color = c;
  return *this;
}
Element& Element::border_t(float v) {
  NODE.style.border_widths.top = v;
  return *this;
}
Element& Element::border_r(float v) {
  NODE.style.border_widths.right = v;
  return *this;
}
Element& Element::border_b(float v) {
  NODE.style.border_widths.bottom = v;
  return *this;
}
Element& Element::border_l(float v) {
  NODE.style.border_widths.left = v;
  return *this;
}
Element& Element::border_color(Color c) {
  NODE.style.border_color = c;
  return *this;
}
Element& Element::border_dashed(bool d) {
  NODE.style.border_dashed = d;
  return *this;
}
Element& Element::rounded(float v) {
  NODE.style.radius = Corners::all(v);
  return *this;
}
Element& Element::rounded(Corners c) {
  NODE.style.radius = c;
  return *this;
}
// Repeated calls stack shadows instead of replacing the earlier one.
Element& Element::shadow(BoxShadow s) {
  NODE.style.shadows.push_back(s);
  return *this;
}
Element& Element::opacity(float o) {
  NODE.style.opacity = o;
  return *this;
}
Element& Element::cursor(Cursor c) {
  NODE.style.cursor = c;
  return *this;
}
// The function is kept for later and leaves the base style untouched here, so its captures must
// live as long as the node. A second call replaces the first.
Element& Element::hover(StyleFn f) {
  NODE.hover_style = std::move(f);
  return *this;
}
Element& Element::active(StyleFn f) {
  NODE.active_style = std::move(f);
  return *this;
}
// Unlike `hover` and `active`, this runs at once and just once, so setters called after it can
// override what it did. An empty function is ignored.
Element& Element::style(StyleFn f) {
  if (f) f(NODE.style);
  return *this;
}

Element& Element::font_family(std::string f) {
  NODE.style.text.family = std::move(f);
  return *this;
}
Element& Element::text_size(float v) {
  NODE.style.text.size = v;
  return *this;
}
Element& Element::line_height(float v) {
  NODE.style.text.line_height = v;
  return *this;
}
Element& Element::font_weight(int w) {
  NODE.style.text.weight = w;
  return *this;
}
// An element with its own colour no longer takes the one an ancestor's hover or pressed look
// passes down.
Element& Element::text_color(Color c) {
  NODE.style.text.color = c;
  return *this;
}
Element& Element::italic() {
  NODE.style.text.italic = true;
  return *this;
}
Element& Element::tabular_nums(bool on) {
  NODE.style.text.tabular = on;
  return *this;
}
Element& Element::whitespace_nowrap() {
  NODE.style.text.white_space = WhiteSpace::NoWrap;
  return *this;
}
// Ellipsis plus no wrapping, for text on one line; `text_ellipsis` leaves the wrapping mode as it
// is.
Element& Element::truncate() {
  NODE.style.text.white_space = WhiteSpace::NoWrap;
  NODE.style.text.overflow = TextOverflow::Ellipsis;
  return *this;
}
Element& Element::text_ellipsis() {
  NODE.style.text.overflow = TextOverflow::Ellipsis;
  return *this;
}
Element& Element::text_align(TextAlign a) {
  NODE.style.text.align = a;
  return *this;
}

Element& Element::on_mouse_down(MouseButton b, MouseDownHandler h) {
  NODE.mouse_down.emplace_back(b, std::move(h));
  return *this;
}
// Stored without a button, unlike `on_mouse_down`, so the handler must look at the event itself if
// the button matters. The same goes for `on_mouse_down_out`.
Element& Element::capture_mouse_down(MouseDownHandler h) {
  NODE.capture_down.push_back(std::move(h));
  return *this;
}
Element& Element::on_mouse_down_out(MouseDownHandler h) {
  NODE.down_out.push_back(std::move(h));
  return *this;
}
Element& Element::on_mouse_up(MouseButton b, MouseUpHandler h) {
  NODE.mouse_up.emplace_back(b, std::move(h));
  return *this;
}
Element& Element::on_mouse_move(MouseMoveHandler h) {
  NODE.mouse_move.push_back(std::move(h));
  return *this;
}
Element& Element::on_click(ClickHandler h) {
  NODE.click.push_back(std::move(h));
  return *this;
}
Element& Element::on_hover(HoverHandler h) {
  NODE.hover_handlers.push_back(std::move(h));
  return *this;
}
Element& Element::on_scroll_wheel(WheelHandler h) {
  NODE.wheel.push_back(std::move(h));
  return *this;
}
Element& Element::on_modifiers_changed(ModifiersHandler h) {
  NODE.modifiers_changed.push_back(std::move(h));
  return *this;
}
Element& Element::on_pinch(PinchHandler h) {
  NODE.pinch.push_back(std::move(h));
  return *this;
}
// Makes `Node::interactive` true by itself, so a plain panel needs no dummy handler for that.
Element& Element::occlude() {
  NODE.occlude = true;
  return *this;
}
Element& Element::tooltip(std::string t) {
  NODE.tooltip_text = std::move(t);
  return *this;
}
// Held beside the text form, not in place of it: calling both overloads leaves both set.
Element& Element::tooltip(std::function<Element()> b) {
  NODE.tooltip_build = std::move(b);
  return *this;
}

Element& Element::key_context(std::string c) {
  NODE.key_context = std::move(c);
  return *this;
}
Element& Element::track_focus(FocusHandle h) {
  NODE.focus = std::move(h);
  return *this;
}
Element& Element::modal() {
  NODE.modal = true;
  // Fills in a context only when there is none. An explicit `key_context` wins in either order,
  // since it overwrites this default when called afterwards.
  if (!NODE.key_context) NODE.key_context = std::string(kModalContext);
  return *this;
}
Element& Element::on_key_down(KeyHandler h) {
  NODE.key_down.push_back(std::move(h));
  return *this;
}
Element& Element::capture_key_down(KeyHandler h) {
  NODE.capture_key.push_back(std::move(h));
  return *this;
}
Element& Element::on_key_up(KeyHandler h) {
  NODE.key_up.push_back(std::move(h));
  return *this;
}
// Names are not made unique: a second handler for the same action is kept after the first.
Element& Element::on_action(std::string a, ActionHandler h) {
  NODE.actions.emplace_back(std::move(a), std::move(h));
  return *this;
}
Element& Element::capture_action(std::string a, ActionHandler h) {
  NODE.capture_actions.emplace_back(std::move(a), std::move(h));
  return *this;
}

// The field is optional, so priority 0 still defers the element; only leaving this call out keeps
// it undeferred.
Element& Element::deferred(int priority) {
  NODE.deferred = priority;
  return *this;
}

Element& Element::live() {
  NODE.live_hint = true;
  return *this;
}
// The caller must pass a different revision whenever what the canvas draws changes, or the old
// picture stays. Revision 0 counts as a value, not as "not retained".
Element& Element::retain(std::uint64_t revision) {
  NODE.retain = revision;
  return *this;
}

// `type` must name the type held in `payload`, because the two are stored separately and not
// compared here. An element has one drag source, so a second call replaces the first.
Element& Element::on_drag_any(std::type_index type, std::any payload, std::function<Element()> ghost) {
  NODE.drag = detail::DragSource{type, std::move(payload), std::move(ghost)};
  return *this;
}
// Appended, so one element can accept several payload types. The handler receives a `std::any` and
// has to cast it to the type it was registered for.
Element& Element::on_drop_any(std::type_index type, std::function<void(const std::any&, Window&)> h) {
  NODE.drops.emplace_back(type, std::move(h));
  return *this;
}
// Also kept per payload type, so an element can look different under different kinds of drag.
Element& Element::drag_over_any(std::type_index type, StyleFn refine) {
  NODE.drag_over.emplace_back(type, std::move(refine));
  return *this;
}

#undef NODE

}  // namespace tavrin::ui
