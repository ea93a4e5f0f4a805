// The preset file: a named instrument, one effect or a whole effect chain, as JSON text.
//
// `Preset::parse` reads a file's text (every problem becomes one message text), `Preset::json_text` gives
// the written form the store saves, `Preset::summary` the one-line description the browser, menus and
// agent tools show, and `Preset::chain` / `Preset::effect` turn mixer effect slots into presets.
//
// Threads: plain values and functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_read.hpp"
#include "model/effect_kind.hpp"
#include "model/project.hpp"

namespace tavrin::agent::presets {

// The current (and highest) preset file format.
inline constexpr std::uint32_t kPresetFormat = 1;

// What a preset holds, in this order. The words "instrument", "effect", "chain" are its JSON form and the
// names of the store's kind folders.
enum class PresetKind : std::uint8_t { Instrument, Effect, Chain };
inline constexpr PresetKind kAllPresetKinds[] = {PresetKind::Instrument, PresetKind::Effect,
                                                 PresetKind::Chain};

// "instrument", "effect" or "chain".
std::string_view preset_kind_tag(PresetKind kind) noexcept;
// The kind a word names (exact, lower case), or none.
std::optional<PresetKind> preset_kind_from_tag(std::string_view tag) noexcept;

// A tool argument's optional preset kind: JSON null gives none; otherwise one of the three strings (an
// unknown one is reported with the three allowed values). Absence is the caller's (the field's default).
base::ReadResult<std::optional<PresetKind>> read_optional_preset_kind(const base::Json& v);

// The argument schema of a preset kind, registered once under this definition name:
// {"oneOf":[{"type":"string","const":"instrument","description":...}, ...],"description":"What a preset
// holds."}
inline constexpr std::string_view kPresetKindDefinitionName = "PresetKind";
base::Json preset_kind_definition();

// One effect of an effect or chain preset. `kind` stays text so that a file naming an effect this
// version lacks still loads; such an entry is dropped only when the preset is turned into effects.
struct EffectPreset {
  std::string kind;  // "eq", "compressor", ...
  bool enabled = true;
  model::ParamMap params;
  friend bool operator==(const EffectPreset&, const EffectPreset&) = default;
};

// The content: an instrument, one effect, or a chain (first entry first in the signal path).
using PresetBody = std::variant<model::Instrument, EffectPreset, std::vector<EffectPreset>>;

struct Preset {
  std::uint32_t format = kPresetFormat;  // as read; everything built or written has 1
  std::string name;
  PresetBody body;

  PresetKind kind() const noexcept { return static_cast<PresetKind>(body.index()); }

  // Reads a preset file's text. The messages: "不是预设文件：{}" (not JSON), "预设是更新版本的软件存的
  // （格式 {}，这个版本只认到 {}）" (format above 1, checked first), "预设文件坏了：{}" (does not decode).
  static std::expected<Preset, std::string> parse(std::string_view text);

  // A chain preset of the slots in order (callers refuse an empty chain first); format 1, name unchanged.
  static Preset chain(std::string name, std::span<const model::EffectSlot> slots);
  // An effect preset of one slot.
  static Preset effect(std::string name, const model::EffectSlot& slot);

  // One line describing the content: "采样器 · kick", "SoundFont · bank 0 program 4", "合成器",
  // "合成器 · Sub Bass", "compressor", "3 个效果：eq → compressor → limiter".
  std::string summary() const;

  // The written form: two-space pretty JSON, keys "format" (always 1), "name", "kind", then the content
  // key; parameters in id order as shortest 32-bit floats; no newline at the end. Never fails: a
  // parameter value that is not a number is left out (it would read as the default), an infinite one is
  // written as the largest finite 32-bit float of its sign (it would clamp the same way).
  std::string json_text() const;

  friend bool operator==(const Preset&, const Preset&) = default;
};

// The effect kind's JSON name as the project file writes it ("eq", "compressor", ...).
std::string kind_id(model::EffectKind kind);

}  // namespace tavrin::agent::presets
