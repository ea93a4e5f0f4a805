/*
 * Turns parameter changes into edit operations on the application state, and typed text into
 * parameter values. Text goes from commit_typed through typed_value, which tries choice names,
 * then note names, then numbers, and the result is stored by set_param. Values are sanitized by
 * the descriptor before they are compared with the stored ones, so a change that has no effect
 * after clamping makes no edit. device_op picks the operation for an instrument or an effect.
 */
#include "panels/param_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/ops.hpp"
#include "panels/param_text.hpp"

namespace tavrin::app::params {

namespace {

// The edit operation that changes the listed parameters of the device.
model::Op device_op(const Device& device, model::ParamMap map) {
  if (device.is_instrument())
    return model::op::SetInstrumentParams{model::ChannelId(device.id), std::move(map)};
  return model::op::SetEffect{model::EffectId(device.id), std::nullopt, std::move(map)};
}

// The delay time in ms that a synced division gives at the project's tempo.
float synced_delay_time(const model::Project& project, float div) {
  // 60000 ms divided by the tempo is one beat: at 120 BPM a division of one beat gives 500 ms. The
  // lower bound on the tempo keeps the divisor above zero, and the clamp below turns 3000 ms (one
  // beat at 20 BPM) into 2000.
  const double ms = 60000.0 * model::delay_div_beats(div) / std::max(project.tempo_bpm, 1.0);
  return std::clamp(static_cast<float>(ms), 1.0f, 2000.0f);
}

// The instrument flag is tested first, because an instrument kind may carry the same number as the
// delay effect.
bool is_delay(const std::optional<DeviceKind>& kind) {
  return kind && !kind->is_instrument && kind->kind == static_cast<std::uint8_t>(model::EffectKind::Delay);
}

// Only a to z change; the bytes of multi-byte UTF-8 characters stay intact, so "♯" and "♭" can
// still be found afterwards.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement is not searched again. `from`
  // must not be empty, as an empty string is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Works byte by byte, so `chars` may hold ASCII characters only; a multi-byte one would break up
// other characters that share its bytes.
std::string without(std::string_view text, std::string_view chars) {
  std::string out;
  for (char c : text) {
    if (chars.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

// Removes every trailing repetition of `suffix`; true when one was removed.
bool strip_trailing(std::string& text, std::string_view suffix) {
  bool any = false;
  // `suffix` must not be empty: every string ends with the empty one, and the loop would not end.
  while (text.ends_with(suffix)) {
    text.resize(text.size() - suffix.size());
    any = true;
  }
  return any;
}

// A note name with octave ("C4", "A#3", "BB3" after upper-casing) read as a MIDI pitch 0..127.
std::optional<int> note_pitch(std::string_view typed) {
  const std::string t = replace_all(replace_all(ascii_upper(typed), "♯", "#"), "♭", "B");
  // Pitches of the natural notes in octave 0. "C4" is 12 + 48 = 60, and "Bb3" is 23 - 1 + 36 = 58.
  static constexpr std::array<int, 7> bases{21, 23, 12, 14, 16, 17, 19};  // A..G
  if (t.empty() || t[0] < 'A' || t[0] > 'G') return std::nullopt;
  int pitch = bases[static_cast<std::size_t>(t[0] - 'A')];
  std::string_view rest = std::string_view(t).substr(1);
  if (rest.starts_with('#')) {
    pitch += 1;
    rest.remove_prefix(1);
  } else if (rest.starts_with('B')) {
    pitch -= 1;
    rest.remove_prefix(1);
  }
  bool negative = false;
  if (rest.starts_with('+') || rest.starts_with('-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  int octave = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    // The cap also keeps a long run of digits from overflowing the int.
    octave = std::min(octave * 10 + (c - '0'), 1000);  // any octave past 11 is out of range anyway
  }
  pitch += 12 * (negative ? -octave : octave);
  // Checked after the accidental and octave are added, so "C-1" (0) and "G9" (127) pass while
  // "Cb-1" (-1) is refused.
  if (pitch < 0 || pitch > 127) return std::nullopt;
  return pitch;
}

// A typed number with an optional unit suffix, scaled to the parameter's unit; none when unreadable or
// not finite.
std::optional<float> typed_number(const model::ParamDesc& desc, std::string_view typed) {
  // A comma counts as a decimal point, not as a thousands mark. "-3,5 dB" becomes "-3.5db" before
  // the suffixes are looked at.
  std::string t = without(
      replace_all(replace_all(replace_all(base::to_lower(typed), "，", "."), ",", "."), "−", "-"), " ");
  double factor = 1.0;
  // The first matching branch decides the factor. The kilo suffixes apply whatever the parameter's
  // unit is, so "2k" is 2000.
  if (t.ends_with("khz")) {
    t.resize(t.size() - 3);
    factor = 1000.0;
  } else if (t.ends_with("k")) {
    t.pop_back();
    factor = 1000.0;
  } else if (desc.unit == model::ParamUnit::Ms && t.ends_with("s") && !t.ends_with("ms")) {
    // For a millisecond parameter "1.5s" becomes 1500, while "250ms" is kept out of this branch
    // and goes to the last one with factor 1.
    strip_trailing(t, "s");
    factor = 1000.0;
  } else if (desc.unit == model::ParamUnit::Seconds && t.ends_with("ms")) {
    strip_trailing(t, "ms");
    factor = 0.001;
  } else {
    // These suffixes are dropped without checking them against the parameter's unit. "ms" has to
    // go before the bare "s" below, or "250ms" would be left as "250m".
    for (std::string_view suffix : {":1", "hz", "db", "ms", "cent", "ct", "半音", "st"})
      strip_trailing(t, suffix);
    strip_trailing(t, "%");
    strip_trailing(t, "s");
  }
  const auto number = base::parse_f64(t);
  if (!number) return std::nullopt;
  const auto value = static_cast<float>(*number * factor);
  // Catches a number that is finite as a double but too large for a float.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Lower-cased, without spaces and underscores: how typed text and choice names are compared.
std::string choice_key(std::string_view text) {
  return without(base::to_lower(text), " _");
}

}  // namespace

bool set_param(AppState& state, const Device& device, std::string_view id, std::optional<Gesture> gesture,
               float value) {
  const model::Project& project = state.project();
  const auto kind = device_kind(project, device);
  const model::ParamDesc* desc = model::find_param(device_params(project, device), id);
  if (!kind || desc == nullptr) return false;
  const float v = desc->sanitize(value);
  // With the maximum already stored, a drag beyond it ends here and adds no undo step.
  if (device_value(project, device, id) == v) return false;

  model::ParamMap map;
  map.insert_or_assign(std::string(id), v);
  if (is_delay(kind)) {
    const bool sync_on = id == "sync" && v >= 0.5f;
    const bool div_synced = id == "div" && device_value(project, device, "sync").value_or(0.0f) >= 0.5f;
    if (sync_on || div_synced) {
      // The project still holds the old division at this point, so a new one is taken from v. When
      // sync is being turned on, the division comes from the project.
      const auto div = id == "div" ? std::optional<float>(v) : device_value(project, device, "div");
      // The time goes into the same map as the changed parameter, so one operation carries both
      // and one undo reverts both.
      if (div) map.insert_or_assign("time", synced_delay_time(project, *div));
    }
  }

  std::string undo_label = "调整" + label(kind->is_instrument, kind->kind, id);
  model::Op op = device_op(device, std::move(map));
  if (!gesture) return state.edit(std::move(op), std::move(undo_label)).has_value();
  return state.edit_live(std::move(op), std::move(undo_label), *gesture,
                         std::pair{device_target(device, id), v});
}

// Sets just what the entries list. Unlike set_param it derives no delay time from sync or
// division.
bool set_params(AppState& state, const Device& device,
                const std::vector<std::pair<std::string, float>>& entries, std::string_view label) {
  const model::Project& project = state.project();
  const model::ParamTable table = device_params(project, device);
  if (!device_kind(project, device)) return false;
  model::ParamMap map;
  for (const auto& [id, value] : entries) {
    const model::ParamDesc* desc = model::find_param(table, id);
    if (desc == nullptr) return false;
    const float v = desc->sanitize(value);
    if (device_value(project, device, id) == v) continue;
    map.insert_or_assign(id, v);
  }
  if (map.empty()) return false;
  return state.edit(device_op(device, std::move(map)), std::string(label)).has_value();
}

void apply_synth_preset(AppState& state, const model::ChannelId& channel, const dsp::SynthPreset& preset) {
  const model::Channel* ch = state.project().channel(channel);
  // The operation replaces the whole instrument, so without the kind test a preset would overwrite
  // a sampler.
  if (ch == nullptr || ch->instrument.kind() != model::Instrument::Kind::SynthPatch) return;
  (void)state.edit(model::op::SetInstrument{channel, preset.instrument()}, "切换预置");
}

std::optional<float> typed_value(const DeviceKind& kind, const model::ParamDesc& desc,
                                 std::string_view text) {
  const std::string_view typed = base::trim(text);
  if (desc.kind == model::ParamKind::Choice) {
    // The value is the index of the first choice whose stored name or shown label matches. Without
    // a match the text is still tried as a number, so a typed index works too.
    const std::string key = choice_key(typed);
    for (std::size_t i = 0; i < desc.choices.size(); ++i) {
      if (choice_key(desc.choices[i]) == key ||
          choice_key(choice_label(kind.is_instrument, kind.kind, desc, i)) == key) {
        return static_cast<float>(i);
      }
    }
  }
  if (desc.unit == model::ParamUnit::Note) {
    // Text that is no note name falls through to the number reader, so "C4" and "60" give the same
    // pitch.
    if (auto pitch = note_pitch(typed)) return desc.sanitize(static_cast<float>(*pitch));
  }
  const auto value = typed_number(desc, typed);
  if (!value) return std::nullopt;
  return desc.sanitize(*value);
}

TypedCommit commit_typed(AppState& state, const Device& device, std::string_view id, std::string_view text,
                         bool from_enter) {
  const model::Project& project = state.project();
  const auto kind = device_kind(project, device);
  const model::ParamDesc* desc = model::find_param(device_params(project, device), id);
  const auto value = kind && desc != nullptr ? typed_value(*kind, *desc, text) : std::nullopt;
  // Unreadable text and a missing device or parameter end alike here, before any edit.
  if (!value) return from_enter ? TypedCommit::Refused : TypedCommit::Dropped;
  // The result is ignored because a value that is already stored returns false, yet the text was
  // read and the box should close.
  set_param(state, device, id, std::nullopt, *value);
  return TypedCommit::Accepted;
}

std::optional<std::string> routing_loop(model::routing::Tracks tracks, std::size_t from, std::size_t to) {
  const auto loop = model::routing::cycle_through(tracks, from, to);
  if (!loop) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t i : *loop) {
    // Indices count from 0 and shown numbers from 1: with four tracks in the list, index 4 is
    // named "混音轨 5".
    names.push_back(i < tracks.size() ? tracks[i]->name : fmt::format("混音轨 {}", i + 1));
  }
  return "会成环：" + base::join(names, " → ");
}

}  // namespace tavrin::app::params
