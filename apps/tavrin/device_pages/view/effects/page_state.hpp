// The effect pages' own view state, kept by the window while a page is shown (keyed element state): which
// graph drag the page started (an equalizer node, the compressor's threshold or the filter graph; the
// drag itself runs as the panel's gesture, which ends it), the equalizer's selected band and its run of
// wheel steps, and the last painted bounds of the three interactive graphs.
//
// The wheel run ends when no step came for its interval, on window deactivation, with another device
// and when the page goes away (the state is dropped then).
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device_pages/eq.hpp"
#include "device_pages/filter_graph.hpp"
#include "device_pages/view/host.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"
#include "ui/entity.hpp"
#include "ui/events.hpp"
#include "ui/geometry.hpp"
#include "ui/window.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::effects {

enum class GraphDragKind : std::uint8_t { EqNode, Threshold, Filter };

class PageState {
 public:
  ~PageState();

  std::size_t selected_band = 1;
  std::shared_ptr<widgets::PointerGesture> drag;  // the graph drag the page started
  GraphDragKind drag_kind = GraphDragKind::EqNode;
  pages::eq::WheelMerge wheel;
  std::uint64_t wheel_seq = 0;
  std::optional<ui::Subscription> wheel_timer;  // ends the wheel run once no step came for the interval
  std::optional<ui::Bounds> eq_bounds, comp_bounds,
      filter_bounds;             // written while painting, read by the handlers
  std::optional<Device> device;  // the device this state belongs to

  ui::WeakEntity<AppState> app;
  pages::HostRef panel;
  std::vector<ui::Subscription> subs;

  // Whether a graph drag of `kind` the page started still runs.
  bool dragging(GraphDragKind kind) const { return drag && drag->active() && drag_kind == kind; }
  // Follows the panel's device: another device ends the wheel run.
  void follow(const std::optional<Device>& shown);
  // Ends the wheel run (its gesture becomes one undo step).
  void finish();

  // The page's state for `host` in `window` (made on first use, dropped when a build no longer asks).
  static ui::Entity<PageState> of(ui::Window& window, const pages::PageHost& host,
                                  const ui::Entity<AppState>& app);

 private:
  void redraw() const;
};

}  // namespace tavrin::app::effects
