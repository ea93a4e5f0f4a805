// Where the mixer hosts a device panel: the effect panel docked beside the chain or floating over the
// window, and the instrument page. The mixer decides what is shown, where and how large; the slot draws
// the panel in the box it is given and tells the mixer its two events. `PlaceholderSlot` draws a plain
// box of the panel's size with the close and float buttons; `PanelSlot` hosts the device panel.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "device/view/device_panel.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"
#include "state/frame.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::mixer {

// What a device panel tells the mixer hosting it.
enum class PanelEvent : std::uint8_t { Close, ToggleFloating };

struct SlotBox {
  float content_width = 0;  // the width the panel lays itself out in
  bool floating = false;
  float width = 0;  // the box the panel fills
  float height = 0;
};

class DeviceSlot {
 public:
  virtual ~DeviceSlot() = default;
  // The panel showing `device`, laid out for `box`; it fills the element the mixer puts it in.
  virtual ui::Element render(ui::Window& window, const Device& device, const SlotBox& box) = 0;
  // Escape: closes the panel's own menu or value typing; true when it did.
  virtual bool escape(ui::Window& /*window*/) { return false; }
  // Tells the panel what it shows (nothing: the mixer closed it).
  virtual void show(const std::optional<Device>& /*device*/) {}
  // The panel stopped being shown: ends its gestures and auditions.
  virtual void hidden(ui::Window& /*window*/) {}
  // The agent's follow waits while a person is busy in the panel (a drag, typing, a menu, a held note).
  virtual bool busy() const { return false; }
  // The frame's live values (automated values, band meters) for the shown device.
  virtual void set_live(const Live& /*live*/) {}
  // Set by the mixer: the panel's close and float-toggle buttons call it.
  std::function<void(PanelEvent, ui::Window&)> on_event;
};

// The plain panel: a title naming the device, the float-toggle ("device-float") and close
// ("device-close") buttons, and the content width it was given.
class PlaceholderSlot final : public DeviceSlot {
 public:
  explicit PlaceholderSlot(ui::Entity<AppState> state) : state_(std::move(state)) {}
  ui::Element render(ui::Window& window, const Device& device, const SlotBox& box) override;

 private:
  ui::Entity<AppState> state_;
};

// The device panel itself: shown the mixer's device, laid out for the box, its events passed on.
class PanelSlot final : public DeviceSlot {
 public:
  explicit PanelSlot(ui::Entity<device::DevicePanel> panel);
  ~PanelSlot() override;
  PanelSlot(const PanelSlot&) = delete;
  PanelSlot& operator=(const PanelSlot&) = delete;
  ui::Element render(ui::Window& window, const Device& device, const SlotBox& box) override;
  bool escape(ui::Window& window) override;
  void show(const std::optional<Device>& device) override;
  void hidden(ui::Window& window) override;
  bool busy() const override;
  void set_live(const Live& live) override;
  const ui::Entity<device::DevicePanel>& panel() const { return panel_; }

 private:
  ui::Entity<device::DevicePanel> panel_;
  ui::Window* window_ = nullptr;
};

}  // namespace tavrin::app::mixer
