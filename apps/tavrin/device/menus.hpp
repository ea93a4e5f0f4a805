// The device panel's menus and top-bar texts as plain rows, built from the project: the choice list of an
// enumerated parameter, the factory synth presets under their Chinese category headers, the drum samples,
// the compressor's trigger sources (the strip itself left out, looping strips disabled with the loop's
// text), the automation menu; the synth preset text with "（已修改）" and preset stepping; the display
// names of samples and SoundFont programs; the effect header's icons and the kinds' knob lists.
// The view turns rows into popup-menu entries whose actions call the panel's commands.
//
// Threads: pure functions over a project; the window's thread in practice.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/shown.hpp"
#include "model/effect_kind.hpp"
#include "model/project.hpp"
#include "state/sound_entry.hpp"

namespace tavrin::app::device {

struct MenuRow {
  bool header = false;
  std::string label;
  bool checked = false;
  bool enabled = true;
  std::size_t value = 0;  // the choice index, preset index, library index or sidechain value
  bool operator==(const MenuRow&) const = default;
};

// One row per choice of the shown parameter, the selected one ticked; empty without one.
std::vector<MenuRow> choice_rows(const std::optional<ShownParam>& shown);

// The Chinese name of a synth preset category ("Lead" → "主音"; unknown ones as written).
std::string_view category_zh(std::string_view category) noexcept;

// The factory synth presets in table order with a header before each new category; `value` is the
// preset's index. The one named `current` is ticked.
std::vector<MenuRow> synth_preset_rows(std::string_view current);

// The preset text of a synth channel: the name (or "未命名") and "（已修改）" when its parameters differ
// from the preset's (or, for a name not in the table, when it has any).
std::string synth_preset_text(const model::Instrument::SynthPatch& synth);

// The preset index a step from `current` lands on: around both ends; a name not in the table goes to
// the last preset for −1 and the first for +1.
std::size_t step_preset(std::string_view current, int step);

// The display name of a sample reference: the library's name, else the part after the last "/", else
// "未选择" for an empty reference.
std::string sample_name(std::span<const SoundEntry> library, std::string_view sample_ref);

// The library's name of a SoundFont program, else "bank {} · program {}".
std::string soundfont_name(std::span<const SoundEntry> library, const model::Instrument::SoundFont& sf);
std::string bank_program_text(const model::Instrument::SoundFont& sf);

// The drum samples of the library (sampler instruments of the drum category); `value` is the index into
// the library; the channel's sample is ticked.
std::vector<MenuRow> sample_rows(std::span<const SoundEntry> library, std::string_view current_ref);

// The compressor's trigger-source rows: "无（听自己的输入）" (value 0), then each insert track but the
// effect's own as "{n} · {name}" (value n), disabled with "（{loop}）" when it would close a loop. Empty
// unless the effect sits on an insert track or the master.
std::vector<MenuRow> sidechain_rows(const model::Project& project, const model::EffectId& effect);

// The picker's current text: "无（听自己的输入）", "{name} · 混音轨 {n}" or "混音轨 {n}" past the last track.
std::string sidechain_text(const model::Project& project, const model::EffectId& effect);

// The automation menu's two items: the pattern lane and the song clip.
inline constexpr std::string_view kNewLane = "新建自动化（Pattern）";
inline constexpr std::string_view kNewClip = "新建自动化片段（乐曲）";

// The icon of an effect kind in the header.
std::string_view effect_icon(model::EffectKind kind) noexcept;

// Undo labels and tooltips of the effect header's bypass switch.
inline constexpr std::string_view kBypassLabel = "旁路效果";
inline constexpr std::string_view kEnableLabel = "启用效果";
std::string_view bypass_tooltip(bool bypassed) noexcept;

}  // namespace tavrin::app::device
