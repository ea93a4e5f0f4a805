/*
 * Decides what the preset dialog says and does, without any window code. Each function branches on
 * the purpose: a save target (instrument, effect or chain) or a rename. The texts are looked up in
 * the current project, with fallbacks for a channel, effect or strip that has gone. `preset_taken`
 * is the shared rule behind the warning, the button label and the overwrite flag that
 * `commit_preset` gives the store.
 */
#include "dialogs/preset_save.hpp"

#include <fmt/format.h>

#include <system_error>

#include "agent/presets/presets_store.hpp"
#include "agent/steps.hpp"
#include "base/text.hpp"
#include "panels/param_text.hpp"
#include "state/app_state.hpp"
#include "widgets/theme.hpp"

namespace fs = std::filesystem;

namespace tavrin::app::dialogs {
namespace {

namespace ap = agent::presets;

// `track` is written only when the effect is found; on a null result it keeps its earlier value.
const model::EffectSlot* find_slot(const model::Project& project, const model::EffectId& id,
                                   model::MixerTrackRef* track = nullptr) {
  const auto at = project.effect(id);
  if (!at) return nullptr;
  if (track != nullptr) *track = at->track;
  return at->slot;
}

}  // namespace

ap::PresetKind purpose_kind(const PresetPurpose& purpose) noexcept {
  if (const auto* target = std::get_if<SaveTarget>(&purpose)) return target->kind();
  return std::get<PresetRename>(purpose).kind;
}

std::string_view preset_kind_name(ap::PresetKind kind) noexcept {
  switch (kind) {
    case ap::PresetKind::Instrument:
      return "音源预设";
    case ap::PresetKind::Effect:
      return "效果预设";
    case ap::PresetKind::Chain:
      return "效果链预设";
  }
  // Reached only by a value outside the listed kinds. Leaving out a default label lets the
  // compiler warn when a kind is added.
  return "预设";
}

std::string default_preset_name(const model::Project& project, const PresetPurpose& purpose) {
  if (const auto* rename = std::get_if<PresetRename>(&purpose)) return rename->name;
  const SaveTarget& target = std::get<SaveTarget>(purpose);
  if (const auto* t = std::get_if<SaveTarget::Instrument>(&target.value)) {
    const model::Channel* c = project.channel(t->channel);
    // An empty name leaves the save button disabled until something is typed.
    return c != nullptr ? c->name : std::string();
  }
  if (const auto* t = std::get_if<SaveTarget::Effect>(&target.value)) {
    const model::EffectSlot* slot = find_slot(project, t->effect);
    return slot != nullptr ? std::string(params::effect_title(slot->kind)) : std::string();
  }
  // With the two other alternatives ruled out, `std::get` expects a chain; a further target type
  // would make it throw here.
  return fmt::format("{} 链", strip_name(project, std::get<SaveTarget::Chain>(target.value).track));
}

std::string_view preset_title(const PresetPurpose& purpose) noexcept {
  return std::holds_alternative<SaveTarget>(purpose) ? "存为预设" : "给预设改名";
}

std::string preset_description(const model::Project& project, const PresetPurpose& purpose) {
  if (const auto* rename = std::get_if<PresetRename>(&purpose)) {
    return fmt::format("我的预设 · {}「{}」", preset_kind_name(rename->kind), rename->name);
  }
  const SaveTarget& target = std::get<SaveTarget>(purpose);
  if (const auto* t = std::get_if<SaveTarget::Instrument>(&target.value)) {
    const model::Channel* c = project.channel(t->channel);
    // A channel that is gone is shown by its id, so the line still says what was meant.
    return fmt::format("通道 {} 的音源和参数", c != nullptr ? c->name : t->channel.text());
  }
  if (const auto* t = std::get_if<SaveTarget::Effect>(&target.value)) {
    model::MixerTrackRef track;
    const model::EffectSlot* slot = find_slot(project, t->effect, &track);
    // Must come before `track` is used, because the lookup fills it only on success.
    if (slot == nullptr) return fmt::format("效果 {}", t->effect.text());
    return fmt::format("{} 的{}", strip_name(project, track), params::effect_title(slot->kind));
  }
  const model::MixerTrackRef track = std::get<SaveTarget::Chain>(target.value).track;
  const model::MixerTrack* strip = project.mixer_track(track);
  return fmt::format("{} 的整条效果链（{} 个效果）", strip_name(project, track),
                     strip != nullptr ? strip->effects.size() : 0);
}

bool preset_taken(const fs::path& presets_dir, const PresetPurpose& purpose, std::string_view typed) {
  const std::string name(base::trim(typed));
  if (name.empty()) return false;
  if (const auto* rename = std::get_if<PresetRename>(&purpose)) {
    // Renaming "Lead" to "lead" is not a clash: on a file system that ignores case, the existence
    // check below would find the preset's own file.
    if (base::to_lower(name) == base::to_lower(rename->name)) return false;
  }
  std::error_code ec;
  // The `error_code` form does not throw; a failed lookup counts as not taken.
  return fs::exists(ap::PresetStore(presets_dir).path(purpose_kind(purpose), name), ec);
}

PresetNote preset_note(const std::optional<std::string>& error, bool taken, const PresetPurpose& purpose) {
  const bool save = std::holds_alternative<SaveTarget>(purpose);
  // The order sets the priority: a refusal hides the replace warning, and the warning hides the
  // hint.
  if (error) return {*error, theme::kError};
  if (taken)
    return {fmt::format("我的预设里已经有这个名字，{}会替换它", save ? "保存" : "改名"), theme::kAccent};
  if (!save) return {"用到这个预设的工程不受影响：它们存的是参数，不是预设的名字", theme::kTextFaint};
  return {
      fmt::format("存进「我的预设」，以后每个工程都能载入（{}）", preset_kind_name(purpose_kind(purpose))),
      theme::kTextFaint};
}

std::string_view preset_button_label(const PresetPurpose& purpose, bool taken) noexcept {
  if (taken) return "替换";
  return std::holds_alternative<SaveTarget>(purpose) ? "保存" : "改名";
}

bool preset_button_enabled(std::string_view typed) {
  return !base::trim(typed).empty();
}

std::expected<void, std::string> commit_preset(AppState& state, const fs::path& presets_dir,
                                               const PresetPurpose& purpose, std::string_view typed) {
  // Asked again here instead of being passed in by the dialog, so the flag reflects the folder at
  // the moment of the commit.
  const bool overwrite = preset_taken(presets_dir, purpose, typed);
  const std::string trimmed(base::trim(typed));
  const ap::PresetStore store(presets_dir);
  if (const auto* target = std::get_if<SaveTarget>(&purpose)) {
    // The preset gets the text as typed, as the rename below does; `trimmed` serves the status
    // line alone.
    auto preset = target_preset(*target, state.project(), std::string(typed));
    if (!preset) return std::unexpected(std::string("没有可以存的内容"));
    if (auto saved = store.save(*preset, overwrite); !saved) return std::unexpected(saved.error().message());
    state.say(fmt::format("已存为{}「{}」", preset_kind_name(target->kind()), trimmed));
    return {};
  }
  const PresetRename& rename = std::get<PresetRename>(purpose);
  // The store looks up user presets by an id made from the old name, so "Lead" becomes
  // "user/Lead". A preset that can no longer be found ends the rename here with the store's text.
  auto stored = store.user_preset(rename.kind, fmt::format("user/{}", rename.name));
  if (!stored) return std::unexpected(stored.error());
  if (auto moved = store.rename(*stored, typed, overwrite); !moved)
    return std::unexpected(moved.error().message());
  state.say(fmt::format("预设改名：「{}」→「{}」", rename.name, trimmed));
  return {};
}

}  // namespace tavrin::app::dialogs
