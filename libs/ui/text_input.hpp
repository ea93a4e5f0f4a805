// The single-line text input: caret, selection, clipboard, undo/redo, placeholder, Enter and Escape,
// and input-method preedit and commit.
//
// The state is an entity made once per input (`TextInput::create`) and kept by the owning view; the
// element `text_input(state)` draws it every frame. The element carries the key context "Input" with
// the editing bindings of `bind_text_input_keys` (keys.hpp), which every window installs, so while an
// input has the focus cmd-z, cmd-shift-z, cmd-a/c/x/v, Enter, Escape and Space edit the text and never
// reach the application's bindings.
//
// Texts are UTF-8; positions are byte offsets on code point boundaries.
//
// Events (`subscribe<TextInputEvent>(state, …)`): Changed after every edit of the text, Enter and
// Escape when pressed, FocusIn and FocusOut.
//
// Threads: the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"

namespace tavrin::ui {

class Window;

struct TextInputEvent {
  enum class Kind : std::uint8_t { Changed, Enter, Escape, FocusIn, FocusOut };
  Kind kind;
};

class TextInput {
 public:
  // A new input whose focus changes are reported as events (the window keeps the subscriptions for the
  // input's life).
  static Entity<TextInput> create(Window& window, std::string placeholder = {});

  const std::string& text() const { return text_; }
  // Replaces the text (not an undo step; clears the history), caret at the end, no selection.
  void set_text(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void set_placeholder(std::string p) { placeholder_ = std::move(p); }
  FocusHandle focus_handle() const { return focus_; }

  std::size_t caret() const { return caret_; }
  // The selection as [start, end); empty when start == end.
  std::size_t selection_start() const;
  std::size_t selection_end() const;
  std::string_view selected_text() const;
  void select_all();
  void set_caret(std::size_t offset, bool extend_selection);
  // The input method's uncommitted text, shown at the caret.
  const std::string& preedit() const { return preedit_; }

  // Edits (each one undo step; consecutive typing merges into one step).
  void insert(std::string_view s);
  void backspace();
  void delete_forward();
  bool undo();
  bool redo();
  void move_left(bool extend);
  void move_right(bool extend);
  void move_home(bool extend);
  void move_end(bool extend);
  // By words: to the start of the word before the caret / the end of the word after it.
  void move_word_left(bool extend);
  void move_word_right(bool extend);
  void delete_word_left();
  void set_preedit(std::string s) { preedit_ = std::move(s); }

  // Nothing but the field shows the text while it is edited (a rename box, read when it commits): an
  // edit repaints the field alone, over what lies under it, and rebuilds nothing. Changed events are
  // sent all the same.
  void set_shown_alone(bool alone) { alone_ = alone; }
  bool shown_alone() const { return alone_; }

  // Horizontal scroll of the text inside the box (kept so the caret stays visible).
  float scroll_x = 0;
  // A pointer selection is in progress (pressed in the input, button still held).
  bool selecting = false;

  // Internal: the entity this state lives in (set by create).
  void attach(Entity<TextInput> self);
  Entity<TextInput> self() const;

 private:
  struct Snapshot {
    std::string text;
    std::size_t caret;
    std::size_t anchor;
  };
  void push_undo(bool typing);
  void changed();
  // Removes [from, to) as one undo step and puts the caret at `from`.
  void erase(std::size_t from, std::size_t to);

  std::string text_;
  std::string placeholder_;
  std::string preedit_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  bool last_was_typing_ = false;
  bool alone_ = false;
  FocusHandle focus_ = FocusHandle::create();
  WeakEntity<TextInput> self_;
  std::vector<Subscription> subs_;
  friend Element text_input(const Entity<TextInput>&);
};

// The input's element: fills its parent's width, one line high (the inherited line height), text in
// the inherited text style, placeholder in its colour at 50 % opacity, a caret and selection while
// focused. Clicks place the caret, drags select, a double-click selects all.
Element text_input(const Entity<TextInput>& state);

}  // namespace tavrin::ui
