// The snapshot canvas of the snapshot_image tool: an RGB picture on a dark background with a 3 × 5 pixel
// font, the bar and beat grid with bar numbers shared by the piano-roll and playlist pictures, PNG encoding
// in memory, the picture reply (`image_reply`), and the two pictures themselves.
//
// Threads: plain values; pictures are drawn in the later work of a tool call, never on the host's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/reply.hpp"
#include "analyze/image.hpp"
#include "model/project.hpp"

namespace tavrin::agent::raster {

using Rgb = analyze::Rgb;

inline constexpr Rgb kBackground{24, 26, 31};
inline constexpr Rgb kBarLine{78, 83, 94};
inline constexpr Rgb kBeatLine{38, 41, 48};
inline constexpr Rgb kLabel{170, 176, 188};

class Canvas {
 public:
  // Width clamped to 64..=4096, height to 48..=4096, filled with the background.
  Canvas(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return c_.width(); }
  std::uint32_t height() const { return c_.height(); }
  Rgb at(std::int64_t x, std::int64_t y) const { return c_.at(x, y); }
  // Writes outside the canvas are skipped.
  void set(std::int64_t x, std::int64_t y, Rgb c) { c_.set(x, y, c); }
  // Columns x0..x1−1 of rows y0..y1−1.
  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb c) {
    c_.fill(x0, y0, x1, y1, c);
  }
  // The text in the 3 × 5 font, top-left of the first cell at (x, y); every character advances 4 pixels.
  void text(std::int64_t x, std::int64_t y, std::string_view text, Rgb c);
  std::string png() const;

 private:
  analyze::Canvas c_;
};

// Draws the grid of `bars` bars from `first_bar`; returns (plot width, total ticks).
std::pair<std::int64_t, std::int64_t> time_grid(Canvas& canvas, std::uint8_t numerator,
                                                std::uint8_t denominator, std::uint32_t first_bar,
                                                std::uint32_t bars, bool beat_lines);

struct LegendEntry {
  std::string id;
  std::string name;
  std::string color;  // "#rrggbb"
};
struct Legend {
  std::vector<LegendEntry> entries;
  std::string note;
};

// Writes the picture and builds the reply ("path", "bytes", ["legend", "note"], "revision", "warnings"),
// with the image after the text when `inline_image`.
Reply image_reply(std::uint64_t revision, const std::filesystem::path& path, const std::string& png,
                  const std::optional<Legend>& legend, bool inline_image);

// Brightness of a velocity applied to a colour.
Rgb shade(Rgb c, std::uint8_t velocity);
std::string hex(Rgb c);

struct PianoRollInput {
  model::Project project;
  model::Pattern pattern;
  std::optional<std::vector<model::ChannelId>> channels;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> bars;
  std::uint32_t width = 1200;
  std::uint32_t height = 500;
};
// The piano-roll picture and its legend.
std::pair<std::string, Legend> piano_roll(const PianoRollInput& in);
// The playlist picture and its legend.
std::pair<std::string, Legend> playlist(const model::Project& project, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace tavrin::agent::raster
