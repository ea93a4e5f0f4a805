// The flows' views: the start screen and the new-project dialog (the export dialog is in export_view.cpp).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dialogs/export_form.hpp"
#include "dialogs/modal.hpp"
#include "dialogs/new_project.hpp"
#include "flows/flows.hpp"
#include "flows/parts.hpp"
#include "shell/texts.hpp"
#include "state/app_state.hpp"
#include "state/files.hpp"
#include "state/recovery.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell {

namespace fs = std::filesystem;
using flow_parts::label;
using flow_parts::on;
using flow_parts::preview_colour;
using theme::rgb;
using ui::Element;

// ---- the start screen ----

// The start screen, a part per function.
struct HomeView {
  // Handlers never capture this reference, because a click can arrive after the render call that
  // built the view has ended. In this struct it serves to reach `window_` when the row menu is
  // rendered.
  ProjectFlows& flows;
  std::weak_ptr<ProjectFlows> weak_;
  // Refers to the state inside `ProjectFlows::home`, so a view must not outlive the render call
  // that made it. Anything a handler or paint callback needs is copied out of it first, or looked
  // up again through the weak pointer when the click comes.
  Home& h;
  ui::Size vp;
  float width;

  // The left column, the example card and the page that holds the rest.
  Element top() const {
    // A local copy, so that the lambdas capture the weak pointer itself and not `this`; the view
    // is a local of `render_home` and is gone by the time a button is clicked. Holding it weakly
    // also keeps the element tree from extending the life of the flows.
    const std::weak_ptr<ProjectFlows> weak = weak_;
    Element buttons = ui::div().mt(24).flex().gap(12);
    buttons.child(modal::primary("home-new", "新建工程", true, 144, 40)
                      .cursor(ui::Cursor::Pointer)
                      .on_click(on(weak, [](ProjectFlows& s, ui::Window&) {
                        // The handler opens no dialog itself. It hands the wanted step to the
                        // root's unsaved-changes guard as a `Then` value, and the notify shows
                        // whatever state the guard left. The open and example buttons differ from
                        // this one only in the kind they pass.
                        s.root().guard_unsaved(Then{Then::Kind::NewProject, {}});
                        s.notify();
                      })));
    buttons.child(modal::secondary("home-open", "打开工程", true, 120, 40)
                      .cursor(ui::Cursor::Pointer)
                      .on_click(on(weak, [](ProjectFlows& s, ui::Window&) {
                        s.root().guard_unsaved(Then{Then::Kind::OpenProject, {}});
                        s.notify();
                      })));
    Element left = ui::div().flex_1().min_w(0).flex_col();
    left.child(ui::div()
                   .flex()
                   .items_center()
                   .gap(12)
                   .mb(16)
                   .child(widgets::logo("home", 48))
                   .child(label("Tavrin", 14, 20, theme::kTextDim).font_weight(600)));
    left.child(label("从一个节奏开始", 28, 36, theme::kText).font_weight(600));
    left.child(ui::div().mt(16).child(
        ui::text("新建一个空工程，在通道架上点亮第一格；或者打开示例「夜航」，先听一遍。")
            .text_size(13)
            .line_height(20)
            .text_color(rgb(theme::kTextDim))));
    left.child(std::move(buttons));

    // The paint callback outlives this function, so it owns its own list of notes and does not
    // point into `h`. The shared pointer means that copying the callback copies a pointer, not the
    // notes.
    auto notes = std::make_shared<std::vector<ExampleNote>>(h.example.notes);
    Element preview = ui::div()
                          .w(96)
                          .h_full()
                          .flex_none()
                          .bg(rgb(theme::kWindowBg))
                          .border(1, rgb(theme::kBorder))
                          .rounded(4)
                          .relative();
    preview.child(ui::canvas(nullptr,
                             [notes](ui::Bounds b, ui::Painter& p, ui::Window&) {
                               // Eight lanes share the height left after 8 px of padding at top
                               // and bottom. On a canvas 96 high, g is (96 - 16) / 8 = 10, so
                               // channel 0 is a bar 4 high starting 11 below the top edge: 8 of
                               // padding plus 0.3 of a lane.
                               const float g = (b.height - 16) / 8;
                               for (const ExampleNote& n : *notes) {
                                 // There are lanes for channels 0 to 7 only. With lanes 10 high,
                                 // channel 8 would start at 8 + 83 = 91, inside the bottom padding
                                 // of a 96 high canvas.
                                 if (n.channel > 7) continue;
                                 // Start and width are used as fractions of the padded width. One
                                 // pixel is taken off the bar so that notes that touch stay
                                 // visibly apart, and the 1.5 floor keeps short ones visible:
                                 // across 80 px a width of 0.01 gives 0.8 - 1, which is negative,
                                 // and is drawn as 1.5.
                                 p.fill_rect({b.x + 8 + (b.width - 16) * n.start,
                                              b.y + 8 + g * (static_cast<float>(n.channel) + 0.3f),
                                              std::max((b.width - 16) * n.width - 1, 1.5f), 0.4f * g},
                                             rgb(preview_colour(n.channel)));
                               }
                             })
                      .absolute()
                      .inset(0));
    Element card = ui::div();
    card.id("home-example-card").mark("home-example-card");
    card.w(296)
        .h(128)
        .flex_none()
        .flex()
        .p(16)
        .gap(12)
        .bg(rgb(theme::kPanelBg))
        .border(1, rgb(theme::kBorder))
        .rounded(4);
    card.child(std::move(preview));
    card.child(ui::div()
                   .flex_1()
                   .min_w(0)
                   .flex_col()
                   .justify_between()
                   .child(ui::div()
                              .flex_col()
                              .child(label("示例工程", 11, 16, theme::kTextDim))
                              .child(label("夜航", 14, 20, theme::kText).font_weight(600))
                              .child(label(h.example.summary, 12, 18, theme::kTextDim)))
                   .child(modal::secondary("home-example", "打开示例", true, 88, 28)
                              .cursor(ui::Cursor::Pointer)
                              .on_click(on(weak, [](ProjectFlows& s, ui::Window&) {
                                s.root().guard_unsaved(Then{Then::Kind::OpenExample, {}});
                                s.notify();
                              }))));

    // Centres a column of at most 960 with margins of at least 24. A width of 1440 gives left 240
    // and width 960; a width of 1000 gives left 24 and width 952. The two formulas meet at 1008,
    // so the column does not jump while the window is resized.
    Element page = ui::div()
                       .absolute()
                       .top(156)
                       .left(std::max((width - 960) * 0.5f, 24.0f))
                       .w(std::min(width - 48, 960.0f))
                       .flex_col();
    page.child(ui::div().flex().items_start().gap(24).child(std::move(left)).child(std::move(card)));
    return page;
  }

