// The device panel's own state over the application state, without a window: which device it shows, the
// one drag in progress, the typing box, the open popup menu, the held audition note and the automated
// values, and every command that changes them or the project (a parameter press, drag moves and the
// release, typing and its commit, the one-click setters, bypass, presets, the sidechain source, the
// audition buttons). The view (view/) draws from this state and routes input to these commands.
//
// Every way a drag can end closes its live gesture (release, another device shown, the device removed,
// the view hidden or the window deactivated), so the agent's edits are never held behind a gesture
// nobody can finish; held and latched audition notes stop when the panel is hidden or shows another
// device. Commands return true when the panel must be redrawn; they notify nobody themselves.
//
// Threads: the window's thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/shown.hpp"
#include "model/project.hpp"
#include "panels/device.hpp"
#include "panels/param_edit.hpp"
#include "state/app_state.hpp"
#include "state/sound_entry.hpp"

namespace tavrin::app::device {

// What the panel tells the host that shows it.
enum class PanelEvent : std::uint8_t { Close = 0, ToggleFloating = 1 };

enum class MenuKind : std::uint8_t { Choice, SynthPresets, Presets, Samples, Sidechain, Param };

// The one open popup menu: its kind, the parameter (choice and parameter menus) and its anchor.
struct PanelMenu {
  MenuKind kind = MenuKind::Choice;
  std::string param;
  float x = 0, y = 0;
  bool operator==(const PanelMenu&) const = default;
};

// A drag on one parameter; every move is computed from the start.
struct ParamDrag {
  Device device;
  std::string key;
  const model::ParamDesc* desc = nullptr;
  Gesture gesture;
  float start_value = 0;
  float start_y = 0;
};

struct Audition {
  model::ChannelId channel;
  std::uint8_t pitch = 60;
  bool latched = false;
};

// What a press on a parameter did.
enum class Press : std::uint8_t { Nothing, Reset, Drag, Typing };

class PanelState {
 public:
  std::optional<Device> device;
  std::optional<ParamDrag> dragging;
  std::optional<PanelMenu> menu;
  std::optional<std::string> typing;  // the parameter in the typing box
  bool typed_refused = false;
  std::optional<Audition> audition;
  Automated automated;
  std::optional<std::array<float, 8>> band_meters;  // a shown multiband or sweeten effect's band meters
  float body_width = 308;                           // set by the host
  bool floating = false;                            // set by the host

  // ---- reading ----
  std::optional<DeviceKind> kind(const AppState& state) const;
  std::optional<ShownParam> shown(const AppState& state, std::string_view key) const;
  float value(const AppState& state, std::string_view key) const;
  std::uint32_t color(const AppState& state) const;
  const model::Channel* channel(const AppState& state) const;
  const model::EffectSlot* effect(const AppState& state) const;
  // A person is working in the panel: a drag, a held note, the typing box or a menu.
  bool busy() const;

  // ---- lifecycle ----
  // Points the panel at another device: stops the note, closes the box and the menu, ends the drag.
  bool show(AppState& state, const std::optional<Device>& next);
  // After every change of the application state: drops a device that left the project (and its drag
  // and box) and stops a note whose channel is no longer the shown instrument.
  bool state_changed(AppState& state);
  // The live automated values of this frame; true when the device's share changed.
  bool set_automated(const std::vector<std::pair<model::ParamTarget, float>>& live);
  // The frame's band meters: a shown multiband or sweeten effect keeps its eight values. True when the
  // presence changed or a value differs in tenths (so meter noise does not repaint the panel).
  bool follow_meters(const AppState& state,
                     const std::vector<std::pair<std::string, std::array<float, 8>>>& bands);
  // The effect whose gain reduction the panel's meter shows: a shown compressor or limiter.
  std::optional<model::EffectId> meter_source(const AppState& state) const;
  // The panel stopped being shown or the window lost activation: ends the drag and its gesture, closes
  // the menu and stops every audition note, held or latched.
  bool hidden(AppState& state);
  // Escape: closes the menu, else the typing box without committing. True when it closed one.
  bool escape();

  // ---- parameter input ----
  // A left press on a parameter control. Alt resets to the default (no step when already there); a
  // single click starts a drag; a double click asks for the typing box (`start_typing`).
  Press param_down(AppState& state, std::string_view key, bool alt, int click_count, float y);
  // Advances the drag to pointer height `y`.
  bool drag_move(AppState& state, bool fine, float y);
  // Ends the drag (its gesture becomes one undo step) and a held, unlatched audition note.
  bool drag_up(AppState& state);
  // Opens the typing box on `key`: the text it starts with, or none (no such parameter, or derived).
  std::optional<std::string> start_typing(AppState& state, std::string_view key);
  // Commits the box's text. Refused from Enter: the box stays open and turns red.
  params::TypedCommit commit(AppState& state, std::string_view text, bool from_enter);
  void close_typing();

  // ---- one-click edits ----
  bool choose(AppState& state, std::string_view key, std::size_t index);
  bool choose_toggle(AppState& state, std::string_view key, bool on);
  // Flips the shown effect's bypass ("旁路效果" / "启用效果").
  bool toggle_bypass(AppState& state);
  // Steps the synth preset by −1 or +1 around the factory list ("切换预置").
  bool step_synth_preset(AppState& state, int step);
  bool apply_synth_preset(AppState& state, std::size_t index);
  // Puts the library's drum sample on the sampler, keeping its parameters ("更换采样").
  bool pick_sample(AppState& state, const SoundEntry& entry);
  // Sets the compressor's trigger source (0 none, n the n-th insert track).
  bool set_sidechain(AppState& state, std::size_t value);
  // Loads the kind's built-in preset `index` ("载入预置「{}」"); no step when nothing changes.
  bool apply_fx_preset(AppState& state, std::size_t index);

  // ---- audition ----
  bool start_audition(AppState& state, bool latched);
  bool stop_audition(AppState& state);

 private:
  // Drops the drag and closes its gesture when it is still the live one.
  void drop_drag(AppState& state);
};

}  // namespace tavrin::app::device
