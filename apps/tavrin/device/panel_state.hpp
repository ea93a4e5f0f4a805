// The device panel's own state over the application state, without a window: which device it shows, the
// open popup menu, the audition note and the automated values, and every command that changes them or
// the project (the one-click setters, bypass, presets, the sidechain source, the audition buttons). The
// view (view/) draws from this state and routes input to these commands; parameter drags and typing are
// the knob control's (`param_law` in laws.hpp), and the view ends them.
//
// Held and latched audition notes stop when the panel is hidden or shows another device. Commands return
// true when the panel must be redrawn; they notify nobody themselves.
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

struct Audition {
  model::ChannelId channel;
  std::uint8_t pitch = 60;
  bool latched = false;
};

class PanelState {
 public:
  std::optional<Device> device;
  std::optional<PanelMenu> menu;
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
  // A person is working in the panel's own parts: a held note or a menu.
  bool busy() const;

  // ---- lifecycle ----
  // Points the panel at another device: stops the note and closes the menu.
  bool show(AppState& state, const std::optional<Device>& next);
  // After every change of the application state: drops a device that left the project and stops a note
  // whose channel is no longer the shown instrument.
  bool state_changed(AppState& state);
  // The live automated values of this frame; true when the device's share changed.
  bool set_automated(const std::vector<std::pair<model::ParamTarget, float>>& live);
  // The frame's band meters: a shown multiband or sweeten effect keeps its eight values. True when the
  // presence changed or a value differs in tenths (so meter noise does not repaint the panel).
  bool follow_meters(const AppState& state,
                     const std::vector<std::pair<std::string, std::array<float, 8>>>& bands);
  // The effect whose gain reduction the panel's meter shows: a shown compressor or limiter.
  std::optional<model::EffectId> meter_source(const AppState& state) const;
  // The panel stopped being shown or the window lost activation: closes the menu and stops every
  // audition note, held or latched.
  bool hidden(AppState& state);
  // Escape: closes the menu. True when it closed one.
  bool escape();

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
};

}  // namespace tavrin::app::device
