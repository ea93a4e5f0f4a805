// The rack's popup menus (pattern, length, route, add channel, row, knob) and the delete dialog. Each
// entry calls a command or changes the rack's own state.
#include "rack/menus.hpp"

#include <memory>
#include <string>
#include <utility>

#include "rack/commands.hpp"
#include "rack/view/rack_view.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::rack {

using theme::rgb;
using ui::Element;

// Builds the entries for the open menu's kind, then wraps them in one popup. It dereferences
// `menu` unchecked, so it may be called only while a menu is open; render tests that first.
Element RackView::menu_view(ui::Window& w) {
  using widgets::MenuEntry;
  widgets::MenuEntries rows;
  const AppState& s = state_.read();
  const model::Project& project = s.project();
  // The handlers run after this call has returned, so they hold a weak handle and reach the view
  // through it, instead of capturing `this`.
  const auto weak = self_;
  auto with = [weak](auto f) { return widgets::with_view(weak, f); };
  const RackMenu m = *menu;
  switch (m.kind) {
    case MenuKind::Pattern: {
      const model::Pattern* shown = shown_pattern();
      for (const auto& p : project.patterns) {
        // The id is captured by value because the handler runs later, when the pattern list may
        // have changed.
        MenuEntry e = MenuEntry::item(AppState::pattern_label(project.patterns, p->id),
                                      with([id = p->id](RackView& r, ui::Window&) {
                                        r.run([&](AppState& st) { command::select_pattern(st, id); });
                                      }));
        e.checked = shown != nullptr && shown->id == p->id;
        rows.push_back(std::move(e));
      }
      rows.push_back(MenuEntry::separator());
      rows.push_back(MenuEntry::item("新建 Pattern", with([](RackView& r, ui::Window&) {
                                       r.run([](AppState& st) { command::new_pattern(st); });
                                     })));
      // Duplicate and delete act on the shown pattern, so with none shown the menu ends at the
      // entry for a new one.
      if (shown != nullptr) {
        const model::PatternId id = shown->id;
        rows.push_back(MenuEntry::item("复制当前 Pattern", with([id](RackView& r, ui::Window&) {
                                         r.run([&](AppState& st) { command::duplicate_pattern(st, id); });
                                       })));
        MenuEntry del =
            MenuEntry::item(delete_pattern_label(project, id), with([id](RackView& r, ui::Window&) {
                              r.run([&](AppState& st) { command::delete_pattern(st, id); });
                            }));
        del.danger = true;
        // When deletion is not allowed the entry stays in the menu, disabled.
        del.enabled = can_delete_pattern(project);
        rows.push_back(std::move(del));
      }
      break;
    }
    case MenuKind::Length: {
      const model::Pattern* shown = shown_pattern();
      // With no shown pattern the one-bar choice is checked, and picking any length does nothing
      // because set_length returns early.
      const std::uint32_t cur = shown != nullptr ? shown->length_bars : 1;
      for (std::uint32_t bars : kLengthChoices) {
        MenuEntry e = MenuEntry::item(length_label(bars),
                                      with([bars](RackView& r, ui::Window&) { r.set_length(bars); }));
        e.checked = bars == cur;
        rows.push_back(std::move(e));
      }
      break;
    }
    case MenuKind::AddChannel: {
      const bool can = can_add_channel(project);
      for (const AddChannelItem& item : add_channel_items()) {
        MenuEntry e = MenuEntry::item(
            std::string(item.label),
            with([name = std::string(item.name), inst = item.instrument](RackView& r, ui::Window&) {
              r.run([&](AppState& st) { command::add_channel(st, name, inst); });
            }));
        e.enabled = can;
        rows.push_back(std::move(e));
      }
      rows.push_back(MenuEntry::separator());
      // The heading is pushed last, so it follows the choices and the separator in the entry list.
      rows.push_back(MenuEntry::header(std::string(kAddChannelHeading)));
      break;
    }
    case MenuKind::Route: {
      // The channel may no longer be found while its menu is open; then no track is checked.
      const model::Channel* c = project.channel(m.channel);
      for (std::size_t i = 0; i < project.mixer.tracks.size(); ++i) {
        MenuEntry e =
            MenuEntry::item(track_label(i, project.mixer.tracks[i]->name),
                            with([ch = m.channel, i](RackView& r, ui::Window&) { r.route(ch, i); }));
        e.checked = c != nullptr && c->mixer_track == i;
        rows.push_back(std::move(e));
      }
      rows.push_back(MenuEntry::separator());
      MenuEntry add = MenuEntry::item(
          "新混音轨", with([ch = m.channel](RackView& r, ui::Window&) { r.route(ch, std::nullopt); }));
      add.enabled = can_add_mixer_track(project);
      rows.push_back(std::move(add));
      break;
    }
    case MenuKind::Row: {
      for (const RowMenuItem& it : row_menu(project, m.channel)) {
        // Separators carry no action, so they skip the handler and the flags set below.
        if (it.action == RowMenuItem::Action::Separator) {
          rows.push_back(MenuEntry::separator());
          continue;
        }
        // Channel and action are copied for the handler, which outlives both the loop item and
        // this function's copy of the menu.
        const model::ChannelId ch = m.channel;
        const RowMenuItem::Action act = it.action;
        MenuEntry e =
            MenuEntry::item(std::string(it.label), with([ch, act](RackView& r, ui::Window&) {
                              switch (act) {
                                case RowMenuItem::Action::Rename:
                                  r.start_rename(ch);
                                  break;
                                case RowMenuItem::Action::EditInPianoRoll:
                                  r.run([&](AppState& st) { command::open_in_piano_roll(st, ch); });
                                  break;
                                case RowMenuItem::Action::MoveUp:
                                case RowMenuItem::Action::MoveDown: {
                                  // The delta counts places in the channel order: -1 for up, 1 for
                                  // down.
                                  const int delta = act == RowMenuItem::Action::MoveUp ? -1 : 1;
                                  r.run([&](AppState& st) { command::move_channel(st, ch, delta); });
                                  break;
                                }
                                case RowMenuItem::Action::Delete:
                                  // Nothing is deleted yet. Setting pending_delete and redrawing
                                  // makes render show delete_dialog, and only its confirm button
                                  // calls delete_channel.
                                  r.pending_delete = ch;
                                  r.redraw();
                                  break;
                                // Unreachable, since separators were handled before this handler
                                // was made; the case keeps the switch complete.
                                case RowMenuItem::Action::Separator:
                                  break;
                              }
                            }));
        e.enabled = it.enabled;
        e.danger = it.danger;
        rows.push_back(std::move(e));
      }
      break;
    }
    case MenuKind::Knob: {
      // A lane in the current pattern, or a clip on the playlist.
      for (std::size_t i = 0; i < kKnobMenu.size(); ++i) {
        // The position in kKnobMenu decides the kind: entry 0 makes the pattern lane and entry 1
        // the playlist clip. Reordering the labels without changing this test would swap what they
        // do.
        const bool song = i == 1;
        rows.push_back(MenuEntry::item(
            std::string(kKnobMenu[i]), with([ch = m.channel, knob = m.knob, song](RackView& r, ui::Window&) {
              r.run([&](AppState& st) { command::new_automation(st, ch, knob, song); });
            })));
      }
      break;
    }
  }
  widgets::PopupMenu pm;
  // The finished list is moved into shared, constant storage, so `rows` must not be used after
  // this.
  pm.entries = std::make_shared<const widgets::MenuEntries>(std::move(rows));
  pm.position = m.at;
  // Closing clears the view's `menu` and notifies, so the next render leaves the popup out.
  pm.on_close = widgets::with_view_notify(weak, [](RackView& r, ui::Window&) { r.menu.reset(); });
  return pm.render(w);
}

