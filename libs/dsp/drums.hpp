// Factory drum sounds: 17 synthesized drums (oscillators, a seeded noise source, state-variable filters and
// decaying envelopes), deterministic at any sample rate. Pure functions; any thread, never the audio thread
// (a run allocates its result). Caching lives in samples.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::dsp::drums {

// One row of the factory drum table.
struct DrumSound {
  std::string_view id;        // the full sample reference, "factory:drums/<name>"
  std::string_view name;      // display name
  std::string_view category;  // display category
  std::uint8_t choke = 0;     // choke group for a sampler built from this row; 0 = none
};

inline constexpr std::string_view kDrumPrefix = "factory:drums/";

// The 17 factory drums in library order.
extern const std::array<DrumSound, 17> SOUNDS;

// The canonical drum name for a written one (aliases such as "hihat" applied), or none when the name is
// not in the table. Case-sensitive.
std::optional<std::string_view> canonical_drum_name(std::string_view written) noexcept;

// Synthesizes the finished mono sound of a canonical drum name (the part of a SOUNDS id after the prefix)
// at `rate` Hz (at least 21 Hz). An unknown name gives an empty list.
std::vector<float> synthesize(std::string_view canonical_name, float rate);

// The recipes, each returning the finished mono sound.
std::vector<float> kick(float rate, float f0, float decay, float length, float click);
std::vector<float> snare(float rate, float f0, float tone_decay, float noise_decay, float snap);
std::vector<float> hat(float rate, float decay, float length);
std::vector<float> tom(float rate, float f0, float decay, float length);
std::vector<float> conga(float rate, float f0, float decay);
std::vector<float> clap(float rate);
std::vector<float> rim(float rate);
std::vector<float> cymbal(float rate);
std::vector<float> cowbell(float rate);
std::vector<float> clave(float rate);
std::vector<float> shaker(float rate);

// The common ending of every recipe: a raised-cosine fade-in of 0.25 ms (at least 2 samples), a squared
// fade-out of 6 ms ending in exactly 0, then scaling so the largest magnitude equals `peak`.
std::vector<float> finish(std::vector<float> samples, float rate, float peak);

// A bank of six band-limited square oscillators at inharmonic ratios (hats and cymbals).
class Metal {
 public:
  explicit Metal(float multiplier) noexcept;
  float tick(float rate) noexcept;

 private:
  std::array<double, 6> phases_;
  float multiplier_;
};

}  // namespace tavrin::dsp::drums
