// The mixer editor in the window: the panel (header, master column, insert strips, effect chain), its
// device hosting, meters and popup menus, built from the window-free state of panel_state.hpp, strips.hpp,
// menus.hpp and meters.hpp. Handlers call the panel state's commands and gestures; nothing here edits the
// project directly.
//
// Redraw paths: a change of the application state or of the view rebuilds; the meters run their
// ballistics at the frame tick and repaint only their canvases (live values), never rebuilding.
//
// Threads: the UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/preset_dialog.hpp"
#include "meters/meters.hpp"
#include "mixer/panel_state.hpp"
#include "mixer/view/device_slot.hpp"
#include "mixer/view/gestures.hpp"
#include "shell/editor.hpp"
#include "shell/root_view.hpp"
#include "state/frame.hpp"
#include "ui/bounds.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/knob.hpp"

namespace tavrin::app::mixer {

// The live-value keys the meter canvases read: touched when a group's meters changed.
inline constexpr std::string_view kLiveMasterMeters = "mixer.meters.master";
inline constexpr std::string_view kLiveTrackMeters = "mixer.meters.tracks";

class MixerView {
 public:
  // `live` gives the frame's live playback value (none: no meters move).
  static ui::Entity<MixerView> create(ui::Entity<AppState> state, ui::Window& window,
                                      std::function<const Live*()> live);

  ui::Element render(ui::Window& window, float width, float height);
  bool escape(ui::Window& window);
  // The frame tick: automated values, meter ballistics (33 ms) and their repaint.
  void frame(ui::Window& window);
  // Not shown any more, or the window lost activation: the active gesture aborts, the menu closes.
  void hidden(ui::Window& window);
  // The one active pointer gesture (the fader drag, a slot drag or a pan or send knob drag), if any.
  widgets::PointerGesture* gesture() const;
  // Ends the active gesture with nothing applied (Escape, deactivation, the view gone); a no-op when idle.
  void abort_gesture();

  // The shell's entry points (the agent's follow, the rack's route chip).
  void select(MixerTrackRef target);
  void show_effect(const std::optional<model::EffectId>& effect);
  void open_instrument(const std::optional<model::ChannelId>& channel);
  void reveal(const FollowTarget& target);

  void set_device_slots(std::shared_ptr<DeviceSlot> effect, std::shared_ptr<DeviceSlot> instrument);
  const std::shared_ptr<DeviceSlot>& effect_slot() const { return effect_slot_; }
  const std::shared_ptr<DeviceSlot>& instrument_slot() const { return instrument_slot_; }
  // A person is busy in a device panel (the agent's follow waits).
  bool panels_busy() const;
  // The save-as-preset dialog the chain-preset menu opens (none: the menu lists nothing).
  std::optional<ui::Entity<dialogs::PresetDialog>> preset_dialog;

  PanelState ps;
  meters::MeterBank master_meters{Instant{}};
  meters::MeterBank track_meters{Instant{}};

  const ui::Entity<AppState>& state() const { return state_; }
  const ui::Entity<ui::TextInput>& value_input() const { return value_input_; }
  const ui::Entity<ui::TextInput>& rename_input() const { return rename_input_; }
  const ui::Entity<widgets::KnobControl>& knobs() const { return knobs_; }

 private:
  MixerView() = default;
  void redraw() const;
  void focus_back();
  // Runs `f` on the panel state with the application state, then notifies both.
  void act(const std::function<void(AppState&, PanelState&)>& f);

