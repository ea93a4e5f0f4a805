// The window on Qt: the drawing surface and host window widgets that turn Qt events into the
// toolkit's, the window's creation, its frame timer and live values, and the pointer's cursor shape.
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

// ---------------------------------------------------------------- Qt widgets

namespace {

// Turns Qt's mouse, key, wheel, gesture and input method events into calls on WindowImpl, and
// shows the image it has drawn. Small translators map Qt's buttons, keys, modifiers and cursors to
// the toolkit's types. Surface takes the input and paints the backing image, while HostWindow
// handles closing and loss of activation; both reach the shared state through a plain WindowImpl
// pointer. Setting a live value only marks its key dirty, and the timer keeps running frames until
// the closed flag stops it.
Modifiers mods_of(Qt::KeyboardModifiers m) {
  Modifiers r;
  // By default Qt reports Command as ControlModifier on macOS and the Control key as MetaModifier,
  // so cmd is Command there and Ctrl elsewhere.
  r.cmd = m.testFlag(Qt::ControlModifier);
  r.alt = m.testFlag(Qt::AltModifier);
  r.ctrl = m.testFlag(Qt::MetaModifier);
  r.shift = m.testFlag(Qt::ShiftModifier);
  return r;
}

std::optional<MouseButton> button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return MouseButton::Left;
    case Qt::RightButton:
      return MouseButton::Right;
    case Qt::MiddleButton:
      return MouseButton::Middle;
    case Qt::BackButton:
      return MouseButton::Back;
    case Qt::ForwardButton:
      return MouseButton::Forward;
    default:
      return std::nullopt;
  }
}

// Letters and digits are named from the key code, so Shift does not change a letter's name; the
// typed text is only a fallback. An empty name sends key() down its modifiers-only path.
std::string key_name(int key, const QString& text) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Space:
      return "space";
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "enter";
    case Qt::Key_Escape:
      return "escape";
    case Qt::Key_Backspace:
      return "backspace";
    case Qt::Key_Delete:
      return "delete";
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return "tab";
    case Qt::Key_Up:
      return "up";
    case Qt::Key_Down:
      return "down";
    case Qt::Key_Left:
      return "left";
    case Qt::Key_Right:
      return "right";
    case Qt::Key_Home:
      return "home";
    case Qt::Key_End:
      return "end";
    case Qt::Key_PageUp:
      return "pageup";
    case Qt::Key_PageDown:
      return "pagedown";
    case Qt::Key_Insert:
      return "insert";
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return {};
    default:
      break;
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
    case Cursor::Default:
      return Qt::ArrowCursor;
    case Cursor::Pointer:
      return Qt::PointingHandCursor;
    case Cursor::Text:
      return Qt::IBeamCursor;
    case Cursor::Crosshair:
      return Qt::CrossCursor;
    case Cursor::ResizeUpDown:
      return Qt::SizeVerCursor;
    case Cursor::ResizeLeftRight:
      return Qt::SizeHorCursor;
    case Cursor::ResizeColumn:
      return Qt::SplitHCursor;
    case Cursor::ResizeRow:
      return Qt::SplitVCursor;
    case Cursor::Grab:
      return Qt::OpenHandCursor;
    case Cursor::Grabbing:
      return Qt::ClosedHandCursor;
    case Cursor::NotAllowed:
      return Qt::ForbiddenCursor;
    case Cursor::Move:
      return Qt::SizeAllCursor;
    case Cursor::DragCopy:
      return Qt::DragCopyCursor;
  }
  return Qt::ArrowCursor;
}

}  // namespace

