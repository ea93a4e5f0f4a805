// Presets on the application's side, without the window: what a preset is taken from (`SaveTarget`) and
// the preset that makes, the preset menu's content for a target (can it save, which factory and user
// presets it offers, their management rows), loading a preset onto its target with the status texts,
// deleting a user preset, and the instrument presets and factory sounds as the browser's one list.
//
// Threads: the UI thread (the functions that take a presets folder read it; loading and deleting edit
// through the application state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/presets/presets.hpp"
#include "agent/presets/presets_store.hpp"
#include "model/project.hpp"
#include "state/sound_entry.hpp"

namespace tavrin::app {

class AppState;

// What a preset is taken from: a channel's instrument, one effect slot, or a strip's whole chain.
struct SaveTarget {
  struct Instrument {
    model::ChannelId channel;
    friend bool operator==(const Instrument&, const Instrument&) = default;
  };
  struct Effect {
    model::EffectId effect;
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  struct Chain {
    model::MixerTrackRef track;
    friend bool operator==(const Chain&, const Chain&) = default;
  };
  std::variant<Instrument, Effect, Chain> value;

  agent::presets::PresetKind kind() const noexcept {
    return static_cast<agent::presets::PresetKind>(value.index());
  }
  friend bool operator==(const SaveTarget&, const SaveTarget&) = default;
};

// The preset content of a target under `name` (format 1), or none when the channel or effect is gone,
// the strip does not exist, or its chain is empty.
std::optional<agent::presets::Preset> target_preset(const SaveTarget& target, const model::Project& project,
                                                    std::string name);

// What the preset menu of a target offers, read from the presets folder when the menu opens.
struct PresetMenu {
  bool can_save = false;                        // "存为预设…" enabled
  std::vector<agent::presets::Stored> factory;  // "载入 · 出厂预设", shown only when not empty
  std::vector<agent::presets::Stored> user;  // "载入 · 我的预设"; none: a disabled "还没有存过"
};
// Factory presets first, then the user's sorted by name; for an effect target only presets of that
// slot's effect kind (none when the slot is gone).
PresetMenu preset_menu(const model::Project& project, const std::filesystem::path& presets_dir,
                       const SaveTarget& target);

// The menu as rows, in order: "存为预设…", a separator, the factory heading and items (when any), the
// user heading "载入 · 我的预设" and items (or the disabled "还没有存过"), and, with user presets, a
// separator and the submenu "管理我的预设" holding one submenu per user preset with "改名…" and "删除".
struct PresetMenuRow {
  enum class Kind : std::uint8_t {
    Save,
    Separator,
    Header,
    Load,
    Nothing,
    Manage,
    ManagePreset,
    Rename,
    Delete
  };
  Kind kind = Kind::Separator;
  std::string label;
  bool enabled = true;
  bool danger = false;
  // Load: the preset to load (index into factory, then user); ManagePreset, Rename, Delete: its name.
  std::optional<std::size_t> load;
  std::string preset_name;
  std::vector<PresetMenuRow> children;  // Manage and ManagePreset
};
std::vector<PresetMenuRow> preset_menu_rows(const PresetMenu& menu);
// The two management rows of one user preset ("改名…", then "删除" marked danger); the browser's context
// menu shows them too.
std::vector<PresetMenuRow> manage_rows(std::string_view preset_name);

// Loads a stored preset onto the target as one undo step "载入预设「{}」" and reports on the status line:
// "已载入预设「{}」", or the label and the first warning ("{}：{}"), or the error "载入不了「{}」：{}"
// when the target is gone or of another kind (nothing changes), or "载入预设失败：{}" when the edit fails.
// True when it applied (also when nothing needed to change).
bool load_preset(AppState& state, const agent::presets::Stored& stored, const SaveTarget& target);

// Moves the user preset's file into the presets folder's ".trash": "已删除预设「{}」（文件移到了预设文件夹
// 的 .trash）", or the error "删除不了「{}」：{}" with the store's text. Nothing asks for confirmation.
bool delete_user_preset(AppState& state, const std::filesystem::path& presets_dir,
                        agent::presets::PresetKind kind, std::string_view name);

// The instrument presets as browser entries, in list order: id "factory/…" or "user/…", group "出厂预设"
// or "我存的", the preset's summary as detail, its instrument with only known parameters, category Preset.
std::vector<SoundEntry> instrument_sounds(std::span<const agent::presets::Stored> stored);

// The browser's list: the instrument presets of `presets_dir`, then a copy of the factory sounds.
std::vector<SoundEntry> browser_sounds(const std::filesystem::path& presets_dir,
                                       std::span<const SoundEntry> factory);

// Whether the browser's list must be built again: the presets folder or the modification time of its
// "instrument" folder changed since the last build, or the last build was empty.
class PresetsWatch {
 public:
  // True when a rebuild is due; remembers the folder and time it saw.
  bool due(const std::filesystem::path& presets_dir, bool list_empty);

 private:
  std::optional<std::filesystem::path> dir_;
  std::optional<std::filesystem::file_time_type> mtime_;
};

}  // namespace tavrin::app
