/*
 * Works from a project passed in for the call and keeps nothing between calls, so an answer holds
 * only until the next edit. The enabled checks compare container sizes, while the labels and menu
 * rows look up positions or count references. For the delete dialog, delete_dialog_text counts
 * through content_patterns, which puts the channel's row in each pattern to has_content.
 */
#include "rack/menus.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tavrin::app::rack {

std::string track_label(std::size_t index, std::string_view name) {
  // The index is zero-based and the shown number is not: index 0 named "Bass" gives "混音轨 1 ·
  // Bass", while index 2 named "Track 7" gives just "混音轨 3". The prefixes include the space, so
  // "Tracks" still counts as a name of its own.
  if (name.empty() || name.starts_with("Track ") || name.starts_with("Insert ")) {
    return fmt::format("混音轨 {}", index + 1);
  }
  return fmt::format("混音轨 {} · {}", index + 1, name);
}

std::string length_label(std::uint32_t bars) {
  return fmt::format("{} 小节", bars);
}

std::vector<AddChannelItem> add_channel_items() {
  // The label and name views point at string literals, so they stay valid after the call; text
  // built at run time would dangle here.
  return {
      {"采样器（鼓）", "鼓", model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}})},
      {"SoundFont 乐器", "钢琴",
       model::Instrument(model::Instrument::SoundFont{"factory:soundfonts/GeneralUser-GS", 0, 0, {}})},
      {"合成器", "合成器", model::Instrument::synth()},
  };
}

bool can_add_channel(const model::Project& project) noexcept {
  return project.channels.size() < 128;
}

bool can_add_mixer_track(const model::Project& project) noexcept {
  return project.mixer.tracks.size() < 64;
}

std::vector<RowMenuItem> row_menu(const model::Project& project, const model::ChannelId& channel) {
  using A = RowMenuItem::Action;
  const std::size_t index = project.channel_index(channel).value_or(0);
  // Compared as index + 1 < count rather than against count - 1, which would wrap for an empty
  // project. With 3 channels, index 2 gives 3 < 3 and "下移" is disabled.
  const std::size_t count = project.channels.size();
  return {
      {A::Rename, "改名", true, false},
      {A::EditInPianoRoll, "在钢琴卷帘里编辑", true, false},
      {A::Separator, "", true, false},
      {A::MoveUp, "上移", index > 0, false},
      {A::MoveDown, "下移", index + 1 < count, false},
      {A::Separator, "", true, false},
      {A::Delete, "删除通道…", true, true},
  };
}

std::string delete_pattern_label(const model::Project& project, const model::PatternId& pattern) {
  const auto clips = std::count_if(project.playlist.clips.begin(), project.playlist.clips.end(),
                                   [&](const model::PatternClip& c) { return c.pattern == pattern; });
  if (clips > 0) return fmt::format("删除当前 Pattern（含 {} 个片段）", clips);
  return "删除当前 Pattern";
}

bool can_delete_pattern(const model::Project& project) noexcept {
  return project.patterns.size() > 1;
}

bool has_content(const model::PatternRow& row) noexcept {
  if (!row.notes.empty() || row.recipe) return true;
  // An off step with a changed velocity counts too, since deleting the row would lose that value.
  return std::any_of(row.steps.begin(), row.steps.end(),
                     [](const model::Step& s) { return s.on || s.velocity != 100; });
}

std::size_t content_patterns(const model::Project& project, const model::ChannelId& channel) {
  std::size_t n = 0;
  for (const auto& p : project.patterns) {
    // A pattern may hold no row for the channel, and a row that is there may be empty; neither is
    // counted.
    const auto row = p->rows.find(channel);
    if (row != p->rows.end() && has_content(row->second)) ++n;
  }
  return n;
}

std::optional<DeleteDialogText> delete_dialog_text(const model::Project& project,
                                                   const model::ChannelId& channel) {
  const model::Channel* c = project.channel(channel);
  if (c == nullptr) return std::nullopt;
  const std::size_t n = content_patterns(project, channel);
  DeleteDialogText text;
  text.title = fmt::format("删除通道「{}」？", c->name);
  text.body = n > 0
                  ? fmt::format("它在 {} 个 Pattern 里有内容，这些内容会一起删除。删除后可以用撤销恢复。", n)
                  : "它在任何 Pattern 里都没有内容。删除后可以用撤销恢复。";
  return text;
}

}  // namespace tavrin::app::rack
