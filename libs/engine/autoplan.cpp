// Building automation envelopes. Control side, except the curve readers, which are real-time safe.
#include "engine/autoplan.hpp"

#include <algorithm>
#include <cmath>

#include "base/numtext.hpp"
#include "engine/time.hpp"
#include "model/params.hpp"

namespace tavrin::engine {

namespace {

// "send_3" gives 3. Without the prefix there is no number, and targets() then treats the parameter
// as the strip's own gain or pan.
std::optional<std::uint16_t> send_number(std::string_view param) {
  if (!param.starts_with("send_")) return std::nullopt;
  return base::parse_u16(param.substr(5));
}

}  // namespace

std::optional<float> points_value(const EnvelopePoint* p, std::size_t count, double x) noexcept {
  return model::automation::curve_value(std::span<const EnvelopePoint>(p, count), x);
}

std::optional<double> points_next_change(const EnvelopePoint* p, std::size_t count, double x) noexcept {
  return model::automation::curve_next_change(std::span<const EnvelopePoint>(p, count), x);
}

std::optional<std::size_t> find_segment(const Envelope& env, std::int64_t t) noexcept {
  // Finds the first segment starting after t, so the one before it is the last with start ≤ t.
  // With starts 0, 100 and 200, t = 100 gives index 1. The segment's end is not checked here, so
  // it may already be over.
  const auto it = std::upper_bound(env.segments.begin(), env.segments.end(), t,
                                   [](std::int64_t v, const Segment& s) { return v < s.start; });
  if (it == env.segments.begin()) return std::nullopt;
  return static_cast<std::size_t>(it - env.segments.begin()) - 1;
}

std::optional<float> envelope_value(const Envelope& env, std::int64_t t) noexcept {
  const auto si = find_segment(env, t);
  if (!si) return std::nullopt;
  const Segment& s = env.segments[*si];
  // The end is exclusive. From there on, gaps and the time after the last segment hold end_value
  // until another segment starts.
  if (t < s.end) {
    const auto v = points_value(env.points.data() + s.first, s.count, static_cast<double>(t));
    return v ? *v : s.end_value;
  }
  return s.end_value;
}

float applied_value(const model::ParamDesc& desc, float normalized) noexcept {
  float v = desc.denormalized(normalized);
  // Tested before the clamp because std::clamp passes NaN through: its comparisons are all false.
  if (std::isnan(v)) return desc.default_value;
  v = std::clamp(v, desc.min, desc.max);
  if (desc.kind != model::ParamKind::Continuous) v = std::round(v);
  return v;
}

// targets() stores positions in this list as an effect's index, so whoever resolves that index
// must walk the chains in the same order.
std::vector<std::string> effect_ids(const model::Project& project) {
  std::vector<std::string> ids;
  for (const auto& t : project.mixer.tracks)
    for (const auto& s : t->effects) ids.push_back(s.id.str());
  for (const auto& s : project.mixer.master->effects) ids.push_back(s.id.str());
  return ids;
}

// Lists each automated parameter once, in order of first appearance. Disabled lanes and clips
// count too; their targets simply end up with an empty envelope if nothing else drives them.
std::vector<AutoTarget> targets(const model::Project& project, const std::vector<std::string>& ids) {
  std::vector<AutoTarget> out;
  auto consider = [&](const model::ParamTarget& target) {
    for (const auto& t : out)
      if (t.target == target) return;
    const model::ParamDesc* desc = target.desc(project);
    const auto current = target.current_value(project);
    if (desc == nullptr || !current) return;
    AutoTarget at;
    at.target = target;
    at.desc = desc;
    const std::string& param = target.param();
    // A return inside the visitor leaves only the visitor, so this flag carries a failed lookup
    // out and drops the target.
    bool ok = true;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, model::ParamTarget::Channel>) {
            const auto ci = project.channel_index(v.channel);
            if (!ci) {
              ok = false;
              return;
            }
            at.kind = 0;
            at.index = static_cast<std::uint16_t>(*ci);
            at.is_pan = param == "pan";
          } else if constexpr (std::is_same_v<T, model::ParamTarget::Instrument>) {
            const auto ci = project.channel_index(v.channel);
            if (!ci) {
              ok = false;
              return;
            }
            at.kind = 3;
            at.index = static_cast<std::uint16_t>(*ci);
            at.param_id = desc->id;
            const model::Instrument& inst = project.channels[*ci]->instrument;
            if (inst.kind() == model::Instrument::Kind::SynthPatch && param == "lfo_div") {
              // The division is marked as synced only while the project's sync switch is on (0.5
              // or more); otherwise sync stays 0.
              const auto s = inst.param("lfo_sync");
              if (s && *s >= 0.5f) at.sync = 1;
            }
          } else if constexpr (std::is_same_v<T, model::ParamTarget::MixerTrack>) {
            at.index =
                v.track.is_master() ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(v.track.index);
            if (const auto n = send_number(param)) {
              at.kind = 2;
              at.send = *n;
            } else {
              at.kind = 1;
              at.is_pan = param == "pan";
            }
          } else {
            // An effect's index is its position in ids, not its slot within a chain. An effect
            // absent from ids drops the target.
            const auto it = std::find(ids.begin(), ids.end(), v.effect.str());
            if (it == ids.end()) {
              ok = false;
              return;
            }
            at.kind = 4;
            at.index = static_cast<std::uint16_t>(it - ids.begin());
            at.param_id = desc->id;
            const auto loc = project.effect(v.effect);
            if (loc && loc->slot && loc->slot->kind == model::EffectKind::Delay && param == "div") {
              const auto s = loc->slot->param("sync");
              if (s && *s >= 0.5f) at.sync = 2;
            }
          }
        },
        target.value);
    if (!ok) return;
    // Normalized like the envelope values, so the two can be compared or swapped directly.
    at.current = desc->normalized(*current);
    out.push_back(std::move(at));
  };
  for (const auto& p : project.patterns)
    for (const auto& lane : p->automation) consider(lane.target);
  for (const auto& clip : project.playlist.automation) consider(clip.target);
  return out;
}

