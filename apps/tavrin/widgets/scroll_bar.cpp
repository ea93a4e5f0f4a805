/*
 * Feeds a scroll handle's pixels to the shared thumb rules, with the viewport's length as both
 * track and visible part, and that length plus the largest offset as the content's total.
 */
#include "widgets/scroll_bar.hpp"

namespace tavrin::app::widgets {

namespace {

// The thumb over a viewport `track` px long scrolled to `offset` of `most`.
std::optional<Thumb> thumb_over(float track, float most, float offset) {
  // A track of 200 with `most` 600 makes a total of 800: the thumb is 50 long and, at offset 300,
  // starts at 75. With `most` 0.5 there is none.
  if (!overflows(static_cast<double>(track) + most, track)) return std::nullopt;
  return thumb(track, static_cast<double>(track) + most, track, offset);
}

}  // namespace

std::optional<Thumb> v_thumb(const ui::ScrollHandle& scroll) {
  return thumb_over(scroll.bounds().height, scroll.max_offset().y, scroll.offset().y);
}

std::optional<Thumb> h_thumb(const ui::ScrollHandle& scroll) {
  return thumb_over(scroll.bounds().width, scroll.max_offset().x, scroll.offset().x);
}

float v_offset_at(const ui::ScrollHandle& scroll, float start) {
  const float track = scroll.bounds().height;
  return static_cast<float>(
      offset_at(track, static_cast<double>(track) + scroll.max_offset().y, track, start));
}

void ThumbDrag::move(const Pointer& at) {
  if (!active_) return;
  scroll_.set_offset({scroll_.offset().x, v_offset_at(scroll_, at.position.y - scroll_.bounds().y - grab_)});
}

void ThumbDrag::release(const Pointer& at) {
  // The last move must come before the flag is cleared, since `move` ignores an ended drag.
  move(at);
  active_ = false;
}

void ThumbDrag::abort() {
  // After a release this does nothing, so the finished scroll stays.
  if (!active_) return;
  scroll_.set_offset(from_);
  active_ = false;
}

std::unique_ptr<ThumbDrag> press_v_bar(ui::ScrollHandle& scroll, float y) {
  const std::optional<Thumb> t = v_thumb(scroll);
  if (!t) return nullptr;
  const float at = y - scroll.bounds().y;
  // The grab is measured from the thumb's start, so the thumb doesn't jump under the pointer on
  // the first move.
  if (page_direction(*t, at) == 0) return std::make_unique<ThumbDrag>(scroll, at - t->start);
  const float view = scroll.bounds().height;
  const double to =
      page_offset(view, static_cast<double>(view) + scroll.max_offset().y, view, scroll.offset().y, at);
  scroll.set_offset({scroll.offset().x, static_cast<float>(to)});
  return nullptr;
}

}  // namespace tavrin::app::widgets
