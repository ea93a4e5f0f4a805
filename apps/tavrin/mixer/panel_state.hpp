// The mixer panel's own state over the application state, apart from any window: the selected strip
// and how it follows the selected channel, the shown effect (docked or floating) and the instrument page,
// the open menu, fader typing and renaming, the drags of faders and effect slots, and the commands they
// end in (the pan and send knobs are the knob control's, with the laws of knobs.hpp). Every change of the
// project goes through the application state's edit path with its Chinese undo label; a drag is one live
// gesture that ends at the release (applied) or at `abort` (nothing applied).
//
// The caller notifies the application state after a call that may have changed it (the view does).
//
// Threads: the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mixer/strips.hpp"
#include "model/project.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::mixer {

struct FaderDrag {
  MixerTrackRef track;
  Gesture gesture;
  float start_position = 0;
  float start_y = 0;
  float travel = 1;
  float last_db = 0;
};

struct SlotDrag {
  model::EffectId effect;
  std::size_t origin = 0;
  std::size_t chain_length = 0;
  float press_x = 0;
  float press_y = 0;
  std::size_t target = 0;
  bool moved = false;
};

enum class MenuKind : std::uint8_t {
  AddEffect,
  ChainPresets,
  Slot,
  StripActions,
  ChannelPicker,
  Output,
  Send,
  Automation
};

// The one popup menu target of the panel and where it opens.
struct MixerMenu {
  MenuKind kind = MenuKind::AddEffect;
  MixerTrackRef track;     // AddEffect, ChainPresets, StripActions, Output, Send (the sender), Automation
  model::EffectId effect;  // Slot
  std::size_t to = 0;      // Send: the target track
  std::string param;       // Automation: "fader_db" or "pan"
  // Where it opens: 4 px below the last painted bounds of `anchor` when set, else at (x, y).
  std::string anchor;
  float x = 0;
  float y = 0;
};

// Where an effect sits: its strip, its position and its chain's length.
struct SlotPlace {
  MixerTrackRef track;
  std::size_t index = 0;
  std::size_t length = 0;
  bool pinned = false;  // the master's final limiter
};
std::optional<SlotPlace> find_slot(const model::Project& project, const model::EffectId& id);
// Whether the chain of `ref` is the master's and ends in a limiter.
bool master_limited(const model::Project& project, MixerTrackRef ref);

// What Escape did.
enum class EscapeStep : std::uint8_t { None, Menu, Device, Docked, SlotDrag, LeftInstrument };

class PanelState {
 public:
  // ---- what is shown ----
  MixerTrackRef selected = MixerTrackRef::master();
  std::optional<model::ChannelId> followed_channel;
  std::optional<model::EffectId> shown_effect;
  bool floating = false;
  bool instrument_open = false;
  std::optional<MixerMenu> menu;
  std::optional<MixerTrackRef> renaming;
  std::optional<MixerTrackRef> fader_typing;
  bool value_invalid = false;
  Automated automated;

  // ---- drags ----
  std::optional<FaderDrag> fader_drag;
  std::optional<SlotDrag> slot_drag;
  bool dragging() const { return fader_drag || slot_drag; }

  // Brings the panel in line with the application state: follows a newly selected channel, falls back
  // to the master when the selected track is gone, closes a vanished effect and the instrument page when
  // it no longer applies (the mixer collapsed, its channel gone or no channel selected).
  void follow_state(const AppState& s);
  // Selects a strip; an insert strip fed by channels makes the first of them the selected channel.
  void select(AppState& s, MixerTrackRef target);
  // Shows an effect (expanding the mixer) or, with none, closes and docks the effect panel. An unknown id
  // changes nothing; false then.
  bool show_effect(AppState& s, const std::optional<model::EffectId>& effect);
  // Opens the instrument page of a channel (none: the selected channel); false when there is none.
  bool open_instrument(AppState& s, const std::optional<model::ChannelId>& channel);
  void show_mixer(const AppState& s);
  // Appends an insert track, selects it and closes the effect panel; its index, or none when refused.
  std::optional<std::size_t> add_track(AppState& s);
  // Escape's ladder after the device panels (`device_escape` asks them, in order): the menu, the
  // device panels, docking a floating panel, a slot drag, the instrument page. `knob_drag`: a pan or
  // send knob is being dragged (it keeps the floating panel and the page like a fader drag).
  EscapeStep escape(const AppState& s, const std::function<bool()>& device_escape, bool knob_drag = false);