// Lays the instances down in priority order, each one cutting away whatever it overlaps. With
// 0–100 first and 40–60 second, the result is 0–40, 40–60 and 60–100, the outer two still
// following the first curve.
Envelope envelope(std::vector<Instance> instances, const model::ParamDesc& desc, const TimeFn& time) {
  Envelope env;
  if (instances.empty()) return env;
  // Later in this order wins an overlap: the later start, then an automation clip over a pattern
  // lane, then the higher track, then the higher index.
  std::stable_sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.track != b.track) return a.track < b.track;
    return a.index < b.index;
  });
  std::vector<Segment> pieces;
  for (const Instance& inst : instances) {
    const std::uint32_t first = static_cast<std::uint32_t>(env.points.size());
    for (const auto& pt : *inst.points) {
      EnvelopePoint ep;
      // Points are stored at absolute mapped times, so a segment can be cut anywhere without
      // touching its points. The saturating add keeps a far origin from overflowing.
      ep.at = static_cast<double>(time(base::saturating_add(inst.origin, pt.at)));
      ep.value = desc.normalized(std::clamp(pt.value, desc.min, desc.max));
      ep.tension = pt.tension;
      ep.shape = pt.shape;
      env.points.push_back(ep);
    }
    const std::uint32_t count = static_cast<std::uint32_t>(env.points.size()) - first;
    const std::int64_t s = time(inst.start);
    const std::int64_t e = time(inst.end);
    // Distinct ticks can map to the same time, leaving nothing to cover. The points already
    // appended stay in the array, unreferenced.
    if (!(s < e) || count == 0) continue;
    // Segments are sorted and disjoint, so those reaching past s form a suffix.
    std::size_t keep = env.segments.size();
    while (keep > 0 && env.segments[keep - 1].end > s) --keep;
    // Only the suffix is taken out and rebuilt; segments ending at or before s stay as they are.
    pieces.assign(env.segments.begin() + static_cast<std::ptrdiff_t>(keep), env.segments.end());
    env.segments.resize(keep);
    for (const Segment& seg : pieces) {
      // A piece beyond the new range is kept whole. After 40–60 has split 0–100, adding 45–50
      // leaves the 60–100 remainder alone.
      if (seg.start >= e || seg.end <= s) {
        env.segments.push_back(seg);
        continue;
      }
      // Both this test and the next hold when the new range lies inside the piece, which then
      // becomes two. The copies keep first and count, so the right part resumes its curve where it
      // would have been by then.
      if (seg.start < s) {
        Segment a = seg;
        a.end = s;
        env.segments.push_back(a);
      }
      if (seg.end > e) {
        Segment b = seg;
        b.start = e;
        env.segments.push_back(b);
      }
    }
    // end_value is a placeholder, since a later instance may still shorten this segment.
    env.segments.push_back(Segment{s, e, first, count, 0.0f});
    // The new segment was appended after any right remainder, so the rebuilt part needs sorting
    // again for the suffix search and for find_segment().
    std::stable_sort(env.segments.begin() + static_cast<std::ptrdiff_t>(keep), env.segments.end(),
                     [](const Segment& a, const Segment& b) { return a.start < b.start; });
  }
  for (Segment& seg : env.segments) {
    // Sampled at the last covered time, as the end is exclusive: a segment cut from 0–100 to 0–40
    // holds its value at 39.
    const auto v = points_value(env.points.data() + seg.first, seg.count, static_cast<double>(seg.end - 1));
    seg.end_value = v ? *v : 0.0f;
  }
  return env;
}

