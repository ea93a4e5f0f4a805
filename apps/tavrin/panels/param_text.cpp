/*
 * Turns a device kind, a parameter id and a raw float into the Chinese text shown for it. Constant
 * row tables map ids to words, and label() searches the table of the device before it falls back
 * to the descriptor's own label. format() settles switches and choices first and then picks a text
 * rule by unit; its plain numbers go through trim_number, which fixes the digits and the sign of
 * zero. Nothing here keeps mutable state, so the functions can be called in any order.
 */
#include "panels/param_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "model/project.hpp"

namespace tavrin::app::params {

namespace {

using model::EffectKind;
using model::ParamDesc;
using model::ParamKind;
using model::ParamUnit;

// Both views point at string literals, so a name taken from a row stays valid after the lookup
// that found it.
struct Row {
  std::string_view id;
  std::string_view zh;
};

// Each device has its own table because one id can need different words: "release" is 释放 here but
// 恢复 in volshaper_rows.
constexpr Row sampler_rows[] = {
    {"root", "根音"},           {"tune", "调音"},    {"fine", "微调"},    {"level", "音量"},
    {"start", "起点"},          {"attack", "起音"},  {"release", "释放"}, {"one_shot", "单次触发"},
    {"vel_sens", "力度灵敏度"}, {"choke", "互斥组"},
};

constexpr Row soundfont_rows[] = {{"tune", "调音"}, {"fine", "微调"}, {"level", "音量"}};

// The oscillator rows without their "oscN_" prefix.
constexpr Row osc_rows[] = {
    {"wave", "波形"},   {"level", "电平"},  {"oct", "八度"}, {"semi", "半音"},  {"fine", "微调"},
    {"voices", "叠加"}, {"spread", "失谐"}, {"pw", "脉宽"},  {"table", "波表"}, {"wt_pos", "位置"},
};

// The two "on" switches stand here under their full ids because osc_rows has no "on" entry.
// "voices" is in both tables with different words: the bare id reads 复音, while "osc1_voices" reads
// 叠加.
constexpr Row synth_rows[] = {
    {"osc1_on", "振荡器 1"},
    {"osc2_on", "振荡器 2"},
    {"fm_amount", "FM 量"},
    {"fm_env", "FM 包络"},
    {"fm_feedback", "反馈"},
    {"width", "声场宽度"},
    {"noise_level", "噪声"},
    {"flt_type", "类型"},
    {"flt_slope", "斜率"},
    {"flt_cutoff", "截止"},
    {"flt_q", "共振"},
    {"flt_env", "包络深度"},
    {"flt_key", "键盘跟踪"},
    {"flt_vel", "力度跟踪"},
    {"flt_vowel", "元音"},
    {"drive", "驱动"},
    {"amp_a", "A"},
    {"mod_a", "A"},
    {"amp_d", "D"},
    {"mod_d", "D"},
    {"amp_s", "S"},
    {"mod_s", "S"},
    {"amp_r", "R"},
    {"mod_r", "R"},
    {"penv", "音高包络"},
    {"lfo_rate", "速率"},
    {"lfo_depth", "深度"},
    {"lfo_wave", "波形"},
    {"lfo_target", "目标"},
    {"lfo_sync", "同步"},
    {"lfo_div", "周期"},
    {"lfo_delay", "淡入"},
    {"glide", "滑音"},
    {"legato", "连奏"},
    {"vel_sens", "力度灵敏度"},
    {"out_level", "音量"},
    {"voices", "复音"},
};

// Matched by the part of the id after its first underscore.
constexpr Row eq_rows[] = {{"type", "类型"}, {"freq", "频率"}, {"gain", "增益"}, {"q", "Q 值"}};

constexpr Row filter_rows[] = {{"type", "类型"}, {"slope", "斜率"}, {"cutoff", "截止"}, {"q", "共振"}};
constexpr Row delay_rows[] = {{"sync", "同步"}, {"div", "拍值"},     {"time", "时间"}, {"feedback", "反馈"},
                              {"mix", "混合"},  {"highcut", "高切"}, {"mode", "模式"}};
constexpr Row reverb_rows[] = {
    {"predelay", "预延迟"}, {"decay", "衰减"}, {"room", "房间"}, {"damp", "阻尼"}, {"mix", "混合"}};
constexpr Row distortion_rows[] = {
    {"type", "类型"}, {"drive", "驱动"}, {"tone", "音色"}, {"mix", "混合"}, {"out", "输出"}};
constexpr Row compressor_rows[] = {{"threshold", "阈值"},  {"ratio", "比率"},  {"attack", "起音"},
                                   {"release", "释放"},    {"makeup", "补偿"}, {"mix", "混合"},
                                   {"sidechain", "触发源"}};
constexpr Row limiter_rows[] = {{"threshold", "阈值"}, {"ceiling", "上限"}, {"release", "释放"}};
constexpr Row timefx_rows[] = {
    {"repeat", "重复单位"}, {"every", "每隔"}, {"curve", "停止曲线"}, {"smooth", "平滑"}, {"mix", "混合"}};
constexpr Row multiband_rows[] = {
    {"xover_low", "低/中分频"}, {"xover_high", "中/高分频"}, {"depth", "深度"}, {"output", "输出"}};
// A band's parameter by the part after the first underscore (the band is not part of the label).
constexpr Row multiband_band_rows[] = {{"threshold", "阈值"}, {"ratio", "比率"},   {"upward", "上压缩"},
                                       {"attack", "起音"},    {"release", "释放"}, {"gain", "增益"}};
// Ids are matched exactly, so the spelling has to follow the descriptors: the last row is "output"
// here but "out" in distortion_rows.
constexpr Row saturation_rows[] = {{"type", "类型"}, {"drive", "驱动"}, {"tone", "音色"},
                                   {"bias", "偏置"}, {"mix", "混合"},   {"output", "输出"}};
constexpr Row width_rows[] = {{"width", "宽度"}, {"mono_bass", "低频单声道"}, {"mono_freq", "单声道频率"}};
constexpr Row transient_rows[] = {{"attack", "起音"}, {"sustain", "延音"}, {"output", "输出"}};
constexpr Row sweeten_rows[] = {{"amount", "量"}, {"output", "输出"}};
constexpr Row volshaper_rows[] = {{"rate", "速率"},    {"shape", "形状"}, {"depth", "深度"},
                                  {"release", "恢复"}, {"curve", "曲线"}, {"duty", "开启比例"},
                                  {"smooth", "平滑"}};

// Linear search in which the first match wins. The array is taken by reference so that its length
// is deduced and the loop needs no separate count. Without a match it gives nullopt, which callers
// use to try another table or the fallback.
template <std::size_t N>
std::optional<std::string_view> find_row(const Row (&rows)[N], std::string_view id) {
  for (const Row& r : rows) {
    if (r.id == id) return r.zh;
  }
  return std::nullopt;
}

// The part of an id after its first underscore, or none without one.
std::optional<std::string_view> after_underscore(std::string_view id) {
  const auto at = id.find('_');
  if (at == std::string_view::npos) return std::nullopt;
  // Only the first underscore counts: "b1_freq" gives "freq" and "osc2_wt_pos" would give
  // "wt_pos". An id that ends at that underscore gives an empty view, which matches no row.
  return id.substr(at + 1);
}

// Gives the descriptor table behind label()'s fallback. The instrument numbers must agree with the
// cases of instrument_label. An unknown kind gives an empty table, in which no id can be found.
model::ParamTable device_table(bool is_instrument, std::uint8_t kind) {
  if (is_instrument) {
    switch (kind) {
      case 0:
        return model::sampler_params();
      case 1:
        return model::soundfont_params();
      case 2:
        return model::synth_params();
      default:
        return {};
    }
  }
  // The range is checked before the cast, so no EffectKind outside the enumeration reaches
  // effect_params.
  if (kind >= model::effect_kind_count) return {};
  return model::effect_params(static_cast<EffectKind>(kind));
}

std::optional<std::string> instrument_label(std::uint8_t kind, std::string_view id) {
  switch (kind) {
    case 0:
      if (auto r = find_row(sampler_rows, id)) return std::string(*r);
      return std::nullopt;
    case 1:
      if (auto r = find_row(soundfont_rows, id)) return std::string(*r);
      return std::nullopt;
    case 2:
      if (auto r = find_row(synth_rows, id)) return std::string(*r);
      // Reached only when the full id has no row. Both prefixes are five characters long, which is
      // what substr(5) removes: "osc2_wt_pos" is looked up as "wt_pos". A new prefix of another
      // length would need its own offset.
      if ((id.starts_with("osc1_") || id.starts_with("osc2_"))) {
        if (auto r = find_row(osc_rows, id.substr(5))) return std::string(*r);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Builds the label from the number in the id: "step7" gives "第 7 步", while "step0" and "step17"
// give nullopt and go on to the table search.
std::optional<std::string> timefx_step_label(std::string_view id) {
  if (!id.starts_with("step")) return std::nullopt;
  const auto n = base::parse_u32(id.substr(4));
  // The sign test is explicit, so "step+3" is refused whatever the number parser makes of a
  // leading plus.
  if (!n || *n < 1 || *n > 16 || id.substr(4).starts_with('+')) return std::nullopt;
  return fmt::format("第 {} 步", *n);
}

// The two kinds of "no label" differ: nullopt lets label() try the descriptor, whereas an empty
// string counts as the answer and ends the search.
std::optional<std::string> effect_label(EffectKind kind, std::string_view id) {
  // Generic because each row array has its own length and therefore its own type; auto& keeps that
  // type, so find_row can still deduce the length.
  auto plain = [&](auto& rows) -> std::optional<std::string> {
    if (auto r = find_row(rows, id)) return std::string(*r);
    return std::nullopt;
  };
  switch (kind) {
    case EffectKind::Eq: {
      const auto part = after_underscore(id);
      // An id without an underscore names no band, so "gain" yields an empty label and the
      // descriptor is not consulted.
      if (!part) return std::string();
      if (auto r = find_row(eq_rows, *part)) return std::string(*r);
      return std::nullopt;
    }
    case EffectKind::Filter:
      return plain(filter_rows);
    case EffectKind::Delay:
      return plain(delay_rows);
    case EffectKind::Reverb:
      return plain(reverb_rows);
    case EffectKind::Distortion:
      return plain(distortion_rows);
    case EffectKind::Compressor:
      return plain(compressor_rows);
    case EffectKind::Limiter:
      return plain(limiter_rows);
    case EffectKind::Timefx:
      // The numbered steps have no rows in timefx_rows; they are recognised by pattern, and the
      // remaining ids use the table.
      if (auto s = timefx_step_label(id)) return s;
      return plain(timefx_rows);
    case EffectKind::Multiband: {
      // Whole ids come first because "xover_low" also has an underscore; cut down to "low" it
      // would match no band row. "mid_upward" has no whole row and is then found as "upward".
      if (auto r = plain(multiband_rows)) return r;
      const auto part = after_underscore(id);
      if (!part) return std::nullopt;
      if (auto r = find_row(multiband_band_rows, *part)) return std::string(*r);
      return std::nullopt;
    }
    case EffectKind::Saturation:
      return plain(saturation_rows);
    case EffectKind::Width:
      return plain(width_rows);
    case EffectKind::Transient:
      return plain(transient_rows);
    case EffectKind::Sweeten:
      return plain(sweeten_rows);
    case EffectKind::Volshaper:
      return plain(volshaper_rows);
  }
  return std::nullopt;
}

// "{number} {unit}" with `decimals` digits.
std::string with_unit(float value, int decimals, std::string_view unit) {
  return fmt::format("{} {}", trim_number(value, decimals), unit);
}

// The digits shrink as the value grows. From 1000 Hz the text is in kHz, with two decimals below
// 10 kHz and one above, less trailing zeros: 2500 gives "2.50" and then "2.5 kHz".
std::string hertz_text(float v, int d) {
  if (v >= 1000.0f) {
    const float k = v / 1000.0f;
    std::string t = trim_number(k, k < 10.0f ? 2 : 1);
    // Zeros may go only behind a decimal point. "20.0" becomes "20." and then "20"; stripping a
    // text without a point would turn 20 into 2.
    if (t.find('.') != std::string::npos) {
      while (t.ends_with('0')) t.pop_back();
      if (t.ends_with('.')) t.pop_back();
    }
    return t + " kHz";
  }
  if (v < 10.0f) return with_unit(v, 2, "Hz");
  // At least one decimal below 100 Hz even when the step is whole, so 80 reads "80.0 Hz" while 440
  // reads "440 Hz".
  if (v < 100.0f) return with_unit(v, std::max(d, 1), "Hz");
  return with_unit(v, d, "Hz");
}

// Changes the unit at 1000 ms: 1500 reads "1.50 s", 333 reads "333 ms", and 5 keeps at least one
// decimal as "5.0 ms".
std::string millis_text(float v, int d) {
  if (v >= 1000.0f) return with_unit(v / 1000.0f, 2, "s");
  if (v < 10.0f) return with_unit(v, std::max(d, 1), "ms");
  return with_unit(v, d, "ms");
}

// Below 10 s a fractional step gives two decimals and a whole step one, so 1.8 can read "1.80 s"
// and 2 can read "2.0 s". From 10 s on, the step's own decimals apply.
std::string seconds_text(const ParamDesc& desc, float v, int d) {
  if (v < 10.0f) return with_unit(v, desc.step < 1.0f ? 2 : 1, "s");
  return with_unit(v, d, "s");
}

}  // namespace

// An effect kind out of range leaves zh unset; device_table is then empty as well, so the result
// is the empty text and not an error.
std::string label(bool is_instrument, std::uint8_t kind, std::string_view id) {
  std::optional<std::string> zh;
  if (is_instrument) {
    zh = instrument_label(kind, id);
  } else if (kind < model::effect_kind_count) {
    zh = effect_label(static_cast<EffectKind>(kind), id);
  }
  if (zh) return std::move(*zh);
  const ParamDesc* desc = model::find_param(device_table(is_instrument, kind), id);
  return desc != nullptr ? std::string(desc->label) : std::string();
}

// The bounds are inclusive: a step of 0.1f gives one decimal and 0.05 gives two. Finer steps stay
// at two, so a step of 0.001 still shows hundredths.
int step_decimals(const ParamDesc& desc) {
  if (desc.step >= 1.0f) return 0;
  if (desc.step >= 0.1f) return 1;
  return 2;
}

std::string trim_number(double value, int decimals) {
  std::string t = base::fixed_text(value, decimals);
  // Looks behind the minus for anything other than zeros and the point. "-0.0" has nothing else
  // and loses its sign; "-0.1" has a 1 and keeps it.
  if (t.starts_with("-0") && t.find_first_not_of("0.", 1) == std::string::npos) t.erase(0, 1);
  return t;
}

std::string note_name(float value) {
  // NaN is sorted out before rounding because it has no integer value. The clamp keeps the pitch
  // in range for the cast: 300 becomes 127, "G9".
  const int pitch = std::isnan(value) ? 0 : std::clamp(base::round_sat<int>(value), 0, 127);
  std::string text = model::pitch_text(static_cast<model::Pitch>(pitch));
  if (const auto sharp = text.find('#'); sharp != std::string::npos) text.replace(sharp, 1, "♯");
  return text;
}

// Splits the position into a left vowel and a fraction towards the next one: 2.25 gives index 2
// and 0.25, so "i→o 25 %". Within 0.05 of a vowel only that vowel is shown.
std::string vowel_name(float value) {
  static constexpr std::array<std::string_view, 5> vowels{"a", "e", "i", "o", "u"};
  const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 4.0f);
  // Capped at 3 so that i + 1 stays inside the array. The end of the axis, 4.0, then has index 3
  // and fraction 1.0 and comes out as "u" through the 0.95 test.
  const int i = std::min(static_cast<int>(std::floor(v)), 3);
  const float f = v - static_cast<float>(i);
  if (f < 0.05f) return std::string(vowels[static_cast<std::size_t>(i)]);
  if (f > 0.95f) return std::string(vowels[static_cast<std::size_t>(i + 1)]);
  return fmt::format("{}→{} {} %", vowels[static_cast<std::size_t>(i)],
                     vowels[static_cast<std::size_t>(i + 1)], base::round_sat<int>(f * 100.0f));
}

// For an unknown identifier the result is the caller's own view, so it lives only as long as the
// text passed in.
std::string_view choice_zh(std::string_view choice) {
  static constexpr Row names[] = {
      {"saw", "锯齿"},        {"square", "方波"},     {"triangle", "三角"},    {"sine", "正弦"},
      {"wavetable", "波表"},  {"basic", "基础"},      {"pulse", "脉冲"},       {"sync", "硬同步"},
      {"digital", "数字"},    {"vowel", "元音"},      {"growl", "咆哮"},       {"metallic", "金属"},
      {"fm", "FM"},           {"fold", "折叠"},       {"additive", "加法"},    {"lowpass", "低通"},
      {"highpass", "高通"},   {"bandpass", "带通"},   {"formant", "共振峰"},   {"12", "12 dB"},
      {"24", "24 dB"},        {"ramp", "反锯齿"},     {"random", "随机"},      {"pitch", "音高"},
      {"cutoff", "截止"},     {"volume", "音量"},     {"pulse_width", "脉宽"}, {"wt_pos", "波表位置"},
      {"fm_amount", "FM 量"}, {"1 bar", "1 小节"},    {"2 bars", "2 小节"},    {"4 bars", "4 小节"},
      {"8 bars", "8 小节"},   {"1/16T", "1/16 三连"}, {"1/8T", "1/8 三连"},    {"1/4T", "1/4 三连"},
      {"1/16D", "1/16 附点"}, {"1/8D", "1/8 附点"},   {"1/4D", "1/4 附点"},    {"lowshelf", "低架"},
      {"bell", "钟形"},       {"highshelf", "高架"},  {"stereo", "立体声"},    {"ping_pong", "乒乓"},
      {"soft", "软削波"},     {"hard", "硬削波"},     {"tape", "磁带"},        {"tube", "电子管"},
      {"normal", "正常"},     {"repeat", "重复"},     {"reverse", "反向"},     {"half", "半速"},
      {"stop", "停止"},       {"gate", "静音"},
  };
  if (auto r = find_row(names, choice)) return *r;
  return choice;
}

std::string choice_label(bool is_instrument, std::uint8_t kind, const ParamDesc& desc, std::size_t index) {
  if (index >= desc.choices.size()) return {};
  const std::string_view choice = desc.choices[index];
  // These names must be tested before the shared table, which has other words for the same
  // identifiers: "gate" is 静音 there and 门 here, "ramp" is 反锯齿 there and 渐起 here.
  if (!is_instrument && kind == static_cast<std::uint8_t>(EffectKind::Volshaper) && desc.id == "shape") {
    if (choice == "pump") return "抽吸";
    if (choice == "gate") return "门";
    if (choice == "ramp") return "渐起";
    return std::string(choice);
  }
  return std::string(choice_zh(choice));
}

std::string format(bool is_instrument, std::uint8_t kind, const ParamDesc& desc, float value) {
  // NaN fails the comparison and therefore reads as off.
  if (desc.kind == ParamKind::Toggle) return value >= 0.5f ? "开" : "关";
  if (desc.kind == ParamKind::Choice) {
    // NaN would pass through the clamp unchanged, so the default index replaces it first. Other
    // values are clamped, so a 9 in a shorter list shows the last choice.
    const float v = std::isnan(value) ? desc.default_value : std::clamp(value, desc.min, desc.max);
    const auto index = base::round_sat<std::int64_t>(v);
    // Tested while the index is still signed; converted to size_t, a negative number would become
    // a huge one. The upper end is checked in choice_label.
    if (index < 0) return {};
    return choice_label(is_instrument, kind, desc, static_cast<std::size_t>(index));
  }
  const int d = step_decimals(desc);
  switch (desc.unit) {
    case ParamUnit::None:
      if (is_instrument && kind == 0 && desc.id == "choke" && value < 0.5f) return "无";
      if (is_instrument && kind == 2 && desc.id == "flt_vowel") return vowel_name(value);
      return trim_number(value, d);
    case ParamUnit::Db:
      return with_unit(value, d, "dB");
    case ParamUnit::Hz:
      return hertz_text(value, d);
    case ParamUnit::Ms:
      return millis_text(value, d);
    case ParamUnit::Seconds:
      return seconds_text(desc, value, d);
    case ParamUnit::Percent:
      return with_unit(value, d, "%");
    case ParamUnit::Semitones:
      return with_unit(value, d, "半音");
    case ParamUnit::Cents:
      return with_unit(value, d, "cent");
    case ParamUnit::Octaves:
      // Ignores the step and shows no unit: 2.4 reads "2".
      return trim_number(value, 0);
    case ParamUnit::Ratio:
      return trim_number(value, 1) + ":1";
    case ParamUnit::Note:
      return note_name(value);
  }
  return trim_number(value, d);
}

std::string_view effect_title(EffectKind kind) {
  // Indexed by the enumeration number, so the titles must stay in the order of EffectKind.
  static constexpr std::array<std::string_view, model::effect_kind_count> titles{
      "参量 EQ",  "滤波",     "延迟", "混响",       "失真",     "压缩",   "限幅器",
      "节奏效果", "多段压缩", "饱和", "立体声宽度", "瞬态塑形", "好听化", "音量塑形",
  };
  const auto i = static_cast<std::size_t>(kind);
  return i < titles.size() ? titles[i] : std::string_view{};
}

std::string with_minus_signs(std::string_view text) {
  std::string out;
  // Going byte by byte is sound for UTF-8, since the bytes of a multi-byte character never equal
  // an ASCII hyphen.
  for (char c : text) {
    if (c == '-') {
      out += "\u2212";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> loudness_change_text(
    const std::optional<LoudnessMeasurement>& measurement) {
  if (!measurement) return std::nullopt;
  const float in = measurement->input;
  const float out = measurement->output;
  // The finite test is needed beside the limits because NaN compares false with -70 and would slip
  // past them.
  if (!std::isfinite(in) || !std::isfinite(out) || in <= -70.0f || out <= -70.0f) return std::nullopt;
  const float delta = out - in;
  std::string change;
  // The limit is half of the last shown digit, so a change that would round to 0.0 gets "±"
  // instead of a direction.
  if (std::fabs(delta) < 0.05f) {
    change = "±0.0 LU";
  } else {
    // The magnitude is formatted without a sign and the sign is put in front, which gives the
    // typographic minus: -2.34 reads "−2.3 LU".
    change = fmt::format("{}{} LU", delta > 0 ? "+" : "−", base::fixed_text(std::fabs(delta), 1));
  }
  auto lufs = [](float v) { return with_minus_signs(base::fixed_text(v, 1)); };
  return std::pair{std::move(change), fmt::format("输入 {} LUFS → 输出 {} LUFS", lufs(in), lufs(out))};
}

}  // namespace tavrin::app::params
