/*
 * Converts between tick counts and position texts in both directions. Reading has two stages: the
 * text is first split into numbers without a meter, then the numbers are checked against a meter
 * and multiplied out. parse_position runs both and hands on the first error; the original text
 * goes along to the second stage only so that a refusal can quote it.
 */
#include "model/time.hpp"

#include <limits>
#include <vector>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::model {

std::string TimeError::message() const {
  switch (kind_) {
    case Kind::Unreadable:
      return "cannot read " + base::quoted(text_) + " as bar:beat:tick";
    case Kind::BeatOutside:
      return "beat " + std::to_string(value_) + " is outside 1..=" + std::to_string(limit_);
    case Kind::TickOutside:
      return "tick " + std::to_string(value_) + " is outside 0.." + std::to_string(limit_);
  }
  return {};
}

std::string Meter::format(Ticks ticks) const {
  const Ticks bar_len = bar_ticks();
  const Ticks beat_len = beat_ticks();
  // Floor division keeps 0 <= r < bar length, also for negative positions.
  const std::int64_t bar = base::div_floor(ticks, bar_len) + 1;
  std::int64_t r = ticks % bar_len;  // the remainder alone, so that no product can overflow
  // The remainder takes the sign of the dividend. In 4/4, tick -1 has bar 0 and r = -1, which
  // becomes 3839; that is beat 3839 / 960 + 1 = 4 and tick 959, so the text is 0:4:959.
  if (r < 0) r += bar_len;
  const std::int64_t beat = r / beat_len + 1;
  const std::int64_t tick = r - (beat - 1) * beat_len;
  return std::to_string(bar) + ":" + std::to_string(beat) + ":" + std::to_string(tick);
}

std::expected<BarBeatTick, TimeError> BarBeatTick::from_str(std::string_view text) {
  const auto fail = [&] { return std::unexpected(TimeError::unreadable(std::string(text))); };
  std::string_view rest = base::trim(text);
  std::string_view pieces[3];
  std::size_t count = 0;
  while (true) {
    const std::size_t colon = rest.find(':');
    // A fourth piece is refused before it is stored, so the array is never overrun: "1:2:3:4"
    // fails here.
    if (count == 3) return fail();
    pieces[count++] = base::trim(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  BarBeatTick out;
  const auto bar = base::parse_i64(pieces[0]);
  if (!bar) return fail();
  out.bar = *bar;
  if (count >= 2) {
    const auto beat = base::parse_u32(pieces[1]);
    if (!beat) return fail();
    out.beat = *beat;
  }
  if (count >= 3) {
    const auto tick = base::parse_u32(pieces[2]);
    if (!tick) return fail();
    out.tick = *tick;
  }
  return out;
}

std::expected<Ticks, TimeError> BarBeatTick::to_ticks(const Meter& meter, std::string_view text) const {
  const std::int64_t n = meter.numerator;
  const std::int64_t b = meter.beat_ticks();
  // Beat 0 has to be refused before the sum: beat is unsigned, so beat - 1 would wrap.
  if (beat < 1 || beat > n) return std::unexpected(TimeError::beat_outside(beat, meter.numerator));
  if (tick >= b) return std::unexpected(TimeError::tick_outside(tick, b));
  // ((bar - 1) * N + (beat - 1)) * B + tick, in a wider type so that every text that formatting can
  // produce reads back; a result beyond 64 bits is refused.
  __extension__ using Wide = __int128;
  // In 4/4, 2:3:10 gives ((2 - 1) * 4 + 2) * 960 + 10 = 5770.
  const Wide pos = ((static_cast<Wide>(bar) - 1) * n + (beat - 1)) * b + tick;
  if (pos < std::numeric_limits<Ticks>::min() || pos > std::numeric_limits<Ticks>::max())
    return std::unexpected(TimeError::unreadable(std::string(text)));
  return static_cast<Ticks>(pos);
}

std::expected<Ticks, TimeError> parse_position(const Meter& meter, std::string_view text) {
  auto bbt = BarBeatTick::from_str(text);
  if (!bbt) return std::unexpected(std::move(bbt.error()));
  return bbt->to_ticks(meter, text);
}

}  // namespace tavrin::model
