// Mixer, routing and effect operations, and the routing-loop check they share.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/num.hpp"
#include "model/ops_detail.hpp"
#include "model/routing.hpp"

namespace tavrin::model::ops_detail {

namespace {

// The answer to SetRouting, SetSend and RemoveSend when they name the master.
constexpr std::string_view kMasterNoSends = "the master always goes to the output and has no sends";

// The insert track a compressor listens to, counted from 0 (value rounded, minus one); none below 1.
std::optional<std::uint64_t> sidechain_source(const EffectSlot& slot) {
  // The enabled flag is not looked at, so a switched-off compressor still counts as listening and
  // can still close a loop.
  if (slot.kind != EffectKind::Compressor) return std::nullopt;
  const auto v = slot.param("sidechain");
  // Written as a negated >= so that NaN counts as no source too; `*v < 1.0F` would let it through.
  if (!v || !(*v >= 1.0F)) return std::nullopt;
  // The value is at least 1 here, so the subtraction cannot wrap: 1 gives track 0 and 3 gives
  // track 2. A value of 0.9 would round to 1 but has already been turned away above.
  return base::round_sat<std::uint64_t>(static_cast<double>(*v)) - 1;
}

// Fails for a Track reference past the last insert track, and (when `no_master`) for the master.
Result find_track(const Project& p, MixerTrackRef ref, bool no_master) {
  // The master is settled first, as its reference is not an index into the insert tracks.
  if (ref.is_master()) {
    if (no_master) return std::unexpected(OpError::invalid("track", std::string(kMasterNoSends)));
    return {};
  }
  if (ref.index >= p.mixer.tracks.size()) {
    return std::unexpected(OpError::not_found("mixer track", std::to_string(ref.index)));
  }
  return {};
}

}  // namespace

// Reports no error of its own for a bad index. The arms here first pass the reference through
// find_track or take it from effect_location.
MixerTrack& track_mut(Project& p, MixerTrackRef ref) {
  return ref.is_master() ? p.master_mut() : p.track_mut(ref.index);
}

// The variant that accepts the master.
std::expected<void, OpError> check_track(const Project& p, MixerTrackRef ref) {
  return find_track(p, ref, false);
}

// The pair runs from the source to the track holding the compressor: a value of 1 on track 2 gives
// {0, 2}. An unknown effect, or one on the master, gives no pair, because the master has no index
// among the insert tracks. The source may still lie past the last track; check_routing finds that
// before it uses the pair.
std::optional<std::pair<std::size_t, std::size_t>> sidechain_edge(const Project& p, const EffectId& id) {
  auto loc = p.effect(id);
  if (!loc || loc->track.is_master()) return std::nullopt;
  const auto src = sidechain_source(*loc->slot);
  if (!src) return std::nullopt;
  return std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(*src), loc->track.index};
}

// Judges the project as it stands, so an arm calls it after making its change. `edge` is the
// connection just made, as {from, to}, and `field` names the input blamed for a loop.
Result check_routing(const Project& p, std::string_view field,
                     std::optional<std::pair<std::size_t, std::size_t>> edge) {
  const std::size_t n = p.mixer.tracks.size();
  auto check_slots = [&](const MixerTrack& t) -> Result {
    for (const auto& slot : t.effects) {
      // With four tracks a sidechain value of 5 means index 4, which is not found.
      if (auto src = sidechain_source(slot); src && *src >= n) {
        return std::unexpected(OpError::not_found("mixer track", std::to_string(*src)));
      }
    }
    return {};
  };
  for (const auto& t : p.mixer.tracks) {
    if (auto r = check_slots(*t); !r) return r;
  }
  // A compressor on the master can be part of no loop, but its source must exist all the same.
  if (auto r = check_slots(*p.mixer.master); !r) return r;

  std::optional<std::vector<std::size_t>> cycle;
  // The new connection is tried first, so that the message shows the loop it closes. The general
  // search then covers the remaining cases, including a call without an edge.
  if (edge) cycle = routing::cycle_through(p.mixer.tracks, edge->first, edge->second);
  if (!cycle) cycle = routing::find_cycle(p.mixer.tracks);
  if (cycle) {
    return std::unexpected(OpError::invalid(std::string(field),
                                            fmt::format("this would route the mixer in a loop (路由成环): {}",
                                                        routing::describe_cycle(p.mixer.tracks, *cycle))));
  }
  return {};
}

// Appends only, so the indices held by outputs, sends and sidechains stay valid. With three tracks
// the new one has index 3 and, unless named, is called "Insert 4".
Result arm(Project& p, op::AddMixerTrack&& o, Ctx& ctx) {
  const std::size_t n = p.mixer.tracks.size();
  if (n >= kMaxMixerTracks) return std::unexpected(OpError::limit_exceeded("mixer tracks", kMaxMixerTracks));
  MixerTrack t;
  t.name = o.name ? ctx.name("name", *o.name) : fmt::format("Insert {}", n + 1);
  p.mixer.tracks.push_back(Shared<MixerTrack>(std::move(t)));
  ctx.touch(ObjectRef::mixer_track(MixerTrackRef::track(n)));
  return {};
}

