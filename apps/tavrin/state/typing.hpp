// The computer keyboard as a piano: its state in the application state, its persisted settings and the
// key map. The key handling itself is on AppState (typing.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.hpp"
#include "model/ids.hpp"
#include "model/time.hpp"
#include "state/clock.hpp"

namespace tavrin::app {

// The grid for recorded notes.
enum class Quantize : std::uint8_t { Off = 0, Quarter = 1, Eighth = 2, Sixteenth = 3, ThirtySecond = 4 };

// "off", "quarter", "eighth", "sixteenth", "thirty_second".
std::string_view quantize_text(Quantize q) noexcept;
std::optional<Quantize> quantize_from_text(std::string_view text) noexcept;
// The grid in ticks (960, 480, 240, 120), none when off.
std::optional<model::Ticks> quantize_grid(Quantize q) noexcept;

// The "typing" part of settings.json.
struct TypingSettings {
  std::int8_t octave = 4;
  std::uint8_t velocity = 100;
  Quantize quantize = Quantize::Off;
  bool operator==(const TypingSettings&) const = default;
};

// Reads the "typing" object: missing keys keep their defaults, unknown keys are skipped; a repeated key,
// an out-of-range number or an unknown quantize text fails with the reader's text.
std::expected<TypingSettings, std::string> read_typing_settings(const base::Json& value);
// The typing part of a settings file (`Settings::load`: defaults when anything in the file is faulty).
TypingSettings load_typing_settings(const std::filesystem::path& settings_path);
// Loads the settings file, replaces its typing part and saves it (settings.hpp), the demo pace kept as
// the file holds it.
std::expected<void, std::string> save_typing_settings(const std::filesystem::path& settings_path,
                                                      const TypingSettings& settings);

// The semitone offset of a key of the map ("z" 12 … "u" 35), none for other keys.
std::optional<int> typing_key_offset(std::string_view key) noexcept;
// -1 for "-" and "down", +1 for "=" and "up", none for other keys.
std::optional<int> typing_octave_step(std::string_view key) noexcept;

struct HeldRecording {
  model::PatternId pattern;
  std::uint64_t take = 0;
  model::Ticks start = 0;  // inside the pattern
};

struct Held {
  std::string key;
  model::ChannelId channel;
  std::optional<HeldRecording> recording;
  std::uint64_t played_id = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
};

struct Played {
  std::uint64_t id = 0;
  model::ChannelId channel;
  Instant start{};
  std::optional<Duration> duration;  // none while the key is held
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
};

struct Typing {
  std::optional<std::uint64_t> take;
  std::vector<Held> held;     // press order
  std::deque<Played> played;  // the last 5 minutes, oldest first
  std::uint64_t next_played = 0;
  std::uint64_t next_take = 0;
  bool enabled = false;
  bool record = false;
  Quantize quantize = Quantize::Off;
  std::int8_t octave = 4;       // 0..=8
  std::uint8_t velocity = 100;  // 1..=127

  // Takes settings loaded at start-up, clamping the octave to 0..=8 and the velocity to 1..=127.
  void apply_settings(const TypingSettings& s);
  TypingSettings settings() const { return {octave, velocity, quantize}; }
};

}  // namespace tavrin::app
