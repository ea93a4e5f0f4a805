// The real-time transport step: loop wrap, end of timeline, automation, timeline notes and the metronome,
// each at its exact sample. Audio thread only.
#include "engine/rt.hpp"

#include <algorithm>
#include <cmath>

#include "engine/time.hpp"
#include "model/params.hpp"

namespace tavrin::engine {

namespace {
// Returned by a step with nothing more to come: as the largest value it drops out of each `min`
// over boundaries.
constexpr std::int64_t far_future = INT64_MAX;
}  // namespace

// Does what is due at `position_` and returns how many frames may be mixed before something else
// is due: 1 to 64, and no more than `n`. The caller advances `position_` by that count, so events
// land on sub-block starts and the equality tests here and in the steps below can hit. Automation
// goes first, so a note starting at the same sample finds its parameters set.
std::size_t Processor::transport_step(std::size_t n) noexcept {
  const Timeline& tl = timeline();
  // Loop wrap.
  if (loop_on_ && position_ == loop_end_) {
    // Before the jump back: a note ending at 5000 in a loop from 1000 to 4000 would otherwise
    // never reach its end.
    release_held();
    position_ = loop_start_;
    // The event cursor, the next beat and the next automation change all refer to the old
    // position, so each is found anew or forced.
    next_event_ = first_event_at_or_after(tl, position_);
    beat_request_ = true;
    force_eval_ = true;
    shared_->loops.fetch_add(1, std::memory_order_relaxed);
  }
  // Limit, or the end of the timeline.
  std::int64_t limit;
  if (loop_on_ && position_ < loop_end_) {
    limit = loop_end_;
  } else {
    limit = tl.length;
    if (position_ >= limit) {
      release_held();
      // `position_` stays at the end: the caller looks at `playing_` again before it advances.
      playing_ = false;
      clear_touched();
      return n;
    }
  }
  std::int64_t boundary = limit;
  const std::int64_t a = automation_step();
  if (a > position_) boundary = std::min(boundary, a);
  const std::int64_t b = notes_step();
  if (b > position_) boundary = std::min(boundary, b);
  const std::int64_t c = metronome_step();
  if (c > position_) boundary = std::min(boundary, c);
  const std::int64_t room = std::max<std::int64_t>(boundary - position_, 1);
  return static_cast<std::size_t>(std::min<std::int64_t>({static_cast<std::int64_t>(n), room, 64}));
}

// Evaluates every target when forced, on the block grid or once a change is due; between those it
// returns the cached `next_change_`. Values that changed are posted, or gathered for one
// `retarget` at the end.
std::int64_t Processor::automation_step() noexcept {
  const auto& targets = plan_->targets;
  if (targets.empty()) return far_future;
  if (!(force_eval_ || grid_frames_ % block_frames == 0 || position_ >= next_change_)) return next_change_;
  const auto& envs = envelopes();
  // The share of the remaining distance covered since the last evaluation: it depends on elapsed
  // samples, so uneven sub-blocks smooth at the same rate. With `auto_tau_` samples gone it is
  // about 0.63. Just after a loop wrap the difference is negative and counts as 0, so smoothed
  // values hold for that evaluation.
  const float c =
      snap_ ? 1.0f
            : static_cast<float>(
                  1.0 - std::exp(-static_cast<double>(std::max<std::int64_t>(position_ - last_eval_, 0)) /
                                 auto_tau_));
  const double tempo = std::max(plan_->tempo_bpm, 1.0);
  std::int64_t next = far_future;
  bool mixer_changed = false;
  const auto param = [&](MixEvent::Kind kind, std::uint16_t index, std::string_view id, float value) {
    MixEvent e;
    e.kind = kind;
    e.index = index;
    e.id = id;
    e.a = value;
    post(e);
  };
  const std::size_t count = std::min({targets.size(), envs.size(), auto_states_.size()});
  for (std::size_t k = 0; k < count; ++k) {
    const AutoTarget& t = targets[k];
    const Envelope& env = envs[k];
    AutoState& st = auto_states_[k];
    const std::optional<std::size_t> si = find_segment(env, position_);
    const std::size_t next_seg = si ? *si + 1 : 0;
    if (next_seg < env.segments.size()) next = std::min(next, env.segments[next_seg].start);
    // Before the first segment the target keeps its `current` value; after a segment's end it
    // holds that segment's `end_value`.
    float raw = t.current;
    if (si) {
      const Segment& seg = env.segments[*si];
      if (position_ < seg.end) {
        std::int64_t change = seg.end;
        const auto nc =
            points_next_change(env.points.data() + seg.first, seg.count, static_cast<double>(position_));
        if (nc && *nc > static_cast<double>(position_)) {
          // A change between two samples takes effect at the next whole one: 100.2 gives 101. The
          // range test comes before the cast, which is undefined for a double too large for the
          // integer.
          const double ce = std::ceil(*nc);
          change = std::min(change, ce >= 9.2e18 ? far_future : static_cast<std::int64_t>(ce));
        }
        next = std::min(next, change);
        const auto v = points_value(env.points.data() + seg.first, seg.count, static_cast<double>(position_));
        raw = v ? *v : seg.end_value;
      } else {
        raw = seg.end_value;
      }
    }
    // Skipped only after its segment has counted towards `next`, so a touched target still bounds
    // the step but posts nothing.
    if (st.touched) continue;
    float value = raw;
    // Only instrument and effect parameters are smoothed here. A gap under 1e-5 is closed at once,
    // so that the approach ends.
    if ((t.kind == 3 || t.kind == 4) && !snap_ && !st.snap && std::fabs(raw - st.smoothed) >= 1e-5f)
      value = st.smoothed + c * (raw - st.smoothed);
    const float applied = t.desc ? applied_value(*t.desc, value) : value;
    // Compared as bits, so that a NaN equals itself and is not posted again at every evaluation.
    if (float_bits(applied) != float_bits(st.last)) {
      switch (t.kind) {
        case 0:
          if (t.index < channels_.size()) {
            ChannelRt& ch = channels_[t.index];
            (t.is_pan ? ch.pan : ch.gain_db) = applied;
            ch.snap = ch.snap || snap_;
            mixer_changed = true;
          }
          break;
        case 1: {
          TrackRt* tr =
              t.index == no_index ? &master_ : (t.index < strips_.size() ? &strips_[t.index] : nullptr);
          if (tr) {
            (t.is_pan ? tr->pan : tr->fader_db) = applied;
            tr->snap = tr->snap || snap_;
            mixer_changed = true;
          }
          break;
        }
        case 2:
          if (t.index < strips_.size()) {
            for (auto& s : strips_[t.index].sends)
              if (s.target == t.send) s.level_db = applied;
            mixer_changed = true;
          }
          break;
        case 3:
          if (t.index < channels_.size() && channels_[t.index].instrument) {
            param(MixEvent::Kind::InstrumentParam, t.index, t.param_id, applied);
            // A synced rate follows from the tempo: half a beat at 120 bpm gives 120 / (0.5 * 60)
            // = 4 cycles a second.
            if (t.sync == 1)
              param(MixEvent::Kind::InstrumentParam, t.index, "lfo_rate",
                    static_cast<float>(tempo / (model::lfo_div_beats(applied) * 60.0)));
          }
          break;
        case 4:
          if (t.index < effects_.size() && effects_[t.index].effect) {
            param(MixEvent::Kind::EffectParam, t.index, t.param_id, applied);
            // Here in milliseconds: half a beat at 120 bpm gives 0.5 * 60000 / 120 = 250.
            if (t.sync == 2)
              param(MixEvent::Kind::EffectParam, t.index, "time",
                    static_cast<float>(model::delay_div_beats(applied) * 60000.0 / tempo));
          }
          break;
        default:
          break;
      }
    }
    // The value before `applied_value`, so that smoothing goes on from its own result and not from
    // the adjusted one.
    st.smoothed = value;
    st.last = applied;
    st.touched = false;
    st.snap = false;
  }
  if (mixer_changed) retarget();
  force_eval_ = false;
  snap_ = false;
  last_eval_ = position_;
  next_change_ = next;
  return next;
}

// Slides, then note-offs, then note-ons. A slide can extend a note due to end at this very sample,
// so it must come before the note-offs. A slide leaves `next_event_` alone; the note-on loop moves
// it past all of them. Relies on events sorted by start.
std::int64_t Processor::notes_step() noexcept {
  const auto& events = timeline().events;
  // Slides starting exactly here.
  for (std::size_t e = next_event_; e < events.size() && events[e].start <= position_; ++e) {
    const NoteEvent& ev = events[e];
    if (!ev.slide || ev.start != position_) continue;
    if (ev.channel >= channels_.size()) continue;
    const bool inst = channels_[ev.channel].instrument != nullptr;
    const std::int64_t g = std::clamp<std::int64_t>(ev.end - position_, 0, 4294967295LL);
    std::size_t first = SIZE_MAX;
    std::size_t w = 0;
    for (std::size_t r = 0; r < held_.size(); ++r) {
      Active a = held_[r];
      if (a.channel == ev.channel) {
        if (inst) {
          MixEvent e;
          e.kind = MixEvent::Kind::Slide;
          e.index = ev.channel;
          e.key = a.key;
          e.value = ev.pitch;
          e.glide = static_cast<std::uint32_t>(g);
          post(e);
        }
        // After the slide all the channel's held notes have the same key, so they merge into one
        // entry with the latest end and get a single note-off. `w` never passes `r`, so the list
        // is compacted in place.
        if (first == SIZE_MAX) {
          a.key = ev.pitch;
          a.end = std::max(ev.end, a.end);
          first = w;
        } else {
          held_[first].end = std::max(held_[first].end, a.end);
          continue;  // merged into the first
        }
      }
      held_[w++] = a;
    }
    held_.resize(w);
  }
  // Note-offs.
  std::int64_t boundary = far_future;
  {
    std::size_t w = 0;
    for (std::size_t r = 0; r < held_.size(); ++r) {
      const Active a = held_[r];
      if (a.end <= position_) {
        note_off(a.channel, a.key);
        continue;
      }
      boundary = std::min(boundary, a.end);
      held_[w++] = a;
    }
    held_.resize(w);
  }
  // Note-ons.
  while (next_event_ < events.size() && events[next_event_].start <= position_) {
    const NoteEvent& ev = events[next_event_++];
    // Notes that began before this position are passed over, not started late.
    if (ev.start < position_ || ev.slide) continue;
    if (ev.channel >= channels_.size()) continue;
    // The same key sounding again on its channel is released first, so a channel and key have one
    // entry in `held_`.
    for (std::size_t r = 0; r < held_.size(); ++r) {
      if (held_[r].channel == ev.channel && held_[r].key == ev.pitch) {
        note_off(ev.channel, ev.pitch);
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(r));
        break;
      }
    }
    if (held_.size() >= 1024) {
      // With the list full, the note that would end soonest gives way, the earlier entry on a tie.
      std::size_t victim = 0;
      for (std::size_t r = 1; r < held_.size(); ++r)
        if (held_[r].end < held_[victim].end) victim = r;
      const Active v = held_[victim];
      note_off(v.channel, v.key);
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(victim));
      shared_->stolen_notes.fetch_add(1, std::memory_order_relaxed);
    }
    note_on(ev.channel, ev.pitch, ev.velocity);
    choke_others(ev.channel);
    // At least one sample long: this call's note-offs are already done, so a note of zero length
    // ends at the next step.
    const std::int64_t end = std::max(ev.end, position_ + 1);
    held_.push_back(Active{end, ev.channel, ev.pitch});  // capacity 1024 reserved; never grows
    boundary = std::min(boundary, end);
  }
  if (next_event_ < events.size()) boundary = std::min(boundary, events[next_event_].start);
  return boundary;
}

