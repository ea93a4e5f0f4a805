// Built-in effect presets and the time effect's step-letter notation. See mixfx.hpp.
#include "model/mixfx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "base/text.hpp"

namespace tavrin::model::mixfx {
namespace {

// The value arrays are named constants because the presets hold spans into them, so they must live
// as long as the preset lists. An array lists only what its preset sets; param_map fills in the
// other parameters from the defaults.
constexpr ParamValue sweeten_light[] = {{"amount", 25}};
constexpr ParamValue sweeten_medium[] = {{"amount", 50}};
constexpr ParamValue sweeten_heavy[] = {{"amount", 80}};
constexpr FxPreset sweeten_presets[] = {
    {"轻", "量 25 %：几乎听不出处理，只是更整", sweeten_light, {}},
    {"中", "量 50 %", sweeten_medium, {}},
    {"重", "量 80 %：明显更响更满，注意别把动态压没了", sweeten_heavy, {}},
};

constexpr ParamValue width_mono[] = {{"width", 0}};
constexpr ParamValue width_mono_bass[] = {{"mono_bass", 1}, {"mono_freq", 120}};
constexpr ParamValue width_wide[] = {{"width", 150}, {"mono_bass", 1}, {"mono_freq", 150}};
constexpr ParamValue width_ultra[] = {{"width", 190}, {"mono_bass", 1}, {"mono_freq", 200}};
constexpr FxPreset width_presets[] = {
    {"单声道", "左右完全一样（宽度 0 %）", width_mono, {}},
    {"低频单声道", "120 Hz 以下合成单声道，其余不动：低频更稳，外放和俱乐部都不丢", width_mono_bass, {}},
    {"加宽", "宽度 150 %，低频保持单声道", width_wide, {}},
    {"超宽", "宽度 190 %，低频保持单声道：pad、氛围、副歌的和声", width_ultra, {}},
};

constexpr ParamValue transient_punch[] = {{"attack", 60}, {"sustain", -10}};
constexpr ParamValue transient_tight[] = {{"sustain", -60}};
constexpr ParamValue transient_soft[] = {{"attack", -50}, {"sustain", 20}};
constexpr FxPreset transient_presets[] = {
    {"鼓更有冲击", "起音加强，延音略收：鼓更打", transient_punch, {}},
    {"收紧尾巴", "延音收掉：房间声和拖尾变短", transient_tight, {}},
    {"柔化起音", "起音变软，延音略加：拨弦和打击乐不那么扎", transient_soft, {}},
};

constexpr ParamValue saturation_tape[] = {{"type", 0}, {"drive", 6}, {"tone", -20}};
constexpr ParamValue saturation_tube[] = {{"type", 1}, {"drive", 12}, {"bias", 20}, {"output", -2}};
constexpr ParamValue saturation_hard[] = {{"type", 2}, {"drive", 9}, {"output", -3}};
constexpr ParamValue saturation_fold[] = {{"type", 3}, {"drive", 18}, {"mix", 60}, {"tone", 10}};
constexpr FxPreset saturation_presets[] = {
    {"磁带温暖", "轻度磁带饱和，略暗：让合成器和人声更暖", saturation_tape, {}},
    {"电子管推动", "电子管，偶次谐波，带一点偏置：贝斯和鼓更有劲", saturation_tube, {}},
    {"硬削", "硬削波：失真明显，适合 808 和脏贝斯", saturation_hard, {}},
    {"折返 Growl", "波形折返，混一半：growl 和金属感", saturation_fold, {}},
};

// The base layer of the first multiband preset: crossovers and the settings of all three bands.
// The preset's own params add only the depth, an id that does not occur here, so nothing in this
// layer is replaced.
constexpr ParamValue multiband_both_ways_base[] = {
    {"xover_low", 88},      {"xover_high", 2500},   {"low_threshold", -33},  {"low_ratio", 40},
    {"low_upward", 4},      {"low_attack", 13.5f},  {"low_release", 132},    {"low_gain", 10},
    {"mid_threshold", -30}, {"mid_ratio", 40},      {"mid_upward", 4},       {"mid_attack", 22.4f},
    {"mid_release", 282},   {"mid_gain", 5.5f},     {"high_threshold", -35}, {"high_ratio", 40},
    {"high_upward", 4},     {"high_attack", 13.5f}, {"high_release", 132},   {"high_gain", 10},
};
constexpr ParamValue multiband_both_ways[] = {{"depth", 40}};
constexpr ParamValue multiband_glue[] = {
    {"low_threshold", -20}, {"low_ratio", 2},        {"mid_threshold", -20},
    {"mid_ratio", 2},       {"high_threshold", -22}, {"high_ratio", 2},
    {"low_release", 200},   {"mid_release", 150},    {"high_release", 100},
};
// A ratio of 1 leaves the mid and high bands uncompressed. The crossover is not set, so the 120 Hz
// in the description relies on the default of xover_low.
constexpr ParamValue multiband_low_tight[] = {
    {"low_threshold", -24}, {"low_ratio", 4}, {"low_attack", 20},
    {"low_release", 120},   {"mid_ratio", 1}, {"high_ratio", 1},
};
constexpr FxPreset multiband_presets[] = {
    {"双向重压", "上下双向重压缩，三段都抬起来：细节和尾巴变响，声音更满更亮；用深度控制量",
     multiband_both_ways, multiband_both_ways_base},
    {"温和粘合", "三段都 2:1 轻压，母带或总线上让声音更整", multiband_glue, {}},
    {"低频收紧", "只压 120 Hz 以下：低音和底鼓更稳，中高频不动", multiband_low_tight, {}},
};

// These ids must match the Volume Shaper table exactly. VolShaperPreset::param_map writes them
// straight into the result, so an unknown id would appear there as an extra entry instead of being
// dropped.
constexpr ParamValue pump_quarter[] = {{"rate", 2},     {"shape", 0}, {"depth", 100},
                                       {"release", 70}, {"curve", 2}, {"smooth", 2}};
constexpr ParamValue pump_eighth[] = {{"rate", 1},     {"shape", 0},    {"depth", 85},
                                      {"release", 80}, {"curve", 1.6f}, {"smooth", 1.5f}};
constexpr ParamValue gate[] = {{"rate", 0}, {"shape", 1}, {"depth", 100}, {"duty", 50}, {"smooth", 1}};
constexpr VolShaperPreset volshaper_list[] = {
    {"Pump 1/4", pump_quarter},
    {"Pump 1/8", pump_eighth},
    {"Gate", gate},
};

constexpr ParamValue tape_stop[] = {{"curve", 1}};
constexpr ParamValue stutter[] = {{"repeat", 2}};
constexpr ParamValue trance_gate[] = {{"smooth", 2}};
// The patterns must be valid step-letter text: TimeFxPreset::param_map does not report a parse
// error but leaves the steps at their defaults.
constexpr TimeFxPreset timefx_list[] = {
    {"卡带停止（最后一拍）", "............SSSS", tape_stop},
    {"Stutter 1/16", "........RRRRRRRR", stutter},
    {"半速", "HHHHHHHHHHHHHHHH", {}},
    {"Trance gate", ".G.G.G.G.G.G.GG.", trance_gate},
};

constexpr std::string_view step_ids[16] = {
    "step1", "step2",  "step3",  "step4",  "step5",  "step6",  "step7",  "step8",
    "step9", "step10", "step11", "step12", "step13", "step14", "step15", "step16",
};
// Indexed by step value, so the order must agree with the numbers assigned in
// parse_timefx_pattern: 'R' is at index 1 and 'G' at index 5.
constexpr char step_letters[] = {'.', 'R', 'B', 'H', 'S', 'G'};

// Walks the name by code point, since a white-space character may take several bytes, and copies
// the original bytes of the others. "Pump 1/4" becomes "pump1/4".
std::string normalized_name(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    const char32_t cp = base::decode_utf8(name, pos);
    if (!base::is_white_space(cp)) kept.append(name.substr(start, pos - start));
  }
  return base::to_lower(kept);
}

template <class Preset>
const Preset* find_by_name(std::span<const Preset> list, std::string_view name) {
  for (const Preset& p : list) {
    if (preset_name_matches(p.name, name)) return &p;
  }
  return nullptr;
}

// Overwrites existing entries, which is what lets a later layer of values win over an earlier one.
void set_values(ParamMap& map, std::span<const ParamValue> values) {
  for (const ParamValue& v : values) map.insert_or_assign(std::string(v.id), v.value);
}

}  // namespace

