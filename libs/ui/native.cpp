// The native pieces of a window: menu bar, file dialogs, alerts.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "ui/detail/window_impl.hpp"
#include "ui/keys.hpp"

namespace tavrin::ui {

using detail::qstr;

namespace {

// Builds one menu level and calls itself for submenus. The shown text may carry a tab and the
// shortcut hint, so the plain title, the action name and the raw keystroke are also kept as
// properties of the QAction, where read_menu and find_in look for them. The title "Undo" with
// "cmd-z" shows as "Undo", a tab and "Ctrl+Z", while tavrin_title stays "Undo".
void fill_menu(QMenu* menu, const std::vector<MenuBarItem>& items, detail::WindowImpl* impl) {
  for (const auto& it : items) {
    switch (it.kind) {
      case MenuBarItem::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuBarItem::Kind::Submenu: {
        QMenu* sub = menu->addMenu(qstr(it.title));
        sub->setEnabled(it.enabled);
        fill_menu(sub, it.items, impl);
        break;
      }
      case MenuBarItem::Kind::Action: {
        QString text = qstr(it.title);
        if (!it.shortcut.empty()) text += "\t" + qstr(shortcut_text(std::string_view(it.shortcut)));
        QAction* a = menu->addAction(text);
        a->setProperty("tavrin_title", qstr(it.title));
        a->setProperty("tavrin_action", qstr(it.action));
        a->setProperty("tavrin_shortcut", qstr(it.shortcut));
        a->setCheckable(it.checkable);
        a->setChecked(it.checked);
        a->setEnabled(it.enabled);
        // The name is copied because `it` belongs to the tree given to set_menu_bar, which is gone
        // by the time an entry is chosen. The callback is looked up in impl only at that moment;
        // when none is set, settle still runs.
        const std::string action = it.action;
        QObject::connect(a, &QAction::triggered, menu, [impl, action](bool) {
          if (impl->on_menu) impl->on_menu(action, impl->w);
          impl->settle();
        });
        break;
      }
    }
  }
}

// Reads the tree back from the live widgets, not from a kept copy, so a check mark that Qt toggled
// when a checkable entry was triggered shows in the result. Titles of actions come from the
// property, since the visible text may end in the shortcut hint.
std::vector<MenuBarItem> read_menu(const QMenu* menu) {
  std::vector<MenuBarItem> out;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out.push_back(MenuBarItem::separator());
    } else if (a->menu()) {
      auto m = MenuBarItem::submenu(a->menu()->title().toStdString(), read_menu(a->menu()));
      m.enabled = a->menu()->isEnabled();
      out.push_back(std::move(m));
    } else {
      auto m = MenuBarItem::action_item(a->property("tavrin_title").toString().toStdString(),
                                        a->property("tavrin_action").toString().toStdString(),
                                        a->property("tavrin_shortcut").toString().toStdString());
      m.checkable = a->isCheckable();
      m.checked = a->isChecked();
      m.enabled = a->isEnabled();
      out.push_back(std::move(m));
    }
  }
  return out;
}

// Matches one title per level: {"Edit", "Undo"} finds the Edit menu at i = 0 and then Undo among
// its entries at i = 1. The path must hold more than i titles, which activate_menu_entry ensures
// by refusing fewer than two. Among submenus with the same title the first settles the search,
// even when the rest of the path is not in it.
QAction* find_in(const QList<QAction*>& actions, const std::vector<std::string>& path, std::size_t i) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    const QString title = a->menu() ? a->menu()->title() : a->property("tavrin_title").toString();
    if (title.toStdString() != path[i]) continue;
    if (i + 1 == path.size()) return a;
    if (a->menu()) return find_in(a->menu()->actions(), path, i + 1);
  }
  return nullptr;
}

}  // namespace

void Window::set_menu_bar(std::vector<MenuBarMenu> menus,
                          std::function<void(const std::string& action, Window&)> on_activate) {
  auto* impl = impl_.get();
  // One callback serves the whole bar; entries differ only by the action name they pass.
  impl->on_menu = std::move(on_activate);
  QMenuBar* bar = impl->qwin->menuBar();
  bar->clear();
  for (const auto& m : menus) {
    QMenu* menu = bar->addMenu(qstr(m.title));
    menu->setEnabled(m.enabled);
    fill_menu(menu, m.items, impl);
    // However the menu closes (Escape, a click elsewhere, a chosen entry), the keyboard goes back to the
    // drawing surface once the close is over: Escape would leave it with the menu bar's own keyboard
    // navigation, where none of the window's keys work until a click.
    QObject::connect(menu, &QMenu::aboutToHide, bar, [impl, bar] {
      QTimer::singleShot(0, bar, [impl, bar] { impl->return_keyboard_from_menu_bar(bar); });
    });
  }
}

