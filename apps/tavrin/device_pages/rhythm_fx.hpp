// The controls of the time effect, the volume shaper and the sweetener that are neither knobs nor
// response graphs: the time effect's step kinds, cells, cycling clicks and preset chips; the volume
// shaper's one-bar curve and presets; the sweetener's stage summary, loudness texts and loudness match.
//
// Threads: pure functions, except the commands, which edit through the application state (the window's
// thread). Every command does nothing without a device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_pages/shapes.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::pages {

namespace timefx {

struct StepKind {
  std::string_view letter;
  std::string_view name;
  std::uint32_t colour;  // legend swatch
};
// The six step kinds by value: . 正常, R 重复, B 反向, H 半速, S 停止, G 静音.
const std::array<StepKind, 6>& step_kinds();

// A stored step value as a kind index: rounded, negative as 0, past the table as the last kind.
std::size_t kind_of(float value);

// The sixteen cells of a page `page_width` wide: width floor((w − 42) / 16), 6 px before cells 4, 8 and
// 12, 2 px before the others but the first.
struct Cell {
  float x = 0, width = 0;
};
float cell_width(float page_width);
std::array<Cell, 16> cells(float page_width);
inline constexpr float kCellHeight = 44;

// How a cell looks for its stored value.
struct CellLook {
  std::string_view letter;
  Tint background;
  std::uint32_t border = 0, letter_colour = 0, number_colour = 0;
};
CellLook cell_look(std::size_t index, float value);
// "第 {} 步：{} · 点击换下一种 · Shift 上一种 · Alt 复位" (the keys in `key_text`'s names).
std::string cell_tooltip(std::size_t index, float value);

// The next value of a step: Alt 0; Shift the previous kind (0 wraps to 5); else the next (5 wraps to 0).
float cycle(float value, bool shift, bool alt);
// The legend: one swatch and ". 正常", "R 重复" … per kind.
struct LegendItem {
  std::uint32_t colour = 0;
  std::string text;
};
std::vector<LegendItem> legend();

// A click on step `index` (0..15): a plain edit of "step{index + 1}". False when nothing was written.
bool click_step(AppState& state, const Device& device, std::size_t index, bool shift, bool alt);

// The preset chips: names, chip tooltips "载入预置「{}」：{}", and loading one as one undo step
// "载入预置「{}」".
std::vector<std::string> preset_names();
std::string preset_tooltip(std::size_t index);
bool load_preset(AppState& state, const Device& device, std::size_t index);

}  // namespace timefx

namespace volshaper {

// Cycles per bar for a stored "rate": 1/16 → 16, 1/8 → 8, 1/4 → 4, 1/2 → 2, 1 bar → 1.
int cycles(float rate);
// The separators between cycles (none for one cycle).
std::vector<float> separators(const Rect& plot, int cycles);

struct Shape {
  int shape = 0;  // 0 pump, 1 gate, 2 ramp
  int cycles = 4;
  float depth = 100, release = 50, curve = 1, duty = 50;  // stored values (percent, curve exponent)
};
// The N + 1 curve points (N = ceil(w / 2)), the last one at the end of a cycle.
Points curve(const Rect& plot, const Shape& s);
// The 2 px area bars under points more than half a pixel above the bottom line.
std::vector<Rect> area_bars(const Rect& plot, const Points& curve);
inline constexpr float kGraphHeight = 88;

std::vector<std::string> preset_names();
std::string preset_tooltip(std::size_t index);  // "载入预置「{}」"
bool load_preset(AppState& state, const Device& device, std::size_t index);

}  // namespace volshaper

namespace sweeten {

// The stages the amount drives: multiband depth 60·t %, tape saturation 9·t dB, limiter threshold
// −(6·t + 1) dB, t = clamp(amount / 100, 0, 1).
struct Stages {
  float depth = 0, tape_db = 0, limit_db = 0;
};
Stages stages(float amount);
// "多段深度 30 % · 磁带饱和 4.5 dB · 限幅阈值 −4.0 dB" (minus signs as U+2212).
std::string summary(float amount);

// The loudness box: the change text (or "播放时显示"), its detail line (or "输入和输出的响度（LUFS）"),
// whether a real change exists, and whether the match button is enabled.
struct Loudness {
  std::string change, detail;
  bool has_reading = false;
  bool match_enabled = false;
};
Loudness loudness(const std::optional<std::array<float, 8>>& meters);
// "此刻：低 +1.0 · 中 −2.0 · 高 +0.0 dB · 限幅 -3.0 dB"; none without a reading.
std::optional<std::string> live_line(const std::optional<std::array<float, 8>>& meters);

// The output gain a match writes: clamp(output − (out − in), −24, 12); none unless both loudness
// readings are real (finite and above the −70 LUFS floor).
std::optional<float> matched_output(float output, const std::optional<std::array<float, 8>>& meters);
// Writes the matched "output" (from its shown value) as a plain edit; false when nothing was written.
bool match(AppState& state, const Device& device, float shown_output,
           const std::optional<std::array<float, 8>>& meters);

}  // namespace sweeten

}  // namespace tavrin::app::pages
