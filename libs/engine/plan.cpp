// Compiling a project into a play plan. Control side only.
#include "engine/plan.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "base/num.hpp"
#include "engine/time.hpp"
#include "model/params.hpp"
#include "model/routing.hpp"

namespace tavrin::engine {

namespace {

// Song expansion is bounded: a pattern repeats inside a clip only up to this much song time at the
// project's tempo, and the whole song expands to at most this many notes, so a clip of absurd length
// cannot exhaust memory. Both lie far beyond the longest render (six hours).
constexpr std::size_t max_song_notes = 4'000'000;

// Notes in tick or sample time sort by start, channel, pitch, velocity, end, then slide.
template <class Note>
bool note_less(const Note& a, const Note& b) {
  // The tuples cover all six fields of either note type, so two notes that tie are identical and
  // the sorted order is the same whatever order they came in.
  return std::tie(a.start, a.channel, a.pitch, a.velocity, a.end, a.slide) <
         std::tie(b.start, b.channel, b.pitch, b.velocity, b.end, b.slide);
}
constexpr auto key_less = note_less<TickNote>;
constexpr auto event_less = note_less<NoteEvent>;

// Bends time inside each 480-tick cell so that its midpoint lands at fraction x, stretching the
// first half and squeezing the second. Cell borders stay put, and x = 0.5 changes nothing. With x
// = 2/3, tick 240 has w = 0.5 and moves to 320, tick 120 moves to 160 and tick 360 to 400.
std::int64_t swing_warp(std::int64_t t, double x) {
  const std::int64_t cell = base::div_floor(t, 480);
  const double w = static_cast<double>(t - cell * 480) / 480.0;
  const double w2 = w < 0.5 ? 2.0 * w * x : x + 2.0 * (w - 0.5) * (1.0 - x);
  return base::saturating_add(cell * 480, static_cast<std::int64_t>(std::round(w2 * 480.0)));
}

// Packs strip indexes into a bit mask; indexes from 64 up don't fit and are left out, which also
// keeps the shift defined.
std::uint64_t strip_set(const std::vector<std::size_t>& list) {
  std::uint64_t set = 0;
  for (std::size_t i : list)
    if (i < 64) set |= std::uint64_t{1} << i;
  return set;
}

// Builds one strip and appends its effects to the plan-wide list, keeping just their indexes in
// the strip. It needs the finished order in `pos`, because connections are accepted or refused by
// comparing positions.
StripPlan make_strip(const std::vector<model::Shared<model::MixerTrack>>& tracks,
                     const model::MixerTrack& track, bool is_insert, std::size_t index,
                     const std::vector<std::size_t>& pos, std::vector<EffectPlan>& effects) {
  const std::size_t n = tracks.size();
  // The master gets a position above that of all inserts, so any insert in range can feed a
  // sidechain there.
  const std::size_t self = is_insert ? pos[index] : n + 1;
  StripPlan s;
  s.name = track.name;
  s.fader_db = track.fader_db;
  s.pan = track.pan;
  s.mute = track.mute;
  s.solo = track.solo;
  for (const auto& slot : track.effects) {
    EffectPlan e;
    e.on_insert = is_insert;
    // The master passes index 0 too, so `strip` has meaning only together with `on_insert`.
    e.strip = index;
    e.id = slot.id.str();
    e.kind = slot.kind;
    e.enabled = slot.enabled;
    if (slot.kind == model::EffectKind::Compressor) {
      const auto v = slot.param("sidechain");
      // The parameter counts tracks from 1, and values below 1 mean no source: 3.0 selects index
      // 2. NaN fails the comparison and also selects nothing.
      if (v && *v >= 1.0f) {
        const std::size_t src = base::sat_cast<std::size_t>(std::trunc(static_cast<double>(*v))) - 1;
        // A source must come earlier in the order than this strip; a later one, or the strip
        // itself, leaves the sidechain invalid. The range test has to come first because it guards
        // the `pos` lookup.
        if (src < n && pos[src] < self) {
          e.sidechain_valid = true;
          e.sidechain = static_cast<std::uint16_t>(src);
        }
      }
    }
    // The index is taken before the push, while the list size still equals the new effect's slot.
    s.effects.push_back(static_cast<std::uint16_t>(effects.size()));
    effects.push_back(std::move(e));
  }
  if (is_insert) {
    // Output and sends must point to a strip later in the order. This refuses the backward
    // connections of a routing cycle, so signal passes forward only.
    if (track.output && *track.output < n && pos[*track.output] > self) {
      s.output_valid = true;
      s.output = static_cast<std::uint16_t>(*track.output);
    }
    for (const auto& snd : track.sends) {
      if (snd.to < n && pos[snd.to] > self)
        s.sends.push_back(SendPlan{snd.level_db, static_cast<std::uint16_t>(snd.to), snd.pre});
    }
    s.downstream = strip_set(model::routing::downstream(tracks, index));
    s.feeding = strip_set(model::routing::feeding(tracks, index));
  }
  return s;
}

}  // namespace

std::int64_t Plan::sample(std::int64_t tick) const noexcept {
  return tick_to_sample(tick, tempo_bpm, sample_rate);
}

Plan empty_plan(std::uint32_t sample_rate) {
  Plan p;
  p.sample_rate = std::max(sample_rate, 1u);
  return p;
}

std::int64_t pattern_length(const model::Project& project, const model::Pattern& pattern) {
  return base::saturating_mul<std::int64_t>(static_cast<std::int64_t>(pattern.length_bars),
                                            bar_ticks(project.meter.numerator, project.meter.denominator));
}

// Merges each row's steps and free notes, applies swing and appends the row to the result. Rows
// follow one another, so the whole list is not in time order and callers have to sort it. Ends may
// pass the pattern's end; the callers cut them too.
std::vector<TickNote> pattern_notes(const model::Project& project, const model::Pattern& pattern) {
  std::vector<TickNote> out;
  const std::int64_t len = pattern_length(project, pattern);
  const bool swing = project.swing > 0.0f;
  // Swing 0 to 1 maps to a cell midpoint of 0.5 to 2/3, with larger values held at 1.
  const double x = 0.5 + std::min(static_cast<double>(project.swing), 1.0) * 0.16666666666666663;
  struct Cand {
    std::int64_t start, length;
    std::uint8_t pitch, velocity;
    bool slide;
  };
  std::vector<Cand> cands;
  for (const auto& [channel_id, row] : pattern.rows) {
    const auto ci = project.channel_index(channel_id);
    // A row whose channel is not in the project adds no notes.
    if (!ci) continue;
    cands.clear();
    // Step i becomes a 240-tick note at pitch 60, so step 3 covers ticks 720 to 960 before swing.
    for (std::size_t i = 0; i < row.steps.size(); ++i)
      if (row.steps[i].on)
        cands.push_back({static_cast<std::int64_t>(i) * 240, 240, 60, row.steps[i].velocity, false});
    for (const auto& note : row.notes)
      cands.push_back({note.start, note.length, note.pitch, note.velocity, note.slide});
    // The stable sort keeps a step ahead of a free note with the same start and pitch, since steps
    // were added first.
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) {
      if (a.start != b.start) return a.start < b.start;
      return a.pitch < b.pitch;
    });
    for (const Cand& c : cands) {
      // The range test uses the unswung start, so swing doesn't decide whether a note belongs to
      // the pattern.
      if (c.length < 1 || c.start < 0 || c.start >= len) continue;
      std::int64_t start = c.start;
      std::int64_t end = base::saturating_add(c.start, c.length);
      if (swing) {
        start = swing_warp(start, x);
        end = swing_warp(end, x);
      }
      TickNote t;
      t.channel = *ci;
      t.start = start;
      // Rounding in the swing can collapse a short note: at full swing ticks 241 and 242 both
      // become 321, so the end is raised to 322.
      t.end = std::max(end, base::saturating_add<std::int64_t>(start, 1));
      t.pitch = std::min<std::uint8_t>(c.pitch, 127);
      // Velocity is kept in 1 to 127, because in MIDI a note-on with velocity 0 means note-off.
      t.velocity = c.velocity == 0 ? 1 : std::min<std::uint8_t>(c.velocity, 127);
      t.slide = c.slide;
      out.push_back(t);
    }
  }
  return out;
}

