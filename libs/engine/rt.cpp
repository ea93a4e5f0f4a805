// The real-time processor: state, commands and installs. Everything called from `Processor::run` runs on
// the audio thread: no allocation, no lock, no I/O, no exception.
#include "engine/rt.hpp"

#include <algorithm>
#include <cmath>

#include "engine/time.hpp"
#include "engine/workers.hpp"

namespace tavrin::engine {

namespace {
// One flag per thread, so a scope open on the render thread leaves the answer unchanged for code
// running on other threads.
thread_local bool audio_flag = false;
}  // namespace

bool in_audio_callback() noexcept {
  return audio_flag;
}
// Remembers the previous value instead of assuming false, so that when scopes nest, closing the
// inner one leaves the flag set for the outer one.
AudioCallbackScope::AudioCallbackScope() noexcept : saved_(audio_flag) {
  audio_flag = true;
}
AudioCallbackScope::~AudioCallbackScope() {
  audio_flag = saved_;
}

// `plan` must not be null, since it is dereferenced here. The schedule is built from empty
// channel, strip and effect lists; the real ones come with the first Install, which `generation_`
// being 0 identifies.
Processor::Processor(std::uint32_t rate, std::shared_ptr<Rings> rings, std::shared_ptr<Shared> shared,
                     PlanPtr plan)
    : plan_(std::move(plan)),
      rings_(std::move(rings)),
      shared_(std::move(shared)),
      rate_(std::max(rate, 1u)) {
  // Reserved on the control side so that up to 1024 held notes fit without the audio thread
  // growing the vector.
  held_.reserve(1024);
  schedule_ = build_schedule(*plan_, channels_, strips_, effects_);
  scratch_.resize(1);
  set_rate_constants();
  retarget();
}

Processor::~Processor() {
  if (rings_) rings_->processor_alive.store(false, std::memory_order_release);
}

void Processor::set_workers(RenderWorkers* workers) {
  workers_ = workers;
  // One scratch per mixing thread, and at least one for the calling thread when there is no pool.
  // The resize may allocate, which is why this belongs between runs.
  scratch_.resize(workers != nullptr ? workers->size() : 1);
}

// Drops any click in progress, because its length and filter state were worked out for the old
// rate, and asks for the next beat to be found again. The transport position is left alone.
void Processor::set_rate(std::uint32_t rate) noexcept {
  rate_ = std::max(rate, 1u);
  set_rate_constants();
  click_left_ = 0;
  click_y_ = click_prev_ = 0.0f;
  beat_known_ = false;
  beat_request_ = true;
}

// Derives the per-sample constants from `rate_`, which callers keep at 1 or more so the divisions
// hold. At 48000 the 10 ms ramp gives 1 - exp(-1/480), about 0.0021 per sample, the crossfade step
// is 1/480, `auto_tau_` is 240 samples and a click lasts 2880.
void Processor::set_rate_constants() noexcept {
  const double r = static_cast<double>(rate_);
  ramp_coef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * r)));
  xfade_step_ = static_cast<float>(std::min(1.0 / (0.01 * r), 1.0));
  auto_tau_ = std::max(0.005 * r, 1.0);
  // Per-sample decay that reaches a thousandth (-60 dB) after 25 ms: at 48000 that is 1200
  // samples, and rr^1200 = 10^-3.
  const double rr = std::pow(10.0, -3.0 / (0.025 * r));
  // Coefficients of a decaying sine rr^n * sin(w*n) computed by recurrence: 2*rr*cos(w) weighs the
  // last output and rr*rr, subtracted, the one before. The third value is the sine's term at n =
  // -1, which lets it start from exactly 0 at n = 0. The frequency is capped at 0.45 of the rate
  // to stay below half of it.
  auto coefs = [&](double freq) {
    const double w = 2.0 * M_PI * std::min(0.45 * r, freq) / r;
    return std::array<float, 3>{static_cast<float>(2.0 * rr * std::cos(w)), static_cast<float>(rr * rr),
                                static_cast<float>(-std::sin(w) / rr)};
  };
  accent_coefs_ = coefs(2000.0);
  normal_coefs_ = coefs(1000.0);
  click_length_ = static_cast<std::uint32_t>(0.06 * r);
}

// Negative ticks count as 0. The result depends on the current plan's tempo and rate, so it has to
// be worked out again after a plan change.
std::int64_t Processor::sample_of(std::int64_t tick) const noexcept {
  return tick_to_sample(std::max<std::int64_t>(tick, 0), plan_->tempo_bpm, plan_->sample_rate);
}