  // The devices the two panels show.
  std::optional<Device> effect_device() const;
  std::optional<Device> instrument_device(const AppState& s) const;
  // Whether the effect panel is drawn docked or floating in this layout.
  bool docked_shown(bool full) const { return full && shown_effect && !floating; }
  bool floating_shown(bool full) const { return full && shown_effect && floating && !instrument_open; }

  // ---- strip commands ----
  void toggle_mute(AppState& s, MixerTrackRef ref);
  void toggle_solo(AppState& s, MixerTrackRef ref);
  void start_rename(const AppState& s, MixerTrackRef ref);
  // Stores the trimmed text unless it is empty, unchanged or the track is gone.
  void commit_rename(AppState& s, MixerTrackRef ref, std::string_view text);
  void set_output(AppState& s, std::size_t track, MixerTrackRef target);
  void toggle_send_track(AppState& s, std::size_t track);
  void set_send_pre(AppState& s, std::size_t track, std::size_t to, bool pre);
  void remove_send(AppState& s, std::size_t track, std::size_t to);
  void reset_strip(AppState& s, MixerTrackRef ref);

  // ---- fader and slot gestures ----
  // At most one drag is set: a press of one ends the other first (as an abort).
  //
  // A left press on a fader whose area is `area_height` high (0 when never painted: travel 1 px).
  void fader_press(AppState& s, MixerTrackRef track, float y, int click_count, bool alt, float area_height,
                   const StripMetrics& m);
  void fader_move(AppState& s, float y, bool shift);
  // The release: the drag's live edits stay as one undo step "调整推子" (none when it never moved).
  void fader_release(AppState& s);
  // The drag's live edits are dropped: the level is the one before the press and no undo step is left.
  void fader_abort(AppState& s);
  // A pointer move of the slot drag; the slot list's top is `chain_top` in window y.
  void slot_move(AppState& s, float x, float y, float chain_top);
  // The release: a moved slot goes to its drop place, an unmoved press opens or closes its panel.
  void slot_release(AppState& s);
  // The slot drag is dropped without an edit.
  void slot_abort() { slot_drag.reset(); }
  // A double click on a send knob: removes the send (one step "删除发送").
  void send_double_click(AppState& s, std::size_t from, std::size_t to);
  // The move, release and abort of whichever drag is set.
  void drag_move(AppState& s, float x, float y, bool shift, float chain_top);
  void drag_release(AppState& s);
  // Escape, the window's deactivation, the view gone: the drag ends with nothing applied.
  void abort(AppState& s);

  // ---- typed values ----
  // Starts typing the fader value of a strip; the entry's text, or none when the track is gone.
  std::optional<std::string> start_fader_typing(const AppState& s, MixerTrackRef track);
  // Commits the typed fader text. Returns true when typing ended.
  bool commit_typed(AppState& s, std::string_view text, bool keep_open_on_error);
  void stop_typing();

  // ---- effect chain ----
  void slot_press(AppState& s, const model::EffectId& effect, float x, float y);
  // Appends an effect (before the master's final limiter) and shows it.
  void add_effect(AppState& s, MixerTrackRef track, model::EffectKind kind);
  void toggle_effect(AppState& s, const model::EffectId& effect);
  void move_effect(AppState& s, const model::EffectId& effect, std::size_t index);
  void delete_effect(AppState& s, const model::EffectId& effect);
};

// The drop index of a slot dragged to pointer y over a list whose top is `top`: round((y − top + 2) /
// 44) at least 0 and at most the chain's length (one less before the master's final limiter).
std::size_t slot_drop_target(float y, float top, std::size_t chain_length, bool before_limiter);
// The drop line's top inside the list.
inline float drop_line_top(std::size_t target) {
  return std::max(44.0f * static_cast<float>(target) - 3.0f, 0.0f);
}

}  // namespace tavrin::app::mixer