// Computed from the beat number rather than by adding up beat lengths, so rounding errors do not
// build up. With beats of 960 ticks at 120 bpm and 48000 Hz, beat 3 falls on sample 72000.
std::int64_t Processor::beat_sample(std::int64_t beat) const noexcept {
  const std::int64_t beat_len = ticks_per_whole / std::max<std::uint8_t>(plan_->denominator, 1);
  const double v = static_cast<double>(beat) * static_cast<double>(beat_len) * 60.0 *
                   static_cast<double>(rate_) / (plan_->tempo_bpm * 960.0);
  return base::round_sat<std::int64_t>(v);
}

void Processor::start_click(bool accent) noexcept {
  // While the transport queues, the click state belongs to the stage at the master's head, which
  // may still be mixing earlier sub-blocks.
  if (queueing_) {
    MixEvent e;
    e.kind = MixEvent::Kind::Click;
    e.value = accent ? 1 : 0;
    post(e);
    return;
  }
  const auto& c = accent ? accent_coefs_ : normal_coefs_;
  click_c1_ = c[0];
  click_c2_ = c[1];
  click_y_ = 0.0f;
  click_prev_ = c[2];
  click_left_ = click_length_;
}

std::int64_t Processor::metronome_step() noexcept {
  if (!metro_on_) return far_future;
  const std::int64_t beat_len = ticks_per_whole / std::max<std::uint8_t>(plan_->denominator, 1);
  if (beat_request_ || !beat_known_) {
    const std::int64_t tick = sample_to_tick(position_, plan_->tempo_bpm, rate_);
    // Only an estimate, as ticks and samples round differently: the loops below move it to the
    // first beat at or after `position_`, judged by `beat_sample` itself.
    std::int64_t b = base::div_floor(tick, beat_len);
    while (b > 0 && beat_sample(b - 1) >= position_) --b;
    while (beat_sample(b) < position_) ++b;
    next_beat_ = b;
    next_beat_sample_ = beat_sample(b);
    beat_request_ = false;
    beat_known_ = true;
  }
  if (position_ == next_beat_sample_) {
    const std::int64_t per_bar = std::max<std::uint8_t>(plan_->numerator, 1);
    // Beats count from the start of the timeline: with a numerator of 3, beats 0, 3 and 6 are
    // accented.
    start_click(next_beat_ % per_bar == 0);
    ++next_beat_;
    next_beat_sample_ = beat_sample(next_beat_);
  }
  return next_beat_sample_;
}

}  // namespace tavrin::engine
