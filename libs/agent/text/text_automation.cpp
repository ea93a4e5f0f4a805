/*
 * Names automation targets and spans in short text and builds the overview's automation lines from
 * them. automation_summary walks the patterns first and the song's clips second, sending both
 * through target_text so that a lane and a clip on the same parameter read alike.
 */
#include "agent/text/text_automation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "agent/text/text_args.hpp"

namespace tavrin::agent::automation {

namespace {

// The result may be a view into `param`, so that string must outlive it; the callers here format
// it at once.
std::string_view level_as_volume(const std::string& param) {
  if (param == "gain_db" || param == "fader_db") return "volume";
  return param;
}

}  // namespace

std::string target_text(const model::ParamTarget& target) {
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, model::ParamTarget::Channel>) {
          return fmt::format("{}.{}", t.channel.text(), level_as_volume(t.param));
        } else if constexpr (std::is_same_v<T, model::ParamTarget::Instrument>) {
          // Instrument parameters keep their own names, so a "gain_db" here is not turned into
          // "volume".
          return fmt::format("{}.{}", t.channel.text(), t.param);
        } else if constexpr (std::is_same_v<T, model::ParamTarget::MixerTrack>) {
          return fmt::format("{}.{}", track_name(t.track), level_as_volume(t.param));
        } else {
          // The last branch takes the remaining alternative, an effect, which is named by its own
          // id without its strip.
          return fmt::format("{}.{}", t.effect.text(), t.param);
        }
      },
      target.value);
}

std::string clip_span_text(const model::Meter& meter, model::Ticks bar_ticks, model::Ticks start,
                           model::Ticks length) {
  const model::Ticks bar = std::max<model::Ticks>(bar_ticks, 1);
  const model::Ticks end = start + length;
  // The end tick is exclusive, so only the start gets the +1. With 3840-tick bars, start 15360 and
  // length 15360 end at 30720, giving "bars 5-8".
  if (start % bar == 0 && end % bar == 0) return fmt::format("bars {}-{}", start / bar + 1, end / bar);
  return fmt::format("{}–{}", meter.format(start), meter.format(end));
}

std::vector<std::string> automation_summary(const model::Project& project, model::Ticks bar_ticks) {
  std::vector<std::string> lines;
  for (const auto& pattern : project.patterns) {
    if (pattern->automation.empty()) continue;
    std::string lanes;
    for (const model::AutomationLane& lane : pattern->automation) {
      if (!lanes.empty()) lanes += ",";
      lanes += target_text(lane.target);
      if (!lane.enabled) lanes += "(off)";
    }
    lines.push_back(fmt::format("{} lanes {}", pattern->id.text(), lanes));
  }
  for (const model::AutomationClip& clip : project.playlist.automation) {
    lines.push_back(fmt::format("{} {} {}{}", clip.id.text(), target_text(clip.target),
                                clip_span_text(project.meter, bar_ticks, clip.start, clip.length),
                                clip.enabled ? "" : " (off)"));
  }
  return lines;
}

}  // namespace tavrin::agent::automation
