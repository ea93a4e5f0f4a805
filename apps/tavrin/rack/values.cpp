/*
 * Turns a channel knob's display value into an edit, and turns stored or automated values back
 * into what the knob shows. Both directions build the same channel target from the knob's
 * parameter name, which is how an automated value is matched to its knob.
 */
#include "rack/values.hpp"

#include <fmt/format.h>

#include <variant>

#include "state/keymap.hpp"

namespace tavrin::app::rack {

KnobEdit knob_edit(Knob knob, const model::ChannelId& channel, float display) {
  // Convert once, so the operation and the engine value cannot differ.
  const float value = knob_stored(knob, display);
  model::op::SetChannel set;
  set.channel = channel;
  if (knob == Knob::Pan) {
    set.pan = value;
  } else {
    set.gain_db = value;
  }
  return {model::ParamTarget::channel(channel, std::string(knob_info(knob).param)), model::Op(std::move(set)),
          value};
}

Automated channel_automation(const Automated& live) {
  Automated out;
  for (const auto& pair : live) {
    if (std::holds_alternative<model::ParamTarget::Channel>(pair.first.value)) out.push_back(pair);
  }
  return out;
}

float shown_knob_value(Knob knob, const model::Channel& channel, const Automated& automated) {
  const auto target = model::ParamTarget::channel(channel.id, std::string(knob_info(knob).param));
  const float stored = knob == Knob::Pan ? channel.pan : channel.gain_db;
  // Automation carries stored units, so either source passes through knob_display: an automated
  // pan of -0.5 shows as -50 even when 0.25 is stored.
  return knob_display(knob, automated_value(automated, target).value_or(stored));
}

std::string knob_tooltip(Knob knob, float shown) {
  return fmt::format("{} {} · 上下拖动，双击输入，{} 点击复位，右键新建自动化", knob_info(knob).tooltip_name,
                     format_knob(knob, shown), key_text("alt"));
}

std::string knob_element_id(Knob knob, const model::ChannelId& channel) {
  return fmt::format("knob:{}:{}", knob_info(knob).id_part, channel.text());
}

std::string knob_entry_id(const model::ChannelId& channel) {
  return fmt::format("knob-entry:{}", channel.text());
}

}  // namespace tavrin::app::rack