  // The autosaves that can be restored.
  void autosaves(Element& page) const {
    const std::weak_ptr<ProjectFlows> weak = weak_;
    // With no autosaves nothing is added, not even the top margin, and the recent projects move up
    // directly under the example card.
    if (!h.autosaves.empty()) {
      Element list = ui::div().mt(24).flex_col().gap(12);
      // The position i is the row's identity: it goes into the element ids and into both handlers,
      // which act on whatever entry holds that position when clicked. Code that changes the order
      // or length of the list has to notify, so that the rows are rebuilt with matching positions.
      for (std::size_t i = 0; i < h.autosaves.size(); ++i) {
        const Autosave& a = h.autosaves[i];
        Element row = ui::div();
        row.id("recovery", i).mark(fmt::format("recovery:{}", i));
        row.h(56)
            .flex_none()
            .px(16)
            .gap(12)
            .flex()
            .items_center()
            .bg(rgb(theme::kPanelBg))
            .border(1, rgb(theme::kStrongBorder))
            .rounded(4);
        row.child(widgets::icon("info", theme::kTextDim, 16));
        row.child(ui::div()
                      .flex_1()
                      .min_w(0)
                      .flex_col()
                      .child(ui::div()
                                 .min_w(0)
                                 .truncate()
                                 .text_size(13)
                                 .line_height(20)
                                 .text_color(rgb(theme::kText))
                                 .child(autosave_title(a)))
                      .child(label(autosave_detail(a), 12, 18, theme::kTextDim)));
        row.child(modal::secondary(fmt::format("recover:{}", i), "恢复", true, 64, 28)
                      .on_click(on(weak, [i](ProjectFlows& s, ui::Window&) { s.recover(i); })));
        row.child(modal::secondary(fmt::format("discard:{}", i), "丢弃", true, 64, 28)
                      .on_click(on(weak, [i](ProjectFlows& s, ui::Window&) {
                        // The start screen's state may have been dropped since this row was drawn,
                        // so it is checked before use. The click only records which entry is in
                        // question; `discard_confirmation` then draws the dialog, and the discard
                        // itself waits for that dialog's confirm button.
                        if (!s.home) return;
                        s.home->confirm_discard = i;
                        s.notify();
                      })));
        list.child(std::move(row));
      }
      page.child(std::move(list));
    }
  }