// The byte comparison settles exact names without building the two normalized strings. Asking for
// "pump1/4" or "PUMP 1/4" finds "Pump 1/4" through the second test.
bool preset_name_matches(std::string_view preset_name, std::string_view asked) {
  return preset_name == asked || normalized_name(preset_name) == normalized_name(asked);
}

std::span<const FxPreset> fx_presets(ParamTable table) noexcept {
  struct Entry {
    EffectKind kind;
    std::span<const FxPreset> presets;
  };
  // Volshaper and Timefx are absent because their presets have types and lists of their own; their
  // tables give an empty span here.
  static constexpr Entry entries[] = {
      {EffectKind::Sweeten, sweeten_presets},     {EffectKind::Width, width_presets},
      {EffectKind::Transient, transient_presets}, {EffectKind::Saturation, saturation_presets},
      {EffectKind::Multiband, multiband_presets},
  };
  for (const Entry& e : entries) {
    const ParamTable kind_table = params::effect_params(e.kind);
    // Compares contents and not addresses, so a copy of a kind's table is recognized too. If two
    // listed kinds had identical tables, the earlier entry would be chosen for both.
    if (std::ranges::equal(table, kind_table)) return e.presets;
  }
  return {};
}

std::span<const FxPreset> fx_presets(EffectKind kind) noexcept {
  return fx_presets(params::effect_params(kind));
}

