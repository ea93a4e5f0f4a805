// The effect pages' own view state, kept by the window while a page is shown (keyed element state): the
// one graph drag in progress (an equalizer node, the compressor's threshold or the filter graph), the
// equalizer's selected band and its run of wheel steps, and the last painted bounds of the three
// interactive graphs.
//
// Every way a graph drag ends closes its live gesture: release, window deactivation, another device,
// and the page going away (the state is dropped then). Escape cancels the live gesture in the
// application state; the drag then writes nothing more and ends at the release.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/view/device_panel.hpp"
#include "device_pages/eq.hpp"
#include "device_pages/filter_graph.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"
#include "ui/entity.hpp"
#include "ui/events.hpp"
#include "ui/geometry.hpp"
#include "ui/window.hpp"

namespace tavrin::app::effects {

enum class GraphDragKind : std::uint8_t { EqNode, Threshold, Filter };

struct GraphDrag {
  GraphDragKind kind = GraphDragKind::EqNode;
  Device device;
  Gesture gesture;
  pages::eq::NodeDrag node;                   // equalizer nodes only
  std::optional<pages::filter::Drag> filter;  // the filter graph only
};

class PageState {
 public:
  ~PageState();

  std::size_t selected_band = 1;
  std::optional<GraphDrag> drag;
  pages::eq::WheelMerge wheel;
  std::uint64_t wheel_seq = 0;
  std::optional<ui::Subscription> wheel_timer;  // ends the wheel run once no step came for the interval
  std::optional<ui::Bounds> eq_bounds, comp_bounds,
      filter_bounds;             // written while painting, read by the handlers
  std::optional<Device> device;  // the device this state belongs to

  ui::WeakEntity<AppState> app;
  ui::WeakEntity<device::DevicePanel> panel;
  std::vector<ui::Subscription> subs;

  // Follows the panel's device: another device ends the drag and the wheel run.
  void follow(const std::optional<Device>& shown);
  // Ends the drag (its gesture becomes one undo step) and the wheel run.
  void finish();

  // Window-wide drag capture handlers.
  static void on_move(PageState& s, const ui::MouseMoveEvent& e, ui::Window& w,
                      const ui::Entity<PageState>& self);
  static void on_up(PageState& s, const ui::MouseUpEvent& e, ui::Window& w,
                    const ui::Entity<PageState>& self);

  // The page's state for `panel` in `window` (made on first use, dropped when a build no longer asks).
  static ui::Entity<PageState> of(ui::Window& window, const ui::WeakEntity<device::DevicePanel>& panel,
                                  const ui::Entity<AppState>& app);

 private:
  void end_drag(AppState& st);
  void redraw() const;
};

}  // namespace tavrin::app::effects
