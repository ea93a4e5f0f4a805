// The mixer strips as the mix check and the mix assistant see them: one per insert track, with what the
// strip carries (its role), the lowest note played into it, and its mute and lock state. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"

namespace tavrin::agent::mix {

enum class Role : std::uint8_t { Kick = 0, Bass, KickBass, Snare, Drums, Music, Send, Bus };

inline constexpr std::size_t kRoleCount = 8;
// JSON names: "kick", "bass", "kick_bass", "snare", "drums", "music", "send", "bus".
std::string_view role_name(Role role) noexcept;
// Report labels: "底鼓", "低音", "底鼓+低音", "军鼓", "打击乐", "旋律/和声", "发送轨", "总线".
std::string_view role_label(Role role) noexcept;
// Kick, bass and kick_bass.
constexpr bool is_low_role(Role r) noexcept {
  return static_cast<std::uint8_t>(r) < 3;
}
// Send and bus: never a source of sound for level or balance rules.
constexpr bool is_routing_role(Role r) noexcept {
  return r == Role::Send || r == Role::Bus;
}

struct Strip {
  std::string name;
  std::size_t index = 0;  // insert-track index
  std::optional<std::uint8_t> lowest_note;
  bool muted = false;
  bool locked = false;
  bool has_channels = false;
  Role role = Role::Music;
};

// The channel text the mix code matches words in: "<name> <sound id>", lower-cased.
std::string channel_text(const model::Channel& channel);

// One strip per insert track, in track order (a strip's position equals its index). Never fails.
std::vector<Strip> strips(const model::Project& project);

// "m3 \"Bass\"": the label that mix texts give a strip.
std::string strip_label(const Strip& strip);

}  // namespace tavrin::agent::mix
