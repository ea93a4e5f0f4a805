/*
 * Runs the knob interaction as two optional states: `drag_` while a drag is live and `typing_`
 * while the entry is open. `knob` routes presses to `press`, which picks the menu, the entry, a
 * reset or a drag; during a drag, `capture` feeds `move` and `release`. Values go through the law
 * into the shared `AppState`, which is then notified, while `changed` announces the control's own
 * look.
 */
#include "widgets/knob.hpp"

#include <utility>

#include "widgets/drag_capture.hpp"
#include "widgets/numfield.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::widgets {

ui::Entity<KnobControl> KnobControl::create(ui::Entity<AppState> state, ui::Window& window) {
  KnobControl k;
  k.state_ = std::move(state);
  k.window_ = &window;
  k.input_ = ui::TextInput::create(window);
  auto e = ui::Entity<KnobControl>::make(std::move(k));
  const auto weak = e.downgrade();
  e.update([&](KnobControl& kc) {
    // The weak handle exists only once the entity is made, so `self_` and the subscription are set
    // here and not before. Holding itself weakly keeps the control from owning itself.
    kc.self_ = weak;
    kc.subs_.push_back(ui::subscribe<ui::TextInputEvent>(
        kc.input_, with_view(weak, [](KnobControl& c, const ui::TextInputEvent& ev) {
          entry_event(
              ev, &c.invalid_, [&](bool keep_open) { c.commit(keep_open); }, [&] { c.changed(); });
        })));
  });
  return e;
}

void KnobControl::changed() const {
  notify_view(self_)();
  if (on_change) on_change();
}

std::optional<std::string> KnobControl::typing() const {
  if (!typing_) return std::nullopt;
  return typing_->id;
}

void KnobControl::press(std::shared_ptr<const KnobLaw> law, const ui::MouseDownEvent& e) {
  if (!law) return;
  if (e.button == ui::MouseButton::Right) {
    if (on_menu) on_menu(law->id, e.position);
    return;
  }
  if (e.button != ui::MouseButton::Left) return;
  // Alt is excluded so that a quick second Alt-click stays a reset and does not open the entry.
  if (e.click_count >= 2 && !e.modifiers.alt) {
    start_typing(std::move(law));
    return;
  }
  // Runs before the value is read, so the value reflects whatever `touch` changed.
  if (law->touch) {
    state_.update([&](AppState& s) { law->touch(s); });
    state_.notify();
  }
  const std::optional<float> shown = law->value(state_.read());
  if (!shown) return;
  if (e.modifiers.alt) {
    if (*shown != law->rest) {
      state_.update([&](AppState& s) { law->write(s, KnobWrite::Reset, std::nullopt, law->rest); });
      state_.notify();
    }
    return;
  }
  // The gesture opens on the press, but nothing is written until a move gives a value other than
  // the one shown, which is why `last_value` starts equal to `start_value`.
  const Gesture g = state_.update([](AppState& s) { return s.begin_gesture(); });
  drag_ = Drag{std::move(law), g, *shown, e.position.y, *shown};
  changed();
}

void KnobControl::move(const Pointer& at) {
  if (!drag_) return;
  Drag& d = *drag_;
  // Worked out from the press each time, not from the previous move, so steps do not add up
  // errors: pressed at y 200 and moved to 190, then 180, the law gets 200 to 190, then 200 to 180.
  const float v = d.law->drag(d.start_value, d.start_y, at.position.y, at.modifiers.shift);
  if (v == d.last_value) return;
  d.last_value = v;
  state_.update([&](AppState& s) { d.law->write(s, KnobWrite::Drag, d.gesture, v); });
  state_.notify();
  changed();
}

void KnobControl::release(const Pointer&) {
  if (!drag_) return;
  // `drag_` is emptied before the state is updated, so the control already reads as inactive while
  // the gesture ends. The pointer position is ignored: the last move's value stands.
  const Gesture g = std::exchange(drag_, std::nullopt)->gesture;
  state_.update([g](AppState& s) { s.end_gesture(g); });
  state_.notify();
  changed();
}

void KnobControl::abort() {
  if (drag_) {
    const Gesture g = std::exchange(drag_, std::nullopt)->gesture;
    // Cancels the gesture where `release` ends it.
    state_.update([g](AppState& s) { (void)s.cancel_gesture(g); });
    state_.notify();
    changed();
  }
  if (typing_) stop_typing();
}

