/*
 * Keeps the whole dialog in one optional, `open_`: empty means closed, filled it carries the
 * purpose, the text field, the last refusal and the field's subscription. `open` fills it,
 * `commit` passes the typed name to `commit_preset` and then either calls `close` or stores the
 * refusal, and `render` rebuilds the elements from it. The wording, the replace check and the
 * button rule come from the functions of preset_save, so the code here is mostly wiring.
 * `attach_preset_dialog` ties the dialog to the root view and the browser: the dialog slot holds
 * it strongly, the other callbacks weakly.
 */
#include "dialogs/preset_dialog.hpp"

#include <utility>

#include "base/text.hpp"
#include "dialogs/modal.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::dialogs {

namespace modal = shell::modal;

namespace {

using ui::Element;

using theme::rgb;

}  // namespace

ui::Entity<PresetDialog> PresetDialog::create(ui::Entity<AppState> state) {
  auto e = ui::Entity<PresetDialog>::make(PresetDialog(std::move(state)));
  // The handle to itself can be taken once the entity exists. Field events, clicks and `changed`
  // go through it, and being weak it does not make the dialog own itself.
  e.get().self_ = e.downgrade();
  return e;
}

const std::optional<std::string>& PresetDialog::error() const {
  // The function returns a reference, so the closed case needs an empty value that outlives the
  // call. A reference taken while open points into `open_` and ends with `close`.
  static const std::optional<std::string> none;
  return open_ ? open_->error : none;
}

void PresetDialog::changed() const {
  widgets::notify_view(self_)();
}

void PresetDialog::open(ui::Window& window, PresetPurpose purpose) {
  if (open_) return;  // a request while the dialog is open is dropped
  const std::string name = default_preset_name(state_.read().project(), purpose);
  auto input = ui::TextInput::create(window, "预设的名字");
  input.get().set_text(name);
  // `purpose` is moved away here, which is why the default name is read from it above. The
  // subscription is stored beside the field, so resetting `open_` drops both together.
  Open o{std::move(purpose), input, std::nullopt, {}};
  o.subscription = ui::subscribe<ui::TextInputEvent>(
      input, widgets::with_view(self_, [&window](PresetDialog& d, const ui::TextInputEvent& e) {
        // `with_view` deals with the dialog object being gone; a dialog that exists but is closed
        // still has to be caught before `open_->` is used.
        if (!d.open_) return;
        if (e.kind == ui::TextInputEvent::Kind::Enter) {
          d.commit(window);
        } else if (e.kind == ui::TextInputEvent::Kind::Escape) {
          // The field keeps Escape from the window's own handling: it closes the dialog here.
          (void)d.close(window);
        } else {
          // An edit makes the old refusal stale. The redraw also reads the new text again, so the
          // replace warning and the button follow the typing.
          d.open_->error.reset();
          d.changed();
        }
      }));
  // Set before the focus move and the callbacks, so whoever reacts to them already finds
  // `is_open()` true.
  open_ = std::move(o);
  window.focus(input.read().focus_handle());
  if (on_open_changed) on_open_changed(true);
  changed();
}

bool PresetDialog::close(ui::Window& window) {
  if (!open_) return false;
  // Cleared first, so a callback that calls `close` again gets false and the listeners are not
  // told twice.
  open_.reset();
  if (focus_root) focus_root(window);
  if (on_open_changed) on_open_changed(false);
  changed();
  return true;
}

void PresetDialog::commit(ui::Window& window) {
  // Enter arrives here without passing the button's blank-name rule, so `commit_preset` gets
  // whatever was typed.
  if (!open_) return;
  const std::string typed = open_->input.read().text();
  AppState& s = state_.get();
  auto done = commit_preset(s, s.presets_dir, open_->purpose, typed);
  // Runs after success and refusal alike; on success it lets views of the app state pick up the
  // new status text.
  state_.notify();
  if (done) {
    close(window);
    return;
  }
  open_->error = done.error();
  changed();
}

