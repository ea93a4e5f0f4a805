// The synthesizer's render loop: the smoothed parameters chunk by chunk, the sounding voices four at a time
// (their envelopes, their render up to their filters, the filters, then their outputs into the mix or, for a
// part of a split synthesizer, into the ring), the decimator and the output gain.
#include "dsp/synth.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>

#include "base/cpu.hpp"
#include "dsp/synth_common.hpp"
#include "dsp/synth_mix.hpp"

namespace tavrin::dsp {

namespace {

using synth_common::plain_spans;
// Voices render and filter side by side in lanes from this many at a time: the four lanes compute however
// many are filled, so two cost more in lanes than each alone.
constexpr int lanes_from = 3;

}  // namespace

void synth_plain_spans(bool on) noexcept {
  plain_spans.store(on, std::memory_order_relaxed);
}

// The filters of the first `count` voices' work: side by side in lanes from `lanes_from` voices, else (or,
// with the plain spans off, each voice, which tests compare the lanes with) each alone by svf::State. The
// formant filter ran in render_voice.
void Synth::filter_group(VoiceWork* const* w, int count) noexcept {
  if (formant_ || count == 0) return;
  if (count >= lanes_from && plain_spans.load(std::memory_order_relaxed)) {
    filter_four(w, count);
  } else {
    for (int i = 0; i < count; ++i) filter_from(*w[i], 0);
  }
}

bool Synth::decimator_silent() const noexcept {
  return decim_.silent();
}

void Synth::smooth_chunk(SmoothBlock& sm, int n) noexcept {
  // Every row settled and held for n frames (no parameter set since): the rows, the gains' hold and the
  // extras stay as the last chunk left them.
  if (n <= sm_quiet_) return;
  gains_held_ = smooth_[kGain1].settled() && smooth_[kGain2].settled();
  int quiet = 32;
  for (int k = 0; k < kSmoothCount; ++k) {
    const std::size_t at = static_cast<std::size_t>(k);
    if (smooth_[k].settled()) {
      // What step() would return n times; a row that holds it for n frames already stays as it is.
      const auto bits = std::bit_cast<std::uint32_t>(smooth_[k].current);
      if (!(sm_held_[at] >= n && sm_held_bits_[at] == bits)) {
        std::fill_n(sm[k].begin(), n, smooth_[k].current);
        sm_held_[at] = sm_held_bits_[at] == bits ? std::max(sm_held_[at], n) : n;
        sm_held_bits_[at] = bits;
      }
      quiet = std::min(quiet, sm_held_[at]);
    } else {
      for (int f = 0; f < n; ++f) sm[k][f] = smooth_[k].step();
      sm_held_[at] = 0;
      quiet = 0;
    }
  }
  sm_quiet_ = quiet;
  // Noise or drive in some frame of the chunk (one test per chunk, not per span; one per held row).
  const auto above_zero = [&](int k) {
    if (sm_held_[static_cast<std::size_t>(k)] >= n) return sm[k][0] > 0.0f;
    bool any = false;
    for (int f = 0; f < n; ++f) any |= sm[k][f] > 0.0f;
    return any;
  };
  chunk_without_extras_ = !(above_zero(kNoise) || above_zero(kDrive));
}

bool Synth::render_voices(int n, const SmoothBlock& sm, float* buf_l, float* buf_r, VoiceRing::Chunk* store,
                          std::uint32_t* rendered_slots) noexcept {
  // The sounding voices in slot order (a voice starts sounding only between calls, and stops only
  // while it renders); a part takes its own.
  int slots[kSlots];
  int count = 0;
  for (std::uint32_t mask = active_mask_; mask != 0; mask &= mask - 1) {
    const int slot = std::countr_zero(mask);
    if (owns(voices_[static_cast<std::size_t>(slot)])) slots[count++] = slot;
  }
  // Four at a time: their envelopes made together, then each rendered up to its filter.
  const bool lanes_on = plain_spans.load(std::memory_order_relaxed);
  const auto envelopes = [&](int from, int group) {
    Voice* v[4];
    for (int i = 0; i < group; ++i) v[i] = &voices_[static_cast<std::size_t>(slots[from + i])];
    if (lanes_on) {
      envelope_lanes(v, group, 2 * n, env_.data());
    } else {
      for (int i = 0; i < group; ++i) env_[static_cast<std::size_t>(i)].ready = false;
    }
  };
  const auto env_of = [&](int i) {
    const EnvBlock& e = env_[static_cast<std::size_t>(i)];
    return e.ready ? &e : nullptr;
  };
  // Four at a time, up to their filters: from `lanes_from` together (their saws in lanes) with the plain
  // spans on, else each alone.
  VoiceWork* group_work[4] = {&work_[0], &work_[1], &work_[2], &work_[3]};
  const auto render = [&](int from, int group) {
    envelopes(from, group);
    Voice* v[4];
    const EnvBlock* env[4];
    for (int i = 0; i < group; ++i) {
      v[i] = &voices_[static_cast<std::size_t>(slots[from + i])];
      env[i] = env_of(i);
    }
    if (lanes_on && group >= lanes_from) {
      render_group(v, group, 2 * n, group_work, sm, env);
    } else {
      for (int i = 0; i < group; ++i) render_voice(*v[i], 2 * n, *group_work[i], sm, env[i]);
    }
    for (int i = 0; i < group; ++i) {
      if (!v[i]->active) active_mask_ &= ~(std::uint32_t{1} << slots[from + i]);
    }
  };
  if (store != nullptr) {
    // A part: its own voices rendered and filtered as the whole synthesizer does them, then each one's
    // output times its level into its slot's place (the same products the mix would make), for the
    // finisher to add up.
    std::uint32_t rendered = 0;
    const bool leveled = formant_;
    const bool mono = !leveled && !stereo_unison_;
    for (int from = 0; from < count; from += 4) {
      const int group = std::min(4, count - from);
      // The finisher read these lines on its own thread: they are asked for now, for writing, so that
      // they arrive while the voices render rather than stall the stores below.
      const std::size_t bytes = ring_row_bytes();
      for (int i = 0; i < group; ++i) {
        const auto* to =
            reinterpret_cast<const char*>(&store->out[static_cast<std::size_t>(slots[from + i])]);
        for (std::size_t at = 0; at < bytes; at += 64) base::cpu::prefetch_for_write(to + at);
      }
      render(from, group);
      filter_group(group_work, group);
      for (int i = 0; i < group; ++i) {
        const VoiceWork& w = work_[static_cast<std::size_t>(i)];
        VoiceRing::Out& to = store->out[static_cast<std::size_t>(slots[from + i])];
        const int m = w.done;
        to.done = m;
        to.mono = mono;
        if (leveled) {
          std::copy_n(w.x[0], m, to.l);
          std::copy_n(w.x[1], m, to.r);
        } else {
          for (int k = 0; k < m; ++k) to.l[k] = w.gain[k] * w.x[0][k];
          if (!mono)
            for (int k = 0; k < m; ++k) to.r[k] = w.gain[k] * w.x[1][k];
        }
        rendered |= std::uint32_t{1} << slots[from + i];
      }
    }
    *rendered_slots = rendered;
    return false;
  }
  // All four are rendered up to their filters, the filters run side by side, then the four are added to
  // the mix, in slot order.
  bool empty = true;
  for (int from = 0; from < count; from += 4) {
    const int group = std::min(4, count - from);
    render(from, group);
    mix_group(group_work, group, buf_l, buf_r, 2 * n, empty);
  }
  return !empty;
}

void Synth::mix_group(VoiceWork* const* w, int count, float* buf_l, float* buf_r, int total,
                      bool& empty) noexcept {
  filter_group(w, count);
  // (the formant filter's voices come with their levels)
  const bool leveled = formant_;
  for (int i = 0; i < count; ++i) {
    const VoiceWork& x = *w[i];
    synth_mix::mix_voice(leveled ? nullptr : x.gain, stereo_unison_, x.x[0], x.x[1], x.done, total, buf_l,
                         buf_r, empty);
    empty = false;
  }
}

void Synth::output_chunk(const float* buf_l, const float* buf_r, StereoFrame* out, int n) noexcept {
  // The decimator over the whole chunk (its state in registers), then the output gain.
  float out_l[32], out_r[32];
  decim_.process_block(buf_l, buf_r, out_l, out_r, static_cast<std::size_t>(n));
  if (out_gain_.settled()) {
    const float g = out_gain_.current;
    for (int f = 0; f < n; ++f) out[f] = StereoFrame{g * out_l[f], g * out_r[f]};
  } else {
    for (int f = 0; f < n; ++f) {
      const float g = out_gain_.step();
      out[f] = StereoFrame{g * out_l[f], g * out_r[f]};
    }
  }
}

void Synth::process(std::span<StereoFrame> frames) noexcept {
  if (part_ == kFinisher) {
    process_finish(frames);
    return;
  }
  if (!first_block_) {
    first_block_ = true;
    for (auto& s : smooth_) s.snap();
    out_gain_.snap();
    sm_quiet_ = 0;
  }
  // A part renders its own voices into the ring, chunk by chunk, for the finisher.
  VoiceRing::Call* call = part_ >= 0 ? &ring_->calls[calls_ % split_lead] : nullptr;
  VoiceRing::Mark* mark = call != nullptr ? &call->marks[static_cast<std::size_t>(part_)] : nullptr;
  if (mark != nullptr) mark->frames = frames.size();
  SmoothBlock& sm = sm_;
  float buf_l[64], buf_r[64];
  std::size_t done = 0;
  for (int chunk = 0; done < frames.size(); ++chunk) {
    const int n = static_cast<int>(std::min<std::size_t>(32, frames.size() - done));
    smooth_chunk(sm, n);
    if (call != nullptr) {
      const auto c = static_cast<std::size_t>(chunk);
      render_voices(n, sm, nullptr, nullptr, &call->chunks[c], &mark->slots[c]);
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (active_mask_ == 0 && decimator_silent()) {
      // Nothing sounds and nothing rings: the decimator would turn zeros into zeros.
      for (int f = 0; f < n; ++f) {
        out_gain_.step();
        frames[done + f] = StereoFrame{};
      }
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (!render_voices(n, sm, buf_l, buf_r, nullptr, nullptr)) {
      std::fill(buf_l, buf_l + 2 * n, 0.0f);
      std::fill(buf_r, buf_r + 2 * n, 0.0f);
    }
    output_chunk(buf_l, buf_r, frames.data() + done, n);
    done += static_cast<std::size_t>(n);
  }
  if (call != nullptr) {
    // How this part's voices are left after the call, for the others' next notes.
    auto& left = ring_->left_of(calls_, part_).slots;
    for (int slot = 0; slot < kSlots; ++slot) {
      const Voice& v = voices_[static_cast<std::size_t>(slot)];
      if (owns(v)) left[static_cast<std::size_t>(slot)] = {v.amp.level, v.fade_gain, v.active};
    }
    ++calls_;
  }
}

}  // namespace tavrin::dsp
