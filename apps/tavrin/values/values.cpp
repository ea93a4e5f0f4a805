/*
 * Converts level and pan values between stored numbers, display numbers, text, fader positions and
 * dial angles. Stored knob values pass through knob_display to be shown; typed knob text and knob
 * drags give display values, which knob_stored or send_level turn back into stored ones. Faders
 * have no separate display value and map decibels to positions through one table. Both text
 * parsers normalise their input first and leave the number itself to read_decimal. No state is
 * kept between calls, so they need no particular order.
 */
#include "values/values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::app::values {
namespace {

constexpr std::string_view kMinusSign = "\u2212";

// The search resumes after each match, so inserted text is never scanned again. `from` must not be
// empty, or the position would stop advancing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text.substr(at, hit - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A plain decimal number: optional sign, digits with an optional point (digits on at least one side),
// optional exponent. Overflow reads as an infinity and underflow as zero, the way a float reader rounds.
std::optional<float> read_decimal(std::string_view text) {
  // The scan checks the whole grammar before from_chars runs, because from_chars alone would
  // accept "inf" and "nan" and would stop quietly at trailing characters.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  bool negative_exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // Parsing starts after the sign, since from_chars refuses a leading "+"; the sign is applied on
  // return.
  const char* first = text.data() + mantissa;
  const char* last = text.data() + text.size();
  float value = 0.0f;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars leaves `value` untouched when out of range, so the text is read again as a double:
  // "1e-50" fits there and narrows to zero. Beyond even a double's range, the exponent's sign
  // chooses between zero and infinity.
  if (ec == std::errc::result_out_of_range) {
    double wide = 0.0;
    auto [end2, ec2] = std::from_chars(first, last, wide, std::chars_format::general);
    if (ec2 == std::errc()) {
      value = static_cast<float>(wide);
    } else {
      value = negative_exponent ? 0.0f : std::numeric_limits<float>::infinity();
    }
    end = last;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (end != last) return std::nullopt;
  return negative ? -value : value;
}

struct LawPoint {
  float position;
  float db;
};
// Both columns must rise from row to row: the two conversions take the first row that reaches
// their input as the segment's upper end.
constexpr LawPoint kLaw[] = {{0.02f, -60.0f}, {0.2f, -36.0f}, {0.45f, -18.0f},
                             {0.65f, -6.0f},  {0.8f, 0.0f},   {1.0f, 6.0f}};

// Values are matched to KnobInfo's fields by position, so reordering fields of the same type there
// would still compile but swap their meaning here.
constexpr KnobInfo kPanInfo{-100.0f, 100.0f, "pan",      "pan",      "声像",
                            1.0f,    0.1f,   "调整声像", "复位声像", "设置声像"};
constexpr KnobInfo kGainInfo{-60.0f, 6.0f,  "gain_db",  "gain",     "音量",
                             0.5f,   0.05f, "调整音量", "复位音量", "设置音量"};

}  // namespace

// ---- decibel text ----

std::optional<float> parse_db(std::string_view input) {
  std::string text = base::to_lower(base::trim(input));
  text = replace_all(text, ",", ".");
  text = replace_all(text, "，", ".");
  while (text.ends_with("db")) text.resize(text.size() - 2);
  // The second trim drops the space that stood before the unit: "-12.5 db" becomes "-12.5 " and
  // then "-12.5".
  text = std::string(base::trim(text));
  // Compared before U+2212 is replaced, which is why minus infinity is listed with both minus
  // characters.
  for (std::string_view silence : {"inf", "∞", "-oo", "−∞", "-inf", "-∞"}) {
    if (text == silence) return kSilenceDb;
  }
  text = replace_all(text, kMinusSign, "-");
  const auto value = read_decimal(text);
  if (!value || std::isnan(*value)) return std::nullopt;
  if (*value < kFloorDb) return kSilenceDb;
  // An overflowed number arrives as an infinity and is still a value here: "1e50" gives 6.
  return std::min(*value, kTopDb);
}

std::string fader_readout(float db) {
  // Exactly −60 still reads as a number here, while format_knob shows it as "-∞ dB".
  if (std::isnan(db) || db < kFloorDb) return "-∞ dB";
  if (db > 0.049f) return fmt::format("+{:.1f} dB", db);
  if (std::fabs(db) < 0.05f) return "0.0 dB";
  return fmt::format("{:.1f} dB", db);
}

// What remains can be read back by parse_db, including "-∞".
std::string fader_typing_text(float db) {
  std::string text = fader_readout(db);
  while (text.ends_with(" dB")) text.resize(text.size() - 3);
  while (text.starts_with('+')) text.erase(0, 1);
  return text;
}

// ---- fader law ----

float position_to_db(float p) noexcept {
  // NaN has to be caught first: it fails every later comparison and would come out as +6 dB.
  if (std::isnan(p) || p <= 0.01f) return kSilenceDb;
  if (p <= 0.02f) return kFloorDb;
  if (p > 1.0f) return kTopDb;
  float value = kTopDb;
  for (std::size_t i = 1; i < std::size(kLaw); ++i) {
    const LawPoint lo = kLaw[i - 1], hi = kLaw[i];
    if (hi.position >= p) {
      // For 0.1 the segment is 0.02 to 0.2: −60 + 0.08 × 24 / 0.18 = −49.33, rounded below to
      // −49.3.
      value = lo.db + (p - lo.position) * (hi.db - lo.db) / (hi.position - lo.position);
      break;
    }
  }
  if (value <= kSilenceDb) return kSilenceDb;
  return std::round(value * 10.0f) / 10.0f;
}

float db_to_position(float d) noexcept {
  if (std::isnan(d) || d < kFloorDb) return 0.0f;
  const float c = std::min(d, kTopDb);
  for (std::size_t i = 1; i < std::size(kLaw); ++i) {
    const LawPoint lo = kLaw[i - 1], hi = kLaw[i];
    // −60 itself falls in the first segment and gives 0.02, so positions jump from there to 0 for
    // anything lower.
    if (hi.db >= c) return lo.position + (c - lo.db) * (hi.position - lo.position) / (hi.db - lo.db);
  }
  return 1.0f;
}

float fader_drag_db(float start_position, float start_y, float y, float travel, bool fine) noexcept {
  const float length = std::max(travel, 1.0f);
  // Screen y grows downward, so moving up gives a positive delta.
  const float delta = (start_y - y) / length;
  if (fine) return position_to_db(std::max(start_position + 0.1f * delta, 0.0f));
  const float p = std::clamp(start_position + delta, 0.0f, 1.0f);
  // The snap is measured in pixels, so it feels the same on any fader length. From 0.65, 13 px up
  // on 100 px of travel gives 0.78, 2 px from the mark, hence 0 dB.
  if (std::fabs(length * (p - 0.8f)) <= 3.01f) return 0.0f;
  return position_to_db(p);
}

// ---- knobs ----

const KnobInfo& knob_info(Knob knob) noexcept {
  return knob == Knob::Pan ? kPanInfo : kGainInfo;
}

float knob_display(Knob knob, float stored) noexcept {
  if (knob == Knob::Pan) return std::round(stored * 100.0f);
  // std::max returns its first argument when that is NaN, so a NaN gain passes through;
  // format_knob and knob_dial test for it.
  return std::max(stored, kFloorDb);
}

std::string format_knob(Knob knob, float display) {
  if (knob == Knob::Gain) {
    if (std::isnan(display) || display <= kFloorDb) return "-∞ dB";
    return fmt::format("{:.1f} dB", display);
  }
  const auto a = base::round_sat<std::int64_t>(display);
  if (a == 0) return "中";
  if (a > 0) return fmt::format("{} R", a);
  return fmt::format("{} L", -a);
}

std::optional<float> parse_knob(Knob knob, std::string_view input) {
  if (knob == Knob::Gain) {
    const auto db = parse_db(input);
    if (!db) return std::nullopt;
    return std::clamp(*db, kFloorDb, kTopDb);
  }
  std::string lowered = base::to_lower(base::trim(input));
  lowered = replace_all(lowered, ",", ".");
  lowered = replace_all(lowered, "，", ".");
  lowered = replace_all(lowered, kMinusSign, "-");
  std::string text;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t start = pos;
    const char32_t cp = base::decode_utf8(lowered, pos);
    if (!base::is_white_space(cp)) text.append(lowered, start, pos - start);
  }
  // Must come before the side markers are stripped, or "center" would lose its final "r".
  if (text == "c" || text == "center" || text == "centre" || text == "中") return 0.0f;
  std::string_view rest = text;
  float sign = 1.0f;
  // Removes one marker from the front or else the back of `rest`. The callers' short-circuit
  // allows one side only, so "l30r" leaves "30r", which is no number.
  auto strip = [&](std::string_view marker) {
    if (rest.starts_with(marker)) {
      rest.remove_prefix(marker.size());
      return true;
    }
    if (rest.ends_with(marker)) {
      rest.remove_suffix(marker.size());
      return true;
    }
    return false;
  };
  if (strip("l") || strip("左")) {
    sign = -1.0f;
  } else {
    (void)(strip("r") || strip("右"));
  }
  while (rest.ends_with('%')) rest.remove_suffix(1);
  const auto number = read_decimal(rest);
  // Unlike in parse_db, an overflowed number is refused rather than clamped.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return std::clamp(std::round(sign * *number), -100.0f, 100.0f);
}

