// The real-time signal path: instruments into strips, effect chains, faders, sends, the master, the
// output, and meter publication. Audio thread only.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "base/cpu.hpp"
#include "engine/rt.hpp"
#include "engine/rt_frames.hpp"
#include "engine/time.hpp"

namespace tavrin::engine {

using namespace frames;

namespace {

void pan_gains(float g, float pan, float& left, float& right) noexcept {
  double p = std::isnan(pan) ? 0.0 : std::max(static_cast<double>(pan), -1.0);
  left = right = g;
  if (p == 0.0) return;
  if (p > 1.0) p = 1.0;
  const double a = (p + 1.0) * M_PI / 4.0;
  if (p > 0.0)
    left = static_cast<float>(static_cast<double>(g) * std::clamp(std::sqrt(2.0) * std::cos(a), 0.0, 1.0));
  else
    right = static_cast<float>(static_cast<double>(g) * std::clamp(std::sqrt(2.0) * std::sin(a), 0.0, 1.0));
}

// The steady passes of the mixing, as plain functions for the default target and for AVX2 (the same
// source inlined into each, so the same operations on every frame, four frames to a register instead of
// two). The one-thread path and the pipeline call them through the table the processor supports.
struct Passes {
  void (*mix_first)(StereoFrame*, const StereoFrame*, std::size_t, float, float) noexcept;
  void (*mix_add)(StereoFrame*, const StereoFrame*, std::size_t, float, float) noexcept;
  void (*mix_set)(StereoFrame*, const StereoFrame*, std::size_t, float, float) noexcept;
  void (*copy_into)(StereoFrame*, const StereoFrame*, std::size_t) noexcept;
  void (*add_into)(StereoFrame*, const StereoFrame*, std::size_t) noexcept;
  void (*add_two_into)(StereoFrame*, const StereoFrame*, const StereoFrame*, std::size_t) noexcept;
  void (*first_two_into)(StereoFrame*, const StereoFrame*, const StereoFrame*, std::size_t) noexcept;
  void (*add_four_into)(StereoFrame*, const StereoFrame*, const StereoFrame*, const StereoFrame*,
                        const StereoFrame*, std::size_t) noexcept;
  void (*first_four_into)(StereoFrame*, const StereoFrame*, const StereoFrame*, const StereoFrame*,
                          const StereoFrame*, std::size_t) noexcept;
  void (*scale_copy)(StereoFrame*, const StereoFrame*, std::size_t, float) noexcept;
  std::size_t (*peak)(StereoFrame*, std::size_t, float, float, float&, float&) noexcept;
  std::size_t (*output)(StereoFrame*, const StereoFrame*, std::size_t, float, float, float&, float&) noexcept;
};

#define TAVRIN_PASSES(ATTR, NS, L)                                                                          \
  namespace NS {                                                                                            \
  ATTR void mix_first(StereoFrame* d, const StereoFrame* s, std::size_t n, float l, float r) noexcept {     \
    mix_steady<Into::First>(d, s, n, l, r);                                                                 \
  }                                                                                                         \
  ATTR void mix_add(StereoFrame* d, const StereoFrame* s, std::size_t n, float l, float r) noexcept {       \
    mix_steady<Into::Add>(d, s, n, l, r);                                                                   \
  }                                                                                                         \
  ATTR void mix_set(StereoFrame* d, const StereoFrame* s, std::size_t n, float l, float r) noexcept {       \
    mix_steady<Into::Set>(d, s, n, l, r);                                                                   \
  }                                                                                                         \
  ATTR void copy(StereoFrame* d, const StereoFrame* s, std::size_t n) noexcept {                            \
    frames::copy_into(std::span(d, n), std::span(s, n));                                                    \
  }                                                                                                         \
  ATTR void add(StereoFrame* d, const StereoFrame* s, std::size_t n) noexcept {                             \
    frames::add_into(std::span(d, n), std::span(s, n));                                                     \
  }                                                                                                         \
  ATTR void add_two(StereoFrame* d, const StereoFrame* a, const StereoFrame* b, std::size_t n) noexcept {   \
    sum_two_into<Into::Add>(d, a, b, n);                                                                    \
  }                                                                                                         \
  ATTR void first_two(StereoFrame* d, const StereoFrame* a, const StereoFrame* b, std::size_t n) noexcept { \
    sum_two_into<Into::First>(d, a, b, n);                                                                  \
  }                                                                                                         \
  ATTR void add_four(StereoFrame* d, const StereoFrame* a, const StereoFrame* b, const StereoFrame* c,      \
                     const StereoFrame* e, std::size_t n) noexcept {                                        \
    sum_four_into<Into::Add>(d, a, b, c, e, n);                                                             \
  }                                                                                                         \
  ATTR void first_four(StereoFrame* d, const StereoFrame* a, const StereoFrame* b, const StereoFrame* c,    \
                       const StereoFrame* e, std::size_t n) noexcept {                                      \
    sum_four_into<Into::First>(d, a, b, c, e, n);                                                           \
  }                                                                                                         \
  ATTR void scale(StereoFrame* d, const StereoFrame* s, std::size_t n, float g) noexcept {                  \
    scale_copy(d, s, n, g);                                                                                 \
  }                                                                                                         \
  ATTR std::size_t peak(StereoFrame* f, std::size_t n, float l, float r, float& pl, float& pr) noexcept {   \
    return peak_steady<L>(f, n, l, r, pl, pr);                                                              \
  }                                                                                                         \
  ATTR std::size_t output(StereoFrame* o, const StereoFrame* b, std::size_t n, float l, float r, float& pl, \
                          float& pr) noexcept {                                                             \
    return output_steady<L>(o, b, n, l, r, pl, pr);                                                         \
  }                                                                                                         \
  constexpr Passes passes{mix_first, mix_add,  mix_set,    copy,  add,  add_two,                            \
                          first_two, add_four, first_four, scale, peak, output};                            \
  }

TAVRIN_PASSES(, narrow, 4)
TAVRIN_PASSES([[gnu::target("avx2")]], wide, 8)
#undef TAVRIN_PASSES

const Passes& passes() noexcept {
  return base::cpu::avx2() ? wide::passes : narrow::passes;
}

// dst (first or add) a channel's signal times its gain ramp, the steady case through the passes.
template <Into How>
void mix_channel(const Passes& p, StereoFrame* dst, const StereoFrame* src, std::size_t n, float& cur_l,
                 float tgt_l, float& cur_r, float tgt_r, float coef) noexcept {
  if (cur_l == tgt_l && cur_r == tgt_r)
    (How == Into::First ? p.mix_first : p.mix_add)(dst, src, n, cur_l, cur_r);
  else
    mix_ramped<How>(dst, src, n, cur_l, tgt_l, cur_r, tgt_r, coef);
}

}  // namespace

void Processor::retarget() noexcept {
  // Each target goes to the mixing only when it changed (or jumps).
  const auto gain = [&](MixEvent::Kind kind, std::uint16_t index, float& next_l, float& next_r, float l,
                        float r, bool snap) {
    if (!snap && float_bits(l) == float_bits(next_l) && float_bits(r) == float_bits(next_r)) return;
    next_l = l;
    next_r = r;
    MixEvent e;
    e.kind = kind;
    e.index = index;
    e.a = l;
    e.b = r;
    e.snap = snap;
    post(e);
  };
  bool any_solo = false;
  for (const auto& ch : channels_) any_solo = any_solo || ch.solo;
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    ChannelRt& ch = channels_[i];
    const bool audible = !ch.mute && (!any_solo || ch.solo);
    const float g = audible ? dsp::db_to_gain(ch.gain_db) : 0.0f;
    float l = 0.0f, r = 0.0f;
    pan_gains(g, ch.pan, l, r);
    gain(MixEvent::Kind::ChannelGain, static_cast<std::uint16_t>(i), ch.next_l, ch.next_r, l, r, ch.snap);
    ch.snap = false;
  }
  std::uint64_t kept = 0;
  bool strip_solo = false;
  for (std::size_t i = 0; i < strips_.size() && i < 64; ++i) {
    if (!strips_[i].solo) continue;
    strip_solo = true;
    kept |= (std::uint64_t{1} << i) | strips_[i].feeding | strips_[i].downstream;
  }
  for (std::size_t i = 0; i < strips_.size(); ++i) {
    TrackRt& s = strips_[i];
    bool audible = !s.mute;
    if (strip_solo) audible = audible && i < 64 && ((kept >> i) & 1u);
    const float g = audible ? dsp::db_to_gain(s.fader_db) : 0.0f;
    float l = 0.0f, r = 0.0f;
    pan_gains(g, s.pan, l, r);
    gain(MixEvent::Kind::StripGain, static_cast<std::uint16_t>(i), s.next_l, s.next_r, l, r, s.snap);
    for (std::size_t k = 0; k < s.sends.size(); ++k) {
      SendRt& snd = s.sends[k];
      const float t = (audible || !snd.pre) ? dsp::db_to_gain(snd.level_db) : 0.0f;
      if (!s.snap && float_bits(t) == float_bits(snd.next)) continue;
      snd.next = t;
      MixEvent e;
      e.kind = MixEvent::Kind::SendGain;
      e.index = static_cast<std::uint16_t>(i);
      e.send = static_cast<std::uint16_t>(k);
      e.a = t;
      e.snap = s.snap;
      post(e);
    }
    s.snap = false;
  }
  const float mg = master_.mute ? 0.0f : dsp::db_to_gain(master_.fader_db);
  float l = 0.0f, r = 0.0f;
  pan_gains(mg, master_.pan, l, r);
  gain(MixEvent::Kind::StripGain, no_index, master_.next_l, master_.next_r, l, r, master_.snap);
  master_.snap = false;
}

