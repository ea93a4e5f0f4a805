// The two-oscillator synthesizer instrument: band-limited oscillators with unison and wavetables, phase
// modulation, noise, drive, a state-variable or formant filter, two envelopes, a per-voice LFO, 24 voice
// slots with stealing, a monophonic mode with legato and glide. Runs internally at twice the sample rate.
//
// Threads: built on the control side (takes the shared wavetable bank, which may build it); every other
// operation runs on the owning thread and never allocates, locks or throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp.hpp"
#include "dsp/halfband.hpp"
#include "dsp/osc.hpp"
#include "dsp/smoothing.hpp"
#include "dsp/svf.hpp"
#include "dsp/wavetable.hpp"
#include "model/params.hpp"

namespace tavrin::dsp {

class Synth final : public InstrumentDsp {
 public:
  static constexpr int kSlots = 24;
  static constexpr int kStackSize = 16;

  enum Stage : std::uint8_t { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

  // Envelope coefficients for the internal rate.
  struct EnvCoefs {
    double attack = 0.0, decay = 0.0, release = 0.0, sustain = 0.0;
    static EnvCoefs make(float a_ms, float d_ms, float s_pct, float r_ms, double internal_rate) noexcept;
  };

  // Control side: a synthesizer for `rate` Hz with every parameter at its descriptor default.
  explicit Synth(std::uint32_t rate);

  void note_on(std::uint8_t key, std::uint8_t velocity) noexcept override;
  void note_off(std::uint8_t key) noexcept override;
  void all_notes_off() noexcept override;
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  void slide(std::uint8_t from_key, std::uint8_t to_key, std::uint32_t glide) noexcept override;
  std::uint32_t active_voices() const noexcept override;
  // The notes' voices go to the parts in turn (at most 8 parts); this object then sums and decimates. A
  // monophonic synthesizer does not split.
  std::vector<InstrumentPtr> split_voices(std::size_t parts) override;

  // Inspection for tests and displays (owning thread).
  struct VoiceView {
    bool active, held, fading;
    std::uint8_t key;
    float pitch, target;
    double amp_level;
    std::uint8_t amp_stage;
    float fade_gain, velocity_gain;
    std::uint64_t age;
  };
  VoiceView voice(int slot) const noexcept;
  int polyphony() const noexcept { return polyphony_; }
  int held_keys() const noexcept { return stack_len_; }

 private:
  // A split synthesizer's parts, at most; its finisher's number (part_ -1: not split).
  static constexpr int kMaxParts = 8;
  static constexpr int kFinisher = kMaxParts;

