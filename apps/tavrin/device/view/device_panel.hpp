// The device panel as the window shows it: one instrument or effect with its frame (the instrument's top
// bar, or the effect header with bypass, presets, float and close), a page of generic controls built
// from the device's parameter list (knob rows, choices, switches; the compressor's trigger source), the
// typing box, the popup menus and the window-wide drag capture. Everything it changes goes through the
// window-free `PanelState` one folder up; every knob and value field is the knob control's
// (`widgets::KnobControl` with the parameter's `param_law`).
//
// Gestures: the panel runs at most one pointer gesture at a time (a knob drag, the held audition note,
// a page's graph drag), in its `GestureSlot`; its capture takes every move and the release. Escape, the
// window's deactivation, the host hiding the panel, another device shown and a frame that no longer
// draws the panel all end it through its `abort`, which leaves the project, the undo history and the
// audition as before the press. It is also the pages' host (`pages::PageHost`): the pages fill its
// registry and it asks them for the shown device's page.
//
// Hosting: the host calls `show`, writes `body_width` and `floating` through `state()`, places
// `render(window, area)`, offers it Escape, hands it the frame's live values (`set_live`: automated values
// and band meters) and calls `hidden` when it stops showing it; it hears `PanelEvent`s through `on_event`.
// Window deactivation reaches `hidden` by itself. The typing box, the menus and the SoundFont search hold the
// keyboard in the window's "Input" or "PopupMenu" context while open, which the agent's follow counts as
// busy.
//
// Threads: the UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/panel_state.hpp"
#include "device_pages/view/host.hpp"
#include "dialogs/preset_dialog.hpp"
#include "meters/meters.hpp"
#include "shell/layout.hpp"
#include "state/app_state.hpp"
#include "state/frame.hpp"
#include "state/sound_entry.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/events.hpp"
#include "ui/scroll.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/gesture_slot.hpp"
#include "widgets/knob.hpp"

namespace tavrin::app::device {

// Makes new automation for a parameter: the pattern lane (`song` false) or the song clip
// (`automation::create` unless the host replaces it).
using CreateAutomation = std::function<bool(AppState& state, const model::ParamTarget& target, bool song)>;

class DevicePanel final : public pages::PageHost {
 public:
  static ui::Entity<DevicePanel> create(ui::Entity<AppState> state, ui::Window& window);

  // ---- host ----
  void show(const std::optional<Device>& device);
  const std::optional<Device>& shown_device() const override { return core_.device; }
  ui::Element render(ui::Window& window, const shell::Rect& area);
  // The window-wide drag capture (while a drag or a held note lasts) and the open popup menu; `render`
  // places them, and so must any other place that shows the panel's controls.
  ui::Element overlays(ui::Window& window);
  // Closes the open menu, else the typing box without committing, else aborts the running gesture. True
  // when it closed or aborted one.
  bool escape(ui::Window& window);
  // The host stopped showing the panel (or the window closes): ends every live gesture, stops held and
  // latched audition notes, closes the menu and the typing box (without committing). Called while the
  // window deactivates, it keeps the typing box and its text, as deactivation alone does.
  void hidden();
  // The frame's live values: the shown device's automated values and band meters; repaints on a change.
  void set_live(const Live& live);
  // The effect whose gain reduction the panel's meter shows (a shown compressor or limiter).
  std::optional<model::EffectId> meter_source() const { return core_.meter_source(app_.read()); }
  // The gain-reduction meter the compressor and limiter pages place: pointed at `meter_source` whenever
  // the panel shows a device, run at its 33 ms pace from the live values (`set_live`).
  const meters::GainReductionMeter& gr_meter() const override { return gr_; }
  bool busy() const;
  std::function<void(PanelEvent)> on_event;
  CreateAutomation create_automation;
  std::shared_ptr<const SoundProvider> library;
  std::optional<ui::Entity<dialogs::PresetDialog>> preset_dialog;
  // The pages' registry: the instrument kinds and effect kinds with a page of their own get it from the
  // first provider that has one (the instrument page's width or the effect body's width in); the others
  // get the generic page.
  void add_pages(pages::PageProvider provider) override { pages_.push_back(std::move(provider)); }
  pages::HostRef ref() const override;

  PanelState& state() { return core_; }
  const PanelState& state() const { return core_; }
  const ui::Entity<ui::TextInput>& typing_input() const { return knobs_.read().input(); }
  // The parameter in the typing box, and whether its text was refused.
  std::optional<std::string> typing() const;
  bool typed_refused() const { return knobs_.read().invalid(); }
  // Whether the knob or field of `id` is being dragged.
  bool dragging(std::string_view id) const;

