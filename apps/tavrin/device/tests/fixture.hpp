// A project for the device panel's tests: a synth on a factory preset ("ch1", routed to track 1 alone),
// a sampler on the kick ("ch2") and a SoundFont piano ("ch3", both routed to track 2), a reverb on
// insert track 1, a compressor on insert track 3 whose track feeds track 5, a second compressor on the
// master.
#pragma once

#include <memory>
#include <string>

#include "dsp/presets.hpp"
#include "model/ops.hpp"
#include "state/app_state.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::device::testing {

struct Rig {
  model::EffectId reverb, compressor, master_comp;
  model::ChannelId synth{"ch1"}, sampler{"ch2"}, soundfont{"ch3"};
};

inline model::EffectId add_effect(AppState& s, model::MixerTrackRef track, model::EffectKind kind) {
  (void)s.edit(model::op::AddEffect{track, kind, std::nullopt, std::nullopt, {}}, "x");
  const model::MixerTrack* t =
      track.is_master() ? &s.project().mixer.master.get() : &s.project().mixer.tracks[track.index].get();
  return t->effects.back().id;
}

inline Rig build_rig(AppState& s) {
  Rig r;
  (void)s.add_channel("贝斯", dsp::synth_presets()[0].instrument());
  (void)s.add_channel("底鼓", model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}}));
  (void)s.add_channel("钢琴", model::Instrument(model::Instrument::SoundFont{"gm", 0, 0, {}}));
  model::op::SetChannel a{.channel = r.synth};
  a.mixer_track = 0;
  (void)s.edit(a, "x");
  for (const auto& id : {r.sampler, r.soundfont}) {
    model::op::SetChannel b{.channel = id};
    b.mixer_track = 1;
    (void)s.edit(b, "x");
  }
  r.reverb = add_effect(s, model::MixerTrackRef::track(0), model::EffectKind::Reverb);
  r.compressor = add_effect(s, model::MixerTrackRef::track(2), model::EffectKind::Compressor);
  r.master_comp = add_effect(s, model::MixerTrackRef::master(), model::EffectKind::Compressor);
  (void)s.edit(
      model::op::SetRouting{model::MixerTrackRef::track(2), model::MixerTrackRef::track(4), std::nullopt},
      "x");
  s.doc.history.clear();
  return r;
}

inline std::string last_label(const AppState& s) {
  const auto& u = s.doc.history.undo_entries();
  return u.empty() ? std::string() : u.back().label;
}
inline std::size_t steps(const AppState& s) {
  return s.doc.history.undo_entries().size();
}

}  // namespace tavrin::app::device::testing
