/*
 * Keeps what the mixer panel shows and turns presses, drags, typed text and menu choices into
 * project edits with undo labels. `follow_state` brings the panel back in line after the project
 * or the channel selection has changed. A drag runs from press through moves to release or abort,
 * and a new press first aborts whatever drag is left. The selected strip and the shown effect are
 * tied: selecting a strip hides an effect that sits on another one, and showing an effect selects
 * its strip.
 */
#include "mixer/panel_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "panels/param_edit.hpp"
#include "panels/param_text.hpp"
#include "values/values.hpp"

namespace tavrin::app::mixer {

namespace {

namespace op = model::op;

const model::MixerTrack* track_of(const AppState& s, MixerTrackRef ref) {
  return s.project().mixer_track(ref);
}

// Reduces the result to whether the edit went through. Callers that discard it fail silently;
// those that need the error or the touched objects call `s.edit` themselves.
bool edit(AppState& s, model::Op o, std::string label) {
  return s.edit(std::move(o), std::move(label)).has_value();
}

std::string trimmed(std::string_view text) {
  return std::string(base::trim(text));
}

}  // namespace

std::optional<SlotPlace> find_slot(const model::Project& project, const model::EffectId& id) {
  const std::optional<model::EffectLocation> at = project.effect(id);
  if (!at) return std::nullopt;
  const model::MixerTrack* t = project.mixer_track(at->track);
  SlotPlace p{at->track, at->slot_index, t != nullptr ? t->effects.size() : 0, false};
  // An effect is pinned only as the limiter that ends the master chain. Comparing `index + 1`
  // avoids subtracting from a length of zero.
  p.pinned = at->track.is_master() && master_limited(project, at->track) && p.index + 1 == p.length;
  return p;
}

// Only the last effect counts: a limiter followed by another effect does not limit the chain in
// this sense. The empty test must precede `back()`.
bool master_limited(const model::Project& project, MixerTrackRef ref) {
  if (!ref.is_master()) return false;
  const auto& fx = project.mixer.master->effects;
  return !fx.empty() && fx.back().kind == model::EffectKind::Limiter;
}

// The result is a gap between slots, from 0 to `chain_length`, counted with the dragged effect
// still in place. With `top` 100 and `y` 190, 92 / 44 rounds to gap 2.
std::size_t slot_drop_target(float y, float top, std::size_t chain_length, bool before_limiter) {
  // Raised to zero before the cast, since converting a negative float to an unsigned type is
  // undefined.
  const float raw = std::max(std::round((y - top + 2) / 44), 0.0f);
  std::size_t target = std::min(static_cast<std::size_t>(raw), chain_length);
  // The gap after the limiter is ruled out: in a chain of three the largest target is 2, just
  // before it.
  if (before_limiter && chain_length > 0) target = std::min(target, chain_length - 1);
  return target;
}

// ---- what is shown ----

void PanelState::follow_state(const AppState& s) {
  const model::Project& p = s.project();
  const std::optional<model::ChannelId>& c = s.selection.channel;
  // The channel the page shows is gone (its creation undone, an agent removed it): the page closes,
  // though the selection moved on to another channel.
  if (instrument_open && followed_channel && p.channel(*followed_channel) == nullptr) instrument_open = false;
  // `followed_channel` remembers the last channel reacted to. The strip selection jumps only when
  // the channel changes, so a strip the user picked afterwards survives repeated calls. Forgetting
  // it when nothing is selected lets the same channel move the selection again later.
  if (!c) {
    followed_channel.reset();
  } else if (c != followed_channel) {
    followed_channel = c;
    if (const model::Channel* ch = p.channel(*c)) selected = MixerTrackRef::track(ch->mixer_track);
  }
  // Runs after the channel has had its say, so it also catches an index taken from the channel a
  // few lines up.
  if (!selected.is_master() && selected.index >= p.mixer.tracks.size()) selected = MixerTrackRef::master();
  if (shown_effect && !p.effect(*shown_effect)) {
    shown_effect.reset();
    floating = false;
  }
  // The instrument page may stay only while the mixer is the expanded editor and the selected
  // channel exists; other code can end either, and this is where the page notices.
  const bool ok = s.expanded_editor == EditorKind::Mixer && c && p.channel(*c) != nullptr;
  if (instrument_open && !ok) instrument_open = false;
  // Typing or renaming a strip that is gone ends.
  auto gone = [&](const std::optional<MixerTrackRef>& r) { return r && p.mixer_track(*r) == nullptr; };
  if (gone(renaming)) renaming.reset();
  if (gone(fader_typing)) stop_typing();
}

void PanelState::select(AppState& s, MixerTrackRef target) {
  selected = target;
  if (!target.is_master()) {
    const std::vector<Sender> from = senders(s.project(), target.index);
    if (!from.empty()) {
      // Marking the channel as followed here keeps the next `follow_state` from taking it for a
      // new choice and moving `selected` again. For the master, or a strip without senders, the
      // channel selection stays as it was.
      followed_channel = from.front().id;
      s.selection.channel =
          s.project().channel(from.front().id) != nullptr ? std::optional(from.front().id) : std::nullopt;
    }
  }
  bool keep = false;
  if (shown_effect) {
    if (auto at = s.project().effect(*shown_effect)) keep = at->track == target;
  }
  if (!keep) (void)show_effect(s, std::nullopt);
}

// An unknown id returns false and changes nothing. No id closes the device panel and docks it.
// Switching from one effect to another leaves `floating` alone, so a floating panel stays
// floating.
bool PanelState::show_effect(AppState& s, const std::optional<model::EffectId>& effect) {
  if (effect) {
    const std::optional<model::EffectLocation> at = s.project().effect(*effect);
    if (!at) return false;
    selected = at->track;
    s.expanded_editor = EditorKind::Mixer;
    shown_effect = *effect;
    return true;
  }
  floating = false;
  shown_effect.reset();
  return true;
}

bool PanelState::open_instrument(AppState& s, const std::optional<model::ChannelId>& channel) {
  const std::optional<model::ChannelId> id = channel ? channel : s.selection.channel;
  if (!id || s.project().channel(*id) == nullptr) return false;
  instrument_open = true;
  s.selection.channel = *id;
  // Must be set before `follow_state`, which closes the instrument page again unless the mixer is
  // expanded and the selected channel exists.
  s.expanded_editor = EditorKind::Mixer;
  follow_state(s);
  return true;
}

void PanelState::show_mixer(const AppState& s) {
  instrument_open = false;
  follow_state(s);
}

std::optional<std::size_t> PanelState::add_track(AppState& s) {
  if (s.project().mixer.tracks.size() >= kMaxInsertTracks) return std::nullopt;
  if (!edit(s, op::AddMixerTrack{}, "添加混音轨")) return std::nullopt;
  // Takes the new track to be the last one. The edit has succeeded, so the list is not empty.
  const std::size_t i = s.project().mixer.tracks.size() - 1;
  selected = MixerTrackRef::track(i);
  (void)show_effect(s, std::nullopt);
  return i;
}

// Undoes one layer for each key press, in a fixed order: menu, the device's own step, floating
// panel, slot drag, instrument page. The result names the layer, and `None` tells the caller that
// nothing here used the key. A fader or knob drag holds back docking and leaving the instrument
// page, but is not cancelled here.
EscapeStep PanelState::escape(const AppState& s, const std::function<bool()>& device_escape, bool knob_drag) {
  if (menu) {
    menu.reset();
    return EscapeStep::Menu;
  }
  if (device_escape && device_escape()) return EscapeStep::Device;
  const bool drag = fader_drag || knob_drag;
  if (!drag && floating) {
    floating = false;
    return EscapeStep::Docked;
  }
  if (slot_drag) {
    slot_abort();
    return EscapeStep::SlotDrag;
  }
  if (instrument_open && !drag) {
    show_mixer(s);
    return EscapeStep::LeftInstrument;
  }
  return EscapeStep::None;
}

std::optional<Device> PanelState::effect_device() const {
  if (!shown_effect) return std::nullopt;
  return Device::effect(*shown_effect);
}

std::optional<Device> PanelState::instrument_device(const AppState& s) const {
  if (!instrument_open || !s.selection.channel) return std::nullopt;
  return Device::instrument(*s.selection.channel);
}

// ---- strip commands ----

void PanelState::toggle_mute(AppState& s, MixerTrackRef ref) {
  const model::MixerTrack* t = track_of(s, ref);
  if (t == nullptr) return;
  // Copied before the edit, because both the new value and the undo label depend on the old state.
  const bool muted = t->mute;
  (void)edit(s, op::SetMixerTrack{.track = ref, .mute = !muted}, muted ? "取消静音" : "静音");
}

void PanelState::toggle_solo(AppState& s, MixerTrackRef ref) {
  const model::MixerTrack* t = track_of(s, ref);
  if (t == nullptr || ref.is_master()) return;
  const bool solo = t->solo;
  (void)edit(s, op::SetMixerTrack{.track = ref, .solo = !solo}, solo ? "取消独奏" : "独奏");
}

void PanelState::start_rename(const AppState& s, MixerTrackRef ref) {
  if (ref.is_master() || track_of(s, ref) == nullptr) return;
  renaming = ref;
}

void PanelState::commit_rename(AppState& s, MixerTrackRef ref, std::string_view text) {
  const std::string name = trimmed(text);
  const model::MixerTrack* t = track_of(s, ref);
  // Blank and unchanged names return early, so they leave no undo step. `renaming` is not reset
  // here.
  if (name.empty() || t == nullptr || ref.is_master() || name == t->name) return;
  (void)edit(s, op::SetMixerTrack{.track = ref, .name = name}, "重命名混音轨");
}

void PanelState::set_output(AppState& s, std::size_t track, MixerTrackRef target) {
  const model::MixerTrack* t = track_of(s, MixerTrackRef::track(track));
  if (t == nullptr) return;
  // An empty output stands for the master, so it is turned into a reference before comparing;
  // choosing the current output again then makes no edit.
  const MixerTrackRef current = t->output ? MixerTrackRef::track(*t->output) : MixerTrackRef::master();
  if (current == target) return;
  auto r = s.edit(op::SetRouting{.track = MixerTrackRef::track(track), .output = target}, "设置输出");
  if (!r) s.say_error(fmt::format("不能这样接：{}", r.error().message()));
}

void PanelState::toggle_send_track(AppState& s, std::size_t track) {
  const model::MixerTrack* t = track_of(s, MixerTrackRef::track(track));
  if (t == nullptr) return;
  const bool was = t->is_send;
  (void)edit(s, op::SetRouting{.track = MixerTrackRef::track(track), .is_send = !was},
             was ? "取消发送轨" : "设为发送轨");
}

// Does not look whether the send exists; the menu enables the rows that lead here only when it
// does.
void PanelState::set_send_pre(AppState& s, std::size_t track, std::size_t to, bool pre) {
  (void)edit(s, op::SetSend{.track = MixerTrackRef::track(track), .to = to, .pre = pre},
             pre ? "发送改到推子前" : "发送改到推子后");
}

void PanelState::remove_send(AppState& s, std::size_t track, std::size_t to) {
  const model::MixerTrack* t = track_of(s, MixerTrackRef::track(track));
  if (t == nullptr) return;
  // A double-click on the knob of a missing send also arrives here and must do nothing.
  if (std::none_of(t->sends.begin(), t->sends.end(), [&](const model::MixerSend& x) { return x.to == to; }))
    return;
  (void)edit(s, op::RemoveSend{.track = MixerTrackRef::track(track), .to = to}, "删除发送");
}

// Fader and pan travel in one operation, so a single undo brings both back.
void PanelState::reset_strip(AppState& s, MixerTrackRef ref) {
  (void)edit(s, op::SetMixerTrack{.track = ref, .fader_db = 0.0f, .pan = 0.0f}, "复位混音轨");
}

// ---- gestures ----

void PanelState::fader_press(AppState& s, MixerTrackRef track, float y, int click_count, bool alt,
                             float area_height, const StripMetrics& m) {
  // Cancels a drag whose release never came, so its gesture does not stay open beside the new one.
  abort(s);
  select(s, track);
  const model::MixerTrack* t = track_of(s, track);
  // A double-click or Alt-click resets and starts no drag; a fader already at 0 dB gets no edit
  // and so no undo step.
  if (click_count >= 2 || alt) {
    if (t != nullptr && t->fader_db != 0.0f)
      (void)edit(s, op::SetMixerTrack{.track = track, .fader_db = 0.0f}, "复位推子");
    return;
  }
  if (t == nullptr) return;
  const Gesture g = s.begin_gesture();
  fader_drag =
      FaderDrag{track, g, values::db_to_position(t->fader_db), y, fader_travel(m, area_height), t->fader_db};
}

void PanelState::fader_move(AppState& s, float y, bool shift) {
  if (!fader_drag) return;
  FaderDrag& d = *fader_drag;
  // Computed from the press position rather than added up move by move, so rounding does not build
  // up. `last_db` starts as the track's own level, so moves that do not change the level send no
  // edit.
  const float level = values::fader_drag_db(d.start_position, d.start_y, y, d.travel, shift);
  if (level == d.last_db) return;
  d.last_db = level;
  (void)s.edit_live(op::SetMixerTrack{.track = d.track, .fader_db = level}, "调整推子", d.gesture,
                    std::pair{mixer_target(d.track, "fader_db"), level});
}

void PanelState::fader_release(AppState& s) {
  // Emptied before the gesture ends, so a second release finds no drag and does nothing.
  const std::optional<FaderDrag> d = std::exchange(fader_drag, std::nullopt);
  if (d) s.end_gesture(d->gesture);
}

// Unlike a release, this cancels the gesture instead of ending it.
void PanelState::fader_abort(AppState& s) {
  const std::optional<FaderDrag> d = std::exchange(fader_drag, std::nullopt);
  if (d) (void)s.cancel_gesture(d->gesture);
}

void PanelState::send_double_click(AppState& s, std::size_t from, std::size_t to) {
  select(s, MixerTrackRef::track(from));
  remove_send(s, from, to);
}

void PanelState::slot_move(AppState& s, float x, float y, float chain_top) {
  if (!slot_drag) return;
  SlotDrag& d = *slot_drag;
  const std::optional<SlotPlace> at = find_slot(s.project(), d.effect);
  const bool pinned = at && at->pinned;
  // The flag latches: once the pointer has been more than 4 px away, coming back does not make it
  // a click again. An offset of (3, 3) is 4.24 px and counts as a drag. A pinned limiter never
  // sets it, so its release is treated as a click.
  if (!pinned && std::hypot(x - d.press_x, y - d.press_y) > 4) d.moved = true;
  if (!d.moved) return;
  const bool before_limiter = at && at->track.is_master() && master_limited(s.project(), at->track);
  d.target = slot_drop_target(y, chain_top, d.chain_length, before_limiter);
}

void PanelState::slot_release(AppState& s) {
  const std::optional<SlotDrag> d = std::exchange(slot_drag, std::nullopt);
  if (!d) return;
  if (d->moved) {
    // The target gap was counted with the dragged effect still in the chain; taking the effect out
    // shifts later gaps down by one. From slot 1, gap 3 becomes index 2, while gap 2 becomes index
    // 1, which is no move.
    const std::size_t index = d->origin < d->target ? d->target - 1 : d->target;
    // A release without movement is a click, which toggles the device panel: the shown effect is
    // hidden, another one is shown.
    if (index != d->origin) move_effect(s, d->effect, index);
  } else if (shown_effect == d->effect) {
    (void)show_effect(s, std::nullopt);
  } else {
    (void)show_effect(s, d->effect);
  }
}

void PanelState::drag_move(AppState& s, float x, float y, bool shift, float chain_top) {
  // Both handlers can be called blindly: each returns at once without its own drag, and since
  // either press aborts both kinds, at most one is active.
  fader_move(s, y, shift);
  slot_move(s, x, y, chain_top);
}

void PanelState::drag_release(AppState& s) {
  fader_release(s);
  slot_release(s);
}

void PanelState::abort(AppState& s) {
  fader_abort(s);
  slot_abort();
}

// ---- typed values ----

std::optional<std::string> PanelState::start_fader_typing(const AppState& s, MixerTrackRef track) {
  const model::MixerTrack* t = track_of(s, track);
  if (t == nullptr) return std::nullopt;
  fader_typing = track;
  value_invalid = false;
  return values::fader_typing_text(t->fader_db);
}

// Returns true when the field has closed, not when a value was written. Unreadable text either
// keeps the field open, marked invalid, or closes it with the project unchanged, as
// `keep_open_on_error` decides. With no field open the result is false.
bool PanelState::commit_typed(AppState& s, std::string_view text, bool keep_open_on_error) {
  bool parsed = false;
  if (fader_typing) {
    if (const std::optional<float> db = values::parse_db(text)) {
      parsed = true;
      // A level out of range is clamped rather than rejected, and one equal to the current level
      // makes no edit.
      const float level = std::clamp(*db, values::kSilenceDb, values::kTopDb);
      const model::MixerTrack* t = track_of(s, *fader_typing);
      if (t != nullptr && t->fader_db != level) {
        (void)edit(s, op::SetMixerTrack{.track = *fader_typing, .fader_db = level}, "设置推子");
      }
    }
  } else {
    return false;
  }
  if (!parsed && keep_open_on_error) {
    value_invalid = true;
    return false;
  }
  stop_typing();
  return true;
}

void PanelState::stop_typing() {
  fader_typing.reset();
  value_invalid = false;
}

// ---- effect chain ----

void PanelState::slot_press(AppState& s, const model::EffectId& effect, float x, float y) {
  abort(s);
  const std::optional<SlotPlace> at = find_slot(s.project(), effect);
  if (!at) return;
  // The target starts as the effect's own index, so nothing is reordered until a move past the
  // threshold sets another.
  slot_drag = SlotDrag{effect, at->index, at->length, x, y, at->index, false};
}

void PanelState::add_effect(AppState& s, MixerTrackRef track, model::EffectKind kind) {
  op::AddEffect o{.track = track, .kind = kind};
  // Keeps the limiter last: in a master chain of two ending in a limiter, the new effect goes in
  // at index 1. `master_limited` implies at least one effect, so the subtraction cannot wrap. For
  // other chains the index stays unset.
  if (master_limited(s.project(), track)) o.index = s.project().mixer.master->effects.size() - 1;
  auto r = s.edit(std::move(o), "添加效果");
  if (!r) return;
  // The new effect's id is known only from the edit's result; the first effect among the touched
  // objects is the one shown.
  for (const model::ObjectRef& ref : r->touched) {
    if (const auto* fx = std::get_if<model::objref::Effect>(&ref.v)) {
      (void)show_effect(s, fx->id);
      return;
    }
  }
}

void PanelState::toggle_effect(AppState& s, const model::EffectId& effect) {
  const std::optional<model::EffectLocation> at = s.project().effect(effect);
  if (!at) return;
  const bool on = at->slot->enabled;
  (void)edit(s, op::SetEffect{.effect = effect, .enabled = !on}, on ? "旁路效果" : "启用效果");
}

// `index` is where the effect ends up in the finished chain, so `slot_release` converts its gap
// first.
void PanelState::move_effect(AppState& s, const model::EffectId& effect, std::size_t index) {
  (void)edit(s, op::MoveEffect{.effect = effect, .index = index}, "移动效果");
}

void PanelState::delete_effect(AppState& s, const model::EffectId& effect) {
  const std::optional<model::EffectLocation> at = s.project().effect(effect);
  // The title is fetched before the edit, since the slot can no longer be looked up after the
  // removal. The message appears only if the removal went through.
  const std::string title = at ? std::string(params::effect_title(at->slot->kind)) : std::string();
  if (edit(s, op::RemoveEffect{.effect = effect}, "删除效果")) s.say(fmt::format("已删除{}，可撤销", title));
}

}  // namespace tavrin::app::mixer
