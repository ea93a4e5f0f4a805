/*
 * Turns the project, the factory presets and the sound library into menu rows and short display
 * texts, changing none of them. A selectable row's value is a position in its source list, or a
 * one-based track number for the sidechain, and PanelState's commands take that number back. Rows
 * therefore hold good only while the list they were built from stays the same. The text functions
 * fall back step by step from a library name to something made from the reference itself.
 */
#include "device/menus.hpp"

#include <fmt/format.h>

#include "device/laws.hpp"
#include "dsp/presets.hpp"
#include "model/routing.hpp"
#include "panels/param_edit.hpp"
#include "panels/param_text.hpp"

namespace tavrin::app::device {

std::vector<MenuRow> choice_rows(const std::optional<ShownParam>& shown) {
  std::vector<MenuRow> rows;
  if (!shown || shown->desc == nullptr) return rows;
  const std::size_t selected = selected_index(*shown->desc, shown->value);
  for (std::size_t i = 0; i < shown->desc->choices.size(); ++i) {
    // The row keeps the choice's index, which PanelState::choose later stores as the parameter's
    // value.
    rows.push_back({false, params::choice_label(shown->owner == 1, shown->kind, *shown->desc, i),
                    i == selected, true, i});
  }
  return rows;
}

std::string_view category_zh(std::string_view c) noexcept {
  if (c == "Lead") return "主音";
  if (c == "Bass") return "贝斯";
  if (c == "Pluck") return "拨弦";
  if (c == "Pad") return "铺底";
  if (c == "Keys") return "键盘";
  if (c == "FX") return "效果";
  // The view returned here is the caller's own, so it must not outlive the argument.
  return c;
}

std::vector<MenuRow> synth_preset_rows(std::string_view current) {
  std::vector<MenuRow> rows;
  const auto presets = dsp::synth_presets();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // A header appears wherever the category differs from the preset before, so a category split
    // in two would get two headers. Categories Lead, Lead, Bass give header, 0, 1, header, 2. A
    // header's value is 0 like the first preset's, so only the header flag tells them apart.
    if (i == 0 || presets[i].category != presets[i - 1].category)
      rows.push_back({true, std::string(category_zh(presets[i].category)), false, true, 0});
    rows.push_back({false, std::string(presets[i].name), presets[i].name == current, true, i});
  }
  return rows;
}

std::string synth_preset_text(const model::Instrument::SynthPatch& synth) {
  // This first answer stands only for a name the preset table lacks; for a known preset the
  // comparison below replaces it.
  bool modified = !synth.params.empty();
  if (const dsp::SynthPreset* p = dsp::find_synth_preset(synth.preset)) {
    const auto table = model::synth_params();
    // Both sides are resolved against the same table, so stored parameters alone do not mark a
    // preset as modified.
    modified = model::resolved_params(table, synth.params) != model::resolved_params(table, p->param_map());
  }
  std::string out = synth.preset.empty() ? std::string("未命名") : synth.preset;
  if (modified) out += "（已修改）";
  return out;
}

std::size_t step_preset(std::string_view current, int step) {
  const auto presets = dsp::synth_presets();
  // Signed, because i + step can be negative. With n = 10, a step of -1 from 0 gives -1 % 10 = -1,
  // then 9; a step of +1 from 9 gives 0.
  const auto n = static_cast<long>(presets.size());
  // Avoids a remainder by zero; apply_synth_preset then rejects the 0 as out of range.
  if (n == 0) return 0;
  for (long i = 0; i < n; ++i) {
    if (presets[static_cast<std::size_t>(i)].name == current)
      return static_cast<std::size_t>(((i + step) % n + n) % n);
  }
  return step < 0 ? static_cast<std::size_t>(n - 1) : 0;
}

std::string sample_name(std::span<const SoundEntry> library, std::string_view ref) {
  // The library is asked before the empty check, and the first sampler entry with this reference
  // wins.
  for (const SoundEntry& e : library) {
    const auto* s = std::get_if<model::Instrument::Sampler>(&e.instrument.value);
    if (s != nullptr && s->sample_ref == ref) return e.name;
  }
  if (ref.empty()) return "未选择";
  // For "drums/kick.wav" the slash is at 5 and "kick.wav" remains; without a slash the whole
  // reference is shown.
  const auto slash = ref.rfind('/');
  return std::string(slash == std::string_view::npos ? ref : ref.substr(slash + 1));
}

