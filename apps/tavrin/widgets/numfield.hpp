// The number field: a compact box that shows one number of the application state with its unit and
// edits it by a vertical drag (one step per pixel, a tenth with Shift), by typing after a double-click,
// or by an Alt-click that restores the default. It never edits the project itself: it calls the owner's
// setter, with the drag's gesture while dragging (so the drag is one undo step) and without one for a
// typed value or a reset (one ordinary edit). Marked "num:<id>" in the bounds registry.
//
// The inline entry box (`entry_box`) is the framed text input that views open in place of a control
// while a value is typed; its owner reads and applies the text.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/num_laws.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::widgets {

using NumGetter = std::function<double(const AppState&)>;
// Applies the value: a live edit under the gesture when one is given, else one ordinary edit.
using NumSetter = std::function<void(AppState& state, std::optional<Gesture> gesture, double value)>;

struct NumDrag {
  double start_value = 0;
  Gesture gesture;
  float start_y = 0;
};

class NumField {
 public:
  // Creates the field and its text input, observes the state (every change redraws) and listens to the
  // input's events.
  static ui::Entity<NumField> create(ui::Entity<AppState> state, std::string id, NumSpec spec, NumGetter get,
                                     NumSetter set, ui::Window& window, float width, float height);

  ui::Element render(ui::Window& window);

  // Where the keyboard focus goes when typing ends (the main window's root); blurs when unset.
  std::function<void(ui::Window&)> focus_root;

  bool editing() const { return editing_; }
  bool invalid() const { return invalid_; }
  const std::optional<NumDrag>& drag() const { return drag_; }
  const ui::Entity<ui::TextInput>& input() const { return input_; }
  const std::string& id() const { return id_; }

 private:
  NumField() = default;
  void on_down(const ui::MouseDownEvent& e, ui::Window& w);
  static void on_move(NumField& f, const ui::MouseMoveEvent& e, ui::Window& w,
                      const ui::Entity<NumField>& self);
  static void on_up(NumField& f, const ui::MouseUpEvent& e, ui::Window& w, const ui::Entity<NumField>& self);
  void commit(bool keep_open, ui::Window& w);
  void cancel(ui::Window& w);
  void end_typing(ui::Window& w);
  void notify_self() const;
  double value() const { return get_(state_.read()); }
  void write(std::optional<Gesture> g, double v);

  ui::Entity<AppState> state_;
  std::string id_;
  NumSpec spec_;
  NumGetter get_;
  NumSetter set_;
  ui::Entity<ui::TextInput> input_;
  float width_ = 0;
  float height_ = 0;
  std::optional<NumDrag> drag_;
  bool editing_ = false;
  bool invalid_ = false;
  ui::WeakEntity<NumField> self_;
  std::vector<ui::Subscription> subs_;
};

// The tempo field of the transport bar and the swing field of the channel rack's toolbar.
ui::Entity<NumField> tempo_field(ui::Entity<AppState> state, ui::Window& window);
ui::Entity<NumField> swing_field(ui::Entity<AppState> state, ui::Window& window);
// Their setters: one "调整速度" / "调整摇摆" edit (live under a gesture).
void set_tempo(AppState& state, std::optional<Gesture> gesture, double bpm);
void set_swing(AppState& state, std::optional<Gesture> gesture, double percent);

// The inline entry box around `input`. Escape calls `on_cancel`; a press of any button outside the box
// calls `on_commit` (the press goes on to what it hit); a left press inside stops there.
template <class V>
using EntryFn = void (*)(V& owner, ui::Window& window);

ui::Element entry_box_frame(const ui::Entity<ui::TextInput>& input, bool invalid);

// An entry's text events as its owner's calls: Enter commits and keeps the entry open
// (`commit(true)`), a focus loss commits (`commit(false)`), the first edit after refused text clears
// the refusal (`*invalid` is reset and `redraw` called).
template <class Commit, class Redraw>
void entry_event(const ui::TextInputEvent& ev, bool* invalid, Commit commit, Redraw redraw) {
  using K = ui::TextInputEvent::Kind;
  if (ev.kind == K::Enter || ev.kind == K::FocusOut) commit(ev.kind == K::Enter);
  if (ev.kind == K::Changed && *invalid) {
    *invalid = false;
    redraw();
  }
}

template <class V>
ui::Element entry_box(const ui::Entity<ui::TextInput>& input, bool invalid, const ui::Entity<V>& owner,
                      EntryFn<V> on_commit, EntryFn<V> on_cancel) {
  ui::Element box = entry_box_frame(input, invalid);
  const auto weak = owner.downgrade();
  auto cancel = [owner_cancel =
                     with_view(weak, [on_cancel](V& v, ui::Window& w) { on_cancel(v, w); })](ui::Window& w) {
    w.stop_propagation();
    owner_cancel(w);
  };
  box.capture_key_down([cancel](const ui::KeyEvent& e, ui::Window& w) {
    if (e.key == "escape" && !e.modifiers.any()) cancel(w);
  });
  box.on_mouse_down_out(
      with_view(weak, [on_commit](V& v, const ui::MouseDownEvent&, ui::Window& w) { on_commit(v, w); }));
  box.capture_action(std::string(ui::input_action::kEscape), cancel);
  return box;
}

}  // namespace tavrin::app::widgets
