// The compact text views of a project that agents read: the number writers every view shares (`num`,
// `db`, `strip_flags`, `param_value_text`), the project overview and its line writers, the mixer text,
// and the revision differences between two snapshots. Every object is shown under the id the editing
// tools accept (ch3, p1, m2, fx1, clip4).
//
// Threads: pure functions of their arguments; any thread. None of them fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

// ---------------------------------------------------------------------------------------------------
// Number writers

// Two decimals (ties to even on the exact value), then trailing "0"s and a trailing "." removed:
// 120.0 "120", 0.5 "0.5", 0.333 "0.33", -0.004 "-0". 32-bit values are widened first.
std::string num(double value);
// "-inf" at -96 or below, otherwise num(value) + "dB".
std::string db(float value);
// Appends " pan {}" (when pan is not 0), " mute", " solo".
void strip_flags(std::string& text, bool mute, bool solo, float pan);
// A parameter value as text: a choice parameter's label (NaN counts as the default; the value clamped
// and rounded half away from zero), otherwise num(value). An id without a descriptor gives num(value).
std::string param_value_text(model::ParamTable descriptors, std::string_view id, float value);

// ---------------------------------------------------------------------------------------------------
// Project overview

// "project \"{name}\" {tempo}bpm {N}/{D} key={key} swing={swing} song={bars}bars({seconds}s)".
std::string header_line(const model::Project& project);
// "{id} \"{name}\" {sound} →m{strip} {gain}" and the strip flags.
std::string channel_line(const model::Channel& channel);
// "{id} \"{name}\" {bars} bars: ch1 steps×16, ch3 notes×24 recipe:chords" or "... bars (empty)".
std::string pattern_line(const model::Pattern& pattern);
// One text per marker, in marker order: "[loop_start ]\"{name}\" {span} {#rrggbb}".
std::vector<std::string> markers_text(const model::Project& project);
// The whole project as one text (no trailing line break).
std::string project_overview(const model::Project& project);

// The playlist's song end: the largest end of a pattern clip, 0 without clips.
model::Ticks song_end(const model::Project& project);

// ---------------------------------------------------------------------------------------------------
// Mixer text

// One strip's line; `strip` is the strip `track` names. With `detail` each effect lists its stored
// parameters in braces.
std::string mixer_line(const model::Project& project, model::MixerTrackRef track,
                       const model::MixerTrack& strip, bool detail);
// The lines of the inserts in use (every insert with `all`), then the master; no trailing line break.
std::string mixer_text(const model::Project& project, bool all, bool detail);

// ---------------------------------------------------------------------------------------------------
// Revision differences

// One line per object added ("+"), changed ("~") or removed ("-") from `before` to `after`: header,
// channels, patterns, playlist, mixer strips, insert count. Empty when nothing they show differs.
std::vector<std::string> diff_text(const model::Project& before, const model::Project& after);

}  // namespace tavrin::agent
