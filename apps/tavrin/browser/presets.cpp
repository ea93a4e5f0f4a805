/*
 * Turns a save target into a preset, a menu, an edit or a deletion, working from the project and a
 * presets folder. Menu building takes two steps: preset_menu sorts the stored presets into factory
 * and user lists, and preset_menu_rows flattens both into rows whose load index runs through
 * factory first, then user. Loading gathers its operations and warnings before it edits, so a
 * refusal leaves the project as it was. The folder is read anew on every call that needs it;
 * PresetsWatch alone keeps state, to tell when the browser's list is stale.
 */
#include "browser/presets.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "agent/presets/presets_convert.hpp"
#include "base/text.hpp"
#include "state/app_state.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {
namespace {

namespace ap = agent::presets;

// The slot is borrowed from the project, so don't hold it across an edit. Null means there is no
// such effect.
const model::EffectSlot* find_slot(const model::Project& project, const model::EffectId& id) {
  const auto at = project.effect(id);
  return at ? at->slot : nullptr;
}

// No value means "don't filter", which suits instrument and chain targets. A missing slot must
// still yield a value, or its menu would list effect presets of every kind.
std::optional<std::string> effect_kind_of(const model::Project& project, const SaveTarget& target) {
  const auto* effect = std::get_if<SaveTarget::Effect>(&target.value);
  if (effect == nullptr) return std::nullopt;
  const model::EffectSlot* slot = find_slot(project, effect->effect);
  if (slot == nullptr) return std::string();  // gone: matches no preset
  return ap::kind_id(slot->kind);
}

PresetMenuRow row(PresetMenuRow::Kind kind, std::string label, bool enabled = true) {
  PresetMenuRow r;
  r.kind = kind;
  r.label = std::move(label);
  r.enabled = enabled;
  return r;
}

}  // namespace

std::optional<ap::Preset> target_preset(const SaveTarget& target, const model::Project& project,
                                        std::string name) {
  if (const auto* t = std::get_if<SaveTarget::Instrument>(&target.value)) {
    const model::Channel* channel = project.channel(t->channel);
    if (channel == nullptr) return std::nullopt;
    return ap::Preset{ap::kPresetFormat, std::move(name), channel->instrument};
  }
  if (const auto* t = std::get_if<SaveTarget::Effect>(&target.value)) {
    const model::EffectSlot* slot = find_slot(project, t->effect);
    if (slot == nullptr) return std::nullopt;
    return ap::Preset::effect(std::move(name), *slot);
  }
  // The other two alternatives have returned by now, so std::get cannot miss. A new alternative in
  // SaveTarget needs its own branch above, or this throws.
  const auto& chain = std::get<SaveTarget::Chain>(target.value);
  const model::MixerTrack* track = project.mixer_track(chain.track);
  // The null test must come first, since the second half dereferences the track.
  if (track == nullptr || track->effects.empty()) return std::nullopt;
  return ap::Preset::chain(std::move(name), track->effects);
}

PresetMenu preset_menu(const model::Project& project, const fs::path& presets_dir, const SaveTarget& target) {
  PresetMenu menu;
  // Builds the preset and discards it, so the menu offers saving under the very rule that saving
  // follows.
  menu.can_save = target_preset(target, project, "").has_value();
  const std::optional<std::string> effect_kind = effect_kind_of(project, target);
  // Entries that pass the filter are moved out of the listing and keep its order within both
  // lists.
  for (auto& stored : ap::PresetStore(presets_dir).list(target.kind()).presets) {
    if (effect_kind) {
      const auto* effect = std::get_if<ap::EffectPreset>(&stored.preset.body);
      if (effect == nullptr || effect->kind != *effect_kind) continue;
    }
    (stored.origin == ap::Origin::Factory ? menu.factory : menu.user).push_back(std::move(stored));
  }
  return menu;
}

