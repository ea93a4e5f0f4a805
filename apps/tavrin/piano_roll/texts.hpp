// The piano roll's own texts: the readout card's start and length, the header's length picker and the
// channel list's rows.
//
// Threads: any (pure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::app::piano_roll {

// "{bar}:{beat}", or "{bar}:{beat} +{tick}" off the beat; bars and beats from 1.
std::string start_text(model::Ticks start, const model::Meter& meter);
// The length in beats with at most two decimals: "1 拍", "1.5 拍", "0.33 拍".
std::string beats_text(model::Ticks length, const model::Meter& meter);
// "{} 小节".
std::string bars_text(std::uint32_t bars);
// The channel list's row: the name, or "{} · {} 个音符" when the row has notes.
std::string channel_row_text(const std::string& name, std::size_t notes);

// The toolbar's chord button: "和弦印章" without a stamp, else "和弦 · {}" with the chord's short name
// ("大三", "小三", "减三", "增三", "强力", or the chord's symbol).
std::string chord_button_text(const std::optional<std::string_view>& stamp_symbol);

// The lane value bubble's value: "中", "左 {}", "右 {}" for a channel's or mixer track's pan, the
// parameter's own display text otherwise.
std::string lane_value_text(const model::Project& project, const model::ParamTarget& target,
                            const model::ParamDesc& desc, float value);

}  // namespace tavrin::app::piano_roll