std::optional<Element> PresetDialog::render(ui::Window&, ui::Size viewport) {
  if (!open_) return std::nullopt;
  const AppState& s = state_.read();
  const PresetPurpose& purpose = open_->purpose;
  const std::string typed = open_->input.read().text();
  // Looks into the presets folder on each render, so the warning reflects the files as they are
  // now, not as they were at opening.
  const bool taken = preset_taken(s.presets_dir, purpose, typed);
  const PresetNote note = preset_note(open_->error, taken, purpose);
  const bool enabled = preset_button_enabled(typed);
  const ui::WeakEntity<PresetDialog> weak = self_;

  Element header = ui::div();
  header.flex().items_start().justify_between().flex_none();
  header.child(
      ui::div()
          .flex_col()
          .gap(4)
          .min_w(0)
          .flex_1()
          .child(widgets::text(std::string(preset_title(purpose)), 20, 28, theme::kText).font_weight(600))
          .child(ui::div()
                     .mark("preset-what")
                     .text_size(12)
                     .line_height(18)
                     .text_color(rgb(theme::kTextDim))
                     .truncate()
                     .child(preset_description(s.project(), purpose))));
  // One handler serves both the cross and "取消", so the two ways out cannot drift apart.
  auto close = widgets::with_view(
      weak, [](PresetDialog& d, const ui::ClickEvent&, ui::Window& w) { (void)d.close(w); });
  header.child(modal::close_x("preset-x").on_click(close));

  Element content = ui::div();
  content.size_full().flex_col();
  content.child(std::move(header));
  content.child(ui::div().mt(16).child(modal::form_row(
      "名字", modal::text_field("preset-name", open_->input, open_->error.has_value(), true, {}, 336), 56)));
  content.child(ui::div()
                    .pl(56)
                    .mark("preset-note")
                    .text_size(12)
                    .line_height(18)
                    .text_color(rgb(note.color))
                    .truncate()
                    .child(note.text));
  content.child(ui::div().flex_1());
  Element save =
      modal::primary("preset-save", std::string(preset_button_label(purpose, taken)), enabled, 96, 32);
  // With a blank name the button gets no click handler at all, besides being drawn disabled.
  if (enabled) {
    save.on_click(
        widgets::with_view(weak, [](PresetDialog& d, const ui::ClickEvent&, ui::Window& w) { d.commit(w); }));
  }
  content.child(ui::div()
                    .flex()
                    .justify_end()
                    .gap(8)
                    .flex_none()
                    .child(modal::secondary("preset-cancel", "取消", true, 64, 32).on_click(close))
                    .child(std::move(save)));
  return modal::modal("preset-dialog", std::move(content), kPresetDialogWidth, kPresetDialogHeight,
                      viewport.width, viewport.height);
}

ui::Entity<PresetDialog> attach_preset_dialog(const ui::Entity<shell::RootView>& root, ui::Window& window,
                                              const ui::Entity<browser::BrowserView>& browser) {
  shell::RootView& r = root.get();
  auto dialog = PresetDialog::create(r.root().state_entity());
  const ui::WeakEntity<shell::RootView> weak_root = root.downgrade();
  // The root's slot list owns the dialog, so the dialog must refer to the root weakly; strong
  // handles in both directions would keep the two alive forever.
  dialog.get().focus_root =
      widgets::with_view(weak_root, [](shell::RootView& v, ui::Window& w) { w.focus(v.focus()); });
  dialog.get().on_open_changed = widgets::with_view(
      weak_root, [](shell::RootView& v, bool open) { v.root().screens.preset_save = open; });
  r.slots().dialogs.push_back([dialog](ui::Window& w, ui::Size viewport) {
    return dialog.update([&](PresetDialog& d) { return d.render(w, viewport); });
  });
  // The fallback false matches what `close` answers when nothing was open, so a vanished dialog
  // reads as "nothing closed". `window` is captured by reference and must outlive this hook and
  // the rename callback below.
  r.root().hooks.close_preset_save = widgets::with_view_or(
      dialog.downgrade(), false, [&window](PresetDialog& d) { return d.close(window); });
  browser.get().on_rename = widgets::with_view(
      dialog.downgrade(),
      [&window](PresetDialog& d, agent::presets::PresetKind kind, const std::string& name) {
        d.open(window, PresetRename{kind, name});
      });
  return dialog;
}

}  // namespace tavrin::app::dialogs
