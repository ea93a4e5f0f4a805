/*
 * Turns a playlist into arrangement lines: section markers first, then one line for each track
 * that holds pattern clips. write() gathers a track's clips, orders them by start and walks them
 * with a running cursor, so each item says only how it departs from following straight on.
 * position_text gives the bar, beat and tick wherever a marker or clip needs an explicit place,
 * using the same bar length as the walk.
 */
#include "agent/text/text_arrange.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent::arrange {

namespace {

// A whole note is 3840 ticks, so denominator 4 gives 960 and 8 gives 480. Zero is raised to 1 to
// avoid dividing by zero.
model::Ticks beat_len(std::uint8_t denominator) {
  return 3840 / std::max<model::Ticks>(denominator, 1);
}
model::Ticks bar_len(std::uint8_t numerator, std::uint8_t denominator) {
  return std::max<model::Ticks>(numerator, 1) * beat_len(denominator);
}

using base::join;

}  // namespace

std::string position_text(std::uint8_t numerator, std::uint8_t denominator, model::Ticks ticks) {
  const model::Ticks bar = bar_len(numerator, denominator);
  const model::Ticks beat_ticks = beat_len(denominator);
  // Floor division keeps the remainder non-negative for positions before zero. In 4/4, 9840 ticks
  // leave 2160 after two bars, which reads "3:3:240".
  const std::int64_t bar_number = base::div_floor(ticks, bar) + 1;
  const std::int64_t r = base::mod_floor(ticks, bar);
  const std::int64_t beat = r / beat_ticks;
  const std::int64_t tick = r % beat_ticks;
  if (beat == 0 && tick == 0) return fmt::format("{}", bar_number);
  if (tick == 0) return fmt::format("{}:{}", bar_number, beat + 1);
  return fmt::format("{}:{}:{}", bar_number, beat + 1, tick);
}

std::vector<std::string> write(const model::Project& project) {
  const std::uint8_t n = project.meter.numerator;
  const std::uint8_t d = project.meter.denominator;
  const model::Ticks bar = bar_len(n, d);
  std::vector<std::string> lines;
  for (const model::Marker& m : project.playlist.markers) {
    if (m.kind != model::MarkerKind::Section) continue;
    lines.push_back(fmt::format("## {} @{}", m.name, position_text(n, d, m.at)));
  }
  const auto& tracks = project.playlist.tracks;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    std::vector<const model::PatternClip*> clips;
    for (const model::PatternClip& c : project.playlist.clips) {
      if (c.track == t) clips.push_back(&c);
    }
    if (clips.empty()) continue;
    // The id breaks ties, so clips that start together print in a fixed order.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const model::PatternClip* a, const model::PatternClip* b) {
                       if (a->start != b->start) return a->start < b->start;
                       return a->id.text() < b->id.text();
                     });
    model::Ticks cursor = 0;
    std::vector<std::string> items;
    for (const model::PatternClip* c : clips) {
      std::string item = c->pattern.text();
      const model::Ticks gap = c->start - cursor;
      // Only a gap of whole bars becomes a rest: 7680 ticks in 4/4 is "_ x2". Any other gap, or an
      // overlap with a negative gap, is written as an explicit "@" position.
      if (gap > 0 && gap % bar == 0) {
        const model::Ticks rest_bars = gap / bar;
        items.push_back(rest_bars == 1 ? std::string("_") : fmt::format("_ x{}", rest_bars));
      } else if (c->start != cursor) {
        item += "@" + position_text(n, d, c->start);
      }
      const model::Pattern* pattern = project.pattern(c->pattern);
      // An unknown pattern counts as one bar long.
      const model::Ticks natural =
          pattern != nullptr ? static_cast<model::Ticks>(pattern->length_bars) * bar : bar;
      const model::Ticks divisor = std::max<model::Ticks>(natural, 1);
      // The shortest exact form wins. For a two-bar pattern in 4/4, 15360 ticks gives " x2", 11520
      // gives "/3", 4800 gives a length of 1.25 bars and 1000 gives "/1000t".
      if (c->length % divisor == 0) {
        const model::Ticks k = c->length / divisor;
        if (k > 1) item += fmt::format(" x{}", k);
      } else if (c->length % bar == 0) {
        item += fmt::format("/{}", c->length / bar);
      } else if ((4 * c->length) % bar == 0) {
        item += "/" + base::float_text(static_cast<double>(c->length) / static_cast<double>(bar));
      } else {
        item += fmt::format("/{}t", c->length);
      }
      items.push_back(std::move(item));
      // Taking the maximum keeps the cursor at the furthest end so far when a short clip lies
      // inside a longer one.
      cursor = std::max(cursor, c->start + c->length);
    }
    lines.push_back(fmt::format("{}: {}{}", t + 1, join(items, " | "), tracks[t].mute ? "  (muted)" : ""));
  }
  return lines;
}

}  // namespace tavrin::agent::arrange
