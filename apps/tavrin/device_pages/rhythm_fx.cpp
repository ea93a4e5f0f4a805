/*
 * Turns stored parameter values into what three effect pages show, and turns clicks back into
 * edits. Stored floats may be fractional, out of range or NaN, so the time effect and the volume
 * shaper bring them into range before they index a table. The helpers feed one another: cell_width
 * sizes the cells, and the points from curve are what area_bars fills. Edits go through
 * params::set_param or params::set_params on the caller's AppState; nothing is kept here but
 * constant tables. The sweetener's loudness texts and its match command share one test for a
 * usable reading.
 */
#include "device_pages/rhythm_fx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "base/numtext.hpp"
#include "model/mixfx.hpp"
#include "panels/param_edit.hpp"
#include "panels/param_text.hpp"
#include "state/keymap.hpp"

namespace tavrin::app::pages {

namespace {

// Shared by the undo step and the volume shaper's tooltip, so both read alike.
std::string preset_label(std::string_view name) {
  return fmt::format("载入预置「{}」", name);
}

// The names of a preset list, and loading one of them as one undo step "载入预置「{}」".
template <typename Preset>
std::vector<std::string> names_of(std::span<const Preset> presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.emplace_back(p.name);
  return out;
}

template <typename Preset>
bool load_from(std::span<const Preset> presets, AppState& state, const Device& device, std::size_t index) {
  // An index past the list ends here with no edit; otherwise the preset's map goes out in one call
  // under one label.
  if (index >= presets.size()) return false;
  const model::ParamMap map = presets[index].param_map();
  return params::set_params(state, device, {map.begin(), map.end()}, preset_label(presets[index].name));
}

}  // namespace

namespace timefx {

const std::array<StepKind, 6>& step_kinds() {
  static const std::array<StepKind, 6> kKinds = {{{".", "正常", theme::kStrongBorder},
                                                  {"R", "重复", theme::kSwatchAmber},
                                                  {"B", "反向", theme::kSwatchBlue},
                                                  {"H", "半速", theme::kSwatchTeal},
                                                  {"S", "停止", theme::kSwatchCoral},
                                                  {"G", "静音", theme::kTextFaint}}};
  return kKinds;
}

// Halves round away from zero, so 2.5 gives 3, while 0.4 gives 0 and 7 gives 5. The result is a
// valid index into step_kinds for any input.
std::size_t kind_of(float value) {
  const float v = std::round(value);
  // Written as a negated comparison so that NaN also lands on 0 instead of reaching the integer
  // cast.
  if (!(v > 0)) return 0;
  return v >= 5 ? 5 : static_cast<std::size_t>(v);
}

float cell_width(float page_width) {
  // The 42 px are the gaps that cells() inserts: 3 of 6 px and 12 of 2 px. A 682 px page gives 40
  // px cells; a page narrower than 42 px gives 0, not a negative width. Change the gaps in both
  // places together.
  return std::max(std::floor((page_width - 42) / 16), 0.0f);
}

std::array<Cell, 16> cells(float page_width) {
  std::array<Cell, 16> out;
  const float w = cell_width(page_width);
  float x = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // The gap is added before the cell is placed. With 40 px cells, cell 3 starts at 126 and cell
    // 4 at 126 + 40 + 6 = 172.
    if (i > 0) x += (i % 4 == 0) ? 6 : 2;
    out[i] = {x, w};
    x += w;
  }
  return out;
}

CellLook cell_look(std::size_t index, float value) {
  const std::size_t v = kind_of(value);
  CellLook l;
  l.letter = step_kinds()[v].letter;
  // A normal step has no colour of its own; the first cell of each group of four gets a different
  // background instead.
  if (v == 0) {
    l.background = Tint::plain(index % 4 == 0 ? theme::kStepFirstBg : theme::kStepBg);
    l.border = theme::kStepBorder;
    l.letter_colour = theme::kCardLabel;
    l.number_colour = theme::kCardCaption;
    return l;
  }
  // Indexed by kind, so the order must match step_kinds. Entry 0 is a filler, since kind 0 has
  // already returned, and the last entry differs from that kind's legend colour.
  static constexpr std::uint32_t kColours[] = {
      0, theme::kSwatchAmber, theme::kSwatchBlue, theme::kSwatchTeal, theme::kSwatchCoral, theme::kWindowBg};
  l.border = kColours[v];
  l.background = {kColours[v], theme::kCard, 0.85f};
  l.letter_colour = l.number_colour = v <= 4 ? theme::kStepLetterOnColour : theme::kCardLabel;
  return l;
}

std::string cell_tooltip(std::size_t index, float value) {
  return fmt::format("第 {} 步：{} · 点击换下一种 · {} 上一种 · {} 复位", index + 1,
                     step_kinds()[kind_of(value)].name, key_text("shift"), key_text("alt"));
}

std::vector<LegendItem> legend() {
  std::vector<LegendItem> out;
  for (const StepKind& k : step_kinds()) out.push_back({k.colour, fmt::format("{} {}", k.letter, k.name)});
  return out;
}

// Alt wins over Shift. A value past the table steps as if it were 5: 9 goes to 4 with Shift and to
// 0 without.
float cycle(float value, bool shift, bool alt) {
  if (alt) return 0;
  const float r = std::round(value);
  // The cap at 1000 keeps a huge or infinite value within int range for the cast; NaN fails the
  // comparison and becomes 0.
  const int x = r > 0 ? static_cast<int>(std::min(r, 1000.0f)) : 0;
  if (shift) return x == 0 ? 5.0f : (x <= 4 ? static_cast<float>(x - 1) : 4.0f);
  return x < 5 ? static_cast<float>(x + 1) : 0.0f;
}

// Parameter ids count from 1, so index 0 edits "step1" and index 15 "step16". The next kind is
// worked out from the project's current value, and without such a value nothing is written.
bool click_step(AppState& state, const Device& device, std::size_t index, bool shift, bool alt) {
  if (index > 15) return false;
  const std::string id = "step" + std::to_string(index + 1);
  const auto value = device_value(state.project(), device, id);
  if (!value) return false;
  return params::set_param(state, device, id, std::nullopt, cycle(*value, shift, alt));
}

std::vector<std::string> preset_names() {
  return names_of(model::mixfx::timefx_presets());
}

std::string preset_tooltip(std::size_t index) {
  const auto presets = model::mixfx::timefx_presets();
  if (index >= presets.size()) return {};
  return fmt::format("载入预置「{}」：{}", presets[index].name, presets[index].pattern);
}

bool load_preset(AppState& state, const Device& device, std::size_t index) {
  return load_from(model::mixfx::timefx_presets(), state, device, index);
}

}  // namespace timefx

