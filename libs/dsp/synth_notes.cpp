// The synthesizer's notes and their voices: a slot for each new note and, past the polyphony, the voice that
// fades for it (the quietest released one, else the oldest held); a voice's start, retrigger, release and
// fade; the monophonic mode's stack of held keys, legato and glide; slides, reset and the voices' views.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "dsp/synth.hpp"
#include "dsp/synth_common.hpp"

namespace tavrin::dsp {

namespace {

using synth_common::unit;
using synth_common::xorshift;

}  // namespace

// The first inactive slot wins. With none left, a voice that is not fading counts as 2.0 and so
// loses to every lower fade gain; if nothing fades, slot 0 is returned. start_voice overwrites the
// slot, cutting off whatever still sounds there.
int Synth::free_slot() const noexcept {
  for (int i = 0; i < kSlots; ++i) {
    if (!voices_[i].active) return i;
  }
  int best = 0;
  float best_gain = 3.0f;
  for (int i = 0; i < kSlots; ++i) {
    const float g = voices_[i].fading ? voices_[i].fade_gain : 2.0f;
    if (g < best_gain) {
      best_gain = g;
      best = i;
    }
  }
  return best;
}

// envelope_span adds fade_rate per internal sample and ends the voice at zero: at an internal
// 96000 Hz it is -1/288, so a gain of 1 is gone in 3 ms. Clearing held keeps note_off and slide
// from matching the voice.
void Synth::begin_fade(Voice& v) noexcept {
  v.fading = true;
  v.held = false;
  v.fade_rate = static_cast<float>(-1.0 / (internal_rate_ * 0.003));
}

void Synth::release(Voice& v) noexcept {
  v.held = false;
  if (v.amp.stage != kIdle) v.amp.stage = kRelease;
  if (v.mod.stage != kIdle) v.mod.stage = kRelease;
}

// The envelope levels are left alone, so a sounding voice starts its attack from where it stands;
// start_voice zeroes them itself.
void Synth::retrigger(Voice& v, std::uint8_t velocity) noexcept {
  v.held = true;
  v.velocity = static_cast<float>(velocity) / 127.0f;
  const float s = vel_sens_ / 100.0f;
  // Velocity acts squared, blended with a constant 1: vel_sens_ 50 and velocity 64 give 0.5 +
  // 0.504 * 0.504 * 0.5, about 0.627.
  v.vel_gain = (1.0f - s) + v.velocity * v.velocity * s;
  v.amp.stage = kAttack;
  v.mod.stage = kAttack;
}

void Synth::glide_to(Voice& v, float target) noexcept {
  v.target = target;
  // Counted in control steps of 32 internal samples: 100 ms at 96000 Hz makes 300 steps, so an
  // octave moves 0.04 semitones per step. Zero steps must jump, since the count is a divisor
  // below.
  const auto steps = static_cast<std::uint32_t>(std::round(internal_rate_ * glide_ * 0.001 / 32.0));
  if (steps == 0 || v.pitch == target) {
    v.pitch = target;
    v.glide_steps = 0;
    v.glide_inc = 0.0f;
  } else {
    v.glide_steps = steps;
    v.glide_inc = (target - v.pitch) / static_cast<float>(steps);
  }
}

void Synth::start_voice(int slot, std::uint8_t key, std::uint8_t velocity, bool may_glide,
                        float source) noexcept {
  // A lower age means an older voice. Every part of a split synthesizer counts every note, so they
  // all compute the same v.part.
  ++note_counter_;
  Voice& v = voices_[slot];
  v = Voice{};
  v.active = true;
  active_mask_ |= std::uint32_t{1} << slot;
  v.held = true;
  v.key = key;
  v.age = note_counter_;
  v.part = static_cast<std::uint8_t>(note_counter_ % static_cast<std::uint64_t>(parts_));
  retrigger(v, velocity);
  v.amp.level = 0.0;
  v.mod.level = 0.0;
  // Seeding from age and key makes the random draws repeat for the same notes after reset(), and
  // agree between parts. Xorshift never leaves zero, which the xor would give if x equalled its
  // constant, so that case takes another seed.
  const std::uint32_t x = (static_cast<std::uint32_t>(v.age) * 2654435761u + key) * 2654435769u;
  v.rng = x == 2246822507u ? 305419896u : (x ^ 2246822507u);
  xorshift(v.rng);
  xorshift(v.rng);
  for (int o = 0; o < 2; ++o) {
    const int n = osc_[o].voices;
    if (n >= 2) {
      for (int j = 0; j < n; ++j) v.osc[o].phase[j] = static_cast<double>(xorshift(v.rng) >> 8) / 16777216.0;
    }
  }
  v.lfo_rng = 3364976775u;
  v.lfo_rand = 2.0f * unit(xorshift(v.lfo_rng)) - 1.0f;
  const float pitch = key;
  v.pitch = v.target = pitch;
  if (may_glide) {
    const auto steps = static_cast<std::uint32_t>(std::trunc(internal_rate_ * glide_ * 0.001 / 32.0));
    if (steps != 0 && source != pitch) {
      v.pitch = source;
      v.glide_steps = steps;
      v.glide_inc = (pitch - source) / static_cast<float>(steps);
    }
  }
}

void Synth::stack_remove(std::uint8_t key) noexcept {
  int w = 0;
  for (int i = 0; i < stack_len_; ++i) {
    if (stack_[i] != key) stack_[w++] = stack_[i];
  }
  stack_len_ = w;
}

void Synth::note_on(std::uint8_t key, std::uint8_t velocity) noexcept {
  // A rendering part first takes over how the other parts' voices were left; otherwise it could
  // choose another slot or victim than they do.
  if (part_ >= 0) catch_up();
  key = std::min<std::uint8_t>(key, 127);
  velocity = std::min<std::uint8_t>(velocity, 127);
  if (velocity == 0) {
    note_off(key);
    return;
  }
  const bool can_glide = glide_ > 0.0f && last_note_;
  if (polyphony_ > 1) {
    bool any_held = false;
    // Read before any voice is stolen: begin_fade clears held, which would make an overlap look
    // like a gap to the legato test.
    for (const auto& v : voices_) any_held = any_held || (v.active && v.held);
    for (auto& v : voices_) {
      if (v.active && !v.fading && v.key == key) {
        retrigger(v, velocity);
        last_note_ = true;
        last_pitch_ = key;
        return;
      }
    }
    int sounding = 0;
    for (const auto& v : voices_) sounding += (v.active && !v.fading) ? 1 : 0;
    if (sounding >= polyphony_) {
      int victim = -1;
      for (int i = 0; i < kSlots; ++i) {
        const auto& v = voices_[i];
        // Voices are compared by envelope level alone, without the velocity gain; on a tie the
        // lower slot goes.
        if (v.active && !v.fading && !v.held && (victim < 0 || v.amp.level < voices_[victim].amp.level)) {
          victim = i;
        }
      }
      if (victim < 0) {
        for (int i = 0; i < kSlots; ++i) {
          const auto& v = voices_[i];
          if (v.active && !v.fading && v.held && (victim < 0 || v.age < voices_[victim].age)) victim = i;
        }
      }
      // Must come before free_slot, which prefers fading voices when every slot is taken.
      if (victim >= 0) begin_fade(voices_[victim]);
    }
    const bool may_glide = can_glide && !(legato_ && !any_held);
    start_voice(free_slot(), key, velocity, may_glide, last_pitch_);
  } else {
    // Removing the key first keeps it in the stack only once, latest press on top. It also leaves
    // was_empty true when the only held key is struck again, so legato retriggers.
    stack_remove(key);
    const bool was_empty = stack_len_ == 0;
    if (stack_len_ == kStackSize) {
      std::copy(stack_.begin() + 1, stack_.end(), stack_.begin());
      --stack_len_;
    }
    stack_[stack_len_++] = key;
    int mono = -1;
    for (int i = 0; i < kSlots && mono < 0; ++i) {
      if (voices_[i].active && !voices_[i].fading) mono = i;
    }
    if (mono < 0) {
      start_voice(free_slot(), key, velocity, can_glide && !legato_, last_pitch_);
    } else {
      Voice& v = voices_[mono];
      if (legato_) {
        // Under legato the envelopes run on only between overlapping keys; otherwise the note
        // restarts and jumps to its pitch.
        if (was_empty || !v.held) {
          retrigger(v, velocity);
          v.key = key;
          v.pitch = v.target = key;
          v.glide_steps = 0;
          v.glide_inc = 0.0f;
        } else {
          v.key = key;
          glide_to(v, key);
        }
      } else {
        retrigger(v, velocity);
        v.key = key;
        glide_to(v, key);
      }
    }
  }
  last_note_ = true;
  last_pitch_ = key;
}

void Synth::note_off(std::uint8_t key) noexcept {
  if (part_ >= 0) catch_up();
  key = std::min<std::uint8_t>(key, 127);
  if (polyphony_ > 1) {
    for (auto& v : voices_) {
      if (v.active && v.held && v.key == key) release(v);
    }
    return;
  }
  // Removed first, so the top of the stack is the key to return to. With 60 then 64 held,
  // releasing 64 moves back to 60 without a retrigger, while releasing 60 leaves the voice on 64.
  stack_remove(key);
  for (auto& v : voices_) {
    if (v.active && v.held && !v.fading && v.key == key) {
      if (stack_len_ > 0) {
        v.key = stack_[stack_len_ - 1];
        glide_to(v, v.key);
      } else {
        release(v);
      }
      return;
    }
  }
}

void Synth::all_notes_off() noexcept {
  if (part_ >= 0) catch_up();
  for (auto& v : voices_) {
    if (v.active && !v.fading) begin_fade(v);
  }
  stack_len_ = 0;
}

void Synth::slide(std::uint8_t from, std::uint8_t to, std::uint32_t glide) noexcept {
  if (part_ >= 0) catch_up();
  from = std::min<std::uint8_t>(from, 127);
  to = std::min<std::uint8_t>(to, 127);
  bool moved = false;
  for (auto& v : voices_) {
    if (!(v.active && v.held && !v.fading && v.key == from)) continue;
    v.key = to;
    v.target = to;
    // glide is in output samples, doubled to the internal rate and rounded to steps of 32: 7 gives
    // 30 >> 5 = 0, a zero divisor, and 8 gives 32 >> 5 = 1. The cap below keeps the sum within 32
    // bits.
    if (glide < 8) {
      v.pitch = to;
      v.glide_steps = 0;
      v.glide_inc = 0.0f;
    } else {
      const std::uint32_t steps = (2u * std::min<std::uint32_t>(glide, 0x7FFFFFF0u) + 16u) >> 5;
      v.glide_steps = steps;
      v.glide_inc = (static_cast<float>(to) - v.pitch) / static_cast<float>(steps);
    }
    moved = true;
  }
  if (!moved) return;
  if (from != to) {
    const std::uint8_t* begin = stack_.data();
    const std::uint8_t* end = begin + stack_len_;
    if (std::find(begin, end, from) != end) {
      // The new key may be held already, so its own entry goes first to avoid a duplicate; the old
      // key's entry then takes its value in place, keeping the press order. With equal keys this
      // would drop the key, hence the outer test.
      stack_remove(to);
      for (int i = 0; i < stack_len_; ++i) {
        if (stack_[i] == from) {
          stack_[i] = to;
          break;
        }
      }
    }
  }
  last_note_ = true;
  last_pitch_ = to;
}

// Parameters keep their values. Zeroing the counter makes the voices' random seeds repeat, and
// clearing first_block_ lets process_finish snap the output gain again.
void Synth::reset() noexcept {
  for (auto& v : voices_) v = Voice{};
  active_mask_ = 0;
  stack_len_ = 0;
  note_counter_ = 0;
  decim_.clear();
  last_note_ = false;
  first_block_ = false;
}

std::uint32_t Synth::active_voices() const noexcept {
  return static_cast<std::uint32_t>(std::popcount(active_mask_));
}

Synth::VoiceView Synth::voice(int slot) const noexcept {
  const Voice& v = voices_[static_cast<std::size_t>(std::clamp(slot, 0, kSlots - 1))];
  return {v.active,    v.held,      v.fading,    v.key,      v.pitch, v.target,
          v.amp.level, v.amp.stage, v.fade_gain, v.vel_gain, v.age};
}

}  // namespace tavrin::dsp
