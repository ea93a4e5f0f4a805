/*
 * Builds the sound browser panel anew on each render and turns clicks, menu choices and search
 * typing into changes of the view or of the shared AppState. A render first refreshes the sound
 * list, then filters it by the delayed query, arranges the hits under folders and builds elements
 * for the rows near the viewport. Sound rows and the open menu refer to an entry by its position
 * in that list, while the highlight is kept by entry id. Handlers reach the view through the weak
 * self_, which create sets before any handler is made. What a handler changes in the view appears
 * at the next render, so it has to be followed by a notify.
 */
#include "browser/view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "browser/actions.hpp"
#include "browser/library.hpp"
#include "widgets/controls.hpp"
#include "widgets/menu.hpp"
#include "widgets/theme.hpp"
#include "widgets/virtual_list.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::browser {

namespace {

using ui::Color;
using ui::Element;

using theme::rgb;

}  // namespace

// The box has a fixed width of 160 px. The label takes what the bar and the icon leave, and its
// zero minimum width lets a long name shrink and be truncated instead of pushing the icon out.
Element drag_ghost(const std::string& label, std::uint32_t color) {
  return ui::div()
      .w(160)
      .h(40)
      .flex()
      .items_center()
      .gap(8)
      .pr(8)
      .bg(rgb(theme::kFieldBg))
      .border(1, rgb(theme::kStrongBorder))
      .rounded(4)
      .overflow_hidden()
      .font_family(theme::kTextFamily)
      .child(ui::div().w(4).h_full().flex_none().bg(rgb(color)))
      .child(ui::div()
                 .flex_1()
                 .min_w(0)
                 .text_size(13)
                 .line_height(20)
                 .text_color(rgb(theme::kText))
                 .truncate()
                 .child(label))
      .child(widgets::icon("plus", theme::kText, 14));
}

// Leaves self_ and search_box_ unset; create fills them in, so a view has to be made through
// create.
BrowserView::BrowserView(ui::Entity<AppState> state, std::shared_ptr<const SoundProvider> library)
    : state_(std::move(state)), library_(std::move(library)) {}

// Works in two phases: the entity has to exist before a weak handle to it can be taken, and the
// search box subscription needs that handle. A null library is accepted and counts as one without
// factory sounds.
ui::Entity<BrowserView> BrowserView::create(ui::Entity<AppState> state,
                                            std::shared_ptr<const SoundProvider> library,
                                            ui::Window& window) {
  auto view = ui::Entity<BrowserView>::make(BrowserView(std::move(state), std::move(library)));
  BrowserView& v = view.get();
  // A weak handle, because the view itself stores callbacks built from it; a strong one would make
  // the view keep itself alive.
  v.self_ = view.downgrade();
  v.search_box_ = ui::TextInput::create(window, "搜索音色");
  // The handler keeps a reference to the window, so the window must outlive this subscription.
  v.subscriptions_.push_back(ui::subscribe<ui::TextInputEvent>(
      v.search_box_, widgets::with_view(v.self_, [&window](BrowserView& b, const ui::TextInputEvent& e) {
        if (e.kind == ui::TextInputEvent::Kind::Changed) b.search_changed(window);
      })));
  if (v.library_) v.collapsed_ = initial_collapsed(v.library_->sounds());
  v.refresh_presets();
  return view;
}

void BrowserView::changed() const {
  widgets::notify_view(self_)();
}

// Runs at every render, so the usual path is the early return when the watch reports nothing due.
// A rebuild replaces the whole vector instead of editing it: references taken from the old list,
// including those handed out by sounds(), must not be kept across this call.
void BrowserView::refresh_presets() {
  const std::filesystem::path& dir = state_.read().presets_dir;
  if (!watch_.due(dir, sounds_->empty())) return;
  presets_dir_ = dir;
  const std::span<const SoundEntry> factory = library_ ? library_->sounds() : std::span<const SoundEntry>();
  sounds_ = std::make_shared<const std::vector<SoundEntry>>(browser_sounds(dir, factory));
}

// Hands the new text to delay_ and starts a timer; the tree keeps filtering by delay_.query()
// until then. Both time stamps come from window.now(), so poll compares times of one clock.
// Storing the new timer replaces the one from the previous keystroke.
void BrowserView::search_changed(ui::Window& window) {
  const auto now = Instant(std::chrono::duration_cast<Duration>(window.now()));
  delay_.changed(search_box_.read().text(), now);
  search_timer_ = window.after(std::chrono::duration_cast<ui::Millis>(SearchDelay::kDelay),
                               widgets::with_view(self_, [](BrowserView& b, ui::Window& w) {
                                 // Redraws only when poll reports that a waiting text became the
                                 // query.
                                 if (b.delay_.poll(Instant(std::chrono::duration_cast<Duration>(w.now()))))
                                   b.changed();
                               }));
}

