/*
 * Answers what the panel shows for a parameter by laying the live automated values over those in
 * the project. PanelState filters the live list with automated_for, keeps the result and passes it
 * back into shown, value and audition_pitch. shown also applies the dependency rules and, for a
 * synced LFO, replaces the rate with one worked out from the tempo. Nothing is cached here, so
 * each call reflects the project it is given.
 */
#include "device/shown.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "panels/param_text.hpp"

namespace tavrin::app::device {

namespace {

// In the rules below, derived is set only together with inactive.
struct Flags {
  bool inactive = false;
  bool derived = false;
};

bool starts_with(std::string_view s, std::string_view p) {
  // substr shortens the count to what is left, so a key shorter than the prefix compares unequal
  // instead of failing.
  return s.substr(0, p.size()) == p;
}

// The dependency rules between the parameters of a synth and of a delay.
Flags flags_of(const model::Project& project, const Device& device, const DeviceKind& kind,
               std::string_view key) {
  // Reads the project without the automated list, so the rules follow the project's settings even
  // while automation plays a switch.
  auto val = [&](std::string_view id) { return device_value(project, device, id); };
  auto on = [&](std::string_view id) {
    auto v = val(id);
    // Switches are floats: 0.5 and above is on, and a missing value is off.
    return v && *v >= 0.5f;
  };
  auto num = [&](std::string_view id) { return val(id).value_or(0.0f); };
  Flags f;
  if (kind.is_instrument && kind.kind == 2) {
    const auto flt_type = val("flt_type");
    // Filter type 3 is the only one that uses the vowel, and the slope, cutoff and key controls
    // apply to the others. With no type found, the vowel is inactive and those three stay active.
    if (key == "flt_vowel") f.inactive = !flt_type || *flt_type != 3;
    if (key == "flt_slope" || key == "flt_cutoff" || key == "flt_key")
      f.inactive = flt_type && *flt_type == 3;
    // The amount and envelope need both oscillators, the feedback only the first.
    if (key == "fm_amount" || key == "fm_env") f.inactive = !on("osc1_on") || !on("osc2_on");
    if (key == "fm_feedback") f.inactive = !on("osc1_on");
    if (key == "lfo_div") f.inactive = !on("lfo_sync");
    if (key == "lfo_rate") f.inactive = f.derived = on("lfo_sync");
    for (std::string_view osc : {"osc1_", "osc2_"}) {
      // The on switch is exempt, otherwise switching an oscillator off would grey out the control
      // that turns it back on.
      if (!starts_with(key, osc) || key.substr(osc.size()) == "on") continue;
      const std::string p(osc);
      if (!on(p + "on")) {
        f.inactive = true;
        // Leaving the loop keeps the tests below from overwriting the flag: osc1_pw with wave 1
        // would become active again although the oscillator is off.
        break;
      }
      const std::string_view rest = key.substr(osc.size());
      const float wave = num(p + "wave");
      if (rest == "pw") f.inactive = wave != 1;
      if (rest == "table" || rest == "wt_pos") f.inactive = wave != 4;
      if (rest == "spread") {
        const auto voices = val(p + "voices");
        // Spread needs at least two voices: 1 is below 1.5 and inactive, 2 is active.
        f.inactive = !voices || *voices < 1.5f;
      }
    }
  }
  if (!kind.is_instrument && kind.kind == static_cast<std::uint8_t>(model::EffectKind::Delay)) {
    if (key == "div") f.inactive = !on("sync");
    if (key == "time") f.inactive = f.derived = on("sync");
  }
  return f;
}

std::optional<float> automated_value(const Automated& automated, std::string_view key) {
  // The first entry with the key wins; none at all is kept distinct from an automated 0.
  for (const auto& [id, v] : automated)
    if (id == key) return v;
  return std::nullopt;
}

}  // namespace

std::uint32_t accent_color(const model::Project& project, const std::optional<Device>& device) {
  if (!device) return kDefaultAccent;
  if (device->is_instrument()) {
    const model::Channel* ch = project.channel(model::ChannelId(device->id));
    return ch != nullptr ? ch->color.rgb : kDefaultAccent;
  }
  const auto at = project.effect(model::EffectId(device->id));
  if (!at || at->track.is_master()) return kDefaultAccent;
  const model::Channel* only = nullptr;
  for (const auto& ch : project.channels) {
    if (ch->mixer_track != at->track.index) continue;
    // A second channel on the same track makes the choice ambiguous, so the default is used, as it
    // is when no channel is routed there.
    if (only != nullptr) return kDefaultAccent;
    only = &ch.get();
  }
  return only != nullptr ? only->color.rgb : kDefaultAccent;
}

float synced_lfo_rate(double tempo_bpm, std::optional<float> division) noexcept {
  // Beats for each division, indexed by its whole number, so the order is part of the parameter's
  // meaning. At 120 BPM division 2 is 1 beat, 120 / 60 = 2 Hz; division 9 is a third of a beat, 6
  // Hz.
  static constexpr std::array<double, 14> kBeats = {0.25,  0.5,     1,       2,       4,     8,    16,
                                                    0.125, 1.0 / 6, 1.0 / 3, 2.0 / 3, 0.375, 0.75, 1.5};
  std::size_t i = 0;
  // NaN and negative values must not reach the cast, where the result would be undefined; they use
  // entry 0. Fractions are cut off and anything above 13 uses the last entry.
  if (division && !std::isnan(*division) && *division > 0)
    i = std::min<std::size_t>(static_cast<std::size_t>(*division), 13);
  return static_cast<float>(std::max(tempo_bpm, 1.0) / (kBeats[i] * 60.0));
}

std::optional<ShownParam> shown(const model::Project& project, const std::optional<Device>& device,
                                const Automated& automated, std::string_view key) {
  if (!device) return std::nullopt;
  const auto kind = device_kind(project, *device);
  if (!kind) return std::nullopt;
  const model::ParamDesc* desc = model::find_param(device_params(project, *device), key);
  if (desc == nullptr) return std::nullopt;
  std::optional<float> v = automated_value(automated, key);
  if (!v) v = device_value(project, *device, key);
  if (!v) return std::nullopt;
  const Flags f = flags_of(project, *device, *kind, key);
  // Overrides even an automated rate, and does so before the text is formatted, so value and text
  // agree.
  if (kind->is_instrument && kind->kind == 2 && key == "lfo_rate" && f.derived)
    v = synced_lfo_rate(project.tempo_bpm, device_value(project, *device, "lfo_div"));
  ShownParam s;
  s.desc = desc;
  s.value = *v;
  s.text = params::format(kind->is_instrument, kind->kind, *desc, *v);
  s.color = accent_color(project, device);
  // choice_rows tests this 1 to tell choice_label that an instrument owns the parameter.
  s.owner = kind->is_instrument ? 1 : 0;
  s.kind = kind->kind;
  s.inactive = f.inactive;
  s.derived = f.derived;
  return s;
}

float value(const model::Project& project, const std::optional<Device>& device, const Automated& automated,
            std::string_view key) {
  // Checked before the device, so an automated entry answers even without one. Unlike shown, this
  // does not substitute the synced LFO rate.
  if (auto a = automated_value(automated, key)) return *a;
  if (!device) return 0.0f;
  return device_value(project, *device, key).value_or(0.0f);
}

std::uint8_t audition_pitch(const model::Project& project, const Device& device, const Automated& automated) {
  const model::Channel* ch = project.channel(model::ChannelId(device.id));
  if (ch == nullptr || ch->instrument.kind() != model::Instrument::Kind::Sampler) return 60;
  const float root = value(project, device, automated, "root");
  // Clamping does not remove NaN, and converting it to an integer is undefined.
  if (std::isnan(root)) return 0;
  // Clamped before the cast so the value fits: 59.6 gives 60 and 130 gives 127.
  return static_cast<std::uint8_t>(std::clamp(std::round(root), 0.0f, 127.0f));
}

Automated automated_for(const std::vector<std::pair<model::ParamTarget, float>>& live,
                        const std::optional<Device>& device) {
  Automated out;
  if (!device) return out;
  // Keeps the live order and any duplicates; automated_value then takes the first.
  for (const auto& [target, v] : live) {
    if (device->is_instrument()) {
      if (const auto* t = std::get_if<model::ParamTarget::Instrument>(&target.value);
          t && t->channel.text() == device->id)
        out.emplace_back(t->param, v);
    } else if (const auto* t = std::get_if<model::ParamTarget::Effect>(&target.value);
               t && t->effect.text() == device->id) {
      out.emplace_back(t->param, v);
    }
  }
  return out;
}

}  // namespace tavrin::app::device
