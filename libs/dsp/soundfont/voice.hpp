// One voice of the SoundFont synthesizer: its generators (voice_start.cpp), envelopes and gains per block
// (voice_block.cpp), oscillator (voice_wave.cpp), filter (voice_filter.cpp) and mixing (voice_mix.cpp); the
// AVX-512 twins of its loops are in wide_voices.cpp, the AVX2 ones and the portable voice groups in
// voice_groups.cpp. Built on the control side; everything else runs on the synthesizer's owning (audio)
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/soundfont/envelopes.hpp"
#include "dsp/soundfont/low_pass.hpp"
#include "dsp/soundfont/soundfont.hpp"
#include "dsp/soundfont/synthesizer.hpp"

namespace tavrin::dsp::corvane {

// What a block takes from its channel, worked out once per render call for all the channel's voices (the
// same operations in the same order as inside a voice): the channel's part of the pitch in semitones, the
// modulation wheel's vibrato depth, the volume and expression factor and the pan less 50 (percent).
// (No member initializers: a render call's table of them is filled only for the channels it plays.)
struct ChannelTerms {
  bool hold_pedal;
  bool modulated;
  double pitch, vibrato, cv, pan;

  explicit ChannelTerms(const Channel& ch)
      : hold_pedal(ch.hold_pedal),
        modulated(ch.modulation != 0),
        pitch(ch.tune + (static_cast<double>(ch.fine_tune) - 8192.0) / 8192.0 + ch.coarse_tune +
              ch.pitch_bend * ((ch.bend_range % 128) * 0.01 + ch.bend_range / 128)),
        vibrato(ch.modulation * 50.0 / 16383.0 * 0.01),
        cv(std::clamp<std::int16_t>(ch.volume, 0, 16383) / 16383.0 *
           std::clamp<std::int16_t>(ch.expression, 0, 16383) / 16383.0),
        pan(ch.pan * 100.0 / 16383.0 - 50.0) {}
  ChannelTerms() = default;
};

enum class LoopMode : std::uint8_t { None, Continuous, UntilRelease };
enum class NoteState : std::uint8_t { Playing, ReleaseRequested, Released };

class Voice {
 public:
  Voice(int block_size, int sample_rate)
      : block_(static_cast<std::size_t>(block_size)),
        next_(static_cast<std::size_t>(block_size)),
        n_(block_size),
        rate_(sample_rate),
        min_note_length_(static_cast<std::uint64_t>(sample_rate / 500)) {}

  bool active = false;
  bool listed = false;  // in the synthesizer's list of sounding voices
  int slot = 0;         // index in the synthesizer's voice table
  NoteState state = NoteState::Playing;
  int exclusive_class = 0, channel = 0, key = 0, velocity = 0;
  std::uint64_t frames_played = 0;
  double note_gain = 0;
  VolumeEnvelope vol;

  double steal_priority() const { return note_gain < 0.001 ? 0.0 : vol.priority; }

  void start(const SoundFont& sf, const PresetRegion& pr, const InstrumentRegion& ir, int ch, int k, int vel);

  void slide_to(int to, std::uint32_t blocks);

  // True when this voice needs its next block within the next `frames` frames.
  bool needs_block(std::size_t frames) const {
    return active && static_cast<std::size_t>(n_ - read_pos_) < frames;
  }

  // Adds this voice's next frames into the mix buffers. A block made ahead (make_pending) is used before
  // making one here.
  // `regs`: the registers the loops run (base::cpu::in_use), taken once per render call.
  void render(const ChannelTerms& ch, float master, std::span<float> left, std::span<float> right,
              base::cpu::Registers regs);

  // Makes the next block ahead of its use, kept until render reaches it: the first part (envelopes,
  // pitch, filter); false when the voice ends there. Then the oscillator (alone or beside another voice's,
  // make_pending_pair) and the last part, finish_pending.
  // Fetches the voice's state and its two blocks into the cache.
  void prefetch() const {
    const char* at = reinterpret_cast<const char*>(this);
    for (std::size_t b = 0; b < sizeof(Voice); b += 64) __builtin_prefetch(at + b);
    for (const std::vector<float>* block : {&block_, &next_}) {
      const char* data = reinterpret_cast<const char*>(block->data());
      for (std::size_t b = 0; b < block->size() * sizeof(float); b += 64) __builtin_prefetch(data + b);
    }
  }

  bool begin_pending(const ChannelTerms& ch) {
    pending_ = true;
    pending_ok_ = false;
    return prepare(ch, pending_step_);
  }
  void oscillate_pending() { pending_got_ = oscillate_into(pending_step_); }
  void finish_pending(const ChannelTerms& ch, float master) {
    pending_ok_ = finish(ch, master, pending_got_);
  }
  bool filtering() const { return filter_.on; }
  // The voice was found silent for good (finish): its blocks advance the wave position only.
  bool silent() const { return silent_; }
  void skip_pending() { pending_got_ = skip_wave(pending_step_); }

  // The same block in two passes where the processor has AVX2: the oscillator alone, without the filter
  // (eight frames to a register with AVX-512, `wide`, four or eight with AVX2), then the filter over the
  // whole block, for several voices side by side (filter_group) or alone (filter_alone), then
  // finish_filtered. The filter sees the same values in the same order, the frames after an unlooped
  // wave's end being zeros, so the block is the same as made in one pass. False from wave_pending when no
  // filter is to run: finish_pending follows.
  bool wave_pending(bool wide);
  void filter_alone();
  // The filters of `count` voices (at most R × W) in one pass of R runs of W lanes, in AVX-512 registers
  // (`wide`) or else in AVX2 ones (W = 4). Lanes without a voice run a filter over `spare` that holds 1.0
  // whatever it reads (zero input coefficients, a feedback of -1 × 1.0 and no other), so that their
  // outputs never look like a flush to the eight-lane loop: three voices take one pass of four lanes
  // instead of a pass of two and one alone, and the lanes never mix.
  template <int W, int R = 1>
  static void filter_group(Voice* const* v, int count, float* spare, bool wide);
  void finish_filtered(const ChannelTerms& ch, float master) {
    pending_ok_ = finish(ch, master, pending_got_, true);
  }

