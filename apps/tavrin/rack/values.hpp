// The rack's own knob values over the shared laws (values/values.hpp, which the rack's code names
// unqualified): the edit a channel knob sends, the channel automation the rack keeps, what a channel knob
// shows, its tooltip and its element ids.
//
// Threads: pure functions; any thread.
#pragma once

#include <string>

#include "model/ops.hpp"
#include "model/project.hpp"
#include "values/values.hpp"

namespace tavrin::app::rack {

using namespace values;

// What a knob sends for a display value: the parameter it changes, the edit (`set_channel` with only
// that field) and the value for the engine.
struct KnobEdit {
  model::ParamTarget target;
  model::Op op;
  float engine_value = 0;
};
KnobEdit knob_edit(Knob knob, const model::ChannelId& channel, float display);

// The pairs whose target is a channel parameter, in order: what the rack keeps, redrawing only when the
// list changes (targets equal and values exactly equal).
Automated channel_automation(const Automated& live);
// What a knob shows: the automated value of the channel's parameter while automation plays it, else the
// stored one, as a display value.
float shown_knob_value(Knob knob, const model::Channel& channel, const Automated& automated);

// "{name} {value text} · 上下拖动，双击输入，Alt 点击复位，右键新建自动化" (Alt in `key_text`'s names).
std::string knob_tooltip(Knob knob, float shown);
// "knob:gain:ch3" / "knob:pan:ch3", and the typing entry's "knob-entry:ch3".
std::string knob_element_id(Knob knob, const model::ChannelId& channel);
std::string knob_entry_id(const model::ChannelId& channel);

}  // namespace tavrin::app::rack
