// The five analysis bands shared by the spectrum, the band envelopes and the listen tools. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::analyze {

enum class Band : std::uint8_t { Low = 0, LowMid = 1, Mid = 2, HighMid = 3, High = 4 };

inline constexpr std::size_t kBandCount = 5;
inline constexpr std::array<Band, kBandCount> kBands = {Band::Low, Band::LowMid, Band::Mid, Band::HighMid,
                                                        Band::High};

struct BandInfo {
  std::string_view label;  // "low", "low-mid", …
  double low_hz;           // inclusive
  double high_hz;          // exclusive
};

inline constexpr std::array<BandInfo, kBandCount> kBandInfo = {{
    {"low", 20.0, 120.0},
    {"low-mid", 120.0, 500.0},
    {"mid", 500.0, 2000.0},
    {"high-mid", 2000.0, 6000.0},
    {"high", 6000.0, 20000.0},
}};

constexpr std::size_t band_index(Band b) noexcept {
  return static_cast<std::size_t>(b);
}
constexpr const BandInfo& band_info(Band b) noexcept {
  return kBandInfo[band_index(b)];
}
constexpr std::string_view band_label(Band b) noexcept {
  return band_info(b).label;
}

// The band whose half-open range holds `hz`, or none (below 20 Hz, at or above 20 kHz, NaN).
constexpr std::optional<Band> band_of(double hz) noexcept {
  for (Band b : kBands) {
    if (hz >= band_info(b).low_hz && hz < band_info(b).high_hz) return b;
  }
  return std::nullopt;
}

}  // namespace tavrin::analyze