float knob_stored(Knob knob, float display) noexcept {
  if (knob == Knob::Pan) return std::clamp(display, -100.0f, 100.0f) / 100.0f;
  const float v = std::clamp(display, kFloorDb, kTopDb);
  // knob_display maps −96 back to −60, so the dial's bottom survives a round trip.
  return v <= kFloorDb ? kSilenceDb : v;
}

std::string knob_typing_text(Knob knob, float stored) {
  if (knob == Knob::Pan) return format_knob(knob, knob_display(knob, stored));
  if (std::isnan(stored) || stored <= kFloorDb) return "-∞";
  return fmt::format("{:.1f}", stored);
}

// The first match wins if a target is listed twice.
std::optional<float> automated_value(const Automated& automated, const model::ParamTarget& target) {
  for (const auto& [t, v] : automated) {
    if (t == target) return v;
  }
  return std::nullopt;
}

float knob_drag_value(Knob knob, float start_value, float start_y, float y, bool fine) noexcept {
  const KnobInfo& info = knob_info(knob);
  const float s = fine ? info.fine_step : info.step;
  // Works from the drag's start, so rounding does not build up over moves. Results lie on
  // multiples of the step, not on offsets from the start: a gain of −6.3 becomes −6.5 even with no
  // motion.
  const float v = s * std::round((start_value + (start_y - y) * s) / s);
  return std::clamp(v, info.min, info.max);
}