void Processor::run_chain(const std::vector<std::uint16_t>& chain, std::size_t begin, std::size_t end,
                          std::span<StereoFrame> buf, const Sub& sub, Scratch& scratch) noexcept {
  const std::size_t n = buf.size();
  // The effects' objects, on their way into the cache together rather than each as its turn comes (the
  // signal processing of a sub-block pushes them out before the next).
  for (std::size_t at = begin; at < end && at < chain.size(); ++at)
    if (chain[at] < effects_.size()) __builtin_prefetch(effects_[chain[at]].effect.get());
  for (std::size_t at = begin; at < end && at < chain.size(); ++at) {
    const std::uint16_t idx = chain[at];
    if (idx >= effects_.size()) continue;
    EffectRt& slot = effects_[idx];
    bool has_side = false;
    const StereoFrame* side = nullptr;
    if (slot.sidechain < strips_.size()) {
      // The key's tap of this sub-block (in the pipeline's ring) or, for a key that runs later, its own
      // buffer still holding the sub-block before. A key without a delay is read where it is.
      const StereoFrame* tap = sub.piped && !schedule_.late_key[idx]
                                   ? pipe_->block(pipe_->tap_ring[slot.sidechain], sub.j)
                                   : strips_[slot.sidechain].sc_tap.data();
      side = tap;
      if (slot.sidechain_line.length() != 0) {
        std::copy_n(tap, n, scratch.side.begin());
        slot.sidechain_line.process(std::span(scratch.side.data(), n));
        side = scratch.side.data();
      }
      has_side = true;
    }
    if (!slot.effect) continue;
    dsp::EffectDsp& fx = *slot.effect;
    fx.set_transport(*sub.transport);
    const float target = slot.enabled ? 1.0f : 0.0f;
    auto process = [&] {
      if (has_side)
        fx.process_sidechain(buf, std::span<const StereoFrame>(side, n));
      else
        fx.process(buf);
    };
    if (slot.wet == target) {
      if (!slot.enabled) continue;
      // An effect that has rung out turns silence into silence: it may skip the work.
      if (skip_idle_ && !has_side && silent(buf) && fx.idle_skip(n)) {
        std::fill(buf.begin(), buf.end(), StereoFrame{});
        continue;
      }
      process();
      continue;
    }
    std::copy_n(buf.begin(), n, scratch.dry.begin());
    process();
    float share = slot.wet;
    for (std::size_t i = 0; i < n; ++i) {
      share = slot.enabled ? std::min(share + xfade_step_, 1.0f) : std::max(share - xfade_step_, 0.0f);
      const StereoFrame d = scratch.dry[i];
      buf[i].left = d.left + (buf[i].left - d.left) * share;
      buf[i].right = d.right + (buf[i].right - d.right) * share;
    }
    slot.wet = share;
    if (share == 0.0f) fx.reset();
  }
}

