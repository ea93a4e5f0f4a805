/*
 * Builds a row of equal segments as plain elements and returns the finished box. Nothing is stored
 * between calls, so the highlight comes from `selected` as passed at each build. Clicks go back
 * through one callback that the segments' handlers share.
 */
#include "widgets/segmented.hpp"

#include <memory>

#include "widgets/controls.hpp"
#include "widgets/geometry.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::widgets {

ui::Element segmented(const std::string& id, const std::vector<std::string>& labels,
                      std::optional<std::size_t> selected, float width, float height,
                      SegmentSelect on_select) {
  const float w = segment_width(width, labels.size());
  // Each segment's handler holds this pointer, so the callback is moved once and lives until the
  // last handler is gone.
  auto shared = std::make_shared<SegmentSelect>(std::move(on_select));
  ui::Element box = field_box();
  box.w(width).h(height).flex().items_center().overflow_hidden().flex_none();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // With no selection, or an index past the last label, no segment is highlighted.
    const bool is_selected = selected && *selected == i;
    ui::Element seg = ui::div();
    seg.id(id, i).w(w).h_full().flex_none().flex().items_center().justify_center();
    seg.text_size(13).line_height(20).whitespace_nowrap();
    seg.font_weight(is_selected ? 500 : 400);
    seg.text_color(theme::rgb(is_selected ? theme::kText : theme::kTextDim));
    seg.child(labels[i]);
    seg.on_click([shared, i](const ui::ClickEvent&, ui::Window& window) {
      // An empty callback is allowed: the click then does nothing.
      if (*shared) (*shared)(i, window);
    });
    seg.mark("seg:" + id + ":" + std::to_string(i));
    if (is_selected) {
      seg.bg(theme::rgb(theme::kActiveBg));
    } else {
      seg.hover([](ui::Style& s) { s.background = theme::rgb(theme::kHoverBg); });
    }
    box.child(std::move(seg));
  }
  return box;
}

}  // namespace tavrin::app::widgets
