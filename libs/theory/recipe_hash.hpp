// The two small rules every recipe generator shares: a float gate turned into thousandths and a
// gated note length, and the seeded hash from which every random choice of a render derives.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tavrin::theory::recipe {

// The seeded hash H(seed; a, b, ...) over one or more values (an empty list hashes the seed alone).
// Built from the SplitMix64 finaliser and the stream constants of the theory core's noise source.
std::uint64_t seeded_hash(std::uint64_t seed, std::initializer_list<std::uint64_t> values);

// A float gate as thousandths: `fallback` when the value is not finite, otherwise the value clamped to
// lo..hi, times 1000, rounded half away from zero and limited to 65535.
std::uint16_t gate_milli(float value, float lo, float hi, std::uint16_t fallback);

// A slot of `slot` ticks played at `gate` thousandths: slot × gate / 1000 rounded half up, at least 1.
std::int64_t gated_length(std::int64_t slot, std::uint16_t gate);

}  // namespace tavrin::theory::recipe
