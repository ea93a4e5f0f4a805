// The texts and enabled states of the rack's menus and delete dialog, decided from the project: route
// labels (shared with the mixer's send names), the length and add-channel items, the channel menu's rows,
// the delete-pattern label, and whether a channel has content worth warning about.
//
// Threads: pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"

namespace tavrin::app::rack {

// "混音轨 {n}" for a track whose name is empty or starts with "Track " or "Insert ", else
// "混音轨 {n} · {name}" (n = index + 1).
std::string track_label(std::size_t index, std::string_view name);

// The length menu: 1, 2, 4, 8 and 16 bars, labelled "{} 小节".
inline constexpr std::array<std::uint32_t, 5> kLengthChoices{1, 2, 4, 8, 16};
std::string length_label(std::uint32_t bars);

// The add-channel menu's three items: label, the new channel's name, and its instrument (no parameter
// values). Enabled while the project has fewer than 128 channels.
struct AddChannelItem {
  std::string_view label;
  std::string_view name;
  model::Instrument instrument;
};
std::vector<AddChannelItem> add_channel_items();
inline constexpr std::string_view kAddChannelHeading = "也可以从左边的音色浏览器拖进来";
bool can_add_channel(const model::Project& project) noexcept;
// "新混音轨" is offered while the mixer has fewer than 64 insert tracks.
bool can_add_mixer_track(const model::Project& project) noexcept;

// The channel menu: "改名", "在钢琴卷帘里编辑", separator, "上移", "下移", separator, "删除通道…" (danger).
struct RowMenuItem {
  enum class Action : std::uint8_t { Rename, EditInPianoRoll, Separator, MoveUp, MoveDown, Delete };
  Action action = Action::Separator;
  std::string_view label;
  bool enabled = true;
  bool danger = false;
  friend bool operator==(const RowMenuItem&, const RowMenuItem&) = default;
};
// Moves are enabled by the channel's position (0 when it is not found).
std::vector<RowMenuItem> row_menu(const model::Project& project, const model::ChannelId& channel);

// The knob's automation menu: "新建自动化（Pattern）", "新建自动化片段（乐曲）".
inline constexpr std::array<std::string_view, 2> kKnobMenu{"新建自动化（Pattern）", "新建自动化片段（乐曲）"};

// "删除当前 Pattern（含 {} 个片段）" with the number of playlist clips of the pattern, or "删除当前
// Pattern" without any; enabled only while the project has more than one pattern.
std::string delete_pattern_label(const model::Project& project, const model::PatternId& pattern);
bool can_delete_pattern(const model::Project& project) noexcept;

// A row has content when it has notes, a recipe, or a step that is on or whose velocity is not 100.
bool has_content(const model::PatternRow& row) noexcept;
// The number of patterns in which the channel has content.
std::size_t content_patterns(const model::Project& project, const model::ChannelId& channel);

// The delete dialog's texts for a channel that exists: title "删除通道「{}」？" and the body that says how
// many patterns lose content.
struct DeleteDialogText {
  std::string title;
  std::string body;
};
std::optional<DeleteDialogText> delete_dialog_text(const model::Project& project,
                                                   const model::ChannelId& channel);

}  // namespace tavrin::app::rack
