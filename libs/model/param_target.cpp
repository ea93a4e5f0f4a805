// Parameter look-ups that need the song document: an instrument's and an effect slot's parameter values,
// and the descriptor and current value of the parameter an automation target names. Any thread; no
// locks, no allocation (the engine resolves targets on the audio thread).
#include <optional>
#include <string_view>
#include <variant>

#include "base/numtext.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::model {
namespace {

// The destination track of a "send_<n>" parameter name: n is an unsigned decimal number with at most
// one leading "+" and any leading zeros. None for any other name.
std::optional<std::uint64_t> send_destination(std::string_view param) noexcept {
  constexpr std::string_view prefix = "send_";
  if (!param.starts_with(prefix)) return std::nullopt;
  // The digits go to parse_u64 unchanged, so "send_12" gives 12; with the leading zeros and plus
  // sign allowed, "send_012" and "send_+12" name the same track.
  return base::parse_u64(param.substr(prefix.size()));
}

// Scans the sends in order and returns the first match, or null. The pointer refers into
// track.sends, so it must not be kept across a change to that list.
const MixerSend* find_send(const MixerTrack& track, std::uint64_t to) noexcept {
  for (const MixerSend& s : track.sends) {
    if (s.to == to) return &s;
  }
  return nullptr;
}

}  // namespace

namespace params {

// Picks the table by instrument kind. The switch has no default, which lets the compiler warn
// about an unhandled enumerator; any other value gets an empty table, in which find_param finds
// nothing.
ParamTable instrument_params(const Instrument& instrument) noexcept {
  switch (instrument.kind()) {
    case Instrument::Kind::Sampler:
      return sampler_params();
    case Instrument::Kind::SoundFont:
      return soundfont_params();
    case Instrument::Kind::SynthPatch:
      return synth_params();
  }
  return {};
}

}  // namespace params

// The qualified params:: is the namespace, because name look-up before :: ignores functions, while
// the bare params() is this class's own method.
std::optional<float> Instrument::param(std::string_view id) const noexcept {
  return params::stored_param(params::instrument_params(*this), params(), id);
}

// Here the bare params is the slot's data member and params:: is still the namespace. The slot's
// kind selects the table.
std::optional<float> EffectSlot::param(std::string_view id) const noexcept {
  return params::stored_param(params::effect_params(kind), params, id);
}

// Returns null when the target's object is not in the project or has no such parameter. A non-null
// result points into the constant tables of params.cpp, not into the project, so it stays valid
// after the project changes.
const ParamDesc* ParamTarget::desc(const Project& project) const noexcept {
  return std::visit(
      [&](const auto& t) -> const ParamDesc* {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ParamTarget::Channel>) {
          // The channel is looked up just to prove that it exists; gain and pan use the same
          // descriptor on every channel.
          if (project.channel(t.channel) == nullptr) return nullptr;
          if (t.param == "gain_db") return &params::channel_gain_desc();
          if (t.param == "pan") return &params::channel_pan_desc();
          return nullptr;
        } else if constexpr (std::is_same_v<T, ParamTarget::Instrument>) {
          // Inside ParamTarget a plain Channel means the target alternative, so the song's own
          // type needs the model:: prefix.
          const model::Channel* ch = project.channel(t.channel);
          if (ch == nullptr) return nullptr;
          return params::find_param(params::instrument_params(ch->instrument), t.param);
        } else if constexpr (std::is_same_v<T, ParamTarget::MixerTrack>) {
          const model::MixerTrack* track = project.mixer_track(t.track);
          if (track == nullptr) return nullptr;
          if (t.param == "fader_db") return &params::mixer_fader_desc();
          if (t.param == "pan") return &params::mixer_pan_desc();
          const auto to = send_destination(t.param);
          // A well-formed name is not enough: "send_5" resolves only if this track has a send to
          // 5. All sends share one descriptor, whose id is "send", so the id cannot stand in for
          // the target's name.
          if (to && find_send(*track, *to) != nullptr) return &params::send_desc();
          return nullptr;
        } else {
          const auto location = project.effect(t.effect);
          if (!location) return nullptr;
          return params::find_param(params::effect_params(location->slot->kind), t.param);
        }
      },
      value);
}

// Follows the same branches and names as desc, so a parameter added to one must be added to the
// other. Channel and mixer values are returned as stored, with no clamping here.
std::optional<float> ParamTarget::current_value(const Project& project) const noexcept {
  return std::visit(
      [&](const auto& t) -> std::optional<float> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ParamTarget::Channel>) {
          const model::Channel* ch = project.channel(t.channel);
          if (ch == nullptr) return std::nullopt;
          if (t.param == "gain_db") return ch->gain_db;
          if (t.param == "pan") return ch->pan;
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, ParamTarget::Instrument>) {
          const model::Channel* ch = project.channel(t.channel);
          if (ch == nullptr) return std::nullopt;
          return ch->instrument.param(t.param);
        } else if constexpr (std::is_same_v<T, ParamTarget::MixerTrack>) {
          const model::MixerTrack* track = project.mixer_track(t.track);
          if (track == nullptr) return std::nullopt;
          if (t.param == "fader_db") return track->fader_db;
          if (t.param == "pan") return track->pan;
          const auto to = send_destination(t.param);
          if (!to) return std::nullopt;
          const MixerSend* send = find_send(*track, *to);
          if (send == nullptr) return std::nullopt;
          return send->level_db;
        } else {
          // This last branch takes whatever alternative the tests above did not, so a new target
          // type needs its own branch before it.
          const auto location = project.effect(t.effect);
          if (!location) return std::nullopt;
          return location->slot->param(t.param);
        }
      },
      value);
}

}  // namespace tavrin::model