  // ---- gestures ----
  // A page's press started `g`: the panel's one gesture from now on (another one still running is
  // aborted first).
  void begin_gesture(std::shared_ptr<widgets::PointerGesture> g) override;
  const widgets::GestureSlot& gesture() const { return slot_; }
  // Ends the running gesture without finishing it; harmless when none runs.
  void abort_gesture();
  const ui::Entity<ui::TextInput>& sf_search() const override { return sf_search_; }

  // ---- what the pages read ----
  std::optional<DeviceKind> kind(const AppState& s) const override { return core_.kind(s); }
  const model::Channel* channel(const AppState& s) const override { return core_.channel(s); }
  const model::EffectSlot* effect(const AppState& s) const override { return core_.effect(s); }
  std::optional<pages::ShownChoice> shown_choice(const AppState& s, std::string_view key) const override;
  float value(const AppState& s, std::string_view key) const override { return core_.value(s, key); }
  std::uint32_t color(const AppState& s) const override { return core_.color(s); }
  const std::optional<std::array<float, 8>>& band_meters() const override { return core_.band_meters; }
  std::span<const SoundEntry> sounds() const override;
  std::string sample_name(std::string_view ref) const override;

  // ---- controls (the pages are built from these) ----
  ui::Element knob(std::string_view id, float width) override;
  ui::Element knob_rows(const std::vector<std::string_view>& ids, float width) override;
  ui::Element choice(std::string_view id, float width) override;
  ui::Element toggle(std::string_view id) override;
  ui::Element field(std::string_view id, float width);
  ui::Element stacked_field(std::string_view id, float width) override;
  ui::Element labeled_field(std::string_view id, float width) override;
  ui::Element power(std::string_view id) override;
  ui::Element typing_box(float width, float height);
  ui::Element module_mark() override;
  // The compressor's trigger-source row and an effect kind's built-in preset chips.
  ui::Element sidechain_picker(float width) override;
  ui::Element fx_presets_row(model::EffectKind kind) override;

  // ---- commands (handlers and tests) ----
  // Opens the typing box on parameter `id` (nothing for a derived or missing one).
  void start_typing(std::string_view id) override;
  void choose(std::string_view key, std::size_t index) override;
  void open_menu(MenuKind kind, std::string param, ui::Point at);
  void open_menu_below(MenuKind kind, std::string param, std::string_view anchor);
  void cancel_typing();

 private:
  friend class AuditionHold;
  DevicePanel() = default;
  void redraw() const override;
  // The first registered page for the shown device, `width` px wide.
  std::optional<ui::Element> own_page(float width);
  // The window lost activation: aborts the gesture and ends the notes; the typing box keeps its text.
  void deactivated();
  // Runs a command on the window-free state and the application state; notifies both.
  void act(const std::function<bool(PanelState&, AppState&)>& f);

  // The knob control's law of parameter `key` of the shown device; none without one.
  std::shared_ptr<const widgets::KnobLaw> law(std::string_view key) const;
  // Makes `e` the knob control's input of `key`: drag, Alt-click, double-click typing, the right press's
  // automation menu.
  ui::Element param_input(ui::Element e, std::string_view key);
  ui::Element effect_header(ui::Window& window);
  ui::Element effect_body(float width);
  ui::Element instrument_page(float width);
  ui::Element top_bar();
  ui::Element generic_controls(std::span<const std::string_view> knobs,
                               const std::vector<std::string_view>& rest, float width);
  ui::Element menu_view(ui::Window& window);

  static void capture_move(DevicePanel& v, const ui::MouseMoveEvent& e, ui::Window& w,
                           const ui::Entity<DevicePanel>& self);
  static void capture_up(DevicePanel& v, const ui::MouseUpEvent& e, ui::Window& w,
                         const ui::Entity<DevicePanel>& self);
  // The knob control changed: a drag it started becomes the panel's gesture.
  void knobs_changed();
  // The audition button's press: the note sounds until the gesture ends.
  void hold_audition();

  // Points the gain-reduction meter at the shown compressor or limiter (a new one starts from 0).
  void sync_meter();

  PanelState core_;
  meters::GainReductionMeter gr_{Instant{}};
  ui::Entity<AppState> app_;
  ui::WeakEntity<DevicePanel> self_;
  ui::Window* window_ = nullptr;
  ui::Entity<widgets::KnobControl> knobs_;
  std::shared_ptr<widgets::PointerGesture> knob_gesture_;  // the knob control seen through the slot
  widgets::GestureSlot slot_;
  ui::Entity<ui::TextInput> sf_search_;
  ui::ScrollHandle body_scroll_;
  std::vector<pages::PageProvider> pages_;
  std::vector<ui::Subscription> subs_;
};

}  // namespace tavrin::app::device
