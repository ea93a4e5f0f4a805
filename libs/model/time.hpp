// Musical time: ticks, the time signature and the "bar:beat:tick" position texts. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavrin::model {

// A signed count of ticks; every position and length of the song is in ticks.
using Ticks = std::int64_t;

inline constexpr Ticks kTicksPerQuarter = 960;
inline constexpr Ticks kTicksPerWhole = 3840;

// Why a position text could not be turned into ticks.
class TimeError {
 public:
  enum class Kind : std::uint8_t { Unreadable, BeatOutside, TickOutside };

  static TimeError unreadable(std::string text) { return TimeError(Kind::Unreadable, std::move(text), 0, 0); }
  static TimeError beat_outside(std::uint32_t beat, std::uint32_t numerator) {
    return TimeError(Kind::BeatOutside, {}, beat, numerator);
  }
  static TimeError tick_outside(std::uint32_t tick, std::int64_t beat_ticks) {
    return TimeError(Kind::TickOutside, {}, tick, beat_ticks);
  }

  Kind kind() const noexcept { return kind_; }
  // Unreadable: the text exactly as it was given.
  const std::string& text() const noexcept { return text_; }
  // BeatOutside: the beat; TickOutside: the tick.
  std::uint64_t value() const noexcept { return value_; }
  // BeatOutside: the meter's numerator; TickOutside: the beat length in ticks.
  std::int64_t limit() const noexcept { return limit_; }

  // "cannot read \"x\" as bar:beat:tick", "beat 5 is outside 1..=4", "tick 960 is outside 0..960".
  std::string message() const;

  friend bool operator==(const TimeError&, const TimeError&) = default;

 private:
  TimeError(Kind k, std::string text, std::uint64_t value, std::int64_t limit)
      : kind_(k), text_(std::move(text)), value_(value), limit_(limit) {}
  Kind kind_;
  std::string text_;
  std::uint64_t value_;
  std::int64_t limit_;
};

// The time signature. Documents keep the numerator in 1..=32 and the denominator in {1, 2, 4, 8, 16}.
struct Meter {
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;

  // 3840 / denominator in whole numbers (a denominator of 0 counts as 1).
  constexpr Ticks beat_ticks() const noexcept {
    return kTicksPerWhole / (denominator == 0 ? 1 : denominator);
  }
  // numerator * beat length. A numerator of 0 counts as 1 here, so that no division by zero follows.
  constexpr Ticks bar_ticks() const noexcept { return effective_numerator() * beat_ticks(); }
  constexpr Ticks effective_numerator() const noexcept { return numerator == 0 ? 1 : numerator; }

  // The position text "bar:beat:tick" of a tick position; bars and beats count from 1.
  std::string format(Ticks ticks) const;

  friend bool operator==(const Meter&, const Meter&) = default;
};

// A parsed position text; carries no meter.
struct BarBeatTick {
  std::int64_t bar = 1;
  std::uint32_t beat = 1;
  std::uint32_t tick = 0;

  // Reads "bar[:beat[:tick]]" with white space allowed around the text and each piece; a missing beat
  // is 1, a missing tick 0. Anything else is Unreadable, carrying the text as given.
  static std::expected<BarBeatTick, TimeError> from_str(std::string_view text);

  // Ticks in the given meter: the beat must be in 1..=numerator and the tick below the beat length.
  // A position beyond the 64-bit tick range is refused as unreadable (`text` is what it carries).
  std::expected<Ticks, TimeError> to_ticks(const Meter& meter, std::string_view text) const;

  friend bool operator==(const BarBeatTick&, const BarBeatTick&) = default;
};

// Parses a position text against a meter (BarBeatTick::from_str, then to_ticks).
std::expected<Ticks, TimeError> parse_position(const Meter& meter, std::string_view text);

}  // namespace tavrin::model
