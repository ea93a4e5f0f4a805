/*
 * Drives a headless window from a test, standing in for the user, the clock and the screen. Input
 * methods turn positions, keystrokes or text into Qt events and deliver them to the window's
 * surface with sendEvent, which returns once the event is handled; a frame then usually runs, so
 * the next step sees the result. Time is a manual clock shared with the window, and tick() is what
 * moves it. Results are read back as recorded bounds, the shown cursor, or pixels of the backing
 * image.
 */
#include "ui/testing.hpp"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/detail/window_impl.hpp"
#include "ui/keys.hpp"

namespace tavrin::ui::testing {

namespace {

// Follows Qt's macOS convention, where Command arrives as ControlModifier and the physical Control
// key as MetaModifier. modifier_key() uses the same pairing for its key codes, so the two must
// change together.
Qt::KeyboardModifiers qmods(Modifiers m) {
  Qt::KeyboardModifiers r;
  if (m.cmd) r |= Qt::ControlModifier;
  if (m.alt) r |= Qt::AltModifier;
  if (m.ctrl) r |= Qt::MetaModifier;
  if (m.shift) r |= Qt::ShiftModifier;
  return r;
}

Qt::MouseButton qbutton(MouseButton b) {
  switch (b) {
    case MouseButton::Left:
      return Qt::LeftButton;
    case MouseButton::Right:
      return Qt::RightButton;
    case MouseButton::Middle:
      return Qt::MiddleButton;
    case MouseButton::Back:
      return Qt::BackButton;
    case MouseButton::Forward:
      return Qt::ForwardButton;
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return Qt::LeftButton;
}

struct QtKey {
  int key = 0;
  QString text;
};

// Yields the key code and the text a key event carries. Letters and digits are tried first, then
// named keys, function keys and finally any other single character.
QtKey qt_key(const Keystroke& k) {
  const std::string& n = k.key;
  QtKey r;
  // Text is what an input field would insert, so a chord with cmd or ctrl carries none: "a" gives
  // Key_A with "a", cmd with "a" gives Key_A with empty text. Alt and shift still count as typing.
  const bool typing = !k.modifiers.cmd && !k.modifiers.ctrl;
  if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') {
    r.key = Qt::Key_A + (n[0] - 'a');
    if (typing) r.text = QString(QChar(k.modifiers.shift ? n[0] - 'a' + 'A' : n[0]));
    return r;
  }
  if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') {
    r.key = Qt::Key_0 + (n[0] - '0');
    if (typing) r.text = QString(QChar(n[0]));
    return r;
  }
  static const std::pair<const char*, int> named[] = {
      {"space", Qt::Key_Space},   {"enter", Qt::Key_Return},
      {"escape", Qt::Key_Escape}, {"backspace", Qt::Key_Backspace},
      {"delete", Qt::Key_Delete}, {"tab", Qt::Key_Tab},
      {"up", Qt::Key_Up},         {"down", Qt::Key_Down},
      {"left", Qt::Key_Left},     {"right", Qt::Key_Right},
      {"home", Qt::Key_Home},     {"end", Qt::Key_End},
      {"pageup", Qt::Key_PageUp}, {"pagedown", Qt::Key_PageDown},
      {"insert", Qt::Key_Insert},
  };
  for (auto& [name, key] : named) {
    if (n == name) {
      r.key = key;
      if (typing && key == Qt::Key_Space) r.text = " ";
      // These four carry their control character even with cmd or ctrl held, unlike space above.
      if (key == Qt::Key_Return) r.text = "\r";
      if (key == Qt::Key_Escape) r.text = "\x1b";
      if (key == Qt::Key_Backspace) r.text = "\b";
      if (key == Qt::Key_Tab) r.text = "\t";
      return r;
    }
  }
  // A lone "f" was already taken by the letter branch. "f5" gives Key_F1 + 5 - 1, which is Key_F5.
  if (n.size() >= 2 && n[0] == 'f') {
    r.key = Qt::Key_F1 + std::stoi(n.substr(1)) - 1;
    return r;
  }
  const QString q = QString::fromStdString(n);
  // Qt's key codes for printable ASCII equal the upper-case character code, so "," maps directly.
  // Anything else is Key_unknown and is recognisable only by its text.
  if (q.size() == 1 && q.at(0).unicode() < 0x7f)
    r.key = q.at(0).toUpper().unicode();
  else
    r.key = Qt::Key_unknown;
  if (typing) r.text = q;
  return r;
}

}  // namespace

