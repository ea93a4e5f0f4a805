#include "ui/window.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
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

// ---------------------------------------------------------------- Qt widgets

namespace {

Modifiers mods_of(Qt::KeyboardModifiers m) {
  Modifiers r;
  r.cmd = m.testFlag(Qt::ControlModifier);
  r.alt = m.testFlag(Qt::AltModifier);
  r.ctrl = m.testFlag(Qt::MetaModifier);
  r.shift = m.testFlag(Qt::ShiftModifier);
  return r;
}

std::optional<MouseButton> button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    case Qt::BackButton: return MouseButton::Back;
    case Qt::ForwardButton: return MouseButton::Forward;
    default: return std::nullopt;
  }
}

std::string key_name(int key, const QString& text) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Space: return "space";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return {};
    default: break;
  }
  if (key > 0x20 && key < 0x7f) {
    char c = static_cast<char>(key);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::string(1, c);
  }
  if (!text.isEmpty() && text.at(0).isPrint()) return text.toLower().toStdString();
  return {};
}

Qt::CursorShape qt_cursor(Cursor c) {
  switch (c) {
    case Cursor::Default: return Qt::ArrowCursor;
    case Cursor::Pointer: return Qt::PointingHandCursor;
    case Cursor::Text: return Qt::IBeamCursor;
    case Cursor::Crosshair: return Qt::CrossCursor;
    case Cursor::ResizeUpDown: return Qt::SizeVerCursor;
    case Cursor::ResizeLeftRight: return Qt::SizeHorCursor;
    case Cursor::ResizeColumn: return Qt::SplitHCursor;
    case Cursor::ResizeRow: return Qt::SplitVCursor;
    case Cursor::Grab: return Qt::OpenHandCursor;
    case Cursor::Grabbing: return Qt::ClosedHandCursor;
    case Cursor::NotAllowed: return Qt::ForbiddenCursor;
    case Cursor::Move: return Qt::SizeAllCursor;
  }
  return Qt::ArrowCursor;
}

}  // namespace

class Surface final : public QWidget {
 public:
  explicit Surface(WindowImpl* w) : impl_(w) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QImage& b = impl_->backing;
    p.drawImage(QPointF(0, 0), b);
    const qreal bw = b.width() / b.devicePixelRatio(), bh = b.height() / b.devicePixelRatio();
    if (bw < width()) p.fillRect(QRectF(bw, 0, width() - bw, height()), Qt::black);
    if (bh < height()) p.fillRect(QRectF(0, bh, width(), height() - bh), Qt::black);
  }
  void mousePressEvent(QMouseEvent* e) override { press(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { press(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (auto b = button_of(e->button())) {
      const QPointF p = e->position();
      impl_->native_mouse_up({static_cast<float>(p.x()), static_cast<float>(p.y())}, *b, mods_of(e->modifiers()));
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF p = e->position();
    impl_->native_mouse_move({static_cast<float>(p.x()), static_cast<float>(p.y())}, mods_of(e->modifiers()),
                             e->buttons().testFlag(Qt::LeftButton), e->buttons().testFlag(Qt::RightButton));
  }
  void wheelEvent(QWheelEvent* e) override {
    const QPointF p = e->position();
    Point d;
    bool precise = false;
    if (!e->pixelDelta().isNull()) {
      d = {static_cast<float>(e->pixelDelta().x()), static_cast<float>(e->pixelDelta().y())};
      precise = true;
    } else {
      // One notch (120) scrolls three lines of 16 px.
      d = {static_cast<float>(e->angleDelta().x()) / 120.0F * 48.0F,
           static_cast<float>(e->angleDelta().y()) / 120.0F * 48.0F};
    }
    impl_->native_wheel({static_cast<float>(p.x()), static_cast<float>(p.y())}, d, mods_of(e->modifiers()), precise);
  }
  void keyPressEvent(QKeyEvent* e) override { key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
  void inputMethodEvent(QInputMethodEvent* e) override {
    impl_->native_ime(e->commitString().toStdString(), e->preeditString().toStdString());
    e->accept();
  }
  QVariant inputMethodQuery(Qt::InputMethodQuery q) const override {
    auto it = impl_->input_handlers.find(impl_->focused.id());
    const bool has = impl_->focused && it != impl_->input_handlers.end();
    switch (q) {
      case Qt::ImEnabled: return has;
      case Qt::ImCursorRectangle:
        if (has) {
          const Bounds& c = it->second.caret;
          return QRectF(c.x, c.y, c.width, c.height);
        }
        return QRectF();
      default: return QWidget::inputMethodQuery(q);
    }
  }
  void resizeEvent(QResizeEvent* e) override {
    impl_->native_resize({static_cast<float>(e->size().width()), static_cast<float>(e->size().height())});
  }
  void leaveEvent(QEvent*) override { impl_->native_leave(); }
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::ShortcutOverride:
        // Every key goes through our own key map.
        e->accept();
        return true;
      case QEvent::KeyPress: {
        // Tab would move Qt's widget focus; it is ours.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
          key(k, true);
          return true;
        }
        break;
      }
      case QEvent::NativeGesture: {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
          const QPointF p = g->position();
          impl_->native_pinch({static_cast<float>(p.x()), static_cast<float>(p.y())}, static_cast<float>(g->value()),
                              mods_of(g->modifiers()));
          return true;
        }
        break;
      }
      default: break;
    }
    return QWidget::event(e);
  }

 private:
  void press(QMouseEvent* e) {
    if (auto b = button_of(e->button())) {
      const QPointF p = e->position();
      impl_->native_mouse_down({static_cast<float>(p.x()), static_cast<float>(p.y())}, *b, mods_of(e->modifiers()));
    }
  }
  void key(QKeyEvent* e, bool pressed) {
    KeyEvent k;
    k.key = key_name(e->key(), e->text());
    k.modifiers = mods_of(e->modifiers());
    if (e->key() == Qt::Key_Backtab) k.modifiers.shift = true;
    if (k.key.empty()) {
      impl_->mods = k.modifiers;
      return;
    }
    k.is_repeat = e->isAutoRepeat();
    if (!k.modifiers.cmd && !k.modifiers.ctrl) {
      const QString t = e->text();
      bool printable = !t.isEmpty();
      for (QChar c : t) {
        if (!c.isPrint() && !c.isSurrogate()) printable = false;
      }
      if (printable) k.text = t.toStdString();
    }
    impl_->native_key(k, pressed);
  }
  WindowImpl* impl_;
};

