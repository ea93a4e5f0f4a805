/*
 * Shows one number of the application state and lets the user change it by a vertical drag, by
 * typing or by an Alt press that restores the default. Changes go through `set_`, with a gesture
 * for a drag's live edits and without one for a single edit. `on_down` picks the mode, and `drag_`
 * and `editing_` tell `render` which element to build, so a change of mode has to notify the view.
 * The functions at the end bind such fields to the project's tempo and swing.
 */
#include "widgets/numfield.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "model/ops.hpp"
#include "state/keymap.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::widgets {

namespace {

using theme::rgb;

// The tooltip, with the platform's name of the key that resets.
std::string tip_text() {
  return fmt::format("上下拖动调整 · 双击输入 · {} 点击复位", key_text("alt"));
}

}  // namespace

ui::Entity<NumField> NumField::create(ui::Entity<AppState> state, std::string id, NumSpec spec, NumGetter get,
                                      NumSetter set, ui::Window& window, float width, float height) {
  NumField f;
  f.state_ = std::move(state);
  f.id_ = std::move(id);
  f.spec_ = spec;
  f.get_ = std::move(get);
  f.set_ = std::move(set);
  f.input_ = ui::TextInput::create(window);
  f.width_ = width;
  f.height_ = height;
  auto e = ui::Entity<NumField>::make(std::move(f));
  // The entity has to exist before its handlers can refer to it. They hold it weakly because the
  // field owns the subscriptions, and a strong handle would keep the field alive through itself.
  const auto weak = e.downgrade();
  e.update([&](NumField& nf) {
    nf.self_ = weak;
    // Windows rebuild on any notify, so the observation only keeps the field's contract explicit.
    nf.subs_.push_back(ui::observe(nf.state_, [] {}));
    // Captured as a raw pointer, so the window must outlive the field.
    ui::Window* win = &window;
    nf.subs_.push_back(ui::subscribe<ui::TextInputEvent>(
        nf.input_, with_view(weak, [win](NumField& f, const ui::TextInputEvent& ev) {
          entry_event(
              ev, &f.invalid_, [&](bool keep_open) { f.commit(keep_open, *win); }, [&] { f.notify_self(); });
        })));
  });
  return e;
}

void NumField::notify_self() const {
  notify_view(self_)();
}

void NumField::write(std::optional<Gesture> g, double v) {
  state_.update([&](AppState& s) { set_(s, g, v); });
  state_.notify();
}

// Chooses the mode of a press: Alt resets, a first click starts a drag, a further click of the
// same series starts typing. While typing, presses are swallowed without effect.
void NumField::on_down(const ui::MouseDownEvent& e, ui::Window& w) {
  w.stop_propagation();
  if (editing_) return;
  if (e.modifiers.alt) {
    // A field already at its default is left alone, so the reset makes no edit that changes
    // nothing.
    if (value_differs(spec_.default_value, value())) write(std::nullopt, spec_.default_value);
    return;
  }
  if (e.click_count <= 1) {
    const double start = value();
    const Gesture g = state_.update([](AppState& s) { return s.begin_gesture(); });
    // Keeps the value and pointer height of the press, since each move is computed from them and
    // not from the previous move; rounding errors cannot add up, and returning to the start height
    // gives the snapped start value.
    drag_ = NumDrag{start, g, e.position.y};
    notify_self();
    return;
  }
  drag_.reset();
  editing_ = true;
  invalid_ = false;
  const std::string t = value_text(spec_, value());
  input_.update([&](ui::TextInput& in) {
    in.set_text(t);
    // Selects the whole value, so the first typed character replaces it.
    in.select_all();
  });
  w.focus(input_.read().focus_handle());
  notify_self();
}

void NumField::on_move(NumField& f, const ui::MouseMoveEvent& e, ui::Window&, const ui::Entity<NumField>&) {
  if (!f.drag_) return;
  const double v =
      drag_value(f.spec_, f.drag_->start_value, f.drag_->start_y, e.position.y, e.modifiers.shift);
  // Moves that stay on the same grid step write nothing; with step 1, a few tenths of a pixel
  // usually change nothing.
  if (value_differs(v, f.value())) f.write(f.drag_->gesture, v);
}

void NumField::on_up(NumField& f, const ui::MouseUpEvent&, ui::Window&, const ui::Entity<NumField>& self) {
  if (!f.drag_) return;
  // Empties `drag_` before the state is touched, so a late move or a second release returns at its
  // first check.
  const Gesture g = std::exchange(f.drag_, std::nullopt)->gesture;
  f.state_.update([g](AppState& s) { s.end_gesture(g); });
  f.state_.notify();
  self.notify();
}

void NumField::end_typing(ui::Window& w) {
  // Cleared before the focus moves: a commit set off by the input losing focus then finds
  // `editing_` false and returns, so cancelled text is not applied after all.
  editing_ = false;
  invalid_ = false;
  if (focus_root) {
    focus_root(w);
  } else {
    w.blur();
  }
  notify_self();
}

// Readable text is clamped and written, and typing ends: "400" in the tempo field becomes 300.
// Unreadable text either keeps the box open and marked invalid (`keep_open`) or is dropped and the
// old value stays.
void NumField::commit(bool keep_open, ui::Window& w) {
  if (!editing_) return;
  const std::optional<double> v = read_typed(spec_, input_.read().text());
  if (!v && keep_open) {
    invalid_ = true;
    notify_self();
    return;
  }
  if (v) {
    const double c = std::clamp(*v, spec_.min, spec_.max);
    // Typing the value already held closes the box without an edit.
    if (value_differs(c, value())) write(std::nullopt, c);
  }
  end_typing(w);
}

