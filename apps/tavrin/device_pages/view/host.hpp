// What the instrument and effect pages need from the frame that hosts them (the device panel), stated
// by the pages: the shown device and the values it shows (automation first), the frame's parameter
// controls (knobs, choices, switches, fields: the frame owns their interaction), its one pointer gesture,
// its typing box and its redraw. The frame keeps a registry the pages fill (`add_pages`) and asks it for
// the page of the device it shows, handing the page its width; the page lays out in that width and
// never derives it again.
//
// Threads: the UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meters/meters.hpp"
#include "model/project.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"
#include "state/sound_entry.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::pages {

class PageHost;

// A handle that handlers keep instead of the host: runs a function on the host while it lives.
class HostRef {
 public:
  using With = std::function<bool(const std::function<void(PageHost&)>&)>;
  HostRef() = default;
  explicit HostRef(With with) : with_(std::move(with)) {}
  // Runs `f` on the host; false when it is gone.
  bool operator()(const std::function<void(PageHost&)>& f) const { return with_ && with_(f); }
  void redraw() const;

 private:
  With with_;
};

// A choice parameter as the frame shows it: the label of each choice, the selected one, the accent.
struct ShownChoice {
  std::vector<std::string> labels;
  std::size_t selected = 0;
  std::uint32_t color = 0;
};

// The page of the shown device `width` px wide, or none when the provider has no page for it.
using PageProvider =
    std::function<std::optional<ui::Element>(PageHost& host, ui::Window& window, float width)>;

class PageHost {
 public:
  virtual ~PageHost() = default;

  // The live-value key the gain-reduction meter's canvases read: touched when its reading changed.
  static constexpr std::string_view kLiveReduction = "device.gain-reduction";

  // ---- the registry ----
  virtual void add_pages(PageProvider provider) = 0;
  virtual HostRef ref() const = 0;

  // ---- the shown device ----
  virtual const std::optional<Device>& shown_device() const = 0;
  virtual std::optional<DeviceKind> kind(const AppState& s) const = 0;
  virtual const model::Channel* channel(const AppState& s) const = 0;
  virtual const model::EffectSlot* effect(const AppState& s) const = 0;
  virtual std::optional<ShownChoice> shown_choice(const AppState& s, std::string_view key) const = 0;
  // The value a page computes with: automated first, else the stored value or default, else 0.
  virtual float value(const AppState& s, std::string_view key) const = 0;
  virtual std::uint32_t color(const AppState& s) const = 0;
  // A shown multiband or sweeten effect's band meters.
  virtual const std::optional<std::array<float, 8>>& band_meters() const = 0;
  virtual std::span<const SoundEntry> sounds() const = 0;
  // The library's name of a sampler's sample reference.
  virtual std::string sample_name(std::string_view ref) const = 0;
  virtual const ui::Entity<ui::TextInput>& sf_search() const = 0;
  virtual const meters::GainReductionMeter& gr_meter() const = 0;

  // ---- the frame's controls ----
  virtual ui::Element knob(std::string_view id, float width) = 0;
  virtual ui::Element knob_rows(const std::vector<std::string_view>& ids, float width) = 0;
  virtual ui::Element choice(std::string_view id, float width) = 0;
  virtual ui::Element toggle(std::string_view id) = 0;
  virtual ui::Element stacked_field(std::string_view id, float width) = 0;
  virtual ui::Element labeled_field(std::string_view id, float width) = 0;
  virtual ui::Element power(std::string_view id) = 0;
  // The small dot in the device colour placed in a card's header.
  virtual ui::Element module_mark() = 0;
  virtual ui::Element sidechain_picker(float width) = 0;
  virtual ui::Element fx_presets_row(model::EffectKind kind) = 0;

  // ---- commands ----
  // One click's edit of a choice (one undo step, none when already there); notifies and redraws.
  virtual void choose(std::string_view key, std::size_t index) = 0;
  virtual void start_typing(std::string_view key) = 0;
  // A page's press started `g`: the frame's one gesture from now on.
  virtual void begin_gesture(std::shared_ptr<widgets::PointerGesture> g) = 0;
  virtual void redraw() const = 0;
};

inline void HostRef::redraw() const {
  (*this)([](PageHost& h) { h.redraw(); });
}

}  // namespace tavrin::app::pages