void BrowserView::clear_search() {
  delay_.clear();
  // Emptying the box reports a change; the delayed search it starts applies the same empty text.
  search_box_.get().set_text({});
  // Redraws at once with the emptied query instead of waiting for the timer that the text change
  // starts.
  changed();
}

// False tells the caller that there was no menu to close, so the key can be used for something
// else.
bool BrowserView::escape() {
  if (!menu_) return false;
  menu_.reset();
  changed();
  return true;
}

// An index past the end does nothing; a handler may still hold an index from a longer list.
void BrowserView::pick(std::size_t index) {
  if (index >= sounds_->size()) return;
  const SoundEntry& entry = (*sounds_)[index];
  // Kept as an id, not an index, so the highlight follows the entry when a rebuilt list moves it.
  selected_ = entry.id;
  const AuditionRequest r = audition_request(entry);
  state_.get().audio().audition(r.instrument, r.pitches, r.duration);
  state_.notify();
}

void BrowserView::apply(std::size_t index, bool replace) {
  if (index >= sounds_->size()) return;
  // The list may be rebuilt by what the edit leads to; keep the entry.
  const SoundEntry entry = (*sounds_)[index];
  selected_ = entry.id;
  // apply_target chooses between the selected channel and a new one. The row stays selected and
  // observers are notified whatever apply_sound returns.
  AppState& s = state_.get();
  (void)s.apply_sound(entry, apply_target(replace, s.selection.channel));
  state_.notify();
}

// The key is copied into the click handler because the row belongs to a tree that lives only
// during the build. The indent is 8 px at depth 0 and 16 × 1 + 8 = 24 px at depth 1.
Element BrowserView::folder(const TreeRow& row) {
  const std::string key = row.key;
  return ui::div()
      .id("folder:" + key)
      .mark(folder_row_id(key))
      .h(kRowHeight)
      .flex_none()
      .flex()
      .items_center()
      .pl(16.0F * static_cast<float>(row.depth) + 8)
      .pr(8)
      .gap(6)
      .rounded(4)
      .hover([](ui::Style& s) { s.background = rgb(theme::kHoverBg); })
      .cursor(ui::Cursor::Pointer)
      .child(widgets::icon(row.open ? "kel-caret-down" : "kel-caret-right", theme::kTextDim, 12))
      .child(widgets::icon(row.open ? "folder-open" : "folder", theme::kTextDim, 16))
      .child(ui::div().flex_1().min_w(0).truncate().child(widgets::text(row.title, 12, 18, theme::kText)))
      .child(widgets::num(std::to_string(row.count), 11, 16, theme::kTextFaint))
      .on_click(widgets::with_view_notify(self_, [key](BrowserView& b, const ui::ClickEvent&, ui::Window&) {
        // Changes only the stored set; the next call of tree() passes it to build_tree, which
        // decides what is drawn open.
        toggle_folder(b.collapsed_, key);
      }));
}