void Processor::run(std::span<StereoFrame> out, std::span<const std::span<StereoFrame>> stems) noexcept {
  dsp::DenormalGuard denormals;
  AudioCallbackScope scope;
  // Commands are taken before the rate check below, so an Install carrying a plan at the right
  // rate ends the silence in this same call.
  drain();
  const std::size_t n = out.size();
  // The plan's sample positions belong to another rate, so nothing is mixed and the song position
  // stands still; only the total frame count moves on.
  if (plan_->sample_rate != rate_) {
    std::fill(out.begin(), out.end(), StereoFrame{});
    for (const auto& s : stems) std::fill(s.begin(), s.end(), StereoFrame{});
    total_frames_ += n;
    publish_transport();
    return;
  }
  run_out_ = out;
  run_stems_ = stems;
  // The pipeline is worth using only with several stages, and is ruled out once a cancelled call
  // has left the stages at different sub-blocks.
  const bool piped = pipe_ != nullptr && !pipe_abandoned_ && schedule_.stages.size() > 1;
  if (piped && workers_ != nullptr && workers_->size() > 1) {
    run_piped(n);
  } else if (piped) {
    run_batched(n);
  } else {
    std::size_t done = 0;
    while (done < n) {
      // Sub-blocks end on the `block_frames` grid whatever the size of the call: one starting 10
      // frames into a block first takes at most `block_frames` - 10. `transport_step` may replace
      // that length, and a result of 0 would make no progress in this pass.
      std::size_t k = std::min<std::size_t>(block_frames - (grid_frames_ % block_frames), n - done);
      if (playing_) k = transport_step(k);
      render_sub(done, k);
      if (playing_) position_ += static_cast<std::int64_t>(k);
      grid_frames_ += k;
      total_frames_ += k;
      done += k;
      if (grid_frames_ % block_frames == 0) publish_meters();
    }
  }
  // These spans point into the caller's buffers, which may be gone once the call returns.
  run_out_ = {};
  run_stems_ = {};
  publish_transport();
}

// The mode goes last, with release order: a reader that acquires this value also sees the
// position, frame count and playing flag stored before it.
void Processor::publish_transport() noexcept {
  shared_->position.store(position_, std::memory_order_relaxed);
  shared_->total_frames.store(total_frames_, std::memory_order_relaxed);
  shared_->playing.store(playing_, std::memory_order_relaxed);
  shared_->mode.store(mode_, std::memory_order_release);
}

void Processor::drain() noexcept {
  // Takes at most 256 commands so that a long queue cannot stretch one call without limit; the
  // rest wait for the next run.
  for (int taken = 0; taken < 256; ++taken) {
    RtCommand* front = rings_->commands.front();
    if (front == nullptr) return;
    // An Install needs a garbage slot for the objects it replaces, as they must not be freed here.
    // Without room it stays at the front, and the commands behind it wait too, which keeps their
    // order; the next run tries again.
    if (front->kind == RtCommand::Kind::Install && !rings_->garbage.has_room()) {
      shared_->deferred_installs.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    std::optional<RtCommand> cmd = rings_->commands.try_pop();
    if (!cmd) return;
    apply(*cmd);
  }
}

void Processor::drop_all_notes_hard() noexcept {
  held_.clear();
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    MixEvent e;
    e.kind = MixEvent::Kind::AllNotesOff;
    e.index = static_cast<std::uint16_t>(c);
    post(e);
  }
}

// Ends held notes one by one through `note_off`, unlike `drop_all_notes_hard`, which posts
// AllNotesOff to every channel whether or not it has held notes.
void Processor::release_held() noexcept {
  for (const auto& a : held_) note_off(a.channel, a.key);
  held_.clear();
}

void Processor::clear_touched() noexcept {
  for (auto& s : auto_states_) s.touched = false;
}

// The position must be set before the event search that uses it. The flags make the beat, the
// automation and the gains start afresh at the new place instead of carrying on from the old one.
void Processor::jump_to(std::int64_t tick) noexcept {
  position_ = sample_of(tick);
  next_event_ = first_event_at_or_after(timeline(), position_);
  beat_request_ = true;
  force_eval_ = true;
  snap_ = true;
}