namespace detail {

// Runs from the zero timer started by aboutToHide, after Qt has finished closing the menu. The
// surface takes the keyboard when nothing has it, when the bar has it or when it is elsewhere in
// this window; focus in another window is left alone.
void WindowImpl::return_keyboard_from_menu_bar(QMenuBar* bar) {
  // Another menu of the bar opened meanwhile (the pointer moved along the bar): it keeps the keyboard.
  if (closed || QApplication::activePopupWidget() != nullptr) return;
  // An entry that opened a dialog leaves the keyboard with the dialog.
  const QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && focus != bar && focus->window() != qwin.get()) return;
  surface->setFocus(Qt::OtherFocusReason);
}

}  // namespace detail

std::vector<MenuBarMenu> Window::menu_bar() const {
  std::vector<MenuBarMenu> out;
  QMenuBar* bar = impl_->qwin->menuBar();
  for (QAction* a : bar->actions()) {
    // A bar entry without a menu cannot be expressed as a MenuBarMenu, so it is left out.
    if (!a->menu()) continue;
    MenuBarMenu m;
    m.title = a->menu()->title().toStdString();
    m.enabled = a->menu()->isEnabled();
    m.items = read_menu(a->menu());
    out.push_back(std::move(m));
  }
  return out;
}

// Chooses an entry by its titles, through the same signal a click would send: trigger() reaches
// the handler connected in fill_menu, so the callback and settle have run before this returns. A
// path that ends at a submenu is refused. True means the entry was triggered, whether or not a
// callback is set.
bool Window::activate_menu_entry(const std::vector<std::string>& path) {
  if (path.size() < 2) return false;
  QMenuBar* bar = impl_->qwin->menuBar();
  QAction* a = find_in(bar->actions(), path, 0);
  if (!a || a->menu() || !a->isEnabled()) return false;
  // A QAction stays enabled when the menu holding it is disabled, so the top menu is asked
  // separately.
  for (QAction* top : bar->actions()) {
    if (top->menu() && top->menu()->title().toStdString() == path[0] && !top->menu()->isEnabled())
      return false;
  }
  a->trigger();
  return true;
}

namespace {

// A window-modal file panel of Qt's own (the same on every desktop), deleted when it closes.
QFileDialog* new_file_dialog(detail::WindowImpl* impl, const FileDialogOptions& o) {
  auto* dlg = new QFileDialog(impl->qwin.get(), qstr(o.title), qstr(o.directory));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setOption(QFileDialog::DontUseNativeDialog);
  // Room for the file list's columns, within the window.
  const QSize room = impl->qwin->size();
  // The panel is 80 px smaller than the window, between 480 and 800 wide and 360 and 520 high: a
  // 700 × 500 window gives 620 × 420, and a 1000 × 700 one gives 800 × 520.
  dlg->resize(std::min(800, std::max(room.width() - 80, 480)),
              std::min(520, std::max(room.height() - 80, 360)));
  // The list's name column takes the width the others leave; size, type and date show whole.
  if (auto* tree = dlg->findChild<QTreeView*>()) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int widths[] = {0, 90, 110, 150};
    // Column 0 stretches, so its entry in `widths` is not read. The count test skips columns the
    // header does not have.
    for (int i = 1; i < 4 && i < header->count(); ++i) header->resizeSection(i, widths[i]);
  }
  return dlg;
}

// The panel's own texts, where the caller gave them. Set once the accept mode is (it resets the
// accept label).
void set_labels(QFileDialog* dlg, const FileDialogOptions& o) {
  const std::pair<QFileDialog::DialogLabel, const std::string*> labels[] = {
      {QFileDialog::Accept, &o.accept_label},      {QFileDialog::Reject, &o.cancel_label},
      {QFileDialog::LookIn, &o.folder_label},      {QFileDialog::FileName, &o.file_name_label},
      {QFileDialog::FileType, &o.file_type_label},
  };
  // An empty text leaves Qt's own wording for that label.
  for (const auto& [label, text] : labels)
    if (!text->empty()) dlg->setLabelText(label, qstr(*text));
}

// Sets the panel's name filters and opens it without a nested loop; `done` hears the chosen path, or
// nothing when the panel is dismissed, exactly once.
void open_file_dialog(detail::WindowImpl* impl, QFileDialog* dlg, const FileDialogOptions& o,
                      std::function<void(std::optional<std::string>, Window&)> done) {
  QStringList filters;
  for (auto& f : o.name_filters) filters << qstr(f);
  if (!filters.isEmpty()) dlg->setNameFilters(filters);
  set_labels(dlg, o);
  // Both handlers outlive this call and share the flag, hence the shared pointer. Once a chosen
  // path has been reported, a rejection is not reported as a second answer.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [impl, done, answered](const QString& path) {
    *answered = true;
    done(path.toStdString(), impl->w);
    impl->settle();
  });
  QObject::connect(dlg, &QDialog::rejected, dlg, [impl, done, answered] {
    if (*answered) return;
    *answered = true;
    done(std::nullopt, impl->w);
    impl->settle();
  });
  dlg->open();
}

}  // namespace

