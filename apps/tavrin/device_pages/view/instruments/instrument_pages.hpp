// The instrument pages of the device panel: the sampler (waveform with its start point, tuning and
// envelope), the SoundFont (searchable program list, tuning and level) and the synthesizer (nine
// cards with wave drawings, the filter graph, the envelope and LFO graphs and the FM ratio). They take
// the place of the panel's generic page for these kinds: `install` sets the panel's page hook.
//
// The canvases replay the drawing records of `pages::scene`; every edit goes through the page cores
// (`pages::env`, `pages::filter`, `pages::instrument`) or the panel's own controls. A graph drag (an
// envelope node or the filter graph) is one live gesture: it ends on release, on Escape (the host
// cancels the window's gesture), when the window loses activation, when the panel shows another
// device or is hidden, and when the instrument leaves the project.
//
// Threads: the window's thread; sample peaks come from the `PeakCache` worker and are collected in the
// frame tick.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/view/device_panel.hpp"
#include "device_pages/envelope.hpp"
#include "device_pages/filter_graph.hpp"
#include "device_pages/peaks.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/window.hpp"

namespace tavrin::app::instruments {

class InstrumentPages {
 public:
  // Builds the pages for `panel` and installs them as its instrument page hook. `loader` replaces the
  // sample loading of the waveform (tests); by default samples load from the assets folder.
  static ui::Entity<InstrumentPages> install(const ui::Entity<device::DevicePanel>& panel,
                                             ui::Entity<AppState> state, ui::Window& window,
                                             pages::instrument::PeakCache::Loader loader = {});

  // The page for the shown instrument at page width `width`, or none for kinds without one.
  std::optional<ui::Element> page(device::DevicePanel& panel, ui::Window& window, float width);

  // A graph drag in progress (an envelope node or the filter graph).
  struct GraphDrag {
    enum class Kind : std::uint8_t { Envelope, Filter };
    Kind kind = Kind::Envelope;
    Device device;
    Gesture gesture;
    pages::env::Env env = pages::env::Env::Amp;
    std::uint8_t node = pages::env::kNoNode;
    std::optional<pages::filter::Drag> filter;  // the filter graph's drag
  };
  const std::optional<GraphDrag>& drag() const { return drag_; }
  pages::instrument::PeakCache& peaks() { return *peaks_; }
  // Ends the graph drag; its edits stay as one undo step.
  void end_drag();
  // Ends a graph drag whose instrument left the project.
  void end_lost_drag();

 private:
  InstrumentPages() = default;
  void refresh() const;
  // Drops a drag whose gesture was cancelled or whose device is no longer shown.
  void sync(const device::DevicePanel& panel);

  ui::Element sampler_page(device::DevicePanel& panel, float width);
  ui::Element soundfont_page(device::DevicePanel& panel, float width);
  ui::Element synth_page(device::DevicePanel& panel, float width);
  ui::Element osc_card(device::DevicePanel& panel, int index, float width);
  ui::Element env_card(device::DevicePanel& panel, pages::env::Env env, float width);
  ui::Element envelope_graph(device::DevicePanel& panel, pages::env::Env env, float width);
  ui::Element filter_graph(device::DevicePanel& panel, float width, float height);
  ui::Element lfo_card(device::DevicePanel& panel, float width);
  ui::Element wave_buttons(device::DevicePanel& panel, const std::string& id, bool lfo);

  void env_down(pages::env::Env env, ui::Point p);
  void filter_down(ui::Point p);
  void drag_to(ui::Point p);
  static void capture_move(InstrumentPages& v, const ui::MouseMoveEvent& e, ui::Window& w,
                           const ui::Entity<InstrumentPages>& self);
  static void capture_up(InstrumentPages& v, const ui::MouseUpEvent& e, ui::Window& w,
                         const ui::Entity<InstrumentPages>& self);

  ui::Entity<AppState> app_;
  ui::WeakEntity<device::DevicePanel> panel_;
  ui::WeakEntity<InstrumentPages> self_;
  ui::Window* window_ = nullptr;
  std::shared_ptr<pages::instrument::PeakCache> peaks_;
  std::optional<GraphDrag> drag_;
  // Where each graph was last painted (window pixels), read by presses and drags.
  std::array<std::shared_ptr<std::optional<ui::Bounds>>, 2> env_bounds_;
  std::shared_ptr<std::optional<ui::Bounds>> filter_bounds_;
  ui::ScrollHandle list_scroll_;
  std::vector<ui::Subscription> subs_;
};

}  // namespace tavrin::app::instruments