  // The recent projects.
  void recent(Element& page) const {
    const std::weak_ptr<ProjectFlows> weak = weak_;
    page.child(ui::div().mt(24).h(28).flex().items_center().child(
        label("最近工程", 14, 20, theme::kText).font_weight(600)));
    if (h.recent.empty()) {
      page.child(ui::div()
                     .mt(8)
                     .id("recent-empty")
                     .mark("recent-empty")
                     .h(96)
                     .flex_none()
                     .flex()
                     .items_center()
                     .justify_center()
                     .border(1, rgb(theme::kBorder))
                     .border_dashed()
                     .rounded(4)
                     .child(label("还没有工程，先点亮第一格", 13, 20, theme::kTextDim)));
    } else {
      Element list = ui::div();
      list.id("recent-list").mark("recent-list");
      list.mt(8)
          .flex_col()
          .bg(rgb(theme::kPanelBg))
          .border(1, rgb(theme::kBorder))
          .rounded(4)
          .overflow_y_scroll()
          .track_scroll(h.scroll);
      // The autosave rows stand above this list and use up the same window height, so their number
      // goes into the limit together with the height. Past the limit the list scrolls, and its
      // position is kept in `h.scroll` across rebuilds.
      list.max_h(dialogs::recent_list_max_height(vp.height, h.autosaves.size()));
      for (std::size_t i = 0; i < h.recent.size(); ++i) {
        const dialogs::RecentRow& row_data = h.recent[i];
        // Copied by value for the handlers below. Relocating and opening therefore act on the
        // project the row showed, even if the recent list has changed by the time of the click.
        const fs::path path = row_data.path;
        const bool missing = row_data.missing;
        Element row = ui::div();
        row.id("recent", i).mark(fmt::format("recent:{}", i));
        row.h(64).flex_none().px(16).gap(12).flex().items_center().cursor(ui::Cursor::Pointer);
        row.hover([](ui::Style& s) { s.background = rgb(theme::kHoverBg); });
        // The line is drawn on top of rows after the first, so three rows get two separators and
        // none doubles the border of the list itself.
        if (i > 0) row.border_t(1).border_color(rgb(theme::kBorder));
        row.child(missing ? widgets::icon("circle-alert", theme::kError, 16)
                          : widgets::icon("file", theme::kTextDim, 16));
        Element name_row = ui::div().flex().items_center().gap(8).child(
            label(row_data.name, 13, 20, missing ? theme::kTextDim : theme::kText));
        if (missing) name_row.child(label("文件已移动", 12, 18, theme::kError));
        row.child(ui::div()
                      .flex_1()
                      .min_w(0)
                      .flex_col()
                      .child(std::move(name_row))
                      .child(ui::div()
                                 .min_w(0)
                                 .truncate()
                                 .text_size(12)
                                 .line_height(18)
                                 .text_color(rgb(theme::kTextDim))
                                 .child(row_data.folder)));
        if (missing) {
          row.child(modal::secondary(fmt::format("recent-relocate:{}", i), "重新定位", true, 88, 28)
                        .on_click([weak, path](const ui::ClickEvent&, ui::Window& w) {
                          // The button lies inside a row that has its own click handler. Without
                          // this the same click would go on to the row and ask for the new
                          // location a second time.
                          w.stop_propagation();
                          if (auto s = weak.lock()) s->prompt_relocate(path);
                        }));
        } else {
          row.child(widgets::num(row_data.modified.value_or(""), 12, 18, theme::kTextDim));
        }
        row.child(widgets::icon_button("recent-more", i, "ellipsis", true, false)
                      .mark(fmt::format("recent-more:{}", i))
                      .on_click([weak, i](const ui::ClickEvent&, ui::Window& w) {
                        // Keeps the click from reaching the row, which would start opening the
                        // project, or the relocate prompt, behind the menu.
                        w.stop_propagation();
                        auto s = weak.lock();
                        if (!s || !s->home) return;
                        ui::Point anchor{0, 0};
                        // The lookup name must equal the mark set on this button above, or no
                        // bounds are found and the menu opens at the origin. The menu goes 4 px
                        // under the button: one at y 300 with a height of 28 gives an anchor at y
                        // 332.
                        if (auto b = ui::get_bounds(fmt::format("recent-more:{}", i)))
                          anchor = {b->x, b->y + b->height + 4};
                        s->home->row_menu = std::pair{i, anchor};
                        s->notify();
                      }));
        row.on_click([weak, path, missing](const ui::ClickEvent&, ui::Window&) {
          auto s = weak.lock();
          if (!s) return;
          // A missing file leads to the relocate prompt without passing the unsaved-changes guard
          // here. An existing one goes through the guard with its path, since opening it would
          // replace the current project.
          if (missing) {
            s->prompt_relocate(path);
          } else {
            s->root().guard_unsaved(Then::open(path));
            s->notify();
          }
        });
        list.child(std::move(row));
      }
      page.child(std::move(list));
    }
  }