void sort_ticks(std::vector<TickNote>& notes) {
  std::stable_sort(notes.begin(), notes.end(), key_less);
}

// Repeats each clip's pattern from the clip's start until its end or the song limit, then sorts
// everything once. For a 3840-tick pattern in a clip at 1000 with length 5000, the copies start at
// 1000 and 4840 and the end is 6000. A note at 960 to 1200 then gives 1960 to 2200 and 5800 to
// 6000, the latter cut by the clip.
std::vector<TickNote> expand_song(const model::Project& project) {
  std::vector<TickNote> out;
  const auto& pl = project.playlist;
  const std::int64_t limit = song_tick_limit(project.tempo_bpm);
  for (const auto& clip : pl.clips) {
    // A clip whose track index is out of range counts as not muted.
    if (clip.track < pl.tracks.size() && pl.tracks[clip.track].mute) continue;
    const model::Pattern* pat = project.pattern(clip.pattern);
    if (pat == nullptr) continue;
    const std::int64_t len = pattern_length(project, *pat);
    const std::int64_t end = std::min(base::saturating_add(clip.start, clip.length), limit);
    // A length of zero or less must be turned away here, or the repeat loop below would not
    // advance.
    if (len <= 0 || clip.start >= end) continue;
    const std::vector<TickNote> notes = pattern_notes(project, *pat);
    if (notes.empty()) continue;
    for (std::int64_t r = clip.start; r < end; r = base::saturating_add(r, len)) {
      for (const TickNote& n : notes) {
        const std::int64_t s = base::saturating_add(r, n.start);
        // Skips this note instead of leaving the loop, because the pattern's notes are not in time
        // order and a later one may still fit.
        if (s >= end) continue;
        // The cap counts notes in clip order, before sorting, so what is lost past it comes from
        // clips late in the list, not necessarily late in the song.
        if (out.size() >= max_song_notes) break;
        TickNote t = n;
        t.start = s;
        t.end =
            std::max(std::min(base::saturating_add(r, n.end), end), base::saturating_add<std::int64_t>(s, 1));
        out.push_back(t);
      }
      // The inner break leaves just the note loop, so the cap is tested again here. The second
      // test stops before the next start would overflow.
      if (out.size() >= max_song_notes || r > INT64_MAX - len) break;
    }
  }
  sort_ticks(out);
  return out;
}

