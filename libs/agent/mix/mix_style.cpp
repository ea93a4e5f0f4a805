/*
 * Turns styles and ducking methods into names, texts and loudness figures through constant tables
 * indexed by the enum's number, and reads names back by scanning the same tables. A row's place in
 * a table must therefore match the enum's order. infer_style runs an ordered list of tests over
 * the tempo and the lower-cased texts of the unmuted channels; the first test that holds decides.
 */
#include "agent/mix/mix_style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "agent/mix/mix_strips.hpp"

namespace tavrin::agent::mix {
namespace {

constexpr std::array<std::string_view, kStyleCount> kStyleNames = {"streaming", "edm",    "dubstep",
                                                                   "trap",      "hiphop", "lofi"};
// Each target lies 1 LU from both its kLow and its kHigh entry, so changing one of the three rows
// means changing the others.
constexpr std::array<double, kStyleCount> kTarget = {-14, -7, -7, -8, -8, -13};
constexpr std::array<double, kStyleCount> kLow = {-15, -8, -8, -9, -9, -14};
constexpr std::array<double, kStyleCount> kHigh = {-13, -6, -6, -7, -7, -12};
constexpr std::array<std::string_view, kDuckingCount> kDuckingNames = {"sidechain", "volshaper", "eq"};
constexpr std::array<std::string_view, kDuckingCount> kDuckingDescriptions = {
    "A compressor on the bass, triggered by the kick strip.",
    "Volume Shaper (Pump 1/4) on the bass: no trigger needed.",
    "An EQ notch on the bass at the kick's fundamental.",
};
constexpr std::array<std::string_view, 5> kDubstepWords = {"wobble", "growl", "screech", "yoi", "dubstep"};

// Both ends count: 130 is inside 130 to 160, and so is 160.
bool in(double t, double lo, double hi) {
  return t >= lo && t <= hi;
}

}  // namespace

std::string_view style_name(Style s) noexcept {
  return kStyleNames[static_cast<std::size_t>(s)];
}
std::optional<Style> style_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    if (kStyleNames[i] == name) return static_cast<Style>(i);
  }
  return std::nullopt;
}
std::string_view ducking_name(Ducking d) noexcept {
  return kDuckingNames[static_cast<std::size_t>(d)];
}
std::optional<Ducking> ducking_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kDuckingCount; ++i) {
    if (kDuckingNames[i] == name) return static_cast<Ducking>(i);
  }
  return std::nullopt;
}
std::string_view ducking_description(Ducking d) noexcept {
  return kDuckingDescriptions[static_cast<std::size_t>(d)];
}

double target(Style s) noexcept {
  return kTarget[static_cast<std::size_t>(s)];
}
std::pair<double, double> window(Style s) noexcept {
  return {kLow[static_cast<std::size_t>(s)], kHigh[static_cast<std::size_t>(s)]};
}

std::pair<Style, std::string> infer_style(const model::Project& project) {
  const double t = project.tempo_bpm;
  std::vector<std::string> texts;
  for (const auto& c : project.channels) {
    if (!c->mute) texts.push_back(channel_text(*c));
  }
  auto any_has = [&](std::string_view word) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& x) { return x.find(word) != x.npos; });
  };
  // Rounded for the message only. The tests use the exact tempo, so 135.4 prints "135 BPM" yet
  // lies outside 118 to 135.
  const std::string bpm = fmt::format("{:.0f} BPM", t);
  const bool has_808 = any_has("808");
  if (!texts.empty()) {
    const bool dub = std::any_of(kDubstepWords.begin(), kDubstepWords.end(), any_has);
    // Comes before the 808 test because the tempo ranges overlap: 140 BPM with both a wobble and
    // an 808 is Dubstep, not Trap.
    if (dub && (in(t, 130, 160) || in(t, 65, 80))) {
      return {Style::Dubstep, bpm + "，有 wobble / growl 一类的声音"};
    }
    if (has_808 && (in(t, 120, 175) || in(t, 60, 90))) return {Style::Trap, bpm + "，有 808"};
    // At other tempos these words still mean a loud style, for example 100 BPM gives Edm.
    if (dub) return {Style::Edm, bpm + "，有 wobble / growl"};
    if (in(t, 118, 135) && any_has("kick")) return {Style::Edm, bpm + "，四拍底鼓的速度"};
  }
  // Also reached when no channel is audible, so an empty project at 80 BPM is Lofi. With an 808,
  // 60 to 90 BPM has already returned Trap, so the 808 test here decides for tempos above 90.
  if (in(t, 60, 95) && !has_808) return {Style::Lofi, bpm + "，慢速，没有 808 和 wobble"};
  return {Style::Streaming, bpm + "，没认出特定风格，按流媒体标准"};
}

}  // namespace tavrin::agent::mix
