/*
 * Turns rack actions into model operations and hands them with a label to the application state,
 * which applies them. Whatever depends on the project as it was (pattern ids, a channel's name,
 * the number of mixer tracks) is read before the edit. Some commands use the result of the edit to
 * pick a new selection or post a status, while the others discard it. Knobs work differently: a
 * bundle of callbacks is built once and run later, and those that need the channel look it up by
 * id at that time.
 */
#include "rack/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "automation/create.hpp"
#include "base/text.hpp"
#include "rack/step_paint.hpp"

namespace tavrin::app::rack::command {

namespace {

// Copies the ids out so that the list still describes the old project after an edit has changed
// the patterns.
std::vector<model::PatternId> pattern_ids(const model::Project& p) {
  std::vector<model::PatternId> ids;
  for (const auto& pat : p.patterns) ids.push_back(pat->id);
  return ids;
}

// Selects the pattern an edit created: the one whose id was not there before.
void select_new_pattern(AppState& st, const std::vector<model::PatternId>& before) {
  // With ids {1, 2} before and {1, 3, 2} after, 3 is selected wherever it was inserted. If every
  // id was already there, the selection stays as it is.
  for (const auto& pat : st.project().patterns) {
    if (std::find(before.begin(), before.end(), pat->id) == before.end()) {
      st.select_pattern(pat->id);
      return;
    }
  }
}

// Reads the value as the model stores it; callers convert it for display. Any knob other than Gain
// reads the pan.
float stored_value(const model::Channel& c, Knob knob) {
  return knob == Knob::Gain ? c.gain_db : c.pan;
}

}  // namespace

void select_channel(AppState& s, const std::optional<model::ChannelId>& channel) {
  // Checking the id here keeps a stale one out of the selection, so callers may pass an id from an
  // older view.
  s.selection.channel = channel && s.project().channel(*channel) != nullptr ? channel : std::nullopt;
}

void open_in_piano_roll(AppState& s, const model::ChannelId& channel) {
  select_channel(s, channel);
  s.expanded_editor = EditorKind::PianoRoll;
}

void select_pattern(AppState& s, const model::PatternId& pattern) {
  s.select_pattern(pattern);
}

void new_pattern(AppState& s) {
  // Must run before the edit: a list taken afterwards would already hold the new id and nothing
  // would be selected.
  const auto before = pattern_ids(s.project());
  if (s.edit(model::op::AddPattern{std::nullopt, 1u}, "新建 Pattern")) select_new_pattern(s, before);
}

void duplicate_pattern(AppState& s, const model::PatternId& pattern) {
  const auto before = pattern_ids(s.project());
  if (s.edit(model::op::DuplicatePattern{pattern, std::nullopt}, "复制 Pattern"))
    select_new_pattern(s, before);
}

void delete_pattern(AppState& s, const model::PatternId& pattern) {
  if (s.edit(model::op::RemovePattern{pattern}, "删除 Pattern")) s.say("已删除 Pattern，可撤销");
}

void set_length(AppState& s, const model::PatternId& pattern, std::uint32_t bars) {
  auto r = s.edit(model::op::SetPattern{pattern, std::nullopt, bars}, "修改 Pattern 长度");
  // Only the first warning is shown, however many the edit returned; a refused edit has no result
  // to read and posts nothing here.
  if (r && !r->warnings.empty())
    s.say(fmt::format("Pattern 已缩短，超出的内容被移除（可撤销）：{}", r->warnings.front().message));
}

void route(AppState& s, const model::ChannelId& channel, std::optional<std::size_t> track) {
  model::op::SetChannel op{.channel = channel};
  if (track) {
    op.mixer_track = *track;
    (void)s.edit(op, "修改混音轨");
  } else {
    // The track count is the index the added track will get: with 5 tracks (0…4) the route points
    // at 5. That index exists only once AddMixerTrack has run, so it must come first in the batch.
    op.mixer_track = s.project().mixer.tracks.size();
    (void)s.edit_batch({model::op::AddMixerTrack{}, op}, "送往新混音轨");
  }
}

void delete_channel(AppState& s, const model::ChannelId& channel) {
  const model::Channel* c = s.project().channel(channel);
  // The name is copied before the edit, because the channel that `c` points to may not outlive its
  // removal.
  const std::string name = c != nullptr ? c->name : std::string();
  if (s.edit(model::op::RemoveChannel{channel}, "删除通道")) s.say(fmt::format("已删除{}，可撤销", name));
}

void rename_channel(AppState& s, const model::ChannelId& channel, std::string_view text) {
  const std::string name(base::trim(text));
  const model::Channel* c = s.project().channel(channel);
  // The comparison uses the trimmed text, so adding only spaces around the current name makes no
  // edit.
  if (name.empty() || (c != nullptr && name == c->name)) return;
  model::op::SetChannel op{.channel = channel};
  op.name = name;
  (void)s.edit(op, "重命名通道");
}

void set_mute(AppState& s, const model::ChannelId& channel, bool mute) {
  model::op::SetChannel op{.channel = channel};
  op.mute = mute;
  (void)s.edit(op, mute ? "静音" : "取消静音");
}

void set_solo(AppState& s, const model::ChannelId& channel, bool solo) {
  model::op::SetChannel op{.channel = channel};
  op.solo = solo;
  (void)s.edit(op, solo ? "独奏" : "取消独奏");
}

void move_channel(AppState& s, const model::ChannelId& channel, int delta) {
  // A gone channel still sends its edit, which the edit path refuses and reports.
  const std::optional<std::size_t> idx = s.project().channel_index(channel);
  const std::size_t count = s.project().channels.size();
  // Any delta that is not negative counts as down. For a channel that exists, this test also keeps
  // `at - 1` from going below 0 and `at + 1` from passing the last index.
  if (idx && (delta < 0 ? *idx == 0 : *idx + 1 >= count)) return;  // already first or last
  const std::uint64_t at = idx.value_or(0);
  const std::uint64_t to = delta < 0 ? at - 1 : at + 1;
  (void)s.edit(model::op::MoveChannel{channel, to}, "移动通道");
}

void clear_step(AppState& s, const model::PatternId& pattern, const model::ChannelId& channel,
                std::int64_t at) {
  auto edit = right_press(s.project(), pattern, channel, at);
  if (edit) (void)s.edit(edit->op, std::string(edit->label));
}

void drop_sound_on_channel(AppState& s, const SoundEntry& sound, const model::ChannelId& channel) {
  if (s.project().channel(channel) != nullptr) (void)s.apply_sound(sound, channel);
}

void add_channel(AppState& s, std::string_view name, model::Instrument instrument) {
  (void)s.add_channel(std::string(name), instrument);
}

// The callbacks capture the channel id and the knob by value, since the law outlives this call.
// They hold no channel pointer, which a later edit could leave dangling.
std::shared_ptr<const widgets::KnobLaw> knob_law(const model::ChannelId& channel, Knob knob) {
  auto law = std::make_shared<widgets::KnobLaw>();
  law->id = knob_element_id(knob, channel);
  law->rest = 0;
  law->value = [channel, knob](const AppState& s) -> std::optional<float> {
    const model::Channel* c = s.project().channel(channel);
    if (c == nullptr) return std::nullopt;
    return knob_display(knob, stored_value(*c, knob));
  };
  law->drag = [knob](float start, float start_y, float y, bool fine) {
    return knob_drag_value(knob, start, start_y, y, fine);
  };
  law->parse = [knob](std::string_view text) { return parse_knob(knob, text); };
  law->typing_text = [channel, knob](const AppState& s) {
    const model::Channel* c = s.project().channel(channel);
    return c == nullptr ? std::string() : knob_typing_text(knob, stored_value(*c, knob));
  };
  law->write = [channel, knob](AppState& s, widgets::KnobWrite why, std::optional<Gesture> gesture,
                               float value) {
    // Turns the display value into the operation and the engine value, so drag, reset and typing
    // share one conversion and differ only in label and edit path.
    const KnobEdit ke = knob_edit(knob, channel, value);
    const KnobInfo& info = knob_info(knob);
    switch (why) {
      case widgets::KnobWrite::Drag:
        // A drag without a gesture writes nothing, as the live edit needs one to belong to; reset
        // and typed values ignore the gesture.
        if (gesture)
          (void)s.edit_live(ke.op, std::string(info.drag_label), *gesture,
                            std::pair{ke.target, ke.engine_value});
        break;
      case widgets::KnobWrite::Reset:
        (void)s.edit(ke.op, std::string(info.reset_label));
        break;
      case widgets::KnobWrite::Typed:
        (void)s.edit(ke.op, std::string(info.typed_label));
        break;
    }
  };
  law->touch = [channel](AppState& s) { select_channel(s, channel); };
  return law;
}

void new_automation(AppState& s, const model::ChannelId& channel, Knob knob, bool song) {
  (void)automation::create(s, model::ParamTarget::channel(channel, std::string(knob_info(knob).param)), song);
}

}  // namespace tavrin::app::rack::command