std::vector<TickNote> expand_pattern(const model::Project& project, std::string_view pattern_id) {
  const model::Pattern* pat = project.pattern(model::PatternId(pattern_id));
  if (pat == nullptr) return {};
  const std::int64_t len = pattern_length(project, *pat);
  std::vector<TickNote> notes = pattern_notes(project, *pat);
  // The cut still leaves each note at least one tick long.
  for (auto& n : notes) n.end = std::max(std::min(n.end, len), n.start + 1);
  sort_ticks(notes);
  return notes;
}

// Converts starts and ends separately from absolute ticks, so rounding errors don't add up along
// the song.
Timeline timeline(const std::vector<TickNote>& notes, double tempo, std::uint32_t sample_rate,
                  std::int64_t end_tick, std::optional<std::pair<std::int64_t, std::int64_t>> loop) {
  Timeline tl;
  tl.events.reserve(notes.size());
  for (const TickNote& n : notes) {
    NoteEvent e;
    e.start = tick_to_sample(n.start, tempo, sample_rate);
    // Both ends of a short note can fall on the same sample; the end is then moved one sample on.
    e.end =
        std::max(tick_to_sample(n.end, tempo, sample_rate), base::saturating_add<std::int64_t>(e.start, 1));
    e.channel = static_cast<std::uint16_t>(n.channel);
    e.pitch = n.pitch;
    e.velocity = n.velocity;
    e.slide = n.slide;
    tl.events.push_back(e);
  }
  // Sorting again is needed even for sorted input: two ticks can share a sample, and channel and
  // pitch then decide the order.
  std::stable_sort(tl.events.begin(), tl.events.end(), event_less);
  tl.length = tick_to_sample(end_tick, tempo, sample_rate);
  if (loop) {
    tl.loop_start = tick_to_sample(loop->first, tempo, sample_rate);
    tl.loop_end = tick_to_sample(loop->second, tempo, sample_rate);
    // A loop that is empty or reversed after conversion to samples is left off.
    tl.loop_on = tl.loop_start < tl.loop_end;
  }
  return tl;
}

