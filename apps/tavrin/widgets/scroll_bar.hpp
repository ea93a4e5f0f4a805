// The vertical scroll bar of a scrolled list box (a toolkit scroll container): the thumb of the shared
// rule (scroll_thumb.hpp) along a track as tall as the box's viewport, read from its scroll handle as the
// last layout left it, so that a bar painted from it follows the wheel without a rebuild; the offset a
// drag of the thumb gives; the page a press beside it turns; and the drag of the thumb as a gesture on
// the contract of gesture.hpp, which scrolls and edits nothing.
//
// Threads: the UI thread.
#pragma once

#include <memory>
#include <optional>

#include "ui/scroll.hpp"
#include "widgets/gesture.hpp"
#include "widgets/scroll_thumb.hpp"

namespace tavrin::app::widgets {

// The thumb along the box's height; none when the whole list is in view.
std::optional<Thumb> v_thumb(const ui::ScrollHandle& scroll);
// The same across: the thumb along the box's width; none when it is as wide as its content.
std::optional<Thumb> h_thumb(const ui::ScrollHandle& scroll);
// The offset that puts the thumb's start `start` px below the track's top.
float v_offset_at(const ui::ScrollHandle& scroll, float start);

// The thumb held `grab` px below its top: each move puts the thumb's top under the pointer less the
// grab; the release keeps the scroll, an abort puts the offset back where it was at the press.
class ThumbDrag final : public PointerGesture {
 public:
  ThumbDrag(ui::ScrollHandle scroll, float grab)
      : scroll_(std::move(scroll)), grab_(grab), from_(scroll_.offset()) {}
  bool active() const override { return active_; }
  void move(const Pointer& at) override;
  void release(const Pointer& at) override;
  void abort() override;

 private:
  ui::ScrollHandle scroll_;
  float grab_;
  ui::Point from_;
  bool active_ = true;
};

// A left press at window y on the bar beside the box: on the thumb it starts the thumb's drag; beside it
// the list pages by one viewport toward the press, to the ends the wheel reaches (`page_offset`), and
// no gesture starts.
std::unique_ptr<ThumbDrag> press_v_bar(ui::ScrollHandle& scroll, float y);

}  // namespace tavrin::app::widgets