Harness::Harness(int width, int height, float dpr) : clock_(std::make_shared<ManualClock>()) {
  // The Qt application object has to exist before the window below creates its surface.
  ensure_application();
  WindowOptions o;
  o.size = {static_cast<float>(width), static_cast<float>(height)};
  // The harness keeps its own reference to the clock, so tick() advances the very clock the window
  // reads.
  o.clock = clock_;
  o.headless = true;
  o.device_pixel_ratio = dpr;
  window_ = std::make_unique<Window>(o);
}

Harness::~Harness() = default;

void Harness::frame() {
  window_->run_frame();
}

void Harness::tick(int ms) {
  // The clock moves before the frame, so that frame already sees the new time.
  clock_->advance(std::chrono::milliseconds(ms));
  window_->run_frame();
}

void Harness::resize(int width, int height) {
  auto* s = window_->impl().surface;
  // Read before resize(), which overwrites it; the resize event must report both sizes.
  const QSize old = s->size();
  s->resize(width, height);
  QResizeEvent ev(QSize(width, height), old);
  QCoreApplication::sendEvent(s, &ev);
  frame();
}

std::optional<Bounds> Harness::find(std::string_view id) const {
  return get_bounds(id);
}

// An unknown id is reported on stderr and gives a NaN point instead of throwing. The overloads
// taking an id still send their events with it, so look for that message when a click seems to
// have no effect.
Point Harness::center(std::string_view id) const {
  auto b = get_bounds(id);
  if (!b) {
    std::fprintf(stderr, "harness: no bounds recorded for \"%.*s\"\n", static_cast<int>(id.size()),
                 id.data());
    return {std::nanf(""), std::nanf("")};
  }
  return b->center();
}

void Harness::mouse_move(Point p, Modifiers m) {
  held_ = m;
  auto* s = window_->impl().surface;
  const auto& im = window_->impl();
  // Held buttons come from the window's own state, so a move between mouse_down() and mouse_up()
  // is seen as a drag. The event's own button is NoButton, as Qt expects for moves.
  Qt::MouseButtons buttons;
  if (im.left_down) buttons |= Qt::LeftButton;
  if (im.right_down) buttons |= Qt::RightButton;
  QMouseEvent ev(QEvent::MouseMove, QPointF(p.x, p.y), QPointF(p.x, p.y), Qt::NoButton, buttons, qmods(m));
  QCoreApplication::sendEvent(s, &ev);
  frame();
}

void Harness::mouse_down(Point p, MouseButton b, Modifiers m) {
  auto* s = window_->impl().surface;
  const auto& im = window_->impl();
  // A real pointer arrives before it presses, so a move with its own frame goes first unless the
  // window already has the pointer at p. `im` is a reference, so left_down below is read after
  // that move.
  if (!(im.mouse == p)) mouse_move(p, m);
  Qt::MouseButtons buttons = qbutton(b);
  // Qt's button set includes the buttons already down: a right press during a left drag reports
  // both.
  if (im.left_down) buttons |= Qt::LeftButton;
  QMouseEvent ev(QEvent::MouseButtonPress, QPointF(p.x, p.y), QPointF(p.x, p.y), qbutton(b), buttons,
                 qmods(m));
  QCoreApplication::sendEvent(s, &ev);
  frame();
}

void Harness::mouse_up(Point p, MouseButton b, Modifiers m) {
  auto* s = window_->impl().surface;
  QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(p.x, p.y), QPointF(p.x, p.y), qbutton(b), Qt::NoButton,
                 qmods(m));
  QCoreApplication::sendEvent(s, &ev);
  frame();
}

void Harness::click(Point p, Modifiers m, MouseButton b) {
  mouse_down(p, b, m);
  mouse_up(p, b, m);
}

void Harness::click(std::string_view id, Modifiers m) {
  click(center(id), m);
}

// Unlike click(), no frame runs between press and release: both are handled against the same
// layout, and one frame follows. A move to p, if needed, still gets its own frame.
void Harness::tap(Point p, Modifiers m, MouseButton b) {
  auto* s = window_->impl().surface;
  if (!(window_->impl().mouse == p)) mouse_move(p, m);
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(p.x, p.y), QPointF(p.x, p.y), qbutton(b), qbutton(b),
                   qmods(m));
  QCoreApplication::sendEvent(s, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(p.x, p.y), QPointF(p.x, p.y), qbutton(b), Qt::NoButton,
                 qmods(m));
  QCoreApplication::sendEvent(s, &up);
  frame();
}

// Sends two complete clicks and no Qt double-click event. Nothing here advances the clock between
// them, so they fall at the same manual time.
void Harness::double_click(Point p, Modifiers m) {
  click(p, m);
  click(p, m);
}