class HostWindow final : public QMainWindow {
 public:
  explicit HostWindow(WindowImpl* w) : impl_(w) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // A close the program asked for (Window::close) is not a request.
    if (!impl_->closed && impl_->on_close && !impl_->on_close(impl_->w)) {
      e->ignore();
      return;
    }
    impl_->closed = true;
    e->accept();
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) impl_->native_deactivate();
    QMainWindow::changeEvent(e);
  }

 private:
  WindowImpl* impl_;
};

// ---------------------------------------------------------------- WindowImpl

WindowImpl::WindowImpl(Window& owner, WindowOptions options) : w(owner), opts(std::move(options)) {
  ensure_application();
  clock = opts.clock ? opts.clock : std::make_shared<SystemClock>();
  viewport = opts.size;
  qwin = std::make_unique<HostWindow>(this);
  surface = new Surface(this);
  qwin->setCentralWidget(surface);
  qwin->setWindowTitle(qstr(opts.title));
  qwin->resize(static_cast<int>(opts.size.width), static_cast<int>(opts.size.height));
  surface->resize(static_cast<int>(opts.size.width), static_cast<int>(opts.size.height));
  // The minimum is the drawing surface's; the frame adds the menu bar on top of it.
  if (opts.min_size.width > 0 || opts.min_size.height > 0)
    surface->setMinimumSize(static_cast<int>(opts.min_size.width), static_cast<int>(opts.min_size.height));
  dpr = opts.device_pixel_ratio > 0 ? opts.device_pixel_ratio : static_cast<float>(surface->devicePixelRatioF());
  bind_text_input_keys(keymap);
}

WindowImpl::~WindowImpl() = default;

void WindowImpl::start_timer() {
  if (opts.headless || closed) return;
  // A single-shot precise timer, re-armed after each tick, so slow frames never queue up.
  QTimer::singleShot(16, Qt::PreciseTimer, qwin.get(), [this] {
    w.run_frame();
    start_timer();
  });
}

void WindowImpl::set(std::string_view key, double value) {
  auto [it, inserted] = live_values.try_emplace(std::string(key), value);
  if (!inserted && it->second == value) return;
  it->second = value;
  live_dirty.insert(std::string(key));
}

double WindowImpl::read(std::string_view key) {
  std::string k(key);
  if (painting_canvas) {
    if (std::find(painting_keys.begin(), painting_keys.end(), k) == painting_keys.end()) painting_keys.push_back(k);
  }
  auto it = live_values.find(k);
  return it == live_values.end() ? 0.0 : it->second;
}

void WindowImpl::touch(std::string_view key) { live_dirty.insert(std::string(key)); }


// ---------------------------------------------------------------- build and layout

namespace {

void assign_keys(Node& n, const std::string& key, WindowImpl& w, std::vector<Node*>& layers) {
  n.key = key;
  w.by_key[key] = &n;
  if (n.focus) w.focus_nodes[n.focus.id()] = &n;
  if (!n.scroll && (n.style.overflow_x == Overflow::Scroll || n.style.overflow_y == Overflow::Scroll)) {
    auto it = w.scroll_by_key.find(key);
    if (it == w.scroll_by_key.end()) it = w.scroll_by_key.emplace(key, ScrollHandle()).first;
    n.scroll = it->second;
  }
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    Node& c = *n.children[i];
    c.parent = &n;
    std::string ck = key;
    ck += '/';
    if (c.id.empty()) {
      ck += '#';
      ck += std::to_string(i);
    } else {
      ck += c.id;
    }
    if (c.deferred) layers.push_back(&c);
    assign_keys(c, ck, w, layers);
  }
}

}  // namespace

void WindowImpl::build() {
  for (auto& [k, v] : keyed) v.used = false;
  Element e = render ? render(w) : div();
  root = e.node();
  std::erase_if(keyed, [](const auto& kv) { return !kv.second.used; });
  ++stats.builds;
  need_build = false;
  need_layout = true;
}

