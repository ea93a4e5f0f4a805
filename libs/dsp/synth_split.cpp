// The synthesizer split for an offline render on several threads: parts that each render their own voices
// (a note's voice goes to the parts in turn), and the finisher that adds all voices up in slot order, then
// decimates and applies the output gain, as the whole synthesizer does in one pass. Every part takes every
// note call and so makes the same choice of voice for it, from the same facts: before a note call each
// part takes over from the others how their voices were left after the call before (ended or not, level,
// fade), so a part's note call waits for the others to finish that call. Each voice's samples are the same
// wherever it renders, and the sum runs in the same order, so the output is the same bits.
#include <algorithm>
#include <bit>
#include <cstddef>

#include "dsp/synth.hpp"
#include "dsp/synth_mix.hpp"

namespace tavrin::dsp {

std::vector<InstrumentPtr> Synth::split_voices(std::size_t parts) {
  // One voice at a time (the monophonic mode) has nothing to share out.
  if (part_ != -1 || parts == 0 || polyphony_ == 1) return {};
  const int n = static_cast<int>(std::min<std::size_t>(parts, kMaxParts));
  auto ring = std::make_shared<VoiceRing>(n);
  std::vector<InstrumentPtr> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int p = 0; p < n; ++p) {
    auto part = std::make_unique<Synth>(*this);
    part->part_ = p;
    part->parts_ = n;
    part->ring_ = ring;
    out.push_back(std::move(part));
  }
  part_ = kFinisher;
  parts_ = n;
  ring_ = std::move(ring);
  return out;
}

void Synth::catch_up() noexcept {
  if (caught_up_ == calls_) return;
  caught_up_ = calls_;
  for (int slot = 0; slot < kSlots; ++slot) {
    Voice& v = voices_[static_cast<std::size_t>(slot)];
    if (owns(v)) continue;
    // (Every part took the same notes, so each knows which part a slot's voice belongs to.)
    const VoiceRing::Left& l = ring_->left_of(calls_ - 1, v.part).slots[static_cast<std::size_t>(slot)];
    v.amp.level = l.amp_level;
    v.fade_gain = l.fade_gain;
    v.active = l.active;
    const std::uint32_t bit = std::uint32_t{1} << slot;
    active_mask_ = l.active ? active_mask_ | bit : active_mask_ & ~bit;
  }
}

void Synth::process_finish(std::span<StereoFrame> frames) noexcept {
  if (!first_block_) {
    first_block_ = true;
    out_gain_.snap();
  }
  VoiceRing::Call& call = ring_->calls[calls_++ % split_lead];
  // The parts wrote the call on their own threads: its lines are asked for all at once, the marks first,
  // then the outputs they name, so that they arrive together rather than one miss after another.
  for (int p = 0; p < parts_; ++p) __builtin_prefetch(&call.marks[static_cast<std::size_t>(p)]);
  bool theirs = true;
  std::array<std::uint32_t, 2> masks{};
  for (int p = 0; p < parts_; ++p) {
    const VoiceRing::Mark& m = call.marks[static_cast<std::size_t>(p)];
    theirs = theirs && m.frames == frames.size();
    masks[0] |= m.slots[0];
    masks[1] |= m.slots[1];
  }
  if (!theirs) {
    // Not the parts' call: a caller that broke the order gets silence rather than another call's voices.
    std::fill(frames.begin(), frames.end(), StereoFrame{});
    return;
  }
  const std::size_t chunks = (frames.size() + 31) / 32;
  const std::size_t bytes = ring_row_bytes();
  const auto fetch = [&](VoiceRing::Call& of) {
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      for (std::uint32_t mask = masks[chunk]; mask != 0; mask &= mask - 1) {
        const auto* o = reinterpret_cast<const char*>(&of.chunks[chunk].out[std::countr_zero(mask)]);
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(o + at);
      }
    }
  };
  fetch(call);
  // The parts are mostly ahead: the next call's marks, and its outputs of the voices sounding now, are
  // asked for too, to be at hand when it comes.
  VoiceRing::Call& next = ring_->calls[calls_ % split_lead];
  for (int p = 0; p < parts_; ++p) __builtin_prefetch(&next.marks[static_cast<std::size_t>(p)]);
  fetch(next);
  float buf_l[64], buf_r[64];
  std::size_t done = 0;
  for (std::size_t chunk = 0; done < frames.size(); ++chunk) {
    const int n = static_cast<int>(std::min<std::size_t>(32, frames.size() - done));
    VoiceRing::Chunk& c = call.chunks[chunk];
    std::uint32_t mask = masks[chunk];
    if (mask == 0 && decimator_silent()) {
      for (int f = 0; f < n; ++f) {
        out_gain_.step();
        frames[done + static_cast<std::size_t>(f)] = StereoFrame{};
      }
      done += static_cast<std::size_t>(n);
      continue;
    }
    // The parts' outputs in slot order, as the whole synthesizer adds its voices up.
    bool empty = true;
    for (; mask != 0; mask &= mask - 1) {
      const VoiceRing::Out& o = c.out[static_cast<std::size_t>(std::countr_zero(mask))];
      synth_mix::mix_voice(nullptr, false, o.l, o.mono ? o.l : o.r, o.done, 2 * n, buf_l, buf_r, empty);
      empty = false;
    }
    if (empty) {
      std::fill(buf_l, buf_l + 2 * n, 0.0f);
      std::fill(buf_r, buf_r + 2 * n, 0.0f);
    }
    output_chunk(buf_l, buf_r, frames.data() + done, n);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace tavrin::dsp
