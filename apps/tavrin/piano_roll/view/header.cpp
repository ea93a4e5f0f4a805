// The header row: the editor's title, the pattern, channel and length pickers, and their menus.
#include <fmt/format.h>

#include "piano_roll/texts.hpp"
#include "piano_roll/tools/view/menus.hpp"
#include "piano_roll/view/roll_view.hpp"
#include "widgets/controls.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

namespace th = theme;
using widgets::MenuEntry;

namespace {

// Opens a header menu below its picker (or at the window's corner before the picker was laid out).
void open_below(const ui::WeakEntity<RollView>& weak, MenuKind kind, const char* id) {
  auto s = weak.upgrade();
  if (!s) return;
  s->update([&](RollView& rv) {
    // The tool panel gives way to the menu, so the two are not open together.
    rv.panel.tool_open.reset();
    const ui::Point at = probe::menu_anchor_below(id);
    // The kind and the place are new, while `value` carries over from the menu that was open, or
    // is 0 without one. The place is fixed here and does not follow the picker afterwards.
    rv.panel.menu = Menu{kind, rv.panel.menu ? rv.panel.menu->value : 0, {at.x, at.y}};
    rv.changed();
  });
  s->notify();
}

}  // namespace

// Builds the row anew from the state on each render. A project without a shown pattern gets dashes
// for its name and length, and the pickers stay clickable.
ui::Element RollView::header(ui::Window&) {
  const AppState& st = state_.read();
  const model::Project& project = st.project();
  const model::Pattern* pat = shown_pattern(st);
  const std::string pattern_text = pat != nullptr ? AppState::pattern_label(project.patterns, pat->id) : "—";
  const std::string length_text = pat != nullptr ? bars_text(pat->length_bars) : "—";
  // Null both without a selected channel and when the selected id is no longer in the project; the
  // picker treats the two alike.
  const model::Channel* ch = st.selection.channel ? project.channel(*st.selection.channel) : nullptr;
  const auto weak = self_;

  ui::Element h = panel::header(EditorKind::PianoRoll, state_);
  h.child(widgets::text("/", 13, 20, th::kTextFaint));
  ui::Element pattern = widgets::dropdown("pr:pattern", pattern_text, 168, 28);
  // The mark is the name open_below() looks up to place the menu, so it has to equal the id passed
  // in the click handler. The other two pickers follow the same rule.
  pattern.mark("pr:pattern");
  pattern.on_click(
      [weak](const ui::ClickEvent&, ui::Window&) { open_below(weak, MenuKind::PatternList, "pr:pattern"); });
  h.child(widgets::tip(std::move(pattern), "正在编辑的 Pattern"));

  ui::Element channel = widgets::field_box();
  channel.id("pr:channel").mark("pr:channel");
  channel.w(144)
      .h(28)
      .flex_none()
      .flex()
      .items_center()
      .pl(8)
      .pr(8)
      .gap(6)
      .cursor(ui::Cursor::Pointer)
      .hover([](ui::Style& s) {
        s.background = theme::rgb(th::kHoverBg);
        s.border_color = theme::rgb(th::kStrongBorder);
      })
      .child(ui::div().w(3).h(14).rounded(1).flex_none().bg(
          theme::rgb(ch != nullptr ? ch->color.rgb : th::kTextFaint)))
      .child(ui::div()
                 .flex_1()
                 .min_w(0)
                 .truncate()
                 .text_size(13)
                 .line_height(20)
                 .text_color(theme::rgb(th::kText))
                 .child(ch != nullptr ? ch->name : std::string("没有通道")))
      .child(widgets::icon("kel-caret-down", th::kTextDim, 12));
  channel.on_click(
      [weak](const ui::ClickEvent&, ui::Window&) { open_below(weak, MenuKind::ChannelList, "pr:channel"); });
  h.child(widgets::tip(std::move(channel), "正在编辑的通道（与通道架的选中一致）"));
  // An empty stretch that takes the free width and pushes the length picker to the right end.
  h.child(ui::div().flex_1());
  h.child(widgets::text("长度", 12, 18, th::kTextDim));
  ui::Element length = widgets::dropdown("pr:length", length_text, 96, 28);
  length.mark("pr:length");
  length.on_click(
      [weak](const ui::ClickEvent&, ui::Window&) { open_below(weak, MenuKind::LengthList, "pr:length"); });
  h.child(widgets::tip(std::move(length), "Pattern 长度；缩短会移除超出的音符（可撤销）"));
  return h;
}

// ---- popup menus ----