void KnobControl::start_typing(std::shared_ptr<const KnobLaw> law) {
  if (!law) return;
  if (law->touch) {
    state_.update([&](AppState& s) { law->touch(s); });
    state_.notify();
  }
  // No value means the knob's object is gone, so no entry opens.
  if (!law->value(state_.read())) return;
  drag_.reset();
  invalid_ = false;
  const std::string text = law->typing_text(state_.read());
  typing_ = std::move(law);
  input_.update([&](ui::TextInput& t) {
    t.set_text(text);
    // With everything selected, the first typed character replaces the old value.
    t.select_all();
  });
  input_.notify();
  if (window_ != nullptr) window_->focus(input_.read().focus_handle());
  changed();
}

void KnobControl::commit(bool keep_open) {
  if (!typing_) return;
  const std::optional<float> v = typing_->parse(input_.read().text());
  if (!v) {
    // `invalid_` marks the entry and leaves `typing_` set, so the user can correct the text;
    // otherwise the entry closes and nothing is written.
    if (keep_open) {
      invalid_ = true;
      changed();
      return;
    }
    stop_typing();
    return;
  }
  // The law moves to a local and `typing_` is cleared before the state or the focus changes, so a
  // `commit` arriving during those calls returns at once instead of applying the value twice.
  const std::shared_ptr<const KnobLaw> law = std::move(typing_);
  typing_.reset();
  invalid_ = false;
  state_.update([&](AppState& s) {
    // Compared as the knob shows it: "-60" typed over an audible −60 dB (shown "-∞") changes nothing.
    const std::optional<float> now = law->value(s);
    // Written without a gesture, as one ordinary edit; nothing is written if the object has gone
    // meanwhile.
    if (now && *now != *v) law->write(s, KnobWrite::Typed, std::nullopt, *v);
  });
  state_.notify();
  end_typing();
}

void KnobControl::stop_typing() {
  typing_.reset();
  invalid_ = false;
  end_typing();
}

// Gives the focus away and announces the change. Callers clear `typing_` first, so a view rebuilt
// after this finds no entry to show.
void KnobControl::end_typing() {
  if (window_ != nullptr) {
    if (focus_root) {
      focus_root(*window_);
    } else {
      window_->blur();
    }
  }
  changed();
}

void KnobControl::on_move(KnobControl& k, const ui::MouseMoveEvent& e, ui::Window&,
                          const ui::Entity<KnobControl>&) {
  k.move(pointer_of(e));
}

void KnobControl::on_up(KnobControl& k, const ui::MouseUpEvent& e, ui::Window& w,
                        const ui::Entity<KnobControl>&) {
  // The release the window makes when it stops being active ends the drag as an abort, as Escape does.
  if (w.deactivating()) {
    // `abort` would also close an open typing entry, so it is called only when there is a drag to
    // cancel.
    if (k.drag_) k.abort();
    return;
  }
  k.release(pointer_of(e));
}

void KnobControl::entry_commit(KnobControl& k, ui::Window&) {
  k.commit(false);
}
void KnobControl::entry_cancel(KnobControl& k, ui::Window&) {
  k.stop_typing();
}

// `law` must be set, as its id is read at once. Both buttons lead to `press`, which tells them
// apart, and the press is stopped first so that elements beneath the knob do not act on it too.
ui::Element KnobControl::knob(std::shared_ptr<const KnobLaw> law, ui::Element body) const {
  body.id(law->id).mark(law->id).cursor(ui::Cursor::ResizeUpDown);
  const auto weak = self_;
  for (ui::MouseButton b : {ui::MouseButton::Left, ui::MouseButton::Right}) {
    body.on_mouse_down(b, [press = with_view(weak, [law](KnobControl& c, const ui::MouseDownEvent& ev) {
                             c.press(law, ev);
                           })](const ui::MouseDownEvent& ev, ui::Window& w) {
      w.stop_propagation();
      press(ev);
    });
  }
  return body;
}

ui::Element KnobControl::entry() const {
  auto self = self_.upgrade();
  if (!typing_ || !self) return ui::empty();
  return entry_box<KnobControl>(input_, invalid_, *self, &KnobControl::entry_commit,
                                &KnobControl::entry_cancel);
}

// Moves and the release arrive only through this element, so the view must add it in each frame of
// the drag.
ui::Element KnobControl::capture() const {
  auto self = self_.upgrade();
  if (!drag_ || !self) return ui::empty();
  return drag_capture<KnobControl>(*self, &KnobControl::on_move, &KnobControl::on_up);
}

}  // namespace tavrin::app::widgets