// In mode 0 the pattern's own loop applies and the loop switch is ignored. Otherwise a user
// region, given in ticks, wins over the song's loop, even when the region turns out too short to
// use.
void Processor::recompute_loop() noexcept {
  bool on = false;
  std::int64_t a = 0, b = 0;
  if (mode_ == 0) {
    on = plan_->pattern.loop_on;
    a = plan_->pattern.loop_start;
    b = plan_->pattern.loop_end;
  } else if (loop_switch_) {
    if (has_user_region_) {
      on = true;
      a = sample_of(user_start_);
      b = sample_of(user_end_);
    } else if (plan_->song.loop_on) {
      on = true;
      a = plan_->song.loop_start;
      b = plan_->song.loop_end;
    }
  }
  // Reversed, empty or very short loops are turned off: 1000 to 1063 is refused, 1000 to 1064 is
  // accepted.
  loop_on_ = on && b > a && (b - a) >= 64;
  loop_start_ = a;
  loop_end_ = b;
}

// Finds the automation targets that drive a parameter just set by hand. Kinds are 0 channel, 1
// track, 2 send, 3 instrument and 4 effect; each compares only the field that tells its parameters
// apart.
void Processor::mark_automation(std::uint8_t kind, std::uint16_t index, bool is_pan, std::uint16_t send,
                                std::string_view id) noexcept {
  const std::size_t n = std::min(plan_->targets.size(), auto_states_.size());
  for (std::size_t k = 0; k < n; ++k) {
    const AutoTarget& t = plan_->targets[k];
    if (t.kind != kind || t.index != index) continue;
    bool same = false;
    switch (kind) {
      case 0:
      case 1:
        same = t.is_pan == is_pan;
        break;
      case 2:
        same = t.send == send;
        break;
      default:
        same = t.param_id == id;
        break;
    }
    if (!same) continue;
    // NaN compares unequal to every value, so the next comparison with `last` cannot mistake the
    // automated value for one already applied. `touched` is set only during playback, and once set
    // it stays until `clear_touched`.
    auto_states_[k].last = std::numeric_limits<float>::quiet_NaN();
    auto_states_[k].touched = auto_states_[k].touched || playing_;
  }
}

void Processor::apply(RtCommand& cmd) noexcept {
  using K = RtCommand::Kind;
  switch (cmd.kind) {
    case K::None:
      break;
    case K::Install:
      if (cmd.install) {
        take_install(*cmd.install);
        // Emptying the command's pointer hands the replaced objects to the garbage ring; otherwise
        // they would be destroyed on this thread when the command goes out of scope.
        InstallPtr spent = std::move(cmd.install);
        // Room was checked before the command was taken; the ring has a single producer (us).
        rings_->garbage.try_push(spent);
      }
      break;
    case K::Play:
      if (cmd.has_tick) {
        // A Play with a tick is a restart, even during playback. Stopping notes is skipped when
        // nothing is held and the transport is stopped.
        if (!held_.empty() || playing_) drop_all_notes_hard();
        jump_to(cmd.tick);
        if (!playing_) clear_touched();
        playing_ = true;
        grid_frames_ = 0;
      } else {
        // A plain Play while already playing is ignored, so the block grid and touched parameters
        // keep their state.
        if (playing_) break;
        clear_touched();
        playing_ = true;
        grid_frames_ = 0;
        beat_request_ = true;
        force_eval_ = true;
        snap_ = true;
      }
      break;
    case K::Stop:
      playing_ = false;
      clear_touched();
      drop_all_notes_hard();
      break;
    case K::Release:
      release_held();
      playing_ = false;
      clear_touched();
      break;
    case K::Seek:
      if (!held_.empty() || playing_) drop_all_notes_hard();
      jump_to(cmd.tick);
      grid_frames_ = 0;
      break;
    case K::SetLoop:
      has_user_region_ = cmd.has_region;
      user_start_ = cmd.region_start;
      user_end_ = cmd.region_end;
      loop_switch_ = cmd.flag;
      recompute_loop();
      break;
    case K::SetMode:
      if (cmd.mode == mode_) break;
      // Held notes are released before the mode changes. The position and event index both restart
      // at 0, so no event search is needed, and `playing_` is kept.
      release_held();
      mode_ = cmd.mode;
      position_ = 0;
      next_event_ = 0;
      grid_frames_ = 0;
      beat_request_ = true;
      force_eval_ = true;
      snap_ = true;
      recompute_loop();
      break;
    case K::NoteOn:
      if (cmd.index >= channels_.size()) break;
      note_on(cmd.index, cmd.key, cmd.velocity);
      choke_others(cmd.index);
      break;
    case K::NoteOff:
      note_off(cmd.index, cmd.key);
      break;
    case K::ChannelParam: {
      if (cmd.index >= channels_.size()) break;
      ChannelRt& ch = channels_[cmd.index];
      if (cmd.selector == 0 || cmd.selector == 1) {
        (cmd.selector == 0 ? ch.gain_db : ch.pan) = cmd.value;
        retarget();
        mark_automation(0, cmd.index, cmd.selector == 1, 0, {});
      } else {
        if (cmd.selector == 2) ch.mute = cmd.value >= 0.5f;
        if (cmd.selector == 3) ch.solo = cmd.value >= 0.5f;
        retarget();
      }
      break;
    }
    case K::TrackParam: {
      TrackRt* t = nullptr;
      // `no_index` addresses the master; any other index outside the strips is ignored.
      if (cmd.index == no_index)
        t = &master_;
      else if (cmd.index < strips_.size())
        t = &strips_[cmd.index];
      if (t == nullptr) break;
      switch (cmd.selector) {
        case 0:
        case 1:
          (cmd.selector == 0 ? t->fader_db : t->pan) = cmd.value;
          retarget();
          mark_automation(1, cmd.index, cmd.selector == 1, 0, {});
          break;
        case 2:
        case 3:
          (cmd.selector == 2 ? t->mute : t->solo) = cmd.value >= 0.5f;
          retarget();
          break;
        case 4:
          for (auto& s : t->sends)
            if (s.target == cmd.send_target) s.level_db = cmd.value;
          retarget();
          mark_automation(2, cmd.index, false, cmd.send_target, {});
          break;
        default:
          retarget();
          break;
      }
      break;
    }
    case K::InstrumentParam:
      if (cmd.index < channels_.size() && channels_[cmd.index].instrument) {
        channels_[cmd.index].instrument->set_param(cmd.param_id, cmd.value);
        // The channel's parts get the same value as its main instrument, so they stay in step.
        for (auto& part : channels_[cmd.index].parts) part->set_param(cmd.param_id, cmd.value);
      }
      mark_automation(3, cmd.index, false, 0, cmd.param_id);
      break;
    case K::EffectParam:
      if (cmd.index < effects_.size() && effects_[cmd.index].effect)
        effects_[cmd.index].effect->set_param(cmd.param_id, cmd.value);
      mark_automation(4, cmd.index, false, 0, cmd.param_id);
      break;
    case K::Metronome:
      metro_on_ = cmd.flag;
      metro_level_ = cmd.value;
      beat_request_ = true;
      break;
  }
}

