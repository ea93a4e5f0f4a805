// The strip rules of the mix plan: reverb and delay moved to send tracks, high-pass filters on strips
// that are not bass, a mono low end, the bass ducking under the kick, and EQ cuts where two strips mask
// each other.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "agent/mix/mix_measures.hpp"
#include "agent/mix/mix_rules.hpp"
#include "analyze/activity.hpp"
#include "model/mixfx.hpp"

namespace tavrin::agent::mix {
namespace {

using K = model::EffectKind;
namespace op = model::op;

model::MixerTrackRef track_ref(std::size_t index) {
  return model::MixerTrackRef::track(index);
}

// Moves one wet insert slot of a strip that is not a low role onto a send track.
RuleResult move_to_send(Builder& b, const Strip& s, const model::MixerTrack& snapshot,
                        const model::EffectSlot& e, std::vector<std::string>& lines) {
  const std::string_view k = wet_label(e.kind);
  // An existing send track for this kind of effect is shared, so several strips with reverb don't
  // each create one.
  std::optional<std::size_t> send = send_track_for(b.project, e.kind);
  if (!send) {
    // The number of tracks before the step is the index the new track will get. The batch below
    // uses it for routing and effect before the track exists, which holds only as long as new
    // tracks are added at the end.
    const std::size_t index = b.project.mixer.tracks.size();
    model::ParamMap wet = e.params;
    // Fully wet, because the dry sound still reaches the mix through the strip itself; a dry share
    // here would double it.
    wet.insert_or_assign("mix", 100.0f);
    auto r =
        b.try_all({op::AddMixerTrack{std::string(k)}, op::SetRouting{track_ref(index), std::nullopt, true},
                   op::AddEffect{track_ref(index), e.kind, std::nullopt, true, std::move(wet)}});
    if (!r) return r;
    lines.push_back(fmt::format("新建发送轨 m{} \"{}\"", index + 1, k));
    send = index;
  }
  const float mix = e.param("mix").value_or(0.0f);
  float level = send_level_db(mix);
  for (const model::MixerSend& existing : snapshot.sends) {
    // A send that is already there is never turned down: with −6 dB present and −10 dB worked out
    // from the mix, −6 stays.
    if (existing.to == *send) level = std::max(level, existing.level_db);
  }
  // Removing the insert and setting the send belong together: one without the other would lose the
  // effect or apply it twice.
  auto r = b.try_all({op::RemoveEffect{e.id}, op::SetSend{track_ref(s.index), *send, level, false}});
  if (!r) return r;
  lines.push_back(fmt::format("插入的{} {}（mix {:.0f}%）改成发送到 m{} \"{}\" {:+.1f} dB", k, e.id.text(),
                              mix, *send + 1, b.project.mixer.tracks[*send]->name, level));
  return {};
}

}  // namespace

// Strips with a low role lose their inserted reverb and delay and their sends to such effects; on
// the others each insert becomes a send through `move_to_send`.
RuleResult rule_sends(PlanState& state, Builder& b) {
  for (std::size_t index : state.active) {
    const Strip& s = state.strip(index);
    // A copy, since the loops below go through its effects and sends while the edits remove them
    // from the project.
    const model::MixerTrack snapshot = state.track(index);
    const bool low = is_low_role(s.role);
    std::vector<model::EffectSlot> wet;
    for (const auto& e : snapshot.effects) {
      // Disabled effects are left where they are, as they can't be heard.
      if (e.enabled && (e.kind == K::Reverb || e.kind == K::Delay)) wet.push_back(e);
    }
    std::vector<std::string> lines;
    for (const model::EffectSlot& e : wet) {
      if (low) {
        if (auto r = b.apply(op::RemoveEffect{e.id}); !r) return r;
        const std::string_view k = wet_label(e.kind);
        lines.push_back(fmt::format("去掉插入的{} {}（低频不加{}）", k, e.id.text(), k));
      } else if (auto r = move_to_send(b, s, snapshot, e, lines); !r) {
        return r;
      }
    }
    if (low) {
      for (const model::MixerSend& send : snapshot.sends) {
        // Only sends to tracks that hold a reverb or delay are removed, so a send used for
        // something else survives. An index past the tracks is skipped.
        if (send.to >= b.project.mixer.tracks.size() || !holds_wet(b.project.mixer.tracks[send.to]->effects))
          continue;
        if (auto r = b.apply(op::RemoveSend{track_ref(index), send.to}); !r) return r;
        lines.push_back(fmt::format("删掉发到 m{} 的发送（底鼓和低音不进混响 / 延迟）", send.to + 1));
      }
    }
    // A strip without edits gets no entry in the names or the changes.
    if (lines.empty()) continue;
    b.names.push_back(s.name);
    b.changes.push_back(fmt::format("{}：{}", strip_label(s), fmt::join(lines, "；")));
  }
  return {};
}

RuleResult rule_low_cut(PlanState& state, Builder& b) {
  for (std::size_t index : state.active) {
    const Strip& s = state.strip(index);
    // Kick, bass and combined strips need their low end, and sends and buses carry the sound of
    // other strips, so none of them is filtered.
    if (s.role != Role::Snare && s.role != Role::Drums && s.role != Role::Music) continue;
    if (has_highpass(state.track(index).effects)) continue;
    const StripMeasure* m = measure_of(state.measurement, index);
    const auto& low = m->report.bands[0];
    // The low band needs more than 5% of the energy and a level above −50 dB: 8% at −40 gets a
    // filter, 8% at −55 doesn't. Written as negated comparisons, so a NaN also means no filter.
    if (!(low.share > 0.05) || !low.level_db || !(*low.level_db > -50.0)) continue;
    // The lowest note found by `strips` goes into the cutoff, so that the filter can respect what
    // the strip plays.
    const float cutoff = low_cut_hz(s.role, s.lowest_note);
    // Position 0 puts the filter at the head of the chain, so compressors and other effects after
    // it no longer react to the rumble.
    auto r = b.apply(op::AddEffect{track_ref(index), K::Filter, 0, true,
                                   params({{"type", 1}, {"slope", 1}, {"cutoff", cutoff}, {"q", 0.707f}})});
    if (!r) return r;
    b.names.push_back(s.name);
    b.changes.push_back(
        fmt::format("{}：链首加高通 {:.0f} Hz（24 dB/oct），原来 {:.0f}% 的能量在 120 Hz 以下",
                    strip_label(s), cutoff, low.share * 100.0));
  }
  return {};
}

RuleResult rule_mono_low(PlanState& state, Builder& b) {
  for (std::size_t index : state.active) {
    const Strip& s = state.strip(index);
    const StripMeasure* m = measure_of(state.measurement, index);
    const auto& le = m->low_end;
    // Acts only on a low end that is both audible, above −40 dB, and wide, with the side less than
    // 15 dB below the mid. A ratio of −8 dB is treated, one of −20 is left.
    if (!le.level_db || !(*le.level_db > -40.0) || !le.side_to_mid_db || !(*le.side_to_mid_db > -15.0))
      continue;
    // A copy, because the old pan is still compared and reported after the effect has been added.
    const model::MixerTrack snapshot = state.track(index);
    if (has_mono_bass(snapshot.effects)) continue;
    auto r = b.apply(op::AddEffect{track_ref(index), K::Width, std::nullopt, true,
                                   params({{"mono_bass", 1}, {"mono_freq", 120}})});
    if (!r) return r;
    b.names.push_back(s.name);
    b.changes.push_back(fmt::format("{}：加立体声宽度，120 Hz 以下单声道（原来侧/中 {:+.1f} dB）",
                                    strip_label(s), *le.side_to_mid_db));
    // Centring comes only with the mono step: a panned bass whose low end is already narrow keeps
    // its position. Pans up to 0.05 count as centred.
    if (is_low_role(s.role) && std::abs(snapshot.pan) > 0.05f) {
      op::SetMixerTrack centre;
      centre.track = track_ref(index);
      centre.pan = 0.0f;
      if (auto c = b.apply(std::move(centre)); !c) return c;
      b.changes.push_back(fmt::format("{}：声像 {:+.2f} → 居中", strip_label(s), snapshot.pan));
    }
  }
  return {};
}

model::ParamMap volshaper_params() {
  model::ParamMap out;
  if (const auto* preset = model::mixfx::volshaper_preset("Pump 1/4")) out = preset->param_map();
  // Set after the preset, so 70 replaces whatever depth the preset brings.
  out.insert_or_assign("depth", 70.0f);
  return out;
}

// Each bass that shares the low end with the kick gets one way of ducking. Pairs that rarely sound
// together or already duck are only noted in `skipped`.
RuleResult rule_kick_bass(PlanState& state, Builder& b) {
  // The same pairs and verdicts as the mix check's kick_bass finding, so each suggestion is a step here.
  const KickBassPairs judged = kick_bass_pairs(state.strips, state.measurement, state.scratch);
  if (!judged.kick) {
    state.plan.skipped.emplace_back("kick_bass：没有单独一条底鼓轨");
    return {};
  }
  const Strip& kick = state.strip(*judged.kick);
  const StripMeasure* km = measure_of(state.measurement, kick.index);
  const std::string kick_label = strip_label(kick);
  for (const KickBassPair& pair : judged.pairs) {
    const std::size_t index = pair.bass;
    // A locked bass is only read: the plan's untouched line names it.
    if (std::find(state.active.begin(), state.active.end(), index) == state.active.end()) continue;
    const Strip& s = state.strip(index);
    const std::string label = strip_label(s);
    const auto& ov = pair.low;
    if (pair.ducking == BassDucking::Apart) {
      state.plan.skipped.push_back(
          fmt::format("kick_bass：{} 和底鼓在低频很少同时响（{:.0f}%）", label, ov.overlap * 100.0));
      continue;
    }
    if (pair.ducking == BassDucking::Already) {
      state.plan.skipped.push_back(fmt::format("kick_bass：{} 已经在底鼓响时让开了", label));
      continue;
    }
    Ducking method = state.options.ducking;
    // The EQ method needs a frequency to cut at; without a measured fundamental the sidechain
    // takes its place.
    if (method == Ducking::Eq && !km->fundamental_hz) method = Ducking::Sidechain;
    std::string how;
    const std::string pump = "Pump 1/4（深度 70%）";
    if (method == Ducking::Volshaper) {
      if (auto r =
              b.apply(op::AddEffect{track_ref(index), K::Volshaper, std::nullopt, true, volshaper_params()});
          !r)
        return r;
      how = "加音量塑形 " + pump + "，每拍让开底鼓";
    } else if (method == Ducking::Eq) {
      const float hz = static_cast<float>(std::round(*km->fundamental_hz));
      auto r =
          b.apply(op::AddEffect{track_ref(index), K::Eq, std::nullopt, true,
                                params({{"b2_type", 1}, {"b2_freq", hz}, {"b2_gain", -6}, {"b2_q", 2}})});
      if (!r) return r;
      how = fmt::format("在底鼓的基频 {:.0f} Hz 挖 6 dB（Q 2）", *km->fundamental_hz);
    } else {
      // The kick's fader is read from the Builder's project, so the threshold follows the level
      // set there and not only the measured peak.
      const double threshold =
          sidechain_threshold_db(km->report.peak_db, b.project.mixer.tracks[kick.index]->fader_db);
      const float release = sidechain_release_ms(state.scratch.tempo_bpm);
      // The `sidechain` parameter counts tracks from 1, hence the `+ 1`: a kick on index 0 is
      // passed as 1.
      auto r = b.apply(op::AddEffect{track_ref(index), K::Compressor, std::nullopt, true,
                                     params({{"threshold", static_cast<float>(threshold)},
                                             {"ratio", 6},
                                             {"attack", 1},
                                             {"release", release},
                                             {"makeup", 0},
                                             {"mix", 100},
                                             {"sidechain", static_cast<float>(kick.index + 1)}})});
      // A rejected compressor doesn't end the rule. The volume shaper needs no signal from the
      // kick track, so it can't close a routing loop; only its own failure is returned.
      if (r) {
        how = fmt::format("加侧链压缩器，触发源 {}（阈值 {:.0f} dB、6:1、起音 1 ms、释放 {:.0f} ms）",
                          kick_label, threshold, release);
      } else {
        auto v =
            b.apply(op::AddEffect{track_ref(index), K::Volshaper, std::nullopt, true, volshaper_params()});
        if (!v) return v;
        how = "侧链会成环，改加音量塑形 " + pump;
      }
    }
    b.names.push_back(s.name);
    b.changes.push_back(
        fmt::format("{}：{}；原来和 {} 在低频同时响 {:.0f}%", label, how, kick_label, ov.overlap * 100.0));
  }
  return {};
}

RuleResult rule_masking(PlanState& state, Builder& b) {
  // Remembers strip and band of each cut, so a strip that masks several others in a band is cut
  // once there. Its size also limits the rule to four cuts.
  std::set<std::pair<std::size_t, std::string>> cut;
  for (const Masking& mk : maskings(state.strips, state.measurement)) {
    // The low band is left to the kick and bass rule. With more than 6 dB between the two strips,
    // or no known gap, no cut is made.
    if (mk.band == "low" || !mk.level_gap_db || std::abs(*mk.level_gap_db) > 6.0) continue;
    const Strip& a = state.strip(mk.a);
    const Strip& bs = state.strip(mk.b);
    const bool low_a = is_low_role(a.role);
    const bool low_b = is_low_role(bs.role);
    if (low_a && low_b) continue;
    const Strip* c = nullptr;
    // The low strip keeps its sound and the other one makes room, whichever is louder.
    if (low_a) {
      c = &bs;
    } else if (low_b) {
      c = &a;
    } else {
      const auto loudness = [&](const Strip& s) {
        const StripMeasure* m = measure_of(state.measurement, s.index);
        // A strip without a loudness value counts as −99, so it is taken as the quieter one and is
        // the one cut. On a tie the second strip is chosen.
        return m && m->report.loudness.integrated_lufs ? *m->report.loudness.integrated_lufs : -99.0;
      };
      c = loudness(a) < loudness(bs) ? &a : &bs;
    }
    const Strip& other = c == &a ? bs : a;
    // Only the strip to be cut is tested. If it is muted or locked the pair is dropped, and the
    // cut doesn't pass to the other strip.
    if (c->muted || c->locked || cut.contains({c->index, mk.band}) || cut.size() >= 4) continue;
    const auto& slots = state.track(c->index).effects;
    // A dip in either range stops the cut in both bands, so a strip already shaped by hand or by
    // an earlier run isn't thinned further.
    if (has_dip(slots, 120, 500) || has_dip(slots, 500, 2000)) continue;
    const int hz = mk.band == "low-mid" ? 250 : 1000;
    auto r = b.apply(op::AddEffect{
        track_ref(c->index), K::Eq, std::nullopt, true,
        params({{"b2_type", 1}, {"b2_freq", static_cast<float>(hz)}, {"b2_gain", -3}, {"b2_q", 1.4f}})});
    if (!r) return r;
    cut.insert({c->index, mk.band});
    b.names.push_back(c->name);
    b.changes.push_back(fmt::format("{}：在 {} Hz 挖 3 dB（Q 1.4），给 {} 让出 {}；它们同时响 {:.0f}%",
                                    strip_label(*c), hz, strip_label(other), mk.band, mk.overlap * 100.0));
  }
  return {};
}

}  // namespace tavrin::agent::mix