// Needs pending_delete to hold a channel. Render checks that, and also that the channel still
// exists, before calling this.
Element RackView::delete_dialog(ui::Window&, ui::Size viewport) {
  const auto text = delete_dialog_text(state_.read().project(), *pending_delete);
  if (!text) return ui::empty();
  const auto weak = self_;
  // The confirm handler needs its own copy of the id: delete_channel resets pending_delete before
  // it uses its argument, so a reference into that optional would no longer be valid.
  const model::ChannelId ch = *pending_delete;
  Element body = ui::div();
  body.text_size(13).line_height(20).text_color(rgb(theme::kTextDim)).child(text->body);
  Element cancel = widgets::button("delete-cancel", "取消", true);
  cancel.mark("delete-cancel")
      .text_color(rgb(theme::kTextBright))
      .on_click(widgets::with_view_notify(
          weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) { r.pending_delete.reset(); }));
  Element confirm = widgets::button("delete-confirm", "删除", true);
  confirm.mark("delete-confirm")
      .text_color(rgb(theme::kError))
      .border_color(rgb(theme::kError))
      .on_click(widgets::with_view(
          weak, [ch](RackView& r, const ui::ClickEvent&, ui::Window&) { r.delete_channel(ch); }));
  Element actions = ui::div().flex().justify_end().gap(8).child(std::move(cancel)).child(std::move(confirm));
  // Dismissing the dialog through its own callback has the same effect as Cancel: the pending
  // deletion is dropped and the channel stays.
  return widgets::dialog(
      text->title, std::move(body), std::move(actions), 420, viewport,
      widgets::with_view_notify(weak, [](RackView& r, ui::Window&) { r.pending_delete.reset(); }));
}

}  // namespace tavrin::app::rack