void Harness::double_click(std::string_view id, Modifiers m) {
  double_click(center(id), m);
}

void Harness::right_click(Point p, Modifiers m) {
  click(p, m, MouseButton::Right);
}

void Harness::drag(Point from, Point to, Modifiers m, int steps) {
  mouse_move(from, m);
  mouse_down(from, MouseButton::Left, m);
  // Ensures at least one move, ending at `to`, even for zero or negative steps.
  steps = std::max(1, steps);
  auto* s = window_->impl().surface;
  for (int i = 1; i <= steps; ++i) {
    // Starts at 1/steps, since the press already happened at `from`. With 4 steps from x = 0 to x
    // = 100 the moves land at 25, 50, 75 and 100, each followed by a frame.
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    const QPointF q(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    QMouseEvent ev(QEvent::MouseMove, q, q, Qt::NoButton, Qt::LeftButton, qmods(m));
    QCoreApplication::sendEvent(s, &ev);
    frame();
  }
  mouse_up(to, MouseButton::Left, m);
}

Cursor Harness::cursor() const {
  return window_->impl().shown_cursor();
}

// A notched mouse wheel: the pixel delta stays null and only the angle delta is set, at Qt's 120
// units per notch. Half a notch gives 60. Compare wheel(), which fills in both.
void Harness::wheel_notches(Point p, float nx, float ny, Modifiers m) {
  auto* s = window_->impl().surface;
  QWheelEvent ev(QPointF(p.x, p.y), QPointF(p.x, p.y), QPoint(),
                 QPoint(static_cast<int>(nx * 120.0F), static_cast<int>(ny * 120.0F)), Qt::NoButton, qmods(m),
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(s, &ev);
  frame();
}

void Harness::modifier_key(std::string_view key, bool down, Modifiers held) {
  int code = Qt::Key_Control;
  // `held` supplies the other modifiers; the key being changed is overwritten with `down`, so a
  // press includes its own modifier and a release leaves it out.
  Modifiers now = held;
  if (key == "cmd") {
    now.cmd = down;
  } else if (key == "alt") {
    code = Qt::Key_Alt;
    now.alt = down;
  } else if (key == "shift") {
    code = Qt::Key_Shift;
    now.shift = down;
  } else if (key == "ctrl") {
    code = Qt::Key_Meta;
    now.ctrl = down;
  }
  QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, code, qmods(now));
  QCoreApplication::sendEvent(window_->impl().surface, &ev);
  frame();
}

// A pixel-precise scroll, as from a trackpad. Deltas are truncated to whole units after scaling:
// dy = 10 gives 10 px and an angle of 25, while dy = 0.9 gives 0 px and an angle of 2.
void Harness::wheel(Point p, float dx, float dy, Modifiers m) {
  auto* s = window_->impl().surface;
  QWheelEvent ev(QPointF(p.x, p.y), QPointF(p.x, p.y), QPoint(static_cast<int>(dx), static_cast<int>(dy)),
                 QPoint(static_cast<int>(dx * 2.5F), static_cast<int>(dy * 2.5F)), Qt::NoButton, qmods(m),
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(s, &ev);
  frame();
}

void Harness::pinch(Point p, float delta) {
  auto* s = window_->impl().surface;
  QNativeGestureEvent ev(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                         QPointF(p.x, p.y), QPointF(p.x, p.y), QPointF(p.x, p.y), delta, QPointF());
  QCoreApplication::sendEvent(s, &ev);
  frame();
}

void Harness::key_down(std::string_view keystroke) {
  auto k = Keystroke::parse(keystroke);
  // A keystroke that does not parse sends no event and runs no frame.
  if (!k) {
    std::fprintf(stderr, "harness: %s\n", k.error().c_str());
    return;
  }
  const QtKey q = qt_key(*k);
  QKeyEvent ev(QEvent::KeyPress, q.key, qmods(k->modifiers), q.text);
  // Shortcut override first, as Qt does for a real key press.
  QKeyEvent so(QEvent::ShortcutOverride, q.key, qmods(k->modifiers), q.text);
  QCoreApplication::sendEvent(window_->impl().surface, &so);
  QCoreApplication::sendEvent(window_->impl().surface, &ev);
  frame();
}

void Harness::key_up(std::string_view keystroke) {
  auto k = Keystroke::parse(keystroke);
  if (!k) {
    std::fprintf(stderr, "harness: %s\n", k.error().c_str());
    return;
  }
  const QtKey q = qt_key(*k);
  QKeyEvent ev(QEvent::KeyRelease, q.key, qmods(k->modifiers), q.text);
  QCoreApplication::sendEvent(window_->impl().surface, &ev);
  frame();
}

void Harness::key(std::string_view keystroke) {
  key_down(keystroke);
  key_up(keystroke);
}

void Harness::type(std::string_view text) {
  type_keys(text, true);
}

// All the keys are handled before a single frame runs, as when typing outpaces painting; type()
// runs a frame after each character.
void Harness::type_burst(std::string_view text) {
  type_keys(text, false);
  frame();
}

void Harness::type_keys(std::string_view text, bool frames) {
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  auto* s = window_->impl().surface;
  for (int i = 0; i < q.size(); ++i) {
    QString ch = q.mid(i, 1);
    // A character outside the 16-bit range takes two UTF-16 units. Both go into one key event, and
    // i++ skips the second; sent separately, each half would be invalid text.
    if (q.at(i).isHighSurrogate() && i + 1 < q.size()) ch = q.mid(i++, 2);
    int key = Qt::Key_unknown;
    Qt::KeyboardModifiers m;
    // Letters share one key code for both cases, with shift added for capitals: "A" is Key_A,
    // ShiftModifier and text "A". Other printable ASCII uses its own code without shift, and
    // characters beyond that keep Key_unknown, so only their text identifies them.
    const char16_t u = ch.at(0).unicode();
    if (u >= 'a' && u <= 'z')
      key = Qt::Key_A + (u - 'a');
    else if (u >= 'A' && u <= 'Z') {
      key = Qt::Key_A + (u - 'A');
      m = Qt::ShiftModifier;
    } else if (u == ' ')
      key = Qt::Key_Space;
    else if (u > 0x20 && u < 0x7f)
      key = u;
    QKeyEvent press(QEvent::KeyPress, key, m, ch);
    QCoreApplication::sendEvent(s, &press);
    QKeyEvent release(QEvent::KeyRelease, key, m, ch);
    QCoreApplication::sendEvent(s, &release);
    if (frames) frame();
  }
}

// Replaces the composition text without committing it; an empty string ends the composition
// display.
void Harness::ime_preedit(std::string_view text) {
  QInputMethodEvent ev(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), {});
  QCoreApplication::sendEvent(window_->impl().surface, &ev);
  frame();
}

void Harness::ime_commit(std::string_view text) {
  // The empty preedit clears any composition in progress, and the commit string takes its place.
  QInputMethodEvent ev(QString(), {});
  ev.setCommitString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  QCoreApplication::sendEvent(window_->impl().surface, &ev);
  frame();
}

void Harness::deactivate() {
  window_->impl().native_deactivate();
  frame();
}

// Resets painted_root and calls full_paint() before copying, whereas image() copies the backing as
// the last paint left it. It therefore changes window state and is not const.
Image Harness::whole_image() {
  auto& im = window_->impl();
  im.painted_root.reset();
  im.full_paint();
  return image();
}

Image Harness::image() const {
  const QImage& b = window_->impl().backing;
  Image img;
  // Without a backing yet, the result is a default Image.
  if (b.isNull()) return img;
  // Fixes the byte order to R, G, B, A, whatever format the backing uses. Sizes are in device
  // pixels.
  QImage q = b.convertToFormat(QImage::Format_RGBA8888);
  img.width = q.width();
  img.height = q.height();
  img.rgba.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4);
  for (int y = 0; y < img.height; ++y) {
    // Copied row by row because Qt's row stride need not equal width * 4, while the destination is
    // tightly packed: at 100 px wide, row 2 starts at byte 800.
    std::memcpy(&img.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) * 4],
                q.constScanLine(y), static_cast<std::size_t>(img.width) * 4);
  }
  return img;
}

Color Harness::pixel(float x, float y) const {
  const QImage& b = window_->impl().backing;
  const float dpr = window_->impl().dpr;
  // Logical to device pixels: x = 10.5 at a ratio of 2 reads column 21. Floor rather than
  // truncation keeps -0.3 at -1, which is rejected below, instead of rounding it into column 0.
  const int px = static_cast<int>(std::floor(x * dpr)), py = static_cast<int>(std::floor(y * dpr));
  if (b.isNull() || px < 0 || py < 0 || px >= b.width() || py >= b.height()) return {};
  const QColor c = b.pixelColor(px, py);
  return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
          static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.alpha())};
}

bool Harness::save_png(const std::string& path) const {
  // The qualifier is needed: inside the class, the member of the same name hides the free
  // function.
  return ui::save_png(image(), path);
}

}  // namespace tavrin::ui::testing