// `index` is the position in the sound list, not among the drawn rows; pick and apply look it up
// there again when the handler runs.
Element BrowserView::sound_row(const SoundEntry& entry, std::size_t index, std::uint32_t channel_colour) {
  const bool is_selected = selected_ && *selected_ == entry.id;
  Element row = ui::div();
  row.id("sound", index)
      .mark(sound_row_id(entry))
      .h(kRowHeight)
      .flex_none()
      .flex()
      .items_center()
      .pl(38)
      .pr(4)
      .gap(6)
      .rounded(4)
      .cursor(ui::Cursor::Pointer);
  if (is_selected) {
    row.bg(rgb(blend_color(channel_colour))).border(2, rgb(channel_colour));
  } else {
    // An unselected row has a border of the same 2 px in the panel's colour, so selecting it does
    // not shift its content.
    row.border(2, rgb(theme::kPanelBg)).hover([](ui::Style& s) { s.background = rgb(theme::kHoverBg); });
  }
  row.child(widgets::icon(category_icon(entry.category), theme::kTextDim, 16))
      .child(ui::div()
                 .flex_1()
                 .min_w(0)
                 .text_size(12)
                 .line_height(18)
                 .text_color(rgb(theme::kText))
                 .truncate()
                 .child(entry.name));
  if (is_selected) row.child(widgets::icon("volume-2", theme::kTextDim, 14));
  row.tooltip(sound_tooltip(entry));
  const ui::WeakEntity<BrowserView> weak = self_;
  row.on_click(widgets::with_view_notify(weak, [index](BrowserView& b, const ui::ClickEvent& e, ui::Window&) {
    // The count is raised to at least 0 before the cast, since a negative one would wrap to a huge
    // unsigned number.
    if (row_click(static_cast<unsigned>(std::max(e.click_count(), 0))) == RowClick::Apply) {
      b.apply(index, true);
    } else {
      b.pick(index);
    }
  }));
  row.on_mouse_down(
      ui::MouseButton::Right,
      widgets::with_view_notify(weak, [index](BrowserView& b, const ui::MouseDownEvent& e, ui::Window& w) {
        // Keeps the press from handlers further out. The menu is only recorded here; context_menu
        // builds it at the next render.
        w.stop_propagation();
        b.menu_ = Menu{index, e.position};
      }));
  // The drag owns its entry, because `entry` refers into a list that a rebuild may free while the
  // drag is still going on.
  row.on_drag<SoundDrag>(SoundDrag{entry}, [channel_colour](const SoundDrag& d) {
    return drag_ghost(d.entry.name, channel_colour);
  });
  return row;
}

// Rebuilt from menu_ at each render while the menu is open, so which rows are enabled follows the
// current channel selection.
std::optional<Element> BrowserView::context_menu(ui::Window& window) {
  if (!menu_) return std::nullopt;
  const std::size_t index = menu_->index;
  const AppState& s = state_.read();
  widgets::MenuEntries entries;
  const ui::WeakEntity<BrowserView> weak = self_;
  // Makes the callback for one action. It captures the index and the action by value, since it
  // runs after this function has returned.
  auto act = [weak, index](SoundMenuRow::Action a) -> widgets::MenuCallback {
    return widgets::with_view_notify(weak, [index, a](BrowserView& v, ui::Window&) {
      if (a == SoundMenuRow::Action::Audition) v.pick(index);
      if (a == SoundMenuRow::Action::Replace) v.apply(index, true);
      if (a == SoundMenuRow::Action::AddChannel) v.apply(index, false);
    });
  };
  SoundMenu menu;
  if (index < sounds_->size()) {
    menu = sound_menu((*sounds_)[index], s.selection.channel.has_value());
  } else {
    // The list may have become shorter since the menu opened. A default entry still gives a menu
    // to draw, and pick and apply ignore the outdated index.
    menu = sound_menu(SoundEntry{}, s.selection.channel.has_value());
  }
  for (const SoundMenuRow& r : menu.rows) {
    if (r.action == SoundMenuRow::Action::Separator) {
      entries.push_back(widgets::MenuEntry::separator());
      continue;
    }
    widgets::MenuEntry e = widgets::MenuEntry::item(std::string(r.label), act(r.action));
    e.enabled = r.enabled;
    entries.push_back(std::move(e));
  }
  if (menu.manage_preset) {
    entries.push_back(widgets::MenuEntry::separator());
    // Copied because the callbacks below outlive `menu`.
    const std::string name = *menu.manage_preset;
    for (const PresetMenuRow& r : manage_rows(name)) {
      widgets::MenuCallback cb;
      if (r.kind == PresetMenuRow::Kind::Rename) {
        cb = widgets::with_view(weak, [name](BrowserView& v, ui::Window&) {
          // The check matters because calling an empty std::function throws.
          if (v.on_rename) v.on_rename(agent::presets::PresetKind::Instrument, name);
        });
      } else {
        cb = widgets::with_view_notify(weak, [name](BrowserView& v, ui::Window&) {
          // Passes the presets folder as it is when the row is clicked, not as it was when the
          // menu was built. The notify follows whatever the deletion returns.
          AppState& st = v.state_.get();
          (void)delete_user_preset(st, st.presets_dir, agent::presets::PresetKind::Instrument, name);
          v.state_.notify();
        });
      }
      widgets::MenuEntry e = widgets::MenuEntry::item(r.label, std::move(cb));
      e.enabled = r.enabled;
      e.danger = r.danger;
      entries.push_back(std::move(e));
    }
  }
  widgets::PopupMenu popup;
  popup.entries = std::make_shared<const widgets::MenuEntries>(std::move(entries));
  popup.position = menu_->position;
  // Clearing menu_ is what closes the popup: the next render finds no menu and adds none.
  popup.on_close = widgets::with_view_notify(weak, [](BrowserView& v, ui::Window&) { v.menu_.reset(); });
  return popup.render(window);
}