const FxPreset* fx_preset(ParamTable table, std::string_view name) {
  return find_by_name(fx_presets(table), name);
}

std::span<const VolShaperPreset> volshaper_presets() noexcept {
  return volshaper_list;
}
const VolShaperPreset* volshaper_preset(std::string_view name) {
  return find_by_name(volshaper_presets(), name);
}

std::span<const TimeFxPreset> timefx_presets() noexcept {
  return timefx_list;
}
const TimeFxPreset* timefx_preset(std::string_view name) {
  return find_by_name(timefx_presets(), name);
}

ParamMap FxPreset::param_map(ParamTable table) const {
  ParamMap values;
  // The base goes in before the params so that params win where both set the same id. Resolving
  // comes last, so it sees the merged values.
  set_values(values, base);
  set_values(values, params);
  return params::resolved_params(table, values);
}

ParamMap VolShaperPreset::param_map() const {
  // Works the other way round from FxPreset::param_map: the defaults are resolved first and the
  // preset's values are written over them as they stand.
  ParamMap out = params::resolved_params(params::effect_params(EffectKind::Volshaper));
  set_values(out, params);
  return out;
}

ParamMap TimeFxPreset::param_map() const {
  // The steps go in as stored values, so resolving keeps them and adds defaults for the rest. For
  // "Stutter 1/16", step1 to step8 become 0, step9 to step16 become 1, and repeat is then set to
  // 2.
  auto steps = parse_timefx_pattern(pattern);
  ParamMap out =
      params::resolved_params(params::effect_params(EffectKind::Timefx), steps ? *steps : ParamMap{});
  set_values(out, params);
  return out;
}

std::expected<ParamMap, std::string> parse_timefx_pattern(std::string_view text) {
  std::array<float, 16> first{};  // the first sixteen step values; more are only counted
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = base::decode_utf8(text, pos);
    // Only ASCII letters are folded. The folded character is also the one an error shows, so an
    // unknown "x" is reported as 'X'.
    if (cp >= U'a' && cp <= U'z') cp = cp - U'a' + U'A';
    int value = -1;
    switch (cp) {
      case U' ':
      case U'|':
        // This continues the for loop and not the switch, so a separator never reaches the step
        // count.
        continue;
      case U'.':
      case U'N':
        value = 0;
        break;
      case U'R':
        value = 1;
        break;
      case U'B':
      case U'<':
        value = 2;
        break;
      case U'H':
        value = 3;
        break;
      case U'S':
        value = 4;
        break;
      case U'G':
      case U'-':
      case U'_':
        value = 5;
        break;
      default: {
        std::string shown;
        base::append_utf8(shown, cp);
        return std::unexpected("unknown step letter '" + shown + "' (use . R B H S G)");
      }
    }
    // Steps past the sixteenth are counted but not stored, which keeps the write in bounds and
    // lets the error text give the real number.
    if (count < first.size()) first[count] = static_cast<float>(value);
    ++count;
  }
  // Must come before the fill below: empty or separator-only text has a count of 0, and i % count
  // would divide by zero. The accepted counts all divide 16, so the pattern repeats a whole number
  // of times: ".G" gives 0 to the odd steps and 5 to the even ones.
  if (count != 1 && count != 2 && count != 4 && count != 8 && count != 16) {
    return std::unexpected("a pattern has 1, 2, 4, 8 or 16 steps, this one has " + std::to_string(count));
  }
  ParamMap out;
  for (std::size_t i = 0; i < 16; ++i) out.emplace(std::string(step_ids[i]), first[i % count]);
  return out;
}

std::string timefx_pattern(const ParamMap& steps) {
  std::string out(16, '.');
  for (std::size_t i = 0; i < 16; ++i) {
    const float* v = params::find_stored(steps, step_ids[i]);
    float r = v != nullptr ? std::round(*v) : 0.0f;
    // NaN and out-of-range values are settled before the cast, because converting them to an
    // integer is undefined and the result indexes step_letters. A stored 2.5 rounds to 3 and
    // prints 'H'; 9 is cut to 5 and prints 'G'.
    if (std::isnan(r) || r < 0) r = 0;
    if (r > 5) r = 5;
    out[i] = step_letters[static_cast<std::size_t>(r)];
  }
  return out;
}

}  // namespace tavrin::model::mixfx
