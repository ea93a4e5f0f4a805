/*
 * Holds a fixed bank of synth presets as compile-time tables of parameter id and value, and turns
 * a chosen one into a model instrument. A caller lists the bank or looks a preset up by its exact
 * name, then asks that preset for its instrument. The instrument call builds a parameter map from
 * the preset's table and pairs it with the preset's name. The bank is constant and shared by all
 * callers, so no setup or call order is needed, and each conversion returns a fresh object.
 */
#include "dsp/presets.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace tavrin::dsp {

namespace {

using model::ParamValue;

// A table lists only part of the parameter ids. Nothing here fills in the rest, so an entry whose
// value is 0 still matters: deleting it takes the id out of the map instead of setting it to zero.
// Every table sets the four amp_ values, flt_env, lfo_depth and out_level. This one stacks 7 and 3
// oscillator voices and has an out_level of -7, while many single-voice tables stay at 0.
constexpr ParamValue kP1[] = {
    {"osc1_wave", 0.0f},     {"osc1_voices", 7.0f},  {"osc1_spread", 25.0f}, {"osc1_level", -6.0f},
    {"osc2_wave", 0.0f},     {"osc2_oct", 1.0f},     {"osc2_fine", 0.0f},    {"osc2_voices", 3.0f},
    {"osc2_spread", 15.0f},  {"osc2_level", -12.0f}, {"width", 80.0f},       {"flt_slope", 1.0f},
    {"flt_cutoff", 6000.0f}, {"flt_q", 1.2f},        {"flt_key", 50.0f},     {"flt_env", 25.0f},
    {"amp_a", 5.0f},         {"amp_d", 200.0f},      {"amp_s", 80.0f},       {"amp_r", 250.0f},
    {"mod_a", 5.0f},         {"mod_d", 400.0f},      {"mod_s", 40.0f},       {"mod_r", 300.0f},
    {"lfo_wave", 1.0f},      {"lfo_rate", 5.5f},     {"lfo_target", 0.0f},   {"lfo_depth", 4.0f},
    {"lfo_delay", 300.0f},   {"out_level", -7.0f}};
// The two oscillators are detuned in opposite directions, -12 and +12, so they sit 24 apart around
// the played note. Moving just one of them also shifts the centre of the pitch. flt_env is 0, so
// there are no mod_ values; across the tables these appear only where flt_env, fm_env or penv is
// not zero.
constexpr ParamValue kP2[] = {{"osc1_fine", -12.0f}, {"osc2_fine", 12.0f},   {"osc1_level", -3.0f},
                              {"osc2_level", -3.0f}, {"flt_cutoff", 400.0f}, {"flt_q", 1.6f},
                              {"flt_env", 0.0f},     {"flt_key", 30.0f},     {"drive", 30.0f},
                              {"amp_a", 5.0f},       {"amp_d", 100.0f},      {"amp_s", 100.0f},
                              {"amp_r", 120.0f},     {"lfo_wave", 0.0f},     {"lfo_rate", 0.15f},
                              {"lfo_target", 1.0f},  {"lfo_depth", 25.0f},   {"voices", 1.0f},
                              {"glide", 60.0f},      {"legato", 1.0f},       {"out_level", 0.0f}};
// mod_d at 220 is shorter than amp_d at 350, and both sustains are 0, so the filter sweep ends
// before the note has faded. With lfo_depth at 0 the other lfo_ ids are left out, as in every
// table here that has no LFO depth.
constexpr ParamValue kP3[] = {
    {"osc2_wave", 1.0f},    {"osc2_oct", 1.0f},  {"osc2_fine", 0.0f}, {"osc2_level", -15.0f},
    {"flt_cutoff", 300.0f}, {"flt_q", 1.4f},     {"flt_key", 70.0f},  {"flt_env", 75.0f},
    {"flt_vel", 30.0f},     {"amp_a", 1.0f},     {"amp_d", 350.0f},   {"amp_s", 0.0f},
    {"amp_r", 250.0f},      {"mod_a", 1.0f},     {"mod_d", 220.0f},   {"mod_s", 0.0f},
    {"mod_r", 200.0f},      {"lfo_depth", 0.0f}, {"out_level", -1.0f}};
// Shares its amp_ and mod_ times with kP14, so a change to the envelope of one usually calls for a
// look at the other. The LFO differs: depth 33 at rate 0.25 here, against 66 at 0.3 there.
constexpr ParamValue kP4[] = {
    {"osc1_voices", 3.0f},   {"osc1_spread", 12.0f}, {"osc2_wave", 1.0f},  {"osc2_pw", 40.0f},
    {"osc2_fine", 7.0f},     {"osc2_level", -10.0f}, {"width", 70.0f},     {"flt_slope", 0.0f},
    {"flt_cutoff", 1200.0f}, {"flt_q", 1.0f},        {"flt_env", 17.0f},   {"amp_a", 900.0f},
    {"amp_d", 500.0f},       {"amp_s", 85.0f},       {"amp_r", 1800.0f},   {"mod_a", 1500.0f},
    {"mod_d", 2000.0f},      {"mod_s", 60.0f},       {"mod_r", 1500.0f},   {"lfo_wave", 1.0f},
    {"lfo_rate", 0.25f},     {"lfo_target", 3.0f},   {"lfo_depth", 33.0f}, {"out_level", -7.0f}};
// flt_env is 0 yet the mod_ values are needed, because penv is 18 and this envelope has a user
// other than the filter. mod_d at 55 against amp_d at 1200 keeps that movement to the very start
// of the note.
constexpr ParamValue kP5[] = {
    {"osc1_wave", 3.0f},     {"osc1_level", 0.0f}, {"osc2_on", 0.0f}, {"flt_slope", 0.0f},
    {"flt_cutoff", 8000.0f}, {"flt_env", 0.0f},    {"drive", 15.0f},  {"amp_a", 1.0f},
    {"amp_d", 1200.0f},      {"amp_s", 0.0f},      {"amp_r", 200.0f}, {"mod_a", 1.0f},
    {"mod_d", 55.0f},        {"mod_s", 0.0f},      {"mod_r", 55.0f},  {"penv", 18.0f},
    {"lfo_depth", 0.0f},     {"vel_sens", 60.0f},  {"voices", 1.0f},  {"glide", 80.0f},
    {"legato", 1.0f},        {"out_level", 0.0f}};
// Uses the same cutoff and mod_ times as kP15 but pushes them harder: flt_q 6 against 2, flt_env
// 58 against 33, drive 40 against 20. amp_s is 0, so a held note dies away, where kP15 holds at
// 50.
constexpr ParamValue kP6[] = {
    {"osc2_on", 0.0f},  {"osc1_level", 0.0f}, {"flt_cutoff", 250.0f}, {"flt_q", 6.0f},   {"flt_env", 58.0f},
    {"flt_vel", 50.0f}, {"flt_key", 30.0f},   {"drive", 40.0f},       {"amp_a", 1.0f},   {"amp_d", 300.0f},
    {"amp_s", 0.0f},    {"amp_r", 80.0f},     {"mod_a", 1.0f},        {"mod_d", 180.0f}, {"mod_s", 0.0f},
    {"mod_r", 80.0f},   {"lfo_depth", 0.0f},  {"voices", 1.0f},       {"glide", 60.0f},  {"legato", 1.0f},
    {"out_level", 0.0f}};
// osc2 sits 14 below osc1 (-18 against -4), so it colours the tone more than it carries it.
// flt_vel at 60 is the highest in the bank.
constexpr ParamValue kP7[] = {
    {"osc1_wave", 3.0f}, {"osc1_level", -4.0f},  {"osc2_wave", 2.0f},  {"osc2_oct", 1.0f},
    {"osc2_fine", 0.0f}, {"osc2_level", -18.0f}, {"flt_slope", 0.0f},  {"flt_cutoff", 2500.0f},
    {"flt_q", 0.8f},     {"flt_key", 60.0f},     {"flt_env", 25.0f},   {"flt_vel", 60.0f},
    {"amp_a", 2.0f},     {"amp_d", 1400.0f},     {"amp_s", 25.0f},     {"amp_r", 350.0f},
    {"mod_a", 1.0f},     {"mod_d", 300.0f},      {"mod_s", 20.0f},     {"mod_r", 300.0f},
    {"lfo_wave", 0.0f},  {"lfo_rate", 4.5f},     {"lfo_target", 2.0f}, {"lfo_depth", 20.0f},
    {"out_level", -5.0f}};
// mod_a at 60 is longer than amp_a at 40, so the filter is still opening after the note has
// reached full level. Swapping the two would lose that late brightening.
constexpr ParamValue kP8[] = {{"osc2_fine", 8.0f}, {"osc2_level", -6.0f}, {"flt_cutoff", 500.0f},
                              {"flt_q", 1.0f},     {"flt_key", 40.0f},    {"flt_env", 42.0f},
                              {"flt_vel", 40.0f},  {"amp_a", 40.0f},      {"amp_d", 200.0f},
                              {"amp_s", 85.0f},    {"amp_r", 200.0f},     {"mod_a", 60.0f},
                              {"mod_d", 350.0f},   {"mod_s", 55.0f},      {"mod_r", 250.0f},
                              {"lfo_wave", 1.0f},  {"lfo_rate", 5.0f},    {"lfo_target", 0.0f},
                              {"lfo_depth", 3.0f}, {"lfo_delay", 400.0f}, {"out_level", -10.0f}};
// lfo_depth is not on one common scale. The tables with lfo_target 0 use 2.5 to 5, while those
// with other targets and a nonzero depth use 18 or more, so a depth cannot be carried over when
// the target changes. The lfo_target 0 tables are also the only ones that set lfo_delay.
constexpr ParamValue kP9[] = {
    {"osc1_voices", 3.0f},  {"osc1_spread", 15.0f}, {"osc2_oct", 1.0f},    {"osc2_fine", -10.0f},
    {"osc2_level", -14.0f}, {"width", 80.0f},       {"flt_slope", 0.0f},   {"flt_cutoff", 3500.0f},
    {"flt_q", 0.8f},        {"flt_env", 0.0f},      {"amp_a", 350.0f},     {"amp_d", 300.0f},
    {"amp_s", 90.0f},       {"amp_r", 700.0f},      {"lfo_wave", 1.0f},    {"lfo_rate", 5.5f},
    {"lfo_target", 0.0f},   {"lfo_depth", 2.5f},    {"lfo_delay", 500.0f}, {"out_level", -7.0f}};
// glide is listed only in tables that also set voices to 1, as here. osc2_oct at -1 puts the
// quieter second oscillator below the first.
constexpr ParamValue kP10[] = {
    {"osc1_level", -3.0f}, {"osc1_wave", 1.0f},    {"osc2_wave", 1.0f},     {"osc2_oct", -1.0f},
    {"osc2_fine", 0.0f},   {"osc2_level", -16.0f}, {"flt_cutoff", 2200.0f}, {"flt_q", 2.2f},
    {"flt_env", 17.0f},    {"flt_key", 40.0f},     {"amp_a", 3.0f},         {"amp_d", 150.0f},
    {"amp_s", 75.0f},      {"amp_r", 150.0f},      {"mod_a", 3.0f},         {"mod_d", 250.0f},
    {"mod_s", 50.0f},      {"mod_r", 200.0f},      {"lfo_wave", 1.0f},      {"lfo_rate", 6.0f},
    {"lfo_target", 0.0f},  {"lfo_depth", 5.0f},    {"lfo_delay", 250.0f},   {"voices", 1.0f},
    {"glide", 40.0f},      {"legato", 1.0f},       {"out_level", 0.0f}};
// Both sustains are 0, and mod_d at 200 ends before amp_d at 280, so holding the key does not
// lengthen the sound. The 5 stacked oscillator voices are separate from the voices id, which this
// table leaves unset.
constexpr ParamValue kP11[] = {{"osc1_voices", 5.0f}, {"osc1_spread", 18.0f}, {"osc2_wave", 1.0f},
                               {"osc2_pw", 30.0f},    {"osc2_fine", 0.0f},    {"osc2_level", -12.0f},
                               {"width", 70.0f},      {"flt_cutoff", 700.0f}, {"flt_q", 2.2f},
                               {"flt_env", 50.0f},    {"flt_key", 30.0f},     {"amp_a", 1.0f},
                               {"amp_d", 280.0f},     {"amp_s", 0.0f},        {"amp_r", 180.0f},
                               {"mod_a", 1.0f},       {"mod_d", 200.0f},      {"mod_s", 0.0f},
                               {"mod_r", 150.0f},     {"lfo_depth", 0.0f},    {"out_level", -5.0f}};
// osc2_oct 1 and osc2_semi 7 add up: 12 + 7 = 19 semitones above osc1, a frequency ratio close to
// 3. Changing either one alone breaks that interval.
constexpr ParamValue kP12[] = {
    {"osc1_wave", 2.0f},     {"osc1_level", -5.0f}, {"osc2_wave", 3.0f},    {"osc2_oct", 1.0f},
    {"osc2_semi", 7.0f},     {"osc2_fine", 0.0f},   {"osc2_level", -13.0f}, {"flt_slope", 0.0f},
    {"flt_cutoff", 5000.0f}, {"flt_q", 1.0f},       {"flt_env", 17.0f},     {"flt_key", 50.0f},
    {"amp_a", 1.0f},         {"amp_d", 1600.0f},    {"amp_s", 0.0f},        {"amp_r", 1200.0f},
    {"mod_a", 1.0f},         {"mod_d", 600.0f},     {"mod_s", 0.0f},        {"mod_r", 600.0f},
    {"lfo_depth", 0.0f},     {"out_level", -5.0f}};
// osc2_on is 0, so no other osc2_ id is listed; the same holds for each table that switches osc2
// off. Neither glide nor legato is set, although voices is 1.
constexpr ParamValue kP13[] = {{"osc1_wave", 3.0f}, {"osc1_level", 0.0f},    {"osc2_on", 0.0f},
                               {"flt_slope", 0.0f}, {"flt_cutoff", 8000.0f}, {"flt_env", 0.0f},
                               {"amp_a", 5.0f},     {"amp_d", 100.0f},       {"amp_s", 100.0f},
                               {"amp_r", 100.0f},   {"lfo_depth", 0.0f},     {"voices", 1.0f},
                               {"out_level", 0.0f}};
// Both oscillators use wave 1, unlike kP4, which leaves osc1_wave unset. out_level drops to -10, 3
// lower than kP4.
constexpr ParamValue kP14[] = {
    {"osc1_wave", 1.0f},   {"osc2_wave", 1.0f},  {"osc2_pw", 40.0f},      {"osc2_fine", 7.0f},
    {"osc2_level", -8.0f}, {"flt_slope", 0.0f},  {"flt_cutoff", 1400.0f}, {"flt_q", 1.0f},
    {"flt_env", 17.0f},    {"amp_a", 900.0f},    {"amp_d", 500.0f},       {"amp_s", 85.0f},
    {"amp_r", 1800.0f},    {"mod_a", 1500.0f},   {"mod_d", 2000.0f},      {"mod_s", 60.0f},
    {"mod_r", 1500.0f},    {"lfo_wave", 1.0f},   {"lfo_rate", 0.3f},      {"lfo_target", 3.0f},
    {"lfo_depth", 66.0f},  {"out_level", -10.0f}};
// amp_s at 50 lets the note hold while mod_s at 0 lets the filter close fully, so a long note
// becomes darker but does not stop.
constexpr ParamValue kP15[] = {
    {"osc2_on", 0.0f},   {"osc1_level", 0.0f}, {"flt_cutoff", 250.0f}, {"flt_q", 2.0f},   {"flt_env", 33.0f},
    {"flt_key", 30.0f},  {"drive", 20.0f},     {"amp_a", 1.0f},        {"amp_d", 300.0f}, {"amp_s", 50.0f},
    {"amp_r", 80.0f},    {"mod_a", 1.0f},      {"mod_d", 180.0f},      {"mod_s", 0.0f},   {"mod_r", 80.0f},
    {"lfo_depth", 0.0f}, {"voices", 1.0f},     {"out_level", 0.0f}};
// Both oscillators are off, which leaves noise as the source. noise_level 0 is not silence: levels
// in these tables run from -60 up to 0, so 0 is the top of the range used. mod_a at 4000 is twice
// amp_a at 2000, so the filter keeps rising after the volume has peaked.
constexpr ParamValue kP16[] = {{"osc1_on", 0.0f},  {"osc2_on", 0.0f},   {"noise_level", 0.0f},
                               {"flt_type", 2.0f}, {"flt_slope", 0.0f}, {"flt_cutoff", 200.0f},
                               {"flt_q", 2.5f},    {"flt_env", 89.0f},  {"amp_a", 2000.0f},
                               {"amp_d", 500.0f},  {"amp_s", 100.0f},   {"amp_r", 600.0f},
                               {"mod_a", 4000.0f}, {"mod_d", 1000.0f},  {"mod_s", 100.0f},
                               {"mod_r", 500.0f},  {"lfo_depth", 0.0f}, {"out_level", 0.0f}};
// This table and the next two are the same except for lfo_wave and lfo_div, so a change to the
// shared sound has to be made in all three. lfo_sync is 1 and lfo_rate is absent, as in every
// synced table here. The presets named 1/4, 1/8T and 1/16 use lfo_div 2, 9 and 0, so the number is
// a code and not a length.
constexpr ParamValue kP17[] = {
    {"osc1_wave", 4.0f},    {"osc1_table", 5.0f},  {"osc1_wt_pos", 35.0f}, {"osc1_voices", 3.0f},
    {"osc1_spread", 12.0f}, {"osc1_level", 0.0f},  {"osc2_wave", 3.0f},    {"osc2_oct", -1.0f},
    {"osc2_fine", 0.0f},    {"osc2_level", -6.0f}, {"fm_feedback", 25.0f}, {"width", 40.0f},
    {"flt_cutoff", 420.0f}, {"flt_q", 5.0f},       {"flt_env", 0.0f},      {"drive", 55.0f},
    {"amp_a", 2.0f},        {"amp_d", 200.0f},     {"amp_s", 100.0f},      {"amp_r", 60.0f},
    {"lfo_target", 1.0f},   {"lfo_depth", 75.0f},  {"lfo_sync", 1.0f},     {"vel_sens", 20.0f},
    {"voices", 1.0f},       {"out_level", -4.0f},  {"lfo_wave", 0.0f},     {"lfo_div", 2.0f}};
// Differs from kP17 only in lfo_div, 9 instead of 2.
constexpr ParamValue kP18[] = {
    {"osc1_wave", 4.0f},    {"osc1_table", 5.0f},  {"osc1_wt_pos", 35.0f}, {"osc1_voices", 3.0f},
    {"osc1_spread", 12.0f}, {"osc1_level", 0.0f},  {"osc2_wave", 3.0f},    {"osc2_oct", -1.0f},
    {"osc2_fine", 0.0f},    {"osc2_level", -6.0f}, {"fm_feedback", 25.0f}, {"width", 40.0f},
    {"flt_cutoff", 420.0f}, {"flt_q", 5.0f},       {"flt_env", 0.0f},      {"drive", 55.0f},
    {"amp_a", 2.0f},        {"amp_d", 200.0f},     {"amp_s", 100.0f},      {"amp_r", 60.0f},
    {"lfo_target", 1.0f},   {"lfo_depth", 75.0f},  {"lfo_sync", 1.0f},     {"vel_sens", 20.0f},
    {"voices", 1.0f},       {"out_level", -4.0f},  {"lfo_wave", 0.0f},     {"lfo_div", 9.0f}};
// Differs from kP17 in two values: lfo_div is 0 and lfo_wave is 3 instead of 0.
constexpr ParamValue kP19[] = {
    {"osc1_wave", 4.0f},    {"osc1_table", 5.0f},  {"osc1_wt_pos", 35.0f}, {"osc1_voices", 3.0f},
    {"osc1_spread", 12.0f}, {"osc1_level", 0.0f},  {"osc2_wave", 3.0f},    {"osc2_oct", -1.0f},
    {"osc2_fine", 0.0f},    {"osc2_level", -6.0f}, {"fm_feedback", 25.0f}, {"width", 40.0f},
    {"flt_cutoff", 420.0f}, {"flt_q", 5.0f},       {"flt_env", 0.0f},      {"drive", 55.0f},
    {"amp_a", 2.0f},        {"amp_d", 200.0f},     {"amp_s", 100.0f},      {"amp_r", 60.0f},
    {"lfo_target", 1.0f},   {"lfo_depth", 75.0f},  {"lfo_sync", 1.0f},     {"vel_sens", 20.0f},
    {"voices", 1.0f},       {"out_level", -4.0f},  {"lfo_wave", 3.0f},     {"lfo_div", 0.0f}};
// flt_type 3 goes with flt_vowel, and flt_cutoff is left out; kP22 does the same. flt_env is 0
// here, so the movement comes from the LFO, with lfo_target 5 at depth 85.
constexpr ParamValue kP20[] = {
    {"osc1_voices", 3.0f}, {"osc1_spread", 14.0f}, {"osc1_level", 0.0f},  {"osc2_wave", 1.0f},
    {"osc2_semi", 7.0f},   {"osc2_fine", 0.0f},    {"osc2_level", -9.0f}, {"fm_feedback", 30.0f},
    {"flt_type", 3.0f},    {"flt_vowel", 2.4f},    {"flt_q", 7.0f},       {"flt_env", 0.0f},
    {"drive", 75.0f},      {"amp_a", 1.0f},        {"amp_d", 200.0f},     {"amp_s", 100.0f},
    {"amp_r", 160.0f},     {"lfo_wave", 0.0f},     {"lfo_target", 5.0f},  {"lfo_depth", 85.0f},
    {"lfo_sync", 1.0f},    {"lfo_div", 1.0f},      {"vel_sens", 20.0f},   {"voices", 1.0f},
    {"legato", 1.0f},      {"glide", 55.0f},       {"out_level", -3.0f}};
// osc2_level is -60 but osc2 is not switched off. The three tables with this level are also the
// three that set fm_amount, so osc2 is kept for modulation and hardly heard itself. Raising the
// level would add it to the mix.
constexpr ParamValue kP21[] = {
    {"osc1_wave", 3.0f},    {"osc1_level", 0.0f}, {"osc2_wave", 3.0f},    {"osc2_fine", 0.0f},
    {"osc2_level", -60.0f}, {"fm_amount", 50.0f}, {"fm_feedback", 45.0f}, {"flt_cutoff", 2600.0f},
    {"flt_q", 2.5f},        {"flt_env", 0.0f},    {"flt_key", 40.0f},     {"drive", 70.0f},
    {"amp_a", 1.0f},        {"amp_d", 200.0f},    {"amp_s", 100.0f},      {"amp_r", 160.0f},
    {"lfo_wave", 0.0f},     {"lfo_target", 6.0f}, {"lfo_depth", 45.0f},   {"lfo_sync", 1.0f},
    {"lfo_div", 1.0f},      {"vel_sens", 20.0f},  {"voices", 1.0f},       {"legato", 1.0f},
    {"glide", 55.0f},       {"out_level", -2.0f}};
// The opposite of kP20: lfo_depth is 0 and flt_env is 28, so each note makes its own sweep. mod_a
// at 70 gives a rise before mod_d at 260 brings it back, and mod_s at 0 ends it there.
constexpr ParamValue kP22[] = {
    {"osc1_voices", 3.0f}, {"osc1_spread", 12.0f}, {"osc1_level", 0.0f},  {"osc2_wave", 1.0f},
    {"osc2_oct", -1.0f},   {"osc2_fine", 0.0f},    {"osc2_level", -8.0f}, {"fm_feedback", 20.0f},
    {"flt_type", 3.0f},    {"flt_vowel", 2.0f},    {"flt_q", 8.0f},       {"flt_env", 28.0f},
    {"drive", 65.0f},      {"amp_a", 2.0f},        {"amp_d", 300.0f},     {"amp_s", 100.0f},
    {"amp_r", 120.0f},     {"mod_a", 70.0f},       {"mod_d", 260.0f},     {"mod_s", 0.0f},
    {"mod_r", 150.0f},     {"lfo_depth", 0.0f},    {"vel_sens", 20.0f},   {"voices", 1.0f},
    {"glide", 35.0f},      {"out_level", -1.0f}};
// osc2 is again at -60 with a nonzero fm_amount, tuned 12 + 7 = 19 semitones above osc1.
constexpr ParamValue kP23[] = {
    {"osc1_level", 0.0f}, {"osc2_wave", 3.0f},    {"osc2_oct", 1.0f},     {"osc2_semi", 7.0f},
    {"osc2_fine", 0.0f},  {"osc2_level", -60.0f}, {"fm_amount", 45.0f},   {"fm_feedback", 40.0f},
    {"flt_type", 1.0f},   {"flt_slope", 0.0f},    {"flt_cutoff", 600.0f}, {"flt_q", 1.4f},
    {"flt_env", 0.0f},    {"flt_key", 50.0f},     {"drive", 70.0f},       {"amp_a", 2.0f},
    {"amp_d", 200.0f},    {"amp_s", 100.0f},      {"amp_r", 150.0f},      {"lfo_wave", 5.0f},
    {"lfo_target", 6.0f}, {"lfo_depth", 35.0f},   {"lfo_sync", 1.0f},     {"lfo_div", 0.0f},
    {"vel_sens", 20.0f},  {"voices", 1.0f},       {"legato", 1.0f},       {"glide", 40.0f},
    {"out_level", -1.0f}};
// Only osc2 is detuned, by -14 and an octave down, while kP2 splits its detune between both
// oscillators. Both oscillators are stacked here, with 3 and 2 voices.
constexpr ParamValue kP24[] = {
    {"osc1_voices", 3.0f},  {"osc1_spread", 18.0f}, {"osc1_level", -2.0f},  {"osc2_oct", -1.0f},
    {"osc2_fine", -14.0f},  {"osc2_voices", 2.0f},  {"osc2_spread", 22.0f}, {"osc2_level", -4.0f},
    {"fm_feedback", 22.0f}, {"width", 60.0f},       {"flt_cutoff", 900.0f}, {"flt_q", 1.8f},
    {"flt_env", 0.0f},      {"flt_key", 30.0f},     {"drive", 45.0f},       {"amp_a", 3.0f},
    {"amp_d", 200.0f},      {"amp_s", 100.0f},      {"amp_r", 150.0f},      {"lfo_wave", 1.0f},
    {"lfo_target", 1.0f},   {"lfo_depth", 18.0f},   {"lfo_sync", 1.0f},     {"lfo_div", 5.0f},
    {"vel_sens", 20.0f},    {"voices", 1.0f},       {"legato", 1.0f},       {"glide", 60.0f},
    {"out_level", -1.0f}};
// Close to kP13, but the cutoff is 600 instead of 8000 and it adds drive, glide and legato.
constexpr ParamValue kP25[] = {{"osc1_wave", 3.0f}, {"osc1_level", 0.0f},   {"osc2_on", 0.0f},
                               {"flt_slope", 0.0f}, {"flt_cutoff", 600.0f}, {"flt_env", 0.0f},
                               {"drive", 12.0f},    {"amp_a", 2.0f},        {"amp_d", 100.0f},
                               {"amp_s", 100.0f},   {"amp_r", 60.0f},       {"lfo_depth", 0.0f},
                               {"vel_sens", 30.0f}, {"voices", 1.0f},       {"legato", 1.0f},
                               {"glide", 30.0f},    {"out_level", 0.0f}};
// Read as an octave, 9 semitones and 69 cents, the osc2 tuning is 21.69 semitones, a ratio of
// about 3.5 to osc1. The three values work together, so rounding osc2_fine to 0 would change the
// timbre. flt_env is 0; the mod_ values serve fm_env.
constexpr ParamValue kP26[] = {
    {"osc1_wave", 3.0f}, {"osc1_level", 0.0f}, {"osc2_wave", 3.0f},      {"osc2_oct", 1.0f},
    {"osc2_semi", 9.0f}, {"osc2_fine", 69.0f}, {"osc2_level", -60.0f},   {"fm_amount", 25.0f},
    {"fm_env", 45.0f},   {"flt_slope", 0.0f},  {"flt_cutoff", 12000.0f}, {"flt_env", 0.0f},
    {"amp_a", 1.0f},     {"amp_d", 2600.0f},   {"amp_s", 0.0f},          {"amp_r", 1400.0f},
    {"mod_a", 1.0f},     {"mod_d", 900.0f},    {"mod_s", 0.0f},          {"mod_r", 900.0f},
    {"lfo_depth", 0.0f}, {"vel_sens", 70.0f},  {"out_level", -6.0f}};
// Wave 4 comes with a table number and a wt_pos, here for both oscillators. One set of mod_ times
// serves both flt_env and fm_env.
constexpr ParamValue kP27[] = {
    {"osc1_wave", 4.0f},    {"osc1_table", 7.0f},  {"osc1_wt_pos", 45.0f}, {"osc1_voices", 2.0f},
    {"osc1_spread", 10.0f}, {"osc1_level", -3.0f}, {"osc2_wave", 4.0f},    {"osc2_table", 1.0f},
    {"osc2_wt_pos", 30.0f}, {"osc2_oct", 1.0f},    {"osc2_fine", 0.0f},    {"osc2_level", -14.0f},
    {"fm_env", 30.0f},      {"width", 60.0f},      {"flt_cutoff", 500.0f}, {"flt_q", 1.6f},
    {"flt_key", 60.0f},     {"flt_env", 62.0f},    {"flt_vel", 30.0f},     {"amp_a", 1.0f},
    {"amp_d", 420.0f},      {"amp_s", 0.0f},       {"amp_r", 300.0f},      {"mod_a", 1.0f},
    {"mod_d", 260.0f},      {"mod_s", 0.0f},       {"mod_r", 250.0f},      {"lfo_depth", 0.0f},
    {"out_level", -3.0f}};

// Row n points at table kPn, and the row order is the order callers see. The size is written out,
// so an extra row fails to compile, but a missing one can leave a blank preset at the end; change
// the 27 together with the rows. The first string is also the lookup key, so renaming a preset
// breaks callers that search for the old name.
constexpr std::array<SynthPreset, 27> kPresets = {{
    {"Supersaw Lead", "Lead", kP1},
    {"Reese Bass", "Bass", kP2},
    {"Pluck", "Pluck", kP3},
    {"Warm Pad", "Pad", kP4},
    {"Sub Boom", "Bass", kP5},
    {"Acid Bass", "Bass", kP6},
    {"Soft Keys", "Keys", kP7},
    {"Synth Brass", "Lead", kP8},
    {"Strings", "Pad", kP9},
    {"Square Lead", "Lead", kP10},
    {"Chord Stab", "Pluck", kP11},
    {"Bell Pluck", "Pluck", kP12},
    {"Sub Bass", "Bass", kP13},
    {"PWM Pad", "Pad", kP14},
    {"Saw Bass", "Bass", kP15},
    {"Noise Riser", "FX", kP16},
    {"Wobble Slow 1/4", "Bass", kP17},
    {"Wobble Triplet 1/8T", "Bass", kP18},
    {"Wobble Fast 1/16", "Bass", kP19},
    {"Growl Formant", "Bass", kP20},
    {"Growl FM", "Bass", kP21},
    {"Yoi", "Bass", kP22},
    {"Screech", "Lead", kP23},
    {"Neuro Reese", "Bass", kP24},
    {"Clean Sub", "Bass", kP25},
    {"FM Bell", "Keys", kP26},
    {"Pluck 2", "Pluck", kP27},
}};

}  // namespace

