// The rack's commands: each user intent of the channel rack becomes an edit through the application
// state's edit path, with its undo label. One undo step per command; a command that would change
// nothing makes no step. The view's handlers and menus call these and never edit the project
// themselves. The caller notifies the state afterwards.
//
// Threads: the UI thread (they run on the application state).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "model/project.hpp"
#include "rack/values.hpp"
#include "state/app_state.hpp"
#include "state/sound_entry.hpp"
#include "widgets/knob_law.hpp"

namespace tavrin::app::rack::command {

// Selects the channel (none, or a channel that is gone, clears the selection).
void select_channel(AppState& s, const std::optional<model::ChannelId>& channel);
// Selects the channel and enlarges the piano roll over it.
void open_in_piano_roll(AppState& s, const model::ChannelId& channel);

void select_pattern(AppState& s, const model::PatternId& pattern);
// "新建 Pattern" (one bar) / "复制 Pattern": the new pattern becomes the current one.
void new_pattern(AppState& s);
void duplicate_pattern(AppState& s, const model::PatternId& pattern);
// "删除 Pattern", with a status that it can be undone.
void delete_pattern(AppState& s, const model::PatternId& pattern);
// "修改 Pattern 长度"; a shortening that removed content says so in the status line.
void set_length(AppState& s, const model::PatternId& pattern, std::uint32_t bars);

// "修改混音轨" to an existing track, or "送往新混音轨" (a new track, then the route) without one.
void route(AppState& s, const model::ChannelId& channel, std::optional<std::size_t> track);
// "删除通道", with "已删除{name}，可撤销" in the status line.
void delete_channel(AppState& s, const model::ChannelId& channel);
// "重命名通道" to the trimmed text; nothing for empty text or the same name.
void rename_channel(AppState& s, const model::ChannelId& channel, std::string_view text);
// "静音" / "取消静音", "独奏" / "取消独奏": from the state the control showed.
void set_mute(AppState& s, const model::ChannelId& channel, bool mute);
void set_solo(AppState& s, const model::ChannelId& channel, bool solo);
// "移动通道" one place up (−1) or down (+1).
void move_channel(AppState& s, const model::ChannelId& channel, int delta);
// A right press on step `at` of the channel's row in `pattern` ("关闭步进"); nothing on an off step.
void clear_step(AppState& s, const model::PatternId& pattern, const model::ChannelId& channel,
                std::int64_t at);
// A sound dropped on a channel's row (the channel takes it) or on the rows list (a new channel).
void drop_sound_on_channel(AppState& s, const SoundEntry& sound, const model::ChannelId& channel);
void add_channel(AppState& s, std::string_view name, model::Instrument instrument);
// The knob menu's entries: "新建自动化（Pattern）" a lane of the channel's pan or gain in the current
// pattern, "新建自动化片段（乐曲）" (`song`) a song automation clip of it.
void new_automation(AppState& s, const model::ChannelId& channel, Knob knob, bool song);

// The law of the channel's pan or gain knob for the knob control: values in display units, "调整…" while
// dragging (one live gesture), "复位…" on Alt-click, "设置…" when typed; a press selects the channel.
std::shared_ptr<const widgets::KnobLaw> knob_law(const model::ChannelId& channel, Knob knob);

}  // namespace tavrin::app::rack::command