class Surface final : public QWidget {
 public:
  explicit Surface(WindowImpl* w) : impl_(w) {
    // Qt does not clear the background of an opaque widget, so paintEvent has to cover every pixel
    // itself.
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
    // The image is measured in device pixels: 1600 wide at ratio 2 covers 800 logical pixels. If
    // the widget has already grown to 900, the remaining 100 are filled black.
    const qreal bw = b.width() / b.devicePixelRatio(), bh = b.height() / b.devicePixelRatio();
    if (bw < width()) p.fillRect(QRectF(bw, 0, width() - bw, height()), Qt::black);
    if (bh < height()) p.fillRect(QRectF(0, bh, width(), height() - bh), Qt::black);
  }
  void mousePressEvent(QMouseEvent* e) override { press(e); }
  // Qt sends this in place of the second press, so it must count as a press or the second release
  // would have no match.
  void mouseDoubleClickEvent(QMouseEvent* e) override { press(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (auto b = button_of(e->button())) {
      const QPointF p = e->position();
      impl_->native_mouse_up({static_cast<float>(p.x()), static_cast<float>(p.y())}, *b,
                             mods_of(e->modifiers()));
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
    // Devices that report exact pixels, such as touchpads, are passed on unscaled. Otherwise the
    // angle is converted, so a half notch of 60 gives 1.5 lines.
    if (!e->pixelDelta().isNull()) {
      d = {static_cast<float>(e->pixelDelta().x()), static_cast<float>(e->pixelDelta().y())};
      precise = true;
    } else {
      // One notch (120) scrolls three lines.
      d = {static_cast<float>(e->angleDelta().x()) / 120.0F * 3.0F * kWheelLinePx,
           static_cast<float>(e->angleDelta().y()) / 120.0F * 3.0F * kWheelLinePx};
    }
    impl_->native_wheel({static_cast<float>(p.x()), static_cast<float>(p.y())}, d, mods_of(e->modifiers()),
                        precise);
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
      case Qt::ImEnabled:
        return has;
      case Qt::ImCursorRectangle:
        if (has) {
          // Qt places the candidate window by this rectangle and reads it in widget coordinates,
          // so caret must be relative to the surface.
          const Bounds& c = it->second.caret;
          return QRectF(c.x, c.y, c.width, c.height);
        }
        return QRectF();
      default:
        return QWidget::inputMethodQuery(q);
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
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
        // firing a matching menu shortcut. That press follows separately, so nothing is dispatched
        // here.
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
          impl_->native_pinch({static_cast<float>(p.x()), static_cast<float>(p.y())},
                              static_cast<float>(g->value()), mods_of(g->modifiers()));
          return true;
        }
        break;
      }
      default:
        break;
    }
    return QWidget::event(e);
  }

 private:
  void press(QMouseEvent* e) {
    if (auto b = button_of(e->button())) {
      const QPointF p = e->position();
      impl_->native_mouse_down({static_cast<float>(p.x()), static_cast<float>(p.y())}, *b,
                               mods_of(e->modifiers()));
    }
  }
  void key(QKeyEvent* e, bool pressed) {
    KeyEvent k;
    k.key = key_name(e->key(), e->text());
    k.modifiers = mods_of(e->modifiers());
    // Backtab is Shift+Tab under its own key code. Both are named tab, so shift is the only thing
    // that tells them apart.
    if (e->key() == Qt::Key_Backtab) k.modifiers.shift = true;
    if (k.key.empty()) {
      // A modifier key alone. Its own modifier follows the press or release (platforms differ in
      // whether the event's modifiers count the key itself).
      switch (e->key()) {
        case Qt::Key_Control:
          k.modifiers.cmd = pressed;
          break;
        case Qt::Key_Alt:
          k.modifiers.alt = pressed;
          break;
        case Qt::Key_Shift:
          k.modifiers.shift = pressed;
          break;
        case Qt::Key_Meta:
          k.modifiers.ctrl = pressed;
          break;
        // Caps Lock and keys that key_name cannot name also end here; they pass on the event's
        // modifiers unchanged.
        default:
          break;
      }
      impl_->native_modifiers(k.modifiers);
      return;
    }
    k.is_repeat = e->isAutoRepeat();
    // With cmd or ctrl held the key is a shortcut, and Qt's text may be a control character. Alt
    // is let through, since it composes characters on some layouts.
    if (!k.modifiers.cmd && !k.modifiers.ctrl) {
      const QString t = e->text();
      bool printable = !t.isEmpty();
      for (QChar c : t) {
        // Half of a surrogate pair is not printable by itself, so it is excused to let emoji
        // through. One control character rejects the whole text: Return arrives as "enter" with no
        // text.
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
  // on_close can refuse by returning false, which leaves closed unset and the window open. With no
  // callback the close goes through.
  void closeEvent(QCloseEvent* e) override {
    // A close the program asked for (Window::close) is not a request.
    if (!impl_->closed && impl_->on_close && !impl_->on_close(impl_->w)) {
      e->ignore();
      return;
    }
    // start_timer reads this flag, so no further frame is armed after the close.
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
  // Qt needs its application object before any widget is built, so this must stay first.
  ensure_application();
  clock = opts.clock ? opts.clock : std::make_shared<SystemClock>();
  viewport = opts.size;
  qwin = std::make_unique<HostWindow>(this);
  // setCentralWidget hands the surface to qwin, which deletes it; this plain pointer must not be
  // deleted separately.
  surface = new Surface(this);
  qwin->setCentralWidget(surface);
  qwin->setWindowTitle(qstr(opts.title));
  qwin->resize(static_cast<int>(opts.size.width), static_cast<int>(opts.size.height));
  // The main window lays out its central widget only when shown, so the surface is given its size
  // directly.
  surface->resize(static_cast<int>(opts.size.width), static_cast<int>(opts.size.height));
  // The minimum is the drawing surface's; the frame adds the menu bar on top of it.
  if (opts.min_size.width > 0 || opts.min_size.height > 0)
    surface->setMinimumSize(static_cast<int>(opts.min_size.width), static_cast<int>(opts.min_size.height));
  // A positive option fixes the ratio whatever the screen is; zero or less takes the surface's
  // own.
  dpr = opts.device_pixel_ratio > 0 ? opts.device_pixel_ratio
                                    : static_cast<float>(surface->devicePixelRatioF());
  bind_text_input_keys(keymap);
}

WindowImpl::~WindowImpl() = default;

// The 16 ms wait starts after the frame ends, so a 10 ms frame puts the next start about 26 ms
// after the last. With qwin as the context object, Qt drops a pending tick when the window is
// destroyed.
void WindowImpl::start_timer() {
  if (opts.headless || closed) return;
  // A single-shot precise timer, re-armed after each tick, so slow frames never queue up.
  QTimer::singleShot(16, Qt::PreciseTimer, qwin.get(), [this] {
    w.run_frame();
    start_timer();
  });
}

// A new key is marked dirty whatever its value; after that only a change counts. If 0.5 is set
// twice, the second call returns early.
void WindowImpl::set(std::string_view key, double value) {
  auto [it, inserted] = live_values.try_emplace(std::string(key), value);
  if (!inserted && it->second == value) return;
  it->second = value;
  live_dirty.insert(std::string(key));
}

// While a canvas is being painted, each key read is recorded once in painting_keys, even one with
// no value yet. A missing value reads as 0.
double WindowImpl::read(std::string_view key) {
  std::string k(key);
  if (painting_canvas) {
    if (std::find(painting_keys.begin(), painting_keys.end(), k) == painting_keys.end())
      painting_keys.push_back(k);
  }
  auto it = live_values.find(k);
  return it == live_values.end() ? 0.0 : it->second;
}

// Marks the key dirty without changing a value, and works for a key that was never set.
void WindowImpl::touch(std::string_view key) {
  live_dirty.insert(std::string(key));
}

// An explicit override wins, then an active drag, then the first node in hits that sets a cursor.
// The order of hits therefore decides between overlapping nodes.
Cursor WindowImpl::shown_cursor() const {
  if (cursor_override) return *cursor_override;
  if (drag && drag->active) return Cursor::Grabbing;
  for (Node* n : hits) {
    if (n->style.cursor) return *n->style.cursor;
  }
  return Cursor::Default;
}

void WindowImpl::update_cursor() {
  if (!surface) return;
  const auto shape = qt_cursor(shown_cursor());
  if (surface->cursor().shape() != shape) surface->setCursor(shape);
}

}  // namespace detail
}  // namespace tavrin::ui
