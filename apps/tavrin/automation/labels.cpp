/*
 * Builds the readable name of an automation target as owner, separator, parameter. The owner comes
 * from the project, and the parameter from its id or from the device's own label table. Lookups
 * that fail fall back to plainer text, so a target whose channel or effect is gone still gets a
 * name.
 */
#include "automation/labels.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "panels/param_text.hpp"

namespace tavrin::app::automation {
namespace {

// n of "send_<n>": an unsigned decimal number, an optional leading "+" and nothing else.
std::optional<std::size_t> send_index(std::string_view id) {
  constexpr std::string_view prefix = "send_";
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view digits = id.substr(prefix.size());
  // from_chars does not accept a leading plus, so it is dropped here. The digit check after it
  // turns away "send_", "send_-1" and "send_++3".
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Numbers too large for size_t fail through ec, and trailing text such as "send_3x" through the
  // end pointer.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::string fixed_word(std::string_view id) {
  if (id == "pan") return "声像";
  if (id == "gain_db" || id == "fader_db") return "音量";
  return "参数";
}

std::string owner_text(const model::Project& project, const model::ParamTarget& target) {
  return std::visit(
      [&](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, model::ParamTarget::Channel> ||
                      std::is_same_v<T, model::ParamTarget::Instrument>) {
          const model::Channel* ch = project.channel(t.channel);
          return ch ? ch->name : t.channel.text();
        } else if constexpr (std::is_same_v<T, model::ParamTarget::MixerTrack>) {
          return mixer_track_text(project, t.track);
        } else {
          const auto loc = project.effect(t.effect);
          if (!loc) return t.effect.text();
          return fmt::format("{}（{}）", params::effect_title(loc->slot->kind),
                             mixer_track_text(project, loc->track));
        }
      },
      target.value);
}

}  // namespace

std::string mixer_track_text(const model::Project& project, model::MixerTrackRef track) {
  if (track.is_master()) return "主输出";
  // Indices count from 0 and are shown from 1. An index past the list, which a send id can carry,
  // still gets a number but no name.
  if (track.index < project.mixer.tracks.size())
    return fmt::format("混音轨 {} {}", track.index + 1, project.mixer.tracks[track.index]->name);
  return fmt::format("混音轨 {}", track.index + 1);
}

std::string param_label(const model::Project& project, const model::ParamTarget& target) {
  const std::string& id = target.param();
  // Sends are recognised by id alone, before the target's kind is considered: "send_0" names the
  // track shown as 1.
  if (const auto n = send_index(id))
    return fmt::format("发送 → {}", mixer_track_text(project, model::MixerTrackRef::track(*n)));
  std::string label;
  // The first argument of params::label is false for effects and true for instruments. Other
  // targets, and devices that cannot be found, leave the label empty and take the fixed word.
  if (const auto* e = std::get_if<model::ParamTarget::Effect>(&target.value)) {
    if (const auto loc = project.effect(e->effect))
      label = params::label(false, static_cast<std::uint8_t>(loc->slot->kind), id);
  } else if (const auto* i = std::get_if<model::ParamTarget::Instrument>(&target.value)) {
    if (const model::Channel* ch = project.channel(i->channel))
      label = params::label(true, static_cast<std::uint8_t>(ch->instrument.kind()), id);
  }
  // A device parameter without any label reads as the fixed word rather than an empty text.
  return label.empty() ? fixed_word(id) : label;
}

std::string target_label(const model::Project& project, const model::ParamTarget& target) {
  // A channel named Bass with the id "pan" reads "Bass · 声像".
  return fmt::format("{} · {}", owner_text(project, target), param_label(project, target));
}

}  // namespace tavrin::app::automation
