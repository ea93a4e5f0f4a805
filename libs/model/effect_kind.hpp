// The fourteen effect kinds of a mixer insert slot and their tag texts. Any thread; constant data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::model {

enum class EffectKind : std::uint8_t {
  Eq,
  Filter,
  Delay,
  Reverb,
  Distortion,
  Compressor,
  Limiter,
  Timefx,
  Multiband,
  Saturation,
  Width,
  Transient,
  Sweeten,
  Volshaper,
};

inline constexpr std::size_t effect_kind_count = 14;

// Every kind, in declaration order.
inline constexpr std::array<EffectKind, effect_kind_count> all_effect_kinds{
    EffectKind::Eq,         EffectKind::Filter,     EffectKind::Delay,   EffectKind::Reverb,
    EffectKind::Distortion, EffectKind::Compressor, EffectKind::Limiter, EffectKind::Timefx,
    EffectKind::Multiband,  EffectKind::Saturation, EffectKind::Width,   EffectKind::Transient,
    EffectKind::Sweeten,    EffectKind::Volshaper,
};

inline constexpr std::array<std::string_view, effect_kind_count> effect_kind_tags{
    "eq",     "filter",    "delay",      "reverb", "distortion", "compressor", "limiter",
    "timefx", "multiband", "saturation", "width",  "transient",  "sweeten",    "volshaper",
};

// The kind's tag text in documents ("eq", "filter", ...).
constexpr std::string_view effect_kind_tag(EffectKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < effect_kind_count ? effect_kind_tags[i] : std::string_view{};
}

// The kind written by a tag text, compared byte for byte; none for any other text.
constexpr std::optional<EffectKind> effect_kind_from_tag(std::string_view tag) {
  for (std::size_t i = 0; i < effect_kind_count; ++i) {
    if (effect_kind_tags[i] == tag) return all_effect_kinds[i];
  }
  return std::nullopt;
}

inline constexpr std::array<std::string_view, effect_kind_count> effect_kind_names{
    "Parametric EQ", "Filter",        "Delay",
    "Reverb",        "Distortion",    "Compressor",
    "Limiter",       "TimeFX",        "Multiband Compressor",
    "Saturation",    "Stereo Width",  "Transient Shaper",
    "Sweeten",       "Volume Shaper",
};

// The kind's display name ("Parametric EQ", "Filter", ...).
constexpr std::string_view effect_kind_name(EffectKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < effect_kind_count ? effect_kind_names[i] : std::string_view{};
}

}  // namespace tavrin::model
