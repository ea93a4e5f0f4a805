// The window's own prompts with Qt's dialogs (offscreen): the file panel shows the texts it was given,
// is window-modal and answers exactly once; the alert shows its icon and buttons in order, and answers
// with the index of the button pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <optional>
#include <string>
#include <vector>

#include "ui/application.hpp"
#include "ui/detail/window_impl.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace {

// Prompts are opened on a real window, found among the children of its Qt window, closed from code
// and judged by what reached the callback. Qt's pending events are run after opening, before the
// dialog is looked up, and again after closing, before the answers are read. Answers go into a
// vector, so a second call would show up as an extra element. The lookup gives null when there is
// no such dialog, hence the assertions before a dialog is used.
template <class T>
T* open_dialog(Window& w) {
  QApplication::processEvents();
  return w.impl().qwin->findChild<T*>();
}

TEST(NativePrompts, FilePanelCarriesItsTextsAndAnswersOnce) {
  ensure_application();
  Window w({.title = "Tavrin", .size = {1000, 700}});
  FileDialogOptions o;
  o.title = "重新定位";
  o.directory = "/";
  o.name_filters = {"Tavrin 工程 (*.tavrin)", "所有文件 (*)"};
  o.accept_label = "重新定位";
  o.cancel_label = "取消";
  o.folder_label = "位置：";
  o.file_name_label = "文件名：";
  o.file_type_label = "类型：";
  std::vector<std::optional<std::string>> answers;
  w.prompt_open_file(o,
                     [&](std::optional<std::string> path, Window&) { answers.push_back(std::move(path)); });
  QFileDialog* dlg = open_dialog<QFileDialog>(w);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->windowTitle().toStdString(), "重新定位");
  EXPECT_EQ(dlg->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dlg->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dlg->labelText(QFileDialog::Accept).toStdString(), "重新定位");
  EXPECT_EQ(dlg->labelText(QFileDialog::Reject).toStdString(), "取消");
  EXPECT_EQ(dlg->labelText(QFileDialog::LookIn).toStdString(), "位置：");
  EXPECT_EQ(dlg->labelText(QFileDialog::FileName).toStdString(), "文件名：");
  EXPECT_EQ(dlg->labelText(QFileDialog::FileType).toStdString(), "类型：");
  EXPECT_EQ(dlg->nameFilters().size(), 2);
  // The panel must be no wider than its 1000 px window.
  EXPECT_LE(dlg->width(), 1000);
  // Rejecting stands in for the user cancelling, which must arrive as an empty optional, not as an
  // empty path.
  dlg->reject();
  QApplication::processEvents();
  // Stops the test when nothing was answered, before the first element is read.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0]);

  // A save panel without labels keeps Qt's own and suggests the name.
  FileDialogOptions plain;
  plain.directory = "/";
  plain.suggested_name = "song.tavrin";
  // Emptied so that the count at the end covers the save panel alone.
  answers.clear();
  w.prompt_save_file(plain,
                     [&](std::optional<std::string> path, Window&) { answers.push_back(std::move(path)); });
  QApplication::processEvents();
  QFileDialog* save = nullptr;
  // The rejected open panel may still be a child of the window, so the visible dialog is the one
  // wanted.
  for (QFileDialog* d : w.impl().qwin->findChildren<QFileDialog*>())
    if (d->isVisible()) save = d;
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
  // Only checked for being non-empty, as Qt's own wording can differ with style and language.
  EXPECT_FALSE(save->labelText(QFileDialog::Accept).isEmpty());
  save->reject();
  QApplication::processEvents();
  EXPECT_EQ(answers.size(), 1u);
}

TEST(NativePrompts, AlertShowsItsIconAndAnswersWithTheButtonsIndex) {
  ensure_application();
  Window w({.title = "Tavrin", .size = {1000, 700}});
  // One window serves all three rounds, each pressing another button. The middle one is neither
  // the default nor the escape button, so its answer has to come from its place in the list.
  for (int pick : {0, 1, 2}) {
    AlertOptions o;
    o.level = AlertOptions::Level::Warning;
    o.title = "Tavrin";
    o.text = "要保存对「夜航」的修改吗？";
    o.detail = "不保存的话，这些修改会丢失。";
    o.buttons = {"保存", "不保存", "取消"};
    // New in each round, so one answer per alert is expected.
    std::vector<std::optional<int>> answers;
    w.alert(o, [&](std::optional<int> button, Window&) { answers.push_back(button); });
    QMessageBox* box = nullptr;
    QApplication::processEvents();
    // A box from an earlier round may still be a child; the visible one belongs to this round.
    for (QMessageBox* b : w.impl().qwin->findChildren<QMessageBox*>())
      if (b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text().toStdString(), o.text);
    EXPECT_EQ(box->informativeText().toStdString(), o.detail);
    QPushButton* buttons[3] = {};
    // Qt may list the buttons in another order than they were given, so they are matched by text
    // and stored under their index in the options.
    for (QAbstractButton* b : box->buttons())
      for (int i = 0; i < 3; ++i)
        if (b->text().toStdString() == o.buttons[static_cast<std::size_t>(i)])
          buttons[i] = qobject_cast<QPushButton*>(b);
    // A text that matched no button leaves its slot null and ends the test before the click.
    for (QPushButton* b : buttons) ASSERT_NE(b, nullptr);
    // The first button given answers Enter and the last one Escape.
    EXPECT_EQ(box->defaultButton(), buttons[0]);
    EXPECT_EQ(box->escapeButton(), buttons[2]);
    buttons[pick]->click();
    QApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    // An empty optional never equals a number, so a dismissal without a button would fail here
    // too.
    EXPECT_EQ(answers[0], pick);
  }
}

}  // namespace
}  // namespace tavrin::ui