// Returns one envelope per target at the same position, which is how values_at() pairs them.
std::vector<Envelope> song_envelopes(const model::Project& project, const std::vector<AutoTarget>& targets,
                                     const TimeFn& time) {
  std::vector<Envelope> out;
  out.reserve(targets.size());
  const auto& pl = project.playlist;
  // A track number past the end of the track list counts as not muted.
  const auto muted = [&](std::size_t track) { return track < pl.tracks.size() && pl.tracks[track].mute; };
  const std::int64_t limit = song_tick_limit(project.tempo_bpm);
  for (const AutoTarget& t : targets) {
    std::vector<Instance> inst;
    for (std::size_t ci = 0; ci < pl.clips.size(); ++ci) {
      const auto& clip = pl.clips[ci];
      if (muted(clip.track)) continue;
      const model::Pattern* pat = project.pattern(clip.pattern);
      if (pat == nullptr) continue;
      const model::AutomationLane* lane = nullptr;
      // The first enabled lane for the target wins; further lanes for it in the same pattern are
      // ignored.
      for (const auto& l : pat->automation)
        if (l.enabled && l.target == t.target) {
          lane = &l;
          break;
        }
      if (lane == nullptr) continue;
      const std::int64_t len =
          base::saturating_mul<std::int64_t>(static_cast<std::int64_t>(pat->length_bars),
                                             bar_ticks(project.meter.numerator, project.meter.denominator));
      // A zero length would keep the repeat loop below from advancing.
      if (len <= 0) continue;
      // The cap also bounds how many repeats a very long clip can produce.
      const std::int64_t end = std::min(base::saturating_add(clip.start, clip.length), limit);
      // The pattern repeats to fill the clip, each pass restarting the curve at its own origin. A
      // length of 3840 in a 9600-tick clip at 0 gives 0–3840, 3840–7680 and a shortened 7680–9600.
      for (std::int64_t h = clip.start; h < end; h = base::saturating_add(h, len)) {
        inst.push_back(
            Instance{&lane->points, h, std::min(base::saturating_add(h, len), end), h, clip.track, 0, ci});
        if (h > INT64_MAX - len) break;
      }
    }
    for (std::size_t ai = 0; ai < pl.automation.size(); ++ai) {
      const auto& clip = pl.automation[ai];
      if (!clip.enabled || !(clip.target == t.target) || muted(clip.track)) continue;
      // An automation clip plays once over its length, and kind 1 puts it above a pattern lane
      // that starts at the same tick.
      inst.push_back(Instance{&clip.points, clip.start, base::saturating_add(clip.start, clip.length),
                              clip.start, clip.track, 1, ai});
    }
    // A target without a descriptor still gets an empty envelope, so positions stay aligned with
    // the target list.
    out.push_back(t.desc ? envelope(std::move(inst), *t.desc, time) : Envelope{});
  }
  return out;
}

// Places a single pass of the pattern at time 0, so later times hold the final value. A null
// pattern gives an empty envelope for each target.
std::vector<Envelope> pattern_envelopes(std::uint8_t numerator, std::uint8_t denominator,
                                        const model::Pattern* pattern, const std::vector<AutoTarget>& targets,
                                        const TimeFn& time) {
  std::vector<Envelope> out;
  out.reserve(targets.size());
  for (const AutoTarget& t : targets) {
    std::vector<Instance> inst;
    if (pattern != nullptr) {
      for (const auto& l : pattern->automation) {
        if (!l.enabled || !(l.target == t.target)) continue;
        const std::int64_t len = base::saturating_mul<std::int64_t>(
            static_cast<std::int64_t>(pattern->length_bars), bar_ticks(numerator, denominator));
        inst.push_back(Instance{&l.points, 0, len, 0, 0, 0, 0});
        break;
      }
    }
    out.push_back(t.desc ? envelope(std::move(inst), *t.desc, time) : Envelope{});
  }
  return out;
}

AutoValues AutoValues::make(const model::Project& project, bool song_mode, std::string_view pattern_id) {
  AutoValues av;
  // Qualified because the plain name would find the member of the same name here.
  av.targets = engine::targets(project, effect_ids(project));
  const TimeFn identity = [](std::int64_t t) { return t; };
  if (song_mode) {
    av.envelopes = song_envelopes(project, av.targets, identity);
  } else {
    const model::Pattern* pat = project.pattern(model::PatternId(pattern_id));
    // An unknown id falls back to the first pattern; with no patterns at all, pat stays null and
    // the envelopes are empty.
    if (pat == nullptr && !project.patterns.empty()) pat = &*project.patterns.front();
    av.envelopes =
        pattern_envelopes(project.meter.numerator, project.meter.denominator, pat, av.targets, identity);
  }
  return av;
}

std::vector<std::pair<model::ParamTarget, float>> AutoValues::values_at(std::int64_t tick) const {
  std::vector<std::pair<model::ParamTarget, float>> out;
  for (std::size_t k = 0; k < targets.size() && k < envelopes.size(); ++k) {
    // No value means the tick is before the target's first segment, or its envelope is empty. The
    // target is then left out, so callers must match results by target and not by position.
    const auto v = envelope_value(envelopes[k], tick);
    if (!v || targets[k].desc == nullptr) continue;
    out.emplace_back(targets[k].target, applied_value(*targets[k].desc, *v));
  }
  return out;
}

}  // namespace tavrin::engine