// Works on a sorted copy because the table itself is constant. Entries go in by ascending id
// whatever order the table uses: kP13 starts with osc1_wave, but amp_a is inserted first.
model::ParamMap SynthPreset::param_map() const {
  std::vector<ParamValue> sorted(params.begin(), params.end());
  // The sort has to be stable so that repeated ids keep their table order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ParamValue& a, const ParamValue& b) { return a.id < b.id; });
  model::ParamMap out;
  // For a repeated id the later entry wins: x=1, a=2, x=3 gives a=2, x=3. A plain insert on a
  // standard map would keep x=1 instead.
  for (const auto& p : sorted) out.insert_or_assign(std::string(p.id), p.value);
  return out;
}

// Copies the name into its own string and rebuilds the map on each call, so changing the result
// leaves the bank as it was. The preset's second string, its group such as "Bass", is not passed
// on.
model::Instrument SynthPreset::instrument() const {
  return model::Instrument(model::Instrument::SynthPatch{std::string(name), param_map()});
}

// The span views static storage, so it stays valid for the whole run and needs no copy or release.
std::span<const SynthPreset> synth_presets() noexcept {
  return kPresets;
}

// The match is exact and case-sensitive: "Pluck" finds the third row and never "Pluck 2", while
// "pluck" finds nothing. The search is linear and returns the first match.
const SynthPreset* find_synth_preset(std::string_view name) noexcept {
  for (const auto& p : kPresets) {
    // The pointer leads into the same array that synth_presets() exposes, so subtracting that
    // span's data() gives the row index. The caller must not delete it.
    if (p.name == name) return &p;
  }
  // An unknown name is an ordinary result, so callers have to test for null before calling
  // instrument() or param_map().
  return nullptr;
}

}  // namespace tavrin::dsp