Result arm(Project& p, op::SetMixerTrack&& o, Ctx& ctx) {
  if (auto r = find_track(p, o.track, false); !r) return r;
  MixerTrack& t = track_mut(p, o.track);
  if (o.name) t.name = ctx.name("name", *o.name);
  if (o.fader_db) {
    auto v = ctx.f32("fader_db", *o.fader_db, -96.0F, 6.0F);
    if (!v) return std::unexpected(v.error());
    t.fader_db = *v;
  }
  if (o.pan) {
    auto v = ctx.f32("pan", *o.pan, -1.0F, 1.0F);
    if (!v) return std::unexpected(v.error());
    t.pan = *v;
  }
  if (o.mute) t.mute = *o.mute;
  if (o.solo) t.solo = *o.solo;
  ctx.touch(ObjectRef::mixer_track(o.track));
  return {};
}

Result arm(Project& p, op::SetRouting&& o, Ctx& ctx) {
  if (auto r = find_track(p, o.track, true); !r) return r;
  const std::size_t self = o.track.index;
  const std::size_t n = p.mixer.tracks.size();
  if (o.output) {
    // An empty output stands for the master, so choosing it clears the field.
    if (o.output->is_master()) {
      track_mut(p, o.track).output.reset();
    } else {
      const std::size_t j = o.output->index;
      if (j >= n) return std::unexpected(OpError::not_found("mixer track", std::to_string(j)));
      if (j == self) return std::unexpected(OpError::invalid("output", "a track cannot be its own output"));
      track_mut(p, o.track).output = j;
    }
  }
  if (o.is_send) track_mut(p, o.track).is_send = *o.is_send;
  std::optional<std::pair<std::size_t, std::size_t>> edge;
  // Taken from the stored output and not from the request, so a change of is_send alone still
  // checks the connection in place. A track going to the master has no edge.
  if (auto out = p.mixer.tracks[self]->output) edge = std::pair<std::size_t, std::size_t>{self, *out};
  if (auto r = check_routing(p, "output", edge); !r) return r;
  ctx.touch(ObjectRef::mixer_track(o.track));
  return {};
}

// Creates the send or updates an existing one. The level is checked before the list is opened, so
// a bad level leaves the sends as they were.
Result arm(Project& p, op::SetSend&& o, Ctx& ctx) {
  if (auto r = find_track(p, o.track, true); !r) return r;
  const std::size_t self = o.track.index;
  if (o.to >= p.mixer.tracks.size())
    return std::unexpected(OpError::not_found("mixer track", std::to_string(o.to)));
  if (o.to == self) return std::unexpected(OpError::invalid("to", "a track cannot send to itself"));
  std::optional<float> level;
  if (o.level_db) {
    auto v = ctx.f32("level_db", *o.level_db, -96.0F, 6.0F);
    if (!v) return std::unexpected(v.error());
    level = *v;
  }
  auto& sends = track_mut(p, o.track).sends;
  // Relies on the sends being sorted by target and keeps them so: with sends to 1 and 4, a new
  // send to 3 goes between them. An existing target is found here, which prevents duplicates.
  auto it = std::lower_bound(sends.begin(), sends.end(), o.to,
                             [](const MixerSend& s, std::uint64_t to) { return s.to < to; });
  if (it == sends.end() || it->to != o.to) {
    MixerSend s;
    s.to = static_cast<std::size_t>(o.to);
    s.level_db = 0;
    s.pre = false;
    // Inserting can invalidate the old iterator, so the returned one replaces it for the writes
    // below.
    it = sends.insert(it, s);
  }
  // An omitted level or pre flag keeps what the send has, which for a new send is 0 dB and false.
  if (level) it->level_db = *level;
  if (o.pre) it->pre = *o.pre;
  if (auto r = check_routing(p, "to", std::pair<std::size_t, std::size_t>{self, o.to}); !r) return r;
  ctx.touch(ObjectRef::mixer_track(o.track));
  return {};
}

Result arm(Project& p, op::SetMixLock&& o, Ctx& ctx) {
  if (auto r = find_track(p, o.track, false); !r) return r;
  track_mut(p, o.track).mix_lock = o.locked;
  ctx.touch(ObjectRef::mixer_track(o.track));
  return {};
}