// Relies on the events being sorted by start. Returns the event count when they all start before
// `position`.
std::size_t first_event_at_or_after(const Timeline& tl, std::int64_t position) noexcept {
  const auto it = std::partition_point(tl.events.begin(), tl.events.end(),
                                       [position](const NoteEvent& e) { return e.start < position; });
  return static_cast<std::size_t>(it - tl.events.begin());
}

Plan compile(const model::Project& project, std::uint32_t sample_rate,
             const std::optional<std::string>& selected_pattern) {
  Plan plan;
  const std::uint32_t rate = std::max(sample_rate, 1u);
  // The cleaned tempo is used for timelines and envelopes and stored in the plan, so
  // `Plan::sample` agrees with both.
  const double tempo = sanitize_tempo(project.tempo_bpm);
  plan.sample_rate = rate;
  plan.tempo_bpm = tempo;
  plan.revision = project.revision;
  plan.numerator = project.meter.numerator;
  plan.denominator = project.meter.denominator;

  // Routing order.
  const auto& tracks = project.mixer.tracks;
  const std::size_t n = tracks.size();
  std::vector<model::routing::Edge> kept;
  // Edges with an end outside the track list are dropped first, since the code below indexes by
  // both ends.
  for (const auto& e : model::routing::edges(tracks))
    if (e.from < n && e.to < n) kept.push_back(e);
  std::vector<std::size_t> indeg(n, 0);
  for (const auto& e : kept) ++indeg[e.to];
  // Topological sort: a track becomes ready once all its incoming edges are used up. The ordered
  // set yields the lowest ready index, which makes the result repeatable. With edges 0 to 2 and 2
  // to 1, the order is 0, 2, 1.
  std::set<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (indeg[i] == 0) ready.insert(i);
  std::vector<std::size_t> order;
  std::vector<char> placed(n, 0);
  while (!ready.empty()) {
    const std::size_t u = *ready.begin();
    ready.erase(ready.begin());
    order.push_back(u);
    placed[u] = 1;
    for (const auto& e : kept) {
      if (e.from != u) continue;
      if (indeg[e.to] > 0 && --indeg[e.to] == 0) ready.insert(e.to);
    }
  }
  // Tracks in a cycle, or reached only through one, never become ready. They are appended by index
  // so that each track still has a position.
  if (order.size() < n)
    for (std::size_t i = 0; i < n; ++i)
      if (!placed[i]) order.push_back(i);
  // Inverse of `order`: for order 0, 2, 1 it holds 0, 2, 1, and for order 2, 0, 1 it holds 1, 2,
  // 0.
  std::vector<std::size_t> pos(n, 0);
  for (std::size_t i = 0; i < order.size(); ++i) pos[order[i]] = i;
  for (std::size_t u : order) plan.order.push_back(static_cast<std::uint16_t>(u));

  // Strips.
  for (std::size_t i = 0; i < n; ++i)
    plan.strips.push_back(make_strip(tracks, *tracks[i], true, i, pos, plan.effects));
  plan.master = make_strip(tracks, *project.mixer.master, false, 0, pos, plan.effects);
  // Runs after all strips exist, because a source can have a higher index than the strip that
  // listens to it.
  for (const EffectPlan& e : plan.effects)
    if (e.sidechain_valid && e.sidechain < plan.strips.size())
      plan.strips[e.sidechain].sidechain_source = true;

  // Channels.
  for (const auto& chp : project.channels) {
    const model::Channel& ch = *chp;
    ChannelPlan c;
    // The track number is copied even when out of range, so `routed` must be checked before using
    // it as an index.
    c.routed = ch.mixer_track < n;
    c.mixer_track = ch.mixer_track;
    c.id = ch.id.str();
    c.gain_db = ch.gain_db;
    c.pan = ch.pan;
    c.mute = ch.mute;
    c.solo = ch.solo;
    std::visit(
        [&](const auto& inst) {
          using T = std::decay_t<decltype(inst)>;
          if constexpr (std::is_same_v<T, model::Instrument::SoundFont>) {
            c.key = SoundFontKey{inst.sf_ref, inst.bank, inst.program};
          } else if constexpr (std::is_same_v<T, model::Instrument::Sampler>) {
            c.key = SampleKey{inst.sample_ref};
            const auto v = ch.instrument.param("choke");
            // NaN passes through clamp unchanged and has no defined conversion to an integer, so
            // it keeps the default 0. Fractions are cut off: 2.7 gives 2.
            if (v && !std::isnan(*v)) c.choke = static_cast<std::uint8_t>(std::clamp(*v, 0.0f, 255.0f));
          } else {
            c.key = SynthKey{};
          }
        },
        ch.instrument.value);
    plan.channels.push_back(std::move(c));
  }

  // Song timeline.
  std::int64_t end_tick = 0;
  // Muted clips and clips without a known pattern count towards the song's length too, although
  // they add no notes.
  for (const auto& clip : project.playlist.clips)
    end_tick = std::max(end_tick, base::saturating_add(clip.start, clip.length));
  std::optional<std::pair<std::int64_t, std::int64_t>> song_loop;
  if (project.playlist.loop_region)
    song_loop = std::pair{project.playlist.loop_region->start, project.playlist.loop_region->end};
  plan.song = timeline(expand_song(project), tempo, rate, end_tick, song_loop);

  // Pattern timeline.
  const model::Pattern* chosen = nullptr;
  if (selected_pattern) chosen = project.pattern(model::PatternId(*selected_pattern));
  // An unknown id falls back to the first pattern, as no selection does. With no patterns at all,
  // the timeline stays empty and `pattern_id` unset.
  if (chosen == nullptr && !project.patterns.empty()) chosen = &*project.patterns.front();
  if (chosen != nullptr) {
    const std::int64_t len = pattern_length(project, *chosen);
    plan.pattern = timeline(expand_pattern(project, chosen->id.str()), tempo, rate, len,
                            std::pair{std::int64_t{0}, len});
    plan.pattern_id = chosen->id.str();
  }

  // Automation.
  std::vector<std::string> ids;
  // Ids are in the order of `plan.effects`, so a position in one list is valid in the other.
  for (const EffectPlan& e : plan.effects) ids.push_back(e.id);
  plan.targets = targets(project, ids);
  const TimeFn to_sample = [tempo, rate](std::int64_t t) { return tick_to_sample(t, tempo, rate); };
  plan.song_envelopes = song_envelopes(project, plan.targets, to_sample);
  plan.pattern_envelopes =
      pattern_envelopes(project.meter.numerator, project.meter.denominator, chosen, plan.targets, to_sample);
  return plan;
}

}  // namespace tavrin::engine