  ui::Element page(ui::Window& w, float width, float height, bool full);
  ui::Element header(bool full);
  ui::Element strip(ui::Window& w, MixerTrackRef ref, const StripMetrics& m);
  ui::Element name_row(MixerTrackRef ref, const StripMetrics& m, std::optional<std::uint32_t> accent,
                       bool dim);
  ui::Element inputs_row(MixerTrackRef ref, const StripMetrics& m);
  ui::Element route_row(MixerTrackRef ref, const StripMetrics& m);
  ui::Element pan_row(MixerTrackRef ref, const StripMetrics& m, std::uint32_t colour);
  ui::Element sends_row(MixerTrackRef ref, const StripMetrics& m, std::uint32_t colour);
  ui::Element slot_previews(MixerTrackRef ref, const StripMetrics& m);
  ui::Element fader_area(MixerTrackRef ref, const StripMetrics& m, std::uint32_t colour);
  ui::Element value_box(MixerTrackRef ref, const StripMetrics& m);
  ui::Element buttons_row(MixerTrackRef ref, const StripMetrics& m);
  ui::Element typing_box(std::string id, float w, float h);
  ui::Element chain(ui::Window& w, bool full, float width);
  ui::Element chain_slot(const model::EffectSlot& slot, bool pinned);
  // The strip's level meter and clip area, placed inside its fader area.
  void add_meter(ui::Element& area, MixerTrackRef ref, const FaderGeometry& g);
  ui::Element instrument_page(ui::Window& w);
  ui::Element floating_panel(ui::Window& w);
  ui::Element menu_view(ui::Window& w);
  ui::Element device(ui::Window& w, const std::shared_ptr<DeviceSlot>& slot, const Device& d,
                     const SlotBox& box);
  ui::Element effect_panel(ui::Window& w, const SlotBox& box);
  void open_menu(MixerMenu menu);
  void start_typing_fader(MixerTrackRef ref);
  void start_rename(MixerTrackRef ref);
  void commit_rename();
  void commit_value(bool keep_open);
  void stop_typing();

  static void on_drag_move(MixerView& v, const ui::MouseMoveEvent& e, ui::Window& w,
                           const ui::Entity<MixerView>& self);
  static void on_drag_up(MixerView& v, const ui::MouseUpEvent& e, ui::Window& w,
                         const ui::Entity<MixerView>& self);

  ui::Entity<AppState> state_;
  ui::WeakEntity<MixerView> self_;
  ui::Window* window_ = nullptr;
  std::function<const Live*()> live_;
  ui::Entity<ui::TextInput> rename_input_;
  ui::Entity<ui::TextInput> value_input_;
  ui::Entity<widgets::KnobControl> knobs_;  // the pan and send knobs
  std::unique_ptr<FaderGesture> fader_;
  std::unique_ptr<SlotGesture> slot_;
  ui::FocusHandle focus_ = ui::FocusHandle::create();
  ui::ScrollHandle tracks_scroll_;
  ui::ScrollHandle chain_scroll_;
  std::map<std::string, std::shared_ptr<ui::Bounds>> fader_bounds_;  // by strip key
  std::shared_ptr<ui::Bounds> chain_bounds_ = std::make_shared<ui::Bounds>();
  std::shared_ptr<ui::Bounds> panel_bounds_ = std::make_shared<ui::Bounds>();
  std::shared_ptr<DeviceSlot> effect_slot_;
  std::shared_ptr<DeviceSlot> instrument_slot_;
  // Whether the last render drew each panel: one that stops being drawn is told it is hidden.
  bool effect_drawn_ = false;
  bool instrument_drawn_ = false;
  // The insert strips the last render built, [first, last): only those near the scrolled view are.
  std::size_t built_first_ = 0;
  std::size_t built_last_ = 0;
  // The strips [first, last) in view (with one more on each side) at the tracks' scroll.
  std::pair<std::size_t, std::size_t> strips_in_view(std::size_t count, float strip_w) const;
  bool full_ = false;
  std::vector<ui::Subscription> subs_;
};

// The shell's editor over a mixer view.
class MixerEditor final : public shell::Editor {
 public:
  explicit MixerEditor(ui::Entity<MixerView> view) : view_(std::move(view)) {}
  ui::Element render(ui::Window& window, const shell::Rect& area) override;
  bool escape(ui::Window& window) override;
  void frame(ui::Window& window) override;
  void hidden(ui::Window& window) override;
  const ui::Entity<MixerView>& view() const { return view_; }

 private:
  ui::Entity<MixerView> view_;
};

// Registers the mixer as the shell's mixer editor with its two device panels (the effect panel and the
// instrument panel with the instrument pages) and takes the shell's mixer reveals and the follow's busy
// check. Call after `shell::install`; `presets` is the save-as-preset dialog of the chain and device
// menus, `library` the sound list of the instrument panel.
ui::Entity<MixerView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window,
                             std::optional<ui::Entity<dialogs::PresetDialog>> presets = std::nullopt,
                             std::shared_ptr<const SoundProvider> library = nullptr);

}  // namespace tavrin::app::mixer