  // The oscillators of N (2, 4 or 8) voices whose filters are on, run side by side frame by frame (the
  // portable loops): each voice's frames are computed exactly as oscillate_into computes them, but the
  // filters' recursions overlap.
  template <int N>
  static void oscillate_group(Voice* const (&v)[N]);

 private:
  // The block's gain on a side for frame j of the block (mode 0: silent, the frame times zero; 1: steady;
  // 2: ramping).
  template <int Mode>
  float side_gain(int side, int j) const;
  // Adds `take` frames of the block from the read position, times each side's gain, to the two sides.
  // A silent side is left alone: it would add x × 0, a zero, and adding a zero changes no sum of the mix
  // (the mix starts at +0, and a sum that starts at +0 is never −0), so the bits are the same.
  template <int Left, int Right>
  [[gnu::always_inline]] inline void mix_sides(int take, float* left, float* right) const;
  // The same in 256-bit registers where the processor has AVX2 (the same products and sums).
  template <int Left, int Right>
  __attribute__((target("avx2"))) void mix_sides_avx2(int take, float* left, float* right) const;
  void mix(int take, float* left, float* right, base::cpu::Registers regs) const;

  // The oscillator's progress through one block.
  struct Cursor {
    std::int64_t step;
    std::int64_t clear;  // positions below this have their point and the next one inside the wave
    int got = 0;
    bool done = false;
  };
  Cursor cursor(std::int64_t step) const;
  // Frames from here that need no checks (at most the rest of the block).
  std::int64_t fast_frames(const Cursor& c) const;
  // One wave frame at the position (point and next inside the wave), before the filter.
  static float wave_frame(const std::int16_t* wave, std::int64_t pos);
  // `r` frames without checks into the block being made.
  void fast(Cursor& c, std::int64_t r);
  // `r` unchecked frames of N voices, one vector lane per voice (run_group_frames).
  template <int N>
  static void fast_group(Voice* const (&v)[N], const Cursor (&c)[N], std::int64_t r);
  // After a run of unchecked frames: the block is full, or one frame with the checks follows (wrapping
  // into the loop, or ending an unlooped wave).
  void after_fast(Cursor& c, bool filtered);
  // Runs the cursor to the end of the block; the number of frames made.
  int run_cursor(Cursor& c);
  // The frames a block would take from the wave at the block's step (fewer than the block at the end of an
  // unlooped wave), moving the position as oscillate_into moves it, without making them. The frames after
  // a wrap or the end are made (one at a time): the block is never mixed.
  int skip_wave(std::int64_t step);
  // Fills the next block from the wave at the block's step, each frame through the filter when it is on;
  // the number of frames made (fewer than the block at the end of an unlooped wave).
  int oscillate_into(std::int64_t step);

  bool make_block(const ChannelTerms& ch, float master);

  // The block's envelopes, pitch and filter; false when the voice has ended.
  bool prepare(const ChannelTerms& ch, std::int64_t& step);

  // After the oscillator made `got` frames of the next block: its end, the filter's state and the gains.
  // `filtered`: the block already went through the filter, its frames after `got` included.
  bool finish(const ChannelTerms& ch, float master, int got, bool filtered = false);

  // How a block is added to the mix: per side its gain at the block's start and end, the ramp between
  // them and the mode (0 silent, 1 steady, 2 ramping).
  struct MixGains {
    std::array<double, 2> new_gain{}, block_prev{}, ramp{};
    std::array<int, 2> mode{};
  };

  std::vector<float> block_;  // the block being mixed
  std::vector<float> next_;   // the block being made
  MixGains mix_, next_mix_;
  bool pending_ = false, pending_ok_ = false;  // the next block was made ahead; whether the voice goes on
  std::int64_t pending_step_ = 0;
  int pending_got_ = 0;
  int n_;
  int rate_;
  std::uint64_t min_note_length_;
  int read_pos_ = 0;
  bool first_block_ = true;
  const std::int16_t* wave_ = nullptr;
  std::int64_t wave_count_ = 0;
  std::int64_t start_ = 0, end_ = 0, loop_start_ = 0, loop_end_ = 0, position_ = 0;
  LoopMode loop_mode_ = LoopMode::None;
  bool looping_ = false, finished_ = false;
  bool silent_ = false;  // no later block of the voice is heard
  int root_key_ = 60;
  double tune_ = 0, scale_ = 1, ratio_ = 1;
  ModulationEnvelope mod_env_;
  Lfo vib_lfo_, mod_lfo_;
  double cutoff_ = 0, resonance_ = 1, prev_cutoff_ = 0;
  double vib_to_pitch_ = 0, mod_to_pitch_ = 0, env_to_pitch_ = 0, mod_to_fc_ = 0, env_to_fc_ = 0;
  bool dynamic_cutoff_ = false, tremolo_ = false;
  double tremolo_db_ = 0, pan_ = 0;
  double last_pitch_ = std::numeric_limits<double>::quiet_NaN(), last_step_d_ = 0;
  double last_theta_ = std::numeric_limits<double>::quiet_NaN(), last_cos_ = 1, last_sin_ = 0;
  LowPass filter_;
  std::array<double, 2> prev_gain_{};
  double glide_offset_ = 0, glide_step_ = 0;
  std::uint32_t glide_blocks_ = 0;
};

}  // namespace tavrin::dsp::corvane
