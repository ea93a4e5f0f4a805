/*
 * Turns ticks, counts and parameter values into the short strings the piano roll shows. Positions
 * and lengths share one scale: 3840 ticks make a whole note, and the meter's denominator divides
 * that into beats. The functions keep no state, and lane values other than a strip's pan are
 * handed to the shared parameter formatter.
 */
#include "piano_roll/texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "panels/param_text.hpp"

namespace tavrin::app::piano_roll {

std::string start_text(model::Ticks start, const model::Meter& meter) {
  const model::Ticks beat = 3840 / std::max<model::Ticks>(meter.denominator, 1);
  // A numerator of zero would give a bar of zero ticks and a division by zero below, so a bar is
  // at least one tick.
  const model::Ticks bar = std::max<model::Ticks>(static_cast<model::Ticks>(meter.numerator) * beat, 1);
  start = std::max<model::Ticks>(start, 0);
  const model::Ticks in_bar = start % bar;
  const model::Ticks tick = in_bar % beat;
  if (tick == 0) return fmt::format("{}:{}", start / bar + 1, in_bar / beat + 1);
  return fmt::format("{}:{} +{}", start / bar + 1, in_bar / beat + 1, tick);
}

std::string beats_text(model::Ticks length, const model::Meter& meter) {
  const model::Ticks beat = 3840 / std::max<model::Ticks>(meter.denominator, 1);
  // Two decimals are always printed, so the trimming of zeros stops at the point at the latest:
  // 960 ticks in 4/4 go from "1.00" to "1." to "1", and ten beats still keep the zero of "10".
  std::string s = fmt::format("{:.2f}", static_cast<double>(length) / static_cast<double>(beat));
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + " 拍";
}

std::string bars_text(std::uint32_t bars) {
  return fmt::format("{} 小节", bars);
}
std::string channel_row_text(const std::string& name, std::size_t notes) {
  return notes > 0 ? fmt::format("{} · {} 个音符", name, notes) : name;
}

std::string chord_button_text(const std::optional<std::string_view>& stamp_symbol) {
  if (!stamp_symbol) return "和弦印章";
  const std::string_view s = *stamp_symbol;
  const std::string_view name = s.empty()    ? "大三"
                                : s == "m"   ? "小三"
                                : s == "dim" ? "减三"
                                : s == "aug" ? "增三"
                                : s == "5"   ? "强力"
                                             : s;
  return fmt::format("和弦 · {}", name);
}

std::string lane_value_text(const model::Project& project, const model::ParamTarget& target,
                            const model::ParamDesc& desc, float value) {
  const bool strip = std::holds_alternative<model::ParamTarget::Channel>(target.value) ||
                     std::holds_alternative<model::ParamTarget::MixerTrack>(target.value);
  if (strip && target.param() == "pan") {
    // Rounding comes before the sign test, so a tiny offset such as 0.001 reads as the middle and
    // never as 0 to one side.
    const long r = std::lround(static_cast<double>(value) * 100);
    if (r == 0) return "中";
    return fmt::format("{} {}", r < 0 ? "左" : "右", std::labs(r));
  }
  // The instrument's kind is known only if the channel is found; otherwise control falls through
  // to the last line, which formats with kind 0.
  if (const auto* i = std::get_if<model::ParamTarget::Instrument>(&target.value))
    if (const model::Channel* ch = project.channel(i->channel))
      return params::format(true, static_cast<std::uint8_t>(ch->instrument.kind()), desc, value);
  if (const auto* e = std::get_if<model::ParamTarget::Effect>(&target.value))
    if (const auto loc = project.effect(e->effect))
      return params::format(false, static_cast<std::uint8_t>(loc->slot->kind), desc, value);
  return params::format(false, 0, desc, value);
}

}  // namespace tavrin::app::piano_roll
