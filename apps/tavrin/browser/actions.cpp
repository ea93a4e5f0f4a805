/*
 * Turns a sound entry, a click count and the current selection into plain values that describe
 * what should happen; nothing here plays a sound or touches the project.
 */
#include "browser/actions.hpp"

namespace tavrin::app::browser {

AuditionRequest audition_request(const SoundEntry& entry) {
  AuditionRequest r;
  r.instrument = entry.instrument;
  if (entry.category == SoundCategory::Drum) {
    r.pitches = {60};
  } else {
    r.pitches = {60, 64, 67};
  }
  r.duration = PreviewLength{1, 500'000'000};
  return r;
}

RowClick row_click(unsigned clicks) noexcept {
  return clicks == 2 ? RowClick::Apply : RowClick::Audition;
}

std::optional<model::ChannelId> apply_target(bool replace, const std::optional<model::ChannelId>& selected) {
  if (replace && selected) return selected;
  return std::nullopt;
}

SoundMenu sound_menu(const SoundEntry& entry, bool has_selected_channel) {
  using A = SoundMenuRow::Action;
  SoundMenu menu;
  menu.rows = {
      {A::Audition, "试听", true},
      {A::Separator, "", true},
      {A::Replace, "换到选中的通道（保留音符）", has_selected_channel},
      {A::AddChannel, "添加为新通道", true},
  };
  constexpr std::string_view user = "user/";
  // The id "user/Warm" yields "Warm"; for other ids the field stays empty, which tells the menu to
  // leave out the management entries.
  if (std::string_view(entry.id).starts_with(user)) menu.manage_preset = entry.id.substr(user.size());
  return menu;
}

}  // namespace tavrin::app::browser