namespace volshaper {

int cycles(float rate) {
  static constexpr int kCycles[] = {16, 8, 4, 2, 1};
  // NaN is replaced first because std::clamp would let it through to the cast. It becomes 2, which
  // gives 4 cycles.
  const float r = std::isnan(rate) ? 2.0f : std::clamp(std::round(rate), 0.0f, 4.0f);
  return kCycles[static_cast<int>(r)];
}

// The loop starts at 1 and stops before n, leaving out the plot's own edges: a 200 px plot at x =
// 0 with 4 cycles gives 50, 100 and 150.
std::vector<float> separators(const Rect& p, int n) {
  std::vector<float> xs;
  for (int i = 1; i < n; ++i)
    xs.push_back(std::round(p.x + p.w * static_cast<float>(i) / static_cast<float>(n)));
  return xs;
}

namespace {
// The share of the depth taken off at position v in a cycle, from 0 (none) to 1 (full). For the
// default shape with r = 0.5 and c = 1, v = 0.25 gives 0.5. The test v >= r also keeps the base of
// pow from going negative.
double reduction(const Shape& s, double v, double c, double d, double r) {
  switch (s.shape) {
    case 1:
      return v < d ? 0.0 : 1.0;
    case 2:
      return std::pow(1.0 - v, c);
    default:
      return v >= r ? 0.0 : std::pow(1.0 - v / r, c);
  }
}
// Clamping does not remove NaN, so it is swapped for a default beforehand. The defaults passed by
// curve equal the initial values in Shape.
double or_default(float v, double d) {
  return std::isnan(v) ? d : v;
}
}  // namespace

Points curve(const Rect& p, const Shape& s) {
  const double c = clampd(or_default(s.curve, 1), 0.25, 4);
  const double d = clampd(or_default(s.duty, 50) / 100.0, 0.05, 0.95);
  const double r = clampd(or_default(s.release, 50) / 100.0, 0.05, 1);
  const double u = clampd(or_default(s.depth, 100) / 100.0, 0, 1);
  const int n = std::max(static_cast<int>(std::ceil(p.w / 2.0)), 1);
  auto level_y = [&](double q) {
    const double level = clampd(1.0 - u * q, 0.0, 1.0);
    // Level 1 lies 1 px below the plot's top and level 0 lies 1 px above its bottom; a plot 88 px
    // high leaves 86 px of travel.
    return static_cast<float>(p.y + p.h - 1 - level * (p.h - 2));
  };
  Points pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    // x counts cycles from the left edge and v is its fraction: with n = 100 and 4 cycles, i = 30
    // gives x = 1.2 and v = 0.2.
    const double x = static_cast<double>(i) / n * s.cycles;
    const double v = x - std::floor(x);
    pts.push_back(
        {p.x + p.w * static_cast<float>(i) / static_cast<float>(n), level_y(reduction(s, v, c, d, r))});
  }
  // Set by hand because the fraction would wrap to 0 here and draw the start of a new cycle. At
  // its end the gate is fully reduced, and the other shapes are back at full level.
  pts.push_back({p.x + p.w, level_y(s.shape == 1 ? 1.0 : 0.0)});
  return pts;
}