Result arm(Project& p, op::RemoveSend&& o, Ctx& ctx) {
  if (auto r = find_track(p, o.track, true); !r) return r;
  // Searched through a const view first, so a missing send fails before the track is opened for
  // writing.
  const auto& cur = p.mixer.tracks[o.track.index]->sends;
  if (std::none_of(cur.begin(), cur.end(), [&](const MixerSend& s) { return s.to == o.to; })) {
    return std::unexpected(OpError::not_found("send to mixer track", std::to_string(o.to)));
  }
  std::erase_if(track_mut(p, o.track).sends, [&](const MixerSend& s) { return s.to == o.to; });
  ctx.touch(ObjectRef::mixer_track(o.track));
  // The level of that send was a parameter ("send_<to>"); automation of it would make the document fail
  // its own load check, so it goes with the send.
  prune_automation(ctx, p);
  return {};
}

Result arm(Project& p, op::AddEffect&& o, Ctx& ctx) {
  auto checked = ctx.params(effect_kind_name(o.kind), effect_params(o.kind), o.params);
  if (!checked) return std::unexpected(checked.error());
  EffectId id = p.ids.issue_effect();
  if (auto r = find_track(p, o.track, false); !r) return r;
  // A read-only view that serves for the limit and the position; the track is opened for writing
  // only once both are settled.
  const auto& cur = o.track.is_master() ? *p.mixer.master : *p.mixer.tracks[o.track.index];
  if (cur.effects.size() >= kMaxEffects) {
    return std::unexpected(OpError::limit_exceeded("effects on a mixer track", kMaxEffects));
  }
  const std::size_t at = o.index ? ctx.index("index", *o.index, 0, cur.effects.size()) : cur.effects.size();
  EffectSlot slot;
  slot.id = id;
  slot.kind = o.kind;
  slot.enabled = o.enabled.value_or(true);
  slot.params = std::move(*checked);
  auto& effects = track_mut(p, o.track).effects;
  effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(slot));
  // No other kind has a sidechain source, so no other kind can add a connection. The slot must
  // already be inserted, because sidechain_edge looks it up by identifier.
  if (o.kind == EffectKind::Compressor) {
    if (auto r = check_routing(p, "sidechain", sidechain_edge(p, id)); !r) return r;
  }
  ctx.touch(ObjectRef::effect(std::move(id)));
  ctx.touch(ObjectRef::mixer_track(o.track));
  return {};
}

// Taking an effect away can only remove a connection, so the routing is not checked again.
Result arm(Project& p, op::RemoveEffect&& o, Ctx& ctx) {
  auto loc = effect_location(p, o.effect);
  if (!loc) return std::unexpected(loc.error());
  const MixerTrackRef track = loc->track;
  auto& effects = track_mut(p, track).effects;
  effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(loc->slot_index));
  ctx.touch(ObjectRef::effect(std::move(o.effect)));
  // Runs after the erase, when the parameters of the effect are really gone.
  prune_automation(ctx, p);
  ctx.touch(ObjectRef::mixer_track(track));
  return {};
}

Result arm(Project& p, op::MoveEffect&& o, Ctx& ctx) {
  auto loc = effect_location(p, o.effect);
  if (!loc) return std::unexpected(loc.error());
  const MixerTrackRef track = loc->track;
  const std::size_t from = loc->slot_index;
  auto& effects = track_mut(p, track).effects;
  // The effect was found on this track, so the list has at least one slot and size - 1 cannot
  // wrap.
  const std::size_t to = ctx.index("index", o.index, 0, effects.size() - 1);
  EffectSlot slot = std::move(effects[from]);
  effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(from));
  // The position counts after the removal: with A B C, moving C to 0 gives C A B. The effect stays
  // on its track, so no connection changes.
  effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(to), std::move(slot));
  ctx.touch(ObjectRef::effect(std::move(o.effect)));
  ctx.touch(ObjectRef::mixer_track(track));
  return {};
}

Result arm(Project& p, op::SetEffect&& o, Ctx& ctx) {
  auto loc = effect_location(p, o.effect);
  if (!loc) return std::unexpected(loc.error());
  const MixerTrackRef track = loc->track;
  const std::size_t i = loc->slot_index;
  // Copied before track_mut opens the track, so nothing after that reads through `loc->slot`.
  const EffectKind kind = loc->slot->kind;
  auto checked = ctx.params(effect_kind_name(kind), effect_params(kind), o.params);
  if (!checked) return std::unexpected(checked.error());
  EffectSlot& slot = track_mut(p, track).effects[i];
  if (o.enabled) slot.enabled = *o.enabled;
  // Merges: parameters not named in the request keep their values.
  for (auto& [k, v] : *checked) slot.params.insert_or_assign(k, v);
  // Runs for every compressor edit, even one that changes only the enabled flag. It comes after
  // the merge so that the new sidechain value is the one examined.
  if (kind == EffectKind::Compressor) {
    if (auto r = check_routing(p, "sidechain", sidechain_edge(p, o.effect)); !r) return r;
  }
  ctx.touch(ObjectRef::effect(std::move(o.effect)));
  return {};
}

}  // namespace tavrin::model::ops_detail
