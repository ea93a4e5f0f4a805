#include "dialogs/preset_dialog.hpp"

#include <utility>

#include "base/text.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::dialogs {
namespace {

using ui::Element;

ui::Color rgb(std::uint32_t c) { return ui::Color::rgb(c); }

// The pieces of the shell's dialog look this dialog is drawn with: the scrim and card, a labelled row,
// the name field, the two buttons and the close cross.
Element scrim(const std::string& id, Element content, float w, float h, ui::Size viewport) {
  Element card = ui::div();
  card.id(id).mark(id);
  card.w(w).h(h).flex_none().flex_col().p(24).bg(rgb(theme::kPanelBg)).border(1, rgb(theme::kBorder)).rounded(10);
  card.shadow(ui::BoxShadow{ui::Color::rgba(0, 82.0F / 255.0F), {0, 16}, 40, 0});
  card.occlude();
  card.child(std::move(content));
  Element s = ui::div();
  s.id("modal-" + id).mark("modal-" + id);
  s.absolute().left(0).top(0).w(viewport.width).h(viewport.height);
  s.bg(ui::Color::rgba(0, 143.0F / 255.0F)).flex().items_center().justify_center().occlude();
  s.child(std::move(card));
  return s;
}

Element form_row(std::string label, Element content, float label_w) {
  return ui::div()
      .h(44)
      .flex_none()
      .flex()
      .items_center()
      .child(ui::div().w(label_w).flex_none().child(widgets::text(std::move(label), 13, 20, theme::kTextDim)))
      .child(ui::div().flex_1().min_w(0).flex().items_center().gap(12).child(std::move(content)));
}

Element name_field(const std::string& id, const ui::Entity<ui::TextInput>& input, bool invalid, float w) {
  Element e = widgets::field_box();
  e.id(id).mark(id);
  e.w(w).h(28).flex_none().flex().items_center().px(4).text_size(13).line_height(20).text_color(rgb(theme::kText));
  if (invalid) e.border_color(rgb(theme::kError));
  // The press stays with the field (the card and the scrim behind it do nothing with it).
  e.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });
  e.child(ui::div().flex_1().min_w(0).child(ui::text_input(input)));
  return e;
}

Element secondary(const std::string& id, std::string label, float w, float h) {
  Element e = widgets::field_box();
  e.id(id);
  e.flex().items_center().justify_center().flex_none().gap(6);
  e.text_size(13).line_height(20).font_weight(500).whitespace_nowrap().text_color(rgb(theme::kText));
  e.hover([](ui::Style& s) {
    s.background = rgb(theme::kHoverBg);
    s.border_color = rgb(theme::kStrongBorder);
  });
  e.active([](ui::Style& s) {
    s.background = rgb(theme::kActiveBg);
    s.border_color = rgb(theme::kStrongBorder);
  });
  e.child(std::move(label));
  e.w(w).h(h).px(0).mark(id);
  return e;
}

Element primary(const std::string& id, std::string label, bool enabled, float w, float h) {
  Element e = ui::div();
  e.id(id).w(w).h(h).flex_none().flex().items_center().justify_center().rounded(4);
  e.text_size(13).line_height(20).font_weight(500).whitespace_nowrap();
  if (enabled) {
    e.bg(rgb(theme::kAccent)).text_color(rgb(theme::kOnAccent));
    e.hover([](ui::Style& s) { s.background = rgb(theme::kAccentHover); });
    e.active([](ui::Style& s) { s.background = rgb(theme::kAccentPressed); });
  } else {
    e.bg(rgb(theme::kDisabledBg)).border(1, rgb(theme::kBorder)).text_color(rgb(theme::kTextFaint));
  }
  e.child(std::move(label));
  e.mark(id);
  return e;
}

Element close_x(const std::string& id) {
  Element e = ui::div();
  e.id(id).size(28).flex_none().flex().items_center().justify_center().rounded(4);
  e.hover([](ui::Style& s) { s.background = rgb(theme::kHoverBg); });
  e.child(widgets::icon("x", theme::kTextDim, 16));
  e.mark(id);
  return e;
}

}  // namespace

ui::Entity<PresetDialog> PresetDialog::create(ui::Entity<AppState> state) {
  auto e = ui::Entity<PresetDialog>::make(PresetDialog(std::move(state)));
  e.get().self_ = e.downgrade();
  return e;
}

const std::optional<std::string>& PresetDialog::error() const {
  static const std::optional<std::string> none;
  return open_ ? open_->error : none;
}

void PresetDialog::changed() const {
  if (auto self = self_.upgrade()) self->notify();
}