dsp::TransportInfo Processor::transport_now() const noexcept {
  const double tempo = plan_->tempo_bpm;
  dsp::TransportInfo tr;
  tr.position = static_cast<std::uint64_t>(std::max<std::int64_t>(position_, 0));
  tr.samples_per_beat = static_cast<double>(plan_->sample_rate) * 60.0 / tempo;
  tr.samples_per_bar = tr.samples_per_beat * static_cast<double>(plan_->numerator) *
                       static_cast<double>(ticks_per_whole / std::max<std::int64_t>(plan_->denominator, 1)) /
                       960.0;
  tr.playing = playing_;
  return tr;
}

// One sub-block on the calling thread: the nodes in schedule order, each as one stage.
void Processor::render_sub(std::size_t done, std::size_t n) noexcept {
  transport_ = transport_now();
  const Sub sub{n, done, 0, false, &transport_};
  for (std::uint32_t i = 0; i < schedule_.nodes.size(); ++i) {
    const MixSchedule::Node& node = schedule_.nodes[i];
    MixSchedule::Stage whole;
    whole.kind = node.kind;
    whole.index = node.index;
    whole.node = i;
    whole.head = whole.tail = true;
    if (node.kind != MixSchedule::Kind::Channel)
      whole.fx_end = static_cast<std::uint16_t>(
          (node.kind == MixSchedule::Kind::Master ? plan_->master.effects : plan_->strips[node.index].effects)
              .size());
    run_stage(whole, sub, scratch_[0]);
  }
}