float send_level(float knob_value) noexcept {
  return knob_value <= kFloorDb ? kSilenceDb : knob_value;
}

std::string send_value_text(std::optional<float> level, bool pre) {
  if (!level) return "—";
  // Exactly −60 is shown as a number; only lower levels read as silence.
  std::string text = (std::isnan(*level) || *level < kFloorDb) ? "-∞" : base::float_text(*level);
  if (pre) text += "前";
  return text;
}

// ---- dial ----

Dial knob_dial(Knob knob, float x, float y, float width, float diameter, float display) {
  const KnobInfo& info = knob_info(knob);
  float t = (display - info.min) / (info.max - info.min);
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  const float cx = x + width / 2.0f;
  const float cy = y + 1.0f + diameter / 2.0f;
  const float r = diameter / 2.0f - 2.0f;
  auto at = [&](float u, float radius) {
    // With y pointing down, a growing angle turns clockwise on screen.
    const double theta = (135.0 + 270.0 * static_cast<double>(u)) * std::numbers::pi / 180.0;
    return Point{cx + radius * static_cast<float>(std::cos(theta)),
                 cy + radius * static_cast<float>(std::sin(theta))};
  };
  Dial dial;
  dial.centre = {cx, cy};
  dial.radius = r;
  const float u0 = knob == Knob::Pan ? 0.5f : 0.0f;
  // Pan 0.5 gives t = 0.5025, only 0.0025 from rest, so the sweep stays 0.
  if (std::fabs(t - u0) > 0.004f) {
    // Ordering the ends keeps the sweep positive on either side. Pan 50 runs from 0.5 to 0.75, so
    // it starts at 270° and sweeps 67.5°; pan −100 starts at 135° and sweeps 135°.
    const float lo = std::min(u0, t), hi = std::max(u0, t);
    dial.value_start = 135.0f + 270.0f * lo;
    dial.value_sweep = 270.0f * (hi - lo);
  }
  dial.pointer = {at(t, r - 5.0f), at(t, r + 1.0f)};
  return dial;
}

}  // namespace tavrin::app::values
