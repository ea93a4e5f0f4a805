// The save-as-preset dialog without the window: what it is for (saving a target, or renaming a user
// preset), its default name, title, description, the note under the name field, whether the typed name
// would replace an existing user preset, the button's label, and the commit with its status texts and
// refusals.
//
// Threads: the UI thread (`preset_taken` and `commit_preset` touch the presets folder).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "agent/presets/presets.hpp"
#include "browser/presets.hpp"
#include "model/project.hpp"

namespace tavrin::app {
class AppState;
}

namespace tavrin::app::dialogs {

struct PresetRename {
  agent::presets::PresetKind kind = agent::presets::PresetKind::Instrument;
  std::string name;
  friend bool operator==(const PresetRename&, const PresetRename&) = default;
};
using PresetPurpose = std::variant<SaveTarget, PresetRename>;

agent::presets::PresetKind purpose_kind(const PresetPurpose& purpose) noexcept;
// "音源预设", "效果预设", "效果链预设".
std::string_view preset_kind_name(agent::presets::PresetKind kind) noexcept;

// The name the field opens with: the channel's name, the effect's display name, "{strip} 链", or the
// preset's current name (empty when the channel or effect is gone).
std::string default_preset_name(const model::Project& project, const PresetPurpose& purpose);
// "存为预设" or "给预设改名".
std::string_view preset_title(const PresetPurpose& purpose) noexcept;
// The line under the title: "通道 {} 的音源和参数", "{strip} 的{effect}", "效果 {id}", "{strip}
// 的整条效果链（{} 个效果）", "我的预设 · {kind}「{name}」".
std::string preset_description(const model::Project& project, const PresetPurpose& purpose);

// Whether the trimmed name names an existing user preset file of the purpose's kind (a rename to its own
// name in other letter case does not count; an empty name never does).
bool preset_taken(const std::filesystem::path& presets_dir, const PresetPurpose& purpose,
                  std::string_view typed);

// The note under the field and its colour: the error (#f17f84); the replace warning (#f3be62); the rename
// hint or where the preset goes (#66727f).
struct PresetNote {
  std::string text;
  std::uint32_t color = 0;
};
PresetNote preset_note(const std::optional<std::string>& error, bool taken, const PresetPurpose& purpose);
// "替换" when taken, else "保存" or "改名"; enabled while the trimmed name is not empty.
std::string_view preset_button_label(const PresetPurpose& purpose, bool taken) noexcept;
bool preset_button_enabled(std::string_view typed);

// Saves or renames; overwrites when `preset_taken`. On success the status line says "已存为{kind}「{}」" or
// "预设改名：「{}」→「{}」"; on failure nothing changes and the text for the field comes back
// ("没有可以存的内容", the name check's refusal, "已经有同名的预设", "存不进去：…", the store's lookup text).
std::expected<void, std::string> commit_preset(AppState& state, const std::filesystem::path& presets_dir,
                                               const PresetPurpose& purpose, std::string_view typed);

}  // namespace tavrin::app::dialogs