  struct Env {
    double level = 0.0;
    std::uint8_t stage = kIdle;
  };
  struct OscVoice {
    std::array<double, osc::kMaxUnison> phase{}, inc{}, ramp{};
    std::array<double, osc::kMaxUnison> target{};  // the copies' increments the last step aimed at
    std::array<std::uint8_t, osc::kMaxUnison> mip{};
    std::array<float, osc::kMaxUnison> y1{}, y2{}, prev_off{};
    float wt = 0.0f, wt_ramp = 0.0f, pw = 0.5f, pw_ramp = 0.0f;
  };
  struct Voice {
    std::array<OscVoice, 2> osc{};
    Env amp, mod;
    std::uint64_t age = 0;
    double lfo_phase = 0.0;
    float lfo_smooth = 0.0f;
    std::uint32_t lfo_rng = 0;
    float lfo_rand = 0.0f;
    std::uint32_t steps = 0;  // control steps since the note started
    float pitch = 0.0f, target = 0.0f, glide_inc = 0.0f;
    std::uint32_t glide_steps = 0;
    float velocity = 0.0f, vel_gain = 0.0f;
    float fade_gain = 1.0f, fade_rate = 0.0f;
    std::uint32_t counter = 0;
    std::uint32_t rng = 0;
    float g = 0.0f, g_ramp = 0.0f, k1 = 1.0f, k2 = 1.0f;
    // The last control step's exp2 argument and value per oscillator, and its filter note and g (NaN:
    // none yet), for steps whose pitch or cutoff holds.
    std::array<double, 2> pow_arg{std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::array<double, 2> pow_val{};
    float g_note = std::numeric_limits<float>::quiet_NaN(), g_of_note = 0.0f;
    // The last step's pitch and the oscillator settings it was taken with (pitch_terms_), for steps whose
    // increments hold; the LFO delay under which its fade reached full depth (NaN: not yet).
    float held_pitch = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t held_terms = 0;
    float lfo_full_delay = std::numeric_limits<float>::quiet_NaN();
    std::array<std::array<svf::State, 2>, 2> sec{};  // [section][channel]
    std::array<float, 2> dc_x{}, dc_y{};
    std::array<float, 3> fg{}, fg_ramp{}, fk{}, fw{}, fw_ramp{};
    std::array<std::array<svf::State, 2>, 3> fst{};  // [formant][channel]
    float vol = 1.0f, vol_ramp = 0.0f;
    float pm_idx = 0.0f, pm_idx_ramp = 0.0f, pm_fb = 0.0f, pm_fb_ramp = 0.0f;
    float pm_idx_target = 0.0f, pm_fb_target = 0.0f;
    bool prev_stereo = false, first_step = true;
    std::uint8_t key = 0;
    std::uint8_t part = 0;  // a split synthesizer's: the part that renders it
    bool active = false, held = false, fading = false;
  };

  // Smoothed parameters, by index.
  enum Smooth : int {
    kGain1,
    kGain2,
    kNoise,
    kCutoff,
    kQ,
    kPw1,
    kPw2,
    kDrive,
    kWt1,
    kWt2,
    kFm,
    kFmFb,
    kVowel,
    kSmoothCount
  };

