/*
 * Edits one line of UTF-8 text held in an entity and draws it as a canvas inside a focusable box.
 * Key actions, the mouse and the input method call the state's methods; insertions and deletions
 * first store the old text through push_undo and end in changed, which emits the event. The
 * element's handlers then call edited, which repaints the field alone or notifies the entity.
 * caret_ and anchor_ are the two ends of the selection, equal when nothing is selected. One shared
 * style object, filled at prepaint, serves both painting and mouse hits.
 */
#include "ui/text_input.hpp"

#include <algorithm>

#include "ui/detail/node.hpp"
#include "ui/keys.hpp"
#include "ui/live.hpp"
#include "ui/paint.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {

namespace {

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the code point before i. For
// "aé", bytes 61 C3 A9, i = 3 first gives 2, which is a continuation byte, then 1. At 0 it stays
// at 0.
std::size_t prev_cp(const std::string& t, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The mirror of prev_cp: moves past the byte at i, then past its continuation bytes. For "aé" 1
// gives 3; an offset at or beyond the end gives the size.
std::size_t next_cp(const std::string& t, std::size_t i) {
  if (i >= t.size()) return t.size();
  ++i;
  while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Keeps only printable text: no control characters (line breaks included) in a single-line input.
std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so multi-byte characters survive. Dropped characters leave no space
    // behind: "a", line break, "b" becomes "ab".
    if (u < 0x20 || u == 0x7f) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

Entity<TextInput> TextInput::create(Window& window, std::string placeholder) {
  auto e = Entity<TextInput>::make();
  auto& st = e.get();
  st.placeholder_ = std::move(placeholder);
  st.attach(e);
  // The listeners are stored in the state itself, so they hold a weak handle; a strong one would
  // make the input keep itself alive.
  auto weak = e.downgrade();
  st.subs_.push_back(window.on_focus_in(st.focus_, [weak](Window&) {
    if (auto s = weak.upgrade()) {
      s->emit_event(TextInputEvent{TextInputEvent::Kind::FocusIn});
      s->notify();
    }
  }));
  st.subs_.push_back(window.on_focus_out(st.focus_, [weak](Window&) {
    if (auto s = weak.upgrade()) {
      // Uncommitted input-method text is discarded with the focus, before the event, so listeners
      // of FocusOut already see it gone.
      s->get().preedit_.clear();
      s->emit_event(TextInputEvent{TextInputEvent::Kind::FocusOut});
      s->notify();
    }
  }));
  return e;
}

void TextInput::attach(Entity<TextInput> self) {
  self_ = self.downgrade();
}
// Gives an empty entity when attach has not run or the input is already being released.
Entity<TextInput> TextInput::self() const {
  auto s = self_.upgrade();
  return s ? *s : Entity<TextInput>();
}

// Resets the history and the scroll along with the text, since old snapshots and offsets belong to
// the replaced text. It emits no Changed event and does not notify; a caller that needs a redraw
// asks for it.
void TextInput::set_text(std::string text) {
  text_ = sanitize(text);
  caret_ = anchor_ = text_.size();
  undo_.clear();
  redo_.clear();
  last_was_typing_ = false;
  scroll_x = 0;
}

std::size_t TextInput::selection_start() const {
  return std::min(caret_, anchor_);
}
std::size_t TextInput::selection_end() const {
  return std::max(caret_, anchor_);
}
std::string_view TextInput::selected_text() const {
  return std::string_view(text_).substr(selection_start(), selection_end() - selection_start());
}

// The anchor goes to the start and the caret to the end, so a following extended move shifts the
// right edge.
void TextInput::select_all() {
  anchor_ = 0;
  caret_ = text_.size();
  last_was_typing_ = false;
}

// Accepts any offset: it is clamped to the size and then moved back to a code point start, so 2 in
// "aé" becomes 1. With extend the anchor stays and the selection grows or shrinks. It also ends
// the current typing run, so text typed after a caret move is a separate undo step.
void TextInput::set_caret(std::size_t offset, bool extend) {
  offset = std::min(offset, text_.size());
  while (offset > 0 && offset < text_.size() && (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80)
    --offset;
  caret_ = offset;
  if (!extend) anchor_ = offset;
  last_was_typing_ = false;
}

// Must run before the text changes, as it stores the present state. While a typing run goes on,
// the snapshot from its start is kept and nothing is added. Typing "ab c" stores "", "ab" and "ab
// ", which makes three undo steps, because the space breaks the run.
void TextInput::push_undo(bool typing) {
  if (typing && last_was_typing_ && !undo_.empty()) return;  // merge consecutive typing
  undo_.push_back({text_, caret_, anchor_});
  // Bounds the memory: the 201st snapshot pushes out the oldest.
  if (undo_.size() > 200) undo_.erase(undo_.begin());
  // A new edit branches off from the undone states, so they can no longer be redone.
  redo_.clear();
  last_was_typing_ = typing;
}

// Emits Changed through the weak handle. A field shown alone skips the notify, which would rebuild
// the window; edited repaints it by its live value instead.
void TextInput::changed() {
  if (auto s = self_.upgrade()) {
    s->emit_event(TextInputEvent{TextInputEvent::Kind::Changed});
    if (!alone_) s->notify();
  }
}

void TextInput::insert(std::string_view raw) {
  const std::string s = sanitize(raw);
  // Empty input still goes on when there is a selection, and then deletes it.
  if (s.empty() && selection_start() == selection_end()) return;
  // Replacing a selection or inserting a space counts as a step of its own; other insertions may
  // join the running one.
  const bool typing = selection_start() == selection_end() && s.find(' ') == std::string::npos;
  push_undo(typing);
  // Read before the replace: afterwards caret_ and anchor_ no longer describe the old range.
  const std::size_t a = selection_start(), b = selection_end();
  text_.replace(a, b - a, s);
  caret_ = anchor_ = a + s.size();
  last_was_typing_ = typing;
  changed();
}

void TextInput::erase(std::size_t from, std::size_t to) {
  push_undo(false);
  text_.erase(from, to - from);
  caret_ = anchor_ = from;
  last_was_typing_ = false;
  changed();
}

void TextInput::backspace() {
  if (selection_start() != selection_end()) {
    erase(selection_start(), selection_end());
  } else if (caret_ > 0) {
    erase(prev_cp(text_, caret_), caret_);
  }
}

void TextInput::delete_forward() {
  if (selection_start() != selection_end()) {
    erase(selection_start(), selection_end());
  } else if (caret_ < text_.size()) {
    erase(caret_, next_cp(text_, caret_));
  }
}

// Swaps the present state with the newest snapshot: the present one goes to redo_, so redo can
// return to it. Caret and selection come back with the text. False means there was nothing to
// undo.
bool TextInput::undo() {
  if (undo_.empty()) return false;
  redo_.push_back({text_, caret_, anchor_});
  Snapshot s = undo_.back();
  undo_.pop_back();
  text_ = s.text;
  caret_ = s.caret;
  anchor_ = s.anchor;
  // Closes the typing run, so the next typed character stores a new snapshot and clears redo_.
  last_was_typing_ = false;
  changed();
  return true;
}

bool TextInput::redo() {
  if (redo_.empty()) return false;
  undo_.push_back({text_, caret_, anchor_});
  Snapshot s = redo_.back();
  redo_.pop_back();
  text_ = s.text;
  caret_ = s.caret;
  anchor_ = s.anchor;
  last_was_typing_ = false;
  changed();
  return true;
}

// Without extend, an existing selection collapses to its left edge and the caret does not step
// further.
void TextInput::move_left(bool extend) {
  if (!extend && selection_start() != selection_end())
    set_caret(selection_start(), false);
  else
    set_caret(prev_cp(text_, caret_), extend);
}
void TextInput::move_right(bool extend) {
  if (!extend && selection_start() != selection_end())
    set_caret(selection_end(), false);
  else
    set_caret(next_cp(text_, caret_), extend);
}
void TextInput::move_home(bool extend) {
  set_caret(0, extend);
}

namespace {
bool is_space_at(const std::string& t, std::size_t i) {
  return t[i] == ' ' || t[i] == '\t';
}
// Skips the blanks before i, then the word before them, looking at the code point to the left. In
// "foo bar  " offset 9 goes to 7, then to 4.
std::size_t word_left(const std::string& t, std::size_t i) {
  while (i > 0 && is_space_at(t, prev_cp(t, i))) i = prev_cp(t, i);
  while (i > 0 && !is_space_at(t, prev_cp(t, i))) i = prev_cp(t, i);
  return i;
}
// Skips blanks first and then the word, so it stops at the word's end: in "foo  bar" offset 3 goes
// to 5, then to 8.
std::size_t word_right(const std::string& t, std::size_t i) {
  while (i < t.size() && is_space_at(t, i)) i = next_cp(t, i);
  while (i < t.size() && !is_space_at(t, i)) i = next_cp(t, i);
  return i;
}
}  // namespace

void TextInput::move_word_left(bool extend) {
  set_caret(word_left(text_, caret_), extend);
}
void TextInput::move_word_right(bool extend) {
  set_caret(word_right(text_, caret_), extend);
}
void TextInput::delete_word_left() {
  if (selection_start() != selection_end()) {
    backspace();
    return;
  }
  const std::size_t from = word_left(text_, caret_);
  if (from == caret_) return;
  erase(from, caret_);
}
void TextInput::move_end(bool extend) {
  set_caret(text_.size(), extend);
}

namespace {

// The live value an input shown alone repaints by.
std::string live_key(const TextInput& t) {
  return "ui.input:" + std::to_string(t.focus_handle().id());
}

// After an edit: the field alone repaints, or the window rebuilds.
void edited(const Entity<TextInput>& st, Window& w) {
  if (st.read().shown_alone())
    w.live().touch(live_key(st.read()));
  else
    st.notify();
}

}  // namespace

Element text_input(const Entity<TextInput>& state) {
  namespace a = input_action;
  auto st = state;
  // Wraps an action so that the repaint follows it, also for moves and selection changes, which
  // send no Changed event.
  auto edit = [st](auto fn) {
    return [st, fn](Window& w) {
      fn(st.get(), w);
      edited(st, w);
    };
  };
  const TextInput& s = state.read();
  // Filled by the prepaint hook and read by painting and the mouse handlers, so clicks are
  // measured in the same style as the drawn text.
  auto shared_style = std::make_shared<TextStyle>();
  auto field = canvas(nullptr, [st, shared_style](Bounds b, Painter& p, Window& w) {
    TextInput& t = st.get();
    // Ties this canvas to the live value that edited touches.
    if (t.shown_alone()) (void)w.live().read(live_key(t));
    const TextStyle& ts = *shared_style;
    const bool focused = w.is_focused(t.focus_handle());
    std::string shown = t.text();
    std::size_t caret = t.caret();
    if (!t.preedit().empty()) {
      // The preedit is spliced into a copy for display; the state's text and history stay free of
      // it until the commit.
      shown.insert(caret, t.preedit());
      caret += t.preedit().size();
    }
    // Keep the caret inside the box.
    const float caret_x = text_x_of(shown, ts, caret);
    // Two pixels are left for the caret. With a box 100 wide and the caret at 150, the scroll
    // becomes 52 and the caret is drawn at 98.
    if (caret_x - t.scroll_x > b.width - 2) t.scroll_x = caret_x - b.width + 2;
    if (caret_x - t.scroll_x < 0) t.scroll_x = caret_x;
    if (t.scroll_x < 0) t.scroll_x = 0;
    const float x0 = b.x - t.scroll_x;
    p.push_clip(b);
    if (focused && t.selection_start() != t.selection_end()) {
      const float sx = text_x_of(t.text(), ts, t.selection_start());
      const float ex = text_x_of(t.text(), ts, t.selection_end());
      p.fill_rect({x0 + sx, b.y, ex - sx, b.height}, Color::rgba(0x4a90d9, 0.45F));
    }
    if (shown.empty()) {
      if (!t.placeholder().empty()) {
        TextStyle ph = ts;
        ph.color = ts.color.with_alpha(static_cast<float>(ts.color.a) / 255.0F * 0.5F);
        p.text(t.placeholder(), {b.x, b.y}, ph);
      }
    } else {
      p.text(shown, {x0, b.y}, ts);
    }
    if (!t.preedit().empty()) {
      const float px0 = text_x_of(shown, ts, t.caret());
      const float px1 = text_x_of(shown, ts, caret);
      p.fill_rect({x0 + px0, b.y + b.height - 2, px1 - px0, 1}, ts.color);
    }
    Bounds caret_rect{x0 + caret_x, b.y + 2, 1, std::max(0.0F, b.height - 4)};
    if (focused) p.fill_rect(caret_rect, ts.color);
    p.pop_clip();
    Window::InputHandler h;
    h.insert = [st](std::string_view text, Window& win) {
      // The commit replaces the preedit; left in place, it would be drawn beside the inserted
      // text.
      st.get().set_preedit({});
      st.get().insert(text);
      edited(st, win);
    };
    h.preedit = [st](std::string_view pre, Window& win) {
      st.get().set_preedit(std::string(pre));
      edited(st, win);
    };
    h.caret = caret_rect;
    w.register_input_handler(t.focus_handle(), std::move(h));
    // A selection drag that began in the input goes on when the pointer leaves the box.
    if (focused && t.selecting) {
      w.on_mouse_move_event([st, b, shared_style](const MouseMoveEvent& e, Phase ph, Window& win) {
        TextInput& ti = st.get();
        // Acting in the capture phase alone handles the move once, ahead of the elements.
        if (ph != Phase::Capture || !ti.selecting) return;
        // The button may have been released where no up event arrived; the next move then ends the
        // drag.
        if (!e.left_down || !win.is_focused(ti.focus_handle())) {
          ti.selecting = false;
          return;
        }
        const std::size_t off = text_offset_at(ti.text(), *shared_style, e.position.x - b.x + ti.scroll_x);
        if (off == ti.caret()) return;
        ti.set_caret(off, true);
        edited(st, win);
      });
      w.on_mouse_up_event([st](const MouseUpEvent&, Phase ph, Window&) {
        if (ph == Phase::Capture) st.get().selecting = false;
      });
    }
  });
  // One line box high; paints in the inherited text style, read at prepaint.
  auto field_node = field.node();
  field.w_full();
  if (s.shown_alone()) field.live();
  field_node->line_box = true;
  // The node owns this hook, so the hook refers to it weakly to avoid a cycle.
  field_node->prepaint = [field_node_weak = std::weak_ptr<detail::Node>(field_node), shared_style](Bounds,
                                                                                                   Window&) {
    if (auto n = field_node_weak.lock()) *shared_style = n->text_style;
  };

  return div()
      .key_context(std::string(kInputContext))
      .track_focus(s.focus_handle())
      .w_full()
      .cursor(Cursor::Text)
      .on_action(std::string(a::kUndo), edit([](TextInput& t, Window&) { t.undo(); }))
      .on_action(std::string(a::kRedo), edit([](TextInput& t, Window&) { t.redo(); }))
      .on_action(std::string(a::kSelectAll), edit([](TextInput& t, Window&) { t.select_all(); }))
      .on_action(std::string(a::kCopy), edit([](TextInput& t, Window& w) {
                   if (t.selection_start() != t.selection_end()) w.write_clipboard(t.selected_text());
                 }))
      .on_action(std::string(a::kCut), edit([](TextInput& t, Window& w) {
                   // Needed because delete_forward without a selection would remove the next
                   // character.
                   if (t.selection_start() == t.selection_end()) return;
                   w.write_clipboard(t.selected_text());
                   t.delete_forward();
                 }))
      .on_action(std::string(a::kPaste), edit([](TextInput& t, Window& w) { t.insert(w.read_clipboard()); }))
      .on_action(std::string(a::kLeft), edit([](TextInput& t, Window&) { t.move_left(false); }))
      .on_action(std::string(a::kRight), edit([](TextInput& t, Window&) { t.move_right(false); }))
      .on_action(std::string(a::kSelectLeft), edit([](TextInput& t, Window&) { t.move_left(true); }))
      .on_action(std::string(a::kSelectRight), edit([](TextInput& t, Window&) { t.move_right(true); }))
      .on_action(std::string(a::kHome), edit([](TextInput& t, Window&) { t.move_home(false); }))
      .on_action(std::string(a::kEnd), edit([](TextInput& t, Window&) { t.move_end(false); }))
      .on_action(std::string(a::kSelectHome), edit([](TextInput& t, Window&) { t.move_home(true); }))
      .on_action(std::string(a::kSelectEnd), edit([](TextInput& t, Window&) { t.move_end(true); }))
      .on_action(std::string(a::kBackspace), edit([](TextInput& t, Window&) { t.backspace(); }))
      .on_action(std::string(a::kDelete), edit([](TextInput& t, Window&) { t.delete_forward(); }))
      .on_action(std::string(a::kWordLeft), edit([](TextInput& t, Window&) { t.move_word_left(false); }))
      .on_action(std::string(a::kWordRight), edit([](TextInput& t, Window&) { t.move_word_right(false); }))
      .on_action(std::string(a::kSelectWordLeft), edit([](TextInput& t, Window&) { t.move_word_left(true); }))
      .on_action(std::string(a::kSelectWordRight),
                 edit([](TextInput& t, Window&) { t.move_word_right(true); }))
      .on_action(std::string(a::kDeleteWordLeft), edit([](TextInput& t, Window&) { t.delete_word_left(); }))
      .on_action(std::string(a::kEnter),
                 [st](Window&) { st.emit_event(TextInputEvent{TextInputEvent::Kind::Enter}); })
      .on_action(std::string(a::kEscape),
                 [st](Window&) { st.emit_event(TextInputEvent{TextInputEvent::Kind::Escape}); })
      .on_mouse_down(MouseButton::Left,
                     [st, field_node, shared_style](const MouseDownEvent& e, Window& w) {
                       TextInput& t = st.get();
                       w.focus(t.focus_handle());
                       if (e.click_count >= 2) {
                         t.select_all();
                       } else {
                         const float x = e.position.x - field_node->bounds.x + t.scroll_x;
                         t.set_caret(text_offset_at(t.text(), *shared_style, x), e.modifiers.shift);
                         t.selecting = true;
                       }
                       // Notifies even when the field is shown alone: the drag listeners above are
                       // registered in a full paint, and the window ignores them during a live
                       // one.
                       st.notify();
                     })
      .child(field);
}

}  // namespace tavrin::ui
