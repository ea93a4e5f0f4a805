// The instrument pages of the device panel: the sampler (waveform with its start point, tuning and
// envelope), the SoundFont (searchable program list, tuning and level) and the synthesizer (nine
// cards with wave drawings, the filter graph, the envelope and LFO graphs and the FM ratio). They take
// the place of the panel's generic page for these kinds: `install` sets the panel's page hook.
//
// The canvases replay the drawing records of `pages::scene`; every edit goes through the page cores
// (`pages::env`, `pages::filter`, `pages::instrument`) or the panel's own controls. A graph drag (an
// envelope node or the filter graph) is one live gesture run as the panel's gesture: the release keeps
// it as one undo step; Escape, the window's deactivation, the panel showing another device or being
// hidden abort it; the instrument leaving the project ends it.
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

#include "device_pages/envelope.hpp"
#include "device_pages/filter_graph.hpp"
#include "device_pages/instrument_pages.hpp"
#include "device_pages/peaks.hpp"
#include "device_pages/view/host.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scroll.hpp"
#include "ui/window.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::instruments {

// The framed module box of the instrument pages: a header row (the mark, the title, a spacer, the
// extras), a rule and the body. The caller sets its width and marks it "module:{name}".
ui::Element card(std::string title, std::optional<ui::Element> mark, std::vector<ui::Element> header_extras,
                 ui::Element body);

class InstrumentPages {
 public:
  // Builds the pages for `host` and adds them to its registry. `loader` replaces the sample loading of the
  // waveform (tests); by default samples load from the assets folder.
  static ui::Entity<InstrumentPages> install(pages::PageHost& host, ui::Entity<AppState> state,
                                             ui::Window& window,
                                             pages::instrument::PeakCache::Loader loader = {});
  // The same for a host kept in an entity (the device panel).
  template <class Host>
  static ui::Entity<InstrumentPages> install(const ui::Entity<Host>& host, ui::Entity<AppState> state,
                                             ui::Window& window,
                                             pages::instrument::PeakCache::Loader loader = {}) {
    return host.update([&](Host& h) {
      return install(static_cast<pages::PageHost&>(h), std::move(state), window, std::move(loader));
    });
  }

  // The page for the shown instrument at page width `width`, or none for kinds without one.
  std::optional<ui::Element> page(pages::PageHost& panel, ui::Window& window, float width);

  // What the graph drag in progress holds (an envelope node or the filter graph); the drag itself is the
  // panel's gesture.
  struct GraphDrag {
    enum class Kind : std::uint8_t { Envelope, Filter };
    Kind kind = Kind::Envelope;
    pages::env::Env env = pages::env::Env::Amp;
    std::uint8_t node = pages::env::kNoNode;
  };
  // The graph drag still running, if any.
  const GraphDrag* drag() const { return gesture_ && gesture_->active() ? &drag_ : nullptr; }
  pages::instrument::PeakCache& peaks() { return *peaks_; }

 private:
  InstrumentPages() = default;
  void refresh() const;
  // Hands the drag `g` of `what` to the panel as its gesture.
  void begin(pages::PageHost& panel, GraphDrag what, std::shared_ptr<widgets::PointerGesture> g);

  ui::Element sampler_page(pages::PageHost& panel, float width);
  ui::Element soundfont_page(pages::PageHost& panel, float width);
  ui::Element synth_page(pages::PageHost& panel, float width);
  ui::Element osc_card(pages::PageHost& panel, int index, float width);
  ui::Element env_card(pages::PageHost& panel, pages::env::Env env, float width);
  ui::Element envelope_graph(pages::PageHost& panel, pages::env::Env env, float width);
  ui::Element filter_graph(pages::PageHost& panel, float width, float height);
  ui::Element lfo_card(pages::PageHost& panel, float width);
  ui::Element wave_buttons(pages::PageHost& panel, const std::string& id, bool lfo);

  void env_down(pages::env::Env env, ui::Point p);
  void filter_down(ui::Point p);

  ui::Entity<AppState> app_;
  pages::HostRef panel_;
  ui::WeakEntity<InstrumentPages> self_;
  ui::Window* window_ = nullptr;
  std::shared_ptr<pages::instrument::PeakCache> peaks_;
  GraphDrag drag_;
  std::shared_ptr<widgets::PointerGesture> gesture_;
  // Where each graph was last painted (window pixels), read by presses and drags.
  std::array<std::shared_ptr<std::optional<ui::Bounds>>, 2> env_bounds_;
  std::shared_ptr<std::optional<ui::Bounds>> filter_bounds_;
  ui::ScrollHandle list_scroll_;
  pages::instrument::ProgramFocus list_focus_;
  std::vector<ui::Subscription> subs_;
};

}  // namespace tavrin::app::instruments
