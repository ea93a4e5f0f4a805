// The new-project dialog without the window: reading the typed tempo, the meter choices, and the project
// that "创建" loads (the model's new song with the two send strips, the chosen tempo, meter and key).
//
// Threads: pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/project.hpp"

namespace tavrin::app::dialogs {

// The dialog's first values: name "未命名工程", tempo "90", 4/4, A minor.
inline constexpr std::string_view kUntitledName = "未命名工程";
inline constexpr std::string_view kDefaultTempoText = "90";

// The typed tempo in BPM, to one decimal: trimmed, every trailing "BPM" then every trailing "bpm" removed,
// trimmed again, "," read as "."; "速度要写成数字，例如 90" when it is no number, "速度要在 20–300 BPM
// 之间" when it is not finite or outside 20…300 as typed (so 300.04 is refused).
std::expected<double, std::string> parse_tempo(std::string_view text);

// The meter segments "2/4", "3/4", "4/4", "6/8" and the one a meter selects (none for any other meter).
inline constexpr std::array<model::Meter, 4> kMeterChoices{model::Meter{2, 4}, model::Meter{3, 4},
                                                           model::Meter{4, 4}, model::Meter{6, 8}};
std::optional<std::size_t> meter_segment(const model::Meter& meter) noexcept;

// The project "创建" loads: named by the trimmed name text ("未命名工程" when blank), the model's new song
// with the send strips "混响" (reverb fx1, mix 100) and "延迟" (delay fx2, mix 100), the tempo, the meter
// when its numerator is 1…32 and its denominator a power of two up to 16 (else 4/4), and the key.
model::Project new_project(std::string_view name_text, double tempo, const model::Meter& meter,
                           const std::optional<model::Key>& key);

}  // namespace tavrin::app::dialogs