// The normalised text goes to both search and build_tree, so the hits and the tree agree on the
// query. The channel colour is looked up once here and shared by the sound rows.
Element BrowserView::tree(ui::Window&, float height) {
  const std::vector<SoundEntry>& sounds = *sounds_;
  const std::string text = search_text(delay_.query());
  const std::vector<std::size_t> hits = search(sounds, text);
  const Tree t = build_tree(sounds, hits, text, collapsed_);
  const AppState& s = state_.read();
  const std::uint32_t colour = channel_color(s.project(), s.selection.channel);

  Element box = ui::div();
  box.id("browser-tree")
      .mark("browser-tree")
      .flex_1()
      .min_h(0)
      .flex_col()
      .px(4)
      .pb(8)
      .overflow_y_scroll()
      .track_scroll(scroll_)
      // The wheel moves the offset at the next layout; the rows around it are built at the rebuild.
      .on_scroll_wheel(widgets::notify_view(self_));
  if (t.empty) {
    Element empty = ui::div();
    empty.flex_col().pt(16).pb(16).px(12).gap(8).child(
        widgets::text(std::string(t.empty->text), 12, 18, theme::kTextDim));
    if (t.empty->clear_button) {
      Element button = widgets::button("clear-search", "清空搜索", true);
      button.mark("clear-search")
          .on_click(widgets::with_view(
              self_, [](BrowserView& v, const ui::ClickEvent&, ui::Window&) { v.clear_search(); }));
      empty.child(ui::div().flex().child(std::move(button)));
    }
    box.child(std::move(empty));
    return box;
  }
  // Only the rows the viewport shows (and a few beyond) are built; spacers stand in for the others so
  // the scrolled height and the scroll position stay those of the whole list.
  const ui::Bounds seen = scroll_.bounds();
  // Without a measured height the viewport is estimated from the panel: 600 px less 36 and 40
  // leaves 524 px, about 19 rows of 28 px. A panel lower than 76 px counts as 0.
  const float viewport =
      seen.height > 0 ? seen.height : std::max(0.0F, height - kHeaderHeight - kSearchHeight);
  // The window is computed from one fixed row height, so folder and sound rows must both be
  // exactly kRowHeight high and must not shrink; otherwise the spacers would no longer match the
  // scroll offset.
  const widgets::RowWindow rows =
      widgets::row_window(t.rows.size(), kRowHeight, scroll_.offset().y, viewport, kOverscanRows);
  widgets::fill_rows(box, rows, [&](std::size_t i) {
    const TreeRow& row = t.rows[i];
    return row.kind == TreeRow::Kind::Folder ? folder(row) : sound_row(sounds[row.index], row.index, colour);
  });
  return box;
}

Element BrowserView::render(ui::Window& window, float height) {
  // Comes first so that the tree and the menu below work on the same list.
  refresh_presets();
  Element root = ui::div();
  root.id("browser")
      .mark("browser")
      .size_full()
      .flex_col()
      .bg(rgb(theme::kPanelBg))
      .relative()
      .font_family(theme::kTextFamily);
  // The header and the search area have fixed heights and do not shrink, because tree() subtracts
  // the same two constants.
  root.child(ui::div()
                 .h(kHeaderHeight)
                 .flex_none()
                 .flex()
                 .items_center()
                 .px(12)
                 .gap(8)
                 .child(widgets::icon("folder", theme::kTextDim, 16))
                 .child(widgets::text("音色浏览器", 14, 20, theme::kText).font_weight(600)));
  Element field = widgets::field_box();
  field.id("search")
      .mark("search")
      .h(32)
      .w_full()
      .flex()
      .items_center()
      .pl(8)
      .gap(4)
      .text_size(12)
      .line_height(18)
      .text_color(rgb(theme::kText))
      // The press stays with the box: the shell's own press handler would take the focus back.
      .on_mouse_down(ui::MouseButton::Left,
                     [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); })
      .child(widgets::icon("search", theme::kTextDim, 14))
      .child(ui::div().flex_1().min_w(0).child(ui::text_input(search_box_)));
  root.child(ui::div().h(kSearchHeight).flex_none().px(12).pb(8).child(std::move(field)));
  root.child(tree(window, height));
  if (auto m = context_menu(window)) root.child(std::move(*m));
  return root;
}

}  // namespace tavrin::app::browser
