/*
 * Turns the application state into lists of menu entries and carries out the choice made from
 * them. menu_entries() builds the meter, key and editor lists itself and hands the typing list to
 * typing_menu(). Check marks are computed when the list is built, while each action receives the
 * state as an argument when it runs, so no entry holds on to the state it was built from. Meter
 * and key changes go through edit(); the editor choice is written to the state directly, and the
 * typing setters also save.
 */
#include "shell/shell_menus.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/texts.hpp"

namespace tavrin::app::shell {
namespace {

ShellMenuEntry item(std::string label, bool checked, std::function<void(AppState&)> choose,
                    bool enabled = true) {
  return {ShellMenuEntry::Kind::Item, std::move(label), checked, enabled, std::move(choose)};
}

// A denominator must be a power of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. The lower
// bound is needed as well, because 0 would pass the bit test. The upper bounds keep both numbers
// within the uint8_t casts made by the caller.
bool valid_meter(int num, int den) {
  return num >= 1 && num <= 32 && den >= 1 && den <= 16 && (den & (den - 1)) == 0;
}

void save_typing(AppState& state) {
  // Without a settings path the change lives in memory only.
  if (state.settings_path) (void)save_typing_settings(*state.settings_path, state.typing.settings());
}

}  // namespace

// A control at (100, 8) with height 24 gives a menu at (100, 36).
OpenMenu open_menu_at(ShellMenu kind, const std::optional<Bounds>& control) {
  if (!control) return {kind, 0, 0};
  return {kind, control->x, control->y + control->h + 4};
}

std::vector<ShellMenuEntry> menu_entries(ShellMenu kind, const AppState& state) {
  std::vector<ShellMenuEntry> out;
  const model::Project& p = state.project();
  switch (kind) {
    case ShellMenu::Meter: {
      static constexpr std::array<std::pair<int, int>, 4> kMeters{{{2, 4}, {3, 4}, {4, 4}, {6, 8}}};
      for (auto [num, den] : kMeters) {
        // Both numbers must match, so a project in 5/4 shows no meter checked.
        const bool checked = p.meter.numerator == num && p.meter.denominator == den;
        out.push_back(item(std::to_string(num) + "/" + std::to_string(den), checked, [num, den](AppState& s) {
          if (!valid_meter(num, den)) return;
          model::op::SetProject op;
          op.meter = model::Meter{static_cast<std::uint8_t>(num), static_cast<std::uint8_t>(den)};
          (void)s.edit(std::move(op), "修改拍号");
        }));
      }
      break;
    }
    case ShellMenu::Key: {
      // Returns an action that owns its copy of the key, so it stays valid after this function
      // returns. An empty optional removes the key.
      auto set_key = [](std::optional<model::Key> key) {
        return [key](AppState& s) { (void)s.edit(model::op::SetKey{key}, "修改调号"); };
      };
      out.push_back(item("无调号", !p.key.has_value(), set_key(std::nullopt)));
      auto group = [&](std::string heading, model::KeyMode mode, std::array<std::uint8_t, 12> roots) {
        out.push_back(ShellMenuEntry::separator());
        out.push_back(ShellMenuEntry::heading(std::move(heading)));
        for (std::uint8_t root : roots) {
          const model::Key key{root, mode};
          out.push_back(item(key_label(key), p.key == key, set_key(key)));
        }
      };
      // Each root lies seven semitones above the one before, modulo 12: 9, then 16 - 12 = 4, then
      // 11. Neighbouring entries are therefore a fifth apart.
      group("小调", model::KeyMode::Minor, {9, 4, 11, 6, 1, 8, 3, 10, 5, 0, 7, 2});
      group("大调", model::KeyMode::Major, {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5});
      break;
    }
    case ShellMenu::Editor: {
      for (EditorKind k :
           {EditorKind::ChannelRack, EditorKind::PianoRoll, EditorKind::Playlist, EditorKind::Mixer})
        out.push_back(item(std::string(editor_name(k)), state.expanded_editor == k,
                           [k](AppState& s) { s.expanded_editor = k; }));
      out.push_back(ShellMenuEntry::separator());
      // Clearing the optional is what makes RootView::render go back to the stacked editors.
      out.push_back(item("默认布局", !state.expanded_editor.has_value(),
                         [](AppState& s) { s.expanded_editor.reset(); }));
      break;
    }
    case ShellMenu::Typing:
      return typing_menu(state);
  }
  return out;
}

std::vector<ShellMenuEntry> typing_menu(const AppState& state) {
  std::vector<ShellMenuEntry> out;
  out.push_back(ShellMenuEntry::heading("力度"));
  for (int v : {40, 64, 80, 100, 127})
    out.push_back(
        item(std::to_string(v), state.typing.velocity == v, [v](AppState& s) { set_typing_velocity(s, v); }));
  out.push_back(ShellMenuEntry::separator());
  out.push_back(ShellMenuEntry::heading("量化（录制和放入时）"));
  static constexpr std::array<std::pair<Quantize, std::string_view>, 5> kGrids{
      {{Quantize::Off, "不量化"},
       {Quantize::Quarter, "1/4"},
       {Quantize::Eighth, "1/8"},
       {Quantize::Sixteenth, "1/16"},
       {Quantize::ThirtySecond, "1/32"}}};
  for (auto [q, label] : kGrids)
    out.push_back(item(std::string(label), state.typing.quantize == q,
                       [q = q](AppState& s) { set_typing_quantize(s, q); }));
  out.push_back(ShellMenuEntry::separator());
  // Disabled while nothing has been played, as there would be nothing to insert.
  out.push_back(item(
      "把最近弹奏放进钢琴卷帘", false, [](AppState& s) { s.insert_recent_played(); },
      !state.typing.played.empty()));
  return out;
}

void set_typing_velocity(AppState& state, int velocity) {
  // Clamped before the cast: 300 becomes 127, where the bare cast would wrap it to 44. The state
  // is updated first because save_typing() writes what the state holds.
  state.typing.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 1, 127));
  save_typing(state);
}

void set_typing_quantize(AppState& state, Quantize q) {
  state.typing.quantize = q;
  save_typing(state);
}

}  // namespace tavrin::app::shell