std::string bank_program_text(const model::Instrument::SoundFont& sf) {
  return fmt::format("bank {} · program {}", sf.bank, sf.program);
}

std::string soundfont_name(std::span<const SoundEntry> library, const model::Instrument::SoundFont& sf) {
  for (const SoundEntry& e : library) {
    const auto* s = std::get_if<model::Instrument::SoundFont>(&e.instrument.value);
    // File, bank and program must all match, since one file can hold many programs.
    if (s != nullptr && s->sf_ref == sf.sf_ref && s->bank == sf.bank && s->program == sf.program)
      return e.name;
  }
  return bank_program_text(sf);
}

std::vector<MenuRow> sample_rows(std::span<const SoundEntry> library, std::string_view current_ref) {
  std::vector<MenuRow> rows;
  for (std::size_t i = 0; i < library.size(); ++i) {
    const SoundEntry& e = library[i];
    const auto* s = std::get_if<model::Instrument::Sampler>(&e.instrument.value);
    if (e.category != SoundCategory::Drum || s == nullptr) continue;
    // The value is the index in the whole library, not among the rows: if entry 0 is skipped, the
    // first row has value 1.
    rows.push_back({false, e.name, s->sample_ref == current_ref, true, i});
  }
  return rows;
}

std::vector<MenuRow> sidechain_rows(const model::Project& project, const model::EffectId& effect) {
  std::vector<MenuRow> rows;
  const auto at = project.effect(effect);
  if (!at) return rows;
  // The source is a zero-based track index, while row values count from one to leave 0 for no
  // source.
  const auto source = model::routing::sidechain_source(*at->slot);
  rows.push_back({false, "无（听自己的输入）", !source, true, 0});
  const auto& tracks = project.mixer.tracks;
  for (std::size_t j = 0; j < tracks.size(); ++j) {
    const std::size_t n = j + 1;
    MenuRow row{false, fmt::format("{} · {}", n, tracks[j]->name), source && *source == j, true, n};
    if (!at->track.is_master()) {
      const std::size_t k = at->track.index;
      // Leaves out the effect's own track without renumbering: an effect on the second of three
      // tracks gets the values 0, 1 and 3. Effects on the master skip both this and the loop
      // check.
      if (j == k) continue;
      if (auto loop = params::routing_loop(tracks, j, k)) {
        row.label = fmt::format("{} · {}（{}）", n, tracks[j]->name, *loop);
        row.enabled = false;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string sidechain_text(const model::Project& project, const model::EffectId& effect) {
  const auto at = project.effect(effect);
  const auto source = at ? model::routing::sidechain_source(*at->slot) : std::nullopt;
  if (!source) return "无（听自己的输入）";
  // Must precede the name lookup, which would read past the tracks. Index 4 with three tracks
  // shows as 混音轨 5.
  if (*source >= project.mixer.tracks.size()) return fmt::format("混音轨 {}", *source + 1);
  return fmt::format("{} · 混音轨 {}", project.mixer.tracks[*source]->name, *source + 1);
}

std::string_view effect_icon(model::EffectKind kind) noexcept {
  // Indexed by the enum's numeric value, so the order must follow EffectKind; a kind past the end
  // gets the first icon.
  static constexpr std::string_view kIcons[] = {
      "sliders-vertical", "funnel",         "activity", "waves",         "zap",
      "trending-up",      "shield",         "timer",    "layers",        "flame",
      "move-horizontal",  "audio-waveform", "sparkles", "audio-waveform"};
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(kIcons) ? kIcons[i] : std::string_view("sliders-vertical");
}

std::string_view bypass_tooltip(bool bypassed) noexcept {
  return bypassed ? "旁路：开（效果不处理信号）" : "旁路：关（效果在信号路径里）";
}

}  // namespace tavrin::app::device