std::vector<PresetMenuRow> manage_rows(std::string_view preset_name) {
  PresetMenuRow rename = row(PresetMenuRow::Kind::Rename, "改名…");
  // The label is the same for every preset, so the name travels with the row to say which one is
  // meant.
  rename.preset_name = std::string(preset_name);
  PresetMenuRow remove = row(PresetMenuRow::Kind::Delete, "删除");
  remove.danger = true;
  remove.preset_name = std::string(preset_name);
  return {std::move(rename), std::move(remove)};
}

std::vector<PresetMenuRow> preset_menu_rows(const PresetMenu& menu) {
  using K = PresetMenuRow::Kind;
  std::vector<PresetMenuRow> rows;
  rows.push_back(row(K::Save, "存为预设…", menu.can_save));
  rows.push_back(row(K::Separator, ""));
  if (!menu.factory.empty()) {
    rows.push_back(row(K::Header, fmt::format("载入 · {}", "出厂预设")));
    for (std::size_t i = 0; i < menu.factory.size(); ++i) {
      PresetMenuRow r = row(K::Load, menu.factory[i].preset.name);
      r.load = i;
      rows.push_back(std::move(r));
    }
  }
  // Unlike the factory heading, this one appears even when its list is empty.
  rows.push_back(row(K::Header, fmt::format("载入 · {}", "我的预设")));
  if (menu.user.empty()) rows.push_back(row(K::Nothing, "还没有存过", false));
  for (std::size_t i = 0; i < menu.user.size(); ++i) {
    PresetMenuRow r = row(K::Load, menu.user[i].preset.name);
    // User indexes continue after the factory ones: with 5 factory and 2 user presets these rows
    // carry 5 and 6, and taking off factory.size() gives the position in the user list.
    r.load = menu.factory.size() + i;
    rows.push_back(std::move(r));
  }
  if (!menu.user.empty()) {
    rows.push_back(row(K::Separator, ""));
    PresetMenuRow manage = row(K::Manage, "管理我的预设");
    for (const auto& stored : menu.user) {
      PresetMenuRow one = row(K::ManagePreset, stored.preset.name);
      one.preset_name = stored.preset.name;
      one.children = manage_rows(stored.preset.name);
      manage.children.push_back(std::move(one));
    }
    rows.push_back(std::move(manage));
  }
  return rows;
}

bool load_preset(AppState& state, const ap::Stored& stored, const SaveTarget& target) {
  const model::Project& project = state.project();
  const ap::Preset& preset = stored.preset;
  const std::string label = fmt::format("载入预设「{}」", preset.name);
  std::vector<std::string> warnings;
  std::vector<model::Op> ops;
  std::optional<std::string> reason;

  // This test has to come first: once the kinds agree, the std::get calls on preset.body below
  // pick the alternative that is there. It relies on SaveTarget's alternatives standing in the
  // order of PresetKind, because kind() casts the variant's index.
  if (preset.kind() != target.kind()) {
    reason = "预设的类型和这里不一样";
  } else if (const auto* t = std::get_if<SaveTarget::Instrument>(&target.value)) {
    if (project.channel(t->channel) == nullptr) {
      reason = "通道不在了";
    } else {
      model::op::SetInstrument set;
      set.channel = t->channel;
      set.instrument = ap::instrument_of(std::get<model::Instrument>(preset.body), warnings);
      ops.emplace_back(std::move(set));
    }
  } else if (const auto* t = std::get_if<SaveTarget::Effect>(&target.value)) {
    const model::EffectSlot* slot = find_slot(project, t->effect);
    if (slot == nullptr) {
      reason = "效果不在了";
    } else {
      const auto& entry = std::get<ap::EffectPreset>(preset.body);
      // effects_of works on a list, so the single entry goes in as a span of length one. An empty
      // result means the entry was not usable, and the warnings then serve as the reason.
      const auto known = ap::effects_of(std::span(&entry, 1), warnings);
      if (known.empty()) {
        reason = base::join(warnings, "；");
      } else if (known.front().kind != slot->kind) {
        reason = "预设是另一种效果的";
      } else if (auto op = ap::effect_ops(*slot, known.front().params, known.front().enabled)) {
        // When effect_ops gives no operation, the list stays empty and the load still counts as a
        // success.
        ops.push_back(std::move(*op));
      }
    }
  } else {
    const auto& chain = std::get<SaveTarget::Chain>(target.value);
    if (project.mixer_track(chain.track) == nullptr) {
      reason = "混音轨不在了";
    } else {
      // Entries left out here only add warnings and the rest of the chain still loads, whereas a
      // single effect that is left out refuses the load.
      const auto known = ap::effects_of(std::get<std::vector<ap::EffectPreset>>(preset.body), warnings);
      ops = ap::chain_ops(project, chain.track, known);
    }
  }

  if (reason) {
    state.say_error(fmt::format("载入不了「{}」：{}", preset.name, *reason));
    return false;
  }
  // An empty list skips the edit, so a load that changes nothing doesn't go through edit_batch.
  if (!ops.empty() && !state.edit_batch(std::move(ops), label)) {
    state.say_error(fmt::format("载入预设失败：{}", preset.name));
    return false;
  }
  if (warnings.empty()) {
    state.say(fmt::format("已{}", label));
  } else {
    // Only the first warning fits the message; further ones are not shown.
    state.say(fmt::format("{}：{}", label, warnings.front()));
  }
  return true;
}