void WindowImpl::layout() {
  if (!root) return;
  by_key.clear();
  focus_nodes.clear();
  layers.clear();
  root->parent = nullptr;
  assign_keys(*root, "", *this, layers);
  std::stable_sort(layers.begin(), layers.end(),
                   [](const Node* a, const Node* b) { return *a->deferred < *b->deferred; });
  // Host layers: the tooltip and the drag ghost.
  if (tooltip_layer) {
    tooltip_layer->parent = nullptr;
    std::vector<Node*> ignored;
    assign_keys(*tooltip_layer, "!tooltip", *this, ignored);
  }
  if (ghost_layer) {
    ghost_layer->parent = nullptr;
    std::vector<Node*> ignored;
    assign_keys(*ghost_layer, "!ghost", *this, ignored);
  }
  // Scroll positions and live-canvas marks of elements that are gone are forgotten.
  std::erase_if(scroll_by_key, [&](const auto& kv) { return !by_key.contains(kv.first); });
  std::erase_if(live_known, [&](const std::string& k) { return !by_key.contains(k); });
  ++layout_gen;
  layout_root(*root, viewport, layout_gen);
  for (Node* l : layers) layout_layer(*l, viewport, layout_gen);
  if (tooltip_layer) {
    layout_layer(*tooltip_layer, viewport, layout_gen);
    // Below-right of the pointer, kept inside the window.
    float x = mouse.x + 8, y = mouse.y + 20;
    const Size s = tooltip_layer->size;
    if (x + s.width > viewport.width - 4) x = std::max(4.0F, viewport.width - 4 - s.width);
    if (y + s.height > viewport.height - 4) y = std::max(4.0F, mouse.y - 8 - s.height);
    tooltip_layer->style.inset.left = Length::px(x);
    tooltip_layer->style.inset.top = Length::px(y);
    layout_layer(*tooltip_layer, viewport, layout_gen);
  }
  place_ghost();
  ++stats.layouts;
  need_layout = false;
  need_paint = true;
  // A drag whose source disappeared ends.
  if (drag && !by_key.contains(drag->source_key)) {
    drag.reset();
    ghost_layer.reset();
  }
}

void WindowImpl::place_ghost() {
  ghost_moved = false;
  if (!ghost_layer || !drag) return;
  ghost_layer->style.inset.left = Length::px(mouse.x - drag->grab_offset.x);
  ghost_layer->style.inset.top = Length::px(mouse.y - drag->grab_offset.y);
  layout_layer(*ghost_layer, viewport, ++layout_gen);
}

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

void WindowImpl::collect() {
  hitboxes.clear();
  order.clear();
  const Bounds all{0, 0, viewport.width, viewport.height};
  auto visit = [&](auto& self, Node& n, Bounds clip, bool layer_root) -> void {
    if (n.deferred && !layer_root) return;
    if (n.interactive()) {
      hitboxes.push_back({&n, n.bounds.intersect(clip)});
      order.push_back(&n);
    }
    Bounds cc = clip;
    if (n.style.overflow_x != Overflow::Visible || n.style.overflow_y != Overflow::Visible) cc = clip.intersect(n.bounds);
    for (auto& c : n.children) self(self, *c, cc, false);
  };
  if (root) visit(visit, *root, all, true);
  for (Node* l : layers) visit(visit, *l, all, true);
  if (tooltip_layer) {
    // Tooltips are not hoverable: they take no pointer events.
  }
}

void WindowImpl::compute_hits() {
  hits.clear();
  for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
    if (!it->b.contains(mouse)) continue;
    hits.push_back(it->node);
    if (it->node->occlude) break;
  }
}

bool WindowImpl::is_hit(const Node* n) const { return std::find(hits.begin(), hits.end(), n) != hits.end(); }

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
    if (n->hover_style || !n->drag_over.empty()) restyle = true;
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

void WindowImpl::update_cursor() {
  if (!surface) return;
  Cursor c = Cursor::Default;
  for (Node* n : hits) {
    if (n->style.cursor) {
      c = *n->style.cursor;
      break;
    }
  }
  if (drag && drag->active) c = Cursor::Grabbing;
  if (cursor_override) c = *cursor_override;
  const auto shape = qt_cursor(c);
  if (surface->cursor().shape() != shape) surface->setCursor(shape);
}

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

// ---------------------------------------------------------------- painting

namespace {

// Whether anything under `n` may paint outside `inner`: a canvas or image (they draw freely), a box
// beyond it, or text wider than its box. Boxes that clip but whose content fits skip the clip.
bool spills(const Node& n, const Bounds& inner) {
  for (const auto& cp : n.children) {
    const Node& c = *cp;
    if (c.deferred) continue;
    if (c.kind == NodeKind::Canvas || c.kind == NodeKind::Image || c.kind == NodeKind::Svg) return true;
    if (!c.style.shadows.empty()) return true;
    const Bounds& b = c.bounds;
    if (b.x < inner.x - 0.01F || b.y < inner.y - 0.01F || b.right() > inner.right() + 0.01F ||
        b.bottom() > inner.bottom() + 0.01F)
      return true;
    if (c.kind == NodeKind::Text) {
      const auto& pd = n.style.padding;
      (void)pd;
      if (c.text.find('\n') != std::string::npos) return true;
      if (text_width(c.text, c.text_style) > b.width + 0.5F) return true;
      if (c.text_style.line_height > b.height + 0.5F) return true;
    }
    if (spills(c, inner)) return true;
  }
  return false;
}

}  // namespace