void Window::prompt_open_file(FileDialogOptions o,
                              std::function<void(std::optional<std::string>, Window&)> done) {
  auto* impl = impl_.get();
  // A headless window shows no panel: the request and its callback wait in impl until
  // answer_file_prompt supplies the answer. There is one slot for all kinds of prompt, so a new
  // request takes the place of a waiting one.
  if (impl->opts.headless) {
    impl->prompt = PendingPrompt{PendingPrompt::Kind::OpenFile, std::move(o), {}};
    impl->prompt_file_done = std::move(done);
    return;
  }
  auto* dlg = new_file_dialog(impl, o);
  dlg->setFileMode(QFileDialog::ExistingFile);
  dlg->setAcceptMode(QFileDialog::AcceptOpen);
  open_file_dialog(impl, dlg, o, std::move(done));
}

void Window::prompt_save_file(FileDialogOptions o,
                              std::function<void(std::optional<std::string>, Window&)> done) {
  auto* impl = impl_.get();
  if (impl->opts.headless) {
    impl->prompt = PendingPrompt{PendingPrompt::Kind::SaveFile, std::move(o), {}};
    impl->prompt_file_done = std::move(done);
    return;
  }
  auto* dlg = new_file_dialog(impl, o);
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  // AnyFile accepts the name of a file that does not exist yet, which a save needs; the suggested
  // name is filled in once both modes are set.
  dlg->setFileMode(QFileDialog::AnyFile);
  if (!o.suggested_name.empty()) dlg->selectFile(qstr(o.suggested_name));
  open_file_dialog(impl, dlg, o, std::move(done));
}

void Window::alert(AlertOptions o, std::function<void(std::optional<int>, Window&)> done) {
  auto* impl = impl_.get();
  if (impl->opts.headless) {
    impl->prompt = PendingPrompt{PendingPrompt::Kind::Alert, {}, std::move(o)};
    impl->prompt_alert_done = std::move(done);
    return;
  }
  auto* box = new QMessageBox(impl->qwin.get());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(qstr(o.title));
  box->setText(qstr(o.text));
  // As plain text, a message containing angle brackets is shown as written and not read as markup.
  box->setTextFormat(Qt::PlainText);
  switch (o.level) {
    case AlertOptions::Level::Plain:
      break;
    case AlertOptions::Level::Info:
      box->setIcon(QMessageBox::Information);
      break;
    case AlertOptions::Level::Warning:
      box->setIcon(QMessageBox::Warning);
      break;
    case AlertOptions::Level::Critical:
      box->setIcon(QMessageBox::Critical);
      break;
  }
  if (!o.detail.empty()) box->setInformativeText(qstr(o.detail));
  std::vector<QPushButton*> buttons;
  // At most three buttons are used, and the role follows from the position. Qt may arrange them by
  // role in the platform's order, but the answer keeps the caller's index: with {"Save",
  // "Discard", "Cancel"}, Discard reports 1 wherever it stands.
  for (std::size_t i = 0; i < o.buttons.size() && i < 3; ++i) {
    auto role =
        i == 0 ? QMessageBox::AcceptRole : (i == 1 ? QMessageBox::DestructiveRole : QMessageBox::RejectRole);
    buttons.push_back(box->addButton(qstr(o.buttons[i]), role));
  }
  // Return answers the first button, Escape the third (the cancelling one).
  if (!buttons.empty()) box->setDefaultButton(buttons[0]);
  if (buttons.size() == 3) box->setEscapeButton(buttons[2]);
  QObject::connect(box, &QMessageBox::finished, box, [impl, done, box, buttons](int) {
    // Stays empty when the box closes without one of these buttons having been clicked.
    std::optional<int> chosen;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (box->clickedButton() == buttons[i]) chosen = static_cast<int>(i);
    }
    done(chosen, impl->w);
    impl->settle();
  });
  box->open();
}

std::optional<PendingPrompt> Window::pending_prompt() const {
  return impl_->prompt;
}

void Window::answer_file_prompt(std::optional<std::string> path) {
  auto& im = *impl_;
  if (!im.prompt || im.prompt->kind == PendingPrompt::Kind::Alert) return;
  // The waiting state and the callback are cleared before the call, because the callback may open
  // another prompt; clearing afterwards would wipe out that new one.
  im.prompt.reset();
  auto done = std::exchange(im.prompt_file_done, nullptr);
  if (done) done(std::move(path), *this);
  im.settle();
}

void Window::answer_alert(std::optional<int> button) {
  auto& im = *impl_;
  // An answer of the wrong kind is ignored, so a waiting file prompt keeps its callback.
  if (!im.prompt || im.prompt->kind != PendingPrompt::Kind::Alert) return;
  im.prompt.reset();
  auto done = std::exchange(im.prompt_alert_done, nullptr);
  if (done) done(button, *this);
  im.settle();
}

}  // namespace tavrin::ui
