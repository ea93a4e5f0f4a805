// What the flows' source files share: the home folder, text labels, the preview's note colours and the
// click handler that runs on the flows while they exist. Internal to the flows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "flows/flows.hpp"
#include "ui/element.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell::flow_parts {

inline std::optional<std::string> home_env() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  return std::nullopt;
}

inline ui::Element label(std::string s, float size, float lh, std::uint32_t colour) {
  return widgets::text(std::move(s), size, lh, colour);
}

inline std::uint32_t preview_colour(std::size_t c) {
  return theme::mix_rgb(theme::kSwatches[c], theme::kWindowBg, 0.9f);
}

// Runs `fn` on the flows when they still exist, then lets the window redraw.
template <class F>
ui::ClickHandler on(std::weak_ptr<ProjectFlows> weak, F fn) {
  return [weak, fn](const ui::ClickEvent&, ui::Window& w) {
    if (auto s = weak.lock()) fn(*s, w);
  };
}

}  // namespace tavrin::app::shell::flow_parts