  void derive() noexcept;
  void set_param_value(std::string_view id, float value) noexcept;
  bool decimator_silent() const noexcept;
  void start_voice(int slot, std::uint8_t key, std::uint8_t velocity, bool may_glide, float source) noexcept;
  void retrigger(Voice& v, std::uint8_t velocity) noexcept;
  void release(Voice& v) noexcept;
  void begin_fade(Voice& v) noexcept;
  void glide_to(Voice& v, float target) noexcept;
  int free_slot() const noexcept;
  void stack_remove(std::uint8_t key) noexcept;
  // One control step of a voice (every 32 samples at the internal rate): the LFO, glide and pitch, then
  // the targets and ramps of the phase modulation, the oscillators, the filter and the volume. Its pieces
  // are inlined into it (a step costs some 35 cycles besides its libm calls).
  void control_step(Voice& v, const float* sm) noexcept;
  void step_lfo(Voice& v, float& value, float& depth) noexcept;
  void step_pm(Voice& v, const float* sm, float modl, float L, float& idx, float& fb) noexcept;
  void step_oscillators(Voice& v, const float* sm, float P, float idx, float fb, float L) noexcept;
  void step_filter(Voice& v, const float* sm, float modl, float L) noexcept;
  // One voice's work for a block, up to its filter: the filter input per channel (then, once filtered,
  // the filter's output, or with the formant filter the voice's output), the filter coefficients and the
  // level per sample, and the samples made.
  struct VoiceWork {
    Voice* voice = nullptr;
    int done = 0;
    bool fixed = true;  // every sample's g, k1 and k2 are those of sample 0 (only those are stored)
    float x[2][64];
    // Per sample: the cutoff's g and the damping of each section; the section coefficients are made from
    // them where the filters run (svf::Coefs::make, in lanes for several voices at once).
    float g[64], k1[64], k2[64];
    float gain[64];
  };
  // The voices of a split synthesizer's calls in flight, written by the parts and read by the finisher:
  // per call, each part's mark (the call's frames and per chunk of up to 32 frames the slots it rendered),
  // and per chunk each slot's output (the voice rendered, filtered and times its level by its part), which
  // the finisher adds up in slot order. Every line is written by one part only: lines that two parts wrote
  // in turn went back and forth between their cores.
  struct VoiceRing {
    struct alignas(64) Out {
      int done = 0;
      bool mono = false;  // one channel (in l) for both sides
      float l[64], r[64];
    };
    struct Chunk {
      std::array<Out, kSlots> out;
    };
    struct alignas(64) Mark {
      std::size_t frames = 0;
      std::array<std::uint32_t, 2> slots{};  // per chunk
    };
    struct Call {
      std::array<Mark, kMaxParts> marks;
      std::array<Chunk, 2> chunks;
    };
    // What the notes read of a voice that only rendering changes, per slot as its part left it after a
    // call (twice the lead deep: a part reads the call before its own while the others run ahead), each
    // part's slots in lines of their own.
    struct Left {
      double amp_level = 0.0;
      float fade_gain = 1.0f;
      bool active = false;
    };
    struct alignas(64) PartLeft {
      std::array<Left, kSlots> slots;
    };
    explicit VoiceRing(int parts) : parts(parts), left(2 * split_lead * static_cast<std::size_t>(parts)) {}
    // After call `call`, the slots part `part` owns.
    PartLeft& left_of(std::uint64_t call, int part) noexcept {
      return left[call % (2 * split_lead) * static_cast<std::size_t>(parts) + static_cast<std::size_t>(part)];
    }
    int parts;
    std::vector<Call> calls{split_lead};
    std::vector<PartLeft> left;
  };
  // A voice's envelopes over a chunk, made ahead of its render beside up to three other voices' in vector
  // lanes (envelope_lanes): its level per sample, the modulation level before each sample's step, where
  // the voice stops and both envelopes as they are left there. Not ready: the voice steps them itself.
  struct EnvBlock {
    bool ready = false;
    bool active = true;
    int end = 0;  // the samples it sounds
    double amp_level = 0.0, mod_level = 0.0;
    std::uint8_t amp_stage = kIdle, mod_stage = kIdle;
    double mod_start = 0.0;             // the modulation level before the first sample's step
    const double* mod_after = nullptr;  // after sample k's: mod_after[8 * k]
    double mod_before(int k) const noexcept { return k == 0 ? mod_start : mod_after[8 * (k - 1)]; }
    float amp[64];
  };
  // The envelopes of up to four voices over the next `samples` of theirs (synth_env.cpp): where the
  // processor has AVX2 and two or more of them are not fading and have envelopes that step in the lanes'
  // form, those get their blocks ready.
  void envelope_lanes(Voice* const* v, int count, int samples, EnvBlock* out) noexcept;
  void filter_from(VoiceWork& w, int from) noexcept;
  void filter_four(VoiceWork* const* w, int count) noexcept;
  void filter_group(VoiceWork* const* w, int count) noexcept;
  void finish_work(VoiceWork& w) noexcept;
  float rate_float() const noexcept { return rate_; }

