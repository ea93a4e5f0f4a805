// The piano roll's floating tool panel (quantize, arpeggio, humanize, chord): a transparent scrim over
// the whole window that swallows every press outside the panel (a left press closes it), and the panel
// hung from a point and kept inside the viewport, with the title, the summary line, the setting rows
// (segmented controls, the grid text, the seed with "换一个" and "重置"), the live preview canvas and the
// buttons ("关闭印章" while a chord stamp is armed, "取消", "应用").
//
// The panel keeps nothing: the owner builds it on every render from its settings and the target notes,
// and the handlers only call the owner back. Drawn deferred above the rest of the window from its
// top-left corner, so the hanging point is in window coordinates.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "piano_roll/tools/panel.hpp"
#include "ui/element.hpp"
#include "ui/geometry.hpp"
#include "ui/window.hpp"

namespace tavrin::app::piano_roll::tools::view {

inline constexpr int kToolPanelLayer = 10;
// The preview canvas's element id and probe id.
inline constexpr std::string_view kPreviewId = "pr-tool-preview";

struct PanelCallbacks {
  // A control changed the settings; the panel stays open. Store them and render again.
  std::function<void(const ToolSettings& settings, ui::Window&)> changed;
  // "应用": close the panel and run the plan (`run_plan`) as one undo step.
  std::function<void(const ToolPlan& plan, ui::Window&)> apply;
  // "取消" or a left press on the scrim: close the panel, nothing else changes. "关闭印章" calls
  // `changed` with the stamp removed, then this.
  std::function<void(ui::Window&)> close;
};

struct PanelArgs {
  ToolKind kind = ToolKind::Quantize;
  ui::Point at;       // the point the panel hangs from (window coordinates)
  ui::Size viewport;  // the window's viewport
  const ToolSettings* settings = nullptr;
  // The target's notes, selection, pattern and snap; none without a target (no preview, "应用" off).
  const ToolInput* input = nullptr;
  // The target channel's colour; the preview draws #edf1f4 without one.
  std::optional<std::uint32_t> channel_rgb;
};

ui::Element tool_panel(const PanelArgs& args, PanelCallbacks callbacks);

}  // namespace tavrin::app::piano_roll::tools::view
