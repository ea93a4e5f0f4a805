// Mix styles with their loudness targets, the style guess from tempo and channel sounds, and the ways the
// bass can make room for the kick. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/project.hpp"

namespace tavrin::agent::mix {

enum class Style : std::uint8_t { Streaming = 0, Edm, Dubstep, Trap, Hiphop, Lofi };
inline constexpr std::size_t kStyleCount = 6;

enum class Ducking : std::uint8_t { Sidechain = 0, Volshaper, Eq };
inline constexpr std::size_t kDuckingCount = 3;

// "streaming", "edm", "dubstep", "trap", "hiphop", "lofi".
std::string_view style_name(Style style) noexcept;
std::optional<Style> style_from_name(std::string_view name) noexcept;
// "sidechain", "volshaper", "eq".
std::string_view ducking_name(Ducking ducking) noexcept;
std::optional<Ducking> ducking_from_name(std::string_view name) noexcept;
// The schema description of each ducking method.
std::string_view ducking_description(Ducking ducking) noexcept;

// Target integrated loudness, LUFS.
double target(Style style) noexcept;
// The accepted window (lower, upper), LUFS.
std::pair<double, double> window(Style style) noexcept;
// edm, dubstep, trap and hiphop.
constexpr bool is_loud(Style s) noexcept {
  return s != Style::Streaming && s != Style::Lofi;
}

// The style a song most likely wants, with a short Chinese reason. Never fails.
std::pair<Style, std::string> infer_style(const model::Project& project);

}  // namespace tavrin::agent::mix