  // A chunk of the whole synthesizer and of its split forms (synth_split.cpp).
  using SmoothBlock = std::array<std::array<float, 32>, kSmoothCount>;
  // (sm is sm_, whose rows keep their values from chunk to chunk; also tells chunk_without_extras_)
  void smooth_chunk(SmoothBlock& sm, int n) noexcept;
  // A voice over `samples` of its own up to its filter (synth_voice.cpp), in spans between its control
  // steps, each through the stages below in turn; `env`: its envelopes made ahead, if they are.
  void render_voice(Voice& v, int samples, VoiceWork& w, const SmoothBlock& sm,
                    const EnvBlock* env = nullptr) noexcept;
  // render_voice for `count` (up to four) voices at once, each into its work, with its envelopes if made.
  void render_group(Voice* const* v, int count, int samples, VoiceWork* const* w, const SmoothBlock& sm,
                    const EnvBlock* const* env) noexcept;
  struct Span;
  void begin_work(Voice& v, VoiceWork& w) noexcept;
  void start_span(Voice& v, VoiceWork& w, int i, int samples, const SmoothBlock& sm, const EnvBlock* env,
                  Span& s) noexcept;
  int end_span(Voice& v, VoiceWork& w, int i, const SmoothBlock& sm, const Span& s) noexcept;
  void end_work(Voice& v, VoiceWork& w, int done, const EnvBlock* env) noexcept;
  void envelope_span(Voice& v, VoiceWork& w, int i, int span, const EnvBlock* env, Span& s) noexcept;
  void modulation_span(Voice& v, Span& s) noexcept;
  void shape_span(int o, OscVoice& ov, bool walk_in_square, Span& s) noexcept;
  void oscillator_span(Voice& v, int o, Span& s) noexcept;
  void finish_oscillator(Voice& v, int o, const float (*outs)[32], Span& s) noexcept;
  void analog_across(Voice* const* v, Span* const* s, int count, int o) noexcept;
  // Square oscillators (oscillator o[k] of voice v[k] over span s[k], the spans equally long) with up to
  // four copies in all, side by side; false (nothing done) where one's runs would leave the lanes' form.
  bool squares_across(Voice* const* v, Span* const* s, const int* o, int count) noexcept;
  // A voice's oscillators over a span, the second first (its two squares side by side where they can).
  void voice_oscillators(Voice& v, Span& s) noexcept;
  void coefficient_span(const Voice& v, VoiceWork& w, int i, int m) noexcept;
  void mix_span(Voice& v, VoiceWork& w, int i, const SmoothBlock& sm, const Span& s) noexcept;
  // The sounding voices of a chunk of n frames in slot order, rendered and summed into the mix (false: no
  // voice, the mix left as it was); a part's own voices, rendered and filtered into `store`, their slots
  // into `rendered`.
  bool render_voices(int n, const SmoothBlock& sm, float* buf_l, float* buf_r, VoiceRing::Chunk* store,
                     std::uint32_t* rendered) noexcept;
  // Up to four voices' filters, then their outputs times their levels added to the mix of `total` samples
  // in order (`empty`: the mix holds nothing yet; the first voice writes it whole).
  void mix_group(VoiceWork* const* w, int count, float* buf_l, float* buf_r, int total, bool& empty) noexcept;
  // The decimator and the output gain over a chunk of n frames.
  void output_chunk(const float* buf_l, const float* buf_r, StereoFrame* out, int n) noexcept;
  void process_finish(std::span<StereoFrame> frames) noexcept;
  // The bytes of a slot's output in the ring that a part writes and the finisher reads: one row for both
  // sides unless the voices are stereo or leveled by the formant filter.
  std::size_t ring_row_bytes() const noexcept {
    return formant_ || stereo_unison_ ? sizeof(VoiceRing::Out) : offsetof(VoiceRing::Out, r);
  }
  // A part's voice: the one that renders it (a voice keeps its part from its note's start to its end).
  bool owns(const Voice& v) const noexcept { return part_ < 0 || v.part == part_; }
  // A part, before its first note call after a process call: the other parts' voices as they left them
  // after that call (their ends, levels and fades), which the notes choose voices by.
  void catch_up() noexcept;