// A stage: a part of its node's work (all of it on the one-thread path).
void Processor::run_stage(const MixSchedule::Stage& stage, const Sub& sub, Scratch& scratch) noexcept {
  if (stage.kind == MixSchedule::Kind::Channel) {
    if (stage.part != MixSchedule::whole) {
      // A part of the instrument's voices: it leaves the frames as they are, and the channel's stage sums.
      auto& parts = channels_[stage.index].parts;
      if (stage.part < parts.size()) parts[stage.part]->process(std::span(scratch.dry.data(), sub.n));
      return;
    }
    run_channel(stage.index, sub);
    return;
  }
  const bool master = stage.kind == MixSchedule::Kind::Master;
  const std::span<StereoFrame> bus(bus_of(master ? strips_.size() : stage.index, sub), sub.n);
  if (stage.head) sum_inputs(schedule_.nodes[stage.node], bus, sub);
  run_chain(master ? plan_->master.effects : plan_->strips[stage.index].effects, stage.fx_begin, stage.fx_end,
            bus, sub, scratch);
  if (!stage.tail) return;
  if (master)
    finish_master(bus, sub);
  else
    finish_strip(stage.index, bus, sub);
}

StereoFrame* Processor::channel_out(std::size_t c, const Sub& sub) noexcept {
  return sub.piped ? pipe_->block(pipe_->channel_ring[c], sub.j) : channels_[c].out.data();
}

StereoFrame* Processor::bus_of(std::size_t strip, const Sub& sub) noexcept {
  if (sub.piped) return pipe_->block(pipe_->bus_ring[strip], sub.j);
  return strip < strips_.size() ? strips_[strip].bus.data() : master_.bus.data();
}

StereoFrame* Processor::send_out(std::size_t strip, std::size_t k, const Sub& sub) noexcept {
  if (sub.piped)
    return pipe_->block(pipe_->send_ring[strip] + static_cast<std::uint32_t>(k * MixPipe::depth), sub.j);
  return strips_[strip].sends[k].out.data();
}

// The instrument's sub-block. On the pipeline the channel's gain ramp follows here (another stage sums the
// signal); on one thread the bus applies it as it sums the signal (sum_inputs), in one pass.
void Processor::run_channel(std::size_t index, const Sub& sub) noexcept {
  ChannelRt& ch = channels_[index];
  bool sounds = false;
  if (ch.instrument) {
    const std::span<StereoFrame> buf(channel_out(index, sub), sub.n);
    // On one thread the parts of a split instrument go first, then the instrument sums them.
    if (!sub.piped)
      for (auto& part : ch.parts) part->process(buf);
    ch.instrument->process(buf);
    if (!(ch.cur_l == ch.tgt_l && ch.cur_r == ch.tgt_r && ch.cur_l == 0.0f && ch.cur_r == 0.0f)) {
      if (sub.piped) {
        if (ch.cur_l == ch.tgt_l && ch.cur_r == ch.tgt_r)
          passes().mix_set(buf.data(), buf.data(), buf.size(), ch.cur_l, ch.cur_r);
        else
          ramp(buf, ch.cur_l, ch.tgt_l, ch.cur_r, ch.tgt_r, ramp_coef_);
      }
      sounds = true;
    }
  }
  if (sub.piped)
    pipe_->sounds(index, sub.j) = sounds;
  else
    ch.sounds = sounds;
}

