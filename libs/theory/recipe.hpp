// Recipes: a small JSON document of one of eight kinds (chords, drums, euclid, arp, bass, comp,
// melody, steps) that says how to generate the notes of one pattern row; its reader (with the
// standard decoding texts), its writer, and the renderer that turns a recipe and a context into
// notes and warnings. Pure functions; any thread; a render keeps no state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_read.hpp"
#include "theory/arp.hpp"
#include "theory/bass.hpp"
#include "theory/comp.hpp"
#include "theory/drum_templates.hpp"
#include "theory/pitch.hpp"
#include "theory/recipe_chords.hpp"
#include "theory/rhythm.hpp"
#include "theory/voicing.hpp"

namespace tavrin::theory::recipe {

// A note length in ticks (960 per quarter), written as a name ("1/16", "1/8t" ...) or a positive
// decimal count ("200").
struct Rate {
  std::int64_t ticks = 240;
  // Trimmed and lower-cased names first, then a positive integer with an optional "+"; otherwise
  // "不认识的速率「{text}」；可用的有 1/4、1/8、1/16、1/32、1/8t、1/16t、1/8.".
  static std::expected<Rate, std::string> try_from(std::string_view text);
  // The name for the seven named counts, else the decimal digits.
  std::string text() const;
  bool operator==(const Rate&) const = default;
};

struct ChordsRecipe {
  std::optional<std::string> progression;
  std::uint32_t bars_per_chord = 1;
  VoicingKind voicing = VoicingKind::Close;
  VoiceLeading voice_leading = VoiceLeading::Nearest;
  std::int32_t center = 60;
  std::optional<std::uint64_t> voices;
  std::optional<std::int32_t> bass_octave;
  bool cyclic = false;
  std::uint8_t velocity = 90;
  float gate = 1.0f;
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const ChordsRecipe&) const = default;
};

struct DrumsRecipe {
  std::string style = "house";
  std::optional<std::string> variant;
  float density = 0.5f;
  std::uint32_t fill_every = 0;
  drums::FillKind fill = drums::FillKind::Auto;
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const DrumsRecipe&) const = default;
};

struct EuclidRecipe {
  std::uint32_t hits = 3;
  std::uint32_t steps = 8;
  std::uint32_t rotation = 0;
  std::uint8_t pitch = 36;
  Rate step{240};
  std::uint8_t velocity = 100;
  float gate = 1.0f;
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const EuclidRecipe&) const = default;
};

struct ArpRecipe {
  std::optional<std::string> progression;
  std::uint32_t bars_per_chord = 1;
  arp::ArpMode mode = arp::ArpMode::Up;
  std::uint8_t octaves = 1;
  Rate rate{240};
  float gate = 0.8f;
  std::optional<std::uint32_t> steps;
  bool retrigger = true;
  std::uint8_t velocity = 100;
  std::optional<std::string> accent;
  bool no_repeat = false;
  VoicingKind voicing = VoicingKind::Close;
  VoiceLeading voice_leading = VoiceLeading::Nearest;
  std::int32_t center = 60;
  std::optional<std::uint64_t> voices;
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const ArpRecipe&) const = default;
};

struct BassRecipe {
  std::optional<std::string> progression;
  std::uint32_t bars_per_chord = 1;
  bass::BassPattern pattern = bass::BassPattern::RootWhole;
  std::int32_t center = 40;
  std::int32_t lowest = 28;
  std::int32_t highest = 55;
  float gate = 1.0f;
  std::uint8_t velocity = 100;
  std::optional<std::string> kick;
  float ghost_density = 0.0f;
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const BassRecipe&) const = default;
};

// The member defaults are the comp default record that a comp document starts from.
struct CompRecipe {
  std::optional<std::string> progression;
  std::uint32_t bars_per_chord = 1;
  comp::Texture texture = comp::Texture::Block;
  VoicingKind voicing = VoicingKind::Close;
  VoiceLeading voice_leading = VoiceLeading::Nearest;
  std::int32_t center = 60;
  std::optional<std::uint64_t> voices;
  std::uint8_t velocity = 90;
  std::optional<float> gate;
  std::string strum_pattern = "x...x.x...x.x.x.";
  std::string strum_directions = "DDUUDU";
  float strum_spread_ms = 12.0f;
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const CompRecipe&) const = default;
};

struct MelodyRecipe {
  std::string text;
  std::int32_t transpose = 0;
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const MelodyRecipe&) const = default;
};

struct StepsRecipe {
  std::string rows;
  Rate step{240};
  HumanizeLevel humanize = HumanizeLevel::Off;
  bool operator==(const StepsRecipe&) const = default;
};

// The result of a render: notes sorted by (start, pitch, length, velocity), each inside the render,
// and the warnings in the order they were found.
struct Rendered {
  std::vector<TNote> notes;
  std::vector<Warning> warnings;
};

// The most notes one render may make. A recipe whose rate or chord count would make more fails with
// "这个配方要生成约 {n} 个音符，超过一次最多 {limit} 个；请减少小节数或加大步长" before generating anything.
inline constexpr std::uint64_t kMaxRenderNotes = 4'000'000;

// The kinds in declaration order: "chords", "drums", "euclid", "arp", "bass", "comp", "melody", "steps".
std::span<const std::string_view> recipe_kind_names();

struct Recipe {
  std::variant<ChordsRecipe, DrumsRecipe, EuclidRecipe, ArpRecipe, BassRecipe, CompRecipe, MelodyRecipe,
               StepsRecipe>
      kind;

  // The kind's tag text.
  std::string_view tag() const;

  // Reads a recipe from a JSON object ({"type": "arp", ...}) or array (["euclid", 5, 8]); fails with
  // the one-line decoding text of the first fault. Values are taken as given, never clamped.
  static std::expected<Recipe, std::string> read(const base::Json& value);

  // A JSON object: "type" first, then every field of the kind in declaration order.
  base::Json write() const;

  // Renders the recipe in the context; fails with a Chinese text for the faults that stop a render.
  std::expected<Rendered, std::string> try_render(const Context& context) const;

  bool operator==(const Recipe&) const = default;
};

}  // namespace tavrin::theory::recipe