  // The row menu.
  void row_menu(Element& page) const {
    const std::weak_ptr<ProjectFlows> weak = weak_;
    // The stored index can outlast the row it was taken from, for example after an entry is
    // removed. It is checked against the present list, and a stale one simply draws no menu.
    if (h.row_menu && h.row_menu->first < h.recent.size()) {
      const dialogs::RecentRow row_data = h.recent[h.row_menu->first];
      auto entries = std::make_shared<widgets::MenuEntries>();
      for (const dialogs::RecentMenuItem& item : dialogs::recent_row_menu(row_data)) {
        const fs::path path = row_data.path;
        // `recent_row_menu` decides which entries a row gets, in what order and with what label;
        // this switch only ties an action to its handler. A new action needs a case here,
        // otherwise its entry is left out of the menu.
        switch (item.action) {
          case dialogs::RecentMenuItem::Action::Relocate:
            entries->push_back(widgets::MenuEntry::item(std::string(item.label), [weak, path](ui::Window&) {
              if (auto s = weak.lock()) s->prompt_relocate(path);
            }));
            break;
          case dialogs::RecentMenuItem::Action::Reveal:
            entries->push_back(widgets::MenuEntry::item(std::string(item.label), [weak, path](ui::Window&) {
              if (auto s = weak.lock()) s->reveal(path);
            }));
            break;
          case dialogs::RecentMenuItem::Action::Remove:
            entries->push_back(widgets::MenuEntry::item(std::string(item.label), [weak, path](ui::Window&) {
              if (auto s = weak.lock()) s->remove_recent(path);
            }));
            break;
        }
      }
      widgets::PopupMenu menu{entries,
                              [weak](ui::Window&) {
                                auto s = weak.lock();
                                if (!s || !s->home) return;
                                // Clearing the optional is what closes the menu, as the next
                                // render finds nothing to draw. The entry handlers above do not
                                // clear it themselves.
                                s->home->row_menu.reset();
                                s->notify();
                              },
                              h.row_menu->second};
      page.child(menu.render(*flows.window_));
    }
  }