// A bus's input: its channels by index (the metronome's click too on the master), the input latency
// compensation, then the signals of the strips before it in routing order.
void Processor::sum_inputs(const MixSchedule::Node& node, std::span<StereoFrame> dst,
                           const Sub& sub) noexcept {
  const std::size_t n = sub.n;
  const Passes& p = passes();
  // The first signal lands in the cleared bus as 0 + signal, the same values as a bus filled with zeros
  // and added to, without the clearing pass.
  bool empty = true;
  for (std::uint32_t k = node.inputs_begin; k < node.inputs_end; ++k) {
    const std::uint16_t c = schedule_.inputs[k];
    // (On the pipeline a cheap instrument runs here, in the first stage of its destination.)
    if (sub.piped ? schedule_.channel_in_head[c] != 0 : node.own_channels) run_channel(c, sub);
    if (sub.piped) {
      if (pipe_->sounds(c, sub.j) == 0) continue;
      (empty ? p.copy_into : p.add_into)(dst.data(), channel_out(c, sub), n);
    } else {
      ChannelRt& ch = channels_[c];
      if (!ch.sounds) continue;
      if (empty)
        mix_channel<Into::First>(p, dst.data(), ch.out.data(), n, ch.cur_l, ch.tgt_l, ch.cur_r, ch.tgt_r,
                                 ramp_coef_);
      else
        mix_channel<Into::Add>(p, dst.data(), ch.out.data(), n, ch.cur_l, ch.tgt_l, ch.cur_r, ch.tgt_r,
                               ramp_coef_);
    }
    empty = false;
  }
  const bool master = node.kind == MixSchedule::Kind::Master;
  DelayLine& line = master ? master_input_ : strips_[node.index].input;
  // A bus without a sounding channel, click or input delay starts from silence as its first strip signal
  // is summed in (0 + a, the values of a cleared bus added to); otherwise it is cleared here.
  bool from_zero =
      empty && line.length() == 0 && !(master && click_left_ > 0) && node.feeds_begin < node.feeds_end;
  if (empty && !from_zero) std::fill(dst.begin(), dst.end(), StereoFrame{});
  if (master) {
    for (std::size_t i = 0; i < n && click_left_ > 0; ++i, --click_left_) {
      const float y = click_y_;
      const float s = metro_level_ * y;
      dst[i].left += s;
      dst[i].right += s;
      const float next = click_c1_ * click_y_ - click_c2_ * click_prev_;
      click_prev_ = click_y_;
      click_y_ = next;
    }
  }
  line.process(dst);
  // The strip signals in their order, four or two to a pass where they can: (((bus + a) + b) + c) + d, the
  // sums of one pass each.
  const auto feed = [&](std::uint32_t k) -> const StereoFrame* {
    const MixSchedule::Feed f = schedule_.feeds[k];
    return f.send == no_index ? bus_of(f.strip, sub) : send_out(f.strip, f.send, sub);
  };
  std::uint32_t k = node.feeds_begin;
  for (; k + 4 <= node.feeds_end; k += 4, from_zero = false) {
    const auto four = from_zero ? p.first_four_into : p.add_four_into;
    four(dst.data(), feed(k), feed(k + 1), feed(k + 2), feed(k + 3), n);
  }
  for (; k + 2 <= node.feeds_end; k += 2, from_zero = false)
    (from_zero ? p.first_two_into : p.add_two_into)(dst.data(), feed(k), feed(k + 1), n);
  if (k < node.feeds_end) (from_zero ? p.copy_into : p.add_into)(dst.data(), feed(k), n);
}

