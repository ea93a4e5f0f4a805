// The voice's start: the preset and instrument generators summed into its parameters, and glides.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/soundfont/voice.hpp"

namespace tavrin::dsp::corvane {

// Turns the generator amounts of a preset and an instrument region into gains, envelopes, LFOs,
// filter and wave positions, then resets the playback state so that a used voice carries nothing
// over. rate_ must be set beforehand, since the envelopes, LFOs, filter and pitch ratio depend on
// it. The block buffer is left marked empty, so the first render fetches a new block. slide_to may
// later move the sounding note to another key.
void Voice::start(const SoundFont& sf, const PresetRegion& pr, const InstrumentRegion& ir, int ch, int k,
                  int vel) {
  const auto g = [&](int i) {
    return static_cast<int>(pr.gens[static_cast<std::size_t>(i)]) + ir.gens[static_cast<std::size_t>(i)];
  };
  // For generators taken from the instrument alone; a preset amount for them is ignored.
  const auto ig = [&](int i) { return static_cast<int>(ir.gens[static_cast<std::size_t>(i)]); };
  const double rate = rate_;
  wave_ = sf.wave_data.data();
  wave_count_ = static_cast<std::int64_t>(sf.wave_data.size());
  exclusive_class = ig(gen::ExclusiveClass);
  channel = ch;
  key = k;
  velocity = vel;
  const double f = 60.0 - k;

  const double q_db = g(gen::InitialFilterQ) * 0.1;
  // Velocity 64 gives -11.9 dB and an attenuation of 100 another -4 dB, so the gain is about 0.16
  // at zero Q. The cap at 0 dB keeps the gain from passing 1.
  note_gain = std::pow(
      10.0,
      std::min(40.0 * std::log10(vel / 127.0) - 0.04 * g(gen::InitialAttenuation) - 0.5 * q_db, 0.0) / 20.0);
  cutoff_ = abs_cents_hz(g(gen::InitialFilterFc));
  resonance_ = std::pow(10.0, q_db / 20.0);
  vib_to_pitch_ = g(gen::VibLfoToPitch) * 0.01;
  mod_to_pitch_ = g(gen::ModLfoToPitch) * 0.01;
  env_to_pitch_ = g(gen::ModEnvToPitch) * 0.01;
  mod_to_fc_ = g(gen::ModLfoToFilterFc);
  env_to_fc_ = g(gen::ModEnvToFilterFc);
  dynamic_cutoff_ = mod_to_fc_ != 0 || env_to_fc_ != 0;
  tremolo_db_ = g(gen::ModLfoToVolume) * 0.1;
  tremolo_ = tremolo_db_ > 0.05;
  pan_ = std::clamp(g(gen::Pan) * 0.1, -50.0, 50.0);

  // Hold and decay scale with the distance from key 60: at key 72 (f = -12) an amount of 100 gives
  // exp2(-1), half the time.
  vol.start(timecents(g(gen::DelayVolEnv)), timecents(g(gen::AttackVolEnv)),
            timecents(g(gen::HoldVolEnv)) * std::exp2(f * g(gen::KeynumToVolEnvHold) / 1200.0),
            timecents(g(gen::DecayVolEnv)) * std::exp2(f * g(gen::KeynumToVolEnvDecay) / 1200.0),
            std::min(std::pow(10.0, -g(gen::SustainVolEnv) / 200.0), 1.0),
            std::max(timecents(g(gen::ReleaseVolEnv)), 0.01), rate);
  // Attack shortens with velocity: the full time at 1, an eighth (18 / 144) at 127.
  mod_env_.start(timecents(g(gen::DelayModEnv)), timecents(g(gen::AttackModEnv)) * (145.0 - vel) / 144.0,
                 timecents(g(gen::HoldModEnv)) * std::exp2(f * g(gen::KeynumToModEnvHold) / 1200.0),
                 timecents(g(gen::DecayModEnv)) * std::exp2(f * g(gen::KeynumToModEnvDecay) / 1200.0),
                 std::clamp(1.0 - g(gen::SustainModEnv) / 1000.0, 0.0, 1.0), timecents(g(gen::ReleaseModEnv)),
                 rate);
  vib_lfo_.start(abs_cents_hz(g(gen::FreqVibLfo)), timecents(g(gen::DelayVibLfo)), rate);
  mod_lfo_.start(abs_cents_hz(g(gen::FreqModLfo)), timecents(g(gen::DelayModLfo)), rate);

  // Oscillator: the sample's points moved by the instrument's offsets, held inside the wave data
  // (the reader's sanity check already refuses banks whose points fall outside it).
  const SampleSpan span = sample_span(ir);
  const auto inside = [&](std::int64_t v) {
    // The inner max keeps the upper bound from falling below the lower one when the wave is empty,
    // which std::clamp requires.
    return std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(wave_count_ - 1, 0));
  };
  start_ = inside(span.start);
  end_ = inside(span.end);
  loop_start_ = inside(span.loop_start);
  loop_end_ = inside(span.loop_end);
  root_key_ = ig(gen::OverridingRootKey) != -1 ? ig(gen::OverridingRootKey) : ir.original_pitch;
  tune_ = (g(gen::FineTune) + ir.pitch_correction) * 0.01 + g(gen::CoarseTune);
  scale_ = g(gen::ScaleTuning) * 0.01;
  const int modes = ig(gen::SampleModes);
  loop_mode_ = modes == 1 ? LoopMode::Continuous : modes == 3 ? LoopMode::UntilRelease : LoopMode::None;
  // An empty or reversed loop counts as none, so the wrap in after_fast never divides by a zero
  // length.
  looping_ = loop_mode_ != LoopMode::None && loop_start_ < loop_end_;
  // Positions are fixed point with 24 fraction bits.
  position_ = start_ << 24;
  ratio_ = std::max(static_cast<double>(ir.sample_rate), 0.0) / rate;
  last_pitch_ = std::numeric_limits<double>::quiet_NaN();  // the step depends on the ratio too
  finished_ = false;
  silent_ = false;

  // A fresh filter drops the previous note's input and output history.
  filter_ = LowPass{};
  filter_.set(cutoff_, resonance_, rate);
  if (!filter_.on) filter_.cutoff = cutoff_;
  prev_cutoff_ = cutoff_;

  glide_offset_ = 0;
  glide_step_ = 0;
  glide_blocks_ = 0;
  frames_played = 0;
  read_pos_ = n_;  // block buffer empty
  pending_ = false;
  first_block_ = true;
  state = NoteState::Playing;
  active = true;
}

// The key changes at once while glide_offset_ holds the pitch where it was: 60 to 64 over 8 blocks
// gives offset -4 and step 0.5. A new slide adds to the offset left over, so it starts from the
// pitch reached so far.
void Voice::slide_to(int to, std::uint32_t blocks) {
  if (blocks == 0) {
    key = to;
    glide_offset_ = 0;
    glide_blocks_ = 0;
    return;
  }
  glide_offset_ += static_cast<double>(key - to);
  key = to;
  glide_step_ = -glide_offset_ / blocks;
  glide_blocks_ = blocks;
}

}  // namespace tavrin::dsp::corvane
