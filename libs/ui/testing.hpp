// The test harness: a headless window of a given size with a manual clock, driven through the real
// dispatch (synthesised native events delivered to the window's surface), and the rendered image for
// pixel sampling. Usable from any test program; no Qt headers needed.
//
//   ui::testing::Harness h(800, 600);
//   h.window().set_root(view);
//   h.frame();
//   h.click("save");              // the centre of the bounds marked "save"
//   EXPECT_EQ(h.pixel(10, 10).rgb24(), 0x20262du);
//
// Positions are logical pixels. Every input helper runs a frame afterwards (so the next input sees the
// rebuilt tree), except where noted.
//
// Threads: the test's thread, which becomes the UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/clock.hpp"
#include "ui/events.hpp"
#include "ui/geometry.hpp"
#include "ui/image.hpp"
#include "ui/window.hpp"

namespace tavrin::ui::testing {

class Harness {
 public:
  Harness(int width, int height, float device_pixel_ratio = 1);
  ~Harness();

  Window& window() { return *window_; }
  ManualClock& clock() { return *clock_; }

  // Runs one frame now (no time passes).
  void frame();
  // Advances the clock by `ms` and runs a frame tick (frame callbacks, timers, drawing).
  void tick(int ms = 16);
  // Resizes the window (a native resize event) and runs a frame.
  void resize(int width, int height);

  // The bounds registry entry of `id` (window coordinates); none when never laid out.
  std::optional<Bounds> find(std::string_view id) const;
  // The centre of `id`'s bounds; fails the calling test (and returns 0,0) when absent.
  Point center(std::string_view id) const;

  void mouse_move(Point p, Modifiers m = {});
  void mouse_down(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
  void mouse_up(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
  void click(Point p, Modifiers m = {}, MouseButton b = MouseButton::Left);
  void click(std::string_view id, Modifiers m = {});
  void double_click(Point p, Modifiers m = {});
  void double_click(std::string_view id, Modifiers m = {});
  void right_click(Point p, Modifiers m = {});
  // A press and its release with no frame between them (a quick click, a touchpad tap), then a frame.
  void tap(Point p, Modifiers m = {}, MouseButton b = MouseButton::Left);
  // Press at `from`, `steps` moves to `to`, release at `to`; modifiers held throughout.
  void drag(Point from, Point to, Modifiers m = {}, int steps = 4);
  void wheel(Point p, float dx, float dy, Modifiers m = {});
  // The pointer's cursor now.
  Cursor cursor() const;
  // A mouse wheel turned by notches (no pixel delta; one notch is 120 of angle).
  void wheel_notches(Point p, float nx, float ny, Modifiers m = {});
  // A modifier key alone, pressed (`down`) or released where the pointer is: "cmd", "alt", "shift" or
  // "ctrl"; `held` are the other modifiers held meanwhile.
  void modifier_key(std::string_view key, bool down, Modifiers held = {});
  void pinch(Point p, float delta);
  // One key chord by keystroke text ("cmd-z", "shift-tab", "enter", "a"): press and release.
  void key(std::string_view keystroke);
  void key_down(std::string_view keystroke);
  void key_up(std::string_view keystroke);
  // Types text one code point at a time as key presses.
  void type(std::string_view text);
  // The same keys with no frame between them (keys faster than frames), then one frame.
  void type_burst(std::string_view text);
  // Input-method events: uncommitted text, then a commit (which clears the preedit).
  void ime_preedit(std::string_view text);
  void ime_commit(std::string_view text);
  // The window loses / regains activation (drags and gestures end).
  void deactivate();

  // The rendered window (device pixels).
  Image image() const;
  // The window painted again whole, keeping nothing of earlier paints: what the image of partial
  // paints must equal.
  Image whole_image();
  // The colour at logical (x, y) (the device pixel at its top-left).
  Color pixel(float x, float y) const;
  bool save_png(const std::string& path) const;

 private:
  void type_keys(std::string_view text, bool frames);
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<Window> window_;
  Modifiers held_;
};

}  // namespace tavrin::ui::testing