void Processor::finish_strip(std::size_t si, std::span<StereoFrame> work, const Sub& sub) noexcept {
  const std::size_t n = sub.n;
  TrackRt& s = strips_[si];
  if (s.sidechain_source) {
    std::copy_n(work.begin(), n, s.sc_tap.begin());
    if (sub.piped) std::copy_n(work.begin(), n, pipe_->block(pipe_->tap_ring[si], sub.j));
  }
  if (s.has_pre_sends) std::copy_n(work.begin(), n, s.pre_tap.begin());
  const Passes& p = passes();
  {
    float peak_l = s.peak.left, peak_r = s.peak.right;
    std::size_t i = 0;
    if (s.cur_l == s.tgt_l && s.cur_r == s.tgt_r)
      i = p.peak(work.data(), n, s.cur_l, s.cur_r, peak_l, peak_r);
    ramp_peak_rest(work.data(), i, n, s.cur_l, s.tgt_l, s.cur_r, s.tgt_r, ramp_coef_, peak_l, peak_r);
    s.peak.left = peak_l;
    s.peak.right = peak_r;
  }
  if (si < run_stems_.size() && run_stems_[si].size() >= sub.at + n)
    std::copy_n(work.begin(), n, run_stems_[si].begin() + static_cast<std::ptrdiff_t>(sub.at));
  for (std::size_t k = 0; k < s.sends.size(); ++k) {
    SendRt& snd = s.sends[k];
    const StereoFrame* src = snd.pre ? s.pre_tap.data() : work.data();
    const std::span<StereoFrame> send(send_out(si, k, sub), n);
    if (snd.cur == snd.tgt)
      p.scale_copy(send.data(), src, n, snd.cur);
    else
      copy_ramped(send.data(), src, n, snd.cur, snd.tgt, ramp_coef_);
    snd.line.process(send);
  }
  s.output_line.process(work);
}

// The master's fader and pan, the output (a frame with a sample that is not finite goes out as silence and
// is counted) and the peak meter, in one pass. In the steady case several frames go at a time, the way
// ramp_peak compares them.
void Processor::finish_master(std::span<StereoFrame> bus, const Sub& sub) noexcept {
  const std::size_t n = sub.n;
  StereoFrame* const out = run_out_.data() + sub.at;
  std::uint64_t bad = 0;
  float l = master_.cur_l, r = master_.cur_r;
  const float tgt_l = master_.tgt_l, tgt_r = master_.tgt_r;
  float peak_l = master_.peak.left, peak_r = master_.peak.right;
  std::size_t i = 0;
  const bool steady = l == tgt_l && r == tgt_r;
  if (steady) i = passes().output(out, bus.data(), n, l, r, peak_l, peak_r);
  for (; i < n; ++i) {
    if (!steady) {
      l = ramp_step(l, tgt_l, ramp_coef_);
      r = ramp_step(r, tgt_r, ramp_coef_);
    }
    StereoFrame f{bus[i].left * l, bus[i].right * r};
    if (!std::isfinite(f.left) || !std::isfinite(f.right)) {
      f = StereoFrame{};
      ++bad;
    }
    out[i] = f;
    peak_l = std::max(peak_l, std::fabs(f.left));
    peak_r = std::max(peak_r, std::fabs(f.right));
  }
  master_.cur_l = l;
  master_.cur_r = r;
  master_.peak.left = peak_l;
  master_.peak.right = peak_r;
  if (bad) shared_->non_finite.fetch_add(bad, std::memory_order_relaxed);
}

void Processor::publish_meters() noexcept {
  const std::size_t d = std::min<std::size_t>((static_cast<std::size_t>(latency_) + 63) / 64, 127);
  const std::size_t strips = std::min(strips_.size(), peak_pairs - 1);
  for (std::size_t i = 0; i < strips; ++i) {
    TrackRt& s = strips_[i];
    s.history[meter_slot_] = s.peak;
    s.peak = MeterPair{};
    const MeterPair& past = s.history[(meter_slot_ + 128 - d) % 128];
    if (past.left > 0.0f) atomic_max(shared_->peaks[2 * i], past.left);
    if (past.right > 0.0f) atomic_max(shared_->peaks[2 * i + 1], past.right);
  }
  if (master_.peak.left > 0.0f) atomic_max(shared_->peaks[2 * (peak_pairs - 1)], master_.peak.left);
  if (master_.peak.right > 0.0f) atomic_max(shared_->peaks[2 * (peak_pairs - 1) + 1], master_.peak.right);
  master_.peak = MeterPair{};
  meter_slot_ = (meter_slot_ + 1) % 128;
  const std::size_t fx = std::min(effects_.size(), effect_meter_slots);
  for (std::size_t i = 0; i < fx; ++i) {
    EffectRt& e = effects_[i];
    if (!e.effect || !(e.wet > 0.0f)) continue;
    if (e.reports_gr) {
      const float gr = e.effect->gain_reduction_db();
      if (gr > 0.0f) atomic_max(shared_->gain_reductions[i], gr);
    }
    dsp::MeterReadout m{};
    if (e.effect->meters(m)) {
      for (std::size_t b = 0; b < 8; ++b)
        shared_->band_meters[i * 8 + b].store(float_bits(m[b]), std::memory_order_relaxed);
    }
  }
}

}  // namespace tavrin::engine