void WindowImpl::paint_node(Node& n, PaintContext& cx) {
  Painter painter(cx);
  const Style s = effective_style(n);
  const Bounds b = n.bounds;
  const Bounds clip = cx.clips.back();
  Bounds reach = b;
  for (auto& sh : s.shadows) {
    const float g = std::max(0.0F, sh.blur + sh.spread);
    const float l = std::min(reach.x, b.x + sh.offset.x - g), t = std::min(reach.y, b.y + sh.offset.y - g);
    const float r = std::max(reach.right(), b.right() + sh.offset.x + g);
    const float bt = std::max(reach.bottom(), b.bottom() + sh.offset.y + g);
    reach = {l, t, r - l, bt - t};
  }
  const bool clips_children = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
  // Canvases always paint: they may register window listeners or read live values while out of view
  // (a drag capture takes no room at all); the clip keeps their drawing in bounds.
  const bool visible = reach.intersects(clip) || n.kind == NodeKind::Canvas;
  if (!visible && (n.children.empty() || clips_children)) return;
  if (s.opacity <= 0) return;
  auto* p = cx.painter;
  const bool op = s.opacity < 1;
  if (op) {
    p->save();
    p->setOpacity(p->opacity() * s.opacity);
  }
  bool painted = false;
  if (visible) {
    for (auto& sh : s.shadows) {
      painter.box_shadow(b, s.radius, sh);
      painted = true;
    }
    const Color bg = s.background.value_or(Color::transparent());
    if (bg.a > 0 || s.border_color.a > 0) {
      painter.quad(b, bg, s.radius, s.border_widths, s.border_color, s.border_dashed);
      painted = painted || bg.a > 0 || s.border_widths.top > 0 || s.border_widths.left > 0 ||
                s.border_widths.right > 0 || s.border_widths.bottom > 0;
    }
    const Edges& pd = s.padding;
    const Edges& bw = s.border_widths;
    const Bounds content{b.x + pd.left + bw.left, b.y + pd.top + bw.top,
                         std::max(0.0F, b.width - pd.left - pd.right - bw.left - bw.right),
                         std::max(0.0F, b.height - pd.top - pd.bottom - bw.top - bw.bottom)};
    switch (n.kind) {
      case NodeKind::Text: {
        TextStyle ts = n.text_style;
        // An ancestor's hover/active look may change the inherited text colour.
        if (cx.text_color) ts.color = *cx.text_color;
        const bool nowrap = ts.white_space == WhiteSpace::NoWrap;
        std::vector<TextLine> single;
        const std::vector<TextLine>* lines_ptr = nullptr;
        if (n.text.find('\n') == std::string::npos) {
          const float tw = text_width(n.text, ts);
          if (nowrap || tw <= content.width + 0.5F) {
            single.push_back({0, n.text.size(), tw});
            lines_ptr = &single;
          }
        }
        if (!lines_ptr) lines_ptr = &wrap_text(n.text, ts, nowrap ? std::numeric_limits<float>::infinity() : content.width + 0.5F);
        const auto& lines = *lines_ptr;
        float y = content.y;
        for (auto& l : lines) {
          std::string_view line = std::string_view(n.text).substr(l.start, l.end - l.start);
          float x = content.x;
          if (ts.align == TextAlign::Center) x += (content.width - std::min(l.width, content.width)) / 2;
          else if (ts.align == TextAlign::Right) x += content.width - std::min(l.width, content.width);
          if (ts.overflow == TextOverflow::Ellipsis && l.width > content.width + 0.01F) {
            painter.text_elided(line, {x, y}, ts, content.width);
          } else {
            painter.text(line, {x, y}, ts);
          }
          y += ts.line_height;
        }
        painted = true;
        break;
      }
      case NodeKind::Svg:
        painter.svg(n.asset, content, s.text.color ? *s.text.color : cx.text_color.value_or(n.text_style.color));
        painted = true;
        break;
      case NodeKind::Image:
        if (n.image) painter.image(*n.image, content);
        painted = true;
        break;
      case NodeKind::Canvas:
        if (n.paint) {
          const bool known = n.live_hint || live_known.contains(n.key);
          LiveCanvas lc;
          lc.node = &n;
          lc.bounds = b;
          lc.clip = clip;
          lc.opacity = static_cast<float>(p->opacity());
          if (known) {
            const Bounds vis = b.intersect(clip);
            const QRect dev(static_cast<int>(std::floor(vis.x * dpr)), static_cast<int>(std::floor(vis.y * dpr)),
                            static_cast<int>(std::ceil(vis.right() * dpr)) - static_cast<int>(std::floor(vis.x * dpr)),
                            static_cast<int>(std::ceil(vis.bottom() * dpr)) - static_cast<int>(std::floor(vis.y * dpr)));
            lc.underlay = backing.copy(dev);
            lc.underlay.setDevicePixelRatio(dpr);
            lc.has_underlay = true;
          }
          painting_canvas = &n;
          painting_keys.clear();
          std::optional<Bounds> drawn;
          cx.drawn = &drawn;
          p->save();
          n.paint(b, painter, w);
          p->restore();
          cx.drawn = nullptr;
          painting_canvas = nullptr;
          if (!painting_keys.empty()) {
            lc.drawn = drawn;
            lc.keys = std::move(painting_keys);
            painting_keys.clear();
            live_known.insert(n.key);
            live_canvases.push_back(std::move(lc));
          }
          painted = true;
        }
        break;
      case NodeKind::Box: break;
    }
  }
  if (painted) {
    // Anything painted over a live canvas makes that canvas's backdrop stale.
    const Bounds vis = reach.intersect(clip);
    for (auto& lc : live_canvases) {
      if (lc.node != &n && vis.intersects(lc.bounds)) lc.overlapped = true;
    }
  }
  if (!n.children.empty()) {
    bool clip_now = false;
    if (clips_children) {
      const Edges& bw = s.border_widths;
      const Bounds inner{b.x + bw.left, b.y + bw.top, std::max(0.0F, b.width - bw.left - bw.right),
                         std::max(0.0F, b.height - bw.top - bw.bottom)};
      if (n.clip_gen != layout_gen) {
        n.clip_needed = n.scroll.has_value() || spills(n, inner);
        n.clip_gen = layout_gen;
      }
      clip_now = n.clip_needed;
      if (clip_now) painter.push_clip(inner);
    }
    // The text colour children inherit: this element's look (with hover/active) when it sets one,
    // else what its ancestors' looks passed down.
    const auto saved_color = cx.text_color;
    if (s.text.color && (cx.text_color || s.text.color != n.style.text.color)) cx.text_color = s.text.color;
    else if (n.style.text.color) cx.text_color.reset();
    for (auto& c : n.children) {
      if (c->deferred) continue;
      paint_node(*c, cx);
    }
    cx.text_color = saved_color;
    if (clip_now) painter.pop_clip();
  }
  if (op) p->restore();
}

