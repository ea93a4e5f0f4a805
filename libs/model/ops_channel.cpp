// Song settings, channel and instrument operations.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "model/ops_detail.hpp"

namespace tavrin::model::ops_detail {

namespace {

// Colours a new channel takes by the number of its identifier.
constexpr std::array<std::uint32_t, 8> kPalette{0xe9957d, 0xe6bd72, 0xb9ce7b, 0x8fbe91,
                                                0x72c5b5, 0x7fabda, 0x96a2df, 0xd897bc};

// Both bounds are inclusive: 1/1, 6/8 and 32/16 pass, while 33/4 and 4/32 do not. Zero in either
// place fails too, so no meter set through SetProject can have a bar without length.
bool valid_meter(Meter m) {
  const bool den = m.denominator == 1 || m.denominator == 2 || m.denominator == 4 || m.denominator == 8 ||
                   m.denominator == 16;
  return m.numerator >= 1 && m.numerator <= 32 && den;
}

// There is no default case, so a kind that no case names ends at the empty table below the switch.
ParamTable instrument_table(const Instrument& inst) {
  switch (inst.kind()) {
    case Instrument::Kind::Sampler:
      return sampler_params();
    case Instrument::Kind::SoundFont:
      return soundfont_params();
    case Instrument::Kind::SynthPatch:
      return synth_params();
  }
  return {};
}

// The last insert track's index (0 for a mixer without insert tracks, which no valid document has).
std::uint64_t last_insert(const Project& p) {
  return p.mixer.tracks.empty() ? 0 : p.mixer.tracks.size() - 1;
}

}  // namespace

// Fields are applied one after another, so an error return can leave earlier fields already
// written to p. A caller that needs all or nothing has to run this on a copy.
Result arm(Project& p, op::SetProject&& o, Ctx& ctx) {
  if (o.name) p.name = ctx.name("name", *o.name);
  if (o.tempo_bpm) {
    auto t = ctx.f64(*o.tempo_bpm);
    if (!t) return std::unexpected(t.error());
    p.tempo_bpm = *t;
  }
  if (o.swing) {
    auto s = ctx.f32("swing", *o.swing, 0.0F, 1.0F);
    if (!s) return std::unexpected(s.error());
    p.swing = *s;
  }
  // Comes before the meter step because that step returns early when the meter does not change.
  ctx.touch(ObjectRef::project());
  if (o.meter) {
    const Meter m = *o.meter;
    if (!valid_meter(m)) {
      return std::unexpected(OpError::invalid(
          "meter",
          fmt::format("{}/{} is not supported: the numerator must be 1..=32 and the denominator one of "
                      "1, 2, 4, 8, 16",
                      m.numerator, m.denominator)));
    }
    // An equal meter keeps the bar length, so no pattern needs refitting.
    if (m == p.meter) return {};
    p.meter = m;
    // Pattern lengths depend on the bar length, so every pattern is refitted, including those no
    // clip plays.
    for (std::size_t i = 0; i < p.patterns.size(); ++i) refit_pattern(ctx, p, i, m);
  }
  return {};
}

Result arm(Project& p, op::SetKey&& o, Ctx& ctx) {
  if (o.key) {
    Key k = *o.key;
    // Wraps the tonic into 0..11: 12 becomes 0 and 14 becomes 2.
    k.tonic = static_cast<std::uint8_t>(k.tonic % 12);
    p.key = k;
  } else {
    p.key.reset();
  }
  ctx.touch(ObjectRef::project());
  return {};
}

// The channel limit and the instrument are checked before an identifier is issued, so neither
// failure uses one up.
Result arm(Project& p, op::AddChannel&& o, Ctx& ctx) {
  if (p.channels.size() >= kMaxChannels)
    return std::unexpected(OpError::limit_exceeded("channels", kMaxChannels));
  auto inst = ctx.instrument(std::move(o.instrument));
  if (!inst) return std::unexpected(inst.error());
  // Without an explicit route the default is asked for by the channel count before insertion: the
  // fourth channel passes 3, even when `index` places it elsewhere.
  const std::size_t route = o.mixer_track ? ctx.index("mixer_track", *o.mixer_track, 0, last_insert(p))
                                          : p.default_mixer_track(p.channels.size());
  // The upper bound is the size itself, not size - 1, because inserting after the last channel is
  // valid.
  const std::size_t at = o.index ? ctx.index("index", *o.index, 0, p.channels.size()) : p.channels.size();
  Channel ch;
  ch.id = p.ids.issue_channel();
  // Entry (n - 1) mod 8 in wrapping unsigned arithmetic; an identifier without a number takes entry 0.
  const auto n = ch.id.number();
  // Number 1 takes entry 0, number 8 entry 7 and number 9 entry 0 again.
  ch.color = o.color ? *o.color : Color(kPalette[n ? (*n - 1) % 8 : 0]);
  ch.name = ctx.name("name", o.name);
  ch.instrument = std::move(*inst);
  ch.mixer_track = route;
  // Copied out here because `ch` is moved into the list before the identifier is reported.
  ChannelId id = ch.id;
  p.channels.insert(p.channels.begin() + static_cast<std::ptrdiff_t>(at), Shared<Channel>(std::move(ch)));
  ctx.touch(ObjectRef::channel(std::move(id)));
  return {};
}

Result arm(Project& p, op::RemoveChannel&& o, Ctx& ctx) {
  auto ci = channel_index(p, o.channel);
  if (!ci) return std::unexpected(ci.error());
  p.channels.erase(p.channels.begin() + static_cast<std::ptrdiff_t>(*ci));
  for (std::size_t i = 0; i < p.patterns.size(); ++i) {
    // Read through the const path first, so only patterns that hold a row for this channel are
    // opened for writing and touched.
    if (!p.patterns[i]->rows.contains(o.channel)) continue;
    Pattern& pat = p.pattern_mut(i);
    pat.rows.erase(o.channel);
    ctx.touch(ObjectRef::pattern(pat.id));
  }
  prune_automation(ctx, p);
  // Has to stay last: it moves out `o.channel`, which the loop above still needs as the row key.
  ctx.touch_front(ObjectRef::channel(std::move(o.channel)));
  return {};
}

// An absent field keeps its stored value; the channel is touched even when all are absent.
Result arm(Project& p, op::SetChannel&& o, Ctx& ctx) {
  auto ci = channel_index(p, o.channel);
  if (!ci) return std::unexpected(ci.error());
  Channel& ch = p.channel_mut(*ci);
  if (o.name) ch.name = ctx.name("name", *o.name);
  if (o.color) ch.color = *o.color;
  if (o.gain_db) {
    auto g = ctx.f32("gain_db", *o.gain_db, -96.0F, 6.0F);
    if (!g) return std::unexpected(g.error());
    ch.gain_db = *g;
  }
  if (o.pan) {
    auto v = ctx.f32("pan", *o.pan, -1.0F, 1.0F);
    if (!v) return std::unexpected(v.error());
    ch.pan = *v;
  }
  if (o.mute) ch.mute = *o.mute;
  if (o.solo) ch.solo = *o.solo;
  if (o.mixer_track) ch.mixer_track = ctx.index("mixer_track", *o.mixer_track, 0, last_insert(p));
  ctx.touch(ObjectRef::channel(std::move(o.channel)));
  return {};
}

Result arm(Project& p, op::MoveChannel&& o, Ctx& ctx) {
  auto ci = channel_index(p, o.channel);
  if (!ci) return std::unexpected(ci.error());
  // channel_index has found a channel, so the list is not empty and size - 1 cannot wrap.
  const std::size_t to = ctx.index("index", o.index, 0, p.channels.size() - 1);
  Shared<Channel> ch = std::move(p.channels[*ci]);
  p.channels.erase(p.channels.begin() + static_cast<std::ptrdiff_t>(*ci));
  // `to` counts positions after the removal. With A B C D, moving A to 2 first leaves B C D and
  // then gives B C A D.
  p.channels.insert(p.channels.begin() + static_cast<std::ptrdiff_t>(to), std::move(ch));
  ctx.touch(ObjectRef::channel(std::move(o.channel)));
  return {};
}

Result arm(Project& p, op::SetInstrument&& o, Ctx& ctx) {
  auto ci = channel_index(p, o.channel);
  if (!ci) return std::unexpected(ci.error());
  auto inst = ctx.instrument(std::move(o.instrument));
  if (!inst) return std::unexpected(inst.error());
  p.channel_mut(*ci).instrument = std::move(*inst);
  ctx.touch(ObjectRef::channel(std::move(o.channel)));
  // Runs after the swap, since it has to judge automation by the parameters of the new instrument.
  prune_automation(ctx, p);
  return {};
}

// Merges into the stored parameters: names not given keep their values. The table of the current
// instrument kind decides what is accepted.
Result arm(Project& p, op::SetInstrumentParams&& o, Ctx& ctx) {
  auto ci = channel_index(p, o.channel);
  if (!ci) return std::unexpected(ci.error());
  const Instrument& cur = p.channels[*ci]->instrument;
  auto checked = ctx.params(fmt::format("the instrument of channel {}", o.channel.text()),
                            instrument_table(cur), o.params);
  if (!checked) return std::unexpected(checked.error());
  // With nothing to store the channel is not opened for writing, though it is still touched below.
  if (!checked->empty()) {
    ParamMap& stored = p.channel_mut(*ci).instrument.params();
    for (auto& [k, v] : *checked) stored.insert_or_assign(k, v);
  }
  ctx.touch(ObjectRef::channel(std::move(o.channel)));
  return {};
}

}  // namespace tavrin::model::ops_detail