ui::Element RollView::menu_view(ui::Window& w) {
  // Needs an open menu; render() checks that before the call. The pattern, channel, length and
  // snap lists are built here as entries, and the other kinds return early with a popup of their
  // own.
  const Menu m = *panel.menu;
  const AppState& st = state_.read();
  const model::Project& project = st.project();
  const model::Pattern* pat = shown_pattern(st);
  const auto weak = self_;
  const auto state = state_;
  // Runs a choice on the state and the panel, closes the menu and redraws.
  const auto choose = [weak, state](std::function<void(AppState&, Panel&)> fn) {
    return [weak, state, fn](ui::Window&) {
      auto s = weak.upgrade();
      if (!s) return;
      s->update([&](RollView& rv) {
        state.update([&](AppState& a) { fn(a, rv.panel); });
        rv.panel.menu.reset();
        // A choice may change what the canvas shows without a new project revision, such as the
        // snap, so the paint key needs a new `gen_`.
        ++rv.gen_;
      });
      state.notify();
      s->notify();
    };
  };
  widgets::MenuEntries entries;
  switch (m.kind) {
    case MenuKind::PatternList:
      for (const auto& p : project.patterns) {
        // The closure keeps the id and not the pattern, since the project may change between this
        // render and the click.
        MenuEntry e = MenuEntry::item(AppState::pattern_label(project.patterns, p->id),
                                      choose([id = p->id](AppState& a, Panel&) { a.select_pattern(id); }));
        e.checked = pat != nullptr && p->id == pat->id;
        entries.push_back(std::move(e));
      }
      break;
    case MenuKind::ChannelList:
      for (const auto& c : project.channels) {
        // Stays 0 without a shown pattern and for a channel that has no row in it.
        std::size_t notes = 0;
        if (pat != nullptr)
          if (auto it = pat->rows.find(c->id); it != pat->rows.end()) notes = it->second.notes.size();
        MenuEntry e =
            MenuEntry::item(channel_row_text(c->name, notes), choose([id = c->id](AppState& a, Panel&) {
                              // Looked up again at the click: a channel removed while the menu was
                              // open clears the selection instead of leaving an id that leads
                              // nowhere.
                              if (a.project().channel(id) != nullptr)
                                a.selection.channel = id;
                              else
                                a.selection.channel.reset();
                            }));
        e.checked = st.selection.channel == c->id;
        entries.push_back(std::move(e));
      }
      break;
    case MenuKind::LengthList:
      for (std::uint32_t bars : {1u, 2u, 4u, 8u, 16u}) {
        MenuEntry e =
            MenuEntry::item(bars_text(bars), choose([bars](AppState& a, Panel&) {
                              // The pattern shown at the click is the one changed; without one the
                              // choice only closes the menu.
                              const model::Pattern* p = shown_pattern(a);
                              if (p == nullptr) return;
                              auto r = a.edit(model::op::SetPattern{.pattern = p->id, .length_bars = bars},
                                              "修改 Pattern 长度");
                              // Speaks up only when the edit succeeded and reported something, and
                              // quotes just the first warning.
                              if (r && !r->warnings.empty())
                                a.say(fmt::format("Pattern 已缩短，超出的内容被移除（可撤销）：{}",
                                                  r->warnings.front().message));
                            }));
        // Without a pattern the row for 1 bar is checked. A length outside the list, 3 bars for
        // example, leaves all rows unchecked.
        e.checked = (pat != nullptr ? pat->length_bars : 1) == bars;
        entries.push_back(std::move(e));
      }
      break;
    case MenuKind::SnapList:
      for (int i = 0; i < kSnapCount; ++i) {
        // Lines split the list in front of entry 4 and in front of the off entry.
        if (i == 4 || i == kSnapOff) entries.push_back(MenuEntry::separator());
        // The loop index is itself the stored snap value; the backdrop key and the tools' input
        // take the same number.
        MenuEntry e =
            MenuEntry::item(std::string(snap_label(i)), choose([i](AppState&, Panel& p) { p.snap = i; }));
        e.checked = panel.snap == i;
        entries.push_back(std::move(e));
      }
      break;
    default: {
      // The notes, lane and curve-shape menus: rows from the tools' menu models, run by the panel.
      const auto rows = panel.menu_rows(st);
      return tools::view::menu_popup(
          w, rows, {m.at.x, m.at.y},
          widgets::with_view(
              weak,
              [state](RollView& rv, const menus::MenuAction& action, ui::Point at, ui::Window&) {
                // These actions go through act() with `edits` set, so the state's observers hear
                // of them as they do of a key command.
                rv.act([&](Panel& p, AppState& a) { p.run_menu_action(a, action, {at.x, at.y}); }, true);
              }),
          widgets::with_view_notify(weak, [](RollView& rv, ui::Window&) {
            rv.panel.menu.reset();
            rv.changed();
          }));
    }
  }
  widgets::PopupMenu menu;
  menu.entries = std::make_shared<const widgets::MenuEntries>(std::move(entries));
  menu.position = {m.at.x, m.at.y};
  menu.on_close = widgets::with_view_notify(weak, [](RollView& rv, ui::Window&) { rv.panel.menu.reset(); });
  return menu.render(w);
}

}  // namespace tavrin::app::piano_roll
