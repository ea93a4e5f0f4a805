// What a sound row does, as data: the preview a click plays, the context menu's rows with their enabled
// states, the channel a double-click or a menu choice puts the sound on, and what a row click means.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "state/audio_port.hpp"
#include "state/sound_entry.hpp"

namespace tavrin::app::browser {

// A preview: the keys and how long they sound.
struct AuditionRequest {
  model::Instrument instrument;
  std::vector<std::uint8_t> pitches;
  PreviewLength duration;
  friend bool operator==(const AuditionRequest&, const AuditionRequest&) = default;
};

// Middle C alone for a drum, the C major triad from middle C for every other sound, each for 1.5 s.
AuditionRequest audition_request(const SoundEntry& entry);

// A click with `clicks` in its click count: exactly 2 applies (replacing the selected channel's sound),
// any other count auditions.
enum class RowClick : std::uint8_t { Audition, Apply };
RowClick row_click(unsigned clicks) noexcept;

// The channel `apply` replaces the sound of: the selected one when `replace` is true and one is
// selected; none means a new channel is added.
std::optional<model::ChannelId> apply_target(bool replace, const std::optional<model::ChannelId>& selected);

// One row of a sound row's context menu.
struct SoundMenuRow {
  enum class Action : std::uint8_t { Audition, Replace, AddChannel, Separator };
  Action action = Action::Separator;
  std::string_view label;  // empty for a separator
  bool enabled = true;
  friend bool operator==(const SoundMenuRow&, const SoundMenuRow&) = default;
};

struct SoundMenu {
  std::vector<SoundMenuRow> rows;  // "试听", separator, "换到选中的通道（保留音符）", "添加为新通道"
  // For a user preset ("user/{name}"): its name; the menu then ends with a separator and the preset's
  // management entries (rename, delete).
  std::optional<std::string> manage_preset;
};

SoundMenu sound_menu(const SoundEntry& entry, bool has_selected_channel);

}  // namespace tavrin::app::browser