// Moves running state from the current objects into the prepared ones, then swaps the two sets, so
// that `in` leaves holding the old ones. Everything is done by swaps and copies of small values,
// and steps 1 to 8 need the old plan and lists still in place.
void Processor::take_install(Install& in) noexcept {
  // 1. channels
  for (std::size_t i = 0; i < in.channels.size(); ++i) {
    const std::uint16_t j = i < in.channel_reuse.size() ? in.channel_reuse[i] : no_index;
    if (j == no_index || j >= channels_.size()) continue;
    ChannelRt& nc = in.channels[i];
    ChannelRt& oc = channels_[j];
    // An empty instrument in the new channel means "keep the old one", so it is swapped over with
    // its parts. The current gains are copied in either case, so the channel carries on from its
    // present level.
    if (!nc.instrument) {
      std::swap(nc.instrument, oc.instrument);
      std::swap(nc.parts, oc.parts);
    }
    nc.cur_l = oc.cur_l;
    nc.cur_r = oc.cur_r;
    nc.snap = false;
  }
  // 2. effects
  for (std::size_t k = 0; k < in.effects.size(); ++k) {
    EffectRt& ne = in.effects[k];
    const std::uint16_t j = k < in.effect_reuse.size() ? in.effect_reuse[k] : no_index;
    if (j != no_index && j < effects_.size() && !ne.effect) {
      EffectRt& oe = effects_[j];
      std::swap(ne.effect, oe.effect);
      ne.wet = oe.wet;
      // The delay line, with the audio in it, is kept only if source and length are unchanged;
      // otherwise its contents would be the wrong signal or the wrong delay.
      if (ne.sidechain == oe.sidechain && ne.sidechain_line.length() == oe.sidechain_line.length())
        std::swap(ne.sidechain_line, oe.sidechain_line);
    } else if (generation_ != 0) {
      // After the first install, an effect that was not carried over starts fully dry; on the
      // first install it keeps the value it was built with.
      ne.wet = 0.0f;
    }
  }
  // 3. strips by index
  for (std::size_t i = 0; i < in.strips.size() && i < strips_.size(); ++i) {
    TrackRt& ns = in.strips[i];
    TrackRt& os = strips_[i];
    ns.cur_l = os.cur_l;
    ns.cur_r = os.cur_r;
    ns.peak = os.peak;
    ns.history = os.history;
    ns.snap = false;
    if (ns.input.length() == os.input.length()) std::swap(ns.input, os.input);
    if (ns.output == os.output && ns.output_line.length() == os.output_line.length())
      std::swap(ns.output_line, os.output_line);
    for (auto& snd : ns.sends) {
      for (auto& old : os.sends) {
        // Sends are matched by target, not by position, so reordering them does not mix up their
        // levels or delayed audio.
        if (old.target != snd.target) continue;
        snd.cur = old.cur;
        if (snd.line.length() == old.line.length()) std::swap(snd.line, old.line);
        break;
      }
    }
  }
  // 4. master input line
  if (in.master_input.length() != master_input_.length()) std::swap(in.master_input, master_input_);
  // 5. parameter changes
  for (const auto& c : in.instrument_changes)
    if (c.index < in.channels.size() && in.channels[c.index].instrument) {
      // Applied after the reuse swaps above, because a kept instrument is only now found in
      // `in.channels`; earlier, its slot would still be empty and the change lost.
      in.channels[c.index].instrument->set_param(c.id, c.value);
      for (auto& part : in.channels[c.index].parts) part->set_param(c.id, c.value);
    }
  for (const auto& c : in.effect_changes)
    if (c.index < in.effects.size() && in.effects[c.index].effect)
      in.effects[c.index].effect->set_param(c.id, c.value);
  // 6. held notes through the channel map
  {
    // Compacts the list in place, with `w` at or behind `r`. With a map of {1, no_index, 0}, notes
    // held on channels 0, 1 and 2 become two notes on 1 and 0; the middle one is dropped.
    std::size_t w = 0;
    for (std::size_t r = 0; r < held_.size(); ++r) {
      const std::uint16_t c = held_[r].channel;
      const std::uint16_t m = c < in.channel_map.size() ? in.channel_map[c] : no_index;
      if (m == no_index) continue;
      held_[w] = held_[r];
      held_[w].channel = m;
      ++w;
    }
    held_.resize(w);  // shrinking never allocates
  }
  // 7. tempo change keeps the musical position
  if (in.plan->tempo_bpm != plan_->tempo_bpm && in.plan->sample_rate == plan_->sample_rate) {
    const double ratio_old = plan_->tempo_bpm, ratio_new = in.plan->tempo_bpm;
    // Samples per tick shrink as the tempo rises, so positions scale by old over new: 48000 at 120
    // BPM becomes 96000 at 60. Note ends scale alike but stay at least one sample ahead of the
    // position. This needs both tempos, hence before the plans are swapped.
    position_ = base::round_sat<std::int64_t>(static_cast<double>(position_) * ratio_old / ratio_new);
    for (auto& a : held_)
      a.end = std::max(base::round_sat<std::int64_t>(static_cast<double>(a.end) * ratio_old / ratio_new),
                       position_ + 1);
  }
  // 8. automation states
  for (std::size_t k = 0; k < in.auto_states.size(); ++k) {
    const std::uint16_t j = k < in.auto_reuse.size() ? in.auto_reuse[k] : no_index;
    if (j == no_index || j >= auto_states_.size()) continue;
    in.auto_states[k].smoothed = auto_states_[j].smoothed;
    in.auto_states[k].touched = auto_states_[j].touched;
    // The smoothed value and the touched flag carry over, but the last applied value is forgotten,
    // so the new plan's value is not taken as already set.
    in.auto_states[k].last = std::numeric_limits<float>::quiet_NaN();
    in.auto_states[k].snap = false;
  }
  // 9. master settings
  master_.fader_db = in.master_fader_db;
  master_.pan = in.master_pan;
  master_.mute = in.master_mute;
  // 10. exchange
  std::swap(plan_, in.plan);
  std::swap(channels_, in.channels);
  std::swap(effects_, in.effects);
  std::swap(strips_, in.strips);
  std::swap(auto_states_, in.auto_states);
  std::swap(schedule_, in.schedule);
  std::swap(pipe_, in.pipe);
  pipe_abandoned_ = false;  // a fresh pipeline
  // 11.
  force_eval_ = true;
  latency_ = in.latency;
  // On the first install the master has no earlier level to ramp from.
  if (generation_ == 0) master_.snap = true;
  generation_ = in.generation;
  // 12.
  retarget();
  // 13.
  next_event_ = first_event_at_or_after(timeline(), position_);
  recompute_loop();
  beat_request_ = true;
  // 14.
  shared_->latency.store(latency_, std::memory_order_relaxed);
  // Stored last with release order, so a reader that acquires this generation also sees its
  // latency.
  shared_->generation.store(generation_, std::memory_order_release);
}

}  // namespace tavrin::engine