  // Parameter block.
  std::array<osc::OscParams, 2> osc_{};
  float fm_env_ = 0.0f, width_ = 50.0f;
  std::uint8_t flt_type_ = svf::kLowpass;
  bool formant_ = false, slope24_ = true;
  float flt_env_ = 35.0f, flt_key_ = 0.0f, flt_vel_ = 0.0f;
  float amp_a_ = 10.0f, amp_d_ = 180.0f, amp_s_ = 70.0f, amp_r_ = 350.0f;
  float mod_a_ = 5.0f, mod_d_ = 320.0f, mod_s_ = 30.0f, mod_r_ = 500.0f;
  EnvCoefs amp_env_{}, mod_env_{};
  float penv_ = 0.0f, lfo_rate_ = 2.0f, lfo_depth_ = 10.0f, lfo_delay_ = 0.0f, glide_ = 0.0f;
  std::uint8_t lfo_wave_ = 0, lfo_target_ = 1;
  bool legato_ = false;
  float vel_sens_ = 80.0f;
  int polyphony_ = 8;
  bool stereo_unison_ = false, phase_path_ = false;
  // Made from the parameters for the control steps: the LFO's phase step, the percentages as fractions,
  // the fine tunings in semitones; the dampings of the last q.
  double lfo_step_ = 0.0;
  float lfo_depth_frac_ = 0.0f, flt_env_frac_ = 0.0f, flt_key_frac_ = 0.0f, flt_vel_frac_ = 0.0f;
  std::array<double, 2> fine_frac_{};
  std::uint32_t pitch_terms_ = 1;  // changes with the oscillators' pitch settings (tuning, copies, spread)
  float q_of_damping_ = std::numeric_limits<float>::quiet_NaN(), inv_q_ = 0.0f, inv_butter_q_ = 0.0f;

  std::array<Voice, kSlots> voices_{};
  std::uint32_t active_mask_ = 0;  // bit k: voices_[k].active
  bool last_note_ = false;
  float last_pitch_ = 0.0f;
  std::array<std::uint8_t, kStackSize> stack_{};
  int stack_len_ = 0;
  std::uint64_t note_counter_ = 0;

  std::array<SmoothedParam, kSmoothCount> smooth_{};
  SmoothedParam out_gain_{};
  // The smoothed values of the chunk in process, and per row the frames from the first that hold a settled
  // value (its bits), which the next chunks need not write again.
  std::array<std::array<float, 32>, kSmoothCount> sm_{};
  std::array<int, kSmoothCount> sm_held_{};
  std::array<std::uint32_t, kSmoothCount> sm_held_bits_{};
  int sm_quiet_ = 0;  // every row settled and held for chunks of up to this many frames (0: none)
  HalfbandDownPair decim_{};
  std::array<VoiceWork, 4> work_{};  // voices rendered up to their filters, whose filters then run together
  std::array<EnvBlock, 4> env_{};    // their envelopes, made ahead
  alignas(32) double env_hist_[64][8];  // the lanes' levels per sample (the modulation levels read from here)
  float rate_;
  double internal_rate_;
  float dc_coef_;
  bool first_block_ = false;
  bool chunk_without_extras_ = false;  // no frame of the chunk in process has noise or drive
  bool gains_held_ = false;            // the oscillators' gains are settled over the chunk in process
  const Wavetables* bank_ = nullptr;   // taken when a wavetable first sounds
  int part_ = -1;
  int parts_ = 1;
  std::uint64_t calls_ = 0;      // process calls of a part or the finisher
  std::uint64_t caught_up_ = 0;  // a part: the process calls its voices were last brought up to
  std::shared_ptr<VoiceRing> ring_;
};

// Whether voices take the vector-lane loops for spans without noise, drive, DC blocker, formant filter or
// volume ramp, and their filters run in lanes (on by default; off makes them take the general per-sample
// loop and run each voice's filter alone by svf::State, for tests that compare the two bit for bit). Any
// thread.
void synth_plain_spans(bool on) noexcept;

// Whether the voices' mixing loops take 256-bit lanes where the processor has AVX2 (on by default; off takes
// 128-bit ones, for tests that compare the two bit for bit). Any thread.
void synth_wide_loops(bool on) noexcept;

// Control side: a synthesizer for `rate` with the synth descriptor table applied in order, each value from
// `params` or the descriptor default. The preset name plays no part in the sound (a preset is only a
// parameter map); it is accepted so that callers can pass a channel's instrument fields through.
std::expected<InstrumentPtr, std::string> make_synth(std::string_view preset, const model::ParamMap& params,
                                                     std::uint32_t rate);

}  // namespace tavrin::dsp
