// The knob control: one interaction for every rotary knob of the window (the rack's pan and gain, the
// mixer's pan and send knobs, the device panels' parameters). It owns the whole interaction and the
// view only draws the dial:
//   - a vertical drag (the law's step per pixel, the fine step with Shift) is one live edit gesture and
//     one undo step;
//   - Alt-click restores the rest value (one edit, none when already there);
//   - a double-click opens the typing entry (Enter applies and keeps it open on unreadable text, a
//     focus loss or a press elsewhere applies readable text, Escape cancels; a value equal to the one
//     the knob shows sends nothing);
//   - a right press asks the owner for the knob's automation menu (`on_menu`).
// What the knob changes and how it reads, writes and parses values are the law the view passes in
// (`KnobLaw`, built from the view's window-free value functions); the control never edits the project
// itself. One control serves all knobs of a view (one knob is dragged or typed at a time).
//
// The drag keeps the pointer-gesture contract (widgets/gesture.hpp): `abort` cancels a drag's live edit
// (its undo step is dropped) and closes the entry without applying it.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/gesture.hpp"
#include "widgets/knob_law.hpp"

namespace tavrin::app::widgets {

class KnobControl final : public PointerGesture {
 public:
  static ui::Entity<KnobControl> create(ui::Entity<AppState> state, ui::Window& window);

  // Makes `body` (the dial the view built) the knob of `law`: presses, the cursor, nothing else.
  ui::Element knob(std::shared_ptr<const KnobLaw> law, ui::Element body) const;
  // The typing entry of the knob being typed (the view places it); empty when none is.
  ui::Element entry() const;
  // While a drag runs: the window-wide capture of its moves and release (add it anywhere in the view).
  ui::Element capture() const;

  // The interaction, as the handlers call it (tests call it too).
  void press(std::shared_ptr<const KnobLaw> law, const ui::MouseDownEvent& e);
  bool active() const override { return drag_.has_value(); }
  void move(const Pointer& at) override;
  void release(const Pointer& at) override;
  void abort() override;
  void start_typing(std::shared_ptr<const KnobLaw> law);
  // Applies the typed text; unreadable text keeps the entry open (marked) when `keep_open`, else closes it.
  void commit(bool keep_open);
  void stop_typing();

  // The knob being dragged or typed (its law's id), if any.
  bool dragging(std::string_view id) const { return drag_ && drag_->law->id == id; }
  std::optional<std::string> typing() const;
  bool invalid() const { return invalid_; }
  const ui::Entity<ui::TextInput>& input() const { return input_; }

  // A right press: the owner opens the knob's automation menu at the pointer.
  std::function<void(const std::string& id, ui::Point at)> on_menu;
  // Where the keyboard focus goes when typing ends (the main window's root); blurs when unset.
  std::function<void(ui::Window&)> focus_root;
  // Called after every change of the control's own look (drag started or ended, entry opened or closed).
  std::function<void()> on_change;

 private:
  struct Drag {
    std::shared_ptr<const KnobLaw> law;
    Gesture gesture;
    float start_value = 0;
    float start_y = 0;
    float last_value = 0;
  };
  KnobControl() = default;
  void changed() const;
  void end_typing();
  static void on_move(KnobControl& k, const ui::MouseMoveEvent& e, ui::Window& w,
                      const ui::Entity<KnobControl>& self);
  static void on_up(KnobControl& k, const ui::MouseUpEvent& e, ui::Window& w,
                    const ui::Entity<KnobControl>& self);
  static void entry_commit(KnobControl& k, ui::Window& w);
  static void entry_cancel(KnobControl& k, ui::Window& w);

  ui::Entity<AppState> state_;
  ui::Window* window_ = nullptr;
  ui::WeakEntity<KnobControl> self_;
  ui::Entity<ui::TextInput> input_;
  std::optional<Drag> drag_;
  std::shared_ptr<const KnobLaw> typing_;
  bool invalid_ = false;
  std::vector<ui::Subscription> subs_;
};

}  // namespace tavrin::app::widgets
