/*
 * Turns application state and single values into the strings the bars draw, with nothing cached
 * between calls. Functions that can meet several conditions test them in order of precedence, so a
 * failed save hides the saved state and a status message hides the selected channel. Out-of-range
 * numbers and ids that match nothing get a fallback text rather than an error. `click_editor_tab`
 * is the exception here: it changes the state, and the labels follow it on the next read.
 */
#include "shell/texts.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace tavrin::app::shell {

std::string window_title(const AppState& state, bool start_screen_shown) {
  if (start_screen_shown) return "Tavrin";
  // A failed save has no marker of its own here: the title depends on `is_saved` alone, while
  // `save_state` reports the failure.
  return fmt::format("{}{} — Tavrin", state.project().name, state.is_saved() ? "" : " · 未保存");
}

SaveState save_state(const AppState& state) {
  // Tested first, because an error can stand while the project counts as saved, and the retry text
  // must win then.
  if (state.save_error) return SaveState::Failed;
  return state.is_saved() ? SaveState::Saved : SaveState::Unsaved;
}

std::string_view save_state_text(SaveState s) {
  switch (s) {
    case SaveState::Saved:
      return "已保存";
    case SaveState::Unsaved:
      return "未保存";
    case SaveState::Failed:
      return "保存失败 · 重试";
  }
  return {};
}

std::string key_label(std::uint8_t mode, std::uint8_t tonic) {
  // Must come before the table lookups: 255 is past the end of `kModes` and would otherwise end up
  // as a bare tonic name.
  if (mode == 255) return "无调号";
  static constexpr std::array<std::string_view, 12> kTonics{"C",  "C♯", "D",  "E♭", "E",  "F",
                                                            "F♯", "G",  "A♭", "A",  "B♭", "B"};
  // Indexed by the mode number. The two empty entries hold the places of modes 0 and 1, which
  // return their own wording before the table is read.
  static constexpr std::array<std::string_view, 13> kModes{"",
                                                           "",
                                                           "dorian",
                                                           "phrygian",
                                                           "lydian",
                                                           "mixolydian",
                                                           "locrian",
                                                           "harmonic minor",
                                                           "melodic minor",
                                                           "major pentatonic",
                                                           "minor pentatonic",
                                                           "blues",
                                                           "chromatic"};
  // The remainder keeps any tonic inside the table: 13 gives 1, C♯.
  const std::string_view name = kTonics[tonic % 12];
  if (mode == 0) return fmt::format("{} 大调", name);
  if (mode == 1) return fmt::format("{} 小调", name);
  if (mode < kModes.size()) return fmt::format("{} {}", name, kModes[mode]);
  // Modes 13 to 254 have no name, so only the tonic is shown.
  return std::string(name);
}

std::string key_label(const std::optional<model::Key>& key) {
  if (!key) return key_label(255, 0);
  return key_label(static_cast<std::uint8_t>(key->mode), key->tonic);
}

std::string meter_text(const model::Meter& meter) {
  return fmt::format("{}/{}", meter.numerator, meter.denominator);
}

std::string_view editor_name(EditorKind k) {
  switch (k) {
    case EditorKind::ChannelRack:
      return "通道架";
    case EditorKind::PianoRoll:
      return "钢琴卷帘";
    case EditorKind::Playlist:
      return "播放列表";
    case EditorKind::Mixer:
      return "混音台";
  }
  return {};
}

std::string editor_menu_label(const std::optional<EditorKind>& expanded) {
  return expanded ? std::string(editor_name(*expanded)) : std::string("编辑器");
}

void click_editor_tab(AppState& state, EditorKind k) {
  // An empty optional equals no editor, so from the default layout a click takes the second branch
  // and expands `k`.
  if (state.expanded_editor == k)
    state.expanded_editor.reset();
  else
    state.expanded_editor = k;
}

std::string pan_text(float pan) {
  // Rounding comes before the side is chosen, so a tiny pan does not show as "0 L" or "0 R": -0.25
  // gives -25 and reads "25 L".
  const double v = std::round(static_cast<double>(pan) * 100.0);
  if (!(v != 0.0)) return "中";  // zero (and NaN) read as the centre
  if (v > 0) return fmt::format("{} R", static_cast<long long>(v));
  return fmt::format("{} L", static_cast<long long>(-v));
}

std::string gain_text(float gain_db) {
  // NaN needs its own test, since comparing it with -60 is false.
  if (std::isnan(gain_db) || gain_db <= -60.0f) return "-∞ dB";
  return fmt::format("{:.1f} dB", gain_db);
}

StatusText status_left(const AppState& state) {
  if (state.status) return {state.status->text, state.status->is_error ? theme::kError : theme::kText};
  if (state.selection.channel) {
    // The selection holds only an id, and the lookup gives null when the project has no such
    // channel; control then falls to the last return. The track number is shown counting from one,
    // so `mixer_track` 0 reads as 1.
    if (const model::Channel* ch = state.project().channel(*state.selection.channel)) {
      return {fmt::format("{}  ·  声像 {}  ·  音量 {}  ·  混音轨 {}", ch->name, pan_text(ch->pan),
                          gain_text(ch->gain_db), ch->mixer_track + 1),
              theme::kTextDim};
    }
  }
  return {"没有选中通道", theme::kTextDim};
}

std::optional<std::string> selected_notes_text(const AppState& state) {
  if (state.selected_notes == 0) return std::nullopt;
  return fmt::format("钢琴卷帘 · 已选 {} 个音符", state.selected_notes);
}

std::string audio_output_text(const AudioStatus& status) {
  if (status.device_state == 0 || status.device.empty()) return "没有音频输出";
  return fmt::format("{} · {:.1f} kHz", status.device, static_cast<double>(status.sample_rate) / 1000.0);
}

}  // namespace tavrin::app::shell
