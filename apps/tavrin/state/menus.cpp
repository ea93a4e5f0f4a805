/*
 * Builds the application's menu bar as plain values from a single input, the current demo pace.
 * The factories at the top each fill in the fields that one kind of entry uses and leave the
 * others at their defaults. build_menu_bar then nests the results, taking the titles of action
 * entries from global_spec and asking demo_pace_of which pace entry to check. Nothing is kept
 * between calls, so a new pace needs a new bar.
 */
#include "state/menus.hpp"

#include <utility>

namespace tavrin::app {

MenuEntry MenuEntry::item(std::string title, Action action, bool checked) {
  MenuEntry e;
  e.kind = Kind::Action;
  e.title = std::move(title);
  e.action = action;
  e.checked = checked;
  return e;
}

MenuEntry MenuEntry::separator() {
  // A default-made entry already has kind Separator; another default in the struct would change
  // the result here.
  return MenuEntry{};
}

MenuEntry MenuEntry::submenu(std::string title, std::vector<MenuEntry> entries) {
  MenuEntry e;
  e.kind = Kind::Submenu;
  e.title = std::move(title);
  e.entries = std::move(entries);
  return e;
}

MenuEntry MenuEntry::system_menu(std::string title, SystemMenuKind kind) {
  MenuEntry e;
  e.kind = Kind::System;
  e.title = std::move(title);
  e.system = kind;
  return e;
}

std::optional<DemoPace> demo_pace_of(GlobalAction action) noexcept {
  switch (action) {
    case GlobalAction::DemoPaceOff:
      return DemoPace::Off;
    case GlobalAction::DemoPaceNormal:
      return DemoPace::Normal;
    case GlobalAction::DemoPaceSlow:
      return DemoPace::Slow;
    default:
      return std::nullopt;
  }
}

MenuBar build_menu_bar(DemoPace pace) {
  using enum GlobalAction;
  // An entry titled as its action's menu entry.
  auto item = [](GlobalAction a, bool checked = false) {
    return MenuEntry::item(std::string(global_spec(a).menu_title), a, checked);
  };
  // An empty optional equals no pace, so an action that selects none could not be checked. With
  // `pace` at Slow the three comparisons give false, false and true.
  auto pace_item = [&](GlobalAction a) { return item(a, demo_pace_of(a) == pace); };
  const auto sep = MenuEntry::separator;

  MenuBar bar;
  bar.push_back(
      Menu{"Tavrin", {MenuEntry::system_menu("服务", SystemMenuKind::Services), sep(), item(Quit)}});
  bar.push_back(Menu{"文件",
                     {item(NewProject), item(OpenProject), item(OpenExample), item(CloseProject), sep(),
                      item(SaveProject), item(SaveProjectAs), sep(), item(ExportAudio)}});
  bar.push_back(Menu{"编辑", {item(Undo), item(Redo)}});
  bar.push_back(Menu{"传输",
                     {item(PlayPause), item(StopTransport), sep(), item(ToggleLoop), item(ToggleMetronome),
                      sep(), item(PatternMode), item(SongMode), sep(), item(ToggleTypingKeyboard),
                      item(ToggleRecordNotes), item(InsertRecentPlayed)}});
  bar.push_back(Menu{"视图",
                     {item(ShowChannelRack), item(ShowPianoRoll), item(ShowPlaylist), item(ShowMixer), sep(),
                      item(DefaultLayout), sep(),
                      MenuEntry::submenu("Agent 演示速度", {pace_item(DemoPaceOff), pace_item(DemoPaceNormal),
                                                            pace_item(DemoPaceSlow)})}});
  return bar;
}

}  // namespace tavrin::app
