// Parameter descriptors: the static description of every adjustable number of a song (instrument and
// effect settings, channel volume and pan, mixer fader, pan and send levels), the conversion between a
// value and a control position 0..1, and the clean-up of a value.
//
// Threads: every table is immutable static data, readable from any thread; descriptor references never
// dangle. `ParamDesc::normalized`, `denormalized` and `sanitize`, `find_param` and `stored_param` take no
// locks and allocate nothing (the engine calls them on the audio thread). Only `resolved_params`
// allocates (the new map).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/effect_kind.hpp"

namespace tavrin::model {
struct Instrument;
}  // namespace tavrin::model

namespace tavrin::model::params {

// What a parameter's number measures. Stored as one byte; the numbers are fixed.
enum class ParamUnit : std::uint8_t {
  None = 0,       // a plain number
  Db = 1,         // decibels
  Hz = 2,         // hertz
  Ms = 3,         // milliseconds
  Seconds = 4,    //
  Percent = 5,    //
  Semitones = 6,  //
  Cents = 7,      //
  Octaves = 8,    //
  Ratio = 9,      // a compression ratio n:1
  Note = 10,      // a MIDI note number 0..127, shown as a note name
};

// Which values are meaningful. Every kind but Continuous holds whole numbers.
enum class ParamKind : std::uint8_t {
  Continuous = 0,  // any value in range
  Integer = 1,     // whole numbers
  Toggle = 2,      // 0 off, 1 on
  Choice = 3,      // an index into `choices`
};

// How the range maps onto a control position 0..1.
enum class ParamScale : std::uint8_t {
  Linear = 0,
  Log = 1,    // logarithmic; min > 0
  Fader = 2,  // the mixer fader's piecewise curve in decibels
};

// One parameter's description. Immutable static data: referred to, never copied into documents or freed.
struct ParamDesc {
  std::string_view id;                        // unique within its table; the key in parameter maps
  std::string_view label;                     // English display label
  std::span<const std::string_view> choices;  // Choice parameters: the name of each value; empty otherwise
  float min = 0;
  float max = 0;            // min <= max; min > 0 for the Log scale
  float default_value = 0;  // used when no value is stored; always within the range
  float step = 1;           // granularity the views snap to and show; not applied by sanitize
  ParamUnit unit = ParamUnit::None;
  ParamKind kind = ParamKind::Continuous;
  ParamScale scale = ParamScale::Linear;

  // Value to control position 0..1. The value is clamped into the range first. Linear and Log pass a
  // NaN through as NaN; the Fader scale gives position 0 for NaN and for anything below -60 dB.
  // Real-time safe.
  float normalized(float value) const noexcept;
  // Control position to value, always within min..max and whole for non-continuous kinds. A NaN
  // position gives the default (Linear, Log) or -96 dB (Fader). Real-time safe.
  float denormalized(float position) const noexcept;
  // A NaN gives the default; anything else is clamped into min..max and, for non-continuous kinds,
  // rounded half away from zero. `step` plays no part. Real-time safe.
  float sanitize(float value) const noexcept;
  // True when sanitize leaves the value unchanged.
  bool is_clean(float value) const noexcept;

  // Same id, label, choices (by text), range, default, step, unit, kind and scale.
  friend bool operator==(const ParamDesc& a, const ParamDesc& b) noexcept;
};

// An ordered table of descriptors (the order in which parameters are listed to users and agents).
using ParamTable = std::span<const ParamDesc>;

// A parameter map: identifier to value, ordered by identifier (byte order). Looks up by string_view.
using ParamMap = std::map<std::string, float, std::less<>>;

// One identifier and value pair of a static list (presets).
struct ParamValue {
  std::string_view id;
  float value = 0;
};

// The descriptor tables of the three instrument types.
ParamTable sampler_params() noexcept;    // 10 descriptors
ParamTable soundfont_params() noexcept;  // 3 descriptors: the sampler's tune, fine and level
ParamTable synth_params() noexcept;      // 57 descriptors

// The descriptor table of an instrument's variant (sampler, SoundFont player or synth). Defined with the
// document look-ups (param_target.cpp).
ParamTable instrument_params(const Instrument& instrument) noexcept;

// The descriptor table of an effect kind (empty for a value outside the enumeration).
ParamTable effect_params(EffectKind kind) noexcept;

// The five fixed descriptors of plain record fields.
const ParamDesc& channel_gain_desc() noexcept;  // channel volume, "gain_db", linear dB
const ParamDesc& channel_pan_desc() noexcept;   // channel pan, "pan"
const ParamDesc& mixer_fader_desc() noexcept;   // mixer-track fader, "fader_db", fader curve
const ParamDesc& mixer_pan_desc() noexcept;     // mixer-track pan, "pan"
const ParamDesc& send_desc() noexcept;          // mixer-track send level, "send" whatever the target

// The first descriptor of the table whose id equals `id` byte for byte, or null. Real-time safe.
const ParamDesc* find_param(ParamTable table, std::string_view id) noexcept;

// The value stored under `id` in a parameter map, or null. Allocates nothing when the map looks keys up
// by string_view (ParamMap does).
template <class Map>
const float* find_stored(const Map& stored, std::string_view id) {
  auto it = [&] {
    if constexpr (requires { stored.find(id); }) {
      return stored.find(id);
    } else {
      return stored.find(std::string(id));
    }
  }();
  if (it == stored.end()) return nullptr;
  return &it->second;
}

// The value of parameter `id` for a stored map over a table: none when the table has no such descriptor,
// else the stored value as it is (not cleaned), else the default.
template <class Map>
std::optional<float> stored_param(ParamTable table, const Map& stored, std::string_view id) {
  const ParamDesc* desc = find_param(table, id);
  if (desc == nullptr) return std::nullopt;
  const float* v = find_stored(stored, id);
  return v != nullptr ? *v : desc->default_value;
}

// A new map holding one entry per descriptor of the table: the stored value where the stored map has
// the id (taken as it is, not cleaned), else the default. Stored ids the table lacks are left out.
template <class Map>
ParamMap resolved_params(ParamTable table, const Map& stored) {
  ParamMap out;
  for (const ParamDesc& d : table) {
    const float* v = find_stored(stored, d.id);
    out.insert_or_assign(std::string(d.id), v != nullptr ? *v : d.default_value);
  }
  return out;
}
ParamMap resolved_params(ParamTable table);  // every default

// Length in beats of a tempo-synced division: the delay's "div" choice (1/16 .. 1/2) and the synth LFO's
// "lfo_div" choice (1/16 .. 1/4D; a bar is 4 beats). The value is truncated to a choice index; NaN and
// negative values give the first choice, values past the list the last. Real-time safe.
double delay_div_beats(float div) noexcept;
double lfo_div_beats(float div) noexcept;

}  // namespace tavrin::model::params

namespace tavrin::model {
using params::channel_gain_desc;
using params::channel_pan_desc;
using params::delay_div_beats;
using params::effect_params;
using params::find_param;
using params::find_stored;
using params::instrument_params;
using params::lfo_div_beats;
using params::mixer_fader_desc;
using params::mixer_pan_desc;
using params::ParamDesc;
using params::ParamKind;
using params::ParamMap;
using params::ParamScale;
using params::ParamTable;
using params::ParamUnit;
using params::ParamValue;
using params::resolved_params;
using params::sampler_params;
using params::send_desc;
using params::soundfont_params;
using params::stored_param;
using params::synth_params;
}  // namespace tavrin::model