std::vector<Rect> area_bars(const Rect& p, const Points& pts) {
  std::vector<Rect> bars;
  // Must stay the y that curve gives to level 0, or the bars would not end on the bottom line.
  const float base = p.y + p.h - 1;
  for (const Point& pt : pts) {
    if (base - pt.y > 0.5f) bars.push_back({pt.x, pt.y, 2, base - pt.y});
  }
  return bars;
}

std::vector<std::string> preset_names() {
  return names_of(model::mixfx::volshaper_presets());
}

std::string preset_tooltip(std::size_t index) {
  const auto presets = model::mixfx::volshaper_presets();
  return index < presets.size() ? preset_label(presets[index].name) : std::string();
}

bool load_preset(AppState& state, const Device& device, std::size_t index) {
  return load_from(model::mixfx::volshaper_presets(), state, device, index);
}

}  // namespace volshaper

namespace sweeten {

Stages stages(float amount) {
  const float t = std::isnan(amount) ? 0.0f : clampf(amount / 100.0f, 0, 1);
  return {60 * t, 9 * t, -(6 * t + 1)};
}

std::string summary(float amount) {
  const Stages s = stages(amount);
  return params::with_minus_signs(fmt::format("多段深度 {} % · 磁带饱和 {} dB · 限幅阈值 {} dB",
                                              base::float_text(s.depth), base::fixed_text(s.tape_db, 1),
                                              base::fixed_text(s.limit_db, 1)));
}

namespace {
// Slot 0 is the input loudness and slot 1 the output loudness; matched_output relies on the same
// order.
std::optional<params::LoudnessMeasurement> measurement(const std::optional<std::array<float, 8>>& m) {
  if (!m) return std::nullopt;
  return params::LoudnessMeasurement{(*m)[0], (*m)[1]};
}
}  // namespace

Loudness loudness(const std::optional<std::array<float, 8>>& meters) {
  Loudness l;
  // Follows the presence of the meter array alone. The match button also needs a change text, so a
  // reading can exist while the button stays disabled.
  l.has_reading = meters.has_value();
  if (auto text = params::loudness_change_text(measurement(meters))) {
    l.change = std::move(text->first);
    l.detail = std::move(text->second);
    l.match_enabled = true;
  } else {
    l.change = "播放时显示";
    l.detail = "输入和输出的响度（LUFS）";
  }
  return l;
}

// Slots 2 to 4 hold the low, mid and high band values and slot 5 the limiter's.
std::optional<std::string> live_line(const std::optional<std::array<float, 8>>& m) {
  if (!m) return std::nullopt;
  auto band = [](float v) {
    // The sign is written separately from the absolute value, so that a plus is shown too.
    return (v >= 0 ? std::string("+") : std::string("\u2212")) + base::fixed_text(std::abs(v), 1);
  };
  return fmt::format("此刻：低 {} · 中 {} · 高 {} dB · 限幅 {} dB", band((*m)[2]), band((*m)[3]),
                     band((*m)[4]), base::fixed_text((*m)[5], 1));
}

std::optional<float> matched_output(float output, const std::optional<std::array<float, 8>>& meters) {
  // The same test that enables the match button. The dereferences below rely on it giving no text
  // when meters is empty.
  if (!params::loudness_change_text(measurement(meters))) return std::nullopt;
  // Takes off the loudness the effect adds: input −14, output −10 and a shown gain of 2 dB give −2
  // dB.
  const float v = output - ((*meters)[1] - (*meters)[0]);
  // A NaN gain would pass through std::clamp and be written to the project.
  if (std::isnan(v)) return std::nullopt;
  return std::clamp(v, -24.0f, 12.0f);
}

bool match(AppState& state, const Device& device, float shown_output,
           const std::optional<std::array<float, 8>>& meters) {
  const auto v = matched_output(shown_output, meters);
  return v && params::set_param(state, device, "output", std::nullopt, *v);
}

}  // namespace sweeten

}  // namespace tavrin::app::pages