void PresetDialog::open(ui::Window& window, PresetPurpose purpose) {
  if (open_) return;  // a request while the dialog is open is dropped
  const std::string name = default_preset_name(state_.read().project(), purpose);
  auto input = ui::TextInput::create(window, "预设的名字");
  input.get().set_text(name);
  Open o{std::move(purpose), input, std::nullopt, {}};
  o.subscription = ui::subscribe<ui::TextInputEvent>(input, [weak = self_, &window](const ui::TextInputEvent& e) {
    auto self = weak.upgrade();
    if (!self || !self->get().open_) return;
    if (e.kind == ui::TextInputEvent::Kind::Enter) {
      self->get().commit(window);
    } else if (e.kind == ui::TextInputEvent::Kind::Escape) {
      // The field keeps Escape from the window's own handling: it closes the dialog here.
      self->get().close(window);
    } else {
      self->get().open_->error.reset();
      self->notify();
    }
  });
  open_ = std::move(o);
  window.focus(input.read().focus_handle());
  if (on_open_changed) on_open_changed(true);
  changed();
}

bool PresetDialog::close(ui::Window& window) {
  if (!open_) return false;
  open_.reset();
  if (focus_root) focus_root(window);
  if (on_open_changed) on_open_changed(false);
  changed();
  return true;
}

void PresetDialog::commit(ui::Window& window) {
  if (!open_) return;
  const std::string typed = open_->input.read().text();
  AppState& s = state_.get();
  auto done = commit_preset(s, s.presets_dir, open_->purpose, typed);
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
  const bool taken = preset_taken(s.presets_dir, purpose, typed);
  const PresetNote note = preset_note(open_->error, taken, purpose);
  const bool enabled = preset_button_enabled(typed);
  const ui::WeakEntity<PresetDialog> weak = self_;

  Element header = ui::div();
  header.flex().items_start().justify_between().flex_none();
  header.child(ui::div()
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
  header.child(close_x("preset-x").on_click([weak](const ui::ClickEvent&, ui::Window& w) {
    if (auto self = weak.upgrade()) self->get().close(w);
  }));

  Element content = ui::div();
  content.size_full().flex_col();
  content.child(std::move(header));
  content.child(ui::div().mt(16).child(
      form_row("名字", name_field("preset-name", open_->input, open_->error.has_value(), 336), 56)));
  content.child(ui::div()
                    .pl(56)
                    .mark("preset-note")
                    .text_size(12)
                    .line_height(18)
                    .text_color(rgb(note.color))
                    .truncate()
                    .child(note.text));
  content.child(ui::div().flex_1());
  Element save = primary("preset-save", std::string(preset_button_label(purpose, taken)), enabled, 96, 32);
  if (enabled) {
    save.on_click([weak](const ui::ClickEvent&, ui::Window& w) {
      if (auto self = weak.upgrade()) self->get().commit(w);
    });
  }
  content.child(ui::div()
                    .flex()
                    .justify_end()
                    .gap(8)
                    .flex_none()
                    .child(secondary("preset-cancel", "取消", 64, 32).on_click([weak](const ui::ClickEvent&, ui::Window& w) {
                      if (auto self = weak.upgrade()) self->get().close(w);
                    }))
                    .child(std::move(save)));
  return scrim("preset-dialog", std::move(content), kPresetDialogWidth, kPresetDialogHeight, viewport);
}

ui::Entity<PresetDialog> attach_preset_dialog(const ui::Entity<shell::RootView>& root, ui::Window& window,
                                              const ui::Entity<browser::BrowserView>& browser) {
  shell::RootView& r = root.get();
  auto dialog = PresetDialog::create(r.root().state_entity());
  const ui::WeakEntity<shell::RootView> weak_root = root.downgrade();
  dialog.get().focus_root = [weak_root](ui::Window& w) {
    if (auto e = weak_root.upgrade()) w.focus(e->get().focus());
  };
  dialog.get().on_open_changed = [weak_root](bool open) {
    if (auto e = weak_root.upgrade()) e->get().root().screens.preset_save = open;
  };
  r.slots().dialogs.push_back([dialog](ui::Window& w, ui::Size viewport) {
    return dialog.update([&](PresetDialog& d) { return d.render(w, viewport); });
  });
  r.root().hooks.close_preset_save = [weak = dialog.downgrade(), &window] {
    auto d = weak.upgrade();
    return d && d->get().close(window);
  };
  browser.get().on_rename = [weak = dialog.downgrade(), &window](agent::presets::PresetKind kind, std::string name) {
    if (auto d = weak.upgrade()) d->get().open(window, PresetRename{kind, std::move(name)});
  };
  return dialog;
}

}  // namespace tavrin::app::dialogs
