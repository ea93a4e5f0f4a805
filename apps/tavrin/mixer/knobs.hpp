// The laws of the mixer's pan and send knobs for the knob control (widgets/knob.hpp): what each knob
// shows, how a drag, an Alt-click and a typed value change the project, with their undo labels.
// - Pan: percent, −100…100, 1 per pixel (0.1 with Shift), rest 0; "调整声像", "复位声像", "设置声像".
// - Send: dB, −60…+6, 0.5 per pixel (0.05 with Shift); −60 stores −96 silence; the first drag step
//   creates a missing send; live parameter values only for a send that already exists; "调整发送".
//   Alt has no meaning on a send knob: its rest is its own value, so an Alt-click changes nothing.
//
// Threads: the UI thread.
#pragma once

#include <cstddef>
#include <memory>

#include "mixer/strips.hpp"
#include "widgets/knob_law.hpp"

namespace tavrin::app::mixer {

std::shared_ptr<widgets::KnobLaw> pan_law(MixerTrackRef track);
std::shared_ptr<widgets::KnobLaw> send_law(const model::Project& project, std::size_t from, std::size_t to);

// "pan:t2", "send:t2:3".
std::string pan_knob_id(MixerTrackRef track);
std::string send_knob_id(std::size_t from, std::size_t to);

}  // namespace tavrin::app::mixer