// Leaves the typed text unread, so the value stays as it was; the event is stopped so that the
// same Escape does not also act on something further out.
void NumField::cancel(ui::Window& w) {
  w.stop_propagation();
  end_typing(w);
}

ui::Element NumField::render(ui::Window&) {
  auto self = self_.upgrade();
  ui::Element box = field_box();
  box.id(id_).w(width_).h(height_).flex_none().flex().items_center().mark("num:" + id_);
  if (drag_) box.bg(rgb(theme::kActiveBg)).border_color(rgb(theme::kStrongBorder));
  if (invalid_) box.border_color(rgb(theme::kError));
  const auto weak = self_;
  if (editing_) {
    box.px(4).text_size(13).line_height(20).text_color(rgb(theme::kText));
    // Only a plain Escape cancels here; with a modifier held the key goes on.
    box.capture_key_down(with_view(weak, [](NumField& f, const ui::KeyEvent& e, ui::Window& w) {
      if (e.key == "escape" && !e.modifiers.any()) f.cancel(w);
    }));
    box.capture_action(std::string(ui::input_action::kEscape),
                       with_view(weak, [](NumField& f, ui::Window& w) { f.cancel(w); }));
    box.on_mouse_down(ui::MouseButton::Left,
                      [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });
    // A press elsewhere ends the typing as a focus loss would, also where the press takes no focus
    // (another field, a button): readable text is applied, unreadable text dropped. The press goes on.
    box.on_mouse_down_out(
        with_view(weak, [](NumField& f, const ui::MouseDownEvent&, ui::Window& w) { f.commit(false, w); }));
    box.child(ui::text_input(input_));
    return box;
  }
  box.px(8).justify_between().cursor(ui::Cursor::ResizeUpDown);
  box.hover([](ui::Style& s) {
    s.background = rgb(theme::kHoverBg);
    s.border_color = rgb(theme::kStrongBorder);
  });
  if (drag_) {
    // The drag look wins over the hover look while dragging.
    box.hover([](ui::Style& s) {
      s.background = rgb(theme::kActiveBg);
      s.border_color = rgb(theme::kStrongBorder);
    });
  }
  box.tooltip(tip_text());
  box.on_mouse_down(ui::MouseButton::Left, with_view(weak, [](NumField& f, const ui::MouseDownEvent& e,
                                                              ui::Window& w) { f.on_down(e, w); }));
  box.child(num(shown_text(spec_, value()), 13, 20, theme::kText));
  box.child(icon("chevrons-up-down", theme::kTextDim, 12));
  // The capture element exists only while a drag runs: the notify in `on_down` brings it into the
  // next frame, and the one in `on_up` takes it out again.
  if (drag_ && self) box.child(drag_capture<NumField>(*self, &NumField::on_move, &NumField::on_up));
  return box;
}

// Fills in the tempo alone. With a gesture the edit is live and belongs to the running drag,
// without one it stands by itself.
void set_tempo(AppState& state, std::optional<Gesture> gesture, double bpm) {
  model::op::SetProject op;
  op.tempo_bpm = bpm;
  if (gesture) {
    (void)state.edit_live(std::move(op), "调整速度", *gesture);
  } else {
    (void)state.edit(std::move(op), "调整速度");
  }
}

void set_swing(AppState& state, std::optional<Gesture> gesture, double percent) {
  model::op::SetProject op;
  // The field works in percent and the project stores a fraction, so 25 is written as 0.25.
  op.swing = static_cast<float>(percent / 100.0);
  if (gesture) {
    (void)state.edit_live(std::move(op), "调整摇摆", *gesture);
  } else {
    (void)state.edit(std::move(op), "调整摇摆");
  }
}

ui::Entity<NumField> tempo_field(ui::Entity<AppState> state, ui::Window& window) {
  return NumField::create(
      std::move(state), "tempo", kTempoSpec, [](const AppState& s) { return s.project().tempo_bpm; },
      &set_tempo, window, 112, 32);
}

// The getter rounds away the float error of the stored fraction: 7 % is kept as about
// 0.0700000003, which would read back as 7.00000003 and make `value_differs` see a change where
// there is none.
ui::Entity<NumField> swing_field(ui::Entity<AppState> state, ui::Window& window) {
  return NumField::create(
      std::move(state), "swing", kSwingSpec,
      [](const AppState& s) { return std::round(static_cast<double>(s.project().swing) * 100.0); },
      &set_swing, window, 96, 28);
}

// Frames a text input in the look of an open entry box, with the border in the error colour when
// `invalid`. It stops left presses inside the box but does not listen to the input, so committing
// and cancelling are up to the caller.
ui::Element entry_box_frame(const ui::Entity<ui::TextInput>& input, bool invalid) {
  ui::Element box = field_box();
  box.px(4).flex().items_center().border_color(rgb(invalid ? theme::kError : theme::kTextBright));
  box.text_size(13).line_height(20).text_color(rgb(theme::kText));
  box.on_mouse_down(ui::MouseButton::Left,
                    [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });
  box.child(ui::text_input(input));
  return box;
}

}  // namespace tavrin::app::widgets