void WindowImpl::full_paint() {
  if (opts.device_pixel_ratio <= 0 && surface) dpr = static_cast<float>(surface->devicePixelRatioF());
  const int dw = std::max(1, static_cast<int>(std::lround(viewport.width * dpr)));
  const int dh = std::max(1, static_cast<int>(std::lround(viewport.height * dpr)));
  if (backing.width() != dw || backing.height() != dh) {
    backing = QImage(dw, dh, QImage::Format_ARGB32_Premultiplied);
    backing.setDevicePixelRatio(dpr);
  }
  backing.fill(Qt::black);
  win_down.clear();
  win_up.clear();
  win_move.clear();
  input_handlers.clear();
  live_canvases.clear();
  live_dirty.clear();
  prepaint();
  collect();
  compute_hits();
  {
    std::unordered_set<std::string> now;
    for (Node* n : hits) now.insert(n->key);
    hovered = std::move(now);
  }
  QPainter p(&backing);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  PaintContext cx;
  cx.painter = &p;
  cx.dpr = dpr;
  cx.window = &w;
  cx.impl = this;
  cx.clips.push_back({0, 0, viewport.width, viewport.height});
  if (root) paint_node(*root, cx);
  for (Node* l : layers) paint_node(*l, cx);
  if (tooltip_layer) paint_node(*tooltip_layer, cx);
  if (ghost_layer) paint_node(*ghost_layer, cx);
  p.end();
  ++stats.full_paints;
  need_paint = false;
  update_cursor();
  present(std::nullopt);
  // The input method's candidate window follows the caret.
  if (!opts.headless && focused && input_handlers.contains(focused.id()))
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

bool WindowImpl::live_paint() {
  if (live_dirty.empty()) return false;
  std::vector<LiveCanvas*> todo;
  for (auto& lc : live_canvases) {
    for (auto& k : lc.keys) {
      if (live_dirty.contains(k)) {
        todo.push_back(&lc);
        break;
      }
    }
  }
  // Keys nobody reads yet: a canvas may read them once painted, so paint everything once.
  bool unknown = false;
  for (auto& k : live_dirty) {
    bool read = false;
    for (auto& lc : live_canvases) {
      if (std::find(lc.keys.begin(), lc.keys.end(), k) != lc.keys.end()) read = true;
    }
    if (!read) unknown = true;
  }
  live_dirty.clear();
  (void)unknown;
  if (todo.empty()) return false;
  for (auto* lc : todo) {
    if (!lc->has_underlay || lc->overlapped) {
      full_paint();
      return true;
    }
  }
  QPainter p(&backing);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  PaintContext cx;
  cx.painter = &p;
  cx.dpr = dpr;
  cx.window = &w;
  cx.impl = this;
  live_painting = true;
  Bounds dirty{};
  bool first = true;
  auto unite = [](Bounds a, Bounds b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    return Bounds{l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
  };
  // Out to whole device pixels.
  auto device_aligned = [&](Bounds b) {
    const float l = std::floor(b.x * dpr) / dpr, t = std::floor(b.y * dpr) / dpr;
    const float r = std::ceil(b.right() * dpr) / dpr, bt = std::ceil(b.bottom() * dpr) / dpr;
    return Bounds{l, t, r - l, bt - t};
  };
  for (auto* lc : todo) {
    const Bounds vis = lc->bounds.intersect(lc->clip);
    const Bounds vis_dev = device_aligned(vis);
    // Restore what lay beneath: only where the last paint drew, when it said so.
    const Bounds old_area = lc->drawn ? device_aligned(lc->drawn->intersect(vis_dev)) : vis_dev;
    cx.clips.assign(1, lc->clip);
    p.save();
    p.setClipRect(QRectF(vis.x, vis.y, vis.width, vis.height));
    if (!old_area.empty()) {
      p.setCompositionMode(QPainter::CompositionMode_Source);
      const QRectF src((old_area.x - vis_dev.x) * dpr, (old_area.y - vis_dev.y) * dpr, old_area.width * dpr,
                       old_area.height * dpr);
      p.drawImage(QRectF(old_area.x, old_area.y, old_area.width, old_area.height), lc->underlay, src);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setOpacity(lc->opacity);
    Painter painter(cx);
    painting_canvas = lc->node;
    painting_keys.clear();
    std::optional<Bounds> drawn;
    cx.drawn = &drawn;
    lc->node->paint(lc->bounds, painter, w);
    cx.drawn = nullptr;
    painting_canvas = nullptr;
    if (!painting_keys.empty()) lc->keys = std::move(painting_keys);
    painting_keys.clear();
    p.restore();
    const Bounds changed = unite(old_area, drawn ? device_aligned(drawn->intersect(vis_dev)) : vis_dev);
    lc->drawn = drawn;
    dirty = first ? changed : unite(dirty, changed);
    first = false;
  }
  live_painting = false;
  p.end();
  ++stats.live_paints;
  stats.live_canvases += todo.size();
  present(dirty);
  return true;
}

void WindowImpl::present(std::optional<Bounds> dirty) {
  if (opts.headless || !surface) return;
  if (dirty) {
    surface->update(QRect(static_cast<int>(std::floor(dirty->x)), static_cast<int>(std::floor(dirty->y)),
                          static_cast<int>(std::ceil(dirty->width)) + 1, static_cast<int>(std::ceil(dirty->height)) + 1));
  } else {
    surface->update();
  }
}

// ---------------------------------------------------------------- dispatch

namespace {
// Marks an event dispatch in progress: the element tree must not be rebuilt under it.
struct DispatchGuard {
  explicit DispatchGuard(WindowImpl& w) : w(w) { ++w.dispatching; }
  ~DispatchGuard() { --w.dispatching; }
  DispatchGuard(const DispatchGuard&) = delete;
  DispatchGuard& operator=(const DispatchGuard&) = delete;
  WindowImpl& w;
};
}  // namespace

void WindowImpl::settle() {
  for (int round = 0; round < 16; ++round) {
    if (!focus_events.empty()) {
      auto events = std::exchange(focus_events, {});
      for (auto [id, in] : events) {
        for (auto& e : focus_listeners.snapshot()) {
          if (e.fn.focus_id == id && e.fn.in == in && focus_listeners.contains(e.token)) e.fn.fn(w);
        }
      }
    }
    flush_effects();
    if (focus_events.empty()) break;
  }
  if (notify_generation() != seen_generation) need_build = true;
}

void WindowImpl::native_mouse_down(Point pos, MouseButton b, Modifiers m) {
  catch_up();
  const DispatchGuard guard(*this);
  mouse = pos;
  mods = m;
  if (b == MouseButton::Left) left_down = true;
  if (b == MouseButton::Right) right_down = true;
  const Nanos now = clock->now();
  const bool near = std::fabs(pos.x - last_down_pos.x) <= 4 && std::fabs(pos.y - last_down_pos.y) <= 4;
  if (b == last_down_button && near && now - last_down_time <= std::chrono::milliseconds(500)) ++click_count;
  else click_count = 1;
  last_down_time = now;
  last_down_pos = pos;
  last_down_button = b;
  MouseDownEvent ev{pos, b, m, click_count};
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
    active.clear();
    for (Node* n : hits) {
      if (n->active_style) active.insert(n->key);
    }
    if (!active.empty()) need_paint = true;
    pending_clicks.clear();
  }
  stopped = false;
  prevented = false;
  auto down_listeners = win_down;
  auto nodes = order;
  for (auto& l : down_listeners) {
    l(ev, Phase::Capture, w);
    if (stopped) break;
  }
  if (!stopped) {
    for (Node* n : nodes) {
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
      if (b == MouseButton::Left && !n->click.empty()) pending_clicks.insert(n->key);
      if (b == MouseButton::Left && n->drag && !drag) {
        drag = Drag{n->key, *n->drag, pos, {pos.x - n->bounds.x, pos.y - n->bounds.y}, false};
      }
      for (auto& [btn, h] : n->mouse_down) {
        if (btn != b) continue;
        h(ev, w);
        if (stopped) break;
      }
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
  const bool dragging = drag && drag->active;
  // Copies: a drop handler may end the drag.
  const std::optional<DragSource> dragged = dragging ? std::optional<DragSource>(drag->source) : std::nullopt;
  bool dropped = false;
  if (!stopped) {
    for (auto it = nodes.rbegin(); it != nodes.rend() && !stopped; ++it) {
      Node* n = *it;
      if (!is_hit(n)) continue;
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
      if (!stopped && b == MouseButton::Left && !dragging && pending_clicks.contains(n->key)) {
        ClickEvent ce{last_down, ev};
        for (auto& h : n->click) {
          h(ce, w);
          if (stopped) break;
        }
      }
    }
    if (!stopped) {
      for (auto it = up_listeners.rbegin(); it != up_listeners.rend(); ++it) {
        (*it)(ev, Phase::Bubble, w);
        if (stopped) break;
      }
    }
  }
  if (b == MouseButton::Left) {
    pending_clicks.clear();
    if (!active.empty()) need_paint = true;
    active.clear();
    if (drag) {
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
  left_down = left;
  right_down = right;
  update_hover();
  if (drag && !drag->active && left) {
    const float dx = pos.x - drag->start.x, dy = pos.y - drag->start.y;
    if (dx * dx + dy * dy >= 9) {
      drag->active = true;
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
    if (stopped || !n->scroll) continue;
    auto& st = n->scroll->state();
    Point d = delta;
    // Shift turns a vertical wheel into horizontal scrolling.
    if (m.shift && d.x == 0) std::swap(d.x, d.y);
    const Point before = st.offset;
    Point after = before;
    if (n->style.overflow_y == Overflow::Scroll) after.y = std::clamp(before.y - d.y, 0.0F, st.max_offset.y);
    if (n->style.overflow_x == Overflow::Scroll) after.x = std::clamp(before.x - d.x, 0.0F, st.max_offset.x);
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
  const DispatchGuard guard(*this);
  mods = e.modifiers;
  stopped = false;
  prevented = false;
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
  const KeyMatch match = keymap.match(e, contexts);
  if (match.kind == KeyMatch::Kind::Bound) {
    if (w.dispatch_action(match.action)) {
      settle();
      return;
    }
  }
  stopped = false;
  const auto path2 = focus_path();
  for (auto it = path2.rbegin(); it != path2.rend() && !stopped; ++it) {
    for (auto& h : (*it)->key_down) {
      h(e, w);
      if (stopped) break;
    }
  }
  if (!stopped && !e.text.empty() && focused) {
    auto it = input_handlers.find(focused.id());
    if (it != input_handlers.end() && it->second.insert) {
      auto handler = it->second.insert;
      handler(e.text, w);
    }
  }
  settle();
}

void WindowImpl::native_ime(const std::string& commit, const std::string& preedit) {
  const DispatchGuard guard(*this);
  if (focused) {
    auto it = input_handlers.find(focused.id());
    if (it != input_handlers.end()) {
      auto handler = it->second;
      if (!commit.empty() && handler.insert) handler.insert(commit, w);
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
  mouse = {-1, -1};
  update_hover();
  settle();
}

void WindowImpl::native_deactivate() {
  // Gestures end: a held button is released where the pointer was; a drag is cancelled.
  if (drag && drag->active) w.cancel_drag();
  drag.reset();
  if (left_down) native_mouse_up(mouse, MouseButton::Left, mods);
  if (right_down) native_mouse_up(mouse, MouseButton::Right, mods);
  active.clear();
  pending_clicks.clear();
  for (auto& e : deactivate_callbacks.snapshot())
    if (deactivate_callbacks.contains(e.token)) e.fn(w);
  need_paint = true;
  settle();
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
void Window::refresh() { impl_->need_build = true; }
void Window::request_repaint() { impl_->need_paint = true; }

void Window::show() {
  if (impl_->opts.headless) return;
  // The size of the options is the drawing surface's: a menu bar installed before showing comes on top.
  if (!impl_->qwin->isVisible()) {
    const QWidget* bar = impl_->qwin->menuWidget();
    const int extra = bar != nullptr ? bar->sizeHint().height() : 0;
    impl_->qwin->resize(static_cast<int>(impl_->opts.size.width), static_cast<int>(impl_->opts.size.height) + extra);
  }
  impl_->qwin->show();
  impl_->surface->setFocus();
}
void Window::close() {
  impl_->closed = true;
  if (impl_->qwin) impl_->qwin->close();
}
void Window::set_title(std::string_view title) { impl_->qwin->setWindowTitle(detail::qstr(title)); }
Size Window::viewport() const { return impl_->viewport; }
float Window::device_pixel_ratio() const { return impl_->dpr; }
void Window::on_close_request(std::function<bool(Window&)> fn) { impl_->on_close = std::move(fn); }
bool Window::is_closed() const { return impl_->closed; }

const Clock& Window::clock() const { return *impl_->clock; }
Nanos Window::now() const { return impl_->clock->now(); }
Subscription Window::on_frame(std::function<void(Window&)> fn) { return impl_->frame_callbacks.add(std::move(fn)); }
Subscription Window::on_deactivate(std::function<void(Window&)> fn) {
  return impl_->deactivate_callbacks.add(std::move(fn));
}
Subscription Window::after(Millis delay, std::function<void(Window&)> fn) {
  return impl_->timers.add({impl_->clock->now() + delay, std::move(fn)});
}

std::any* Window::keyed_state_slot(const std::string& key, std::type_index type) {
  auto it = impl_->keyed.find(key);
  if (it == impl_->keyed.end() || it->second.type != type) {
    it = impl_->keyed.insert_or_assign(key, WindowImpl::Keyed{type, std::any(), true}).first;
  }
  it->second.used = true;
  return &it->second.value;
}

void Window::focus(const FocusHandle& h) {
  if (impl_->focused == h) return;
  if (impl_->focused) impl_->focus_events.emplace_back(impl_->focused.id(), false);
  impl_->focused = h;
  if (h) impl_->focus_events.emplace_back(h.id(), true);
  impl_->need_paint = true;
  if (impl_->surface && h && !impl_->opts.headless) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}
void Window::blur() { focus(FocusHandle()); }
FocusHandle Window::focused() const { return impl_->focused; }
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

Keymap& Window::keymap() { return impl_->keymap; }
void Window::set_key_interceptor(std::function<bool(const KeyEvent&, bool, Window&)> fn) {
  impl_->interceptor = std::move(fn);
}

bool Window::dispatch_action(std::string_view action) {
  auto& im = *impl_;
  const auto path = im.focus_path();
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
      im.propagate_flag = false;
      h(*this);
      if (!im.propagate_flag) {
        im.stopped = saved_stop;
        return true;
      }
    }
  }
  for (auto& e : im.global_actions.snapshot()) {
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

void Window::stop_propagation() { impl_->stopped = true; }
void Window::prevent_default() { impl_->prevented = true; }
bool Window::default_prevented() const { return impl_->prevented; }
void Window::propagate() { impl_->propagate_flag = true; }

void Window::on_mouse_move_event(std::function<void(const MouseMoveEvent&, Phase, Window&)> fn) {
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

Point Window::mouse_position() const { return impl_->mouse; }
Modifiers Window::modifiers() const { return impl_->mods; }
bool Window::left_button_down() const { return impl_->left_down; }

bool Window::has_active_drag() const { return impl_->drag && impl_->drag->active; }
const std::any* Window::active_drag_payload(std::type_index type) const {
  if (!has_active_drag() || impl_->drag->source.type != type) return nullptr;
  return &impl_->drag->source.payload;
}
void Window::cancel_drag() {
  if (!impl_->drag) return;
  impl_->drag.reset();
  impl_->ghost_layer.reset();
  impl_->need_layout = true;
}

LiveValues& Window::live() { return *impl_; }

void Window::register_input_handler(const FocusHandle& h, InputHandler handler) {
  if (!h || impl_->live_painting) return;
  impl_->input_handlers[h.id()] = std::move(handler);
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

std::string Window::read_clipboard() const { return QGuiApplication::clipboard()->text().toStdString(); }
void Window::write_clipboard(std::string_view text) { QGuiApplication::clipboard()->setText(detail::qstr(text)); }

void Window::run_frame() {
  auto& im = *impl_;
  // A frame asked for from inside an event handler waits for the next tick.
  if (im.dispatching > 0) return;
  ++im.stats.frames;
  const Nanos now = im.clock->now();
  for (auto& e : im.frame_callbacks.snapshot()) {
    if (im.frame_callbacks.contains(e.token)) e.fn(*this);
  }
  for (auto& e : im.timers.snapshot()) {
    if (e.fn.due > now || !im.timers.contains(e.token)) continue;
    std::erase_if(*im.timers.entries, [&](const auto& x) { return x.token == e.token; });
    e.fn.fn(*this);
  }
  im.settle();
  // Tooltips appear after the pointer rests 500 ms on an element that has one.
  if (!im.tooltip_key.empty() && !im.tooltip_shown && now - im.tooltip_since >= std::chrono::milliseconds(500) &&
      !im.left_down) {
    auto it = im.by_key.find(im.tooltip_key);
    if (it != im.by_key.end()) {
      Node* n = it->second;
      Element tip = n->tooltip_build ? n->tooltip_build()
                                     : (im.tooltip_builder ? im.tooltip_builder(*n->tooltip_text)
                                                           : default_tooltip(*n->tooltip_text));
      im.tooltip_layer = div().absolute().child(tip).node();
      im.tooltip_shown = true;
      im.need_layout = true;
    }
  }
  im.refresh();
}

void WindowImpl::refresh() {
  if (need_build || notify_generation() != seen_generation) {
    seen_generation = notify_generation();
    build();
    // Focus moved while rendering (a menu taking the keyboard) is reported now, not an event later.
    if (!focus_events.empty()) {
      const auto gen = seen_generation;
      settle();
      seen_generation = gen;
      need_build = notify_generation() != gen;
    }
  }
  if (need_layout) layout();
  else if (ghost_moved) place_ghost();
  if (need_paint) {
    full_paint();
    // Hover may have changed under a new layout.
    update_hover();
    if (need_paint) full_paint();
  } else {
    live_paint();
  }
}

void WindowImpl::catch_up() {
  if (dispatching > 0) return;
  if (!need_build && notify_generation() == seen_generation) return;
  refresh();
}

FrameStats Window::stats() const { return impl_->stats; }

}  // namespace tavrin::ui