bool delete_user_preset(AppState& state, const fs::path& presets_dir, ap::PresetKind kind,
                        std::string_view name) {
  const ap::PresetStore store(presets_dir);
  // The lookup uses the store's id form, so "Mine" becomes "user/Mine". A failure here leaves the
  // file where it is.
  auto stored = store.user_preset(kind, fmt::format("user/{}", name));
  if (!stored) {
    state.say_error(fmt::format("删除不了「{}」：{}", name, stored.error()));
    return false;
  }
  if (auto moved = store.remove(*stored); !moved) {
    state.say_error(fmt::format("删除不了「{}」：{}", name, moved.error()));
    return false;
  }
  state.say(fmt::format("已删除预设「{}」（文件移到了预设文件夹的 {}）", name, ".trash"));
  return true;
}

std::vector<SoundEntry> instrument_sounds(std::span<const ap::Stored> stored) {
  std::vector<SoundEntry> out;
  for (const auto& s : stored) {
    const auto* instrument = std::get_if<model::Instrument>(&s.preset.body);
    if (instrument == nullptr) continue;
    // What gets dropped is not reported while listing; load_preset gives such warnings when the
    // preset is loaded.
    std::vector<std::string> dropped;
    SoundEntry e;
    e.id = s.id();
    e.name = s.preset.name;
    e.group = s.origin == ap::Origin::Factory ? "出厂预设" : "我存的";
    e.detail = s.preset.summary();
    e.instrument = ap::instrument_of(*instrument, dropped);
    e.category = SoundCategory::Preset;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<SoundEntry> browser_sounds(const fs::path& presets_dir, std::span<const SoundEntry> factory) {
  // The listing needs a name because instrument_sounds takes a span, which must not outlive the
  // vector behind it.
  const auto listing = ap::PresetStore(presets_dir).list(ap::PresetKind::Instrument);
  std::vector<SoundEntry> sounds = instrument_sounds(listing.presets);
  sounds.insert(sounds.end(), factory.begin(), factory.end());
  return sounds;
}

bool PresetsWatch::due(const fs::path& presets_dir, bool list_empty) {
  std::error_code ec;
  // An unreadable or absent folder counts as "no time". Two such results compare equal, so a
  // folder that stays absent is no change, while its appearance is one.
  std::optional<fs::file_time_type> mtime = fs::last_write_time(presets_dir / "instrument", ec);
  if (ec) mtime.reset();
  // dir_ is unset before the first call, which makes that call due.
  const bool same = dir_ && std::equal(dir_->begin(), dir_->end(), presets_dir.begin(), presets_dir.end()) &&
                    mtime == mtime_;
  if (same && !list_empty) return false;
  // The new state is stored before any rebuild happens, so a caller that gets true must rebuild:
  // with a non-empty list the next call returns false.
  dir_ = presets_dir;
  mtime_ = mtime;
  return true;
}

}  // namespace tavrin::app
