// Parameter descriptor tables and the value/position conversions. See params.hpp.
#include "model/params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace tavrin::model::params {
namespace {

using enum ParamUnit;
using enum ParamKind;
using enum ParamScale;

using Choices = std::span<const std::string_view>;

// Takes the choices last, although ParamDesc stores them third, so that rows without choices can
// leave them out.
constexpr ParamDesc desc(std::string_view id, std::string_view label, float min, float max, float def,
                         float step, ParamUnit unit, ParamKind kind, ParamScale scale, Choices choices = {}) {
  return ParamDesc{id, label, choices, min, max, def, step, unit, kind, scale};
}

// ---- choice texts ----
constexpr std::string_view eq_band_types[] = {"lowshelf", "bell", "highshelf"};
// The value of a Choice parameter is an index into its list, so 1 means "highpass" here.
// Reordering a list changes what existing values mean.
constexpr std::string_view filter_types[] = {"lowpass", "highpass", "bandpass"};
// Both filter tables default to index 1, "24".
constexpr std::string_view slopes[] = {"12", "24"};
// Runs parallel to delay_beats near the end of the file: entry i here must name the length at
// entry i there.
constexpr std::string_view delay_divs[] = {"1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2"};
constexpr std::string_view delay_modes[] = {"stereo", "ping_pong"};
constexpr std::string_view distortion_types[] = {"soft", "hard", "fold"};
constexpr std::string_view timefx_steps[] = {"normal", "repeat", "reverse", "half", "stop", "gate"};
constexpr std::string_view timefx_repeats[] = {"1/4", "1/8", "1/16", "1/32"};
constexpr std::string_view timefx_every[] = {"1 bar", "2 bars", "4 bars", "8 bars"};
constexpr std::string_view saturation_types[] = {"tape", "tube", "hard", "fold"};
constexpr std::string_view volshaper_rates[] = {"1/16", "1/8", "1/4", "1/2", "1 bar"};
constexpr std::string_view volshaper_shapes[] = {"pump", "gate", "ramp"};
constexpr std::string_view osc_waves[] = {"saw", "square", "triangle", "sine", "wavetable"};
constexpr std::string_view osc_tables[] = {"basic", "pulse",    "sync", "digital", "vowel",
                                           "growl", "metallic", "fm",   "fold",    "additive"};
// The first three entries match filter_types, but the lists are separate, so "formant" is a valid
// index for the synth filter alone.
constexpr std::string_view synth_filter_types[] = {"lowpass", "highpass", "bandpass", "formant"};
constexpr std::string_view lfo_waves[] = {"sine", "triangle", "square", "saw", "ramp", "random"};
constexpr std::string_view lfo_targets[] = {"pitch",  "cutoff", "volume",   "pulse_width",
                                            "wt_pos", "vowel",  "fm_amount"};
// Not sorted by length: 1/32, the triplets (T) and the dotted values (D) follow "4 bars".
// Appending keeps existing indices unchanged, and lfo_beats must follow the same order.
constexpr std::string_view lfo_divs[] = {"1/16", "1/8",   "1/4",  "1/2",  "1 bar", "2 bars", "4 bars",
                                         "1/32", "1/16T", "1/8T", "1/4T", "1/16D", "1/8D",   "1/4D"};

// ---- effect tables ----
constexpr ParamDesc eq_table[] = {
    desc("b1_type", "Band 1 Type", 0, 2, 0, 1, None, Choice, Linear, eq_band_types),
    desc("b1_freq", "Band 1 Frequency", 20, 20000, 80, 1, Hz, Continuous, Log),
    desc("b1_gain", "Band 1 Gain", -18, 18, 0, 0.1f, Db, Continuous, Linear),
    desc("b1_q", "Band 1 Q", 0.1f, 18, 0.707f, 0.01f, None, Continuous, Log),
    desc("b2_type", "Band 2 Type", 0, 2, 1, 1, None, Choice, Linear, eq_band_types),
    desc("b2_freq", "Band 2 Frequency", 20, 20000, 350, 1, Hz, Continuous, Log),
    desc("b2_gain", "Band 2 Gain", -18, 18, 0, 0.1f, Db, Continuous, Linear),
    desc("b2_q", "Band 2 Q", 0.1f, 18, 0.707f, 0.01f, None, Continuous, Log),
    desc("b3_type", "Band 3 Type", 0, 2, 1, 1, None, Choice, Linear, eq_band_types),
    desc("b3_freq", "Band 3 Frequency", 20, 20000, 2500, 1, Hz, Continuous, Log),
    desc("b3_gain", "Band 3 Gain", -18, 18, 0, 0.1f, Db, Continuous, Linear),
    desc("b3_q", "Band 3 Q", 0.1f, 18, 0.707f, 0.01f, None, Continuous, Log),
    desc("b4_type", "Band 4 Type", 0, 2, 2, 1, None, Choice, Linear, eq_band_types),
    desc("b4_freq", "Band 4 Frequency", 20, 20000, 10000, 1, Hz, Continuous, Log),
    desc("b4_gain", "Band 4 Gain", -18, 18, 0, 0.1f, Db, Continuous, Linear),
    desc("b4_q", "Band 4 Q", 0.1f, 18, 0.707f, 0.01f, None, Continuous, Log),
};

constexpr ParamDesc filter_table[] = {
    desc("type", "Type", 0, 2, 0, 1, None, Choice, Linear, filter_types),
    desc("slope", "Slope", 0, 1, 1, 1, None, Choice, Linear, slopes),
    desc("cutoff", "Cutoff", 20, 20000, 12000, 1, Hz, Continuous, Log),
    desc("q", "Resonance", 0.1f, 18, 0.707f, 0.01f, None, Continuous, Log),
};

// Holds both a synced time and a free time; nothing in the table ties either to the sync toggle.
// The default div of 1 is "1/8", which delay_div_beats turns into 0.5 beats.
constexpr ParamDesc delay_table[] = {
    desc("sync", "Tempo Sync", 0, 1, 1, 1, None, Toggle, Linear),
    desc("div", "Synced Time", 0, 5, 1, 1, None, Choice, Linear, delay_divs),
    desc("time", "Time", 1, 2000, 333, 1, Ms, Continuous, Log),
    desc("feedback", "Feedback", 0, 95, 30, 1, Percent, Continuous, Linear),
    desc("mix", "Mix", 0, 100, 20, 1, Percent, Continuous, Linear),
    desc("highcut", "High Cut", 200, 20000, 6500, 1, Hz, Continuous, Log),
    desc("mode", "Mode", 0, 1, 0, 1, None, Choice, Linear, delay_modes),
};

// Pre-delay reaches 0 and so has to be Linear, since desc_ok rejects a Log scale whose minimum is
// not above zero. Decay starts at 0.1 and can be Log.
constexpr ParamDesc reverb_table[] = {
    desc("predelay", "Pre-delay", 0, 200, 20, 1, Ms, Continuous, Linear),
    desc("decay", "Decay", 0.1f, 12, 1.8f, 0.1f, Seconds, Continuous, Log),
    desc("room", "Room Size", 0, 100, 65, 1, Percent, Continuous, Linear),
    desc("damp", "Damping", 0, 100, 45, 1, Percent, Continuous, Linear),
    desc("mix", "Mix", 0, 100, 22, 1, Percent, Continuous, Linear),
};

// The output range ends at 0 dB, so this parameter can lower the level but not raise it.
constexpr ParamDesc distortion_table[] = {
    desc("type", "Type", 0, 2, 0, 1, None, Choice, Linear, distortion_types),
    desc("drive", "Drive", 0, 36, 6, 0.1f, Db, Continuous, Linear),
    desc("tone", "Tone", 200, 16000, 6000, 1, Hz, Continuous, Log),
    desc("mix", "Mix", 0, 100, 25, 1, Percent, Continuous, Linear),
    desc("out", "Output", -24, 0, -6, 0.1f, Db, Continuous, Linear),
};

// Ratios use the Log scale to give low values more travel: the default of 4 in 1..20 sits at ln 4
// / ln 20, about 0.46, where a linear scale would put it at about 0.16.
constexpr ParamDesc compressor_table[] = {
    desc("threshold", "Threshold", -60, 0, -18, 0.1f, Db, Continuous, Linear),
    desc("ratio", "Ratio", 1, 20, 4, 0.1f, Ratio, Continuous, Log),
    desc("attack", "Attack", 0.1f, 200, 10, 0.1f, Ms, Continuous, Log),
    desc("release", "Release", 10, 2000, 120, 1, Ms, Continuous, Log),
    desc("makeup", "Makeup Gain", 0, 24, 0, 0.1f, Db, Continuous, Linear),
    desc("mix", "Mix", 0, 100, 100, 1, Percent, Continuous, Linear),
    // 0: no sidechain; n >= 1: insert mixer track n - 1 feeds the detector.
    desc("sidechain", "Sidechain", 0, 64, 0, 1, None, Integer, Linear),
};

// The ceiling stops at -0.1 dB, so sanitize turns a requested 0 into -0.1.
constexpr ParamDesc limiter_table[] = {
    desc("threshold", "Threshold", -24, 0, -1, 0.1f, Db, Continuous, Linear),
    desc("ceiling", "Ceiling", -12, -0.1f, -1, 0.1f, Db, Continuous, Linear),
    desc("release", "Release", 10, 1000, 100, 1, Ms, Continuous, Log),
};

// Builds one row of the step pattern. Each step defaults to index 0, "normal", and shares the same
// choice list.
constexpr ParamDesc timefx_step(std::string_view id, std::string_view label) {
  return desc(id, label, 0, 5, 0, 1, None, Choice, Linear, timefx_steps);
}

// The curve runs from 0.25 to 4 on a Log scale, which puts its default of 1 exactly mid-way: ln 4
// / ln 16 = 0.5.
constexpr ParamDesc timefx_table[] = {
    timefx_step("step1", "Step 1"),
    timefx_step("step2", "Step 2"),
    timefx_step("step3", "Step 3"),
    timefx_step("step4", "Step 4"),
    timefx_step("step5", "Step 5"),
    timefx_step("step6", "Step 6"),
    timefx_step("step7", "Step 7"),
    timefx_step("step8", "Step 8"),
    timefx_step("step9", "Step 9"),
    timefx_step("step10", "Step 10"),
    timefx_step("step11", "Step 11"),
    timefx_step("step12", "Step 12"),
    timefx_step("step13", "Step 13"),
    timefx_step("step14", "Step 14"),
    timefx_step("step15", "Step 15"),
    timefx_step("step16", "Step 16"),
    desc("repeat", "Repeat Unit", 0, 3, 2, 1, None, Choice, Linear, timefx_repeats),
    desc("every", "Every", 0, 3, 0, 1, None, Choice, Linear, timefx_every),
    desc("curve", "Stop Curve", 0.25f, 4, 1, 0.01f, None, Continuous, Log),
    desc("smooth", "Smoothing", 0, 20, 3, 0.1f, Ms, Continuous, Linear),
    desc("mix", "Mix", 0, 100, 100, 1, Percent, Continuous, Linear),
};

// The crossover ranges meet at 1000 Hz, so two sanitized values can be equal there but can never
// cross. Widening either range would lose that guarantee. The low, mid and high blocks have
// identical ranges and defaults.
constexpr ParamDesc multiband_table[] = {
    desc("xover_low", "Low/Mid Crossover", 40, 1000, 120, 1, Hz, Continuous, Log),
    desc("xover_high", "Mid/High Crossover", 1000, 16000, 2500, 1, Hz, Continuous, Log),
    desc("low_threshold", "Low Threshold", -60, 0, -18, 0.1f, Db, Continuous, Linear),
    desc("low_ratio", "Low Ratio", 1, 50, 4, 0.1f, Ratio, Continuous, Log),
    desc("low_upward", "Low Upward Ratio", 1, 10, 1, 0.01f, Ratio, Continuous, Log),
    desc("low_attack", "Low Attack", 0.1f, 200, 10, 0.1f, Ms, Continuous, Log),
    desc("low_release", "Low Release", 10, 2000, 150, 1, Ms, Continuous, Log),
    desc("low_gain", "Low Gain", -24, 24, 0, 0.1f, Db, Continuous, Linear),
    desc("mid_threshold", "Mid Threshold", -60, 0, -18, 0.1f, Db, Continuous, Linear),
    desc("mid_ratio", "Mid Ratio", 1, 50, 4, 0.1f, Ratio, Continuous, Log),
    desc("mid_upward", "Mid Upward Ratio", 1, 10, 1, 0.01f, Ratio, Continuous, Log),
    desc("mid_attack", "Mid Attack", 0.1f, 200, 10, 0.1f, Ms, Continuous, Log),
    desc("mid_release", "Mid Release", 10, 2000, 150, 1, Ms, Continuous, Log),
    desc("mid_gain", "Mid Gain", -24, 24, 0, 0.1f, Db, Continuous, Linear),
    desc("high_threshold", "High Threshold", -60, 0, -18, 0.1f, Db, Continuous, Linear),
    desc("high_ratio", "High Ratio", 1, 50, 4, 0.1f, Ratio, Continuous, Log),
    desc("high_upward", "High Upward Ratio", 1, 10, 1, 0.01f, Ratio, Continuous, Log),
    desc("high_attack", "High Attack", 0.1f, 200, 10, 0.1f, Ms, Continuous, Log),
    desc("high_release", "High Release", 10, 2000, 150, 1, Ms, Continuous, Log),
    desc("high_gain", "High Gain", -24, 24, 0, 0.1f, Db, Continuous, Linear),
    desc("depth", "Depth", 0, 100, 100, 1, Percent, Continuous, Linear),
    desc("output", "Output", -24, 12, 0, 0.1f, Db, Continuous, Linear),
};

// Tone and bias are symmetric around 0, so their neutral default sits at position 0.5.
constexpr ParamDesc saturation_table[] = {
    desc("type", "Type", 0, 3, 0, 1, None, Choice, Linear, saturation_types),
    desc("drive", "Drive", 0, 36, 6, 0.1f, Db, Continuous, Linear),
    desc("tone", "Tone", -100, 100, 0, 1, Percent, Continuous, Linear),
    desc("bias", "Bias", -100, 100, 0, 1, Percent, Continuous, Linear),
    desc("mix", "Mix", 0, 100, 100, 1, Percent, Continuous, Linear),
    desc("output", "Output", -24, 12, 0, 0.1f, Db, Continuous, Linear),
};

constexpr ParamDesc width_table[] = {
    desc("width", "Width", 0, 200, 100, 1, Percent, Continuous, Linear),
    desc("mono_bass", "Mono Bass", 0, 1, 0, 1, None, Toggle, Linear),
    desc("mono_freq", "Mono Below", 40, 500, 120, 1, Hz, Continuous, Log),
};

// The output range is not symmetric: its default of 0 dB in -24..12 sits at position 24 / 36,
// about 0.67.
constexpr ParamDesc transient_table[] = {
    desc("attack", "Attack", -100, 100, 0, 1, Percent, Continuous, Linear),
    desc("sustain", "Sustain", -100, 100, 0, 1, Percent, Continuous, Linear),
    desc("output", "Output", -24, 12, 0, 0.1f, Db, Continuous, Linear),
};

constexpr ParamDesc sweeten_table[] = {
    desc("amount", "Amount", 0, 100, 50, 1, Percent, Continuous, Linear),
    desc("output", "Output", -24, 12, 0, 0.1f, Db, Continuous, Linear),
};

// The curve default of 2 in 0.25..4 sits at ln 8 / ln 16 = 0.75 on the Log scale. The default
// rate, index 2, is "1/4".
constexpr ParamDesc volshaper_table[] = {
    desc("rate", "Rate", 0, 4, 2, 1, None, Choice, Linear, volshaper_rates),
    desc("shape", "Shape", 0, 2, 0, 1, None, Choice, Linear, volshaper_shapes),
    desc("depth", "Depth", 0, 100, 100, 1, Percent, Continuous, Linear),
    desc("release", "Release", 5, 100, 60, 1, Percent, Continuous, Linear),
    desc("curve", "Curve", 0.25f, 4, 2, 0.01f, None, Continuous, Log),
    desc("duty", "Gate Open", 5, 95, 50, 1, Percent, Continuous, Linear),
    desc("smooth", "Smoothing", 0, 20, 2, 0.1f, Ms, Continuous, Linear),
};

// ---- instrument tables ----
constexpr ParamDesc sampler_table[] = {
    desc("root", "Root Note", 0, 127, 60, 1, Note, Integer, Linear),
    desc("tune", "Tune", -24, 24, 0, 1, Semitones, Integer, Linear),
    desc("fine", "Fine Tune", -100, 100, 0, 1, Cents, Continuous, Linear),
    desc("level", "Level", -60, 12, 0, 0.1f, Db, Continuous, Linear),
    desc("start", "Sample Start", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("attack", "Attack", 0, 1000, 0, 1, Ms, Continuous, Linear),
    desc("release", "Release", 1, 20000, 50, 1, Ms, Continuous, Log),
    desc("one_shot", "One Shot", 0, 1, 1, 1, None, Toggle, Linear),
    desc("vel_sens", "Velocity Sensitivity", 0, 100, 100, 1, Percent, Continuous, Linear),
    desc("choke", "Choke Group", 0, 8, 0, 1, None, Integer, Linear),
};

// Copies the tune, fine and level rows by position. Reordering sampler_table would put other
// parameters here, and the count checks below would not notice.
constexpr ParamDesc soundfont_table[] = {sampler_table[1], sampler_table[2], sampler_table[3]};

// The osc1_ and osc2_ blocks have the same rows and ranges; just the level and fine-tune defaults
// differ (-6 dB and 0 cents against -12 dB and 7 cents). The vowel is Continuous, so a value such
// as 1.5 is kept and not rounded to a whole index.
constexpr ParamDesc synth_table[] = {
    desc("osc1_on", "Osc 1", 0, 1, 1, 1, None, Toggle, Linear),
    desc("osc1_wave", "Osc 1 Wave", 0, 4, 0, 1, None, Choice, Linear, osc_waves),
    desc("osc1_level", "Osc 1 Level", -60, 0, -6, 0.1f, Db, Continuous, Linear),
    desc("osc1_oct", "Osc 1 Octave", -2, 2, 0, 1, Octaves, Integer, Linear),
    desc("osc1_semi", "Osc 1 Semitone", -12, 12, 0, 1, Semitones, Integer, Linear),
    desc("osc1_fine", "Osc 1 Fine", -100, 100, 0, 1, Cents, Continuous, Linear),
    desc("osc1_voices", "Osc 1 Unison Voices", 1, 7, 1, 1, None, Integer, Linear),
    desc("osc1_spread", "Osc 1 Unison Detune", 0, 100, 20, 1, Cents, Continuous, Linear),
    desc("osc1_pw", "Osc 1 Pulse Width", 5, 95, 50, 1, Percent, Continuous, Linear),
    desc("osc1_table", "Osc 1 Wavetable", 0, 9, 0, 1, None, Choice, Linear, osc_tables),
    desc("osc1_wt_pos", "Osc 1 Wavetable Position", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("osc2_on", "Osc 2", 0, 1, 1, 1, None, Toggle, Linear),
    desc("osc2_wave", "Osc 2 Wave", 0, 4, 0, 1, None, Choice, Linear, osc_waves),
    desc("osc2_level", "Osc 2 Level", -60, 0, -12, 0.1f, Db, Continuous, Linear),
    desc("osc2_oct", "Osc 2 Octave", -2, 2, 0, 1, Octaves, Integer, Linear),
    desc("osc2_semi", "Osc 2 Semitone", -12, 12, 0, 1, Semitones, Integer, Linear),
    desc("osc2_fine", "Osc 2 Fine", -100, 100, 7, 1, Cents, Continuous, Linear),
    desc("osc2_voices", "Osc 2 Unison Voices", 1, 7, 1, 1, None, Integer, Linear),
    desc("osc2_spread", "Osc 2 Unison Detune", 0, 100, 20, 1, Cents, Continuous, Linear),
    desc("osc2_pw", "Osc 2 Pulse Width", 5, 95, 50, 1, Percent, Continuous, Linear),
    desc("osc2_table", "Osc 2 Wavetable", 0, 9, 0, 1, None, Choice, Linear, osc_tables),
    desc("osc2_wt_pos", "Osc 2 Wavetable Position", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("fm_amount", "FM Amount", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("fm_env", "FM Envelope Depth", -100, 100, 0, 1, Percent, Continuous, Linear),
    desc("fm_feedback", "FM Feedback", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("width", "Unison Width", 0, 100, 50, 1, Percent, Continuous, Linear),
    desc("noise_level", "Noise Level", -60, 0, -60, 0.1f, Db, Continuous, Linear),
    desc("flt_type", "Filter Type", 0, 3, 0, 1, None, Choice, Linear, synth_filter_types),
    desc("flt_slope", "Filter Slope", 0, 1, 1, 1, None, Choice, Linear, slopes),
    desc("flt_cutoff", "Filter Cutoff", 20, 20000, 2400, 1, Hz, Continuous, Log),
    desc("flt_q", "Filter Resonance", 0.1f, 18, 0.707f, 0.01f, None, Continuous, Log),
    desc("flt_env", "Filter Envelope Depth", -100, 100, 35, 1, Percent, Continuous, Linear),
    desc("flt_key", "Filter Key Tracking", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("flt_vel", "Filter Velocity", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("flt_vowel", "Formant Vowel", 0, 4, 0, 0.01f, None, Continuous, Linear),
    desc("drive", "Filter Drive", 0, 100, 0, 1, Percent, Continuous, Linear),
    desc("amp_a", "Amp Attack", 1, 10000, 10, 1, Ms, Continuous, Log),
    desc("amp_d", "Amp Decay", 1, 20000, 180, 1, Ms, Continuous, Log),
    desc("amp_s", "Amp Sustain", 0, 100, 70, 1, Percent, Continuous, Linear),
    desc("amp_r", "Amp Release", 1, 20000, 350, 1, Ms, Continuous, Log),
    desc("mod_a", "Mod Attack", 1, 10000, 5, 1, Ms, Continuous, Log),
    desc("mod_d", "Mod Decay", 1, 20000, 320, 1, Ms, Continuous, Log),
    desc("mod_s", "Mod Sustain", 0, 100, 30, 1, Percent, Continuous, Linear),
    desc("mod_r", "Mod Release", 1, 20000, 500, 1, Ms, Continuous, Log),
    desc("penv", "Pitch Envelope", -48, 48, 0, 0.1f, Semitones, Continuous, Linear),
    desc("lfo_rate", "LFO Rate", 0.05f, 20, 2, 0.01f, Hz, Continuous, Log),
    desc("lfo_depth", "LFO Depth", 0, 100, 10, 1, Percent, Continuous, Linear),
    desc("lfo_wave", "LFO Wave", 0, 5, 0, 1, None, Choice, Linear, lfo_waves),
    desc("lfo_target", "LFO Target", 0, 6, 1, 1, None, Choice, Linear, lfo_targets),
    desc("lfo_sync", "LFO Sync", 0, 1, 0, 1, None, Toggle, Linear),
    desc("lfo_div", "LFO Synced Period", 0, 13, 2, 1, None, Choice, Linear, lfo_divs),
    desc("lfo_delay", "LFO Fade In", 0, 5000, 0, 1, Ms, Continuous, Linear),
    desc("glide", "Glide", 0, 2000, 0, 1, Ms, Continuous, Linear),
    desc("legato", "Legato", 0, 1, 0, 1, None, Toggle, Linear),
    desc("vel_sens", "Velocity Sensitivity", 0, 100, 80, 1, Percent, Continuous, Linear),
    desc("out_level", "Output Level", -60, 0, -6, 0.1f, Db, Continuous, Linear),
    desc("voices", "Polyphony", 1, 16, 8, 1, None, Integer, Linear),
};

// ---- fixed descriptors ----
constexpr ParamDesc channel_gain = desc("gain_db", "Volume", -96, 6, 0, 0.1f, Db, Continuous, Linear);
// The range -1..1 puts the centre, 0, at position 0.5.
constexpr ParamDesc channel_pan = desc("pan", "Pan", -1, 1, 0, 0.01f, None, Continuous, Linear);
// Has the same range as channel_gain but is the one descriptor on the Fader scale: 0 dB sits at
// position 0.8 here, against 96 / 102, about 0.94, on the linear channel gain.
constexpr ParamDesc mixer_fader = desc("fader_db", "Volume", -96, 6, 0, 0.1f, Db, Continuous, Fader);
constexpr ParamDesc mixer_pan = desc("pan", "Pan", -1, 1, 0, 0.01f, None, Continuous, Linear);
// Serves sends to any destination, so the id is a generic "send" and is not what a "send_<n>" name
// is matched against.
constexpr ParamDesc send_level = desc("send", "Send", -96, 6, 0, 0.1f, Db, Continuous, Linear);

// Indexed by the numeric value of EffectKind, so the order must follow the enumerators. No check
// below covers the order, and a kind left without an entry would get an empty table, which
// table_ok accepts.
constexpr std::array<ParamTable, effect_kind_count> effect_tables{
    eq_table,         filter_table,    delay_table,   reverb_table,    distortion_table,
    compressor_table, limiter_table,   timefx_table,  multiband_table, saturation_table,
    width_table,      transient_table, sweeten_table, volshaper_table,
};

// Compile-time checks of every table: unique ids, sane ranges, defaults in range, choices matching the
// range of Choice parameters, whole ranges and defaults for whole-number kinds.
constexpr bool desc_ok(const ParamDesc& d) {
  if (d.id.empty() || d.label.empty()) return false;
  // Written as a negated comparison so that a NaN bound fails too; min > max would be false for
  // NaN and let it through. The checks below use the same form.
  if (!(d.min <= d.max)) return false;
  // The Log conversions divide by min and take a logarithm of the result, which needs a positive
  // lower bound.
  if (d.scale == Log && !(d.min > 0)) return false;
  if (!(d.min <= d.default_value && d.default_value <= d.max)) return false;
  if (!(d.step > 0)) return false;
  // Whole bounds matter because sanitize and denormalized round after clamping. With a maximum of
  // 2.5, a clamped 2.5 would round to 3 and leave the range.
  const bool whole = d.kind != Continuous;
  if (whole && (static_cast<float>(static_cast<long>(d.min)) != d.min ||
                static_cast<float>(static_cast<long>(d.max)) != d.max ||
                static_cast<float>(static_cast<long>(d.default_value)) != d.default_value)) {
    return false;
  }
  if (d.kind == Toggle && (d.min != 0 || d.max != 1)) return false;
  if (d.kind == Choice) {
    // Values are indices, so three choices need the range 0..2. A list that grows without its max,
    // or the reverse, stops the build.
    if (d.min != 0 || d.max != static_cast<float>(d.choices.size()) - 1) return false;
  } else if (!d.choices.empty()) {
    return false;
  }
  return true;
}

// Compares each id with all earlier ones. A duplicate would be unreachable, as find_param returns
// the first match. Ids need to be unique within one table only: "mix" occurs in several. The
// quadratic cost falls on the compiler.
constexpr bool table_ok(ParamTable t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!desc_ok(t[i])) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (t[j].id == t[i].id) return false;
    }
  }
  return true;
}

// Effect tables are covered through effect_tables, but a new instrument table or fixed descriptor
// must be added to this list by hand to be checked.
constexpr bool all_tables_ok() {
  for (ParamTable t : effect_tables) {
    if (!table_ok(t)) return false;
  }
  return table_ok(sampler_table) && table_ok(soundfont_table) && table_ok(synth_table) &&
         desc_ok(channel_gain) && desc_ok(channel_pan) && desc_ok(mixer_fader) && desc_ok(mixer_pan) &&
         desc_ok(send_level);
}
static_assert(all_tables_ok());
// Pins the row counts, so adding or removing a row here also means updating the number.
static_assert(std::size(synth_table) == 57 && std::size(sampler_table) == 10 &&
              std::size(soundfont_table) == 3);

// ---- conversions ----

// The fader curve's breakpoints: (position, decibels).
struct FaderPoint {
  // Both fields must rise strictly from point to point: the searches below rely on the order, and
  // the interpolation divides by the difference between neighbours.
  double pos;
  double db;
};
// The positions are float literals widened to double, so a float position such as 0.8f, widened
// the same way, equals its breakpoint exactly.
constexpr FaderPoint fader_points[] = {
    {0.02f, -60}, {0.2f, -36}, {0.45f, -18}, {0.65f, -6}, {0.8f, 0}, {1.0f, 6},
};

// Clamps into lo..hi; a NaN stays NaN.
constexpr double clamp_keep_nan(double v, double lo, double hi) noexcept {
  // A NaN fails both comparisons and reaches the last return.
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Everything below -60 dB, and NaN, goes to position 0, while -60 itself sits at 0.02. Levels
// between -96 and -60 therefore do not survive a round trip: -80 gives 0, which fader_db turns
// into -96.
double fader_position(double db) noexcept {
  if (std::isnan(db) || db < fader_points[0].db) return 0;
  // Levels above the last breakpoint are held there, so the result never passes 1.
  const double g = std::min(db, fader_points[std::size(fader_points) - 1].db);
  // Finds the first segment whose upper end is not below g; the size test keeps hi on the last
  // point. For -12 dB the segment is -18..-6.
  std::size_t hi = 1;
  while (hi + 1 < std::size(fader_points) && fader_points[hi].db < g) ++hi;
  const FaderPoint& a = fader_points[hi - 1];
  const FaderPoint& b = fader_points[hi];
  // Straight line between the two points: -12 dB gives 0.45 + 6 * 0.2 / 12 = 0.55.
  return a.pos + (g - a.db) * (b.pos - a.pos) / (b.db - a.db);
}

double fader_db(double p) noexcept {
  // The bottom of the travel snaps to -96, the minimum of mixer_fader, and NaN goes there too.
  if (std::isnan(p) || p <= 0.01f) return -96;
  // Between 0.01 and the first breakpoint the level holds at -60 dB, so there is a step from -96
  // to -60 and no slope.
  if (p <= fader_points[0].pos) return fader_points[0].db;
  std::size_t hi = 1;
  while (hi + 1 < std::size(fader_points) && fader_points[hi].pos < p) ++hi;
  const FaderPoint& a = fader_points[hi - 1];
  const FaderPoint& b = fader_points[hi];
  return a.db + (p - a.pos) * (b.db - a.db) / (b.pos - a.pos);
}

}  // namespace

// Maps a value to a position in 0..1, working in double and narrowing once at the end.
// Out-of-range values are clamped first, so they land on 0 or 1.
float ParamDesc::normalized(float value) const noexcept {
  const double lo = min;
  const double hi = max;
  const double v = clamp_keep_nan(value, lo, hi);
  double p = 0;
  switch (scale) {
    case Linear:
      // A range of zero width would divide 0 by 0, so it gives position 0.
      p = hi > lo ? (v - lo) / (hi - lo) : 0.0;
      break;
    case Log:
      // Equal ratios take equal travel: 200 Hz in 20..20000 is ln 10 / ln 1000, one third. After
      // the clamp v / lo is at least 1, so the logarithm is not negative.
      p = hi > lo ? std::log(v / lo) / std::log(hi / lo) : 0.0;
      break;
    case Fader:
      p = fader_position(v);
      break;
  }
  // A zero-width range yields 0 above even for NaN; this line makes Linear and Log pass NaN on in
  // that case too. Fader keeps the 0 from fader_position.
  if (std::isnan(v) && scale != Fader) return static_cast<float>(v);
  return static_cast<float>(p);
}

// Maps a position back to a value that lies in range and is whole for the non-Continuous kinds. It
// does not snap to step.
float ParamDesc::denormalized(float position) const noexcept {
  const double p = clamp_keep_nan(position, 0.0, 1.0);
  double v = 0;
  switch (scale) {
    case Linear:
      // The bounds are widened before the subtraction, so the difference is not rounded to float.
      v = double{min} + p * (double{max} - double{min});
      break;
    case Log:
      // Position 0.5 in 20..20000 gives 20 * sqrt(1000), about 632, the geometric middle and not
      // the arithmetic one.
      v = double{min} * std::pow(double{max} / double{min}, p);
      break;
    case Fader:
      v = fader_db(p);
      break;
  }
  // Reached by a NaN position on the Linear and Log scales. On the Fader scale fader_db has
  // already turned NaN into -96.
  if (std::isnan(v)) return default_value;
  float out = static_cast<float>(clamp_keep_nan(v, min, max));
  // The float conversion can round a value just inside the range onto the far side of a bound.
  out = std::clamp(out, min, max);
  // Rounds to nearest with halves away from zero: in a three-entry choice, position 0.25 gives 0.5
  // and then index 1. Whole bounds, checked at compile time, keep the result in range.
  if (kind != Continuous) out = std::round(out);
  return out;
}

// Brings any float into the range: NaN becomes the default, infinities become the nearer bound,
// and whole-number kinds are rounded, so a tune of -2.5 becomes -3. The step is not enforced.
float ParamDesc::sanitize(float value) const noexcept {
  if (std::isnan(value)) return default_value;
  float v = std::clamp(value, min, max);
  if (kind != Continuous) v = std::round(v);
  return v;
}

// NaN is never clean, because sanitize returns the default and no number equals NaN. A value
// between two steps still counts as clean.
bool ParamDesc::is_clean(float value) const noexcept {
  return sanitize(value) == value;
}

// Compares texts by content, and choices entry by entry because a span has no equality of its own.
// The soundfont rows thus equal the sampler rows they were copied from. A new ParamDesc field has
// to be added here by hand.
bool operator==(const ParamDesc& a, const ParamDesc& b) noexcept {
  return a.id == b.id && a.label == b.label && std::ranges::equal(a.choices, b.choices) && a.min == b.min &&
         a.max == b.max && a.default_value == b.default_value && a.step == b.step && a.unit == b.unit &&
         a.kind == b.kind && a.scale == b.scale;
}

ParamTable sampler_params() noexcept {
  return sampler_table;
}
ParamTable soundfont_params() noexcept {
  return soundfont_table;
}
ParamTable synth_params() noexcept {
  return synth_table;
}

// A kind outside the table list gives an empty table and not an out-of-bounds read.
ParamTable effect_params(EffectKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i < effect_tables.size() ? effect_tables[i] : ParamTable{};
}

// This and the next four functions return references to constants with static lifetime, so callers
// may keep the address.
const ParamDesc& channel_gain_desc() noexcept {
  return channel_gain;
}
const ParamDesc& channel_pan_desc() noexcept {
  return channel_pan;
}
const ParamDesc& mixer_fader_desc() noexcept {
  return mixer_fader;
}
// Equal in content to the channel pan descriptor but a separate object, so comparing addresses
// tells the two apart.
const ParamDesc& mixer_pan_desc() noexcept {
  return mixer_pan;
}
const ParamDesc& send_desc() noexcept {
  return send_level;
}

// Linear search for an exact, case-sensitive match; null when there is none. The pointer refers to
// the array behind the table, not to the by-value parameter, so it outlives the call.
const ParamDesc* find_param(ParamTable table, std::string_view id) noexcept {
  for (const ParamDesc& d : table) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// Passes an empty map to the two-argument overload, so no stored values take part.
ParamMap resolved_params(ParamTable table) {
  return resolved_params(table, ParamMap{});
}

namespace {
// N comes from the array itself, so the last valid index always fits the list that is passed.
template <std::size_t N>
double division_beats(const double (&beats)[N], float div) noexcept {
  // NaN and negative values take the first entry here, before the cast below, since converting
  // them to an unsigned index would be undefined.
  if (std::isnan(div) || div < 0.0f) return beats[0];
  const double t = std::trunc(static_cast<double>(div));
  // The upper bound is tested while t is still a double, so infinity or a huge value gives the
  // last entry and never reaches the cast. Fractions are dropped: 2.9 uses entry 2.
  return t >= static_cast<double>(N - 1) ? beats[N - 1] : beats[static_cast<std::size_t>(t)];
}
// Lengths in quarter-note beats: "1/4" is 1.0, and a dotted value is one and a half times its
// plain length, so "1/8D" is 0.75.
constexpr double delay_beats[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
// A bar counts as four beats, and a triplet is two thirds of its plain length, so "1/8T" is 0.5 *
// 2 / 3 = 1/3.
constexpr double lfo_beats[] = {0.25,  0.5,       1.0,       2.0,       4.0,   8.0,  16.0,
                                0.125, 1.0 / 6.0, 1.0 / 3.0, 2.0 / 3.0, 0.375, 0.75, 1.5};
// These checks compare lengths only; two swapped entries would still compile, so the order must be
// kept by hand.
static_assert(std::size(delay_beats) == std::size(delay_divs));
static_assert(std::size(lfo_beats) == std::size(lfo_divs));
}  // namespace

double delay_div_beats(float div) noexcept {
  return division_beats(delay_beats, div);
}
// The default lfo_div of 2 is "1/4" and gives 1 beat; index 7, "1/32", gives 0.125.
double lfo_div_beats(float div) noexcept {
  return division_beats(lfo_beats, div);
}

}  // namespace tavrin::model::params
