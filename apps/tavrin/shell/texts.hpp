// The texts the shell's bars show, decided without a window: the window title, the title bar's save
// state, the status bar's left text and audio output, the transport bar's key, meter and position texts,
// and which editor switch the transport bar has room for.
//
// Pure functions of the application state; the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/project.hpp"
#include "state/app_state.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell {

// "Tavrin" while the start screen is shown, else "{name}{marker} — Tavrin" with " · 未保存" as the
// marker while the work is not in its file (`AppState::is_saved`: a project never saved has none).
std::string window_title(const AppState& state, bool start_screen_shown);

enum class SaveState : std::uint8_t { Saved, Unsaved, Failed };
SaveState save_state(const AppState& state);
// "已保存", "未保存", "保存失败 · 重试".
std::string_view save_state_text(SaveState s);

// The display text of a key signature: "无调号" for mode 255, else "A 小调", "E♭ 大调", "D dorian".
std::string key_label(std::uint8_t mode, std::uint8_t tonic);
std::string key_label(const std::optional<model::Key>& key);
// "{numerator}/{denominator}".
std::string meter_text(const model::Meter& meter);

// The names of the four editors in their order: "通道架", "钢琴卷帘", "播放列表", "混音台".
std::string_view editor_name(EditorKind k);
// The transport bar shows the editor tabs from this width on, else the compact dropdown.
inline constexpr float kTabsMinWidth = 1160;
inline bool editor_tabs_fit(float bar_width) {
  return bar_width >= kTabsMinWidth;
}
// The label of the compact editor dropdown: "编辑器" in the default layout, else the editor's name.
std::string editor_menu_label(const std::optional<EditorKind>& expanded);
// A click on editor tab `k`: the default layout when `k` is expanded already, else `k`.
void click_editor_tab(AppState& state, EditorKind k);

// The rack knob's text of a pan (−1…1): "中" at 0 after rounding pan × 100, else "{} L" / "{} R".
std::string pan_text(float pan);
// "{:.1f} dB", or "-∞ dB" at −60 dB and below and for a value that is not a number.
std::string gain_text(float gain_db);

struct StatusText {
  std::string text;
  std::uint32_t color = 0;  // 0xRRGGBB
};
// The status bar's left text: the status message (red when it is an error), else the selected
// channel's line, else "没有选中通道".
StatusText status_left(const AppState& state);
// "钢琴卷帘 · 已选 {} 个音符" while notes are selected; none otherwise.
std::optional<std::string> selected_notes_text(const AppState& state);
// "{device} · {:.1f} kHz" with a device, else "没有音频输出".
std::string audio_output_text(const AudioStatus& status);

// The agent's dots by tone: waiting, calm, busy or undoable (the agent's violet), trouble.
namespace color {
inline constexpr std::uint32_t kAgentTone[4] = {theme::kTextFaint, theme::kTextDim, theme::kAgent,
                                                theme::kError};
}  // namespace color

}  // namespace tavrin::app::shell