  // The discard confirmation.
  void discard_confirmation(Element& page) const {
    const std::weak_ptr<ProjectFlows> weak = weak_;
    // Same test as for the row menu: it covers both the lookup of the name in the title and the
    // index handed to the confirm button.
    if (h.confirm_discard && *h.confirm_discard < h.autosaves.size()) {
      const std::size_t i = *h.confirm_discard;
      auto close = [weak](ui::Window&) {
        auto s = weak.lock();
        if (!s || !s->home) return;
        // Shared by the cancel button and the dialog's own way of closing, so it may run when
        // nothing is open any more; then it skips the redraw. It clears the row menu too, so that
        // no menu is left showing once the question is gone.
        if (s->home->confirm_discard || s->home->row_menu) {
          s->home->confirm_discard.reset();
          s->home->row_menu.reset();
          s->notify();
        }
      };
      Element body = ui::text("副本会被删除，里面没保存的修改找不回来。")
                         .text_size(13)
                         .line_height(20)
                         .text_color(rgb(theme::kTextDim));
      Element actions = ui::div().flex().justify_end().gap(8).pt(8);
      actions.child(modal::secondary("discard-cancel", "取消", true, 64, 32)
                        .on_click([close](const ui::ClickEvent&, ui::Window& w) { close(w); }));
      actions.child(
          widgets::button("discard-confirm", "丢弃", true)
              .w(88)
              .h(32)
              .text_color(rgb(theme::kError))
              .border_color(rgb(theme::kError))
              .mark("discard-confirm")
              .on_click(on(weak, [i](ProjectFlows& s, ui::Window&) { s.discard_autosave_confirmed(i); })));
      page.child(widgets::dialog(fmt::format("丢弃「{}」的自动保存？", h.autosaves[i].name), std::move(body),
                                 std::move(actions), 400, vp, close));
    }
  }
};

// Turns the state in `home` into elements. Handlers do not touch the elements: they change the
// state and notify, and a later call draws the result. An empty return means that there is no
// start screen to draw.
std::optional<Element> ProjectFlows::render_home(ui::Size vp) {
  if (!home) {
    // The shell set its flag without going through `show_home` (start-up before the flows were
    // attached): build the screen's state now.
    show_home();
    // `show_home` is not taken to have succeeded; if there is still no state, nothing is drawn,
    // since the view below dereferences `home`.
    if (!home) return std::nullopt;
  }
  const HomeView view{*this, self_, *home, vp, vp.width};
  // `top` has to come first because it creates the page the other parts append to. The order of
  // the calls is also the order down the column, autosaves before recent projects, which the
  // height limit of the recent list relies on.
  Element page = view.top();
  view.autosaves(page);
  view.recent(page);
  view.row_menu(page);
  view.discard_confirmation(page);
  return ui::div()
      .absolute()
      .left(0)
      .top(kTitleHeight)
      .w(vp.width)
      .h(std::max(vp.height - kTitleHeight - kStatusHeight, 0.0f))
      .bg(rgb(theme::kWindowBg))
      .occlude()
      .child(std::move(page));
}

// ---- the new-project dialog ----

std::optional<Element> ProjectFlows::render_new_project(ui::Size vp) {
  if (!new_project) return std::nullopt;
  std::weak_ptr<ProjectFlows> weak = self_;
  NewProjectDialog& d = *new_project;
  // Parsed anew from the field's text on each render, so there is no stored validity to keep in
  // step. The one result sets the field's error look, chooses between the range hint and the error
  // text, and enables the create button.
  const auto tempo = dialogs::parse_tempo(d.tempo.get().text());

  Element content = ui::div().flex_col().size_full();
  content.child(label("新建工程", 20, 28, theme::kText).font_weight(600));
  content.child(ui::div().mt(4).child(label("先玩起来，保存时再选位置。", 12, 18, theme::kTextDim)));
  Element rows = ui::div().mt(16).flex_col().gap(4);
  rows.child(modal::form_row("工程名", modal::text_field("new-name", d.name, false, true, {}, 360), 72));
  Element tempo_row = ui::div().flex().items_center().gap(8);
  tempo_row.child(modal::text_field("new-tempo", d.tempo, !tempo, true, {}, 96));
  tempo_row.child(label("BPM", 13, 20, theme::kTextDim));
  if (tempo) {
    tempo_row.child(label("20–300，步进 0.1", 12, 18, theme::kTextFaint));
  } else {
    tempo_row.child(label(tempo.error(), 12, 18, theme::kError).mark("new-tempo-error"));
  }
  rows.child(modal::form_row("速度", std::move(tempo_row), 72));
  std::vector<std::string> meters;
  // The labels are made in the order of `kMeterChoices`, so a segment's index is also the index of
  // its meter; the handler below depends on that to turn a click back into a value.
  for (const model::Meter& m : dialogs::kMeterChoices)
    meters.push_back(fmt::format("{}/{}", m.numerator, m.denominator));
  rows.child(modal::form_row("拍号",
                             widgets::segmented("new-meter", meters, dialogs::meter_segment(d.meter), 240, 28,
                                                [weak](std::size_t i, ui::Window&) {
                                                  auto s = weak.lock();
                                                  // The dialog may have closed since the control was
                                                  // drawn, and the index comes from the widget, so
                                                  // both are checked before the array is read.
                                                  if (!s || !s->new_project ||
                                                      i >= dialogs::kMeterChoices.size())
                                                    return;
                                                  s->new_project->meter = dialogs::kMeterChoices[i];
                                                  s->notify();
                                                }),
                             72));
  rows.child(modal::form_row("调",
                             widgets::dropdown("new-key", key_label(d.key), 160, 28)
                                 .mark("new-key")
                                 .on_click(on(weak,
                                              [](ProjectFlows& s, ui::Window&) {
                                                if (!s.new_project) return;
                                                s.new_project->key_menu_open = true;
                                                s.notify();
                                              })),
                             72));
  content.child(std::move(rows));
  // An empty stretching element that takes up the spare height and so pushes the buttons to the
  // bottom of the fixed 360 high dialog.
  content.child(ui::div().flex_1());
  content.child(
      ui::div()
          .flex()
          .justify_end()
          .gap(8)
          .child(modal::secondary("new-cancel", "取消", true, 64, 32)
                     .on_click(on(weak, [](ProjectFlows& s, ui::Window&) { s.close_new_project(); })))
          .child(modal::primary("new-create", "创建", tempo.has_value(), 112, 32)
                     .on_click(on(weak, [](ProjectFlows& s, ui::Window&) { s.create_new_project(); }))));
  Element out = modal::modal("new-dialog", std::move(content), 480, 360, vp.width, vp.height);

  if (d.key_menu_open) {
    auto entries = std::make_shared<widgets::MenuEntries>();
    // Lists twelve keys in steps of seven semitones, the circle of fifths. From 9 the tonics run
    // 9, 4, 11, 6, 1 and so on; from 0 they run 0, 7, 2, 9, 4. As 7 and 12 share no factor, no
    // tonic repeats. The lambda may capture by reference because it is called only within this
    // block, while the item handlers copy what they need.
    auto add_keys = [&](model::KeyMode mode, std::uint8_t first) {
      for (int k = 0; k < 12; ++k) {
        const model::Key key{static_cast<std::uint8_t>((first + 7 * k) % 12), mode};
        widgets::MenuEntry e = widgets::MenuEntry::item(key_label(key), [weak, key](ui::Window&) {
          auto s = weak.lock();
          if (!s || !s->new_project) return;
          // Sets the key and leaves `key_menu_open` alone; that flag is cleared in the close
          // callback given to the menu below.
          s->new_project->key = key;
          s->notify();
        });
        // The dialog's key is optional. While none is chosen, no entry carries the tick.
        e.checked = d.key && *d.key == key;
        entries->push_back(std::move(e));
      }
    };
    entries->push_back(widgets::MenuEntry::header("小调"));
    add_keys(model::KeyMode::Minor, 9);
    entries->push_back(widgets::MenuEntry::separator());
    entries->push_back(widgets::MenuEntry::header("大调"));
    add_keys(model::KeyMode::Major, 0);
    ui::Point at{0, 0};
    // Finds the dropdown by the mark given to it above and opens the menu 4 px below it. If no
    // bounds are known under that name, the menu falls back to the window's origin.
    if (auto b = ui::get_bounds("new-key")) at = {b->x, b->y + b->height + 4};
    widgets::PopupMenu menu{entries,
                            [weak](ui::Window&) {
                              auto s = weak.lock();
                              if (!s || !s->new_project) return;
                              s->new_project->key_menu_open = false;
                              s->notify();
                            },
                            at};
    // The menu is added to the dialog's element, so it goes away with the dialog even if its flag
    // is still set.
    out.child(menu.render(*window_));
  }
  return out;
}

}  // namespace tavrin::app::shell
